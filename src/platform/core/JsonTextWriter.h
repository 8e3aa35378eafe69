#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace quorvin {

// Writes compact JSON text, as UTF-8, at the end of a buffer; made without one it only counts the
// bytes it would write. Both go through the same steps, so a buffer sized by a count holds exactly
// the text, and a large document is built in one allocation rather than grown and copied.
//
// Strings are escaped as Qt's writer escapes them, so a text written here reads back through Qt's
// parser as what Qt's own writer would have given: quote, backslash and every control below U+0020
// escaped, all else as UTF-8, and a lone surrogate, which has no UTF-8 form, as its \u escape,
// which Qt's parser reads back as that same code unit.
class JsonTextWriter {
public:
    JsonTextWriter() = default;
    explicit JsonTextWriter(QByteArray &out)
        : m_out(&out)
    {
    }

    // Text that is JSON already (punctuation, a value encoded elsewhere).
    void put(char c)
    {
        if (m_out) {
            m_out->append(c);
        }
        ++m_size;
    }
    void put(QByteArrayView text)
    {
        if (m_out) {
            m_out->append(text);
        }
        m_size += text.size();
    }
    void string(QStringView text);

    // The bytes written or counted so far.
    qsizetype size() const { return m_size; }

private:
    QByteArray *m_out = nullptr;
    qsizetype m_size = 0;
};

} // namespace quorvin
