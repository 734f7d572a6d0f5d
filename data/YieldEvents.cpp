#include "YieldEvents.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

void yieldEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void waitWithEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}
