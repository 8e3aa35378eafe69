#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace quorvin {

// An optional value kept out of line and shared by copies until one of them is changed. For a
// large member that most records leave absent: held inline, it would cost its whole size in every
// copy of every record, present or not.
//
// It reads like std::optional. Changing the value through a copy that shares it copies it first,
// so copies never see each other's changes.
template <class T> class SharedOptional {
public:
    using value_type = T;

    SharedOptional() = default;
    SharedOptional(std::nullopt_t) noexcept { }
    SharedOptional(T value)
        : m_value(std::make_shared<T>(std::move(value)))
    {
    }
    // NOLINTBEGIN(google-explicit-constructor): it stands in for std::optional<T>
    SharedOptional(std::optional<T> value)
        : m_value(value ? std::make_shared<T>(std::move(*value)) : nullptr)
    {
    }
    operator std::optional<T>() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }
    // NOLINTEND(google-explicit-constructor)

    SharedOptional &operator=(std::nullopt_t) noexcept
    {
        m_value.reset();
        return *this;
    }
    SharedOptional &operator=(T value)
    {
        m_value = std::make_shared<T>(std::move(value));
        return *this;
    }

    bool has_value() const noexcept { return m_value != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    void reset() noexcept { m_value.reset(); }

    const T &operator*() const { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    T &operator*() { return own(); }
    T *operator->() { return &own(); }
    const T &value() const
    {
        if (!m_value) {
            throw std::bad_optional_access();
        }
        return *m_value;
    }

    friend bool operator==(const SharedOptional &a, const SharedOptional &b)
    {
        return a.m_value == b.m_value || (a.m_value && b.m_value && *a.m_value == *b.m_value);
    }
    friend bool operator==(const SharedOptional &a, std::nullopt_t) noexcept { return !a.m_value; }
    friend bool operator==(const SharedOptional &a, const T &b) { return a.m_value && *a.m_value == b; }

    // Whether both hold the very same value, not an equal copy of it.
    bool sharesWith(const SharedOptional &other) const noexcept { return m_value == other.m_value; }

private:
    // One holder alone may change the value in place; a value it shares is copied first. The count
    // is 1 only when no other copy exists, so no other thread can be copying it meanwhile.
    T &own()
    {
        if (m_value.use_count() > 1) {
            m_value = std::make_shared<T>(*m_value);
        }
        return *m_value;
    }

    std::shared_ptr<T> m_value;
};

} // namespace quorvin
