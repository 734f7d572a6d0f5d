#pragma once

#include <QString>

// `text` as one field of a CSV line (RFC 4180): as it is, or in quotes with its quotes doubled
// when it holds a quote, a comma or a line break.
QString csvField(const QString &text);
