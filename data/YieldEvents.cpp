/*
 * Wraps the Qt event loop in three ways: running pending events once, waiting in a nested loop
 * that a timer polls for the deadline or a stop, and queuing a command for later.
 */
#include "data/YieldEvents.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>
#include <QtGlobal>

void yieldEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void waitWithEvents(int milliseconds, const std::function<bool()> &stop)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    // Asked every 50 ms at most, so a stop ends the wait at once.
    check.setInterval(qBound(1, milliseconds, 50));
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (clock.elapsed() >= milliseconds || (stop && stop()))
            loop.quit();
    });
    check.start();
    // A wait of 0 or less, or a stop that is already true, never enters the loop.
    if (milliseconds > 0 && !(stop && stop()))
        loop.exec();
}

void runAfterCurrentEvent(QObject *owner, std::function<void()> command)
{
    QMetaObject::invokeMethod(owner, std::move(command), Qt::QueuedConnection);
}
