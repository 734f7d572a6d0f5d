/*
 * Shows one archived message as plain text in a read-only monospaced editor and highlights the
 * lines where a given address appears. showMessage reads the bytes through ArchiveStore, decodes
 * them and marks matching lines, or on a failure shows one of the fixed notes instead. followList
 * ties the viewer to a tree's current row, row i meaning ids[i]. m_shown records the message on
 * view, so that when followList is called again the row of that message becomes current again.
 */
#include "admin/ArchivedMessageViewer.h"

#include "data/ArchiveStore.h"
#include "data/VandrelError.h"

#include <QFontDatabase>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTreeWidget>

namespace {

const QColor kMarkedLine(255, 236, 140);

// Mail is mostly UTF-8 or ASCII; what is not shows byte for byte rather than as replacement marks.
QString readable(const QByteArray &text)
{
    // A strict UTF-8 pass first: if any sequence is invalid, hasError is set and the whole text is
    // read as Latin-1 instead, one character per byte.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8.decode(text);
    return utf8.hasError() ? QString::fromLatin1(text) : decoded;
}

} // namespace

const QString ArchivedMessageViewer::GoneNote =
    QStringLiteral("This message is no longer in the archive: it was removed when it passed the archive's age or "
                   "size limit.");
const QString ArchivedMessageViewer::UnreadableNote = QStringLiteral("This message cannot be read now.");
const QString ArchivedMessageViewer::ClosedNote =
    QStringLiteral("The account's database has been closed since this window opened. Open the window again.");
const QString ArchivedMessageViewer::DamagedNote =
    QStringLiteral("This archived message is damaged and cannot be shown.");

ArchivedMessageViewer::ArchivedMessageViewer(const char *name, QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QLatin1String(name));
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Keyboard selection and copying work in a read-only text too.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void ArchivedMessageViewer::showMessage(const QSqlDatabase &db, qint64 messageId, const QString &marked)
{
    m_shown = messageId;
    try {
        setPlainText(readable(ArchiveStore::messageText(db, messageId)));
        markLinesHolding(marked);
    } catch (const VandrelException &failure) {
        const int number = failure.error().number;
        // A vanished message gets its note alone; a damaged or otherwise unreadable one gets its
        // note, a blank line and the store's own description.
        if (number == ArchiveStore::MessageGone)
            showNote(GoneNote);
        else
            showNote((number == ArchiveStore::MessageDamaged ? DamagedNote : UnreadableNote) + QStringLiteral("\n\n")
                     + failure.error().description);
        // showNote has just set m_shown to -1; it is set back so that a later followList still
        // makes this message's row current, even though only a note is on view.
        m_shown = messageId;
    }
}

void ArchivedMessageViewer::followList(QTreeWidget *list, const QString &connection, const QVector<qint64> &ids,
                                       const QString &marked)
{
    // Only one list is followed at a time: the handler made by the previous call is dropped before
    // the new one is made.
    disconnect(m_following);
    // Taken before the new handler exists. With ids {7, 9, 12} and m_shown 9 this is 1; with
    // m_shown 5 or -1 it is -1, which the qMax below turns into row 0.
    const qsizetype shown = ids.indexOf(m_shown);
    m_following = connect(list, &QTreeWidget::currentItemChanged, this,
            [this, list, connection, ids, marked](QTreeWidgetItem *current) {
                // A null or foreign item gives -1, and rows past the end of ids are skipped too,
                // so a cleared or refilled list cannot index outside ids.
                const int row = list->indexOfTopLevelItem(current);
                if (row < 0 || row >= ids.size())
                    return;
                guardedRun(QStringLiteral("Error in ArchivedMessageViewer"), [&] {
                    // Looked up each time: a copy kept would hold the connection open after its
                    // owner closed it.
                    const QSqlDatabase db = QSqlDatabase::database(connection, false);
                    if (db.isValid())
                        showMessage(db, ids[row], marked);
                    else
                        showNote(ClosedNote);
                });
            });
    // Making the row current emits currentItemChanged, so the handler just connected shows its
    // message; if that row is already current no signal fires.
    list->setCurrentItem(list->topLevelItem(int(qMax<qsizetype>(0, shown))));
}

void ArchivedMessageViewer::showNote(const QString &text)
{
    m_shown = -1;
    // The last message's highlights are dropped so they do not land on the note's lines.
    setExtraSelections({});
    setPlainText(text);
}

void ArchivedMessageViewer::markLinesHolding(const QString &marked)
{
    QList<QTextEdit::ExtraSelection> marks;
    if (!marked.isEmpty()) {
        // The address as a whole: "joann@x.org" does not name "ann@x.org"; a full stop after it
        // still does.
        const QRegularExpression address(QStringLiteral("(?<![\\w.+-])%1(?![\\w-]|\\.[\\w-])")
                                             .arg(QRegularExpression::escape(marked)),
                                         QRegularExpression::CaseInsensitiveOption);
        for (QTextBlock line = document()->begin(); line.isValid(); line = line.next()) {
            if (!address.match(line.text()).hasMatch())
                continue;
            QTextEdit::ExtraSelection mark;
            mark.format.setBackground(kMarkedLine);
            // Paints the whole width of the line, not only its text.
            mark.format.setProperty(QTextFormat::FullWidthSelection, true);
            mark.cursor = QTextCursor(line);
            marks << mark;
        }
    }
    setExtraSelections(marks);
    // The first marked line in view, the header above it where it fits.
    if (!marks.isEmpty()) {
        setTextCursor(marks.first().cursor);
        centerCursor();
    } else {
        moveCursor(QTextCursor::Start);
    }
}

QVector<int> ArchivedMessageViewer::markedLines() const
{
    QVector<int> lines;
    // Read back from the extra selections, so this gives exactly the lines the last
    // markLinesHolding set; after a note it is empty.
    for (const QTextEdit::ExtraSelection &mark : extraSelections())
        lines << mark.cursor.blockNumber();
    return lines;
}
