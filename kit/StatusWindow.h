#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class frmDisplay;

// The small "Status" window (frmDisplay) while the program waits for something: made on the
// first show, centred on the window it belongs to the first time it appears, gone when hidden.
class StatusWindow
{
public:
    StatusWindow() = default;
    ~StatusWindow();
    StatusWindow(const StatusWindow &) = delete;
    StatusWindow &operator=(const StatusWindow &) = delete;

    // The window the status window is a child of and centred on (may be none).
    void setOwner(QWidget *owner) { m_owner = owner; }

    // ShowStatusWindow: shows `message`, making the window when there is none.
    void show(const QString &message);
    // HideStatusWindow: removes the window and lets it go at once.
    void hide();
    // Removes the window without running events (the program ends).
    void close();

    // The window while it is there, else nullptr.
    frmDisplay *form() const;

private:
    QPointer<QWidget> m_owner;
    QPointer<frmDisplay> m_form;
    bool m_shown = false;
};
