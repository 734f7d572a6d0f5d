#include "kit/frmDisplay.h"

#include "kit/Twips.h"

#include <QLabel>
#include <QVBoxLayout>

frmDisplay::frmDisplay(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmDisplay"));
    setWindowTitle(QStringLiteral("Status"));
    const QColor lightRed(255, 192, 192);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, lightRed);
    setPalette(palette);
    setAutoFillBackground(true);

    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    // The window is a child of the main window, which is disabled while the program waits
    // behind it (exit or deletion during a check): the text keeps its ordinary colour then.
    QPalette text = lblMessage->palette();
    text.setColor(QPalette::Disabled, QPalette::WindowText, text.color(QPalette::Active, QPalette::WindowText));
    lblMessage->setPalette(text);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    lblMessage->setFont(font);
    lblMessage->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    setFixedSize(twipsToPixelsX(6012, this), twipsToPixelsY(672, this));
}
