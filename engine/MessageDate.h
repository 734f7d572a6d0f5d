#pragma once

#include <QDateTime>
#include <QString>

// The Date field of a message's header block (RFC 5322), comments and the day name left out;
// invalid when the block has none or it cannot be read.
QDateTime messageDate(const QString &headers);
