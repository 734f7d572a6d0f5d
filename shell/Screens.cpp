/*
 * Keeps each placed screen under its code and adds it to the main window's screen area while one
 * is set.
 */
#include "shell/Screens.h"

#include "shell/frmMain.h"

void Screens::setMainWindow(frmMain *main)
{
    m_main = main;
}

void Screens::placeScreen(qint16 code, QWidget *form)
{
    m_screens.insert(code, form);
    if (m_main)
        m_main->placeScreen(form);
    form->show();
    form->raise();
    m_current = code;
}

void Screens::unloadScreen(qint16 code)
{
    // take drops the entry, so an unknown code or an already deleted screen returns at once.
    QPointer<QWidget> form = m_screens.take(code);
    if (!form)
        return;
    form->hide();
    if (m_main)
        m_main->removeScreen(form);
    form->setParent(nullptr);
    form->deleteLater();
}
