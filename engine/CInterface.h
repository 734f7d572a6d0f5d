#pragma once

#include "VandrelProcessInterface.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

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
};

// What the engine works with beside the account's own details, from the settings row
// (tblSettings): read at each log-in and at each scan, and kept as last read.
struct EngineContext
{
    qint16 pop3Port = 0;      // handed to the POP3 component; 110 when the table has no row
    qint16 pop3Timeout = 0;   // seconds, for the POP3 component and the reachability probe; 30 then
};

// The engine object: processes one mailbox account at a time. ConnectToPOP3 logs in,
// ActivateChecking arms a one-shot timer, and the tick walks the mailbox on the caller's
// thread, reporting through ProcessStatusReady and ending with FinalProcessStatus.
class CInterface : public QObject, public IVandrelProcess
{
    Q_OBJECT

public:
    explicit CInterface(QObject *parent = nullptr);
    ~CInterface() override;

    QString CancelProcess() override;
    bool ConnectToPOP3(QString strProcessDSN, QString strSettingsDSN, qint16 nNextSeqNo) override;
    QString ActivateChecking(QString strProcessDSN, QString strSettingsDSN, qint16 nNextSeqNo) override;
    void setEventSink(IVandrelProcessEvents *sink) override { m_sink = sink; }

    // The tick of tmrProcess; public so that tests can deliver it without waiting.
    void tmrProcess_Timer();
    bool isArmed() const;
    bool isConnected() const { return ConnectedFlag; }
    // How the scan waits before trying a refused download again; tests record instead of waiting.
    void setRetryPause(std::function<void(int milliseconds)> pause) { m_retryPause = std::move(pause); }

    const EngineContext &context() const { return m_context; }

signals:
    void ProcessStatusReady(const QString &strMsg, const QString &strCurrentAccount, qint32 nType);
    void FinalProcessStatus(const QString &strResult, const QString &strProcessDSN,
                            const QString &strSettingsDSN, qint16 nSeqNumber);

private:
    QString ProcessAccount(const QString &processDsn, const QString &settingsDsn, qint16 seq);
    void OpenSettingsAndProcessConnection(const QString &processDsn, const QString &settingsDsn);
    bool GetAccountDetailsForChecking(qint16 seq);
    void CloseAllConnections();
    void SendStatusMessage(const QString &message, const QString &account, qint32 colour);
    void StoreInLogFile(const QString &message, const QString &colour);

    // The mailbox scan (MailboxScan) on this object's session and account database.
    QString GetVandrels(const QString &accountName, const QString &email, const QString &pop3Server);
    void ReleasePop3Client();

    void resetRemembered();

    bool CancelFlag = false;
    MailboxScan *m_runningScan = nullptr;   // while GetVandrels runs
    std::function<void(int milliseconds)> m_retryPause;
    bool ConnectedFlag = false;
    QSqlDatabase ProcessDbConnection;
    QSqlDatabase SettingsDbConnection;
    QString CurrentProcessDSN;
    QString CurrentSettingsDSN;
    qint16 CurrentSeqNumber = 0;
    std::unique_ptr<CPop3Component> Pop3Client;
    AccountDetails Details;
    EngineContext m_context;

    QObject *frmTimer = nullptr;      // hidden host of the timer
    QTimer *tmrProcessTimer = nullptr;
    IVandrelProcessEvents *m_sink = nullptr;
};
