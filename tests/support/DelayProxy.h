#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <thread>

// A TCP relay on a free loopback port in front of a loopback server that holds back every byte
// for a one-way delay in each direction, as a distant server would, without limiting the rate:
// what arrives at time t is passed on at t + delay, however much it is. It serves any number
// of connections from its own thread; each goes to 127.0.0.1:upstream.
//
//   DelayProxy proxy(server.port(), 5);   // 5 ms each way: a round trip of 10 ms
//   ... connect to 127.0.0.1:proxy.port() ...
class DelayProxy
{
public:
    DelayProxy(quint16 upstream, int oneWayDelayMs);
    ~DelayProxy();   // stops the thread and closes every connection
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    quint16 port() const { return m_port; }   // 0 when it could not listen
    int oneWayDelayMs() const { return m_delayMs; }

private:
    struct Relay;
    void run();

    quint16 m_upstream;
    int m_delayMs;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
