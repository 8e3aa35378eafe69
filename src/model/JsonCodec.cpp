/*
 * Reads JSON into a flat array of Nodes and writes it back through Writer and Encoder. Parser
 * makes one pass; each value becomes a Node with its type, its offset and length in the bytes, and
 * an `end` index just past its last descendant. Children thus follow their parent, and a reader
 * skips a value by jumping to its `end`. Document owns the bytes and nodes, and Decoder turns
 * nodes into typed values, reusing short strings and small objects it has already built. In large
 * documents, objects that are array elements are only parsed when read. parseDocument and
 * serialize go through QJsonDocument instead.
 */
#include "model/JsonCodec.h"

#include "model/ShortestDecimal.h"
#include "model/Strings.h"
#include "platform/core/AllocatorArenas.h"
#include "platform/core/JsonByteOrderMarks.h"
#include "platform/core/JsonTextWriter.h"

#include <QJsonParseError>
#include <QStringDecoder>
#include <QUtf8StringView>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace quorvin::json_detail {

// Keys are joined with dots and indexes written in brackets: segments "items" and 2, with last key
// "id", give "items[2].id". A leading index gives "[0].name".
QString Path::render(const char *lastKey) const
{
    QString text;
    const auto appendKey = [&text](const char *key) {
        if (!text.isEmpty()) {
            text += u'.';
        }
        text += QString::fromUtf8(key); // keys of free-form maps may be any text
    };
    for (const Segment &segment : m_segments) {
        if (segment.key) {
            appendKey(segment.key);
        } else {
            text += u'[' + QString::number(segment.index) + u']';
        }
    }
    if (lastKey) {
        appendKey(lastKey);
    }
    return text;
}

// Always throws; the rendered path, with lastKey appended, tells where the value was.
void fail(JSONCodingError::Code code, const Path &path, const QString &reason, const char *lastKey)
{
    throw JSONCodingError(code, path.render(lastKey), reason);
}

// `first` belongs to the caller's object and is cleared here, so the next key gets its comma. The
// key bytes go out as they are, without escaping, followed by the colon.
void Writer::key(const char *key, bool &first)
{
    if (!first) {
        out.append(',');
    }
    first = false;
    out.append('"');
    out.append(key);
    out.append("\":", 2);
}

void Writer::string(const QString &text)
{
    JsonTextWriter(out).string(text);
}

void Encoder::value(const DigestText &v)
{
    // A kept digest goes out as one 66-byte run, a quote, 64 digits and a quote, with no QString
    // between. Any other text goes through the escaping writer.
    char digits[66];
    if (v.writeHex(digits + 1)) {
        digits[0] = '"';
        digits[65] = '"';
        w.out.append(digits, 66);
    } else {
        w.string(v.toString());
    }
}

void Writer::integer(qint64 value)
{
    out.append(QByteArray::number(value));
}

// JSON has no text for NaN or the infinities, so they stop the encoding with the value's path.
void Writer::number(double value, const Path &path)
{
    if (!std::isfinite(value)) {
        fail(JSONCodingError::Encoding, path, u"non-finite number"_s);
    }
    out.append(shortestDecimal(value));
}

void Writer::jsonValue(const JSONValue &value, Path &path)
{
    switch (value.kind()) {
    case JSONValue::Kind::Null:
        null();
        return;
    case JSONValue::Kind::Bool:
        boolean(*value.boolValue());
        return;
    case JSONValue::Kind::Number:
        number(*value.numberValue(), path);
        return;
    case JSONValue::Kind::String:
        string(*value.stringValue());
        return;
    case JSONValue::Kind::Array: {
        const auto &array = *value.arrayValue();
        put('[');
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i) {
                put(',');
            }
            path.push(i);
            jsonValue(array[i], path);
            path.pop();
        }
        put(']');
        return;
    }
    case JSONValue::Kind::Object: {
        const auto &object = *value.objectValue();
        put('{');
        bool first = true;
        for (auto it = object.cbegin(); it != object.cend(); ++it) {
            if (!first) {
                put(',');
            }
            first = false;
            string(it.key());
            put(':');
            // The path keeps a pointer to these bytes, so `key` must live until the pop below.
            const QByteArray key = it.key().toUtf8();
            path.push(key.constData());
            jsonValue(it.value(), path);
            path.pop();
        }
        put('}');
        return;
    }
    }
}

void Encoder::value(const JSONObject &v)
{
    w.jsonValue(JSONValue(v), path);
}

namespace {

constexpr int maximumDepth = 512;

// UTF-8 to text, keeping a U+FEFF at the start: QString::fromUtf8 drops it as a byte-order mark,
// but inside a string it is part of the text.
QString fromUtf8Text(const char *data, qsizetype length)
{
    if (length >= 3 && quint8(data[0]) == 0xEF && quint8(data[1]) == 0xBB && quint8(data[2]) == 0xBF) {
        QStringDecoder decoder(
            QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(data, length));
    }
    return QString::fromUtf8(data, length);
}

// The text of a string token's content, escapes resolved. A \u escape of a lone surrogate is
// kept as that code unit, as Qt's parser does; the writer escapes it again, so it survives a round
// trip.
QString unescape(const char *data, quint32 length, bool escaped)
{
    if (!escaped) {
        return fromUtf8Text(data, length);
    }
    QString out;
    out.reserve(length);
    const char *p = data;
    const char *end = data + length;
    const char *run = p;
    // The parser has already checked that four hex digits follow; `c | 0x20` folds 'A'..'F' into
    // 'a'..'f'.
    const auto hex4 = [](const char *at) {
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = at[i];
            unit = char16_t(unit * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10));
        }
        return unit;
    };
    // Plain bytes gather into a run that is decoded in one piece at the next backslash or the end,
    // so a multi-byte UTF-8 sequence is never split.
    while (p < end) {
        if (*p != '\\') {
            ++p;
            continue;
        }
        out.append(fromUtf8Text(run, p - run));
        ++p;
        switch (*p) {
        case 'b':
            out.append(u'\b');
            break;
        case 'f':
            out.append(u'\f');
            break;
        case 'n':
            out.append(u'\n');
            break;
        case 'r':
            out.append(u'\r');
            break;
        case 't':
            out.append(u'\t');
            break;
        case 'u':
            out.append(QChar(hex4(p + 1)));
            // With the ++p below, this moves past the 'u' and its four digits.
            p += 4;
            break;
        default: // '"', '\\', '/'
            out.append(QLatin1Char(*p));
        }
        ++p;
        run = p;
    }
    out.append(fromUtf8Text(run, end - run));
    return out;
}

// Passes over the bytes of a string's text that need no closer look, 16 at a time: most of an
// answer's bytes are text, and a byte-by-byte scan of them was the parser's largest cost. Stops at
// the first quote, backslash or control character, or where fewer than 16 bytes are left, and
// notes whether any byte passed is non-ASCII, for the text's UTF-8 to be checked.
const char *skipPlainText(const char *p, const char *end, bool &nonAscii)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    unsigned high = 0;
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // min(byte, 0x1F) equals the byte only for 0x00..0x1F, an unsigned compare that SSE2 has
        // no instruction for.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
        const __m128i stop
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        const auto stopMask = unsigned(_mm_movemask_epi8(stop));
        const auto highMask = unsigned(_mm_movemask_epi8(bytes));
        if (stopMask != 0) {
            // The first stop byte's position is the number of plain bytes, and only their high
            // bits count: a stop at byte 3 keeps mask 0b111.
            const int plain = std::countr_zero(stopMask);
            high |= highMask & ((1u << plain) - 1);
            p += plain;
            break;
        }
        high |= highMask;
        p += 16;
    }
    nonAscii |= high != 0;
#else
    // The caller's byte loop reads them all.
    (void)end;
    (void)nonAscii;
#endif
    return p;
}

// A recursive-descent parser with one cursor m_p over [m_begin, m_end). Each value method consumes
// exactly one JSON value and leaves m_p just after it. Errors report the cursor's offset from the
// document's start.
class Parser {
public:
    // With `deferElements`, an object that is an element of an array is checked but becomes one
    // node of its span, to be parsed on its own when it is read.
    Parser(const QByteArray &bytes, std::vector<Node> &nodes, bool deferElements)
        : m_begin(bytes.constData())
        , m_p(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
        , m_nodes(nodes)
        , m_deferElements(deferElements)
    {
    }

    void parse()
    {
        // A byte order mark is tolerated at the start, as Qt's parser does.
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0) {
            m_p += 3;
        }
        value(0);
        skipSpace();
        if (m_p != m_end) {
            error("unexpected text after the value");
        }
    }

    // The nodes of one deferred element, offsets still counted from the start of the document.
    // The whole document was checked when it was read, so this cannot fail.
    void parseElement(const Node &element)
    {
        // m_begin is unchanged, so the element's nodes get document-wide offsets; only the window
        // being read moves.
        m_p = m_begin + element.start;
        m_end = m_p + element.length;
        value(0);
    }

private:
    [[noreturn]] void error(const char *what)
    {
        throw JSONCodingError(JSONCodingError::Decoding, QString(),
            u"not valid JSON: "_s + QLatin1StringView(what) + u" at offset "_s + QString::number(m_p - m_begin));
    }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) {
            ++m_p;
        }
    }

    // Inside a deferred element nothing is recorded: the indexes returned there mean nothing.
    quint32 push(Node::Type type, const char *start)
    {
        // While a deferred element is checked nothing is pushed, and close and setSpan write
        // nothing either.
        if (m_checkingOnly) {
            return 0;
        }
        // Indexes and `end` values are 32-bit, and `end` can be one past the last index, so the
        // count stays below the largest quint32.
        if (m_nodes.size() >= std::numeric_limits<quint32>::max() - 1) {
            error("document too large");
        }
        m_nodes.push_back(Node {type, false, false, false, quint32(start - m_begin), 0, 0, 0});
        return quint32(m_nodes.size() - 1);
    }
    void close(quint32 index)
    {
        if (!m_checkingOnly) {
            // `end` is the index the next node will get, so it spans every node pushed since this
            // one; a scalar just pushed gets its own index plus one.
            m_nodes[index].end = quint32(m_nodes.size());
        }
    }
    void setSpan(quint32 index, bool flag, const char *start)
    {
        if (!m_checkingOnly) {
            m_nodes[index].flag = flag;
            m_nodes[index].length = quint32(m_p - start);
        }
    }

    void element(int depth)
    {
        skipSpace();
        // Only an object inside an array is deferred, and never while already checking one, so
        // deferred elements do not nest.
        if (!m_deferElements || m_checkingOnly || m_p == m_end || *m_p != '{') {
            value(depth);
            return;
        }
        const char *start = m_p;
        const quint32 index = push(Node::Object, start);
        // The element is checked fully, nesting and UTF-8 included, so parseElement later runs
        // without errors. Since nothing was pushed meanwhile, its node's `end` is its index plus
        // one.
        m_checkingOnly = true;
        value(depth);
        m_checkingOnly = false;
        m_nodes[index].deferred = true;
        m_nodes[index].length = quint32(m_p - start);
        close(index);
    }

    void value(int depth)
    {
        skipSpace();
        if (m_p == m_end) {
            error("unexpected end");
        }
        switch (*m_p) {
        case '{':
            object(depth);
            return;
        case '[':
            array(depth);
            return;
        case '"':
            string();
            return;
        case 't':
            literal("true", Node::True);
            return;
        case 'f':
            literal("false", Node::False);
            return;
        case 'n':
            literal("null", Node::Null);
            return;
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) {
                number();
                return;
            }
            error("unexpected character");
        }
    }

    void literal(const char *word, Node::Type type)
    {
        const size_t length = std::char_traits<char>::length(word);
        if (size_t(m_end - m_p) < length || std::memcmp(m_p, word, length) != 0) {
            error("unexpected character");
        }
        close(push(type, m_p));
        m_p += length;
    }

    void object(int depth)
    {
        // The root is depth 0, so 512 nested containers pass and a 513th level fails here rather
        // than exhausting the stack.
        if (depth >= maximumDepth) {
            error("nesting too deep");
        }
        const quint32 index = push(Node::Object, m_p);
        ++m_p;
        quint32 count = 0;
        // This object's keys go on stacks shared by all objects, above `keysBase`. Nested objects
        // push above them and cut back to their own base before this one continues.
        const size_t keysBase = m_keyNodes.size();
        skipSpace();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
        } else {
            for (;;) {
                skipSpace();
                if (m_p == m_end || *m_p != '"') {
                    error("expected a key");
                }
                const quint32 key = string();
                if (!m_checkingOnly) {
                    m_keyNodes.push_back(key);
                    m_keyHashes.push_back(keyHash(m_nodes[key]));
                }
                skipSpace();
                if (m_p == m_end || *m_p != ':') {
                    error("expected ':'");
                }
                ++m_p;
                value(depth + 1);
                ++count;
                skipSpace();
                if (m_p != m_end && *m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (m_p != m_end && *m_p == '}') {
                    ++m_p;
                    break;
                }
                error("expected ',' or '}'");
            }
        }
        // An object only being checked records nothing; its repeated keys are looked for when
        // parseElement reads it again.
        if (m_checkingOnly) {
            return;
        }
        if (count > 1) {
            shadowRepeatedKeys(keysBase);
        }
        m_keyNodes.resize(keysBase);
        m_keyHashes.resize(keysBase);
        m_nodes[index].count = count;
        // The length runs from the '{' to just past the '}'.
        m_nodes[index].length = quint32(m_p - (m_begin + m_nodes[index].start));
        close(index);
    }

    // FNV-1a over the key's text as UTF-8, escapes resolved, so that equal keys hash alike
    // however they were spelt.
    quint32 keyHash(const Node &key) const
    {
        QByteArray decoded;
        const char *data = m_begin + key.start;
        qsizetype length = key.length;
        if (key.flag) {
            decoded = unescape(data, key.length, true).toUtf8();
            data = decoded.constData();
            length = decoded.size();
        }
        quint32 hash = 2166136261u;
        for (qsizetype i = 0; i < length; ++i) {
            hash = (hash ^ quint8(data[i])) * 16777619u;
        }
        return hash;
    }

    bool sameKey(const Node &a, const Node &b) const
    {
        if (!a.flag && !b.flag) {
            return a.length == b.length && std::memcmp(m_begin + a.start, m_begin + b.start, a.length) == 0;
        }
        return unescape(m_begin + a.start, a.length, a.flag) == unescape(m_begin + b.start, b.length, b.flag);
    }

    // Marks every member whose key comes again later in the same object. Repeats are rare, so a
    // branch-free scan of the hashes rules them out first.
    void shadowRepeatedKeys(size_t base)
    {
        const quint32 *hashes = m_keyHashes.data() + base;
        const size_t n = m_keyHashes.size() - base;
        bool collision = false;
        for (size_t i = 1; i < n; ++i) {
            bool any = false;
            for (size_t j = 0; j < i; ++j) {
                any |= hashes[j] == hashes[i];
            }
            collision |= any;
        }
        if (!collision) {
            return;
        }
        // Each member with a later equal key is shadowed, so the last one wins: in
        // {"a":1,"b":2,"a":3} the first "a" is skipped and the decoder sees 3. Equal hashes alone
        // are not enough; sameKey confirms.
        for (size_t i = 0; i + 1 < n; ++i) {
            for (size_t j = i + 1; j < n; ++j) {
                if (hashes[i] == hashes[j] && sameKey(m_nodes[m_keyNodes[base + i]], m_nodes[m_keyNodes[base + j]])) {
                    m_nodes[m_keyNodes[base + i]].shadowed = true;
                    break;
                }
            }
        }
    }

    void array(int depth)
    {
        if (depth >= maximumDepth) {
            error("nesting too deep");
        }
        const quint32 index = push(Node::Array, m_p);
        ++m_p;
        quint32 count = 0;
        skipSpace();
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
        } else {
            for (;;) {
                // element decides whether an object in this array is deferred.
                element(depth + 1);
                ++count;
                skipSpace();
                if (m_p != m_end && *m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (m_p != m_end && *m_p == ']') {
                    ++m_p;
                    break;
                }
                error("expected ',' or ']'");
            }
        }
        if (!m_checkingOnly) {
            m_nodes[index].count = count;
            close(index);
        }
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    quint32 string()
    {
        ++m_p; // opening quote
        const char *start = m_p;
        bool escaped = false;
        bool nonAscii = false;
        for (;;) {
            m_p = skipPlainText(m_p, m_end, nonAscii);
            if (m_p == m_end) {
                error("unterminated string");
            }
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                break;
            }
            if (c == '\\') {
                escaped = true;
                ++m_p;
                if (m_p == m_end) {
                    error("unterminated string");
                }
                switch (*m_p) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    ++m_p;
                    break;
                case 'u':
                    ++m_p;
                    // Only the digits' form is checked here; unescape reads their value later.
                    for (int i = 0; i < 4; ++i, ++m_p) {
                        if (m_p == m_end || hexValue(*m_p) < 0) {
                            error("bad \\u escape");
                        }
                    }
                    break;
                default:
                    error("bad escape");
                }
                continue;
            }
            // JSON requires bytes below 0x20 to be escaped, so a raw tab or newline inside a
            // string fails.
            if (c < 0x20) {
                error("control character in string");
            }
            if (c >= 0x80) {
                nonAscii = true;
            }
            ++m_p;
        }
        // UTF-8 is checked only for strings that held a byte of 0x80 or above; all-ASCII text is
        // valid as it is.
        if (nonAscii && !QUtf8StringView(start, m_p - start).isValidUtf8()) {
            error("invalid UTF-8 in string");
        }
        const quint32 index = push(Node::String, start);
        // The node spans the content between the quotes; `flag` tells readers whether escapes must
        // be resolved.
        setSpan(index, escaped, start);
        close(index);
        ++m_p; // closing quote
        return index;
    }

    void digits()
    {
        if (m_p == m_end || *m_p < '0' || *m_p > '9') {
            error("bad number");
        }
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9') {
            ++m_p;
        }
    }

    void number()
    {
        const char *start = m_p;
        bool fractional = false;
        if (*m_p == '-') {
            ++m_p;
        }
        // A leading zero stands alone: in "012" only "0" is read, and the "12" left over makes the
        // enclosing parse fail.
        if (m_p != m_end && *m_p == '0') {
            ++m_p;
        } else {
            digits();
        }
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            fractional = true;
            digits();
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            fractional = true;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) {
                ++m_p;
            }
            digits();
        }
        const quint32 index = push(Node::Number, start);
        // `flag` marks a '.' or an exponent, so Document::integer knows whether it can read the
        // digits directly.
        setSpan(index, fractional, start);
        close(index);
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    std::vector<Node> &m_nodes;
    const bool m_deferElements;
    bool m_checkingOnly = false;
    // The keys of the objects being parsed, innermost last.
    std::vector<quint32> m_keyNodes;
    std::vector<quint32> m_keyHashes;
};

} // namespace

Document::Document(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
    // Nodes address the text with 32-bit offsets.
    if (quint64(m_bytes.size()) >= std::numeric_limits<quint32>::max()) {
        throw JSONCodingError(JSONCodingError::Decoding, QString(), u"not valid JSON: document too large"_s);
    }
    // Below deferElementsFrom bytes every value gets its nodes at once; from that size on, objects
    // that are array elements wait until read.
    const bool deferElements = m_bytes.size() >= deferElementsFrom;
    // A document parsed whole has a node for every dozen bytes or so; one whose elements wait
    // has few nodes beside them.
    m_nodes.reserve(deferElements ? 64 : size_t(m_bytes.size() / 12) + 4);
    // Parsing happens here, so an invalid text throws JSONCodingError from the constructor.
    Parser(m_bytes, m_nodes, deferElements).parse();
}

bool Document::releaseText(quint32 from, quint32 to)
{
    // Another holder of the text would read the zeros (and writing through data() would copy it).
    if (!m_bytes.isDetached()) {
        return false;
    }
    releaseWholePages(m_bytes.data() + from, to - from);
    return true;
}

Document::Document(const Document &document, const Node &element)
    : m_bytes(document.m_bytes)
{
    // m_bytes holds the whole document's text, so the offsets parseElement records index it as
    // before.
    m_nodes.reserve(size_t(element.length / 12) + 4);
    Parser(m_bytes, m_nodes, false).parseElement(element);
}

QString Document::string(const Node &node) const
{
    return unescape(m_bytes.constData() + node.start, node.length, node.flag);
}

void Decoder::value(quint32 index, QString &out)
{
    const Node &n = expect(index, Node::String, "string");
    // Only short texts repeat: ids and digests are unique, and their bytes are not worth keeping.
    static constexpr quint32 longestShared = 96;
    // Texts with no key, or longer than 96 bytes, are decoded each time and never kept.
    if (!key || n.length > longestShared) {
        out = doc->string(n);
        return;
    }
    // Each (record, key) pair remembers the raw bytes and text it read last, so a field that reads
    // "done" in record after record returns the same QString without decoding.
    LastText &last = m_lastTexts[{record, key}];
    const QByteArrayView raw(doc->text().constData() + n.start, n.length);
    // The null check keeps a slot that was never filled from matching a token whose raw bytes
    // equal its empty ones.
    if (raw == QByteArrayView(last.raw) && !last.text.isNull()) {
        out = last.text;
        return;
    }
    // In place: the kept bytes are this decoder's own, and their block is reused.
    const auto keep = [raw](LastText &kept, const QString &text) {
        kept.raw.resize(raw.size());
        std::memcpy(kept.raw.data(), raw.data(), size_t(raw.size()));
        kept.text = text;
    };
    // A text that differs from this field's last may still have appeared in another field. A ring
    // of recentTextCount slots keeps the latest such texts, and the oldest is overwritten first.
    const auto recent = std::find_if(m_recentTexts.begin(), m_recentTexts.end(),
        [raw](const LastText &kept) { return raw == QByteArrayView(kept.raw) && !kept.text.isNull(); });
    if (recent != m_recentTexts.end()) {
        out = recent->text;
    } else {
        out = doc->string(n);
        keep(m_recentTexts[m_nextRecentText], out);
        m_nextRecentText = (m_nextRecentText + 1) % recentTextCount;
    }
    keep(last, out);
}

void Decoder::releaseRead(ElementsRead &read, quint32 element)
{
    const Node &n = doc->node(element);
    // `first` is the start of the first element read; every release runs from there to the end of
    // the element just read.
    if (!read.any) {
        read = {true, n.start, n.start};
    }
    const quint32 end = n.start + n.length;
    // Nothing is given back until releaseStep more bytes have been read since the last release,
    // nor when releaseText refuses.
    if (end - read.released < releaseStep || !m_releasable->releaseText(read.first, end)) {
        return;
    }
    read.released = end;
    // The objects kept for sharing are keyed by their text in the document: those given back go.
    const char *const from = doc->text().constData() + read.first;
    const char *const to = doc->text().constData() + end;
    m_objectsByText.removeIf([from, to](const QHash<QByteArray, JSONObject>::iterator &kept) {
        return kept.key().constData() >= from && kept.key().constData() < to;
    });
}

void Decoder::value(quint32 index, DigestText &out)
{
    const Node &n = expect(index, Node::String, "string");
    // An unescaped string of 64 lowercase hex digits packs straight from the bytes, with no
    // QString. An escaped one is decoded first, and may still pack in the DigestText constructor.
    if (!n.flag) {
        if (auto digest = DigestText::fromHexBytes(QByteArrayView(doc->text().constData() + n.start, n.length))) {
            out = std::move(*digest);
            return;
        }
    }
    out = DigestText(doc->string(n));
}

bool Document::escapedKeyEquals(const Node &node, const char *key, size_t keyLength) const
{
    // Compares the decoded text with `key` read as Latin-1.
    return string(node) == QLatin1StringView(key, qsizetype(keyLength));
}

bool Document::number(const Node &node, double &out) const
{
    const char *data = m_bytes.constData() + node.start;
    // from_chars reports too-large values such as 1e400 as out of range, so they fail instead of
    // reading as infinity.
    const auto result = std::from_chars(data, data + node.length, out);
    return result.ec == std::errc() && std::isfinite(out);
}

bool Document::integer(const Node &node, qint64 &out) const
{
    const char *data = m_bytes.constData() + node.start;
    // With no '.' or exponent, the digits are read as a 64-bit integer; "9223372036854775808" is
    // out of range and fails.
    if (!node.flag) {
        long long value = 0;
        const auto result = std::from_chars(data, data + node.length, value);
        if (result.ec != std::errc()) {
            return false;
        }
        out = value;
        return true;
    }
    // "123.000" is integral: read its digits exactly rather than through a double, which would
    // round integers beyond 2^53.
    const char *dot = static_cast<const char *>(std::memchr(data, '.', node.length));
    // "123.000" reads 123 from the digits before the dot. "1.0e5" has more than zeros after the
    // dot, so it goes through the double below and gives 100000.
    if (dot && std::all_of(dot + 1, data + node.length, [](char c) { return c == '0'; })) {
        long long value = 0;
        const auto result = std::from_chars(data, dot, value);
        if (result.ec != std::errc() || result.ptr != dot) {
            return false;
        }
        out = value;
        return true;
    }
    double value = 0;
    // The double must be whole and within [-2^63, 2^63); the upper bound is excluded because 2^63
    // itself does not fit.
    if (!number(node, value) || value != std::trunc(value) || value < -9223372036854775808.0
        || value >= 9223372036854775808.0) {
        return false;
    }
    out = qint64(value);
    return true;
}

void Decoder::mistyped(const char *expected)
{
    fail(JSONCodingError::Decoding, path, u"expected "_s + QLatin1StringView(expected));
}

void Decoder::value(quint32 index, bool &out)
{
    const Node &n = doc->node(index);
    // Only true and false pass; null, a number or a string fails with the path.
    if (n.type != Node::True && n.type != Node::False) {
        mistyped("boolean");
    }
    out = n.type == Node::True;
}

void Decoder::value(quint32 index, qint64 &out)
{
    // A non-number and a number with a fraction both fail as "expected integer".
    if (!doc->integer(expect(index, Node::Number, "integer"), out)) {
        mistyped("integer");
    }
}

void Decoder::value(quint32 index, double &out)
{
    if (!doc->number(expect(index, Node::Number, "number"), out)) {
        fail(JSONCodingError::Decoding, path, u"number out of range"_s);
    }
}

void Decoder::value(quint32 index, JSONValue &out)
{
    const Node &n = doc->node(index);
    switch (n.type) {
    case Node::Null:
        out = JSONValue();
        return;
    case Node::False:
    case Node::True:
        out = JSONValue(n.type == Node::True);
        return;
    // Every number, integral or not, becomes a double in a JSONValue.
    case Node::Number: {
        // A number beyond the range of a double fits none of the cases.
        double number = 0;
        if (!doc->number(n, number)) {
            fail(JSONCodingError::Decoding, path, ModelText::unsupportedJsonValue);
        }
        out = JSONValue(number);
        return;
    }
    case Node::String:
        out = JSONValue(doc->string(n));
        return;
    case Node::Array: {
        JSONValue::Array array;
        value(index, array);
        out = JSONValue(std::move(array));
        return;
    }
    case Node::Object: {
        JSONObject object;
        value(index, object);
        out = JSONValue(std::move(object));
        return;
    }
    }
}

void Decoder::value(quint32 index, JSONObject &out)
{
    if (doc->node(index).deferred) {
        // A deferred element's nodes are built inside inElement, where index 0 is the element
        // itself.
        inElement(index, [&] { value(0, out); });
        return;
    }
    const Node &n = expect(index, Node::Object, "object");
    // Small ones only: a large object is seldom repeated, and its text would stay in the table.
    constexpr quint32 sharedUpTo = 1024;
    // fromRawData points into the document without copying, so the table's keys lie in the
    // document's own bytes; releaseRead drops those whose bytes are given back.
    const QByteArray text = n.length <= sharedUpTo
        ? QByteArray::fromRawData(doc->text().constData() + n.start, qsizetype(n.length))
        : QByteArray();
    if (!text.isEmpty()) {
        if (const auto shared = m_objectsByText.constFind(text); shared != m_objectsByText.cend()) {
            out = *shared;
            return;
        }
    }
    out.clear();
    quint32 member = index + 1;
    for (quint32 i = 0; i < n.count; ++i) {
        // A shadowed member's key comes again later, so its value is skipped by jumping to that
        // value node's `end`.
        if (doc->node(member).shadowed) {
            member = doc->node(member + 1).end;
            continue;
        }
        const QString key = doc->string(doc->node(member));
        const QByteArray keyBytes = key.toUtf8();
        path.push(keyBytes.constData());
        JSONValue element;
        value(member + 1, element);
        path.pop();
        out[key] = std::move(element);
        member = doc->node(member + 1).end;
    }
    if (!text.isEmpty()) {
        m_objectsByText.insert(text, out);
    }
}

QByteArray serialize(const QJsonValue &json)
{
    if (json.isObject()) {
        return QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    }
    if (json.isArray()) {
        return QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
    }
    // A bare value is wrapped in an array and the brackets cut off: 5 gives "[5]", then "5".
    const QByteArray wrapped = QJsonDocument(QJsonArray {json}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QJsonValue parseDocument(const QByteArray &bytes)
{
    // QJsonDocument holds only an object or an array; a bare value is read inside an array.
    const bool bare = !bytes.startsWith('{') && !bytes.startsWith('[');
    QJsonParseError error;
    const QByteArray text = escapeInnerByteOrderMarks(bytes);
    const QJsonDocument document = QJsonDocument::fromJson(bare ? '[' + text + ']' : text, &error);
    // A bare text that fails to parse is reported like any other below.
    if (bare && error.error == QJsonParseError::NoError) {
        return document.array().at(0);
    }
    if (error.error != QJsonParseError::NoError) {
        throw JSONCodingError(JSONCodingError::Decoding, QString(), u"not valid JSON: "_s + error.errorString());
    }
    if (document.isArray()) {
        return document.array();
    }
    return document.object();
}

} // namespace quorvin::json_detail
