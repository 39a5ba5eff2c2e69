/*
 * Keeps one dynamically typed value in a std::variant, whose index is cast straight to Type, so
 * the enumerators and the variant's alternatives must stay in the same order. Constructors store
 * scalars, text and bytes directly and put lists and maps behind shared pointers to const, which
 * copies then share. Accessors probe for their kind and give a fallback or a static empty
 * container on a mismatch, so nested lookups can be chained without testing kinds first. Hashing,
 * comparison, QVariant conversion and debug text recurse through nested values; hash() and
 * operator== must be changed together.
 */
#include "channels/channel_value.h"

#include <QAssociativeIterable>
#include <QDebug>
#include <QHashFunctions>
#include <QMetaType>
#include <QSequentialIterable>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace vandrel::channels {

namespace {

// Gives toList() something to refer to when the value is no list. It has to be a static, since the
// caller receives a reference that outlives the call; emptyMap() does the same for toMap().
const ChannelValue::List& emptyList()
{
    static const ChannelValue::List list;
    return list;
}

const ChannelMap& emptyMap()
{
    static const ChannelMap map;
    return map;
}

// The running seed is shifted and mixed in unevenly with the new value, so the order of the parts
// matters: [1, 2] and [2, 1] normally end up with different hashes.
std::size_t combine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

bool sameDouble(double a, double b)
{
    // NaN equals NaN here, so a decoded NaN compares equal to the value that was sent.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Different kinds can share a text: the integer 1, the double 1.0 and the string "1" all give "1".
// Doubles use 17 significant digits so that two different finite values never merge; 0.1 becomes
// "0.10000000000000001".
QString keyText(const ChannelValue& key)
{
    switch (key.type()) {
    case ChannelValue::Type::String:
        return key.toString();
    case ChannelValue::Type::Int:
        return QString::number(key.toInt64());
    case ChannelValue::Type::Double:
        return QString::number(key.toDouble(), 'g', 17);
    case ChannelValue::Type::Bool:
        return key.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

// Must accept exactly the kinds that keyText() handles. The separate test is needed because
// keyText() gives an empty string for other kinds, which is also the text of a real empty string
// key.
bool hasKeyText(const ChannelValue& key)
{
    const auto type = key.type();
    return type == ChannelValue::Type::String || type == ChannelValue::Type::Int
           || type == ChannelValue::Type::Double || type == ChannelValue::Type::Bool;
}

// Escapes just the quote and the backslash, so a"b becomes "a\"b" while line breaks pass through
// unchanged.
QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

ChannelValue listFromVariants(const QVariantList& items)
{
    ChannelValue::List list;
    list.reserve(std::size_t(items.size()));
    for (const QVariant& item : items)
        list.push_back(ChannelValue::fromVariant(item));
    return list;
}

// QVariantMap iterates in ascending key order, so the entries are handed over sorted by key,
// whatever order they were inserted in.
ChannelValue mapFromVariants(const QVariantMap& items)
{
    ChannelMap::Entries entries;
    entries.reserve(std::size_t(items.size()));
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        entries.emplace_back(it.key(), ChannelValue::fromVariant(it.value()));
    return ChannelMap(std::move(entries));
}

} // namespace

ChannelValue::ChannelValue(const QString& text)
    : m_data(text)
{
}

ChannelValue::ChannelValue(QString&& text) noexcept
    : m_data(std::move(text))
{
}

// A null char pointer gives an empty value of kind String, not Null; a literal nullptr picks the
// nullptr_t constructor instead.
ChannelValue::ChannelValue(const char* text)
    : m_data(QString::fromUtf8(text))
{
}

ChannelValue::ChannelValue(const QStringList& texts)
{
    List list;
    list.reserve(texts.size());
    for (const QString& text : texts)
        list.emplace_back(text);
    m_data = std::make_shared<const List>(std::move(list));
}

ChannelValue::ChannelValue(const QByteArray& bytes)
    : m_data(bytes)
{
}

ChannelValue::ChannelValue(List list)
    : m_data(std::make_shared<const List>(std::move(list)))
{
}

ChannelValue::ChannelValue(ChannelMap map)
    : m_data(std::make_shared<const ChannelMap>(std::move(map)))
{
}

const ChannelValue& ChannelValue::nullValue() noexcept
{
    static const ChannelValue value;
    return value;
}

bool ChannelValue::toBool(bool fallback) const noexcept
{
    const auto* value = std::get_if<bool>(&m_data);
    return value ? *value : fallback;
}

qint64 ChannelValue::toInt64(qint64 fallback) const noexcept
{
    const auto* value = std::get_if<qint64>(&m_data);
    return value ? *value : fallback;
}

int ChannelValue::toInt(int fallback) const noexcept
{
    // The range is tested on the 64-bit value before narrowing, so 3000000000 gives the fallback
    // instead of a wrapped negative number.
    const auto* value = std::get_if<qint64>(&m_data);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return fallback;
    return int(*value);
}

double ChannelValue::toDouble(double fallback) const noexcept
{
    if (const auto* value = std::get_if<double>(&m_data))
        return *value;
    // Integers beyond 2^53 may be rounded here: 9007199254740993 comes back as 9007199254740992.
    if (const auto* value = std::get_if<qint64>(&m_data))
        return double(*value);
    return fallback;
}

QString ChannelValue::toString(const QString& fallback) const
{
    const auto* value = std::get_if<QString>(&m_data);
    return value ? *value : fallback;
}

QByteArray ChannelValue::toBytes() const
{
    const auto* value = std::get_if<QByteArray>(&m_data);
    return value ? *value : QByteArray();
}

// The reference points into the shared list and stays valid only while this value or a copy of it
// still holds that list. Do not keep it past a temporary or an assignment to the value; the same
// goes for toMap(), value() and at().
const ChannelValue::List& ChannelValue::toList() const noexcept
{
    const auto* value = std::get_if<std::shared_ptr<const List>>(&m_data);
    return value ? **value : emptyList();
}

const ChannelMap& ChannelValue::toMap() const noexcept
{
    const auto* value = std::get_if<std::shared_ptr<const ChannelMap>>(&m_data);
    return value ? **value : emptyMap();
}

const ChannelValue& ChannelValue::value(const ChannelValue& key) const { return toMap().value(key); }

const ChannelValue& ChannelValue::at(qsizetype index) const noexcept
{
    const List& list = toList();
    // The negative test must come before the cast to size_t, which would turn -1 into a huge
    // index.
    if (index < 0 || index >= qsizetype(list.size()))
        return nullValue();
    return list[std::size_t(index)];
}

std::size_t ChannelValue::hash(std::size_t seed) const noexcept
{
    // Every part is hashed under the seed before it is combined: a combination of unseeded parts
    // can be steered to one value by choosing the last part, whatever is mixed in at the end.
    std::size_t result = qHash(quint64(m_data.index()), seed);
    switch (type()) {
    case Type::Null:
        return result;
    case Type::Bool:
        return combine(result, qHash(quint64(std::get<bool>(m_data) ? 1 : 0), seed));
    case Type::Int:
        return combine(result, qHash(std::get<qint64>(m_data), seed));
    case Type::Double: {
        const double value = std::get<double>(m_data);
        // NaNs with different bit patterns compare equal in sameDouble(), so they all hash through
        // one constant rather than through their own bits.
        if (std::isnan(value))
            return combine(result, qHash(quint64(0x7ff8), seed));
        // 0.0 and -0.0 compare equal, so they must hash alike.
        return combine(result, qHash(value == 0.0 ? 0.0 : value, seed));
    }
    case Type::String:
        return combine(result, qHash(std::get<QString>(m_data), seed));
    case Type::Bytes:
        return combine(result, qHash(std::get<QByteArray>(m_data), seed));
    case Type::List:
        for (const ChannelValue& item : toList())
            result = combine(result, item.hash(seed));
        return result;
    case Type::Map:
        for (const auto& [key, value] : toMap())
            result = combine(combine(result, key.hash(seed)), value.hash(seed));
        return result;
    }
    return result;
}

bool operator==(const ChannelValue& a, const ChannelValue& b) noexcept
{
    // Kinds never mix, so the integer 1 differs from the double 1.0. Passing this test also
    // guarantees that each std::get below finds its alternative; a mismatch would throw out of a
    // noexcept function and terminate.
    if (a.m_data.index() != b.m_data.index())
        return false;
    switch (a.type()) {
    case ChannelValue::Type::Null:
        return true;
    case ChannelValue::Type::Bool:
        return std::get<bool>(a.m_data) == std::get<bool>(b.m_data);
    case ChannelValue::Type::Int:
        return std::get<qint64>(a.m_data) == std::get<qint64>(b.m_data);
    case ChannelValue::Type::Double:
        return sameDouble(std::get<double>(a.m_data), std::get<double>(b.m_data));
    case ChannelValue::Type::String:
        return std::get<QString>(a.m_data) == std::get<QString>(b.m_data);
    case ChannelValue::Type::Bytes:
        return std::get<QByteArray>(a.m_data) == std::get<QByteArray>(b.m_data);
    case ChannelValue::Type::List: {
        const auto& left = std::get<std::shared_ptr<const ChannelValue::List>>(a.m_data);
        const auto& right = std::get<std::shared_ptr<const ChannelValue::List>>(b.m_data);
        // Copies of one value share the pointer, which settles the comparison without walking the
        // items. The shortcut agrees with the full walk even for a list holding NaN, because NaN
        // equals itself here.
        return left == right || *left == *right;
    }
    case ChannelValue::Type::Map: {
        const auto& left = std::get<std::shared_ptr<const ChannelMap>>(a.m_data);
        const auto& right = std::get<std::shared_ptr<const ChannelMap>>(b.m_data);
        return left == right || *left == *right;
    }
    }
    return false;
}

QVariant ChannelValue::toVariant() const
{
    switch (type()) {
    case Type::Null:
        return QVariant::fromValue(nullptr);
    case Type::Bool:
        return QVariant(std::get<bool>(m_data));
    case Type::Int:
        return QVariant(std::get<qint64>(m_data));
    case Type::Double:
        return QVariant(std::get<double>(m_data));
    case Type::String:
        return QVariant(std::get<QString>(m_data));
    case Type::Bytes:
        return QVariant(std::get<QByteArray>(m_data));
    case Type::List: {
        QVariantList list;
        list.reserve(qsizetype(toList().size()));
        for (const ChannelValue& item : toList())
            list.append(item.toVariant());
        return list;
    }
    case Type::Map: {
        QVariantMap map;
        for (const auto& [key, value] : toMap()) {
            // The conversion can lose entries: a key without text is dropped together with its
            // value, and of two keys with the same text, such as 1 and "1", the later one replaces
            // the earlier.
            if (hasKeyText(key))
                map.insert(keyText(key), value.toVariant());
        }
        return map;
    }
    }
    return {};
}

ChannelValue ChannelValue::fromVariant(const QVariant& variant)
{
    if (!variant.isValid())
        return {};
    switch (variant.metaType().id()) {
    case QMetaType::Nullptr:
        return {};
    case QMetaType::Bool:
        return variant.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return variant.toLongLong();
    // ULong is 32 or 64 bits wide depending on the platform, so it takes the checked path along
    // with ULongLong. The narrower unsigned types above always fit a qint64.
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong value = variant.toULongLong();
        // Values up to 9223372036854775807 stay integers. From 9223372036854775808 on they become
        // doubles, which keeps the magnitude but may round the low digits, where a cast to qint64
        // would turn them negative.
        if (value > qulonglong(std::numeric_limits<qint64>::max()))
            return double(value);
        return qint64(value);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return variant.toDouble();
    case QMetaType::QString:
    case QMetaType::QChar:
        return variant.toString();
    case QMetaType::QByteArray:
        return ChannelValue(variant.toByteArray());
    case QMetaType::QStringList:
        return ChannelValue(variant.toStringList());
    case QMetaType::QVariantList:
        return listFromVariants(variant.toList());
    case QMetaType::QVariantMap:
        return mapFromVariants(variant.toMap());
    case QMetaType::QVariantHash: {
        // A hash has no order of its own; sorting the keys keeps the encoding deterministic.
        const QVariantHash hash = variant.toHash();
        QVariantMap sorted;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            sorted.insert(it.key(), it.value());
        return mapFromVariants(sorted);
    }
    default:
        break;
    }
    // Catches containers that have no case of their own, such as QList<int>. Items go through
    // fromVariant() again, so nested containers convert by the same rules.
    if (variant.canView<QSequentialIterable>()) {
        List list;
        for (const QVariant& item : variant.value<QSequentialIterable>())
            list.push_back(fromVariant(item));
        return list;
    }
    // Keys are converted as values instead of being turned into text, so a QMap<int, QString>
    // yields a map with integer keys.
    if (variant.canView<QAssociativeIterable>()) {
        ChannelMap::Entries entries;
        const auto items = variant.value<QAssociativeIterable>();
        for (auto it = items.begin(); it != items.end(); ++it)
            entries.emplace_back(fromVariant(it.key()), fromVariant(it.value()));
        return ChannelMap(std::move(entries));
    }
    return {};
}

QString ChannelValue::toDebugString() const
{
    switch (type()) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return std::get<bool>(m_data) ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Int:
        return QString::number(std::get<qint64>(m_data));
    case Type::Double: {
        QString text = QString::number(std::get<double>(m_data), 'g', 17);
        // Keeps a double distinguishable from an integer in the output: 1.0 prints as "1" and gets
        // ".0" added. Exponent forms such as "1e+20" already show it, and the tests for n and i
        // leave "nan" and "inf" alone.
        if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
            text += QStringLiteral(".0");
        return text;
    }
    case Type::String:
        return quoted(std::get<QString>(m_data));
    case Type::Bytes:
        return QStringLiteral("bytes(%1)").arg(QString::fromLatin1(std::get<QByteArray>(m_data).toHex()));
    case Type::List: {
        QStringList parts;
        for (const ChannelValue& item : toList())
            parts.append(item.toDebugString());
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case Type::Map: {
        QStringList parts;
        for (const auto& [key, value] : toMap())
            parts.append(key.toDebugString() + QStringLiteral(": ") + value.toDebugString());
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    }
    return {};
}

QDebug operator<<(QDebug debug, const ChannelValue& value)
{
    QDebugStateSaver saver(debug);
    // The text already carries its own quotes and escapes, so QDebug must not add a second layer.
    // The saver restores the caller's quoting and spacing on return.
    debug.noquote() << value.toDebugString();
    return debug;
}

} // namespace vandrel::channels
