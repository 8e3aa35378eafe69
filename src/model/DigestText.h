#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>
#include <variant>

namespace quorvin {

// A text field that almost always holds a SHA-256 digest in lowercase hexadecimal (a reminder's
// content hash and fingerprint). Such a text is kept as its 32 bytes instead of 64 UTF-16
// characters in a block of their own; any other text (another service's digest, an empty one) is
// kept as it is. Either way it reads back as the very text it was given, and two are equal when
// their texts are.
class DigestText {
public:
    DigestText() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): a digest reads and is assigned like its text
    DigestText(const QString &text);

    // The text of a digest given as its 32 bytes.
    static DigestText fromDigest(const quint8 *digest);
    // The text spelled by these bytes, read as UTF-8, when they are 64 lowercase hexadecimal
    // digits; nothing otherwise.
    static std::optional<DigestText> fromHexBytes(QByteArrayView bytes);

    QString toString() const;
    bool isEmpty() const;

    // The 64 digits of a kept digest, written to `out`; false (nothing written) for another text.
    bool writeHex(char *out) const;

    friend bool operator==(const DigestText &a, const DigestText &b);
    friend bool operator==(const DigestText &a, const QString &b) { return a.toString() == b; }

private:
    std::variant<QString, std::array<quint8, 32>> m_value;
};

} // namespace quorvin
