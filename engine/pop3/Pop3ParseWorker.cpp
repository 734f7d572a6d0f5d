/*
 * Runs parsePop3Message on one background thread, one message at a time, with one mutex and one
 * condition variable. submit stores the bytes and clears any old result; run wakes, parses outside
 * the lock, then publishes the result and flags; take blocks until that result is ready. The
 * destructor sets the stop flag and joins, so a job not yet started is dropped.
 */
#include "Pop3ParseWorker.h"

Pop3ParseWorker::Pop3ParseWorker() : m_thread([this] { run(); }) {}

Pop3ParseWorker::~Pop3ParseWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void Pop3ParseWorker::submit(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes = bytes;  // shared, not copied; the caller detaches before writing again
        m_hasJob = true;
        m_hasResult = false;
    }
    m_changed.notify_all();
}

bool Pop3ParseWorker::take(CPop3Message &message)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns false at once when nothing was submitted, because !m_hasJob already holds.
    m_changed.wait(lock, [this] { return m_hasResult || !m_hasJob; });
    if (!m_hasResult)
        return false;
    m_hasResult = false;
    message = std::move(m_result);
    m_result = CPop3Message();
    return m_parsed;
}

void Pop3ParseWorker::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || (m_hasJob && !m_hasResult); });
        if (m_stop)
            return;
        const QByteArray bytes = m_bytes;
        lock.unlock();
        CPop3Message message;
        const bool parsed = parsePop3Message(bytes.constData(), bytes.size(), message);
        lock.lock();
        // Drops the worker's reference, so the caller's buffer is no longer shared once the result
        // is ready.
        m_bytes = QByteArray();
        m_result = std::move(message);
        m_parsed = parsed;
        m_hasJob = false;
        m_hasResult = true;
        m_changed.notify_all();
    }
}
