#pragma once

#include <QString>
#include <QtGlobal>

// What crosses between the desktop program and the engine library loaded at run time: plain
// abstract classes (no Qt meta-objects, which each side would hold a copy of), texts and
// integers only.

// Colours of ProcessStatusReady lines, laid out as 00BBGGRR.
namespace StatusColour {
constexpr qint32 Magenta = 16711935;
constexpr qint32 Red = 255;
constexpr qint32 Blue = 16711680;
constexpr qint32 Black = 0;
}

// Events of the engine, delivered synchronously on the caller's thread.
class IVandrelProcessEvents
{
public:
    virtual ~IVandrelProcessEvents() = default;
    virtual void ProcessStatusReady(const QString &strMsg, const QString &strCurrentAccount,
                                    qint32 nType) = 0;
    // strResult: "OK", "CANCEL", "NOTOK" (the account's work is not on disk: worth one more
    // try), or "FAILED" (the account could not be worked on; another try in this run would
    // not help).
    virtual void FinalProcessStatus(const QString &strResult, const QString &strProcessDSN,
                                    const QString &strSettingsDSN, qint16 nSeqNumber) = 0;
};

// The engine object created by the ProgID "VandrelProcess.CInterface".
class IVandrelProcess
{
public:
    virtual ~IVandrelProcess() = default;
    virtual QString CancelProcess() = 0;
    virtual bool ConnectToPOP3(QString strProcessDSN, QString strSettingsDSN, qint16 nNextSeqNo) = 0;
    virtual QString ActivateChecking(QString strProcessDSN, QString strSettingsDSN,
                                     qint16 nNextSeqNo) = 0;
    // The receiver of the events (not owned); nullptr disconnects.
    virtual void setEventSink(IVandrelProcessEvents *sink) = 0;
};

// Exported by the engine library: creates a new engine object owned by the caller.
extern "C" using CreateVandrelProcessFunction = IVandrelProcess *(*)();
#define VANDREL_PROCESS_FACTORY_SYMBOL "VandrelProcess_CreateCInterface"
