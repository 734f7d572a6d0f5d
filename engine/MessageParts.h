#pragma once

#include "engine/recognition/PreciseRecognition.h"

#include <QString>
#include <QVector>

class CMimeParts;

// How the recognisers see a downloaded message's MIME parts.
namespace MessageParts {

// The most of one part's text a recogniser reads.
constexpr qint32 MaxChunk = 65534;

// The first part whose subtype contains `kind` (any letter case), or 0.
qint16 find(const CMimeParts &parts, const QString &kind);

// Every part's subtype and text, in order, for the precise recognition.
QVector<MessagePartText> texts(const CMimeParts &parts);

} // namespace MessageParts
