#include "admin/frmAddressBounces.h"

#include "admin/ArchivedMessageViewer.h"
#include "kit/BounceClassCaption.h"
#include "kit/FormWidgets.h"
#include "data/VandrelError.h"

#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm");

} // namespace

const QString frmAddressBounces::NoBouncesNote =
    QStringLiteral("No bounce of this address is archived. It was counted before the archive kept messages, or "
                   "its messages have been removed since.");

frmAddressBounces::frmAddressBounces(const QSqlDatabase &db, const QString &address, int counted, QWidget *parent)
    : QWidget(parent, Qt::Window), m_address(address), m_counted(counted), m_connection(db.connectionName())
{
    setObjectName(QStringLiteral("frmAddressBounces"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Bounces of ") + address);

    lblBouncesOf = named(new QLabel, "lblBouncesOf");
    lblBouncesOf->setWordWrap(true);
    lstBounces = listView("lstBounces", {QStringLiteral("Date"), QStringLiteral("Class"), QStringLiteral("Status"),
                                         QStringLiteral("Diagnostic")});
    lstBounces->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lstBounces->header()->setStretchLastSection(true);
    txtBounceMessage = new ArchivedMessageViewer("txtBounceMessage");

    auto *split = named(new QSplitter(Qt::Vertical), "splitBounces");
    split->addWidget(lstBounces);
    split->addWidget(txtBounceMessage);
    split->setStretchFactor(1, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblBouncesOf);
    layout->addWidget(split, 1);
    resize(820, 620);

    guardedRun(QStringLiteral("Error in frmAddressBounces"), [&] { fill(db); });
}

void frmAddressBounces::refresh()
{
    guardedRun(QStringLiteral("Error in frmAddressBounces"), [&] {
        const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            fill(db);
    });
}

void frmAddressBounces::fill(const QSqlDatabase &db)
{
    lstBounces->clear();
    const QVector<ArchivedBounce> bounces = ArchiveStore::bouncesOf(db, m_address);
    const int archived = int(bounces.size());
    QString summary = m_address + QStringLiteral(": ")
                      + (archived == 1 ? QStringLiteral("1 archived bounce")
                                       : QStringLiteral("%1 archived bounces").arg(archived));
    if (m_counted > archived)
        summary += QStringLiteral(" of %1 counted; the others are older than the archive or were removed from it")
                       .arg(m_counted);
    lblBouncesOf->setText(summary + QLatin1Char('.'));
    if (bounces.isEmpty()) {
        txtBounceMessage->showNote(NoBouncesNote);
        return;
    }
    QList<QTreeWidgetItem *> items;
    QVector<qint64> ids;
    for (const ArchivedBounce &bounce : bounces) {
        ids << bounce.messageId;
        auto *item = new QTreeWidgetItem({bounce.received.toString(kDateFormat), bounceClassCaption(bounce.bounceClass),
                                          bounce.status, bounce.diagnostic});
        item->setToolTip(3, bounce.diagnostic);
        items << item;
    }
    lstBounces->addTopLevelItems(items);
    txtBounceMessage->followList(lstBounces, m_connection, ids, m_address);
}
