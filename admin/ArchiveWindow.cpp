/*
 * Builds an archive window as a summary label above a splitter of message list and viewer, and
 * reloads it on request. Only the connection's name is kept; refresh looks the connection up by
 * that name, clears the list and lets the subclass's fill refill it.
 */
#include "admin/ArchiveWindow.h"

#include "admin/ArchivedMessageViewer.h"
#include "kit/FormWidgets.h"
#include "data/VandrelError.h"

#include <QLabel>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

ArchiveWindow::ArchiveWindow(const QSqlDatabase &db, const Names &names, const QStringList &columns,
                             Qt::Orientation split, QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_sides(new QSplitter(split)),
      m_summary(named(new QLabel, names.summary)),
      m_list(listView(names.list, columns)),
      m_viewer(new ArchivedMessageViewer(names.viewer)),
      m_connection(db.connectionName())
{
    setObjectName(QLatin1String(names.window));
    setAttribute(Qt::WA_DeleteOnClose);
    actAsSecondaryWindow(this);
    m_summary->setWordWrap(true);
    m_sides->addWidget(m_list);
    m_sides->addWidget(m_viewer);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_sides, 1);
}

void ArchiveWindow::refresh()
{
    guardedRun(QStringLiteral("Error in ") + objectName(), [&] {
        // With `false` an existing connection is only looked up, not opened; when no connection of
        // that name exists any more, the handle is invalid and the list is left untouched.
        const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (!db.isValid())
            return;
        m_list->clear();
        fill(db);
    });
}
