#pragma once

#include "channels/channel_map.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <concepts>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

class QDebug;

namespace vandrel::channels {

// One value of the standard message codec. Integers are one kind: the codec writes 32 bits
// when the value fits and 64 bits otherwise, and reads both back as the same kind, so a value
// survives a round trip unchanged. Lists and maps are immutable once wrapped and shared
// between copies, so copying a large value is cheap and each side still owns what it got.
class ChannelValue {
public:
    enum class Type { Null, Bool, Int, Double, String, Bytes, List, Map };
    using List = std::vector<ChannelValue>;

    ChannelValue() noexcept = default;
    ChannelValue(std::nullptr_t) noexcept {}
    // Templates so that a pointer or an enum never silently turns into a bool or a number.
    template <typename T>
    requires std::same_as<T, bool> ChannelValue(T value)
    noexcept
        : m_data(value)
    {
    }
    // Unsigned 64-bit values are refused at compile time: they may not fit the codec's int64.
    template <std::integral T>
    requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < sizeof(qint64)))
        ChannelValue(T value)
    noexcept
        : m_data(static_cast<qint64>(value))
    {
    }
    ChannelValue(double value) noexcept
        : m_data(value)
    {
    }
    ChannelValue(const QString& text);
    ChannelValue(QString&& text) noexcept;
    // UTF-8 text.
    ChannelValue(const char* text);
    ChannelValue(const QStringList& texts);
    explicit ChannelValue(const QByteArray& bytes);
    ChannelValue(List list);
    ChannelValue(ChannelMap map);

    Type type() const noexcept { return Type(m_data.index()); }
    bool isNull() const noexcept { return type() == Type::Null; }
    bool isBool() const noexcept { return type() == Type::Bool; }
    bool isInt() const noexcept { return type() == Type::Int; }
    bool isDouble() const noexcept { return type() == Type::Double; }
    bool isNumber() const noexcept { return isInt() || isDouble(); }
    bool isString() const noexcept { return type() == Type::String; }
    bool isBytes() const noexcept { return type() == Type::Bytes; }
    bool isList() const noexcept { return type() == Type::List; }
    bool isMap() const noexcept { return type() == Type::Map; }

    // Each accessor gives `fallback` (or an empty value) when the value is of another kind.
    bool toBool(bool fallback = false) const noexcept;
    qint64 toInt64(qint64 fallback = 0) const noexcept;
    // Also falls back when the integer does not fit 32 bits.
    int toInt(int fallback = 0) const noexcept;
    // Integers widen to double.
    double toDouble(double fallback = 0.0) const noexcept;
    QString toString(const QString& fallback = {}) const;
    QByteArray toBytes() const;
    const List& toList() const noexcept;
    const ChannelMap& toMap() const noexcept;

    // Map lookup; the null value when this is no map or the key is absent.
    const ChannelValue& value(const ChannelValue& key) const;
    // List element; the null value when this is no list or the index is out of range.
    const ChannelValue& at(qsizetype index) const noexcept;

    // Consistent with ==, for hashed lookups. `seed` enters at every level (each item, key and
    // value is hashed under it), so keys made to collide under one seed, lists and maps nested
    // however deep among them, spread under another.
    std::size_t hash(std::size_t seed = 0) const noexcept;
    friend bool operator==(const ChannelValue& a, const ChannelValue& b) noexcept;

    // For QML-facing code. Maps become QVariantMap (keyed by text, so the entry order is not
    // kept); integer, double and bool keys use their text, other keys are left out. Null is a
    // QVariant holding nullptr, which QML sees as null.
    QVariant toVariant() const;
    // Invalid or nullptr variants become null; numbers, texts, byte arrays, lists (also string
    // lists and any sequential container) and maps (also hashes, keys taken in sorted order)
    // convert; anything else becomes null.
    static ChannelValue fromVariant(const QVariant& variant);

    // A readable rendering for logs and test failures, e.g. {"a": 1, "b": [true, null]}.
    QString toDebugString() const;

    static const ChannelValue& nullValue() noexcept;

private:
    std::variant<std::monostate, bool, qint64, double, QString, QByteArray, std::shared_ptr<const List>,
                 std::shared_ptr<const ChannelMap>>
        m_data;
};

QDebug operator<<(QDebug debug, const ChannelValue& value);

} // namespace vandrel::channels
