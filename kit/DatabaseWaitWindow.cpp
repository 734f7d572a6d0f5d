/*
 * Runs a write to an account database through writeWhenFree. While the database is held elsewhere,
 * a modal window names the wait and offers Cancel. Cancelling sets a flag that the wait's stopped
 * check reports back, so writeWhenFree can give up. The callbacks capture locals by reference,
 * which holds because writeWhenFree returns before those locals end.
 */
#include "kit/DatabaseWaitWindow.h"

#include "data/YieldEvents.h"
#include "kit/FormWidgets.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

std::unique_ptr<QDialog> makeWindow(const QString &text, QWidget *owner)
{
    // The dialog has no parent; it is centred over the owner's window, or over the active window
    // when there is no owner.
    auto window = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::WindowTitleHint);
    window->setObjectName(QStringLiteral("frmDatabaseWait"));
    window->setWindowTitle(QStringLiteral("Waiting for the database"));
    window->setWindowModality(Qt::ApplicationModal);
    auto *label = named(note(text, false), "lblDatabaseWait");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    named(buttons->button(QDialogButtonBox::Cancel), "cmdDatabaseWaitCancel");
    QObject::connect(buttons, &QDialogButtonBox::rejected, window.get(), &QDialog::reject);
    auto *layout = new QVBoxLayout(window.get());
    layout->addWidget(label);
    layout->addWidget(buttons);
    window->resize(460, window->sizeHint().height());
    if (const QWidget *over = owner ? owner->window() : QApplication::activeWindow()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(over->frameGeometry().center());
        window->move(frame.topLeft());
    }
    return window;
}

} // namespace

AccountDatabaseAccess::WriteAccess writeShowingWait(QSqlDatabase &db, const QString &accountName, QWidget *owner,
                                                    const std::function<void()> &write)
{
    std::unique_ptr<QDialog> window;
    bool cancelled = false;
    AccountDatabaseAccess::WriteWait wait;
    wait.waiting = [&] {
        // Each call to waiting builds a new window with the current waiting text, and the previous
        // window is destroyed.
        window = makeWindow(AccountDatabaseAccess::waitingText(db, accountName), owner);
        // Cancel, Escape and closing the window all reject it.
        QObject::connect(window.get(), &QDialog::rejected, window.get(), [&cancelled] { cancelled = true; });
        window->show();
        // Painted before the next attempt holds the program for its moment.
        yieldEvents();
    };
    // Cancellation is only noticed when writeWhenFree asks, between its attempts.
    wait.stopped = [&cancelled] { return cancelled; };
    return AccountDatabaseAccess::writeWhenFree(db, write, wait);
}
