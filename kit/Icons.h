#pragma once

#include <QIcon>
#include <QString>

// Pictures of the program, drawn here so that they need no image plug-in.
namespace Icons {

// The program icon (window, desktop entry).
QIcon program();
// The tree's image list imlSmallIcons: "closed", "cylinder", "leaf", "open", "smlBook".
QIcon smallIcon(const QString &key);
// The toolbar's image list: 1 stop, 2 checking, 3 (unused), 4 run.
QIcon toolbarImage(int index);

} // namespace Icons
