// The desktop's message boxes answer the keys as the caller asked: Enter gives the question's
// default, Escape never gives Yes.
#include "kit/WidgetMessageSeam.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class TestMessageBox : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs the default answer handed to the box with the key pressed and the answer
    // expected; the last row passes Ok, which a Yes/No box does not hold, and expects Enter to
    // give Yes.
    void keysAnswerTheQuestion_data()
    {
        QTest::addColumn<MsgAnswer>("defaultAnswer");
        QTest::addColumn<int>("key");
        QTest::addColumn<MsgAnswer>("answer");
        QTest::newRow("destructive, Enter") << MsgAnswer::No << int(Qt::Key_Return) << MsgAnswer::No;
        QTest::newRow("destructive, Escape") << MsgAnswer::No << int(Qt::Key_Escape) << MsgAnswer::No;
        QTest::newRow("ordinary, Enter") << MsgAnswer::Yes << int(Qt::Key_Return) << MsgAnswer::Yes;
        QTest::newRow("ordinary, Escape") << MsgAnswer::Yes << int(Qt::Key_Escape) << MsgAnswer::No;
        QTest::newRow("no default named, Enter") << MsgAnswer::Ok << int(Qt::Key_Return) << MsgAnswer::Yes;
    }

    void keysAnswerTheQuestion()
    {
        QFETCH(MsgAnswer, defaultAnswer);
        QFETCH(int, key);
        QFETCH(MsgAnswer, answer);
        WidgetMessageSeam seam;
        QString pressedOn;
        // Runs inside the box's own event loop, once the box is up.
        QTimer::singleShot(0, this, [&] {
            // The zero-delay timer fires inside the blocking showMessage call, so the active modal
            // widget is the box; if it is not a QMessageBox, no key is sent and pressedOn stays
            // empty, which fails the first comparison.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Recorded so the test can check that the box the key reached is the one named
            // messageBox.
            pressedOn = box->objectName();
            QTest::keyClick(box, Qt::Key(key));
        });
        const MsgAnswer given = seam.showMessage(MsgIcon::Question, MsgButtons::YesNo, QStringLiteral("Vandrel"),
                                                 QStringLiteral("Do you want to delete?"), MsgKind::Message,
                                                 defaultAnswer);
        QCOMPARE(pressedOn, QStringLiteral("messageBox"));
        QCOMPARE(given, answer);
    }
};

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
