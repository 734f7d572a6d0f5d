#pragma once

#include <QByteArray>
#include <QString>

// Header fields of an archived message as a person reads them.
namespace HeaderFields {

// The value of the first field `name` of a header block, continuation lines joined and encoded
// words decoded; letter case of the name ignored. Empty when the block has no such field.
QString field(const QByteArray &header, const QByteArray &name);

// `value` with its encoded words (RFC 2047: =?charset?B|Q?text?=) decoded. The space between two
// encoded words goes; a word whose charset is unknown or whose text does not decode stays as
// written.
QString decodedWords(const QByteArray &value);

} // namespace HeaderFields
