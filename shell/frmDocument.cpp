/*
 * Shows the program's HTML help page in a borderless text browser that fills the screen, and makes
 * the help screen current again whenever its window is activated.
 */
#include "shell/frmDocument.h"

#include "data/ProgramFolder.h"
#include "shell/Screens.h"
#include "data/VandrelError.h"

#include <QEvent>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

frmDocument::frmDocument(Screens &screens, QWidget *parent) : QWidget(parent), m_screens(screens)
{
    setObjectName(QStringLiteral("frmDocument"));
    WebBrowser1 = new QTextBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // Links to outside pages open in the desktop's browser instead of inside this one.
    WebBrowser1->setOpenExternalLinks(true);
    WebBrowser1->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WebBrowser1);
}

void frmDocument::Form_Load()
{
    guardedRun(QStringLiteral("Error in Form_Load"), [&] {
        const QString page = programPath(QStringLiteral("HelpFiles/help.index.htm"));
        // The text names the full path it looked for, so the missing file can be found.
        if (!QFileInfo(page).isReadable()) {
            // Said on the screen itself, not left blank.
            WebBrowser1->setPlainText(QStringLiteral("The help page cannot be shown: the file ") + page
                                      + QStringLiteral(" is missing or cannot be read.\n\n"
                                                       "Please reinstall the program or contact for Customer Help!"));
            return;
        }
        // Loading by source lets the page's relative links and images resolve against its own
        // folder.
        WebBrowser1->setSource(QUrl::fromLocalFile(page));
    });
}

bool frmDocument::event(QEvent *event)
{
    // Becoming the active window makes the help screen the current screen again.
    if (event->type() == QEvent::WindowActivate)
        m_screens.setCurrentScreen(ScreenHelp);
    return QWidget::event(event);
}
