/*
 * Re-reads one account's archived messages with a message recogniser, lists how its
 * bounced-address records would change, and writes those changes only when Apply is pressed.
 * recountAccount finds the account, shows the window and calls readArchive, which builds a
 * RecountPlan through AccountRecount while it reports progress and lets events run. fillList then
 * shows the plan's summary and differences, and Apply writes the plan through writeShowingWait.
 * While reading, reject only asks the computation to stop. The window is followed through a
 * QPointer because events run during reading can delete it.
 */
#include "admin/frmRecount.h"

#include "data/AccountDatabaseAccess.h"
#include "data/CDBConnection.h"
#include "data/ComponentFactory.h"
#include "data/MessageSeam.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"
#include "kit/DatabaseWaitWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The text of the "Change" column for each kind of difference; a value outside the switch gives an
// empty string.
QString kindText(RecountDifference::Kind kind)
{
    switch (kind) {
    case RecountDifference::Kind::Added:
        return QStringLiteral("Added");
    case RecountDifference::Kind::Removed:
        return QStringLiteral("Removed");
    case RecountDifference::Kind::ChangedClass:
        return QStringLiteral("Changed class");
    case RecountDifference::Kind::ChangedCount:
        return QStringLiteral("Changed count");
    case RecountDifference::Kind::ChangedStatus:
        return QStringLiteral("Changed status");
    }
    return QString();
}

// "old -> new", or the one side there is.
QString change(const QString &before, const QString &after, RecountDifference::Kind kind)
{
    // An added row has no old side and a removed row no new side, so one side is shown; equal
    // sides show once. Example: a count going from 3 to 5 shows "3 -> 5", while 4 and 4 shows "4".
    if (kind == RecountDifference::Kind::Added)
        return after;
    if (kind == RecountDifference::Kind::Removed || before == after)
        return before;
    return before + QStringLiteral(" -> ") + after;
}

} // namespace

// Builds the widgets only, and reading begins with readArchive. The recogniser is held by
// reference, so it must outlive the window.
frmRecount::frmRecount(const AccountRecount::Account &account, IMessageRecogniser &recogniser, QWidget *parent)
    : QDialog(parent), m_account(account), m_recogniser(recogniser)
{
    setObjectName(QStringLiteral("frmRecount"));
    setWindowTitle(QStringLiteral("Recognise archived messages again - ") + account.name);
    lblRecountSummary = new QLabel(QStringLiteral("Reading the archived messages of ") + account.name
                                       + QStringLiteral(" again..."),
                                   this);
    lblRecountSummary->setObjectName(QStringLiteral("lblRecountSummary"));
    lblRecountSummary->setWordWrap(true);
    prgRecount = new QProgressBar(this);
    prgRecount->setObjectName(QStringLiteral("prgRecount"));
    lstRecountDifferences = new QTreeWidget(this);
    lstRecountDifferences->setObjectName(QStringLiteral("lstRecountDifferences"));
    lstRecountDifferences->setRootIsDecorated(false);
    lstRecountDifferences->setHeaderLabels({QStringLiteral("Change"), QStringLiteral("Address"), QStringLiteral("Class"),
                                            QStringLiteral("Bounces"), QStringLiteral("Status")});
    lstRecountDifferences->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cmdRecountApply = new QPushButton(QStringLiteral("Apply"), this);
    cmdRecountApply->setObjectName(QStringLiteral("cmdRecountApply"));
    // Apply stays off until fillList has shown a plan that is not empty.
    cmdRecountApply->setEnabled(false);
    cmdRecountCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdRecountCancel->setObjectName(QStringLiteral("cmdRecountCancel"));
    connect(cmdRecountApply, &QPushButton::clicked, this, &frmRecount::cmdRecountApply_Click);
    connect(cmdRecountCancel, &QPushButton::clicked, this, &frmRecount::cmdRecountCancel_Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdRecountApply);
    buttons->addWidget(cmdRecountCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblRecountSummary);
    layout->addWidget(prgRecount);
    layout->addWidget(lstRecountDifferences, 1);
    layout->addLayout(buttons);
    resize(640, 420);
}

frmRecount::~frmRecount() = default;

bool frmRecount::recountAccount(const QString &accountName, QWidget *parent)
{
    bool applied = false;
    guardedRun(QStringLiteral("Error in recountAccount"), [&] {
        // Every account whose name matches, ignoring case, gets a window of its own in turn.
        // `applied` ends up holding the result of the last window that still existed.
        for (const AccountRecount::Account &account : AccountRecount::accounts(SettingsConnection().ConnBounce)) {
            if (account.name.compare(accountName, Qt::CaseInsensitive) != 0)
                continue;
            const std::unique_ptr<IMessageRecogniser> recogniser = CreateMessageRecogniser();
            // The reading lets events run, and `parent` may go in them: the window is guarded,
            // not owned by this frame.
            QPointer<frmRecount> window = new frmRecount(account, *recogniser, parent);
            window->show();
            // The dialog runs modally only after a read that was not stopped, and only if the
            // window still exists; a stopped read skips it.
            if (window->readArchive() && window)
                window->exec();
            if (window) {
                applied = window->applied();
                // The window is deleted here rather than left to `parent`, so it does not linger
                // until the parent goes.
                delete window;
            }
        }
    });
    return applied;
}

bool frmRecount::readArchive()
{
    // While m_reading is set, reject only flags a stop instead of closing the window under the
    // running computation.
    m_reading = true;
    m_stopRequested = false;
    bool read = false;
    const QPointer<frmRecount> self(this);
    guardedRun(QStringLiteral("Error in readArchive"), [&] {
        auto recount = std::make_unique<AccountRecount>(m_account, m_recogniser);
        // The callback returns false to end the computation, either when the window is gone or
        // when a stop was asked. Example: at done 40 of total 200, the bar shows 40 of 200.
        RecountPlan plan = recount->compute([&](int done, int total) {
            if (!self)
                return false;
            prgRecount->setMaximum(total);
            prgRecount->setValue(done);
            // Events run here, including Cancel, and these may delete the window; that is why
            // `self` is checked again before returning.
            yieldEvents();
            return self && !m_stopRequested;
        });
        // The results are stored only while the window exists, since writing members of a deleted
        // window is invalid.
        if (self) {
            read = !recount->stopped();
            m_recount = std::move(recount);
            m_plan = std::move(plan);
        }
    });
    // Members are not touched after the window was deleted during reading. If the computation
    // threw, `read` stays false.
    if (!self)
        return false;
    m_reading = false;
    if (read)
        fillList();
    return read;
}

void frmRecount::fillList()
{
    using Kind = RecountDifference::Kind;
    QString summary = QStringLiteral("%1 archived messages read again: %2 added, %3 removed, %4 changed class, "
                                     "%5 changed count, %6 changed status.")
                          .arg(m_plan.messages)
                          .arg(m_plan.count(Kind::Added))
                          .arg(m_plan.count(Kind::Removed))
                          .arg(m_plan.count(Kind::ChangedClass))
                          .arg(m_plan.count(Kind::ChangedCount))
                          .arg(m_plan.count(Kind::ChangedStatus));
    // The sentence about damaged messages appears only when there are any.
    if (m_plan.damaged > 0)
        summary += QStringLiteral(" %1 damaged messages are kept as they were read.").arg(m_plan.damaged);
    if (m_plan.isEmpty())
        summary += QStringLiteral(" Nothing changes.");
    lblRecountSummary->setText(summary);
    lstRecountDifferences->clear();
    for (const RecountDifference &d : m_plan.differences) {
        auto *item = new QTreeWidgetItem(lstRecountDifferences);
        item->setText(0, kindText(d.kind));
        item->setText(1, d.address);
        item->setText(2, change(d.oldClass, d.newClass, d.kind));
        item->setText(3, change(QString::number(d.oldCount), QString::number(d.newCount), d.kind));
        item->setText(4, change(d.oldStatus, d.newStatus, d.kind));
    }
    cmdRecountApply->setEnabled(!m_plan.isEmpty());
}

void frmRecount::cmdRecountApply_Click()
{
    // Without a finished read or with an empty plan there is nothing to write.
    if (!m_recount || m_plan.isEmpty())
        return;
    using AccountDatabaseAccess::WriteAccess;
    try {
        QSqlDatabase &db = m_recount->database();
        // Any result other than Held means the apply lambda did not run and the database is
        // unchanged.
        const WriteAccess access = writeShowingWait(db, m_account.name, this, [&] { m_recount->apply(m_plan); });
        if (access != WriteAccess::Held) {
            // The list stays, so that Apply can be tried again once the other program is done.
            msgExclamation(AccountDatabaseAccess::notWrittenReason(access, db, m_account.name)
                           + QStringLiteral(". Nothing was changed."));
            return;
        }
        // recountAccount reads this flag after the window closes to report that changes were
        // written.
        m_applied = true;
        accept();
    } catch (const VandrelException &e) {
        msgError(QStringLiteral("The changes could not be written, so nothing was changed: ")
                 + e.error().description);
        reject();
    }
}

void frmRecount::cmdRecountCancel_Click()
{
    reject();
}

void frmRecount::reject()
{
    // Reading stops at the next message; the window closes once it has.
    m_stopRequested = true;
    if (!m_reading)
        QDialog::reject();
}
