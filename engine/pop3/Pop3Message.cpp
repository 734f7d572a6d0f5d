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

// True when every CR is followed by LF and every LF follows a CR. memchr keeps the common
// case (text that arrived with CR LF) at memory speed.
bool hasOnlyCrLf(const char *data, qsizetype size)
{
    const char *end = data + size;
    for (const char *p = data; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))));
         ++p)
        if (p == data || p[-1] != '\r')
            return false;
    for (const char *p = data; (p = static_cast<const char *>(std::memchr(p, '\r', size_t(end - p))));
         ++p)
        if (p + 1 == end || p[1] != '\n')
            return false;
    return true;
}

// Bare LF and bare CR become CR LF.
QByteArray withCrLf(const char *data, qsizetype size)
{
    QByteArray out;
    out.resize(size * 2);  // the worst case: every byte a bare line end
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
    out.resize(to - out.constData());
    return out;
}

bool isAscii(const char *data, qsizetype size)
{
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < size; ++i)
        if (data[i] & 0x80)
            return false;
    return true;
}

// Text in UTF-8 (or ASCII) when it is valid UTF-8, else Latin-1: the reading of 8-bit bytes
// of unknown or broken encoding. Line ends become CR LF.
QString textOf8Bit(const char *data, qsizetype size)
{
    if (size <= 0)
        return QString();
    QByteArray normalised;
    if (!hasOnlyCrLf(data, size)) {
        normalised = withCrLf(data, size);
        data = normalised.constData();
        size = normalised.size();
    }
    if (isAscii(data, size))
        return QString::fromLatin1(data, size);
    if (g_utf8_validate(data, gssize(size), nullptr))
        return QString::fromUtf8(data, size);
    return QString::fromLatin1(data, size);
}

bool isUtf8Name(const char *charset)
{
    return !charset || !*charset || g_ascii_strcasecmp(charset, "utf-8") == 0
        || g_ascii_strcasecmp(charset, "utf8") == 0 || g_ascii_strcasecmp(charset, "us-ascii") == 0;
}

// Charsets in which pure ASCII bytes mean ASCII text, so a conversion can be skipped.
bool asciiCompatible(const char *charset)
{
    for (const char *prefix : {"utf-16", "utf16", "utf-32", "utf32", "utf-7", "utf7", "ucs", "unicode",
                               "iso-2022", "hz"})
        if (g_ascii_strncasecmp(charset, prefix, std::strlen(prefix)) == 0)
            return false;
    return true;
}

QString textInCharset(const char *data, qsizetype size, const char *charset)
{
    if (size <= 0)
        return QString();
    if (!isUtf8Name(charset) && !(asciiCompatible(charset) && isAscii(data, size))) {
        iconv_t cd = g_mime_iconv_open("UTF-8", charset);
        if (cd != (iconv_t)-1) {
            char *converted = g_mime_iconv_strndup(cd, data, size_t(size));
            g_mime_iconv_close(cd);
            if (converted) {
                QString text = textOf8Bit(converted, qsizetype(std::strlen(converted)));
                g_free(converted);
                return text;
            }
        }
    }
    return textOf8Bit(data, size);  // UTF-8, ASCII, unknown charset, or bytes it cannot convert
}

// Where the part that starts at `from` ends: before the line break of the next line that
// begins with "--boundary", or at the end of the message.
qsizetype partEnd(const char *data, qsizetype size, qsizetype from, const QByteArray &boundary)
{
    const QByteArray marker = "\n--" + boundary;
    const qsizetype found = QByteArrayView(data, size).indexOf(marker, from);
    if (found < 0)
        return size;
    return found > from && data[found - 1] == '\r' ? found - 1 : found;
}

// The decoded content of a leaf part as text. An attached message is its bytes as received
// (`data` is what the parser read, `boundary` that of the enclosing multipart).
QString contentText(GMimeObject *object, const char *data, qsizetype size, const QByteArray &boundary)
{
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *embedded = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (!embedded)
            return QString();
        GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(embedded));
        GMimeHeader *first = headers && g_mime_header_list_get_count(headers) > 0
            ? g_mime_header_list_get_header_at(headers, 0) : nullptr;
        const gint64 begin = first ? g_mime_header_get_offset(first) : -1;
        if (begin >= 0 && begin < size && !boundary.isEmpty()) {
            const qsizetype end = partEnd(data, size, qsizetype(begin), boundary);
            return textOf8Bit(data + begin, end - qsizetype(begin));
        }
        char *serialised = g_mime_object_to_string(GMIME_OBJECT(embedded), nullptr);
        if (!serialised)
            return QString();
        QString text = textOf8Bit(serialised, qsizetype(std::strlen(serialised)));
        g_free(serialised);
        return text;
    }
    if (!GMIME_IS_PART(object))
        return QString();
    GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(object));
    if (!content)
        return QString();
    GOwned<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    if (!bytes)
        return QString();
    return textInCharset(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len),
                         g_mime_object_get_content_type_parameter(object, "charset"));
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

// One parser and one memory stream per thread, reused for every message: a fresh pair costs
// large allocations per message that cost more than parsing a small bounce. Nothing keeps a
// reference to either once a parse has returned.
struct ReusableParser
{
    GByteArray *bytes = nullptr;
    GMimeStream *stream = nullptr;
    GMimeParser *parser = nullptr;

    ReusableParser() { create(); }
    ~ReusableParser() { destroy(); }

    void create()
    {
        bytes = g_byte_array_new();
        stream = g_mime_stream_mem_new_with_byte_array(bytes);  // owns `bytes`
        parser = g_mime_parser_new();
    }

    void destroy()
    {
        g_object_unref(parser);
        g_object_unref(stream);
    }

    void load(const char *data, qsizetype size)
    {
        g_byte_array_set_size(bytes, 0);
        g_byte_array_append(bytes, reinterpret_cast<const guint8 *>(data), guint(size));
        g_mime_stream_reset(stream);
        g_mime_parser_init_with_stream(parser, stream);
        g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    }

    // The buffer keeps the size of the largest message so far; a large one gives it back.
    void release(qsizetype size)
    {
        if (size > 1024 * 1024) {
            destroy();
            create();
        }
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

    out.Headers = textOf8Bit(data, headerBlockLength(data, size));

    // An mbox "From " line some servers leave in front is not a header; GMime would stop at it.
    qsizetype skip = 0;
    if (size >= 5 && std::memcmp(data, "From ", 5) == 0) {
        const void *lineEnd = std::memchr(data, '\n', size_t(size));
        skip = lineEnd ? static_cast<const char *>(lineEnd) - data + 1 : size;
    }
    const char *parsed = data + skip;
    const qsizetype parsedSize = size - skip;
    ReusableParser &reusable = reusableParser();
    reusable.load(parsed, parsedSize);
    struct Release
    {
        ReusableParser &reusable;
        qsizetype size;
        ~Release() { reusable.release(size); }
    } release{reusable, parsedSize};
    GMimeParser *parser = reusable.parser;
    // The top-level entity as a part: a GMimeMessage would also parse every address and date
    // header into objects, which no reader here uses.
    GOwned<GMimeObject> top(g_mime_parser_construct_part(parser, nullptr));
    if (!top)
        return false;
    GMimeObject *body = top.get();
    if (!GMIME_IS_MULTIPART(body)) {
        out.BodyText = contentText(body, parsed, parsedSize, QByteArray());
        return true;
    }

    // Depth first, containers left out; an attached message is one leaf.
    struct Pending
    {
        GMimeObject *object;
        GMimeMultipart *parent;
    };
    std::vector<Pending> pending{{body, nullptr}};
    qsizetype firstPlain = -1;
    qsizetype firstText = -1;
    std::vector<CMimePart> &parts = out.MIMEPARTS.parts;
    while (!pending.empty() && parts.size() < MaxParts) {
        const Pending next = pending.back();
        pending.pop_back();
        GMimeObject *object = next.object;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart *multipart = GMIME_MULTIPART(object);
            for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i)
                pending.push_back({g_mime_multipart_get_part(multipart, i), multipart});
            continue;
        }
        CMimePart part;
        part.ContentSubType = subtypeOf(object);
        const char *boundary = next.parent ? g_mime_multipart_get_boundary(next.parent) : nullptr;
        part.Content = contentText(object, parsed, parsedSize,
                                   boundary ? QByteArray::fromRawData(boundary, qsizetype(std::strlen(boundary)))
                                            : QByteArray());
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
