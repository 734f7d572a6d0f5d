#pragma once

#include "data/ProcessContext.h"

#include <QString>
#include <QtGlobal>

// What crosses between the desktop program and the engine library loaded at run time: plain
// abstract classes (no Qt meta-objects, which each side would hold a copy of), plain values,
// texts and integers only.

// Colours of ProcessStatusReady lines, laid out as 00BBGGRR.
namespace StatusColour {
constexpr qint32 Magenta = 16711935;
constexpr qint32 Red = 255;
constexpr qint32 Blue = 16711680;
constexpr qint32 Black = 0;
}

// The start of the progress line the engine raises for every bounced address it stored; the
// address follows, then possibly a blank and the bounce's class in brackets.
inline QString savedAddressLinePrefix()
{
    return QStringLiteral("Saving Email: ");
}

// How an account, or a request to the engine, ended.
enum class EngineOutcome {
    Ok,
    NotOk,    // the account's work is not on disk: worth one more try
    Cancel,
    Failed,   // the account could not be worked on; another try in this run would not help
};

// The engine's result text of an outcome: "OK", "NOTOK", "CANCEL", "FAILED".
inline const char *outcomeText(EngineOutcome outcome)
{
    switch (outcome) {
    case EngineOutcome::Ok:
        return "OK";
    case EngineOutcome::NotOk:
        return "NOTOK";
    case EngineOutcome::Cancel:
        return "CANCEL";
    case EngineOutcome::Failed:
        return "FAILED";
    }
    return "";
}

// One account handed to the engine: the connection strings ("FILEDSN=" and the path of the
// data-source file) of the account's database and of the settings database, and the account's
// tblAccounts.SeqNumber.
struct AccountRun
{
    QString processDsn;
    QString settingsDsn;
    qint16 seqNumber = 0;

    bool operator==(const AccountRun &other) const
    {
        return processDsn == other.processDsn && settingsDsn == other.settingsDsn && seqNumber == other.seqNumber;
    }
};

// The answer to a request (CancelProcess, ActivateChecking): Ok, or NotOk with the description
// of the error that stopped it, which was reported already.
struct RequestResult
{
    EngineOutcome outcome = EngineOutcome::Ok;
    QString errorDescription;
};

// A mailbox to try a fresh access token on, before a sign-in is stored.
struct MailboxSignIn
{
    QString server;
    quint16 port = 0;
    QString login;
    QString accessToken;      // a secret: never logged or shown
    qint16 timeoutSeconds = 30;
};

// How the mailbox took the token: Accepted (logged in and out), Refused (the server said no to
// the token: another user's, or one without access to this mailbox), or Unreachable (no answer
// to the token at all: no connection, no TLS, no SASL mechanism for tokens).
struct MailboxSignInAnswer
{
    enum class Status { Accepted, Refused, Unreachable };
    Status status = Status::Unreachable;
    QString reason;   // the server's words or the failure, for a person; never a secret
};

// Events of the engine, delivered synchronously on the caller's thread.
class IVandrelProcessEvents
{
public:
    virtual ~IVandrelProcessEvents() = default;
    virtual void ProcessStatusReady(const QString &strMsg, const QString &strCurrentAccount,
                                    qint32 nType) = 0;
    // The account `run` (as ActivateChecking was last given it) is over: Ok, Cancel, NotOk or
    // Failed.
    virtual void FinalProcessStatus(EngineOutcome result, const AccountRun &run) = 0;
};

// The engine object created by the ProgID "VandrelProcess.CInterface".
class IVandrelProcess
{
public:
    virtual ~IVandrelProcess() = default;
    virtual RequestResult CancelProcess() = 0;
    virtual bool ConnectToPOP3(const AccountRun &run) = 0;
    // The last ConnectToPOP3 failed because the account needs a person to sign in again:
    // trying once more cannot help.
    virtual bool lastConnectNeedsSignIn() const { return false; }
    // The last ConnectToPOP3 failed because the server refused the log-in (a wrong password, a
    // refused token): another try would only count against the mailbox's lockout.
    virtual bool lastConnectRefused() const { return false; }
    // Why the account the engine last worked on (its ConnectToPOP3, then the scan its
    // ActivateChecking started) was not fully checked, in one line for a person: no log-in, a
    // sign-in needed, the server lost, messages left unread, work not saved. Empty when it was
    // fully checked, or cancelled.
    virtual QString lastAccountProblem() const { return QString(); }
    virtual RequestResult ActivateChecking(const AccountRun &run) = 0;
    // Logs in to `mailbox` with its access token (AUTH) and out again (QUIT); nothing else.
    virtual MailboxSignInAnswer TryMailboxSignIn(const MailboxSignIn &)
    {
        return {MailboxSignInAnswer::Status::Unreachable, QStringLiteral("this engine cannot log in to try a sign-in")};
    }
    // The receiver of the events (not owned); nullptr disconnects.
    virtual void setEventSink(IVandrelProcessEvents *sink) = 0;
};

// Exported by the engine library: creates a new engine object owned by the caller.
// `program` holds the readers of the loading program's folder, key file and message seam.
extern "C" using CreateVandrelProcessFunction = IVandrelProcess *(*)(const ProcessContext *program);
#define VANDREL_PROCESS_FACTORY_SYMBOL "VandrelProcess_CreateCInterface"
