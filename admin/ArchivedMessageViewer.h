#pragma once

#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

class QTreeWidget;

// One archived message as text, read-only and monospaced, with the lines that name an address
// marked. A message the archive no longer holds, or cannot read, is a plain sentence instead.
class ArchivedMessageViewer : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ArchivedMessageViewer(const char *name, QWidget *parent = nullptr);

    // Message `messageId` of the archive in `db`; the lines holding `marked` (letter case
    // ignored) are highlighted when it is not empty.
    void showMessage(const QSqlDatabase &db, qint64 messageId, const QString &marked = QString());
    // From now on the message of the line current in `list`, line i showing message ids[i] of
    // the open database connection named `connection`, marked as showMessage marks it. The line
    // of the message shown before becomes current, or else the first.
    void followList(QTreeWidget *list, const QString &connection, const QVector<qint64> &ids,
                    const QString &marked = QString());
    // A sentence in place of a message.
    void showNote(const QString &text);
    // The numbers (from 0) of the highlighted lines.
    QVector<int> markedLines() const;

    static const QString GoneNote;
    static const QString DamagedNote;
    static const QString UnreadableNote;
    static const QString ClosedNote;

private:
    void markLinesHolding(const QString &marked);

    QMetaObject::Connection m_following;
    qint64 m_shown = -1;   // the message on view, -1 for none
};
