/*
 * Keeps at most one frmDisplay through a guarded pointer. show makes it when needed and centres it
 * only on its first appearance; close hides it and queues its deletion; hide also runs pending
 * events, so it disappears at once.
 */
#include "kit/StatusWindow.h"

#include "data/YieldEvents.h"
#include "kit/frmDisplay.h"

#include <QLabel>

StatusWindow::~StatusWindow()
{
    close();
}

frmDisplay *StatusWindow::form() const
{
    return m_form;
}

void StatusWindow::show(const QString &message)
{
    if (!m_form)
        m_form = new frmDisplay(m_owner);
    m_form->lblMessage->setText(message);
    if (!m_shown) {
        if (m_owner) {
            QRect frame = m_form->frameGeometry();
            frame.moveCenter(m_owner->frameGeometry().center());
            m_form->move(frame.topLeft());
        }
        m_form->show();
        m_shown = true;
    }
}

void StatusWindow::close()
{
    if (frmDisplay *status = m_form) {
        m_form = nullptr;
        status->hide();
        // Deletion waits for the event loop, and the guarded pointer becomes null then.
        status->deleteLater();
    }
    m_shown = false;
}

void StatusWindow::hide()
{
    close();
    yieldEvents();
}
