/*
 * Builds the small fixed-size status window: a tool window with only a title bar, a light red
 * background and one bold, centred message label.
 */
#include "frmDisplay.h"

#include "Program.h"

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
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    lblMessage->setFont(font);
    lblMessage->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    // The size is given in twips and converted to pixels for this widget.
    setFixedSize(twipsToPixelsX(6012, this), twipsToPixelsY(672, this));
}
