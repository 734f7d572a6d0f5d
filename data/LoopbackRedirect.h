#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QEventLoop;
class QTcpServer;
class QTcpSocket;

// The end of a browser sign-in: a listener on 127.0.0.1 at a port the system chooses, where the
// provider's page sends the browser back with the authorization code. It answers the browser
// with a small page saying the window can be closed.
class LoopbackRedirect final : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        enum class Status { Code, Error, TimedOut, Cancelled };
        Status status = Status::TimedOut;
        QString code;               // when Code: a secret, never shown
        QString error;              // when Error: the provider's error code (access_denied, ...)
        QString errorDescription;   // when Error: the provider's words, if it gave any
    };

    explicit LoopbackRedirect(QObject *parent = nullptr);
    ~LoopbackRedirect() override;

    // Starts listening; false when no port could be had.
    bool listen();
    // http://127.0.0.1:PORT/ while listening.
    QString redirectUri() const;

    // Waits for the browser's return carrying `expectedState`, at most `deadlineMs` (events
    // keep running, so a Cancel button works). Requests for other paths (a favicon) are answered
    // "not found", and an answer with another state gets a page saying it was not used; either
    // way the wait goes on, so a stray or forged request cannot end the real sign-in.
    // Stops listening before it returns.
    Answer wait(const QString &expectedState, int deadlineMs);
    // Ends a wait under way (or the next one) as Cancelled.
    void cancel();

private:
    void takeConnections();
    void readRequest(QTcpSocket *socket);
    // Answers the browser's request; a redirect of this sign-in ends the wait.
    void judge(QTcpSocket *socket, const QByteArray &requestHead);
    void respond(QTcpSocket *socket, int status, const QString &pageText);
    void finish(const Answer &answer);

    QTcpServer *m_server = nullptr;
    QEventLoop *m_loop = nullptr;
    QHash<QTcpSocket *, QByteArray> m_requests;
    QString m_expectedState;
    Answer m_answer;
    bool m_done = false;
    bool m_cancelled = false;
};
