/*
 * Creates and releases the engine object that a check run drives, and passes the engine's progress
 * events and the calls made on the holder straight on to the run's controller. Form_Load must run
 * before a check can start, since it is what hands the controller the engine; the destructor takes
 * the engine away from the controller first.
 */
#include "checking/frmMessage.h"

#include "data/ComponentFactory.h"
#include "data/VandrelError.h"

namespace {

// A function-local static shared by every holder in the process; while it is empty, Form_Load
// creates the engine by its ProgID instead.
frmMessage::EngineFactory &engineFactory()
{
    static frmMessage::EngineFactory factory;
    return factory;
}

} // namespace

frmMessage::frmMessage(CheckRunHost &host, QObject *parent) : QObject(parent), m_run(host)
{
    setObjectName(QStringLiteral("frmMessage"));
}

frmMessage::~frmMessage()
{
    // The controller and the engine's event sink are cleared before the engine is destroyed, so
    // that no run call or event reaches an object that is already gone.
    m_run.setEngine(nullptr);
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
        // A factory set by setEngineFactory wins; when creation yields nothing, the controller is
        // handed a null engine and the caller sees it through engine().
        objConn = engineFactory() ? engineFactory()()
                                  : CreateVandrelProcessObject(QStringLiteral("VandrelProcess.CInterface"));
        if (objConn)
            objConn->setEventSink(this);
        m_run.setEngine(objConn.get());
    });
}

void frmMessage::CancelCheckingMail()
{
    m_run.CancelCheckingMail();
}

EngineOutcome frmMessage::CallProcess(const AccountRun &run, const QString &strNextAccName)
{
    return m_run.CallProcess(run, strNextAccName);
}

void frmMessage::ProcessStatusReady(const QString &strMsg, const QString &strCurrentAccount, qint32 nType)
{
    objConn_ProcessStatusReady(strMsg, strCurrentAccount, nType);
}

void frmMessage::FinalProcessStatus(EngineOutcome result, const AccountRun &run)
{
    objConn_FinalProcessStatus(result, run);
}

void frmMessage::objConn_ProcessStatusReady(const QString &strMsg, const QString &strCurrentAccount, qint32 nType)
{
    m_run.objConn_ProcessStatusReady(strMsg, strCurrentAccount, nType);
}

void frmMessage::objConn_FinalProcessStatus(EngineOutcome result, const AccountRun &run)
{
    m_run.objConn_FinalProcessStatus(result, run);
}
