#pragma once

#include <QString>

// A stored bounce class ("hard", "soft", ...) as the screens show it; empty stays empty (rows of
// earlier versions stored none), and a class the program does not know shows as stored.
QString bounceClassCaption(const QString &bounceClass);
