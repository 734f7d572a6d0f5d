/*
 * Builds the small widgets the screens are made of: display-only and password boxes, list views,
 * log lines, notes and scroll areas, each given its object name through `named` before it is
 * returned. The colour helpers change a copy of the widget's palette and set it back, so only the
 * roles they name change. actAsSecondaryWindow attaches an Escape shortcut and a
 * CentreOnParentWindow filter to a window. Both are parented to that window, so they live and go
 * with it.
 */
#include "kit/FormWidgets.h"

#include <QComboBox>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QScrollArea>
#include <QLineEdit>
#include <QShortcut>
#include <QTreeWidget>

namespace {

// Centres its window on the parent's window whenever the window is shown anew.
class CentreOnParentWindow : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only Show events trigger centring. A window that is hidden and shown again is centred
        // again, while moves made by the user in between last until then.
        if (event->type() == QEvent::Show)
            centre(static_cast<QWidget *>(watched));
        // Returning false passes the Show event on to the window; the filter only reacts to it.
        return false;
    }

private:
    static void centre(QWidget *window)
    {
        const QWidget *parent = window->parentWidget();
        // A window without a parent widget has nothing to centre on and stays where the window
        // system puts it.
        if (!parent)
            return;
        QRect frame = window->frameGeometry();
        // Example: a 200 by 100 frame over a parent window whose frame centre is (600, 400) gets
        // its top-left at (500, 350).
        frame.moveCenter(parent->window()->frameGeometry().center());
        window->move(frame.topLeft());
    }
};

} // namespace

QLineEdit *infoBox(const char *name)
{
    auto *box = named(new QLineEdit, name);
    box->setEnabled(false);
    setDisabledBoxColour(box, kInfoBoxColour);
    return box;
}

QLineEdit *passwordBox(const char *name)
{
    auto *box = named(new QLineEdit, name);
    box->setEchoMode(QLineEdit::Password);
    // The style-sheet value is the character code the box echoes in place of each typed character.
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    return box;
}

QTreeWidget *listView(const char *name, const QStringList &columns)
{
    auto *list = named(new QTreeWidget, name);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAlternatingRowColors(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHeaderLabels(columns);
    return list;
}

QTreeWidgetItem *logLine(const QString &text, const QColor &colour)
{
    auto *item = new QTreeWidgetItem({text});
    item->setToolTip(0, text);
    // An invalid colour leaves the item's foreground unset, so the list's palette decides it.
    if (colour.isValid())
        item->setForeground(0, colour);
    return item;
}

QStringList comboEntries(const QComboBox *list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

void setDisabledBoxColour(QLineEdit *box, const QColor &colour)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::Disabled, QPalette::Base, colour);
    // A fixed dark text replaces the style's greyed disabled text, so the shown value stays
    // readable on the given background.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x20, 0x20, 0x20));
    box->setPalette(palette);
}

QScrollArea *verticalScrollArea(const char *name, QWidget *content)
{
    auto *scroll = named(new QScrollArea, name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

QLabel *note(const QString &text, bool small)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    if (small) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.92);
        label->setFont(font);
    }
    return label;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    // Only the Active and Inactive groups are set, so a disabled widget still shows the style's
    // disabled colour.
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    widget->setPalette(palette);
}

void actAsSecondaryWindow(QWidget *window)
{
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    // WindowShortcut makes Escape act only while this window has focus, not when it is pressed in
    // the main window.
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    window->installEventFilter(new CentreOnParentWindow(window));
}
