#pragma once

#include "admin/ArchiveWindow.h"

// The evidence behind one bounced address: the archived messages that named it (date, class,
// status, diagnostic) and the one selected, its lines naming the address marked.
class frmAddressBounces : public ArchiveWindow
{
    Q_OBJECT

public:
    // `counted`: the bounces the address list counts for it, which may be more than the archive
    // still holds.
    frmAddressBounces(const QSqlDatabase &db, const QString &address, int counted, QWidget *parent = nullptr);

    QString address() const { return m_address; }

    QLabel *const lblBouncesOf = m_summary;
    QTreeWidget *const lstBounces = m_list;
    ArchivedMessageViewer *const txtBounceMessage = m_viewer;

    static const QString NoBouncesNote;

private:
    void fill(const QSqlDatabase &db) override;

    QString m_address;
    int m_counted = 0;
};
