#include "frmMessage.h"

#include "ComponentFactory.h"
#include "Forms.h"
#include "ProgramState.h"
#include "VandrelError.h"

namespace {

frmMessage::EngineFactory &engineFactory()
{
    static frmMessage::EngineFactory factory;
    return factory;
}

} // namespace

frmMessage::frmMessage(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("frmMessage"));
}

frmMessage::~frmMessage()
{
    if (objConn)
        objConn->setEventSink(nullptr);
    objConn.reset();
}

void frmMessage::setEngineFactory(EngineFactory factory)
{
    engineFactory() = std::move(factory);
}

void frmMessage::Form_Load()
{
    guardedRun(QStringLiteral("Error in Form_Load"), [&] {
        objConn = engineFactory() ? engineFactory()()
                                  : CreateVandrelProcessObject(QStringLiteral("VandrelProcess.CInterface"));
        if (objConn)
            objConn->setEventSink(this);
    });
}

void frmMessage::CancelCheckingMail()
{
    guardedRun(QStringLiteral("Error in CancelCheckingMail"), [&] {
        if (!objConn)
            throw VandrelException(91, QStringLiteral("Object variable or With block variable not set"),
                                   QStringLiteral("Vandrel"), ErrorCodes::HelpContextBase + 91);
        objConn->CancelProcess();
    });
}

void frmMessage::ProcessStatusReady(const QString &strMsg, const QString &strCurrentAccount, qint32 nType)
{
    objConn_ProcessStatusReady(strMsg, strCurrentAccount, nType);
}

void frmMessage::FinalProcessStatus(const QString &strResult, const QString &strProcessDSN,
                                    const QString &strSettingsDSN, qint16 nSeqNumber)
{
    objConn_FinalProcessStatus(strResult, strProcessDSN, strSettingsDSN, nSeqNumber);
}

// The check run controller handles the engine's events.
void frmMessage::objConn_ProcessStatusReady(const QString &, const QString &, qint32)
{
}

void frmMessage::objConn_FinalProcessStatus(const QString &, const QString &, const QString &, qint16)
{
}

void CancelCheckingMail()
{
    guardedRun(QStringLiteral("Error in CancelCheckingMail"), [&] {
        CancelRequested = true;
        if (frmMessage *holder = Forms::Message())
            holder->CancelCheckingMail();
    });
}
