/*
 * Keeps the program's single windows and the screens right of the account tree, the screens keyed
 * by their screen code. The QPointer holders become null when their widget is destroyed, so each
 * getter returns null rather than a dangling pointer.
 */
#include "Forms.h"

#include "frmDisplay.h"
#include "frmLeftMenu.h"
#include "frmMain.h"
#include "frmMessage.h"

#include <QMap>
#include <QPointer>

namespace {

QPointer<frmMain> g_main;
QPointer<frmLeftMenu> g_leftMenu;
QPointer<frmMessage> g_message;
QPointer<frmDisplay> g_display;
QMap<qint16, QPointer<QWidget>> g_screens;

} // namespace

namespace Forms {

frmMain *Main() { return g_main; }
void setMain(frmMain *form) { g_main = form; }
frmLeftMenu *LeftMenu() { return g_leftMenu; }
void setLeftMenu(frmLeftMenu *form) { g_leftMenu = form; }
frmMessage *Message() { return g_message; }
void setMessage(frmMessage *form) { g_message = form; }
frmDisplay *Display() { return g_display; }
void setDisplay(frmDisplay *form) { g_display = form; }

QWidget *screen(qint16 code)
{
    return g_screens.value(code);
}

void placeScreen(qint16 code, QWidget *form)
{
    g_screens.insert(code, form);
    if (g_main)
        g_main->placeScreen(form);
    form->show();
    form->raise();
}

void unloadScreen(qint16 code)
{
    // take removes the entry before anything else, so unloading the same code again finds nothing
    // and returns.
    QPointer<QWidget> form = g_screens.take(code);
    if (!form)
        return;
    form->hide();
    if (g_main)
        g_main->removeScreen(form);
    form->setParent(nullptr);
    form->deleteLater();
}

} // namespace Forms
