#include "YieldEvents.h"

#include <QCoreApplication>

void yieldEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
