#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVector>
#include <QWidget>

#include "data/ArchiveStore.h"

class ArchivedMessageViewer;
class QLabel;
class QTreeWidget;

// The evidence behind one bounced address, in a window of its own: the archived messages that
// named it (date, class, status, diagnostic) and the one selected, its lines naming the address
// marked. The window reads the account database `db` while that connection stays open.
class frmAddressBounces : public QWidget
{
    Q_OBJECT

public:
    // `counted`: the bounces the address list counts for it, which may be more than the archive
    // still holds.
    frmAddressBounces(const QSqlDatabase &db, const QString &address, int counted, QWidget *parent = nullptr);

    QString address() const { return m_address; }
    // Reads the bounces again, the message on view staying selected.
    void refresh();

    QLabel *lblBouncesOf = nullptr;
    QTreeWidget *lstBounces = nullptr;
    ArchivedMessageViewer *txtBounceMessage = nullptr;

    static const QString NoBouncesNote;

private:
    void fill(const QSqlDatabase &db);

    QString m_address;
    int m_counted = 0;
    QString m_connection;
};
