#include "export/TextFileWriter.h"

#include "data/CsvField.h"
#include "data/OwnerOnlyFiles.h"
#include "data/VandrelError.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString kSource = QStringLiteral("Vandrel");
const QString kCR = QStringLiteral("\r");

QString fileName(const QString &prefix, const QString &stamp, int continuation, const QString &extension)
{
    return prefix + stamp + (continuation > 0 ? QLatin1Char('-') + QString::number(continuation) : QString())
        + extension;
}

// One export file, written under a temporary name and renamed when complete, so that a
// failure never leaves a shorter file under the export's name.
void writeExportFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    // Unbuffered: a buffered flush that could write only part of the data (a full disk) still
    // reports success, and the commit would then rename a short file into place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !restrictToOwner(file))
        throw fileError(ErrorCodes::PathFileAccess,
                        QStringLiteral("Path/File access error: ") + file.errorString(), kSource);
    if (file.write(content) != content.size() || !file.commit())
        throw fileError(61, QStringLiteral("Disk full: ") + file.errorString(), kSource);
}

// An address as a line of the file. A CSV reader must read back the address as stored, so an
// address holding a quote or a comma (a quoted local part may) is quoted there; every other
// address, and every line of a text file, is the stored value with nothing added.
QByteArray addressLine(const QString &email, bool asText)
{
    return (asText ? email : csvField(email)).toUtf8() + "\r\n";
}

QString singleFileReport(const QString &name, const QString &folder)
{
    return QStringLiteral("Successfully created file ") + name + kCR + QStringLiteral(" in ") + folder;
}

QString severalFilesReport(const QStringList &names, const QString &folder)
{
    QString text = QStringLiteral("Created following ") + QString::number(names.size())
        + QStringLiteral(" Files ") + kCR;
    for (const QString &name : names)
        text += name + kCR;
    return text + kCR + QStringLiteral("Location : ") + folder;
}

} // namespace

TextFileWriter::TextFileWriter(const QString &location, bool asText)
    : m_location(location), m_asText(asText)
{
}

bool TextFileWriter::WriteEmailsIntoTextFiles(const ExportSelection &selection)
{
    return guarded(QStringLiteral("Error in WriteEmailsIntoTextFiles"), false, [&] {
        const QString folder = m_location.trimmed();
        if (CreateAndWriteIntoTextFile(QStringLiteral("Emails-"), folder, selection, m_asText))
            return true;
        if (declined())
            return false;
        msgError(QStringLiteral("Error occured while writing  file!"));
        return false;
    });
}

bool TextFileWriter::CreateAndWriteIntoTextFile(const QString &prefix, const QString &folder,
                                                const ExportSelection &selection, bool asText)
{
    if (selection.isEmpty())
        return false;
    const QString extension = asText ? QStringLiteral(".txt") : QStringLiteral(".csv");
    const QString stamp = GetCurrentTimeStamp(now());
    const QString first = folder + QLatin1Char('/') + fileName(prefix, stamp, 0, extension);
    if (QFileInfo::exists(first)
        && !msgYesNoDestructive(QStringLiteral("Do you want to overwrite the file: ") + first, MsgIcon::None)) {
        msgInformation(QStringLiteral("File Names are created with timestamps") + kCR
                       + QStringLiteral("Choose a different directory for better performance!"));
        noteDeclined();
        return false;
    }

    QStringList names;
    const bool written = guardedRun(QStringLiteral("Error in Writing File"), [&] {
        // Files already complete stay when a later one fails; none is left half written.
        const int total = selection.rowCount();
        for (int begin = 0; begin < total; begin += kAddressesPerFile) {
            const int end = qMin(total, begin + kAddressesPerFile);
            const QString name = fileName(prefix, stamp, int(names.size()), extension);
            QByteArray content;
            if (names.isEmpty())
                content += "Email Addresses\r\n";
            for (int row = begin; row < end; ++row)
                content += addressLine(selection.rows[row].Email, asText);
            writeExportFile(folder + QLatin1Char('/') + name, content);
            names << name;
            reportProgress(end, total);
        }
    });
    if (!written)
        return false;

    HideStatusWindow();
    msgInformation(names.size() == 1 ? singleFileReport(names.first(), folder)
                                     : severalFilesReport(names, folder));
    return true;
}
