#pragma once

#include <QString>
#include <QVector>
#include <utility>

// Keys of a data-source file as a driver reads them. The file keeps the keys it was written
// with; the connection maps them when it is opened.
using DataSourceKeys = QVector<std::pair<QString, QString>>;

// A server given as "host,port" (as SQL Server users write it) or "host:port" becomes SERVER
// and PORT, which every server driver reads; other keys pass unchanged. A file that names its
// PORT, or an IPv6 address without brackets, keeps its SERVER as written.
DataSourceKeys driverConnectionKeys(const DataSourceKeys &fileKeys);

// Host and port of such a server text; the port is 0 when none is given.
std::pair<QString, quint16> splitServerAndPort(const QString &server);
