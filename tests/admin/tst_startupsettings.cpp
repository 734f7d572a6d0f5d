/*
 * Tests the "StartUp Settings" screen, opened through the main window's mnuStartupSettings action
 * in a fresh DesktopFixture per test. They check what the screen shows, what Apply, Return and
 * "Restore Saved Values" store in tblSettings and the bounce database, and which messages run.seam
 * records. Helpers read the settings row back as pipe-joined strings, so one comparison covers
 * several columns. kShipped is that string for the fixture's starting row, so comparing against it
 * proves nothing was saved. Data-driven tests cover the shown values, validation and range
 * messages, archive retention and the removal rule; the others cover the countdown restart, Apply
 * during a running check, Restore, and an empty table.
 */
#include "tests/admin/AdminSuite.h"
#include "tests/desktop/DesktopFixture.h"
#include "shell/frmMain.h"
#include "shell/frmStartUpSettings.h"
#include "data/CDBConnection.h"
#include "data/RemovalStore.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// Fields in storedSettings order: SMTP 25, POP3 110, time-out 30, not minimised, no automatic
// check, interval 10, 1000 mails a page.
const QString kShipped = QStringLiteral("25|110|30|0|0|10|1000");
// Compared verbatim, including the missing space after "!".
const QString kPortsMessage =
    QStringLiteral("Specify proper Serverport numbers!Use default to select the default values");

frmStartUpSettings *openSettings(DesktopFixture &run)
{
    // The screen is opened the way the menu opens it, by triggering the action found by its object
    // name.
    run.main()->findChild<QAction *>(QStringLiteral("mnuStartupSettings"))->trigger();
    return screens().screenAs<frmStartUpSettings>(ScreenStartUpSettings);
}

// The stored row as "OutSMTP|IncommingPOP3|ServerTimeOut|MinTask|Active|CheckMail|DisplayMail".
QString storedSettings(DesktopFixture &run)
{
    // SQL's || concatenation joins the columns with "|". If any column is NULL, the whole result
    // is NULL and reads as an empty string.
    return run.settingsValue(QStringLiteral("Select OutSMTP || '|' || IncommingPOP3 || '|' || ServerTimeOut || '|' || "
                                            "MinTask || '|' || Active || '|' || CheckMail || '|' || DisplayMail "
                                            "from tblSettings"))
        .toString();
}

// How much archive is kept, as "ArchiveDays|ArchiveMegabytes".
QString storedRetention(DesktopFixture &run)
{
    // The same concatenation for the two archive columns only.
    return run.settingsValue(QStringLiteral("Select ArchiveDays || '|' || ArchiveMegabytes from tblSettings")).toString();
}

QStringList portBoxes(const frmStartUpSettings *form)
{
    // Always in the order outgoing, incoming, time-out, matching the ports column of the data
    // rows.
    return {form->txtOutgoing->text(), form->txtIncoming->text(), form->txtTimeOuts->text()};
}

// What every text box of the screen holds.
QStringList allBoxes(const frmStartUpSettings *form)
{
    QStringList texts;
    // findChildren order is only compared with itself on the same form: the snapshot taken before
    // a refused Apply against the one taken after it.
    for (const QLineEdit *edit : form->findChildren<QLineEdit *>())
        texts << edit->text();
    return texts;
}

bool portBoxesEnabled(const frmStartUpSettings *form)
{
    // True only when all three port boxes are enabled.
    return form->txtOutgoing->isEnabled() && form->txtIncoming->isEnabled() && form->txtTimeOuts->isEnabled();
}

} // namespace

class TestStartUpSettings : public AdminSuite
{
    Q_OBJECT

private slots:
    void opensWithTheStoredValues_data()
    {
        // assignments is an SQL SET list applied to tblSettings before the program starts.
        QTest::addColumn<QString>("assignments");
        QTest::addColumn<bool>("defaults");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("autoCheck");
        // Stored ports 25, 110 and 30 show the default box checked and the port boxes disabled.
        // Any other port, such as 587, leaves it unchecked. In the third row, MinTask 2 and Active
        // -1 show as unchecked: only 1 counts as set.
        QTest::newRow("default ports") << QStringLiteral("CheckMail = 7, DisplayMail = 50") << true
                                       << QStringList{QStringLiteral("25"), QStringLiteral("110"), QStringLiteral("30")}
                                       << false << false;
        QTest::newRow("SMTP 587") << QStringLiteral("OutSMTP = 587, MinTask = 1, Active = 1, CheckMail = 7, "
                                                    "DisplayMail = 50")
                                  << false
                                  << QStringList{QStringLiteral("587"), QStringLiteral("110"), QStringLiteral("30")}
                                  << true << true;
        QTest::newRow("flags other than 1") << QStringLiteral("ServerTimeOut = 60, MinTask = 2, Active = -1, "
                                                              "CheckMail = 7, DisplayMail = 50")
                                            << false
                                            << QStringList{QStringLiteral("25"), QStringLiteral("110"),
                                                           QStringLiteral("60")}
                                            << false << false;
    }

    void opensWithTheStoredValues()
    {
        QFETCH(QString, assignments);
        QFETCH(bool, defaults);
        QFETCH(QStringList, ports);
        QFETCH(bool, minimised);
        QFETCH(bool, autoCheck);
        DesktopFixture run;
        // Applied before start so the program reads the changed row when it loads.
        run.setSettings(assignments);
        QVERIFY(run.start());
        frmStartUpSettings *form = openSettings(run);
        QVERIFY(form && form->isVisible());
        QCOMPARE(screens().CurrentScreen(), ScreenStartUpSettings);
        QCOMPARE(form->windowTitle(), QStringLiteral("StartUp Settings"));
        QCOMPARE(form->chkDefaultValues->isChecked(), defaults);
        QCOMPARE(portBoxesEnabled(form), !defaults);
        QCOMPARE(portBoxes(form), ports);
        QCOMPARE(form->txtCheckMails->text(), QStringLiteral("7"));
        QCOMPARE(form->txtDisplayMails->text(), QStringLiteral("50"));
        QCOMPARE(form->chkMiniToTaskbar->isChecked(), minimised);
        // A minimised window waits in the desktop's panel (Linux has no "taskbar").
        QCOMPARE(form->chkMiniToTaskbar->text(), QStringLiteral("Start program minimized to the panel"));
        QCOMPARE(form->optAutoCheck->isChecked(), autoCheck);
        QCOMPARE(form->optDontAutocheck->isChecked(), !autoCheck);
        // The installation box shows the fixture's folder path.
        QCOMPARE(form->txtInstallation->text(), run.folder.path());
        QCOMPARE(form->txtDescription->text(), QStringLiteral("Vandrel Manager"));
        QCOMPARE(form->txtVersion->text(), QStringLiteral("1.0.0"));
        // Opening the screen shows no message box.
        QVERIFY(run.seam.shown.isEmpty());
    }

    void defaultValuesBox()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        frmStartUpSettings *form = openSettings(run);
        // The shipped row checks the default box, so this click unchecks it, which empties and
        // enables the three port boxes.
        form->chkDefaultValues->click();
        QCOMPARE(portBoxes(form), (QStringList{QString(), QString(), QString()}));
        QVERIFY(portBoxesEnabled(form));
        // Apply with the port boxes empty is refused with kPortsMessage.
        form->cmdApply->click();
        QCOMPARE(run.seam.texts(),
                 QStringList{kPortsMessage});

        form->txtOutgoing->setText(QStringLiteral("587"));
        // Checking the box again writes the defaults over the typed 587 and locks the boxes.
        // Nothing was stored, because the earlier Apply was refused.
        form->chkDefaultValues->click();
        QCOMPARE(portBoxes(form), (QStringList{QStringLiteral("25"), QStringLiteral("110"), QStringLiteral("30")}));
        QVERIFY(!form->txtOutgoing->isEnabled() && !form->txtIncoming->isEnabled() && !form->txtTimeOuts->isEnabled());
        QCOMPARE(storedSettings(run), kShipped);
    }

    void validation_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // An empty port box gives the ports message, while a blank " " or a letter O in "11O"
        // gives the non-numeric one. An empty interval gives the non-numeric message, and 0 or a
        // negative number gives the lower-limit one.
        const QString ports = kPortsMessage;
        const QString portDigits = QStringLiteral("Non Numeric Character Found in Port Settings");
        const QString interval = QStringLiteral("Non Numeric Character Found in Check Interval");
        const QString lowInterval =
            QStringLiteral("Specify an  interval to check mails in minutes!Lower limit is 1 minute");
        const QString pageDigits = QStringLiteral("Non Numeric Character Found in Display Mail Number");
        const QString lowPage =
            QStringLiteral("Specify the number of mails to be displayed at a time!Minimum is 1 mail");
        QTest::newRow("empty time-out") << QStringLiteral("txtTimeOuts") << QString() << ports;
        QTest::newRow("empty SMTP port") << QStringLiteral("txtOutgoing") << QString() << ports;
        QTest::newRow("blank POP3 port") << QStringLiteral("txtIncoming") << QStringLiteral(" ") << portDigits;
        QTest::newRow("letter in a port") << QStringLiteral("txtIncoming") << QStringLiteral("11O") << portDigits;
        QTest::newRow("empty interval") << QStringLiteral("txtCheckMails") << QString() << interval;
        QTest::newRow("letters as interval") << QStringLiteral("txtCheckMails") << QStringLiteral("ten") << interval;
        QTest::newRow("interval 0") << QStringLiteral("txtCheckMails") << QStringLiteral("0") << lowInterval;
        QTest::newRow("negative interval") << QStringLiteral("txtCheckMails") << QStringLiteral("-3") << lowInterval;
        QTest::newRow("empty page size") << QStringLiteral("txtDisplayMails") << QString() << pageDigits;
        QTest::newRow("page size 1e3") << QStringLiteral("txtDisplayMails") << QStringLiteral("1e3") << pageDigits;
        QTest::newRow("page size 0") << QStringLiteral("txtDisplayMails") << QStringLiteral("0") << lowPage;
    }

    void validation()
    {
        QFETCH(QString, box);
        QFETCH(QString, value);
        QFETCH(QString, message);
        DesktopFixture run;
        QVERIFY(run.start());
        frmStartUpSettings *form = openSettings(run);
        // All three ports are set to 995 and the interval to 5, so only the row's box holds a bad
        // value.
        form->chkDefaultValues->click();   // the port boxes become editable
        for (QLineEdit *port : {form->txtOutgoing, form->txtIncoming, form->txtTimeOuts})
            port->setText(QStringLiteral("995"));
        form->txtCheckMails->setText(QStringLiteral("5"));
        form->findChild<QLineEdit *>(box)->setText(value);
        form->cmdApply->click();
        QCOMPARE(run.seam.texts(), QStringList{message});
        // Validation refusals use the critical icon.
        QCOMPARE(run.seam.shown.first().icon, MsgIcon::Critical);
        QCOMPARE(storedSettings(run), kShipped);
        // The refused box keeps what was typed.
        QCOMPARE(form->findChild<QLineEdit *>(box)->text(), value);
    }

    // A number outside its field's range is named with the range; nothing is stored and every
    // box keeps what was typed.
    void valuesOutOfRange_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");   // empty: accepted and stored
        // Every range here runs 1 to 32767, the largest signed 16-bit number. So 32768 is refused
        // while " 32767 " is accepted after trimming, and 0.4 is refused as not whole.
        const QString pop3 = QStringLiteral("The POP3 port must be a whole number from 1 to 32767.");
        const QString smtp = QStringLiteral("The SMTP port must be a whole number from 1 to 32767.");
        const QString timeOut = QStringLiteral("The server time-out must be a whole number of seconds from 1 to 32767.");
        const QString interval = QStringLiteral("The check interval must be a whole number of minutes from 1 to 32767.");
        const QString page =
            QStringLiteral("The number of mails displayed at a time must be a whole number from 1 to 32767.");
        QTest::newRow("POP3 port 40000") << "txtIncoming" << "40000" << pop3;
        QTest::newRow("POP3 port 32768") << "txtIncoming" << "32768" << pop3;
        QTest::newRow("POP3 port 0") << "txtIncoming" << "0" << pop3;
        QTest::newRow("POP3 port -110") << "txtIncoming" << "-110" << pop3;
        QTest::newRow("POP3 port 32767 accepted") << "txtIncoming" << " 32767 " << QString();
        QTest::newRow("SMTP port 65535") << "txtOutgoing" << "65535" << smtp;
        QTest::newRow("SMTP port 0.4") << "txtOutgoing" << "0.4" << smtp;
        QTest::newRow("time-out 32768") << "txtTimeOuts" << "32768" << timeOut;
        QTest::newRow("time-out 0") << "txtTimeOuts" << "0" << timeOut;
        QTest::newRow("interval 32768") << "txtCheckMails" << "32768" << interval;
        QTest::newRow("interval 32767 accepted") << "txtCheckMails" << "32767" << QString();
        QTest::newRow("page size 100000") << "txtDisplayMails" << "100000" << page;
        const QString days = QStringLiteral("The days archived mail is kept must be a whole number from 1 to 32767.");
        const QString megabytes =
            QStringLiteral("The megabytes of archive per account must be a whole number from 1 to 32767.");
        // For the archive boxes, an empty or non-numeric text gets the same range message as an
        // out-of-range number.
        QTest::newRow("archive days empty") << "txtArchiveDays" << "" << days;
        QTest::newRow("archive days ten") << "txtArchiveDays" << "ten" << days;
        QTest::newRow("archive days 0") << "txtArchiveDays" << "0" << days;
        QTest::newRow("archive days 32768") << "txtArchiveDays" << "32768" << days;
        QTest::newRow("archive megabytes -5") << "txtArchiveMegabytes" << "-5" << megabytes;
        QTest::newRow("archive megabytes 1e3") << "txtArchiveMegabytes" << "1e3" << megabytes;
        QTest::newRow("archive megabytes 0.4") << "txtArchiveMegabytes" << "0.4" << megabytes;
    }

    void valuesOutOfRange()
    {
        QFETCH(QString, box);
        QFETCH(QString, value);
        QFETCH(QString, message);
        DesktopFixture run;
        QVERIFY(run.start());
        frmStartUpSettings *form = openSettings(run);
        form->chkDefaultValues->click();
        for (QLineEdit *port : {form->txtOutgoing, form->txtIncoming, form->txtTimeOuts})
            port->setText(QStringLiteral("995"));
        form->findChild<QLineEdit *>(box)->setText(value);
        // Snapshot of every box, taken before Apply, to prove a refusal changes none of them.
        const QStringList typed = allBoxes(form);
        form->cmdApply->click();
        if (message.isEmpty()) {
            QVERIFY(run.seam.shown.isEmpty());
            // An accepted row must show no message, and the stored settings string must contain
            // the trimmed value, for example 32767.
            QVERIFY2(storedSettings(run).contains(value.trimmed()), qPrintable(storedSettings(run)));
            return;
        }
        QCOMPARE(run.seam.texts(), QStringList{message});
        QCOMPARE(run.seam.shown.first().icon, MsgIcon::Critical);
        QCOMPARE(storedSettings(run), kShipped);
        // The shipped retention, 90 days and 500 megabytes, also stays unchanged after a refusal.
        QCOMPARE(storedRetention(run), QStringLiteral("90|500"));
        QCOMPARE(allBoxes(form), typed);
    }

    // How long and how much archive is kept: shown as stored (the defaults where a database
    // left them empty), saved as typed, and shown again by "Restore Saved Values".
    void archiveRetention_data()
    {
        QTest::addColumn<QString>("assignments");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("stored");
        // Shipped retention shows 90 and 500, and " 250 " is stored as 250. A row with NULL
        // columns shows the same defaults and stores them when they are applied unchanged.
        QTest::newRow("shipped") << QString() << QStringList{"90", "500"} << QStringList{"30", " 250 "}
                                 << QStringLiteral("30|250");
        QTest::newRow("stored earlier") << QStringLiteral("ArchiveDays = 7, ArchiveMegabytes = 32767")
                                        << QStringList{"7", "32767"} << QStringList{"32767", "1"}
                                        << QStringLiteral("32767|1");
        QTest::newRow("left empty") << QStringLiteral("ArchiveDays = NULL, ArchiveMegabytes = NULL")
                                    << QStringList{"90", "500"} << QStringList{"90", "500"} << QStringLiteral("90|500");
    }

    void archiveRetention()
    {
        QFETCH(QString, assignments);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, typed);
        QFETCH(QString, stored);
        DesktopFixture run;
        if (!assignments.isEmpty())
            run.setSettings(assignments);
        QVERIFY(run.start());
        frmStartUpSettings *form = openSettings(run);
        QCOMPARE((QStringList{form->txtArchiveDays->text(), form->txtArchiveMegabytes->text()}), shown);
        form->txtArchiveDays->setText(typed[0]);
        form->txtArchiveMegabytes->setText(typed[1]);
        // Return in the megabytes box saves just as Apply does.
        QTest::keyClick(form->txtArchiveMegabytes, Qt::Key_Return);
        QVERIFY(run.seam.shown.isEmpty());
        QCOMPARE(storedRetention(run), stored);
        // Saving retention leaves every other setting at its shipped value.
        QCOMPARE(storedSettings(run), kShipped);

        // Restore discards the typed 1 and 2 and shows the values saved just before.
        form->txtArchiveDays->setText(QStringLiteral("1"));
        form->txtArchiveMegabytes->setText(QStringLiteral("2"));
        form->cmdRestore->click();
        QCOMPARE(form->txtArchiveDays->text() + QLatin1Char('|') + form->txtArchiveMegabytes->text(), stored);
    }

    // The removal rule's numbers and the protected entries: shown as stored, saved as typed (in
    // the form they are kept), refused with a message that names the box.
    void removalRule_data()
    {
        QTest::addColumn<QStringList>("typed");   // hard, complaint, soft, days
        QTest::addColumn<QString>("protectedText");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("defaults") << QStringList{"1", "1", "5", "30"} << QString() << QString() << "1|1|5|30"
                                  << QStringList();
        QTest::newRow("changed, with protected entries")
            << QStringList{"2", "0", " 6 ", "14"} << " Info@Example.ORG\n\n@Seeds.example.net\nINFO@example.org"
            << QString() << "2|0|6|14" << QStringList{"Info@example.org", "seeds.example.net"};
        // The three bounce counts accept 0 to 32767; the days must be 1 to 32767.
        QTest::newRow("hard below 0") << QStringList{"-1", "1", "5", "30"} << QString()
                                      << "The hard bounces that remove an address must be a whole number from 0 to 32767."
                                      << "1|1|5|30" << QStringList();
        QTest::newRow("complaints not a number")
            << QStringList{"1", "x", "5", "30"} << QString()
            << "The complaints that remove an address must be a whole number from 0 to 32767." << "1|1|5|30"
            << QStringList();
        QTest::newRow("soft too many") << QStringList{"1", "1", "40000", "30"} << QString()
                                       << "The soft, policy or unknown bounces that remove an address must be a whole "
                                          "number from 0 to 32767."
                                       << "1|1|5|30" << QStringList();
        QTest::newRow("no days") << QStringList{"1", "1", "5", "0"} << QString()
                                 << "The days in which soft bounces count must be a whole number from 1 to 32767."
                                 << "1|1|5|30" << QStringList();
        // One bad line refuses the whole text, so even the valid example.org is not stored.
        QTest::newRow("an entry that is neither")
            << QStringList{"1", "1", "5", "30"} << "example.org\nlocalhost"
            << "\"localhost\" is neither an address nor a domain. Never remove takes one a line, such as "
               "info@example.org or example.org."
            << "1|1|5|30" << QStringList();
    }

    void removalRule()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, protectedText);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        QFETCH(QStringList, entries);
        DesktopFixture run;
        QVERIFY(run.start());
        frmStartUpSettings *form = openSettings(run);
        QLineEdit *boxes[] = {form->txtRemoveHard, form->txtRemoveComplaint, form->txtRemoveSoft, form->txtRemoveDays};
        // Each box must first show its shipped value, 1, 1, 5 or 30, before the row's value is
        // typed.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(boxes[i]->text(), QStringList({"1", "1", "5", "30"})[i]);
            boxes[i]->setText(typed[i]);
        }
        form->txtProtected->setPlainText(protectedText);
        form->cmdApply->click();
        QCOMPARE(run.seam.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(run.settingsValue(QStringLiteral("Select RemoveHard || '|' || RemoveComplaint || '|' || RemoveSoft "
                                                  "|| '|' || RemoveDays from tblSettings"))
                     .toString(),
                 stored);
        // The protected entries are read from the bounce connection; after a refusal the list
        // stays empty.
        QCOMPARE(RemovalStore::protectedEntries(SettingsConnection().ConnBounce), entries);
        if (!message.isEmpty())
            return;
        // Saving the removal rule leaves the other settings at their shipped values.
        QCOMPARE(storedSettings(run), kShipped);
        // Restore puts back the saved soft count, the third field of stored, and the entries
        // joined one per line.
        form->txtRemoveSoft->setText(QStringLiteral("99"));
        form->txtProtected->clear();
        form->cmdRestore->click();
        QCOMPARE(form->txtRemoveSoft->text(), stored.section(QLatin1Char('|'), 2, 2));
        QCOMPARE(form->txtProtected->toPlainText(), entries.join(QLatin1Char('\n')));
    }

    // Saving stores the row, reloads the settings and restarts the countdown from the new
    // interval; switching automatic checking off clears it.
    void applySavesAndRestartsTheCountdown()
    {
        DesktopFixture run;
        // Automatic checking is on with a 10-minute interval, so two timer ticks leave 8 minutes.
        run.setSettings(QStringLiteral("Active = 1, CheckMail = 10"));
        QVERIFY(run.start());
        frmMain *main = run.main();
        main->Timer1_Timer();
        main->Timer1_Timer();
        QCOMPARE(main->statusText(), QStringLiteral("8 minute(s) for Autocheck"));

        frmStartUpSettings *form = openSettings(run);
        form->chkDefaultValues->click();
        form->txtOutgoing->setText(QStringLiteral("587"));
        // Spaces and a plus sign are accepted: " +995 " is stored as 995, " 3" as 3 and "250 " as
        // 250. Clicking the minimise box makes MinTask 1, and Active stays 1.
        form->txtIncoming->setText(QStringLiteral(" +995 "));
        form->txtTimeOuts->setText(QStringLiteral("60"));
        form->txtCheckMails->setText(QStringLiteral(" 3"));
        form->txtDisplayMails->setText(QStringLiteral("250 "));
        form->chkMiniToTaskbar->click();
        // Return in the page-size box applies, as the Apply button does.
        QTest::keyClick(form->txtDisplayMails, Qt::Key_Return);

        QVERIFY(run.seam.shown.isEmpty());
        QCOMPARE(storedSettings(run), QStringLiteral("587|995|60|1|1|3|250"));
        // The running program's settings are reloaded from the saved row.
        QCOMPARE(runningProgram().SystemSettings().CheckMail, 3);
        QCOMPARE(runningProgram().SystemSettings().DisplayMail, 250);
        QVERIFY(runningProgram().SystemSettings().StartMinimised);
        // The elapsed minutes go back to 0, so the status shows the full new interval, and one
        // tick leaves 2.
        QCOMPARE(main->MinutesElapsed, 0);
        QCOMPARE(main->statusText(), QStringLiteral("3 minute(s) for Autocheck"));
        main->Timer1_Timer();
        QCOMPARE(main->statusText(), QStringLiteral("2 minute(s) for Autocheck"));

        // Turning automatic checking off clears AutoCheck and empties the status text.
        form->optDontAutocheck->click();
        form->cmdApply->click();
        QVERIFY(!runningProgram().SystemSettings().AutoCheck);
        QCOMPARE(main->statusText(), QString());
    }

    void applyDuringACheck_data()
    {
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("cancels");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shownInterval");
        // The question joins its two lines with "\r", and it is compared verbatim.
        const QString question = QStringLiteral("System is currently checking bounced mails\r"
                                                "Do you want to stop checking mails and save settings?");
        // With No, a second message follows, the engine is not cancelled, nothing is stored and
        // the box goes back to the stored 10. With Yes, the check is cancelled once, and 42 is
        // stored and kept.
        QTest::newRow("No") << MsgAnswer::No
                            << QStringList{question, QStringLiteral("Changes cannot be saved while checking mails")}
                            << 0 << kShipped << QStringLiteral("10");
        QTest::newRow("Yes") << MsgAnswer::Yes << QStringList{question} << 1
                             << QStringLiteral("25|110|30|0|0|42|1000") << QStringLiteral("42");
    }

    void applyDuringACheck()
    {
        QFETCH(MsgAnswer, answer);
        QFETCH(QStringList, messages);
        QFETCH(int, cancels);
        QFETCH(QString, stored);
        QFETCH(QString, shownInterval);
        DesktopFixture run;
        QVERIFY(run.start());
        frmStartUpSettings *form = openSettings(run);
        form->txtCheckMails->setText(QStringLiteral("42"));
        // A check is marked as running, so Apply must ask before saving.
        runningProgram().checkRun()->setCheckingRunning(true);
        // The queued answer is used by the question box that Apply shows.
        run.seam.answers.enqueue(answer);
        form->cmdApply->click();
        QCOMPARE(run.seam.texts(), messages);
        QCOMPARE(run.engine->cancels, cancels);
        QCOMPARE(storedSettings(run), stored);
        QCOMPARE(form->txtCheckMails->text(), shownInterval);
    }

    void restoreSavedValues()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        frmStartUpSettings *form = openSettings(run);
        form->chkDefaultValues->click();
        form->txtTimeOuts->setText(QStringLiteral("99"));
        form->txtDisplayMails->setText(QStringLiteral("7"));
        form->optAutoCheck->click();
        // Restore undoes every change: the default box is checked again with its ports, the page
        // size is back to 1000, and no automatic check is set.
        form->cmdRestore->click();
        QVERIFY(form->chkDefaultValues->isChecked());
        QCOMPARE(portBoxes(form), (QStringList{QStringLiteral("25"), QStringLiteral("110"), QStringLiteral("30")}));
        QCOMPARE(form->txtDisplayMails->text(), QStringLiteral("1000"));
        QVERIFY(form->optDontAutocheck->isChecked());
    }

    void anEmptySettingsTable()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        // The table is emptied after start, so the screen opens on a settings table without any
        // row.
        run.settingsValue(QStringLiteral("Delete from tblSettings"));
        frmStartUpSettings *form = openSettings(run);
        // With no row every number shows 0. The default box is unchecked because 0 ports are not
        // the defaults, and "don't check" is selected.
        QVERIFY(!form->chkDefaultValues->isChecked());
        QCOMPARE(portBoxes(form), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
        QCOMPARE(form->txtCheckMails->text(), QStringLiteral("0"));
        QCOMPARE(form->txtDisplayMails->text(), QStringLiteral("0"));
        QVERIFY(form->optDontAutocheck->isChecked());

        // The box was unchecked, so this click checks it and fills 25, 110 and 30.
        form->chkDefaultValues->click();
        form->txtCheckMails->setText(QStringLiteral("5"));
        form->txtDisplayMails->setText(QStringLiteral("100"));
        // Apply with valid values shows no message, yet the table still has no row.
        form->cmdApply->click();
        QVERIFY(run.seam.shown.isEmpty());
        QCOMPARE(run.settingsValue(QStringLiteral("Select Count(*) from tblSettings")).toInt(), 0);
    }

};

QTEST_MAIN(TestStartUpSettings)
#include "tst_startupsettings.moc"
