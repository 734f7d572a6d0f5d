#pragma once

#include <QString>
#include <QStringList>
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

// The ODBC drivers the driver manager lists that reach a database server, in its order. Drivers
// of database files (SQLite, and any the driver manager marks as file based) are left out: the
// server export has nothing to offer them.
QStringList installedServerDrivers();
// The driver the server export starts with: the user's last choice, else vandrel.ini's.
QString startingServerExportDriver();
