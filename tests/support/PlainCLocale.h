#pragma once

#include <QByteArray>
#include <clocale>

// The plain C locale while it lives, as a cron job or a minimal system has it. The ODBC driver
// manager turns Qt's wide connection strings into bytes by the C library's locale, so paths
// with letters outside ASCII meet the driver as they would there.
class PlainCLocale
{
public:
    PlainCLocale() : m_previous(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, "C"); }
    ~PlainCLocale() { std::setlocale(LC_ALL, m_previous.constData()); }
    PlainCLocale(const PlainCLocale &) = delete;
    PlainCLocale &operator=(const PlainCLocale &) = delete;

private:
    QByteArray m_previous;
};
