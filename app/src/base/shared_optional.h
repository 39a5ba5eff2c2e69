#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vandrel {

// An optional value kept apart from the record that holds it and shared between the record's
// copies until one of them changes it. A room holds thousands of message rows, each copied from
// the room's state into the list its page shows, and most of their large optional fields (a
// file's metadata, a management event, a recall) are empty: held inline, every row pays for all
// of them, and every copy pays again; held here, an empty field costs a pointer and a set one is
// held once however often its row is copied.
//
// It reads as std::optional does (has_value, *, ->, value, value_or, comparison), converts to and
// from it, and copies its value before the first change through a copy that shares it (a
// non-const *, -> or value()), so code written for std::optional keeps its meaning. The count of
// owners is atomic: a row made on the thread pool may be handed to the UI thread.
template <class T> class SharedOptional {
public:
    using value_type = T;

    SharedOptional() = default;
    SharedOptional(std::nullopt_t) {}
    SharedOptional(const T& value)
        : m_value(std::make_shared<T>(value))
    {
    }
    SharedOptional(T&& value)
        : m_value(std::make_shared<T>(std::move(value)))
    {
    }
    SharedOptional(const std::optional<T>& value)
    {
        if (value)
            m_value = std::make_shared<T>(*value);
    }
    SharedOptional(std::optional<T>&& value)
    {
        if (value)
            m_value = std::make_shared<T>(std::move(*value));
    }

    SharedOptional& operator=(std::nullopt_t)
    {
        m_value.reset();
        return *this;
    }
    SharedOptional& operator=(const T& value)
    {
        m_value = std::make_shared<T>(value);
        return *this;
    }
    SharedOptional& operator=(T&& value)
    {
        m_value = std::make_shared<T>(std::move(value));
        return *this;
    }
    SharedOptional& operator=(const std::optional<T>& value) { return *this = SharedOptional(value); }
    SharedOptional& operator=(std::optional<T>&& value) { return *this = SharedOptional(std::move(value)); }

    template <class... Args> T& emplace(Args&&... args)
    {
        m_value = std::make_shared<T>(std::forward<Args>(args)...);
        return *m_value;
    }
    void reset() { m_value.reset(); }

    bool has_value() const { return bool(m_value); }
    explicit operator bool() const { return bool(m_value); }

    const T& operator*() const { return *m_value; }
    const T* operator->() const { return m_value.get(); }
    // A change goes to this record's own copy of the value.
    T& operator*() { return *detached(); }
    T* operator->() { return detached(); }

    const T& value() const
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    T& value()
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *detached();
    }
    template <class U> T value_or(U&& fallback) const
    {
        return m_value ? *m_value : static_cast<T>(std::forward<U>(fallback));
    }

    operator std::optional<T>() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }

    // Whether two records hold the very same value (not merely an equal one): cheap, and what
    // a copy that nothing changed since keeps.
    bool sharesWith(const SharedOptional& other) const { return m_value == other.m_value; }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b)
    {
        if (a.m_value == b.m_value)
            return true;
        return a.m_value && b.m_value && *a.m_value == *b.m_value;
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) { return !a.m_value; }
    friend bool operator==(const SharedOptional& a, const std::optional<T>& b)
    {
        return a.m_value ? (b && *a.m_value == *b) : !b;
    }

private:
    T* detached()
    {
        if (m_value && m_value.use_count() > 1)
            m_value = std::make_shared<T>(std::as_const(*m_value));
        return m_value.get();
    }

    std::shared_ptr<T> m_value;
};

} // namespace vandrel
