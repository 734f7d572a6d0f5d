#pragma once

#include <QString>

// The numbered string table of the menus. Unknown numbers give an empty text.
QString LoadResString(int id);
