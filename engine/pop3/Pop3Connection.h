#pragma once

#include "Pop3Component.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QSslSocket;

// The socket side of a POP3 session: connect (plain or TLS), send a command, read a status line
// or a dot-terminated multi-line reply. Blocking; every wait is bounded by the time-out given.
// The component and the benchmark's raw client share it.
class Pop3Connection
{
public:
    explicit Pop3Connection(int timeoutMs);
    ~Pop3Connection();
    Pop3Connection(const Pop3Connection &) = delete;
    Pop3Connection &operator=(const Pop3Connection &) = delete;

    // TCP to host:port; with implicitTls the TLS handshake runs at once. Certificates are
    // checked against the system store plus caFile (may be empty). Reads nothing.
    Pop3Code open(const QString &host, quint16 port, bool implicitTls, const QString &caFile);
    // TLS on the open connection (after STLS was answered +OK).
    Pop3Code startTls();

    // Sends `line` + CR LF and reads the status line: Pop3Ok on +OK, Pop3ServerError on -ERR.
    // `status` receives the line without its line end.
    Pop3Code command(const QByteArray &line, QByteArray *status = nullptr);
    // Sends `line` + CR LF without waiting for a reply.
    Pop3Code send(const QByteArray &line);
    // Reads one status line (the greeting, or the reply to a command already sent).
    Pop3Code readStatus(QByteArray *status = nullptr);
    // Reads a multi-line reply up to the terminating ".", dot-unstuffed, line ends as received,
    // appended to `out`.
    Pop3Code readMultiline(QByteArray &out);

    void close();   // drops the connection without a word to the server
    bool isOpen() const;
    bool isEncrypted() const;

private:
    bool fill();    // waits for more bytes; false on time-out or loss (see m_failure)
    Pop3Code failureCode() const;
    Pop3Code socketErrorCode() const;

    std::unique_ptr<QSslSocket> m_socket;
    int m_timeoutMs;
    QByteArray m_buffer;     // received, not yet consumed: m_buffer[m_pos..]
    qsizetype m_pos = 0;
    QString m_host;
};
