// The MIME mapping of a downloaded message: header block, body text and the flattened part list,
// every text with CR LF line ends.

// GMime (glib) first: Qt's "signals" keyword macro breaks glib's headers.
#include <gmime/gmime.h>

#include "Pop3Component.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// MIMEPARTS counts in 16 bits; parts past this are not listed.
constexpr size_t MaxParts = 32767;

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Bare LF and bare CR become CR LF. Returns the input unchanged (shared) when it has none.
QByteArray withCrLf(QByteArray text)
{
    const char *data = text.constData();
    const qsizetype size = text.size();
    qsizetype extra = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '\r') {
            if (i + 1 < size && data[i + 1] == '\n')
                ++i;
            else
                ++extra;
        } else if (data[i] == '\n') {
            ++extra;
        }
    }
    if (extra == 0)
        return text;
    QByteArray out;
    out.resize(size + extra);
    char *to = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r') {
            *to++ = '\r';
            *to++ = '\n';
            if (i + 1 < size && data[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            *to++ = '\r';
            *to++ = '\n';
        } else {
            *to++ = c;
        }
    }
    return out;
}

// Bytes of unknown or broken encoding: UTF-8 when they are valid UTF-8, else Latin-1.
QString textOf8Bit(const QByteArray &bytes)
{
    if (g_utf8_validate(bytes.constData(), bytes.size(), nullptr))
        return QString::fromUtf8(withCrLf(bytes));
    return QString::fromLatin1(withCrLf(bytes));
}

bool isUtf8Name(const char *charset)
{
    return !charset || !*charset || g_ascii_strcasecmp(charset, "utf-8") == 0
        || g_ascii_strcasecmp(charset, "utf8") == 0 || g_ascii_strcasecmp(charset, "us-ascii") == 0;
}

QString textInCharset(const QByteArray &bytes, const char *charset)
{
    if (bytes.isEmpty())
        return QString();
    if (!isUtf8Name(charset)) {
        iconv_t cd = g_mime_iconv_open("UTF-8", charset);
        if (cd != (iconv_t)-1) {
            char *converted = g_mime_iconv_strndup(cd, bytes.constData(), size_t(bytes.size()));
            g_mime_iconv_close(cd);
            if (converted) {
                QString text = QString::fromUtf8(withCrLf(QByteArray(converted)));
                g_free(converted);
                return text;
            }
        }
    }
    return textOf8Bit(bytes);  // unknown charset or bytes it cannot convert
}

QByteArray bytesOfStream(GMimeStream *stream)
{
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return array ? QByteArray(reinterpret_cast<const char *>(array->data), qsizetype(array->len))
                 : QByteArray();
}

// The decoded content of a leaf part as text; an attached message serialised.
QString contentText(GMimeObject *object)
{
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *embedded = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (!embedded)
            return QString();
        char *serialised = g_mime_object_to_string(GMIME_OBJECT(embedded), nullptr);
        if (!serialised)
            return QString();
        QString text = textOf8Bit(QByteArray(serialised));
        g_free(serialised);
        return text;
    }
    if (!GMIME_IS_PART(object))
        return QString();
    GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(object));
    if (!content)
        return QString();
    GMimeStream *stream = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, stream);
    const QByteArray bytes = bytesOfStream(stream);
    g_object_unref(stream);
    return textInCharset(bytes, g_mime_object_get_content_type_parameter(object, "charset"));
}

bool isType(GMimeObject *object, const char *type, const char *subtype)
{
    GMimeContentType *contentType = g_mime_object_get_content_type(object);
    return contentType && g_mime_content_type_is_type(contentType, type, subtype);
}

QString subtypeOf(GMimeObject *object)
{
    GMimeContentType *contentType = g_mime_object_get_content_type(object);
    const char *subtype = contentType ? g_mime_content_type_get_media_subtype(contentType) : nullptr;
    return subtype ? QString::fromLatin1(subtype).toLower() : QString();
}

// The header block as received: everything before the first empty line.
qsizetype headerBlockLength(const char *data, qsizetype size)
{
    if (size > 0 && data[0] == '\n')
        return 0;
    if (size > 1 && data[0] == '\r' && data[1] == '\n')
        return 0;
    for (const char *p = data; (p = static_cast<const char *>(
                                    std::memchr(p, '\n', size_t(data + size - p))));) {
        const char *next = p + 1;
        if (next < data + size && *next == '\n')
            return next - data;
        if (next + 1 < data + size && next[0] == '\r' && next[1] == '\n')
            return next - data;
        p = next;
        if (p >= data + size)
            break;
    }
    return size;
}

struct GObjectDeleter
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GOwned = std::unique_ptr<T, GObjectDeleter>;

// One parser and one memory stream per thread, reused for every message: a fresh pair costs
// large allocations per message that cost more than parsing a small bounce. Nothing keeps a
// reference to either once a parse has returned.
struct ReusableParser
{
    GByteArray *bytes = g_byte_array_new();
    GMimeStream *stream = g_mime_stream_mem_new_with_byte_array(bytes);  // owns `bytes`
    GMimeParser *parser = g_mime_parser_new();

    ~ReusableParser()
    {
        g_object_unref(parser);
        g_object_unref(stream);
    }

    void load(const char *data, qsizetype size)
    {
        g_byte_array_set_size(bytes, 0);
        g_byte_array_append(bytes, reinterpret_cast<const guint8 *>(data), guint(size));
        // A message larger than twice the last one gives its memory back afterwards.
        g_mime_stream_reset(stream);
        g_mime_parser_init_with_stream(parser, stream);
        g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    }
};

ReusableParser &reusableParser()
{
    initGMime();
    thread_local ReusableParser reusable;
    return reusable;
}

} // namespace

bool parsePop3Message(const char *data, qsizetype size, CPop3Message &out)
{
    initGMime();
    out = CPop3Message();
    if (!data || size < 0)
        return false;

    out.Headers = textOf8Bit(QByteArray::fromRawData(data, headerBlockLength(data, size)));

    // An mbox "From " line some servers leave in front is not a header; GMime would stop at it.
    qsizetype skip = 0;
    if (size >= 5 && std::memcmp(data, "From ", 5) == 0) {
        const void *lineEnd = std::memchr(data, '\n', size_t(size));
        skip = lineEnd ? static_cast<const char *>(lineEnd) - data + 1 : size;
    }
    ReusableParser &reusable = reusableParser();
    reusable.load(data + skip, size - skip);
    GMimeParser *parser = reusable.parser;
    // The top-level entity as a part: a GMimeMessage would also parse every address and date
    // header into objects, which no reader here uses.
    GOwned<GMimeObject> top(g_mime_parser_construct_part(parser, nullptr));
    if (!top)
        return false;
    GMimeObject *body = top.get();
    if (!GMIME_IS_MULTIPART(body)) {
        out.BodyText = contentText(body);
        return true;
    }

    // Depth first, containers left out; an attached message is one leaf.
    std::vector<GMimeObject *> pending{body};
    qsizetype firstPlain = -1;
    qsizetype firstText = -1;
    std::vector<CMimePart> &parts = out.MIMEPARTS.parts;
    while (!pending.empty() && parts.size() < MaxParts) {
        GMimeObject *object = pending.back();
        pending.pop_back();
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart *multipart = GMIME_MULTIPART(object);
            for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i)
                pending.push_back(g_mime_multipart_get_part(multipart, i));
            continue;
        }
        CMimePart part;
        part.ContentSubType = subtypeOf(object);
        part.Content = contentText(object);
        if (isType(object, "text", "*")) {
            if (firstText < 0)
                firstText = qsizetype(parts.size());
            if (firstPlain < 0 && isType(object, "text", "plain"))
                firstPlain = qsizetype(parts.size());
        }
        parts.push_back(std::move(part));
    }
    const qsizetype chosen = firstPlain >= 0 ? firstPlain : firstText;
    if (chosen >= 0)
        out.BodyText = parts[size_t(chosen)].Content;
    return true;
}
