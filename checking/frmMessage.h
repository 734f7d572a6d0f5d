#pragma once

#include "VandrelProcessInterface.h"

#include <QObject>
#include <functional>
#include <memory>

// The hidden holder of the engine object: creates it when loaded, receives its events and
// releases it when deleted.
class frmMessage : public QObject, public IVandrelProcessEvents
{
    Q_OBJECT

public:
    using EngineFactory = std::function<std::unique_ptr<IVandrelProcess>()>;

    explicit frmMessage(QObject *parent = nullptr);
    ~frmMessage() override;

    // Creates the engine by its ProgID; without it the program runs on with no engine.
    void Form_Load();
    // Asks the engine to end the account under way.
    void CancelCheckingMail();

    void objConn_ProcessStatusReady(const QString &strMsg, const QString &strCurrentAccount, qint32 nType);
    void objConn_FinalProcessStatus(const QString &strResult, const QString &strProcessDSN,
                                    const QString &strSettingsDSN, qint16 nSeqNumber);

    // IVandrelProcessEvents
    void ProcessStatusReady(const QString &strMsg, const QString &strCurrentAccount, qint32 nType) override;
    void FinalProcessStatus(const QString &strResult, const QString &strProcessDSN,
                            const QString &strSettingsDSN, qint16 nSeqNumber) override;

    IVandrelProcess *engine() const { return objConn.get(); }

    // Replaces the ProgID creation (tests); an empty factory restores it.
    static void setEngineFactory(EngineFactory factory);

    std::unique_ptr<IVandrelProcess> objConn;
};

// Sets CancelRequested and asks the engine to cancel.
void CancelCheckingMail();
