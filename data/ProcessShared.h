#pragma once

#include <QVariant>

// Values that must be the same for the program and for the engine library it loads at run
// time. Each links its own copy of this library, so such values are kept on the one
// application object they share rather than in a variable of either copy.
QVariant processSharedValue(const char *name);
void setProcessSharedValue(const char *name, const QVariant &value);
