#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVector>
#include <QWidget>

#include "data/ArchiveStore.h"

class ArchivedMessageViewer;
class QLabel;
class QTreeWidget;

// The archived messages of one account that a check did not recognise, in a window of their
// own: date, sender, subject and size, and the text of the one selected beside the list. The
// window reads the account database `db` while that connection stays open.
class frmUnrecognisedMail : public QWidget
{
    Q_OBJECT

public:
    frmUnrecognisedMail(const QSqlDatabase &db, const QString &account, QWidget *parent = nullptr);

    // Reads the list again, the message on view staying selected.
    void refresh();

    QLabel *lblUnrecognised = nullptr;
    QTreeWidget *lstUnrecognised = nullptr;
    ArchivedMessageViewer *txtUnrecognisedMessage = nullptr;

    static const QString NothingNote;

private:
    void fill(const QSqlDatabase &db);

    QString m_connection;

};
