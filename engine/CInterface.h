#pragma once

#include "data/VandrelProcessInterface.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

class AccessTokenSource;
class CPop3Component;
class MailboxScan;
class QTimer;

// The details of the account being processed, read from its tblAccounts row.
struct AccountDetails
{
    QString AccountName;
    QString Pop3Server;
    QString Login;
    QString Password;   // clear text
    QString Email;      // the account's own address
    QString Secure;     // secure-authentication choice: "NO", "APOP", or anything else for TLS only
    int Pop3Port = 0;   // the account's own POP3 port; 0: the settings' port (EngineContext)
    bool OAuth = false; // signs in with an OAuth 2.0 access token as Login instead of the password
    bool LeaveNonBounces = false;   // messages that are no bounce stay on the server
};

// What the engine works with beside the account's own details, from the settings row
// (tblSettings): read at each log-in and at each scan, and kept as last read.
struct EngineContext
{
    qint16 pop3Port = 0;      // for accounts without a port of their own; 110 when the table has no row
    qint16 pop3Timeout = 0;   // seconds, for the POP3 component and the reachability probe; 30 then
    qint16 archiveDays = 90;          // how long the account's archive keeps a message
    qint16 archiveMegabytes = 500;    // how much compressed text it keeps
};

// The engine object: processes one mailbox account at a time. ConnectToPOP3 logs in,
// ActivateChecking arms a one-shot timer, and the tick walks the mailbox on the caller's
// thread, reporting through ProcessStatusReady and ending with FinalProcessStatus, all to the
// event sink.
class CInterface : public QObject, public IVandrelProcess
{
    Q_OBJECT

public:
    explicit CInterface(QObject *parent = nullptr);
    ~CInterface() override;

    RequestResult CancelProcess() override;
    bool ConnectToPOP3(const AccountRun &run) override;
    bool lastConnectNeedsSignIn() const override { return m_needsSignIn; }
    bool lastConnectRefused() const override { return m_loginRefused; }
    QString lastAccountProblem() const override { return m_accountProblem; }
    RequestResult ActivateChecking(const AccountRun &run) override;
    MailboxSignInAnswer TryMailboxSignIn(const MailboxSignIn &mailbox) override;
    void setEventSink(IVandrelProcessEvents *sink) override { m_sink = sink; }
    IVandrelProcessEvents *eventSink() const { return m_sink; }

    // The tick of tmrProcess; public so that tests can deliver it without waiting.
    void tmrProcess_Timer();
    bool isArmed() const;
    bool isConnected() const { return ConnectedFlag; }
    // How the scan waits before trying a refused download again; tests record instead of waiting.
    void setRetryPause(std::function<void(int milliseconds)> pause) { m_retryPause = std::move(pause); }

    const EngineContext &context() const { return m_context; }
    // Where access tokens come from for accounts that sign in with OAuth 2.0; the factory's
    // source until a test hands in another.
    void setAccessTokenSource(std::unique_ptr<AccessTokenSource> source);

private:
    EngineOutcome ProcessAccount(const AccountRun &run);
    void OpenSettingsAndProcessConnection(const AccountRun &run);
    bool GetAccountDetailsForChecking(qint16 seq);
    void CloseAllConnections();
    void SendStatusMessage(const QString &message, const QString &account, qint32 colour);
    void StoreInLogFile(const QString &message, const QString &colour);

    // The mailbox scan (MailboxScan) on this object's session and account database.
    EngineOutcome GetVandrels(const QString &accountName, const QString &email, const QString &pop3Server);
    void ReleasePop3Client();

    void resetRemembered();
    // Connect() for an OAuth 2.0 account: the current token, and a renewed one once when the
    // server refuses it. False when there is no token to try: m_needsSignIn or
    // m_tokenFailure says why.
    qint16 connectWithAccessToken(qint16 seq);
    AccessTokenSource &tokenSource();

    bool CancelFlag = false;
    MailboxScan *m_runningScan = nullptr;   // while GetVandrels runs
    std::function<void(int milliseconds)> m_retryPause;
    bool ConnectedFlag = false;
    QSqlDatabase ProcessDbConnection;
    QSqlDatabase SettingsDbConnection;
    AccountRun CurrentRun;   // as last given to ActivateChecking
    std::unique_ptr<CPop3Component> Pop3Client;
    std::unique_ptr<AccessTokenSource> m_tokenSource;   // made at first use
    bool m_needsSignIn = false;   // the last ConnectToPOP3 found the account needing a sign-in
    bool m_loginRefused = false;  // the server refused the last ConnectToPOP3's log-in
    QString m_tokenFailure;       // why no token could be had, for the failure line
    QString m_accountProblem;     // why the account last worked on was not fully checked
    AccountDetails Details;
    EngineContext m_context;

    QObject *frmTimer = nullptr;      // hidden host of the timer
    QTimer *tmrProcessTimer = nullptr;
    IVandrelProcessEvents *m_sink = nullptr;
};
