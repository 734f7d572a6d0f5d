#include "kit/FormWidgets.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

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
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x20, 0x20, 0x20));
    box->setPalette(palette);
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
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    widget->setPalette(palette);
}
