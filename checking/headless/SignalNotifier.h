#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal delivered by the event loop (also by the yields of
// a running check), through a pipe the signal handler writes to. One instance per process.
class SignalNotifier : public QObject
{
    Q_OBJECT

public:
    explicit SignalNotifier(QObject *parent = nullptr);
    ~SignalNotifier() override;

signals:
    void signalled(int signalNumber);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
};
