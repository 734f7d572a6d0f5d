/*
 * Builds and reports the program's errors. Factory functions give VandrelException objects with
 * fixed numbers, texts and help contexts. errorFromCurrentException turns whatever was caught into
 * a VandrelError, CurrentErrorScope makes that the thread's current error, and ShowRuntimeError
 * reports it. RepeatedReportFilter objects form a per-thread stack that ShowRuntimeError consults
 * so that each kind of error is shown once; guarded, guardedDescription and guardedRun tie these
 * steps together around a body of work.
 */
#include "data/VandrelError.h"

#include "data/MessageSeam.h"

#include <QSqlError>

namespace {
// Both values live per thread, so failures and filters on one thread never touch another thread's.
thread_local VandrelError t_currentError;
thread_local RepeatedReportFilter *t_reportFilter = nullptr;
}

VandrelException::VandrelException(VandrelError error)
    : m_error(std::move(error)), m_what(m_error.description.toUtf8())
{
}

VandrelException::VandrelException(int number, const QString &description, const QString &source,
                                   int helpContext)
    : VandrelException(VandrelError{number, description, source, helpContext})
{
}

VandrelException overflowError(const QString &source)
{
    // The help context is the base plus the number, so an overflow error carries 1000006.
    return VandrelException(ErrorCodes::Overflow, QStringLiteral("Overflow"), source,
                            ErrorCodes::HelpContextBase + ErrorCodes::Overflow);
}

VandrelException invalidUseOfNullError(const QString &source)
{
    return VandrelException(ErrorCodes::InvalidUseOfNull, QStringLiteral("Invalid use of Null"),
                            source, ErrorCodes::HelpContextBase + ErrorCodes::InvalidUseOfNull);
}

VandrelException objectNotSetError(const QString &source)
{
    return VandrelException(ErrorCodes::ObjectNotSet, QStringLiteral("Object variable or With block variable not set"),
                            source, ErrorCodes::HelpContextBase + ErrorCodes::ObjectNotSet);
}

VandrelException databaseError(const QString &description, const QString &source)
{
    // Database errors carry help context 0, so their report line shows 0 rather than a number
    // above the base.
    return VandrelException(ErrorCodes::DatabaseError, description, source, 0);
}

VandrelException fileError(int number, const QString &description, const QString &source)
{
    return VandrelException(number, description, source, ErrorCodes::HelpContextBase + number);
}

const VandrelError &currentError()
{
    return t_currentError;
}

CurrentErrorScope::CurrentErrorScope(const VandrelError &error) : m_previous(t_currentError)
{
    // The previous error was copied in the initializer, so nested scopes restore in reverse order.
    t_currentError = error;
}

CurrentErrorScope::~CurrentErrorScope()
{
    t_currentError = m_previous;
}

VandrelError errorFromCurrentException()
{
    try {
        // Rethrowing the exception being handled lets the catch clauses sort it by type; called
        // outside a handler, a bare throw ends the program through std::terminate.
        throw;
    } catch (const VandrelException &e) {
        return e.error();
    } catch (const std::bad_alloc &) {
        // Out of memory carries number 7 and help context 1000007.
        return {7, QStringLiteral("Out of memory"), QStringLiteral("Vandrel"),
                ErrorCodes::HelpContextBase + 7};
    } catch (const std::exception &e) {
        return {ErrorCodes::ComponentError, QString::fromLocal8Bit(e.what()),
                QStringLiteral("Vandrel"), 0};
    } catch (...) {
        return {ErrorCodes::ComponentError, QStringLiteral("Unknown error"),
                QStringLiteral("Vandrel"), 0};
    }
}

QString runtimeErrorNumberText(const VandrelError &error)
{
    // Non-negative numbers carry a leading blank, as the classic runtime printed them.
    const QString number = error.helpContext >= 0 ? QStringLiteral(" %1").arg(error.helpContext)
                                                  : QString::number(error.helpContext);
    return QStringLiteral("Runtime Error # ") + number;
}

QString errorDescription(const VandrelError &error)
{
    // A description made only of blanks counts as none.
    if (!error.description.trimmed().isEmpty())
        return error.description;
    switch (error.number) {
    case ErrorCodes::Overflow:
        return QStringLiteral("Overflow");
    case 13:
        return QStringLiteral("Type mismatch");
    case ErrorCodes::FileNotFound:
        return QStringLiteral("File not found");
    case 61:
        return QStringLiteral("Disk full");
    case ErrorCodes::PathFileAccess:
        return QStringLiteral("Path/File access error");
    case ErrorCodes::ObjectNotSet:
        return QStringLiteral("Object variable or With block variable not set");
    case ErrorCodes::InvalidUseOfNull:
        return QStringLiteral("Invalid use of Null");
    case ErrorCodes::DatabaseError:
        return QStringLiteral("ODBC--call failed.");
    default:
        return QStringLiteral("Error %1, given without a description").arg(error.number);
    }
}

RepeatedReportFilter::RepeatedReportFilter() : m_outer(t_reportFilter)
{
    t_reportFilter = this;
}

RepeatedReportFilter::~RepeatedReportFilter()
{
    t_reportFilter = m_outer;
}

bool RepeatedReportFilter::firstReport(const VandrelError &error)
{
    if (!t_reportFilter)
        return true;
    // A kind is the number and the description joined by a carriage return, so the same number
    // with another description is a new kind; only the innermost filter's list is checked and
    // extended.
    const QString kind = QString::number(error.number) + QLatin1Char('\r') + error.description;
    if (t_reportFilter->m_shown.contains(kind))
        return false;
    t_reportFilter->m_shown << kind;
    return true;
}

void ShowRuntimeError(const QString &where)
{
    const VandrelError &error = currentError();
    // With no current error, or with a kind the innermost filter has already shown, nothing is
    // shown.
    if (!error.isError() || !RepeatedReportFilter::firstReport(error))
        return;
    // The four lines (number, description, source and `where`) are joined by carriage returns.
    const QString text = runtimeErrorNumberText(error) + QLatin1Char('\r') + errorDescription(error)
        + QLatin1Char('\r') + error.source + QLatin1Char('\r') + where;
    messageSeam().showMessage(MsgIcon::None, MsgButtons::Ok, QStringLiteral("Error"), text,
                              MsgKind::RuntimeError);
}

bool guardedRun(const QString &where, const std::function<void()> &body)
{
    // A body that finishes gives true; a failure is reported and yields the default, false.
    return guarded(where, false, [&] {
        body();
        return true;
    });
}
