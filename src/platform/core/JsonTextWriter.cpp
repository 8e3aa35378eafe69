/*
 * Turns a UTF-16 text into a quoted JSON string. Each code unit is escaped or encoded as UTF-8
 * into a 256-byte stack chunk, which is handed to put whenever it nears full and once more at the
 * end. Because every byte goes through put, the same pass either appends to the buffer or only
 * adds to the count.
 */
#include "platform/core/JsonTextWriter.h"

#include <QChar>

namespace quorvin {

void JsonTextWriter::string(QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    // Composed in a small buffer and handed on a piece at a time: a call of the buffer's append for
    // each character would cost more than the escaping.
    constexpr qsizetype longest = 6; // an escape; UTF-8 takes at most 4
    char chunk[256];
    qsizetype used = 0;
    const auto escape = [&](char16_t c) {
        const char bytes[longest] = {'\\', 'u', hex[c >> 12], hex[(c >> 8) & 0xf], hex[(c >> 4) & 0xf], hex[c & 0xf]};
        for (const char byte : bytes) {
            chunk[used++] = byte;
        }
    };
    const auto shortEscape = [&](char c) {
        chunk[used++] = '\\';
        chunk[used++] = c;
    };
    chunk[used++] = '"';
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        // Room for the longest piece and the closing quote.
        if (used >= qsizetype(sizeof(chunk)) - longest) {
            // Flushing once 250 bytes are used leaves enough room: a 6-byte escape raises used to
            // at most 255, and the closing quote raises it to 256.
            put(QByteArrayView(chunk, used));
            used = 0;
        }
        const char16_t c = data[i];
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            chunk[used++] = char(c);
        } else if (c < 0x80) {
            switch (c) {
            case u'"':
                shortEscape('"');
                break;
            case u'\\':
                shortEscape('\\');
                break;
            case u'\n':
                shortEscape('n');
                break;
            case u'\r':
                shortEscape('r');
                break;
            case u'\t':
                shortEscape('t');
                break;
            case u'\b':
                shortEscape('b');
                break;
            case u'\f':
                shortEscape('f');
                break;
            default:
                escape(c);
            }
        } else if (c < 0x800) {
            // Two bytes cover U+0080 to U+07FF; for example, U+00E9 gives 0xC3 0xA9.
            chunk[used++] = char(0xc0 | (c >> 6));
            chunk[used++] = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(data[i + 1])) {
            // A valid pair is combined, and ++i consumes the low unit. For example, U+1F600 gives
            // F0 9F 98 80.
            const char32_t point = QChar::surrogateToUcs4(c, data[++i]);
            chunk[used++] = char(0xf0 | (point >> 18));
            chunk[used++] = char(0x80 | ((point >> 12) & 0x3f));
            chunk[used++] = char(0x80 | ((point >> 6) & 0x3f));
            chunk[used++] = char(0x80 | (point & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            // This catches a lone low surrogate, or a high surrogate that ends the text or is not
            // followed by a low one.
            escape(c);
        } else {
            chunk[used++] = char(0xe0 | (c >> 12));
            chunk[used++] = char(0x80 | ((c >> 6) & 0x3f));
            chunk[used++] = char(0x80 | (c & 0x3f));
        }
    }
    chunk[used++] = '"';
    put(QByteArrayView(chunk, used));
}

} // namespace quorvin
