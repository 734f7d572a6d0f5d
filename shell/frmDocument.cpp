#include "frmDocument.h"

#include "ProgramFolder.h"
#include "ProgramState.h"
#include "VandrelError.h"

#include <QEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

frmDocument::frmDocument(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmDocument"));
    WebBrowser1 = new QTextBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setOpenExternalLinks(true);
    WebBrowser1->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WebBrowser1);
}

void frmDocument::Form_Load()
{
    guardedRun(QStringLiteral("Error in Form_Load"), [&] {
        CurrentScreen = ScreenHelp;
        WebBrowser1->setSource(QUrl::fromLocalFile(programPath(QStringLiteral("HelpFiles/help.index.htm"))));
    });
}

bool frmDocument::event(QEvent *event)
{
    // Becoming the active window makes the help screen the current screen again.
    if (event->type() == QEvent::WindowActivate)
        CurrentScreen = ScreenHelp;
    return QWidget::event(event);
}
