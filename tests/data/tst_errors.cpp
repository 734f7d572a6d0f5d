/*
 * Qt tests for how engine failures turn into error values and message boxes. Each test installs a
 * ScriptedMessageSeam, which records every box that would be shown and answers questions from a
 * queue, and then checks the recorded text, icon, kind, title and buttons. guardedRun and guarded
 * catch what a callable throws and report it as one "Runtime Error" box. A MessageCollector holds
 * the boxes raised while it exists and merges them into fewer boxes when the outermost one ends.
 */
#include "data/ComponentFactory.h"
#include "data/MessageSeam.h"
#include "data/Query.h"
#include "tests/support/ScriptedMessageSeam.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"

#include <QtTest>

class TestErrors : public QObject
{
    Q_OBJECT

private slots:
    // A missing or broken engine library is described in the dynamic loader's terms.
    void engineLibraryFailuresAreDescribed_data()
    {
        QTest::addColumn<QByteArray>("content");   // empty: no file; "library": a library without the engine
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << QByteArray() << QStringLiteral(" cannot be loaded: the file does not exist");
        // 1024 bytes of 'x' are not a shared object, so the loader refuses the file; the expected
        // text stops at the colon because the loader's own reason follows it.
        QTest::newRow("not a library") << QByteArray(1024, 'x') << QStringLiteral(" cannot be loaded: ");
        QTest::newRow("a library without the engine")
            << QByteArray("library") << QStringLiteral(" is not a Vandrel engine: it has no function ");
    }

    void engineLibraryFailuresAreDescribed()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        QTemporaryDir folder;
        // The description must quote this full path, so the engine file is looked up under this
        // name inside the given folder.
        const QString path = folder.filePath(QStringLiteral("libVandrelProcess.so"));
        if (content == "library") {
            // The macro names a real shared library that lacks the engine's entry function;
            // copying it under the engine's file name makes the loader succeed and the symbol
            // lookup fail.
            QVERIFY(QFile::copy(QStringLiteral(VANDREL_NOT_AN_ENGINE), path));
        } else if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        try {
            // In the "missing" row nothing was written, so the folder holds no engine file at all.
            CreateVandrelProcessObject(QStringLiteral("VandrelProcess.CInterface"), folder.path());
            QFAIL("an engine was created");
        } catch (const VandrelException &failure) {
            QCOMPARE(failure.error().number, 429);
            // The help context is the number plus one million, as in the other reports (429 gives
            // 1000429).
            QCOMPARE(failure.error().helpContext, 1000429);
            const QString text = failure.error().description;
            // For "missing" the text reads "The engine library <folder>/libVandrelProcess.so
            // cannot be loaded: the file does not exist".
            QVERIFY2(text.startsWith(QStringLiteral("The engine library ") + path + why), qPrintable(text));
            // The loader's own words follow for a file it refused.
            if (content.startsWith('x'))
                QVERIFY2(text.contains(QStringLiteral("invalid ELF header")), qPrintable(text));
        }
    }

    void reportOutsideFailureShowsNothing()
    {
        ScriptedMessageSeam seam;
        // No error is being handled here, so there is nothing to report and no box appears.
        ShowRuntimeError(QStringLiteral("Error in Nothing"));
        QVERIFY(seam.shown.isEmpty());
    }

    // An operation's boxes become one when it ends; a question is asked at once, after what
    // was gathered before it.
    void collectorShowsOneBoxPerOperation()
    {
        ScriptedMessageSeam seam;
        // This queued Yes answers the question asked by msgYesNo below.
        seam.answers.enqueue(MsgAnswer::Yes);
        {
            const MessageCollector oneBox;
            guardedRun(QStringLiteral("Error in Writing File"), [] {
                throw fileError(ErrorCodes::PathFileAccess, QStringLiteral("Path/File access error"),
                                QStringLiteral("Vandrel"));
            });
            // Both errors are held by the collector and later joined into one box, separated by an
            // empty line ("\r\r").
            msgError(QStringLiteral("Error occured during export!"));
            QVERIFY(seam.shown.isEmpty());
            // Asking the question first shows what was gathered, then the question itself, and
            // returns the queued answer.
            QVERIFY(msgYesNo(QStringLiteral("Go on?")));
            {
                // A nested collector does not flush when it ends; only the outermost one does, so
                // "first", "second" and "last" end up in one box.
                const MessageCollector inner;
                msgInformation(QStringLiteral("first"));
                msgInformation(QStringLiteral("second"));
            }
            msgPlain(QStringLiteral("last"));
            // Two boxes so far: the merged errors and the question. The information boxes are
            // still held.
            QCOMPARE(seam.shown.size(), 2);
        }
        QCOMPARE(seam.texts(),
                 (QStringList{QStringLiteral("Runtime Error #  1000075\rPath/File access error\rVandrel\rError in Writing File"
                                             "\r\rError occured during export!"),
                              QStringLiteral("Go on?"), QStringLiteral("first\r\rsecond\r\rlast")}));
        // The merged box keeps the critical icon and runtime-error kind of the errors it holds.
        QCOMPARE(seam.shown[0].icon, MsgIcon::Critical);
        QCOMPARE(seam.shown[0].kind, MsgKind::RuntimeError);
        QCOMPARE(seam.shown[0].title, QStringLiteral("Error"));
        QCOMPARE(seam.shown[1].buttons, MsgButtons::YesNo);
        QCOMPARE(seam.shown[2].icon, MsgIcon::Information);
        QCOMPARE(seam.shown[2].kind, MsgKind::Message);

        // A single box passes as it was; outside an operation nothing is held back.
        seam.clear();
        {
            const MessageCollector oneBox;
            msgExclamation(QStringLiteral("alone"), QStringLiteral("Title"));
        }
        msgInformation(QStringLiteral("at once"));
        QCOMPARE(seam.texts(), (QStringList{QStringLiteral("alone"), QStringLiteral("at once")}));
        // msgExclamation maps to the warning icon, and a box passed through unmerged keeps its own
        // title.
        QCOMPARE(seam.shown[0].icon, MsgIcon::Warning);
        QCOMPARE(seam.shown[0].title, QStringLiteral("Title"));
    }

    // A report never shows a bare number: an error without a description is named by its number.
    void reportOfAnErrorWithoutDescription_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("description");
        QTest::newRow("path/file access") << int(ErrorCodes::PathFileAccess) << QStringLiteral("Path/File access error");
        QTest::newRow("database") << int(ErrorCodes::DatabaseError) << QStringLiteral("ODBC--call failed.");
        QTest::newRow("unknown") << 4711 << QStringLiteral("Error 4711, given without a description");
    }

    void reportOfAnErrorWithoutDescription()
    {
        QFETCH(int, number);
        QFETCH(QString, description);
        ScriptedMessageSeam seam;
        guardedRun(QStringLiteral("Error in Somewhere"),
                   [&] { throw VandrelException(number, QStringLiteral(" "), QStringLiteral("Vandrel"), 1000000 + number); });
        // For 4711 the expected text is "Runtime Error #  1004711\rError 4711, given without a
        // description\rVandrel\rError in Somewhere".
        QCOMPARE(seam.texts(), QStringList{QStringLiteral("Runtime Error #  %1\r").arg(1000000 + number) + description
                                           + QStringLiteral("\rVandrel\rError in Somewhere")});
    }

    // A seam installed while an operation is open (a run's reports) gets its boxes directly.
    void seamInstalledLaterIsNotGathered()
    {
        ScriptedMessageSeam outer;
        const MessageCollector oneBox;
        {
            // This seam is installed after the collector opened, so its boxes are neither held nor
            // merged.
            ScriptedMessageSeam later;
            msgInformation(QStringLiteral("to the later seam"));
            QCOMPARE(later.texts(), QStringList{QStringLiteral("to the later seam")});
        }
        // The box went to the later seam, and the collector has nothing left to pass to the outer
        // one.
        QVERIFY(outer.shown.isEmpty());
    }

    void guardReportsAndReturnsDefault_data()
    {
        QTest::addColumn<int>("helpContext");
        QTest::addColumn<QString>("numberText");
        // The number is written after "#" with a sign position that is blank unless the number is
        // negative, which yields two spaces for 1000006 and 0.
        QTest::newRow("positive gets a leading blank") << 1000006 << "Runtime Error #  1000006";
        QTest::newRow("zero gets a leading blank") << 0 << "Runtime Error #  0";
        QTest::newRow("negative has none") << -5 << "Runtime Error # -5";
    }

    void guardReportsAndReturnsDefault()
    {
        QFETCH(int, helpContext);
        QFETCH(QString, numberText);
        ScriptedMessageSeam seam;
        // When the callable throws, guarded reports the error and returns the given default, here
        // -1.
        const int result = guarded(QStringLiteral("Error in DoWork"), -1, [&]() -> int {
            throw VandrelException(6, QStringLiteral("Overflow"), QStringLiteral("VandrelProcess"),
                                   helpContext);
        });
        QCOMPARE(result, -1);
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, QStringLiteral("Error"));
        QCOMPARE(seam.shown[0].buttons, MsgButtons::Ok);
        QCOMPARE(seam.shown[0].kind, MsgKind::RuntimeError);
        QCOMPARE(seam.shown[0].text,
                 numberText + "\rOverflow\rVandrelProcess\rError in DoWork");
        // The error is no longer "being handled" once the report is done.
        seam.clear();
        // Once the report ends, no error counts as being handled, so this call shows nothing.
        ShowRuntimeError(QStringLiteral("later"));
        QVERIFY(seam.shown.isEmpty());
    }

    void foreignExceptionsBecomeErrors()
    {
        ScriptedMessageSeam seam;
        // guardedRun returns false when the callable throws; the std::exception text becomes the
        // description, placed between "\r" separators.
        QVERIFY(!guardedRun(QStringLiteral("Error in X"), [] { throw std::runtime_error("boom"); }));
        QCOMPARE(seam.shown.size(), 1);
        QVERIFY(seam.shown[0].text.contains(QStringLiteral("\rboom\r")));
    }

    void sixteenBitConversion_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expected");     // 0 when an error is expected
        QTest::addColumn<int>("errorNumber");
        QTest::newRow("max") << QVariant(32767) << 32767 << 0;
        QTest::newRow("min") << QVariant(-32768) << -32768 << 0;
        QTest::newRow("text number") << QVariant(QStringLiteral("110")) << 110 << 0;
        // One past the largest qint16 value.
        QTest::newRow("above") << QVariant(32768) << 0 << int(ErrorCodes::Overflow);
        QTest::newRow("below") << QVariant(-32769) << 0 << int(ErrorCodes::Overflow);
        QTest::newRow("null") << QVariant() << 0 << int(ErrorCodes::InvalidUseOfNull);
        // Non-numeric text fails with error number 13, written out as a number because ErrorCodes
        // gives it no name here.
        QTest::newRow("text") << QVariant(QStringLiteral("abc")) << 0 << 13;
    }

    void sixteenBitConversion()
    {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        QFETCH(int, errorNumber);
        try {
            // toInt16 also accepts text that holds a number, as the "110" row shows.
            const qint16 v = toInt16(value);
            QCOMPARE(errorNumber, 0);
            QCOMPARE(int(v), expected);
        } catch (const VandrelException &e) {
            QCOMPARE(e.error().number, errorNumber);
            QCOMPARE(e.error().helpContext, ErrorCodes::HelpContextBase + errorNumber);
        }
    }

    // A wait between download attempts must not hold up a stop asked for meanwhile.
    void waitEndsOnceStopIsAsked()
    {
        bool stop = false;
        bool eventsRan = false;
        // A zero-delay timer fires only when the event loop runs, so eventsRan proves that the
        // wait processes events.
        QTimer::singleShot(0, [&] {
            eventsRan = true;
            stop = true;
        });
        QElapsedTimer clock;
        clock.start();
        // The 30-second limit stands for the pause between download attempts, and the predicate is
        // the stop request polled during it.
        waitWithEvents(30000, [&] { return stop; });
        QVERIFY(eventsRan);
        // Allowing up to half the limit tolerates slow machines and still shows that the wait did
        // not run to its end.
        QVERIFY2(clock.elapsed() < 15000, "the wait ran on after the stop");
    }
};

// A core application without GUI is enough, because every box goes to the scripted seam instead of
// the screen.
QTEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
