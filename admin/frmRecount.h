#pragma once

#include "checking/AccountRecount.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

// "Recognise archived messages again" for one account: reads its archive with a progress bar,
// lists what would change (added, removed, changed class, count or status) and writes it all
// in one transaction on Apply; Cancel writes nothing.
class frmRecount : public QDialog
{
    Q_OBJECT

public:
    frmRecount(const AccountRecount::Account &account, IMessageRecogniser &recogniser, QWidget *parent = nullptr);
    ~frmRecount() override;

    // The whole command for the account named `accountName`: the engine's recogniser, the
    // window over `parent`, the reading, the list. True when changes were written.
    static bool recountAccount(const QString &accountName, QWidget *parent);

    // Reads the archive, showing progress; false (told in a box) when it could not be read or
    // Cancel stopped it. The list is filled after.
    bool readArchive();
    // True once Apply wrote the changes.
    bool applied() const { return m_applied; }
    // Cancel, Escape and the window's close stop the reading first; the window closes once it
    // has stopped.
    void reject() override;

private:
    void fillList();
    void cmdRecountApply_Click();
    void cmdRecountCancel_Click();

    AccountRecount::Account m_account;
    IMessageRecogniser &m_recogniser;
    std::unique_ptr<AccountRecount> m_recount;
    RecountPlan m_plan;
    bool m_reading = false;
    bool m_stopRequested = false;
    bool m_applied = false;

    QLabel *lblRecountSummary;
    QProgressBar *prgRecount;
    QTreeWidget *lstRecountDifferences;
    QPushButton *cmdRecountApply;
    QPushButton *cmdRecountCancel;
};
