#pragma once

#include <QString>
#include <QWidget>

class AccountTreeHost;
class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// The account tree "Accounts": one root node per account with the children "Export Bounced",
// "Mail Server" and "Log File"; a click shows the matching frame of the administration screen.
class frmLeftMenu : public QWidget
{
    Q_OBJECT

public:
    // Data roles of a node: its key, its tag and the key of its image.
    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int TagRole = Qt::UserRole + 1;
    static constexpr int ImageRole = Qt::UserRole + 2;

    // `host` is the window around the tree; it must outlive the tree.
    explicit frmLeftMenu(AccountTreeHost &host, QWidget *parent = nullptr);

    void Form_Load();
    void FillTreeView();
    QString GetDefaultAccountName();
    // Selects the node "Mail Server" of account number `seqNumber` and shows its screen.
    void showMailServerOf(qint16 seqNumber);

    void tviewFolder_NodeClick(QTreeWidgetItem *Node);
    void tviewFolder_Expand(QTreeWidgetItem *Node);
    void tviewFolder_Collapse(QTreeWidgetItem *Node);
    void tviewFolder_BeforeLabelEdit(bool &Cancel);

    // Deletes the selected account. The main window's shut-down timer performs a deferred
    // deletion through here, and this stops that timer.
    void DeleteSelectedAccount();

    // The tree's context menu at `pos` (viewport coordinates): the node there becomes the
    // selected one, as a click makes it. The menu deletes itself when closed.
    QMenu *tviewFolder_ContextMenu(const QPoint &pos);
    // True while a node of an account is selected.
    bool hasSelectedAccount() const { return selectedAccountNode() != nullptr; }

    QTreeWidget *tviewFolder = nullptr;
    // The context menu's commands; the Delete key is mnuTreeDeleteAccount's.
    QAction *mnuTreeNewAccount = nullptr;
    QAction *mnuTreeDeleteAccount = nullptr;
    QAction *mnuTreeCheckAccount = nullptr;
    QAction *mnuTreeShowTrends = nullptr;
    QAction *mnuTreeUnrecognised = nullptr;
    QAction *mnuTreeRecountAccount = nullptr;

    // The account selected in the tree: trimmed name, and its SeqNumber as decimal text.
    QString SelectedAccountName;
    QString SelectedAccountSeqNumber;

signals:
    // The selection moved to an account's node, or to none (no account is left).
    void selectedAccountChanged(bool hasAccount);

private:
    QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &key, const QString &text,
                             const QString &tag, const QString &image);
    void setImage(QTreeWidgetItem *node, const QString &image);
    void buildContextCommands();
    // The root node of the selected node's account, or nullptr.
    QTreeWidgetItem *selectedAccountNode() const;
    void updateContextCommands();
    void mnuTreeCheckAccount_Click();
    void mnuTreeRecountAccount_Click();

    AccountTreeHost &m_host;
};
