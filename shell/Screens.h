#pragma once

#include <QPointer>
#include <QMap>
#include <QWidget>

class frmMain;

// Codes of the screen loaded right of the account tree (CurrentScreen).
constexpr qint16 ScreenNone = 0;
constexpr qint16 ScreenNewAccount = 1002;
constexpr qint16 ScreenAdmin = 1003;
constexpr qint16 ScreenStartUpSettings = 1004;
constexpr qint16 ScreenHelp = 1005;

// The screens right of the account tree, kept by their screen code (at most one loaded at a
// time), and which of them is the current screen.
class Screens
{
public:
    // The main window the screens are placed in; without one they stand alone.
    void setMainWindow(frmMain *main);

    qint16 CurrentScreen() const { return m_current; }
    void setCurrentScreen(qint16 code) { m_current = code; }

    // The loaded screen of `code`, or nullptr.
    QWidget *screen(qint16 code) const { return m_screens.value(code); }
    template <typename Form>
    Form *screenAs(qint16 code) const
    {
        return qobject_cast<Form *>(screen(code));
    }

    // Puts `form` right of the account tree, shows it, brings it to the front and makes it the
    // current screen. It is kept under `code` until unloadScreen.
    void placeScreen(qint16 code, QWidget *form);
    // Takes the screen of `code` out of the window at once and deletes it once control is back
    // in the event loop, since the caller may be one of its own handlers.
    void unloadScreen(qint16 code);

private:
    QPointer<frmMain> m_main;
    QMap<qint16, QPointer<QWidget>> m_screens;
    qint16 m_current = ScreenNone;
};
