/*
 * Runs a one-shot HTTP listener on the loopback interface that waits for a browser coming back
 * from a sign-in. listen takes a port the system picks, and wait runs a nested event loop while
 * takeConnections collects sockets, readRequest buffers each request up to the end of its head,
 * judge checks path, method and state, and respond writes a small page and closes. finish records
 * the one answer and quits the loop; m_done keeps later answers out, and m_cancelled lets cancel
 * act before or during a wait. After the loop, wait closes the server, gives unsent pages up to
 * two seconds, then aborts and deletes every socket.
 */
#include "data/LoopbackRedirect.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

// A browser's request line and headers fit easily; anything longer is no redirect of ours.
constexpr int kMostRequestBytes = 16 * 1024;
// How long the page for the browser may take to leave once the answer is known.
constexpr int kPageFlushMs = 2000;

// Builds a complete UTF-8 HTML document; the text is HTML-escaped before it goes into the
// paragraph.
QByteArray page(const QString &text)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Vandrel</title></head>"
                          "<body style=\"font-family: sans-serif; margin: 3em\"><h2>Vandrel</h2><p>%1</p></body></html>")
        .arg(text.toHtmlEscaped())
        .toUtf8();
}

// The status line's reason phrase for each status respond is given here; any other number gets
// "Error".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    }
    return "Error";
}

} // namespace

// The server is a child of this object and goes with it; connections are taken as soon as they
// arrive, also outside a wait.
LoopbackRedirect::LoopbackRedirect(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackRedirect::takeConnections);
}

LoopbackRedirect::~LoopbackRedirect() = default;

bool LoopbackRedirect::listen()
{
    // The loopback address itself, not "localhost": no name lookup, never another interface.
    return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, 0);
}

QString LoopbackRedirect::redirectUri() const
{
    if (!m_server->isListening())
        return {};
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_server->serverPort());
}

// Per-wait state is reset first. The answer can be settled before any loop runs: an earlier cancel
// gives Cancelled, and a server that is not listening gives TimedOut at once. Otherwise the loop
// runs until finish quits it from the deadline, cancel or judge.
LoopbackRedirect::Answer LoopbackRedirect::wait(const QString &expectedState, int deadlineMs)
{
    m_expectedState = expectedState;
    m_answer = Answer();
    m_done = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // finish ignores calls once m_done is set, so a deadline firing after a real answer changes
    // nothing.
    connect(&deadline, &QTimer::timeout, &loop, [this] { finish({Answer::Status::TimedOut}); });
    if (m_cancelled)
        finish({Answer::Status::Cancelled});
    else if (!m_server->isListening())
        finish({Answer::Status::TimedOut});
    if (!m_done) {
        m_loop = &loop;
        // A negative deadline becomes 0, which times out on the loop's first pass.
        deadline.start(qMax(0, deadlineMs));
        // Takes any connections still pending on the server so they are read during this wait.
        takeConnections();
        loop.exec();
        m_loop = nullptr;
    }
    // Closing stops new connections only; sockets already open are handled below.
    m_server->close();

    // Let the page reach the browser before the sockets go.
    QEventLoop flush;
    QTimer flushDeadline;
    flushDeadline.setSingleShot(true);
    connect(&flushDeadline, &QTimer::timeout, &flush, &QEventLoop::quit);
    // True when every socket is either closed or has nothing left to write.
    const auto allGone = [this] {
        for (QTcpSocket *socket : m_requests.keys())
            if (socket->state() != QAbstractSocket::UnconnectedState && socket->bytesToWrite() > 0)
                return false;
        return true;
    };
    // Each disconnect re-checks, so the flush loop ends when the last page is out or when
    // kPageFlushMs passes.
    for (QTcpSocket *socket : m_requests.keys())
        connect(socket, &QTcpSocket::disconnected, &flush, [&] {
            if (allGone())
                flush.quit();
        });
    // When nothing is waiting to be written, the flush loop is skipped entirely.
    if (!allGone()) {
        flushDeadline.start(kPageFlushMs);
        flush.exec();
    }
    // abort drops whatever is still unsent; deleteLater is used because a socket may still be
    // inside one of its own signals.
    for (QTcpSocket *socket : m_requests.keys()) {
        socket->abort();
        socket->deleteLater();
    }
    m_requests.clear();
    // A cancel counts for one wait only.
    m_cancelled = false;
    return m_answer;
}

// Outside a wait only the flag is set; the next wait sees it and returns Cancelled without
// listening for the browser.
void LoopbackRedirect::cancel()
{
    m_cancelled = true;
    if (m_loop)
        finish({Answer::Status::Cancelled});
}

// Each socket starts with an empty buffer in m_requests; the buffer holds the request read so far
// and, once it ends in '\0', marks the socket as answered.
void LoopbackRedirect::takeConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_requests.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // A browser opens spare connections it may never use; they cost nothing but a socket.
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            // Only during a wait is the socket dropped here; after the loop it stays in m_requests
            // so wait's flush and cleanup still find it.
            if (m_loop) {
                m_requests.remove(socket);
                socket->deleteLater();
            }
        });
    }
}

void LoopbackRedirect::readRequest(QTcpSocket *socket)
{
    // Nothing is read once the answer is known or from a socket no longer tracked.
    if (m_done || !m_requests.contains(socket))
        return;
    QByteArray &request = m_requests[socket];
    if (request.endsWith('\0'))   // answered already: it gets no second page
        return;
    // Reads at most one byte past kMostRequestBytes, so a buffer over the cap shows the head is
    // too long without holding more: with 16000 bytes buffered, at most 385 are read, giving 16385
    // and the 431 page.
    request += socket->read(kMostRequestBytes + 1 - request.size());
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (request.size() > kMostRequestBytes) {
            // The '\0' is added before answering so later readyRead signals on this socket return
            // early.
            request += '\0';
            respond(socket, 431, QStringLiteral("This request is too large."));
        }
        return;
    }
    // The head ends before the blank line, so it holds the request line and the headers.
    const QByteArray head = request.left(headEnd);
    request += '\0';
    judge(socket, head);
}

void LoopbackRedirect::judge(QTcpSocket *socket, const QByteArray &requestHead)
{
    // When the head is a single line, indexOf gives -1 and left(-1) keeps the whole head. "GET
    // /?code=x&state=y HTTP/1.1" splits into exactly three parts; a double space makes more and is
    // refused.
    const QList<QByteArray> requestLine = requestHead.left(requestHead.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        respond(socket, 400, QStringLiteral("This is no request Vandrel understands."));
        return;
    }
    const QByteArray target = requestLine[1];
    const qsizetype mark = target.indexOf('?');
    // Without a '?', left(-1) is the whole target, so "/" and "/?..." pass while "/favicon.ico"
    // gets 404. The path is checked before the method, so a POST to another path also gets 404.
    if (target.left(mark) != "/") {
        respond(socket, 404, QStringLiteral("There is nothing here."));
        return;
    }
    if (requestLine[0] != "GET") {
        respond(socket, 405, QStringLiteral("Vandrel waits for the browser to come back here after the sign-in."));
        return;
    }
    // The provider adds its parameters form-encoded: a plus is a space.
    QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1);
    // QUrlQuery does not read '+' as a space, so it is rewritten as %20 before parsing; a real
    // plus arrives as %2B and survives.
    query.replace('+', "%20");
    const QUrlQuery parameters(QString::fromUtf8(query));
    const auto value = [&](const char *key) {
        return parameters.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    // A missing state and a wrong state are refused alike, and finish is not called, so the wait
    // goes on.
    if (!parameters.hasQueryItem(QStringLiteral("state")) || value("state") != m_expectedState) {
        // Not the sign-in this program started: another page may have sent the browser here.
        respond(socket, 400, QStringLiteral("This answer does not belong to the sign-in Vandrel started, so it "
                                            "was not used. You can close this window."));
        return;
    }
    Answer answer;
    // An error parameter wins even when the same redirect also carries a code.
    if (parameters.hasQueryItem(QStringLiteral("error"))) {
        answer.status = Answer::Status::Error;
        answer.error = value("error");
        answer.errorDescription = value("error_description");
        respond(socket, 200, QStringLiteral("The sign-in was not completed. You can close this window and "
                                            "return to Vandrel."));
    } else if (!value("code").isEmpty()) {
        answer.status = Answer::Status::Code;
        answer.code = value("code");
        respond(socket, 200, QStringLiteral("Vandrel received your sign-in. You can close this window and "
                                            "return to Vandrel."));
    } else {
        // The right state with neither error nor code still ends the wait, as an Error the caller
        // can report.
        answer.status = Answer::Status::Error;
        answer.error = QStringLiteral("invalid_request");
        answer.errorDescription = QStringLiteral("The provider sent the browser back without a code.");
        respond(socket, 400, QStringLiteral("The sign-in was not completed. You can close this window and "
                                            "return to Vandrel."));
    }
    finish(answer);
}

// Content-Length and Connection: close tell the browser the page is complete, and
// disconnectFromHost closes the socket once the bytes are written. no-store keeps the browser from
// caching the page of an address that carried the code.
void LoopbackRedirect::respond(QTcpSocket *socket, int status, const QString &pageText)
{
    const QByteArray body = page(pageText);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    socket->write(response + body);
    socket->disconnectFromHost();
}

void LoopbackRedirect::finish(const Answer &answer)
{
    // Only the first answer counts; later timeouts, cancels and requests are dropped. Before a
    // wait has its loop, m_loop is null and wait checks m_done itself.
    if (m_done)
        return;
    m_done = true;
    m_answer = answer;
    if (m_loop)
        m_loop->quit();
}
