#pragma once

#include "checking/CheckRunController.h"
#include "shell/Program.h"
#include "tests/support/ScriptedMessageSeam.h"
#include "tests/support/TestProgramFolder.h"
#include "data/VandrelProcessInterface.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

class QTreeWidgetItem;
class frmMain;
class frmLeftMenu;

// An engine that only records what it was asked.
struct EngineCalls
{
    int created = 0;
    int destroyed = 0;
    int cancels = 0;
};

// Per test: a fresh program folder, the scripted message boxes, a recording engine, and the
// per-user settings and single-instance lock kept in a folder of the test's own.
class DesktopFixture
{
public:
    // `folderName` goes into the program folder's name.
    explicit DesktopFixture(const QString &folderName = {});
    ~DesktopFixture();

    // Once per suite, before any window: isolates QSettings and the runtime folder.
    static void isolateUserFolders(const QString &folder);

    // Adds an account row (with its database and data-source file) before the start.
    void addAccount(int seqNumber, const QString &name, const QString &email = QStringLiteral("bounce@example.org"));
    // Sets fields of the tblSettings row.
    void setSettings(const QString &assignments);
    QVariant settingsValue(const QString &sql, const QVariantList &params = {});
    // Runs a statement on the settings database.
    void execute(const QString &sql, const QVariantList &params = {});
    int accountCount();

    bool start();

    frmMain *main() const;
    frmLeftMenu *tree() const;
    // The root of `account` in the tree, or its child named `child`.
    QTreeWidgetItem *node(const QString &account, const QString &child = QString()) const;
    // A real mouse click on a tree node.
    void clickNode(QTreeWidgetItem *node) const;

    TestProgramFolder folder;
    ScriptedMessageSeam seam;
    std::shared_ptr<EngineCalls> engine = std::make_shared<EngineCalls>();
    Program program;
};

// The program of the fixture the test case made last (one at a time), and its screens.
Program &runningProgram();
Screens &screens();

// Deletes what deleteLater left behind.
void flushDeletes();

// The real engine module of the build, created by its ProgID.
std::unique_ptr<IVandrelProcess> createRealEngine();
// Engine holders made from here on create that engine (until a DesktopFixture ends).
void useRealEngine();
