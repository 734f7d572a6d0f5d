// Adds an account to a program folder through the New Account screen, as a user would (the
// password is stored protected), and points the folder's POP3 settings at the given port.
// Used by scripts/demo.sh; runs offscreen.
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/ProgramFolder.h"
#include "data/Query.h"
#include "accounts/frmNewAccount.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <cstdio>

namespace {

bool openSettings(const QString &folder)
{
    setProgramFolder(folder);
    InstallSettings::reload();
    // If the Settings data source cannot be created, the connection is never opened and main exits
    // with code 1.
    if (!CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()))
        return false;
    SettingsConnection().OpenConnection(QStringLiteral("Settings.dsn"), QStringLiteral("admin"),
                                        InstallSettings::databasePassword());
    // Success is judged by the connection's open state afterwards, not by anything OpenConnection
    // returns.
    return SettingsConnection().isOpen();
}

bool addAccount(const QString &name, const QString &email, const QString &server, const QString &login,
                const QString &password)
{
    frmNewAccount form(nullptr);
    // Form_Load runs before any field is filled, so the typed values are not overwritten by the
    // form's own setup.
    form.Form_Load();
    form.txtAccName->setText(name);
    form.txtEmail->setText(email);
    form.txtServer->setText(server);
    form.txtLogin->setText(login);
    form.txtPassword->setText(password);
    form.chkSecure->setChecked(false);
    // Saving happens inside the Apply handler; success is then checked by looking the account name
    // up again.
    form.cmdApply_Click();
    return frmNewAccount::DoesAccountNameAlreadyExists(name);
}

} // namespace

int main(int argc, char **argv)
{
    // This must be set before the QApplication is constructed, because the platform plugin is
    // chosen at that point.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() != 6) {
        std::fputs("usage: vandrel-demo-account FOLDER NAME EMAIL PORT LOGIN PASSWORD\n", stderr);
        return 2;
    }
    bool portOk = false;
    const int port = args[3].toInt(&portOk);
    // "abc" clears portOk and "40000" parses but is out of range; both are usage errors with exit
    // code 2, unlike runtime failures, which give 1.
    if (!portOk || port <= 0 || port > 32767) {
        std::fputs("vandrel-demo-account: the port must be a number from 1 to 32767\n", stderr);
        return 2;
    }
    if (!openSettings(args[0]))
        return 1;
    // The exit code stays 1 unless the new account is found afterwards.
    int code = 1;
    try {
        // This runs first in the try block, so if it throws, the account is not added.
        updateRows(SettingsConnection().ConnBounce, QStringLiteral("tblSettings"),
                   {{QStringLiteral("IncommingPOP3"), port}, {QStringLiteral("ServerTimeOut"), 10}}, QString());
        if (addAccount(args[1], args[2], QStringLiteral("127.0.0.1"), args[4], args[5]))
            code = 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vandrel-demo-account: %s\n", e.what());
    }
    // The connection is closed on every path after it opened, including after a caught exception.
    SettingsConnection().CloseConnection();
    return code;
}
