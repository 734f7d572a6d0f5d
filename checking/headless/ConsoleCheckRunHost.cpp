#include "checking/headless/ConsoleCheckRunHost.h"

#include <QDateTime>

namespace {

// One line per record: line breaks inside a text would split it.
QByteArray oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text.toLocal8Bit();
}

} // namespace

void ConsoleCheckRunHost::showStatusLine(const QString &message, qint32, const QString &account)
{
    if (account.isEmpty()
        && (message.startsWith(QLatin1String("Finished Checking Mail"))
            || message == QLatin1String("Cancelled Checking Mail")))
        printSummary();
    const QByteArray time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    std::fprintf(m_out, "%s\t%s\t%s\n", time.constData(), oneLine(account).constData(), oneLine(message).constData());
    // Read line by line by cron mails, pipes and log files while the run goes on.
    std::fflush(m_out);
}

void ConsoleCheckRunHost::printLine(const QString &text)
{
    showStatusLine(text, 0, QString());
}

void ConsoleCheckRunHost::printSummary()
{
    if (!m_results)
        return;
    const RunSummary summary(*m_results);
    const QStringList accounts = summary.accounts();
    const QStringList lines = summary.lines(m_newAddresses);
    for (qsizetype i = 0; i < lines.size(); ++i)
        showStatusLine(lines[i], 0, accounts[i]);
}

void ConsoleCheckRunHost::showFolderBusy(const QString &text)
{
    std::fprintf(m_err, "vandrel-check: %s\n", oneLine(text).constData());
    std::fflush(m_err);
}
