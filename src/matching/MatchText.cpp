/*
 * Normalises texts for matching (trimmed, each CR LF read as one LF, lowercased) and compares or
 * tests them on ASCII fast paths that build no new text where the input allows, falling back to
 * Qt's own trim, replace and lowercase for non-ASCII input. It also turns instants into seconds
 * from the 2001 reference and judges midnight and day in one fixed zone, chosen once.
 */
#include "matching/MatchText.h"

#include <QTimeZone>

using namespace Qt::Literals::StringLiterals;

namespace quorvin::MatchText {

namespace {

const QTimeZone &chinaTimeZone()
{
    // Built once, on first use; when the zone database lacks the Shanghai id, the system zone of
    // that moment is kept for the life of the process.
    static const QTimeZone zone = [] {
        QTimeZone shanghai("Asia/Shanghai");
        return shanghai.isValid() ? shanghai : QTimeZone::systemTimeZone();
    }();
    return zone;
}

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 referenceEpochMs = 978307200000;

} // namespace

namespace {

bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

// Trimming only looks at the two ends; an ASCII letter, digit or mark there means nothing to trim.
QStringView trimmedView(const QString &text)
{
    if (text.isEmpty()) {
        return {};
    }
    const char16_t first = text.front().unicode();
    const char16_t last = text.back().unicode();
    if (first > u' ' && first < 0x7f && last > u' ' && last < 0x7f) {
        return text;
    }
    return QStringView(text).trimmed();
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// Walks one trimmed ASCII text as its normalised form: lowercase, each CR LF read as one LF.
class AsciiNormalizedReader {
public:
    explicit AsciiNormalizedReader(QStringView text)
        : m_text(text)
    {
    }
    bool atEnd() const { return m_position >= m_text.size(); }
    char16_t next()
    {
        const char16_t c = m_text[m_position].unicode();
        if (c == u'\r' && m_position + 1 < m_text.size() && m_text[m_position + 1] == u'\n') {
            m_position += 2;
            return u'\n';
        }
        ++m_position;
        return asciiLower(c);
    }

private:
    QStringView m_text;
    qsizetype m_position = 0;
};

} // namespace

QString normalized(const QString &text)
{
    const QStringView view = trimmedView(text);
    bool ascii = true;
    bool plain = true; // no capital letter, no carriage return
    for (const QChar c : view) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            ascii = false;
            break;
        }
        if ((u >= u'A' && u <= u'Z') || u == u'\r') {
            plain = false;
        }
    }
    // Nothing to change: the input itself is handed back when trimming removed nothing, so no text
    // is built.
    if (ascii && plain) {
        return view.size() == text.size() ? text : view.toString();
    }
    if (ascii) {
        // Written into a buffer of the trimmed length and cut to what was written: "A\r\nb" (4
        // units) becomes "a\nb" (3 units).
        QString result(view.size(), Qt::Uninitialized);
        QChar *out = result.data();
        for (qsizetype i = 0; i < view.size(); ++i) {
            const char16_t u = view[i].unicode();
            if (u == u'\r' && i + 1 < view.size() && view[i + 1] == u'\n') {
                continue; // the line feed that follows stands for both
            }
            *out++ = QChar(asciiLower(u));
        }
        result.resize(out - result.constData());
        return result;
    }
    // A lone CR stays here, as in the ASCII path, since only CR LF pairs are replaced.
    QString result = view.toString();
    if (result.contains(u'\r')) {
        result.replace(u"\r\n"_s, u"\n"_s);
    }
    return result.toLower();
}

QString normalized(const std::optional<QString> &text)
{
    return text ? normalized(*text) : QString();
}

bool normalizedEqual(const QString &a, const QString &b)
{
    const QStringView x = trimmedView(a);
    const QStringView y = trimmedView(b);
    if (!isAscii(x) || !isAscii(y)) {
        return normalized(a) == normalized(b);
    }
    // Both readers yield the normalised form unit by unit, so "A\r\nb" and "a\nb" both read a, LF,
    // b and compare equal; when one text ends first, the result is false.
    AsciiNormalizedReader rx(x);
    AsciiNormalizedReader ry(y);
    while (!rx.atEnd() && !ry.atEnd()) {
        if (rx.next() != ry.next()) {
            return false;
        }
    }
    return rx.atEnd() && ry.atEnd();
}

bool normalizedEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    static const QString empty;
    return normalizedEqual(a ? *a : empty, b ? *b : empty);
}

bool normalizedIsEmpty(const QString &text)
{
    return trimmedView(text).isEmpty();
}

bool normalizedIsEmpty(const std::optional<QString> &text)
{
    return !text || normalizedIsEmpty(*text);
}

QString trimmed(const QString &text)
{
    const QStringView view = trimmedView(text);
    return view.size() == text.size() ? text : view.toString();
}

QString trimmed(const std::optional<QString> &text)
{
    return text ? trimmed(*text) : QString();
}

QString trimmed(const OptionalText &text)
{
    return text ? trimmed(*text) : QString();
}

double referenceSeconds(const QDateTime &instant)
{
    // Instants before the reference give negative seconds; an instant 1500 ms after it gives 1.5.
    return double(instant.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

bool isChinaMidnight(const QDateTime &instant)
{
    // Whole seconds only: 00:00:00.500 in that zone still counts as midnight.
    const QTime time = instant.toTimeZone(chinaTimeZone()).time();
    return time.hour() == 0 && time.minute() == 0 && time.second() == 0;
}

bool sameChinaDay(const QDateTime &a, const QDateTime &b)
{
    // Dates are taken in that zone, not in UTC: with Shanghai's UTC+8, 15:59 UTC and 16:00 UTC of
    // one UTC day fall on different days.
    return a.toTimeZone(chinaTimeZone()).date() == b.toTimeZone(chinaTimeZone()).date();
}

} // namespace quorvin::MatchText
