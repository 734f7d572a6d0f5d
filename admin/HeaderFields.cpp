/*
 * Turns header fields of a stored message into readable text. field finds the first line with the
 * name, joins its folded continuation lines and passes the value to decodedWords. decodedWords
 * finds each =?charset?B|Q?text?= word with a regular expression and hands it to decodedWord.
 * decodedWord removes any language suffix from the charset, undoes the base64 or Q encoding, and
 * fromCharset turns the bytes into a QString, through Qt's decoders where they know the charset
 * and through iconv otherwise. When any of these steps fails it gives nullopt, and the word then
 * stays as written.
 */
#include "admin/HeaderFields.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <iconv.h>

#include <cctype>
#include <optional>

namespace {

// Q encoding: "_" is a space, "=XX" a byte; nullopt for a "=" not followed by two hex digits.
std::optional<QByteArray> fromQ(const QByteArray &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            bytes += ' ';
        } else if (c != '=') {
            bytes += c;
        } else {
            // A "=" needs two more characters after it. For "=4" at the end of the text, i + 2
            // equals the size, so the word fails instead of reading past the end.
            if (i + 2 >= text.size() || !isxdigit(uchar(text[i + 1])) || !isxdigit(uchar(text[i + 2])))
                return std::nullopt;
            // For example, "=41" gives the byte 0x41. The i += 2 skips both hex digits, and the
            // loop's own increment then moves past them.
            bytes += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        }
    }
    return bytes;
}

// Qt knows the Unicode encodings and Latin-1; the C library's iconv knows the rest.
std::optional<QString> fromCharset(const QByteArray &charset, const QByteArray &bytes)
{
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (decoder.isValid()) {
        QString text = decoder.decode(bytes);
        // Bytes that are invalid in the charset make the whole word fail, so it stays encoded
        // instead of showing replacement characters.
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    const iconv_t converter = iconv_open("UTF-8", charset.constData());
    if (converter == iconv_t(-1))
        return std::nullopt;
    // A UTF-8 character takes at most four bytes, so four bytes per input byte, plus four spare,
    // leaves room to convert. For example, 3 input bytes get a 16-byte buffer.
    QByteArray utf8(bytes.size() * 4 + 4, Qt::Uninitialized);
    // iconv takes a non-const input pointer, but it only moves the pointer forward and does not
    // write through it.
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *out = utf8.data();
    size_t outLeft = size_t(utf8.size());
    // size_t(-1) means an invalid or incomplete sequence, or an output buffer that filled up; the
    // whole word then fails.
    const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (converted == size_t(-1))
        return std::nullopt;
    // outLeft is the unused tail of the buffer. For example, a 16-byte buffer with 10 bytes left
    // holds 6 bytes of UTF-8.
    utf8.truncate(utf8.size() - qsizetype(outLeft));
    return QString::fromUtf8(utf8);
}

std::optional<QString> decodedWord(const QRegularExpressionMatch &word)
{
    QByteArray charset = word.captured(1).toLatin1();
    // An RFC 2231 language suffix is dropped: "utf-8*en" becomes "utf-8".
    if (const qsizetype language = charset.indexOf('*'); language >= 0)
        charset.truncate(language);
    const QByteArray text = word.captured(3).toLatin1();
    std::optional<QByteArray> bytes;
    // Anything other than B is treated as Q, because the pattern lets only B, b, Q and q through.
    if (word.captured(2).compare(QLatin1String("B"), Qt::CaseInsensitive) == 0) {
        const QByteArray::FromBase64Result result =
            QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        // With AbortOnBase64DecodingErrors, bad base64 fails the word instead of having its
        // invalid characters skipped.
        if (result)
            bytes = *result;
    } else {
        bytes = fromQ(text);
    }
    if (!bytes)
        return std::nullopt;
    return fromCharset(charset, *bytes);
}

} // namespace

namespace HeaderFields {

QString field(const QByteArray &header, const QByteArray &name)
{
    const QList<QByteArray> lines = header.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also removes the \r of a CRLF line end.
        const QByteArray line = lines[i].trimmed();
        // The name must be followed directly by ':'. With the name "Subject", "Subject:" matches
        // but "Subject :" does not. A line no longer than the name has no room for the colon.
        if (line.size() <= name.size() || line[name.size()] != ':'
            || qstrnicmp(line.constData(), name.constData(), name.size()) != 0)
            continue;
        QByteArray value = line.mid(name.size() + 1).trimmed();
        // Continuation lines are tested before trimming: each one starts with a space or a tab,
        // and each is joined on with a single space. An empty line ends the field.
        while (i + 1 < lines.size() && !lines[i + 1].isEmpty() && (lines[i + 1][0] == ' ' || lines[i + 1][0] == '\t'))
            value += ' ' + lines[++i].trimmed();
        return decodedWords(value);
    }
    return QString();
}

QString decodedWords(const QByteArray &value)
{
    // The charset and the text may not contain '?' or whitespace, and the encoding is one letter,
    // B or Q, in either case.
    static const QRegularExpression encodedWord(QStringLiteral("=\\?([^?\\s]+)\\?([BbQq])\\?([^?\\s]*)\\?="));
    const QString text = QString::fromUtf8(value);
    QString decoded;
    qsizetype last = 0;
    bool afterWord = false;   // the text since `last` follows an encoded word that decoded
    for (const QRegularExpressionMatch &word : encodedWord.globalMatch(text)) {
        const QStringView between = QStringView(text).mid(last, word.capturedStart() - last);
        const std::optional<QString> plain = decodedWord(word);
        // Whitespace between two words that both decoded is dropped: "=?a?Q?x?= =?a?Q?y?=" gives
        // "xy". Text before the first word, and text after a word that failed, is kept.
        if (!(afterWord && plain && between.trimmed().isEmpty()))
            decoded += between;
        decoded += plain ? *plain : word.captured();
        last = word.capturedEnd();
        afterWord = plain.has_value();
    }
    // This adds the text after the last word, or the whole value when it has no encoded words.
    decoded += QStringView(text).mid(last);
    return decoded;
}

} // namespace HeaderFields
