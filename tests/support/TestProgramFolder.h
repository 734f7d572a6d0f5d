#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fresh program folder for one test: the shipped databases, vandrel.ini and the help pages
// copied from the build's program folder, made the program folder, with the password key kept in a key file
// inside it.
class TestProgramFolder
{
public:
    // `namePart` goes into the folder's name (letters outside ASCII, blanks, "=", ";" ...);
    // without it the folder is named after the test program.
    explicit TestProgramFolder(const QString &namePart = {});
    ~TestProgramFolder();

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Sets `key` ("Group/name") in this folder's vandrel.ini.
    void setInstallSetting(const QString &key, const QString &value);

    // The build's program folder with the shipped files.
    static QString shippedFolder();
    // Names a program folder may have that data-source files and connection strings must
    // carry: letters outside ASCII, a blank, "=", ";", braces and "%".
    static QStringList unusualNames();

private:
    QTemporaryDir m_dir;
};
