#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace quorvin {

// An optional text in the room of the text alone. It reads and compares like
// std::optional<QString>, which spends a flag and its padding beside the text: records that hold
// a score of optional texts and exist once for every reminder pay for that score times over.
//
// Absent is held as a null string and a present text never as one: an empty text given is kept as
// an empty string that is not null. The text is read-only through the accessors; a new one is
// assigned whole.
class OptionalText {
public:
    using value_type = QString;

    OptionalText() noexcept = default;
    // NOLINTBEGIN(google-explicit-constructor): it stands in for std::optional<QString>
    OptionalText(std::nullopt_t) noexcept { }
    OptionalText(const QString &text)
        : m_text(present(text))
    {
    }
    OptionalText(QString &&text)
        : m_text(present(std::move(text)))
    {
    }
    OptionalText(const std::optional<QString> &text)
        : m_text(text ? present(*text) : QString())
    {
    }
    OptionalText(std::optional<QString> &&text)
        : m_text(text ? present(std::move(*text)) : QString())
    {
    }
    operator std::optional<QString>() const { return has_value() ? std::optional<QString>(m_text) : std::nullopt; }
    // NOLINTEND(google-explicit-constructor)

    OptionalText &operator=(std::nullopt_t) noexcept
    {
        reset();
        return *this;
    }

    bool has_value() const noexcept { return !m_text.isNull(); }
    explicit operator bool() const noexcept { return has_value(); }
    void reset() noexcept { m_text = QString(); }

    const QString &operator*() const noexcept { return m_text; }
    const QString *operator->() const noexcept { return &m_text; }
    const QString &value() const
    {
        if (!has_value()) {
            throw std::bad_optional_access();
        }
        return m_text;
    }
    QString value_or(const QString &fallback) const { return has_value() ? m_text : fallback; }

    friend bool operator==(const OptionalText &a, const OptionalText &b)
    {
        return a.has_value() == b.has_value() && a.m_text == b.m_text;
    }
    friend bool operator==(const OptionalText &a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const OptionalText &a, const QString &b) { return a.has_value() && a.m_text == b; }
    friend bool operator==(const OptionalText &a, const std::optional<QString> &b)
    {
        return b ? a == *b : !a.has_value();
    }

private:
    static QString present(QString text) { return text.isNull() ? QString::fromLatin1("", 0) : std::move(text); }

    QString m_text;
};

} // namespace quorvin
