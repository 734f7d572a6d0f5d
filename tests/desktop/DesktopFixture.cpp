/*
 * A per-test harness for the desktop program. Constructing a DesktopFixture installs an engine
 * factory in frmMessage whose RecordingEngine objects all count into one shared EngineCalls,
 * clears the program's stored QSettings, and makes the fixture the one reached through
 * runningProgram() and screens(). The settings helpers open the folder's Settings data source for
 * each statement and close it again, so they work both before and after start(). The destructor
 * ends the program, runs deferred deletions and removes the engine factory. node() and clickNode()
 * find account-tree items by their text and click them like a user.
 */
#include "tests/desktop/DesktopFixture.h"

#include "data/CDBConnection.h"
#include "data/ComponentFactory.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/Query.h"
#include "accounts/frmLeftMenu.h"
#include "checking/frmMessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

namespace {

// Set by the most recently constructed fixture and cleared by its destructor. runningProgram() and
// screens() dereference it unchecked, so they need a live fixture.
DesktopFixture *g_fixture = nullptr;

class RecordingEngine : public IVandrelProcess
{
public:
    // Creation and destruction are counted in the shared EngineCalls, letting tests compare how
    // many engines were made and freed.
    explicit RecordingEngine(std::shared_ptr<EngineCalls> calls) : m_calls(std::move(calls)) { ++m_calls->created; }
    ~RecordingEngine() override { ++m_calls->destroyed; }

    RequestResult CancelProcess() override
    {
        // Only cancellation is recorded; the other calls do nothing, and ConnectToPOP3 reports
        // false.
        ++m_calls->cancels;
        return {};
    }
    bool ConnectToPOP3(const AccountRun &) override { return false; }
    RequestResult ActivateChecking(const AccountRun &) override { return {}; }
    void setEventSink(IVandrelProcessEvents *) override {}

private:
    std::shared_ptr<EngineCalls> m_calls;
};

} // namespace

Program &runningProgram()
{
    return g_fixture->program;
}

Screens &screens()
{
    return g_fixture->program.screens();
}

void flushDeletes()
{
    // Runs pending deleteLater deletions now, without returning to an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::unique_ptr<IVandrelProcess> createRealEngine()
{
    return CreateVandrelProcessObject(QStringLiteral("VandrelProcess.CInterface"), TestProgramFolder::shippedFolder());
}

void useRealEngine()
{
    // Replaces the recording factory set by the constructor, until the fixture's destructor clears
    // it.
    frmMessage::setEngineFactory(createRealEngine);
}

void DesktopFixture::isolateUserFolders(const QString &folder)
{
    const QString runtime = folder + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // The runtime folder is made owner-only before XDG_RUNTIME_DIR points at it. User-scope native
    // QSettings also move into `folder`, so nothing outside it is read or written. Call this
    // before any window or settings access.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder + QStringLiteral("/config"));
}

DesktopFixture::DesktopFixture(const QString &folderName) : folder(folderName)
{
    // The lambda holds its own copy of the shared pointer, so the counters outlive the fixture for
    // as long as the factory does.
    auto calls = engine;
    frmMessage::setEngineFactory([calls] { return std::make_unique<RecordingEngine>(calls); });
    // Empties the program's stored settings, which isolateUserFolders has redirected into the
    // test's folder.
    QSettings(QStringLiteral("Vandrel"), QStringLiteral("Vandrel")).clear();
    g_fixture = this;
}

DesktopFixture::~DesktopFixture()
{
    // Clears the global only if it still points here, so a fixture destroyed late does not unset a
    // newer one.
    if (g_fixture == this)
        g_fixture = nullptr;
    program.EndVandrel();
    flushDeletes();
    frmMessage::setEngineFactory({});
}

void DesktopFixture::execute(const QString &sql, const QVariantList &params)
{
    // Makes sure the Settings data-source file exists before it is opened; the result is not
    // checked.
    CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString());
    QSqlDatabase db = openFileDataSource(fileDsnConnectionString(folder.file(QStringLiteral("Settings.dsn"))),
                                         QStringLiteral("admin"), InstallSettings::databasePassword());
    executeStatement(db, sql, params);
    closeDatabase(db);
}

QVariant DesktopFixture::settingsValue(const QString &sql, const QVariantList &params)
{
    CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString());
    QSqlDatabase db = openFileDataSource(fileDsnConnectionString(folder.file(QStringLiteral("Settings.dsn"))),
                                         QStringLiteral("admin"), InstallSettings::databasePassword());
    const Snapshot rows = selectSnapshot(db, sql, params);
    closeDatabase(db);
    // No rows give an invalid QVariant; accountCount then reads it with toInt() as 0.
    return rows.isEmpty() ? QVariant() : rows.value(0, 0);
}

int DesktopFixture::accountCount()
{
    return settingsValue(QStringLiteral("Select Count(*) from tblAccounts")).toInt();
}

void DesktopFixture::addAccount(int seqNumber, const QString &name, const QString &email)
{
    execute(QStringLiteral("Insert into tblAccounts (SeqNumber, AccountName, Email, Pop3Server, Login, Password, "
                           "Secure, Status) values (?, ?, ?, 'pop.example.org', 'login', 'secret', 'NO', 1)"),
            {seqNumber, name, email});
    // A failing QVERIFY returns from this helper only, while still marking the test as failed.
    QVERIFY(CreateMDBandDSN(QString::number(seqNumber)));
}

void DesktopFixture::setSettings(const QString &assignments)
{
    // The assignments are pasted into the SQL as they stand, for example "DisplayMail = 25".
    execute(QStringLiteral("Update tblSettings set ") + assignments);
}

bool DesktopFixture::start()
{
    return program.StartVandrel(folder.path());
}

frmMain *DesktopFixture::main() const
{
    return program.main();
}

frmLeftMenu *DesktopFixture::tree() const
{
    return program.tree();
}

QTreeWidgetItem *DesktopFixture::node(const QString &account, const QString &child) const
{
    QTreeWidget *view = tree()->tviewFolder;
    // Returns the first top-level item whose column-0 text matches, or the matching child under
    // it. It returns null when no root matches, or when no matching root has that child.
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        QTreeWidgetItem *root = view->topLevelItem(i);
        if (root->text(0) != account)
            continue;
        if (child.isEmpty())
            return root;
        for (int c = 0; c < root->childCount(); ++c) {
            if (root->child(c)->text(0) == child)
                return root->child(c);
        }
    }
    return nullptr;
}

void DesktopFixture::clickNode(QTreeWidgetItem *node) const
{
    QTreeWidget *view = tree()->tviewFolder;
    // Expanding the parent and scrolling the item into view puts its visual rect on screen. For a
    // collapsed or hidden item that rect would not lie where the click lands.
    if (node->parent())
        view->expandItem(node->parent());
    view->scrollToItem(node);
    // Clicks at the centre of the item's rectangle, in viewport coordinates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(node).center());
}
