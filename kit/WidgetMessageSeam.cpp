/*
 * Implements the MessageSeam calls with Qt widgets. Each dialog opens modally over the
 * application's active window, and its answer is mapped back to the seam's own types, so callers
 * see no Qt types. The three helpers translate the seam's icons, button sets and answers to their
 * QMessageBox counterparts, with a neutral fallback after the listed cases.
 */
#include "kit/WidgetMessageSeam.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QMessageBox::Icon toIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Critical:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::None:
        break;
    }
    // MsgIcon::None, and any value not listed, shows no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons toButtons(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok:
        return QMessageBox::Ok;
    case MsgButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButton toButton(MsgAnswer answer)
{
    switch (answer) {
    case MsgAnswer::Ok:
        return QMessageBox::Ok;
    case MsgAnswer::Cancel:
        return QMessageBox::Cancel;
    case MsgAnswer::Yes:
        return QMessageBox::Yes;
    case MsgAnswer::No:
        return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

} // namespace

MsgAnswer WidgetMessageSeam::showMessage(MsgIcon icon, MsgButtons buttons, const QString &title,
                                         const QString &text, MsgKind, MsgAnswer defaultAnswer)
{
    QString shown = text;
    // Windows line ends become single newlines first, then lone carriage returns do, so "a\r\nb"
    // gets one break rather than two.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(toIcon(icon), title, shown, toButtons(buttons), QApplication::activeWindow());
    box.setObjectName(QStringLiteral("messageBox"));
    // Enter gives the caller's default; Escape never gives Yes.
    if (box.button(toButton(defaultAnswer)))
        box.setDefaultButton(toButton(defaultAnswer));
    // The first of Cancel, No and Ok that the box shows becomes the Escape button: Cancel for
    // YesNoCancel, No for YesNo.
    for (const QMessageBox::StandardButton escape : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
        if (box.button(escape)) {
            box.setEscapeButton(escape);
            break;
        }
    }
    // Closing the box returns its escape button's result. Any result not listed, Ok among them,
    // maps to Ok.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    case QMessageBox::Cancel:
        return MsgAnswer::Cancel;
    default:
        return MsgAnswer::Ok;
    }
}

QString WidgetMessageSeam::getOpenFileName(const QString &title, const QString &folder,
                                           const QString &filter)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, folder, filter);
}

QString WidgetMessageSeam::getExistingDirectory(const QString &title, const QString &folder)
{
    // The desktop's own folder chooser, the one the user knows from every other program.
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, folder,
                                             QFileDialog::ShowDirsOnly);
}

QString WidgetMessageSeam::getSaveFileName(const QString &title, const QString &path, const QString &filter)
{
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, path, filter);
}

bool WidgetMessageSeam::openUrl(const QUrl &url)
{
    // Returns whether the desktop could hand the address to a program.
    return QDesktopServices::openUrl(url);
}
