#pragma once

#include "checking/CheckRunController.h"
#include "data/VandrelProcessInterface.h"

#include <QObject>
#include <functional>
#include <memory>

class CheckRunHost;

// The hidden holder of the engine object: creates it when loaded, hands its events to the
// check run controller and releases it when deleted.
class frmMessage : public QObject, public IVandrelProcessEvents
{
    Q_OBJECT

public:
    using EngineFactory = std::function<std::unique_ptr<IVandrelProcess>()>;

    // `host` shows what the check runs report; it must outlive the holder.
    explicit frmMessage(CheckRunHost &host, QObject *parent = nullptr);
    ~frmMessage() override;

    // Creates the engine by its ProgID; without it the program runs on with no engine.
    void Form_Load();
    // CancelCheckingMail of the run.
    void CancelCheckingMail();
    // Logs in to the account (three attempts; one when the server refuses the log-in) and starts
    // the engine on it.
    EngineOutcome CallProcess(const AccountRun &run, const QString &strNextAccName);

    void objConn_ProcessStatusReady(const QString &strMsg, const QString &strCurrentAccount, qint32 nType);
    void objConn_FinalProcessStatus(EngineOutcome result, const AccountRun &run);

    // IVandrelProcessEvents
    void ProcessStatusReady(const QString &strMsg, const QString &strCurrentAccount, qint32 nType) override;
    void FinalProcessStatus(EngineOutcome result, const AccountRun &run) override;

    IVandrelProcess *engine() const { return objConn.get(); }
    CheckRunController &run() { return m_run; }

    // Replaces the ProgID creation (tests); an empty factory restores it.
    static void setEngineFactory(EngineFactory factory);

    std::unique_ptr<IVandrelProcess> objConn;

private:
    CheckRunController m_run;
};
