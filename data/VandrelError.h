#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

// The one error type of the code base. Database, file, overflow and component failures are
// turned into it where they happen; guarded procedures report it with ShowRuntimeError.
struct VandrelError
{
    int number = 0;          // 0 means "no error"
    QString description;
    QString source;
    int helpContext = 0;

    bool isError() const { return number != 0; }
};

class VandrelException : public std::exception
{
public:
    explicit VandrelException(VandrelError error);
    VandrelException(int number, const QString &description, const QString &source,
                     int helpContext = 0);

    const VandrelError &error() const { return m_error; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    VandrelError m_error;
    QByteArray m_what;
};

namespace ErrorCodes {
// Numbers of the classic runtime errors whose help-context numbers callers test for.
constexpr int Overflow = 6;
constexpr int InvalidUseOfNull = 94;
constexpr int ObjectNotSet = 91;
constexpr int FileNotFound = 53;
constexpr int PathFileAccess = 75;
constexpr int DatabaseError = 3146;     // "ODBC--call failed."
constexpr int ComponentError = 440;     // automation / component failure
constexpr int HelpContextBase = 1000000;
}

// Errors with the numbers and help contexts users of the old runtime know.
VandrelException overflowError(const QString &source);
VandrelException invalidUseOfNullError(const QString &source);
// A call on an object that is not there (the engine when its library could not be loaded).
VandrelException objectNotSetError(const QString &source);
VandrelException databaseError(const QString &description, const QString &source);
VandrelException fileError(int number, const QString &description, const QString &source);

// The error currently being handled (number 0 outside a failure).
const VandrelError &currentError();

// While alive, makes `error` the current error; restores the previous one when it ends.
class CurrentErrorScope
{
public:
    explicit CurrentErrorScope(const VandrelError &error);
    ~CurrentErrorScope();
    CurrentErrorScope(const CurrentErrorScope &) = delete;
    CurrentErrorScope &operator=(const CurrentErrorScope &) = delete;

private:
    VandrelError m_previous;
};

// Converts whatever was thrown into the error type (call only inside a catch block).
VandrelError errorFromCurrentException();

// The error report: a modal "Error" box with "Runtime Error # ", the help-context number, the
// description, the source and `where`. Shows nothing when no error is being handled.
void ShowRuntimeError(const QString &where);

// While one is alive on a thread, ShowRuntimeError shows each kind of failure (its number and
// description) once: a failure that recurs at every message of a mailbox is one report, not
// thousands of boxes. Scopes nest; the innermost one decides.
class RepeatedReportFilter
{
public:
    RepeatedReportFilter();
    ~RepeatedReportFilter();
    RepeatedReportFilter(const RepeatedReportFilter &) = delete;
    RepeatedReportFilter &operator=(const RepeatedReportFilter &) = delete;

    // True the first time `error` is seen by the innermost filter, and always without one.
    static bool firstReport(const VandrelError &error);

private:
    QStringList m_shown;
    RepeatedReportFilter *m_outer;
};

// The text of that report, for the boxes that use the same first line.
QString runtimeErrorNumberText(const VandrelError &error);
// The error's description; for an error that came without one, what its number stands for, so
// that no report shows a bare number.
QString errorDescription(const VandrelError &error);

// Runs `body`; on failure reports with ShowRuntimeError(where) and returns `defaultResult`.
template <typename T, typename Body>
T guarded(const QString &where, T defaultResult, Body &&body)
{
    try {
        return body();
    } catch (...) {
        CurrentErrorScope scope(errorFromCurrentException());
        ShowRuntimeError(where);
        return defaultResult;
    }
}

// The same for requests that answer with the error's description on failure: nothing when
// `body` ran through.
template <typename Body>
std::optional<QString> guardedDescription(const QString &where, Body &&body)
{
    try {
        body();
        return std::nullopt;
    } catch (...) {
        CurrentErrorScope scope(errorFromCurrentException());
        ShowRuntimeError(where);
        return currentError().description;
    }
}

// The same for procedures without a result. Returns false when the body failed.
bool guardedRun(const QString &where, const std::function<void()> &body);
