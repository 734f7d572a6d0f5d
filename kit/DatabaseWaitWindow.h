#pragma once

#include "data/AccountDatabaseAccess.h"

#include <QString>

#include <functional>

class QSqlDatabase;
class QWidget;

// A screen's write to an account database (AccountDatabaseAccess::writeWhenFree). When another
// program holds the database, a window over `owner` (else the active window) says so while the
// write waits for it; its Cancel button, Escape or closing it ends the wait. The window is a
// window of its own, not a child of `owner`: the screens disable the main window while they work,
// and the window's Cancel must stay usable then. It goes once the wait is over.
AccountDatabaseAccess::WriteAccess writeShowingWait(QSqlDatabase &db, const QString &accountName, QWidget *owner,
                                                    const std::function<void()> &write);
