/*
 * Stores a digest text in one of two forms. When the text is exactly 64 lowercase hexadecimal
 * digits it is kept as 32 packed bytes; otherwise it is kept as the QString itself. The bytes turn
 * back into the same digits on demand. packed is the one check shared by the QString and UTF-8
 * entry points, so both give the same form for the same text.
 */
#include "model/DigestText.h"

#include <cstring>

namespace quorvin {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

int lowerHexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return -1;
}

// The 32 bytes spelled by 64 lowercase hexadecimal digits, or nothing.
template <class Unit> std::optional<std::array<quint8, 32>> packed(const Unit *digits, qsizetype size)
{
    // Uppercase digits fail, so an uppercase digest stays a QString and still reads back
    // unchanged. A byte of 0x80 or more never passes as a digit. Each pair gives one byte, high
    // digit first: "3f" gives 0x3f.
    if (size != 64) {
        return std::nullopt;
    }
    std::array<quint8, 32> bytes {};
    for (qsizetype i = 0; i < 32; ++i) {
        const int high = lowerHexValue(char16_t(digits[2 * i]));
        const int low = lowerHexValue(char16_t(digits[2 * i + 1]));
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[std::size_t(i)] = quint8(high << 4 | low);
    }
    return bytes;
}

} // namespace

DigestText::DigestText(const QString &text)
{
    if (const auto bytes = packed(reinterpret_cast<const char16_t *>(text.constData()), text.size())) {
        m_value = *bytes;
    } else {
        m_value = text;
    }
}

DigestText DigestText::fromDigest(const quint8 *digest)
{
    DigestText text;
    std::array<quint8, 32> bytes {};
    std::memcpy(bytes.data(), digest, bytes.size());
    text.m_value = bytes;
    return text;
}

std::optional<DigestText> DigestText::fromHexBytes(QByteArrayView bytes)
{
    const auto digest = packed(bytes.data(), bytes.size());
    if (!digest) {
        return std::nullopt;
    }
    DigestText text;
    text.m_value = *digest;
    return text;
}

bool DigestText::writeHex(char *out) const
{
    const auto *bytes = std::get_if<std::array<quint8, 32>>(&m_value);
    if (!bytes) {
        return false;
    }
    for (const quint8 byte : *bytes) {
        *out++ = hexDigits[byte >> 4];
        *out++ = hexDigits[byte & 0xf];
    }
    return true;
}

QString DigestText::toString() const
{
    if (const auto *text = std::get_if<QString>(&m_value)) {
        return *text;
    }
    // writeHex cannot fail here, since the text form returned above.
    char digits[64];
    writeHex(digits);
    return QString::fromLatin1(digits, 64);
}

// Only the text form can be empty; a default DigestText holds an empty QString, so it counts as
// empty.
bool DigestText::isEmpty() const
{
    const auto *text = std::get_if<QString>(&m_value);
    return text && text->isEmpty();
}

bool operator==(const DigestText &a, const DigestText &b)
{
    // A text that spells a digest is always kept as one, so the two forms never hold equal texts.
    return a.m_value == b.m_value;
}

} // namespace quorvin
