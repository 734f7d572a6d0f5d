#include "data/ServerDataSource.h"

namespace {

bool isKey(const QString &key, const char *name)
{
    return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

} // namespace

std::pair<QString, quint16> splitServerAndPort(const QString &server)
{
    const QString text = server.trimmed();
    qsizetype separator = text.lastIndexOf(QLatin1Char(','));
    if (separator < 0) {
        separator = text.lastIndexOf(QLatin1Char(':'));
        // "[::1]:5432" has its port after the bracket; "::1" alone is an address, not a port.
        const bool bracketed = text.startsWith(QLatin1Char('[')) && separator > 0
            && text.at(separator - 1) == QLatin1Char(']');
        if (separator >= 0 && !bracketed && text.indexOf(QLatin1Char(':')) != separator)
            separator = -1;
    }
    if (separator <= 0)
        return {text, 0};
    bool ok = false;
    const uint port = text.mid(separator + 1).trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return {text, 0};
    QString host = text.left(separator).trimmed();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return {host, quint16(port)};
}

DataSourceKeys driverConnectionKeys(const DataSourceKeys &fileKeys)
{
    bool hasPort = false;
    for (const auto &[key, value] : fileKeys)
        hasPort = hasPort || isKey(key, "PORT");
    DataSourceKeys keys;
    for (const auto &[key, value] : fileKeys) {
        if (isKey(key, "SERVER") && !hasPort) {
            const auto [host, port] = splitServerAndPort(value);
            keys.push_back({key, host});
            if (port != 0)
                keys.push_back({QStringLiteral("PORT"), QString::number(port)});
            continue;
        }
        keys.push_back({key, value});
    }
    return keys;
}
