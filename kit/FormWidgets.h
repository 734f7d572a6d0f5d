#pragma once

#include <QColor>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// Small pieces the screens build their controls from.

// The background of the screens' display-only boxes.
inline const QColor kInfoBoxColour(206, 250, 255);

// Gives `widget` the object name tests and style sheets find it by.
template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A disabled box that only shows a value, on the display-only background.
QLineEdit *infoBox(const char *name);
// A box that shows "*" for every character typed.
QLineEdit *passwordBox(const char *name);
// A flat list of one selectable line at a time under `columns`, its lines alternately shaded.
QTreeWidget *listView(const char *name, const QStringList &columns);
// One line of a log list in `colour` (invalid: the list's own). A line wider than the list is
// cut with "..." at its end; its tooltip holds it whole.
QTreeWidgetItem *logLine(const QString &text, const QColor &colour);
// The entries of a drop-down list, in order.
QStringList comboEntries(const QComboBox *list);
// Sets the background a disabled box shows.
void setDisabledBoxColour(QLineEdit *box, const QColor &colour);
// `content` scrolling up and down, never sideways, without a frame of its own: fields that are
// more than the window's least height holds, which squeezed would cut their captions.
QScrollArea *verticalScrollArea(const char *name, QWidget *content);
// A label that wraps instead of widening the frame; `small` for explanations.
QLabel *note(const QString &text, bool small = true);
// Text colour of a label or option, also while its window is inactive.
void setTextColour(QWidget *widget, const QColor &colour);
// A window of its own that belongs to the main window (an address's bounces, trends, mail that
// was not recognised): Escape closes it, and each time it is shown it opens centred on the
// window its parent is in, not where the window system puts new windows.
void actAsSecondaryWindow(QWidget *window);
