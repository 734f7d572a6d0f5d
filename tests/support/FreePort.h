#pragma once

#include <QtGlobal>

// A loopback port that nothing listens on, below 32768: the account settings keep the POP3
// port as a signed 16-bit value, so test servers must be reachable through one.
quint16 freeLoopbackPort();
// Binds `fd` (an AF_INET stream socket) to such a port on loopback; returns the port or 0.
quint16 bindFreeLoopbackPort(int fd);
// A blocking TCP connection to 127.0.0.1:port, for relays in front of a test server; -1 when
// nothing answers there.
int connectToLoopback(quint16 port);
// Opens a stream socket into `fd`, binds it to such a port and listens with `backlog`; returns
// the port, or 0 when any step failed (`fd` is then -1 or a socket for the caller to close).
quint16 listenOnFreeLoopbackPort(int &fd, int backlog);
