// Protects or opens one password as the program does, in a process of its own, so that each
// call meets the session bus (or its absence) as a start of the program would.
//
//   vandrel_passwordkey <program folder> <key file> protect <clear text>
//   vandrel_passwordkey <program folder> <key file> unprotect <stored value> <account name>
//
// Prints the result; on failure prints the error's description to standard error and ends
// with code 2.
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/PasswordProtection.h"
#include "data/ProgramFolder.h"
#include "data/VandrelError.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout), err(stderr);
    if (args.size() < 5) {
        err << "usage: vandrel_passwordkey <folder> <key file> protect <text> | unprotect <value> <account>\n";
        return 1;
    }
    setProgramFolder(args[1]);
    InstallSettings::reload();
    PasswordProtection::useKeyFile(args[2]);
    try {
        if (args[3] == QLatin1String("protect")) {
            QSqlDatabase settings = openFileDataSource(fileDsnConnectionString(programPath(QStringLiteral("Settings.dsn"))),
                                                       QStringLiteral("admin"), InstallSettings::databasePassword());
            out << PasswordProtection::protect(args[4], settings);
            closeDatabase(settings);
        } else {
            out << PasswordProtection::unprotect(args[4], args.value(5));
        }
        return 0;
    } catch (const VandrelException &failure) {
        err << failure.error().description;
        return 2;
    }
}
