#pragma once

#include <QObject>
#include <QWidget>

class frmMain;
class frmLeftMenu;
class frmMessage;
class frmDisplay;

// The program's windows. The main window, the account tree, the engine holder and the status
// window are single instances; the screens right of the tree are kept by their screen code,
// at most one of them loaded at a time.
namespace Forms {

frmMain *Main();
void setMain(frmMain *form);
frmLeftMenu *LeftMenu();
void setLeftMenu(frmLeftMenu *form);
frmMessage *Message();
void setMessage(frmMessage *form);
frmDisplay *Display();
void setDisplay(frmDisplay *form);

// The loaded screen of `code`, or nullptr.
QWidget *screen(qint16 code);
// Puts `form` right of the account tree (inside the main window when there is one), shows it
// and brings it to the front. The registry keeps it under `code` until unloadScreen.
void placeScreen(qint16 code, QWidget *form);
// Takes the screen of `code` out of the window at once and deletes it once control is back
// in the event loop, since the caller may be one of its own handlers.
void unloadScreen(qint16 code);

template <typename Form>
Form *screenAs(qint16 code)
{
    return qobject_cast<Form *>(screen(code));
}

} // namespace Forms
