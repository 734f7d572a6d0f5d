#pragma once

#include "admin/ArchiveWindow.h"

// The archived messages of one account that a check did not recognise: date, sender, subject
// and size, and the text of the one selected beside the list.
class frmUnrecognisedMail : public ArchiveWindow
{
    Q_OBJECT

public:
    frmUnrecognisedMail(const QSqlDatabase &db, const QString &account, QWidget *parent = nullptr);

    QLabel *const lblUnrecognised = m_summary;
    QTreeWidget *const lstUnrecognised = m_list;
    ArchivedMessageViewer *const txtUnrecognisedMessage = m_viewer;

    static const QString NothingNote;

private:
    void fill(const QSqlDatabase &db) override;
};
