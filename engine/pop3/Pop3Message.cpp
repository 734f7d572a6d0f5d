// The MIME mapping of a downloaded message: header block, body text and the flattened part list,
// every text with CR LF line ends and without NUL characters.

// GMime (glib) first: Qt's "signals" keyword macro breaks glib's headers.
#include <gmime/gmime.h>

#include "engine/pop3/Pop3Component.h"

#include <QByteArrayList>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <new>
#include <vector>

namespace {

// MIMEPARTS counts in 16 bits; parts past this are not listed.
constexpr size_t MaxParts = 32767;

// The subtypes of message/ that GMime parses as a whole message of their own.
const char *const kAttachedMessageSubtypes[] = {"rfc822", "news", "global"};
// A type of this program's own under which GMime still parses an attached message.
const char kParsedMessageSubtype[] = "x-vandrel-parsed";

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        // An attached message is read here as the bytes it arrived as: GMime's parse of it
        // into a message of objects (each header one, every address list) cost a bounce as
        // much as its own parse, for one offset. It is parsed only where its first line is
        // no header field (attachedMessageText).
        for (const char *subtype : kAttachedMessageSubtypes)
            g_mime_object_register_type("message", subtype, GMIME_TYPE_PART);
        g_mime_object_register_type("message", kParsedMessageSubtype, GMIME_TYPE_MESSAGE_PART);
    });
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

// True when every CR is followed by LF, every LF follows a CR and there is no NUL. memchr keeps
// the common case (text that arrived with CR LF) at memory speed.
bool isEngineText(const char *data, qsizetype size)
{
    const char *end = data + size;
    if (std::memchr(data, '\0', size_t(size)))
        return false;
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

// Bare LF and bare CR become CR LF; NUL bytes are dropped, because every later step (the
// recognisers' searches, the database driver) would end the text there.
QByteArray asEngineText(const char *data, qsizetype size)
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
        } else if (c != '\0') {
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
// of unknown or broken encoding. Line ends become CR LF, NUL characters are dropped.
QString textOf8Bit(const char *data, qsizetype size)
{
    if (size <= 0)
        return QString();
    QByteArray normalised;
    if (!isEngineText(data, size)) {
        normalised = asEngineText(data, size);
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

// `data` converted to UTF-8, its length kept: the converted text may hold NUL characters. An
// incomplete sequence at the end is dropped; false on bytes the charset does not have.
bool convertToUtf8(iconv_t cd, const char *data, qsizetype size, QByteArray &out)
{
    out.resize(size * 2 + 16);
    char *in = const_cast<char *>(data);
    size_t inLeft = size_t(size);
    size_t written = 0;
    bool flushed = false;
    while (!flushed) {
        char *to = out.data() + written;
        size_t outLeft = size_t(out.size()) - written;
        size_t result;
        if (inLeft > 0) {
            result = iconv(cd, &in, &inLeft, &to, &outLeft);
        } else {
            result = iconv(cd, nullptr, nullptr, &to, &outLeft);  // ends a shift state
            flushed = result != size_t(-1);
        }
        const int error = errno;
        written = size_t(to - out.data());
        if (result != size_t(-1))
            continue;
        if (error == E2BIG)
            out.resize(out.size() + qsizetype(inLeft) * 2 + 16);
        else if (error == EINVAL)
            inLeft = 0;
        else
            return false;
    }
    out.resize(qsizetype(written));
    return true;
}

// glibc loads a charset's converter module with the first converter opened for it and unloads
// it soon after the last one is closed. GMime opens and closes a converter for every encoded
// header and parameter, so a mailbox of such bounces loaded and unloaded modules (with their
// file lookups and TLB shoot-downs) for nearly every message. One converter kept open per
// charset met keeps its module loaded; a few dozen are all real mail names.
class CharsetModules
{
public:
    void keep(const char *name, qsizetype length)
    {
        if (length <= 0 || length > MaxNameLength)
            return;
        const QByteArray charset = QByteArray(name, length).toLower();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_met.size() >= MaxNames || m_met.contains(charset))
            return;
        m_met.append(charset);
        iconv_t cd = g_mime_iconv_open("UTF-8", charset.constData());
        (void)cd;   // never closed: that is the point
    }

private:
    static constexpr qsizetype MaxNameLength = 40;
    static constexpr qsizetype MaxNames = 64;
    std::mutex m_mutex;
    QByteArrayList m_met;   // tried, loaded or not
};

CharsetModules &charsetModules()
{
    static CharsetModules modules;
    return modules;
}

bool isCharsetNameChar(char c)
{
    return std::isalnum(uchar(c)) || std::strchr("!#$%&'+^_`{}~.-:", c);
}

// Keeps loaded the module of every charset the message names, in encoded words ("=?name?")
// and in charset parameters, before GMime's decoding opens converters for them.
void keepCharsetModulesOf(const char *data, qsizetype size)
{
    const char *end = data + size;
    for (const char *p = data; (p = static_cast<const char *>(std::memchr(p, '=', size_t(end - p)))); ++p) {
        const char *name = nullptr;
        if (p + 1 < end && p[1] == '?') {
            name = p + 2;
        } else if (p - data >= 7 && g_ascii_strncasecmp(p - 7, "charset", 7) == 0) {
            name = p + 1;
            if (name < end && *name == '"')
                ++name;
        }
        if (!name)
            continue;
        const char *stop = name;
        while (stop < end && isCharsetNameChar(*stop))
            ++stop;
        charsetModules().keep(name, stop - name);
    }
}

QString textInCharset(const char *data, qsizetype size, const char *charset)
{
    if (size <= 0)
        return QString();
    if (!isUtf8Name(charset) && !(asciiCompatible(charset) && isAscii(data, size))) {
        iconv_t cd = g_mime_iconv_open("UTF-8", charset);
        if (cd != (iconv_t)-1) {
            QByteArray converted;
            const bool done = convertToUtf8(cd, data, size, converted);
            g_mime_iconv_close(cd);
            if (done)
                return textOf8Bit(converted.constData(), converted.size());
        }
    }
    return textOf8Bit(data, size);  // UTF-8, ASCII, unknown charset, or bytes it cannot convert
}

// Where the part that starts at `from` ends: before the line break of the next line that
// begins with "--boundary", or at the end of the message (always, without a boundary).
qsizetype partEnd(const char *data, qsizetype size, qsizetype from, const QByteArray &boundary)
{
    if (boundary.isEmpty())
        return size;
    const QByteArray marker = "\n--" + boundary;
    const qsizetype found = QByteArrayView(data, size).indexOf(marker, from);
    if (found < 0)
        return size;
    return found > from && data[found - 1] == '\r' ? found - 1 : found;
}

// Where an attached message's first header line is in what the parser read; -1 when it has
// none. GMime keeps its Content-* lines with its body part, so both lists are looked at.
gint64 firstHeaderOffset(GMimeMessage *embedded)
{
    gint64 first = -1;
    for (GMimeObject *object : {GMIME_OBJECT(embedded), g_mime_message_get_mime_part(embedded)}) {
        GMimeHeaderList *headers = object ? g_mime_object_get_header_list(object) : nullptr;
        const int count = headers ? g_mime_header_list_get_count(headers) : 0;
        for (int i = 0; i < count; ++i) {
            const gint64 offset = g_mime_header_get_offset(g_mime_header_list_get_header_at(headers, i));
            if (offset >= 0 && (first < 0 || offset < first))
                first = offset;
        }
    }
    return first;
}

// "Name: value", the name made of the letters, digits and punctuation that header names use
// (RFC 5322 allows more, but then "<jo@example.org>: unknown" would be a header).
bool isHeaderField(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 1)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const char c = line[i];
        if (!std::isalnum(uchar(c)) && c != '-' && c != '_' && c != '.')
            return false;
    }
    return true;
}

// The text of an attached message that GMime has parsed into objects.
QString parsedMessageText(GMimeMessage *embedded, const char *data, qsizetype size, const QByteArray &boundary,
                          gint64 base)
{
    const gint64 begin = firstHeaderOffset(embedded);
    if (begin >= 0 && base + begin < size) {
        const qsizetype from = qsizetype(base + begin);
        return textOf8Bit(data + from, partEnd(data, size, from, boundary) - from);
    }
    char *serialised = g_mime_object_to_string(GMIME_OBJECT(embedded), nullptr);
    if (!serialised)
        return QString();
    QString text = textOf8Bit(serialised, qsizetype(std::strlen(serialised)));
    g_free(serialised);
    return text;
}

// The text of an attached message, kept as a leaf part: its bytes as received from its first
// header line on, which is nearly always the first line of the content. Anything else (blank
// lines, an mbox "From " line, an encoded body) is left to GMime's reading of a message.
QString attachedMessageText(GMimePart *part, const char *data, qsizetype size, const QByteArray &boundary)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    GMimeStream *stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!stream)
        return QString();
    const gint64 start = stream->bound_start;
    if (start < 0 || start > size)
        return QString();
    const qsizetype from = qsizetype(start);
    const char *lineEnd = static_cast<const char *>(std::memchr(data + from, '\n', size_t(size - from)));
    const qsizetype firstLine = lineEnd ? lineEnd - (data + from) : size - from;
    if (isHeaderField(QByteArrayView(data + from, firstLine)))
        return textOf8Bit(data + from, partEnd(data, size, from, boundary) - from);
    // Parsed as GMime parses an attached message, from a copy that declares it one.
    const gint64 end = stream->bound_end < from || stream->bound_end > size ? size : stream->bound_end;
    const QByteArray declared = QByteArrayLiteral("Content-Type: message/") + kParsedMessageSubtype + "\r\n\r\n";
    const QByteArray copy = declared + QByteArray::fromRawData(data + from, qsizetype(end) - from);
    GOwned<GMimeStream> bytes(g_mime_stream_mem_new_with_buffer(copy.constData(), size_t(copy.size())));
    GOwned<GMimeParser> parser(g_mime_parser_new_with_stream(bytes.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GOwned<GMimeObject> entity(g_mime_parser_construct_part(parser.get(), nullptr));
    GMimeMessage *embedded = entity && GMIME_IS_MESSAGE_PART(entity.get())
        ? g_mime_message_part_get_message(GMIME_MESSAGE_PART(entity.get()))
        : nullptr;
    return embedded ? parsedMessageText(embedded, data, size, boundary, start - declared.size()) : QString();
}

bool isAttachedMessage(GMimeObject *object)
{
    GMimeContentType *contentType = g_mime_object_get_content_type(object);
    if (!contentType || !g_mime_content_type_is_type(contentType, "message", "*"))
        return false;
    for (const char *subtype : kAttachedMessageSubtypes)
        if (g_mime_content_type_is_type(contentType, "message", subtype))
            return true;
    return false;
}

// The decoded content of a leaf part as text. An attached message is its bytes as received
// from its first header line on (`data` is what the parser read, `boundary` that of the
// enclosing multipart, empty for the top-level entity).
QString contentText(GMimeObject *object, const char *data, qsizetype size, const QByteArray &boundary)
{
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *embedded = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        return embedded ? parsedMessageText(embedded, data, size, boundary, 0) : QString();
    }
    if (!GMIME_IS_PART(object))
        return QString();
    if (isAttachedMessage(object))
        return attachedMessageText(GMIME_PART(object), data, size, boundary);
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

bool isStructureField(QByteArrayView line)
{
    return (line.size() >= 8 && g_ascii_strncasecmp(line.data(), "content-", 8) == 0)
        || (line.size() >= 13 && g_ascii_strncasecmp(line.data(), "mime-version:", 13) == 0);
}

// Appends the lines of the header block `data` (`length` bytes, up to its empty line) that
// GMime's reading of the structure depends on: the Content-* fields and MIME-Version, each with
// its folded lines. GMime makes an object of every header line it reads, and a bounce's
// Received lines alone cost more to make and free than the rest of its parse. False, with
// something appended, when a line is neither a field nor a folded line: such a block is read
// whole, as GMime reads it.
bool appendStructureHeaders(const char *data, qsizetype length, GByteArray *to)
{
    bool keep = false;
    for (qsizetype at = 0; at < length;) {
        const char *lineEnd = static_cast<const char *>(std::memchr(data + at, '\n', size_t(length - at)));
        const qsizetype next = lineEnd ? lineEnd - data + 1 : length;
        const QByteArrayView line(data + at, next - at);
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (at == 0)
                return false;
        } else if (isHeaderField(line)) {
            keep = isStructureField(line);
        } else {
            return false;
        }
        if (keep)
            g_byte_array_append(to, reinterpret_cast<const guint8 *>(line.data()), guint(line.size()));
        at = next;
    }
    return true;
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

    // Hands GMime the message with only the top-level header lines its reading of the
    // structure depends on; view() is what it reads.
    void load(const char *data, qsizetype size)
    {
        g_byte_array_set_size(bytes, 0);
        const qsizetype headers = headerBlockLength(data, size);
        if (headers < size && appendStructureHeaders(data, headers, bytes)) {
            g_byte_array_append(bytes, reinterpret_cast<const guint8 *>(data + headers), guint(size - headers));
        } else {
            g_byte_array_set_size(bytes, 0);
            g_byte_array_append(bytes, reinterpret_cast<const guint8 *>(data), guint(size));
        }
        g_mime_stream_reset(stream);
        g_mime_parser_init_with_stream(parser, stream);
        g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    }

    QByteArrayView view() const { return {reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len)}; }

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

// Where the body starts: after the header block and the empty line that ends it.
qsizetype bodyOffset(const char *data, qsizetype size)
{
    const qsizetype block = headerBlockLength(data, size);
    if (block < size && data[block] == '\n')
        return block + 1;
    if (block + 1 < size && data[block] == '\r' && data[block + 1] == '\n')
        return block + 2;
    return size;
}

// An mbox envelope line that some servers leave in front ("From ", or ">From " once quoted)
// is not a header; GMime would refuse the message for it.
qsizetype envelopeLineLength(const char *data, qsizetype size)
{
    const qsizetype prefix = size > 0 && data[0] == '>' ? 1 : 0;
    if (size < prefix + 5 || std::memcmp(data + prefix, "From ", 5) != 0)
        return 0;
    const void *lineEnd = std::memchr(data, '\n', size_t(size));
    return lineEnd ? static_cast<const char *>(lineEnd) - data + 1 : size;
}

// The lines of a header block that read as header fields, each with its folded continuation
// lines; the others are left out.
QByteArray headerFieldLines(const char *data, qsizetype size)
{
    QByteArray fields;
    bool inField = false;
    for (const QByteArray &line : asEngineText(data, size).split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        const bool continuation = text.startsWith(' ') || text.startsWith('\t');
        inField = continuation ? inField : isHeaderField(text);
        if (inField && !text.isEmpty())
            fields += text + "\r\n";
    }
    return fields;
}

// The multipart's parts depth first, containers left out, an attached message one leaf; the
// body text is the first text/plain part's, else the first text/* part's.
void mapParts(GMimeObject *top, const char *parsed, qsizetype parsedSize, CPop3Message &out)
{
    struct Pending
    {
        GMimeObject *object;
        GMimeMultipart *parent;
    };
    std::vector<Pending> pending{{top, nullptr}};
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
}

void mapMessage(const char *data, qsizetype size, CPop3Message &out)
{
    const qsizetype headerLength = headerBlockLength(data, size);
    const qsizetype skip = envelopeLineLength(data, size);
    keepCharsetModulesOf(data + skip, size - skip);
    ReusableParser &reusable = reusableParser();
    reusable.load(data + skip, size - skip);
    const char *parsed = reusable.view().data();
    const qsizetype parsedSize = reusable.view().size();
    struct Release
    {
        ReusableParser &reusable;
        qsizetype size;
        ~Release() { reusable.release(size); }
    } release{reusable, parsedSize};
    // The top-level entity as a part: a GMimeMessage would also parse every address and date
    // header into objects, which no reader here uses.
    GOwned<GMimeObject> top(g_mime_parser_construct_part(reusable.parser, nullptr));
    if (!top) {
        // Still ordinary text that may name the failed recipient.
        const QByteArray fields = headerFieldLines(data, headerLength);
        out.Headers = textOf8Bit(fields.constData(), fields.size());
        out.BodyText = textOf8Bit(data, size);
        return;
    }
    out.Headers = textOf8Bit(data, headerLength);
    if (!GMIME_IS_MULTIPART(top.get())) {
        out.BodyText = contentText(top.get(), parsed, parsedSize, QByteArray());
    } else if (g_mime_multipart_get_count(GMIME_MULTIPART(top.get())) == 0) {
        // The declared boundary never appears: the report is in what follows the header block.
        const qsizetype body = bodyOffset(parsed, parsedSize);
        out.BodyText = textOf8Bit(parsed + body, parsedSize - body);
    } else {
        mapParts(top.get(), parsed, parsedSize, out);
    }
}

} // namespace

bool parsePop3Message(const char *data, qsizetype size, CPop3Message &out)
{
    out = CPop3Message();
    if (!data || size < 0)
        return false;
    try {
        initGMime();
        mapMessage(data, size, out);
        return true;
    } catch (const std::bad_alloc &) {
        out = CPop3Message();
        return false;
    }
}
