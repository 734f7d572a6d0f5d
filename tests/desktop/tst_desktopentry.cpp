/*
 * Runs the desktop install script as a separate process, with XDG_DATA_HOME pointed at a temporary
 * folder, and then reads back what the script wrote there. The test checks the desktop entry's
 * header and key lines, checks that the Exec line quotes a program path containing a blank, and
 * checks that three hicolor icons exist and the large PNG loads as an image.
 */
#include "tests/support/TestProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The install step of the run command registers the program with the desktop.
class TestDesktopEntry : public QObject
{
    Q_OBJECT

private slots:
    void installPutsTheEntryAndIconsWhereTheDesktopLooks()
    {
        QTemporaryDir data;
        const QString top = QDir(QStringLiteral(VANDREL_TEST_SOURCE_DIR)).absoluteFilePath(QStringLiteral(".."));
        // The folder name holds a blank, so the Exec line passes only if the script wraps the
        // whole path in double quotes.
        const QString program = data.filePath(QStringLiteral("with blank/Vandrel"));
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The script must honour XDG_DATA_HOME, or it would write into the real user's data folder
        // and the files read below would be missing.
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        install.setProcessEnvironment(env);
        install.start(top + QStringLiteral("/scripts/install-desktop.sh"), {program});
        QVERIFY(install.waitForFinished(60000));
        QCOMPARE(install.exitCode(), 0);

        const QString entryPath = data.filePath(QStringLiteral("applications/vandrel.desktop"));
        QFile entry(entryPath);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        QVERIFY(lines.contains(QStringLiteral("Name=Vandrel Manager")));
        QVERIFY(lines.contains(QStringLiteral("Exec=\"") + program + QLatin1Char('"')));
        QVERIFY(lines.contains(QStringLiteral("Icon=vandrel")));
        for (const char *icon : {"48x48/apps/vandrel.png", "256x256/apps/vandrel.png", "scalable/apps/vandrel.svg"}) {
            const QString path = data.filePath(QStringLiteral("icons/hicolor/") + QLatin1String(icon));
            // A missing file has size 0 here too, so this catches both an absent and an empty
            // icon; the path is printed on failure.
            QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
        }
        // Size alone does not prove a PNG is valid, so the 256 pixel icon is also decoded.
        QVERIFY(!QImage(data.filePath(QStringLiteral("icons/hicolor/256x256/apps/vandrel.png"))).isNull());
    }
};

QTEST_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
