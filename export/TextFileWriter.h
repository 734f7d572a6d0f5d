#pragma once

#include "export/ExportWriter.h"

// The file medium: the addresses into "Emails-<time stamp>" text or CSV files of a folder, one
// address a line under a header line, 40000 addresses a file.
class TextFileWriter : public ExportWriter
{
public:
    // `location` is the text of the location box; `asText` chooses ".txt" over ".csv".
    TextFileWriter(const QString &location, bool asText);

    bool write(const ExportSelection &selection) override { return WriteEmailsIntoTextFiles(selection); }
    MsgIcon failureIcon() const override { return MsgIcon::Information; }

    bool WriteEmailsIntoTextFiles(const ExportSelection &selection);
    bool CreateAndWriteIntoTextFile(const QString &prefix, const QString &folder,
                                    const ExportSelection &selection, bool asText);

    static constexpr int kAddressesPerFile = 40000;

private:
    QString m_location;
    bool m_asText;
};
