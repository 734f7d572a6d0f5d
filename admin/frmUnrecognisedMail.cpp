/*
 * Lists the archived messages of one account whose outcome is Unrecognised, with date, sender,
 * subject and size, and shows the selected one's text beside the list. The constructor hands the
 * widget names and column titles to ArchiveWindow, sizes the columns and calls refresh. fill reads
 * the messages and their header blocks through ArchiveStore, builds one row per message and passes
 * the viewer the message ids in row order.
 */
#include "admin/frmUnrecognisedMail.h"

#include "admin/ArchivedMessageViewer.h"
#include "admin/HeaderFields.h"
#include "data/ArchiveStore.h"

#include <QHeaderView>
#include <QSplitter>
#include <QLabel>
#include <QLocale>
#include <QTreeWidget>

namespace {

// Year first and zero-padded, so sorting the text sorts by date.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm");

} // namespace

const QString frmUnrecognisedMail::NothingNote =
    QStringLiteral("The archive holds no message of this account that a check did not recognise.");

frmUnrecognisedMail::frmUnrecognisedMail(const QSqlDatabase &db, const QString &account, QWidget *parent)
    : ArchiveWindow(db, {"frmUnrecognisedMail", "lblUnrecognised", "lstUnrecognised", "txtUnrecognisedMessage"},
                    {QStringLiteral("Date"), QStringLiteral("Sender"), QStringLiteral("Subject"), QStringLiteral("Size")},
                    Qt::Horizontal, parent)
{
    setWindowTitle(QStringLiteral("Unrecognised mail of ") + account);
    lstUnrecognised->setTextElideMode(Qt::ElideRight);
    // Date and size as wide as they need; sender and subject share the rest, cut at their ends.
    QHeaderView *header = lstUnrecognised->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    // The size title is right-aligned like the size cells below it.
    lstUnrecognised->headerItem()->setTextAlignment(3, Qt::AlignRight);
    m_sides->setSizes({600, 500});
    resize(1100, 620);
    refresh();
}

void frmUnrecognisedMail::fill(const QSqlDatabase &db)
{
    const QVector<ArchivedMessage> messages = ArchiveStore::messagesWithOutcome(db, ArchiveOutcome::Unrecognised);
    const QHash<qint64, QByteArray> headers = ArchiveStore::headerBlocks(db, ArchiveOutcome::Unrecognised);
    lblUnrecognised->setText(messages.size() == 1
                                 ? QStringLiteral("1 archived message was not recognised.")
                                 : QStringLiteral("%1 archived messages were not recognised.").arg(messages.size()));
    // With no message the list stays empty and the viewer shows NothingNote in place of a text.
    if (messages.isEmpty()) {
        txtUnrecognisedMessage->showNote(NothingNote);
        return;
    }
    const QLocale locale;
    QList<QTreeWidgetItem *> items;
    // ids is built in row order, so ids[i] belongs to row i of the list.
    QVector<qint64> ids;
    for (const ArchivedMessage &message : messages) {
        ids << message.messageId;
        // A message with no header block gets an empty QByteArray from value().
        const QByteArray header = headers.value(message.messageId);
        auto *item = new QTreeWidgetItem({message.received.toString(kDateFormat), HeaderFields::field(header, "From"),
                                          HeaderFields::field(header, "Subject"), locale.formattedDataSize(message.size)});
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        // Sender and subject are cut off at their ends, so each one's full text is also its
        // tooltip.
        for (int column : {1, 2})
            item->setToolTip(column, item->text(column));
        items << item;
    }
    lstUnrecognised->addTopLevelItems(items);
    txtUnrecognisedMessage->followList(lstUnrecognised, connection(), ids);
}
