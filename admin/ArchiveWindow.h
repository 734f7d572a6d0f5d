#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QWidget>

class ArchivedMessageViewer;
class QLabel;
class QSplitter;
class QTreeWidget;

// A window of its own over the archive of one account: a line that sums up, a list of archived
// messages and the text of the one selected. It keeps the name of its database connection, not
// a copy, which would hold the connection open after its owner closed it.
class ArchiveWindow : public QWidget
{
    Q_OBJECT

public:
    // Reads the archive again; the message on view stays selected.
    void refresh();

protected:
    // The object names of the window and its three controls.
    struct Names
    {
        const char *window;
        const char *summary;
        const char *list;
        const char *viewer;
    };
    // The list and the text side by side (Qt::Horizontal) or one above the other.
    ArchiveWindow(const QSqlDatabase &db, const Names &names, const QStringList &columns, Qt::Orientation split,
                  QWidget *parent);

    // Shows what the window lists, read from `db`; the list is empty when it is called.
    virtual void fill(const QSqlDatabase &db) = 0;

    QString connection() const { return m_connection; }

    QSplitter *const m_sides;
    QLabel *const m_summary;
    QTreeWidget *const m_list;
    ArchivedMessageViewer *const m_viewer;

private:
    QString m_connection;
};
