/*
 * Shows the archived bounces of one address in the list-and-viewer window that ArchiveWindow
 * provides, with the list above and the message below. fill reads the bounces from the archive,
 * writes a summary comparing them with the count the caller passed in, and adds one row per
 * bounce. Each row's message id is handed to the viewer in the same order, so selecting a row
 * shows its message with the address marked. With no archived bounce, the viewer shows a fixed
 * note and the list stays empty.
 */
#include "admin/frmAddressBounces.h"

#include "admin/ArchivedMessageViewer.h"
#include "data/ArchiveStore.h"
#include "kit/BounceClassCaption.h"

#include <QHeaderView>
#include <QSplitter>
#include <QLabel>
#include <QTreeWidget>

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm");

} // namespace

const QString frmAddressBounces::NoBouncesNote =
    QStringLiteral("No bounce of this address is archived. It was counted before the archive kept messages, or "
                   "its messages have been removed since.");

// The names given to the base are the object names of the window and its summary, list and viewer;
// the strings after them are the list's column captions.
frmAddressBounces::frmAddressBounces(const QSqlDatabase &db, const QString &address, int counted, QWidget *parent)
    : ArchiveWindow(db, {"frmAddressBounces", "lblBouncesOf", "lstBounces", "txtBounceMessage"},
                    {QStringLiteral("Date"), QStringLiteral("Class"), QStringLiteral("Status"),
                     QStringLiteral("Diagnostic")},
                    Qt::Vertical, parent),
      m_address(address),
      m_counted(counted)
{
    setWindowTitle(QStringLiteral("Bounces of ") + address);
    lstBounces->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lstBounces->header()->setStretchLastSection(true);
    // The pane at index 1 gets a stretch of 3, so it takes more of any resize than the list.
    m_sides->setStretchFactor(1, 3);
    resize(820, 620);
    refresh();
}

void frmAddressBounces::fill(const QSqlDatabase &db)
{
    const QVector<ArchivedBounce> bounces = ArchiveStore::bouncesOf(db, m_address);
    const int archived = int(bounces.size());
    QString summary = m_address + QStringLiteral(": ")
                      + (archived == 1 ? QStringLiteral("1 archived bounce")
                                       : QStringLiteral("%1 archived bounces").arg(archived));
    // Example: counted 5 and 2 archived gives "a@b: 2 archived bounces of 5 counted; the others
    // …". When the counted number is equal or smaller, no clause is added.
    if (m_counted > archived)
        summary += QStringLiteral(" of %1 counted; the others are older than the archive or were removed from it")
                       .arg(m_counted);
    lblBouncesOf->setText(summary + QLatin1Char('.'));
    // Returning early leaves the list empty and gives the viewer no ids to follow.
    if (bounces.isEmpty()) {
        txtBounceMessage->showNote(NoBouncesNote);
        return;
    }
    QList<QTreeWidgetItem *> items;
    QVector<qint64> ids;
    for (const ArchivedBounce &bounce : bounces) {
        // The ids stay parallel to the rows, so the row at index i shows the message ids[i].
        ids << bounce.messageId;
        auto *item = new QTreeWidgetItem({bounce.received.toString(kDateFormat), bounceClassCaption(bounce.bounceClass),
                                          bounce.status, bounce.diagnostic});
        // The tip holds the whole diagnostic, which the last column may cut off.
        item->setToolTip(3, bounce.diagnostic);
        items << item;
    }
    lstBounces->addTopLevelItems(items);
    txtBounceMessage->followList(lstBounces, connection(), ids, m_address);
}
