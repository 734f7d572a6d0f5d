#pragma once

#include "export/ExportWriter.h"

class CDBConnection;

// The new-database medium: a copy of the shipped Email.mdb named "Emails<time stamp>.mdb" in
// the chosen folder, reached through Emails.dsn, with one tblEmailAddresses row per address.
class NewDatabaseWriter : public ExportWriter
{
public:
    // `location` is the text of the box "Location:" of "Create a new Database".
    NewDatabaseWriter(CDBConnection &exportConnection, const QString &location);

    bool write(const ExportSelection &selection) override
    {
        return CreateNewDatabaseAndWriteData(selection);
    }

    bool CreateNewDatabaseAndWriteData(const ExportSelection &selection);

private:
    CDBConnection &m_connection;
    QString m_location;
};

// Copies the template to <L>/Emails<T>.mdb, replacing a file of that name.
bool CreateExportMDB(const QString &stamp, const QString &location);
// Writes Emails.dsn naming <L>/<prefix><T>.mdb.
bool CreateExportDSN(const QString &prefix, const QString &stamp, const QString &location);
