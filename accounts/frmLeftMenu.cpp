/*
 * Builds and runs the "Accounts" tree. FillTreeView reads the accounts in order and adds a root
 * per account, tagged with its SeqNumber, with three keyed children. Clicks, keyboard moves, the
 * context menu and showMailServerOf all end in tviewFolder_NodeClick, which sets
 * SelectedAccountName and SelectedAccountSeqNumber and asks the host for the matching frame. The
 * context commands act on the root of the current node and are enabled by updateContextCommands.
 * Commands that ask or let events run are deferred by runAfterCurrentEvent.
 */
#include "accounts/frmLeftMenu.h"

#include "accounts/AccountDeletion.h"
#include "data/AccountStore.h"
#include "accounts/AccountTreeHost.h"
#include "data/CDBConnection.h"
#include "kit/Icons.h"
#include "data/MessageSeam.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>

namespace {

// Every label edit is asked for and then vetoed by tviewFolder_BeforeLabelEdit.
class LabelEditVeto : public QStyledItemDelegate
{
public:
    // Parented to the owner, so the tree's delegate is deleted with the frame; createEditor
    // consults the owner through this pointer.
    LabelEditVeto(frmLeftMenu *owner) : QStyledItemDelegate(owner), m_owner(owner) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        bool cancel = false;
        m_owner->tviewFolder_BeforeLabelEdit(cancel);
        // A null editor means no edit starts. tviewFolder_BeforeLabelEdit always sets cancel, so
        // the base editor is never built.
        return cancel ? nullptr : QStyledItemDelegate::createEditor(parent, option, index);
    }

private:
    frmLeftMenu *m_owner;
};

// Dotted lines join the roots and lead to the children, whatever the program's style.
class TreeLinesStyle : public QProxyStyle
{
public:
    // QStyleFactory::create returns null when no "Windows" style is available; the check below
    // then leaves the branches to the proxy's base style.
    TreeLinesStyle() : m_lines(QStyleFactory::create(QStringLiteral("Windows"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_IndicatorBranch && m_lines)
            m_lines->drawPrimitive(element, option, painter, widget);
        else
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    std::unique_ptr<QStyle> m_lines;
};

// Moving through the tree with the keyboard selects a node just as a click does.
class FolderTree : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;
    std::function<void(QTreeWidgetItem *)> nodeChangedByKey;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The current item is compared before and after the base handling, so only a key that
        // moves the selection, such as an arrow, calls nodeChangedByKey. A key that leaves it in
        // place calls nothing.
        QTreeWidgetItem *before = currentItem();
        QTreeWidget::keyPressEvent(event);
        if (currentItem() && currentItem() != before && nodeChangedByKey)
            nodeChangedByKey(currentItem());
    }
};

} // namespace

frmLeftMenu::frmLeftMenu(AccountTreeHost &host, QWidget *parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("frmLeftMenu"));
    setWindowTitle(QStringLiteral("Accounts"));

    auto *caption = new QLabel(QStringLiteral("Accounts"), this);
    caption->setObjectName(QStringLiteral("lblCaption"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->setMargin(4);

    auto *tree = new FolderTree(this);
    tree->nodeChangedByKey = [this](QTreeWidgetItem *item) { tviewFolder_NodeClick(item); };
    tviewFolder = tree;
    auto *style = new TreeLinesStyle;
    style->setParent(this);   // created after the tree, so deleted after it
    tviewFolder->setStyle(style);
    tviewFolder->setObjectName(QStringLiteral("tviewFolder"));
    tviewFolder->setHeaderHidden(true);
    tviewFolder->setColumnCount(1);
    // Parented to this frame; it turns every label edit the edit triggers ask for into nothing.
    tviewFolder->setItemDelegate(new LabelEditVeto(this));
    tviewFolder->setIconSize(QSize(16, 16));

    connect(tviewFolder, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { tviewFolder_NodeClick(item); });
    // Each reported change of the current item refreshes which commands are enabled and tells
    // listeners whether an account is selected.
    connect(tviewFolder, &QTreeWidget::currentItemChanged, this, [this] {
        updateContextCommands();
        emit selectedAccountChanged(hasSelectedAccount());
    });
    // Expanding and collapsing a root swap its icon between the "open" and "closed" images.
    connect(tviewFolder, &QTreeWidget::itemExpanded, this, &frmLeftMenu::tviewFolder_Expand);
    connect(tviewFolder, &QTreeWidget::itemCollapsed, this, &frmLeftMenu::tviewFolder_Collapse);
    // With CustomContextMenu the view shows no menu of its own and emits
    // customContextMenuRequested with the position in viewport coordinates.
    tviewFolder->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tviewFolder, &QWidget::customContextMenuRequested, this, &frmLeftMenu::tviewFolder_ContextMenu);
    // This must come after the tree exists, because buildContextCommands adds the Delete action to
    // tviewFolder.
    buildContextCommands();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(caption);
    layout->addWidget(tviewFolder, 1);
}

void frmLeftMenu::Form_Load()
{
    guardedRun(QStringLiteral("Error in FormLoad"), [&] { FillTreeView(); });
}

QTreeWidgetItem *frmLeftMenu::addNode(QTreeWidgetItem *parent, const QString &key, const QString &text,
                                      const QString &tag, const QString &image)
{
    // A null parent makes a root of the tree; otherwise the node is appended under parent.
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tviewFolder);
    node->setText(0, text);
    node->setData(0, KeyRole, key);
    node->setData(0, TagRole, tag);
    // Editable so the edit triggers reach the delegate, which vetoes every edit; without the flag
    // no edit would be asked for at all.
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    setImage(node, image);
    return node;
}

void frmLeftMenu::setImage(QTreeWidgetItem *node, const QString &image)
{
    // The image key stays readable under ImageRole beside the icon that Icons::smallIcon makes
    // from it.
    node->setData(0, ImageRole, image);
    node->setIcon(0, Icons::smallIcon(image));
}

void frmLeftMenu::FillTreeView()
{
    guardedRun(QStringLiteral("Error in FillTreeView"), [&] {
        tviewFolder->clear();
        // Label editing as a tree offers it (a click on the selected node, F2), each attempt
        // vetoed. A double click is not an edit: it opens or closes the node.
        tviewFolder->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
        tviewFolder->setRootIsDecorated(true);

        // Row 0 of the ordered selection becomes the default account: it is stored as selected
        // below, and it is the first root, which GetDefaultAccountName reads.
        const Snapshot accounts = selectAccountsInOrder(SettingsConnection().ConnBounce);
        for (int row = 0; row < accounts.rowCount(); ++row) {
            const QString name = accounts.value(row, QStringLiteral("AccountName")).toString().trimmed();
            const QString seq = accounts.value(row, QStringLiteral("SeqNumber")).toString().trimmed();
            // The root has no key and carries the SeqNumber as its tag. Its children's keys are
            // the prefix plus that number, e.g. seq "7" gives "Key17", "Key27" and "Key37".
            QTreeWidgetItem *root = addNode(nullptr, QString(), name, seq, QStringLiteral("closed"));
            if (row == 0) {
                SelectedAccountSeqNumber = seq;
                SelectedAccountName = name;
            }
            addNode(root, QStringLiteral("Key1") + seq, QStringLiteral("Export Bounced"), QString(),
                    QStringLiteral("cylinder"));
            addNode(root, QStringLiteral("Key2") + seq, QStringLiteral("Mail Server"), QString(),
                    QStringLiteral("cylinder"));
            addNode(root, QStringLiteral("Key3") + seq, QStringLiteral("Log File"), QString(),
                    QStringLiteral("cylinder"));
        }

        if (tviewFolder->topLevelItemCount() == 0) {
            // Clearing the tree selects nothing without telling.
            updateContextCommands();
            emit selectedAccountChanged(false);
            return;
        }
        QTreeWidgetItem *first = tviewFolder->topLevelItem(0);
        // setCurrentItem emits currentItemChanged but not itemClicked, so the click handler is
        // called directly to show the first account's Admin frame.
        tviewFolder->setCurrentItem(first);
        tviewFolder_NodeClick(first);
    });
}

void frmLeftMenu::showMailServerOf(qint16 seqNumber)
{
    guardedRun(QStringLiteral("Error in showMailServerOf"), [&] {
        // Account 7 gives "Key27", the key FillTreeView gave its "Mail Server" child. If no such
        // node exists, the selection stays unchanged.
        const QString key = QStringLiteral("Key2") + QString::number(seqNumber);
        for (int i = 0; i < tviewFolder->topLevelItemCount(); ++i) {
            QTreeWidgetItem *account = tviewFolder->topLevelItem(i);
            for (int k = 0; k < account->childCount(); ++k) {
                if (account->child(k)->data(0, KeyRole).toString() != key)
                    continue;
                tviewFolder->setCurrentItem(account->child(k));
                tviewFolder_NodeClick(account->child(k));
                return;
            }
        }
    });
}

QString frmLeftMenu::GetDefaultAccountName()
{
    return guarded(QStringLiteral("Error in GetDefaultAccountName"), QString(), [&] {
        // Empty with no accounts; otherwise the first root, which is row 0 of the last
        // FillTreeView.
        if (tviewFolder->topLevelItemCount() == 0)
            return QString();
        return tviewFolder->topLevelItem(0)->text(0).trimmed();
    });
}

// The argument is ignored: the handler reads the current item, which each caller sets before it
// calls.
void frmLeftMenu::tviewFolder_NodeClick(QTreeWidgetItem *)
{
    guardedRun(QStringLiteral("Error in tviewFolder_NodeClick"), [&] {
        // The administration screen becomes current first, since the frame shown next is one of
        // its frames.
        m_host.showAdminScreen();
        QTreeWidgetItem *node = tviewFolder->currentItem();
        if (!node)
            return;
        QString account;
        QString screen;
        // A child names its parent's account and supplies its own text as the screen, e.g. "Mail
        // Server"; a root gives "Admin". The tag was trimmed when FillTreeView stored it.
        if (QTreeWidgetItem *parent = node->parent()) {
            account = parent->text(0).trimmed();
            SelectedAccountSeqNumber = parent->data(0, TagRole).toString();
            screen = node->text(0);
        } else {
            account = node->text(0).trimmed();
            SelectedAccountSeqNumber = node->data(0, TagRole).toString();
            screen = QStringLiteral("Admin");
        }
        SelectedAccountName = account;
        m_host.showAccountFrame(account, screen);
    });
}

void frmLeftMenu::tviewFolder_Expand(QTreeWidgetItem *Node)
{
    guardedRun(QStringLiteral("Error in tviewFolder_Expand"), [&] { setImage(Node, QStringLiteral("open")); });
}

void frmLeftMenu::tviewFolder_Collapse(QTreeWidgetItem *Node)
{
    guardedRun(QStringLiteral("Error in tviewFolder_Collapse"), [&] { setImage(Node, QStringLiteral("closed")); });
}

void frmLeftMenu::tviewFolder_BeforeLabelEdit(bool &Cancel)
{
    // Every edit is cancelled, so the delegate never builds an editor.
    Cancel = true;
}

void frmLeftMenu::buildContextCommands()
{
    mnuTreeNewAccount = new QAction(QStringLiteral("New Account"), this);
    mnuTreeNewAccount->setObjectName(QStringLiteral("mnuTreeNewAccount"));
    mnuTreeNewAccount->setIcon(Icons::smallIcon(QStringLiteral("closed")));
    // New Account needs no selected account and is never disabled by updateContextCommands.
    connect(mnuTreeNewAccount, &QAction::triggered, this, [this] { m_host.newAccount(); });

    mnuTreeDeleteAccount = new QAction(QStringLiteral("Delete Account"), this);
    mnuTreeDeleteAccount->setObjectName(QStringLiteral("mnuTreeDeleteAccount"));
    // The key works while the tree has the focus; the menu shows it.
    mnuTreeDeleteAccount->setShortcut(QKeySequence(Qt::Key_Delete));
    mnuTreeDeleteAccount->setShortcutContext(Qt::WidgetShortcut);
    // A widget shortcut acts only on widgets the action has been added to, so adding it to
    // tviewFolder is what makes the Delete key work there.
    tviewFolder->addAction(mnuTreeDeleteAccount);
    // The deletion asks first, and the check and the recount let events run: each starts once
    // the menu has closed (see runAfterCurrentEvent).
    connect(mnuTreeDeleteAccount, &QAction::triggered, this,
            [this] { runAfterCurrentEvent(this, [this] { m_host.deleteSelectedAccount(); }); });

    mnuTreeCheckAccount = new QAction(QStringLiteral("Run check of this account"), this);
    mnuTreeCheckAccount->setObjectName(QStringLiteral("mnuTreeCheckAccount"));
    connect(mnuTreeCheckAccount, &QAction::triggered, this,
            [this] { runAfterCurrentEvent(this, [this] { mnuTreeCheckAccount_Click(); }); });

    mnuTreeShowTrends = new QAction(QStringLiteral("Show trends"), this);
    mnuTreeShowTrends->setObjectName(QStringLiteral("mnuTreeShowTrends"));
    // Trends and unrecognised mail open at once for the root of the selection; with nothing
    // selected the click does nothing.
    connect(mnuTreeShowTrends, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem *account = selectedAccountNode())
            m_host.showTrends(account->text(0).trimmed());
    });

    mnuTreeUnrecognised = new QAction(QStringLiteral("Show unrecognised mail"), this);
    mnuTreeUnrecognised->setObjectName(QStringLiteral("mnuTreeUnrecognised"));
    connect(mnuTreeUnrecognised, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem *account = selectedAccountNode())
            m_host.showUnrecognisedMail(account->text(0).trimmed());
    });

    mnuTreeRecountAccount = new QAction(QStringLiteral("Recognise archived messages again"), this);
    mnuTreeRecountAccount->setObjectName(QStringLiteral("mnuTreeRecountAccount"));
    connect(mnuTreeRecountAccount, &QAction::triggered, this,
            [this] { runAfterCurrentEvent(this, [this] { mnuTreeRecountAccount_Click(); }); });
}

QTreeWidgetItem *frmLeftMenu::selectedAccountNode() const
{
    QTreeWidgetItem *node = tviewFolder->currentItem();
    // One step up is enough: the tree has roots and their children only.
    if (node && node->parent())
        node = node->parent();
    return node;
}

void frmLeftMenu::updateContextCommands()
{
    const bool hasAccount = hasSelectedAccount();
    mnuTreeDeleteAccount->setEnabled(hasAccount);
    // Also disabled while a check runs, as read at the last refresh.
    mnuTreeCheckAccount->setEnabled(hasAccount && !m_host.CheckingRunning());
    mnuTreeShowTrends->setEnabled(hasAccount);
    mnuTreeUnrecognised->setEnabled(hasAccount);
    // Enabled during a check run too: its box says why it has to wait.
    mnuTreeRecountAccount->setEnabled(hasAccount);
}

QMenu *frmLeftMenu::tviewFolder_ContextMenu(const QPoint &pos)
{
    QMenu *menu = nullptr;
    guardedRun(QStringLiteral("Error in tviewFolder_ContextMenu"), [&] {
        // A right click on a node selects and shows it as a click would; on empty space the
        // selection stays.
        if (QTreeWidgetItem *node = tviewFolder->itemAt(pos)) {
            tviewFolder->setCurrentItem(node);
            tviewFolder_NodeClick(node);
        }
        // Refreshed here too, since a check may have started or ended since the selection last
        // changed.
        updateContextCommands();
        menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("mnuTreeContext"));
        // The menu deletes itself on close. The actions belong to this frame and survive it, ready
        // to be added to the next menu.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(mnuTreeNewAccount);
        menu->addAction(mnuTreeDeleteAccount);
        menu->addSeparator();
        menu->addAction(mnuTreeCheckAccount);
        menu->addAction(mnuTreeRecountAccount);
        menu->addSeparator();
        menu->addAction(mnuTreeShowTrends);
        menu->addAction(mnuTreeUnrecognised);
        // popup returns at once, so the returned pointer may be deleted after the menu closes. It
        // is null when an error came before the menu was created.
        menu->popup(tviewFolder->viewport()->mapToGlobal(pos));
    });
    return menu;
}

void frmLeftMenu::mnuTreeRecountAccount_Click()
{
    guardedRun(QStringLiteral("Error in mnuTreeRecountAccount_Click"), [&] {
        QTreeWidgetItem *account = selectedAccountNode();
        if (!account)
            return;   // the command is disabled without an account
        // A check would count into the archive while it is read and rewritten.
        if (m_host.CheckingRunning()) {
            msgInformation(QStringLiteral("Mail is being checked. Recognise the archived messages of ")
                           + account->text(0) + QStringLiteral(" again when the check has ended."));
            return;
        }
        m_host.recountAccount(account->text(0));
    });
}

void frmLeftMenu::mnuTreeCheckAccount_Click()
{
    guardedRun(QStringLiteral("Error in mnuTreeCheckAccount_Click"), [&] {
        QTreeWidgetItem *account = selectedAccountNode();
        if (!account)
            return;   // the command is disabled without an account
        // A run may have started while the menu was open.
        if (m_host.CheckingRunning()) {
            msgInformation(QStringLiteral("Mail is being checked already. Check this account when that check has ended."));
            return;
        }
        // The tag is the SeqNumber text, e.g. "7", read as a number and narrowed to qint16.
        m_host.checkOneAccount(toInt16(account->data(0, TagRole).toLongLong()));
    });
}

void frmLeftMenu::DeleteSelectedAccount()
{
    guardedRun(QStringLiteral("Error in DeleteSelectedAccount"), [&] {
        // The timer is released whatever the answer: after a No, an empty tree or no selection
        // too. After a Yes, DeleteAccount has already released it.
        DeleteSelectedAccountFromTreeView(*this, m_host);
        m_host.releaseShutDownTimer();
    });
}
