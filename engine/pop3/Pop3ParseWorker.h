#pragma once

#include "Pop3Component.h"

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <thread>

// One helper thread that parses one message at a time: submit the bytes, take the result.
// The component uses it for the message it has read ahead; nothing else crosses threads.
class Pop3ParseWorker
{
public:
    Pop3ParseWorker();
    ~Pop3ParseWorker();
    Pop3ParseWorker(const Pop3ParseWorker &) = delete;
    Pop3ParseWorker &operator=(const Pop3ParseWorker &) = delete;

    void submit(const QByteArray &bytes);   // only when nothing is submitted and not taken
    bool take(CPop3Message &message);       // waits for the parse; its result

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    bool m_hasJob = false;
    bool m_hasResult = false;
    bool m_parsed = false;
    QByteArray m_bytes;
    CPop3Message m_result;
    std::thread m_thread;   // last: starts after the members it uses
};
