/*
 * Checks ChannelValue and ChannelMap: entry order, lookup, typed access, equality, hashing,
 * sharing and conversion to and from QVariant. Most checks build values in place and compare them
 * with expected ones, and the table-driven ones pair a slot with a `_data` slot that supplies its
 * rows. Map building is tested both directly and through StandardMessageCodec, so that decoded
 * maps follow the same order and duplicate rules as constructed ones. The hashing checks feed in
 * keys solved to collide under a fixed formula and expect the real key hash to tell them apart.
 */
#include "channel_test_support.h"

#include "channels/channel_value.h"
#include "channels/standard_message_codec.h"

#include <QDateTime>
#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>

using namespace vandrel::channels;
using namespace vandrel::testing;

namespace {

// Lists the keys in iteration order, as debug strings, so one comparison covers both content and
// order. Text keys come out in quotes: the key a reads as "a" with the quotes included.
QStringList keysOf(const ChannelMap& map)
{
    QStringList keys;
    for (const auto& [key, value] : map)
        keys.append(key.toDebugString());
    return keys;
}

// Keys that all shared one hash while the hash combined unseeded parts: each key's first
// integer is free and its second is solved for, so that the whole key's hash comes back to one
// number. `shape` 0 gives [i, x], 1 gives [[i, x]] and 2 gives {i: x}.
ChannelValue unseededCollidingKey(int shape, qint64 first)
{
    // The arithmetic is unsigned 64-bit and wraps, so each step of the mixing formula can be
    // undone exactly by subtracting what it added and applying the same xor again.
    constexpr quint64 golden = 0x9e3779b97f4a7c15ULL;
    const auto combined = [](quint64 seed, quint64 value) {
        return seed ^ (value + golden + (seed << 6) + (seed >> 2));
    };
    // The starting seed depends on the kind of the outermost pair holder: 7 when the pair is a map
    // entry, 6 when it is a list. It has to agree with the container returned below, or the solved
    // second integer no longer leads to the target.
    const quint64 typeIndex = shape == 2 ? 7 : 6;
    // Any constant would serve as the common hash; what matters is that it is the same for every
    // `first`.
    const quint64 target = 0x2545f4914f6cdd1dULL;
    const quint64 afterFirst = combined(typeIndex, combined(2, quint64(first)));
    // Solves target = combined(afterFirst, secondHash) for secondHash: the xor with afterFirst
    // comes off first, then the three added terms.
    const quint64 secondHash = (target ^ afterFirst) - golden - (afterFirst << 6) - (afterFirst >> 2);
    // Undoes combined(2, second) in the same way. With seed 2 the shifted terms are 2 << 6 = 128
    // and 2 >> 2 = 0, which leaves only golden and 128 to subtract.
    const auto second = qint64((secondHash ^ 2u) - golden - 128u);
    if (shape == 2)
        return ChannelMap{{first, second}};
    // Shape 1 needs no solving of its own: lists that wrap inner lists of equal hash also hash
    // alike under the old formula.
    const ChannelValue pair(ChannelValue::List{ChannelValue(first), ChannelValue(second)});
    return shape == 1 ? ChannelValue(ChannelValue::List{pair}) : pair;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in `_data` is called to fill
// the table for the slot it is named after. A new table-driven test therefore needs both names to
// match.
class TestChannelValue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mapKeepsFirstInsertionOrder_data();
    void mapKeepsFirstInsertionOrder();
    void mapRemoveAndLookup();
    void accessorsFallBackOnOtherKinds();
    void equalityAndHash_data();
    void equalityAndHash();
    void craftedKeysSpreadInTheMapIndex_data();
    void craftedKeysSpreadInTheMapIndex();
    void copiesShareButNeverAlias();
    void toVariant();
    void fromVariant_data();
    void fromVariant();
};

void TestChannelValue::mapKeepsFirstInsertionOrder_data()
{
    QTest::addColumn<int>("entryCount");
    // Below and above the size where building a map switches from scanning to hashing.
    QTest::newRow("small map") << 6;
    QTest::newRow("large map") << 40;
}

void TestChannelValue::mapKeepsFirstInsertionOrder()
{
    QFETCH(int, entryCount);
    ChannelMap::Entries entries;
    QStringList expectedKeys;
    for (int i = 0; i < entryCount; ++i) {
        // Keys count down while values count up: with 6 entries they run from k6 = 0 to k1 = 5.
        // Insertion order thus differs from sorted order, and a map that sorted its keys would
        // fail.
        entries.emplace_back(QStringLiteral("k%1").arg(entryCount - i), i);
        expectedKeys.append(QStringLiteral("\"k%1\"").arg(entryCount - i));
    }
    // Repeat every third key with a new value: it stays where it first appeared.
    for (int i = 0; i < entryCount; i += 3)
        entries.emplace_back(QStringLiteral("k%1").arg(entryCount - i), -i);

    // With 6 entries the repeats are k6 = 0 and k3 = -3, so 8 entries go in and 6 must remain,
    // with k3 still in fourth place but holding -3.
    const ChannelMap map(entries);
    QCOMPARE(map.size(), entryCount);
    QCOMPARE(keysOf(map), expectedKeys);
    for (int i = 0; i < entryCount; ++i)
        QCOMPARE(map.value(QStringLiteral("k%1").arg(entryCount - i)), ChannelValue(i % 3 == 0 ? -i : i));

    // The decoder builds maps the same way.
    QByteArray bytes = QByteArray::fromHex("0d");
    // One byte holds the count here: the larger row has 40 entries plus 14 repeats, 54 in all. The
    // bytes are put together by hand because encoding `map` would lose the repeats, which the
    // decoder has to fold itself.
    bytes.append(char(entries.size()));
    for (const auto& [key, value] : entries)
        bytes += StandardMessageCodec::encode(key) + StandardMessageCodec::encode(value);
    QCOMPARE(StandardMessageCodec::decode(bytes), ChannelValue(map));
}

void TestChannelValue::mapRemoveAndLookup()
{
    ChannelMap map{{"a", 1}, {"b", 2}, {"c", 3}};
    // Inserting under an existing key replaces the value and leaves the key where it was, even
    // though the new value is of another kind.
    map.insert("b", "two");
    QCOMPARE(keysOf(map), (QStringList{"\"a\"", "\"b\"", "\"c\""}));
    QVERIFY(map.remove("a"));
    QVERIFY(!map.remove("a"));
    // After a removal the key counts as new, so it goes to the end: a, b, c becomes b, c and then
    // b, c, a.
    map.insert("a", 4);
    QCOMPARE(keysOf(map), (QStringList{"\"b\"", "\"c\"", "\"a\""}));
    QCOMPARE(map.value("b"), ChannelValue("two"));
    QVERIFY(map.find("zz") == nullptr);
    QVERIFY(map.value("zz").isNull());
    // Keys are typed: the integer 1 and the text "1" are different keys.
    map.insert(1, true);
    QCOMPARE(map.value(1), ChannelValue(true));
    QVERIFY(!map.contains("1"));
}

void TestChannelValue::accessorsFallBackOnOtherKinds()
{
    const ChannelValue big(qint64(1) << 40);
    QCOMPARE(big.toInt(-7), -7);
    QCOMPARE(big.toInt64(), qint64(1) << 40);
    QCOMPARE(big.toDouble(), double(qint64(1) << 40));
    // No accessor here converts between kinds except integer to double: 2.5 is not cut to 2, the
    // text "true" is not a bool, and 1 is not true.
    QCOMPARE(ChannelValue(2.5).toInt64(9), qint64(9));
    QCOMPARE(ChannelValue("true").toBool(false), false);
    QCOMPARE(ChannelValue(1).toBool(false), false);
    QCOMPARE(ChannelValue(7).toString(QStringLiteral("none")), QStringLiteral("none"));
    QVERIFY(ChannelValue("x").toBytes().isNull());
    QVERIFY(ChannelValue("x").toList().empty());
    QVERIFY(ChannelValue("x").toMap().isEmpty());
    QVERIFY(ChannelValue("x").value("x").isNull());

    const ChannelValue list = ChannelValue::List{"a", 2};
    QCOMPARE(list.at(1), ChannelValue(2));
    // Index 2 is one past the end of the two-element list. Out-of-range and negative indexes both
    // yield a null value, so callers can probe without checking the size.
    QVERIFY(list.at(2).isNull());
    QVERIFY(list.at(-1).isNull());
    const ChannelValue map = ChannelMap{{"text", "hi"}};
    QCOMPARE(map.value("text").toString(), QStringLiteral("hi"));
}

void TestChannelValue::equalityAndHash_data()
{
    QTest::addColumn<ChannelValue>("a");
    QTest::addColumn<ChannelValue>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("int vs double") << ChannelValue(1) << ChannelValue(1.0) << false;
    QTest::newRow("int widths are one kind") << ChannelValue(qint64(5)) << ChannelValue(short(5)) << true;
    // Differs from the IEEE comparison, where NaN is unequal to itself; without this rule a NaN
    // key could never be found again.
    QTest::newRow("NaN equals NaN") << ChannelValue(std::nan("")) << ChannelValue(std::nan("")) << true;
    // The two zeros have different bit patterns but compare equal, so a hash taken from the raw
    // bits would break the rule that equal values hash alike.
    QTest::newRow("zero signs") << ChannelValue(0.0) << ChannelValue(-0.0) << true;
    QTest::newRow("text vs bytes") << ChannelValue("a") << ChannelValue(QByteArray("a")) << false;
    QTest::newRow("null vs false") << ChannelValue() << ChannelValue(false) << false;
    QTest::newRow("empty list vs empty map")
        << ChannelValue(ChannelValue::List{}) << ChannelValue(ChannelMap{}) << false;
    QTest::newRow("map order matters") << ChannelValue(ChannelMap{{"a", 1}, {"b", 2}})
                                       << ChannelValue(ChannelMap{{"b", 2}, {"a", 1}}) << false;
    QTest::newRow("deep equal")
        << ChannelValue(ChannelMap{{"l", ChannelValue::List{1, ChannelMap{{"x", 0.5}}}}})
        << ChannelValue(ChannelMap{{"l", ChannelValue::List{1, ChannelMap{{"x", 0.5}}}}}) << true;
    QTest::newRow("string list is a list of strings")
        << ChannelValue(QStringList{"a", "b"}) << ChannelValue(ChannelValue::List{"a", "b"}) << true;
}

void TestChannelValue::equalityAndHash()
{
    QFETCH(ChannelValue, a);
    QFETCH(ChannelValue, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    // Hashes are compared only for equal pairs, as unequal values are allowed to collide. The rule
    // must hold for the default seed, for an explicit one and for the map's own key hash.
    if (equal) {
        QCOMPARE(a.hash(), b.hash());
        QCOMPARE(a.hash(0x9ddfea08eb382d69ULL), b.hash(0x9ddfea08eb382d69ULL));
        QCOMPARE(ChannelMap::keyHash(a), ChannelMap::keyHash(b));
    }
}

void TestChannelValue::craftedKeysSpreadInTheMapIndex_data()
{
    QTest::addColumn<int>("shape");
    QTest::newRow("two-integer lists") << 0;
    QTest::newRow("lists nested in lists") << 1;
    QTest::newRow("one-entry maps") << 2;
}

void TestChannelValue::craftedKeysSpreadInTheMapIndex()
{
    QFETCH(int, shape);
    constexpr int count = 3000;
    ChannelMap::Entries entries;
    QSet<std::size_t> hashes;
    for (int i = 0; i < count; ++i) {
        ChannelValue key = unseededCollidingKey(shape, i);
        // The hash is taken before the key is moved into `entries`; afterwards `key` must not be
        // read.
        hashes.insert(ChannelMap::keyHash(key));
        entries.emplace_back(std::move(key), i);
    }
    // A 64-bit hash leaves these keys all but free of collisions.
    QVERIFY2(hashes.size() > count * 99 / 100, qPrintable(QString::number(hashes.size())));

    // And the decoder's map keeps every key in order, a repeat in its first place.
    entries.emplace_back(unseededCollidingKey(shape, 0), -1);
    // The ChannelMap constructor folds the repeated key before encoding, so the bytes carry 3000
    // distinct keys, with the first one already holding -1. Decoding then has to index them all
    // again.
    const ChannelMap decoded =
        StandardMessageCodec::decode(StandardMessageCodec::encode(ChannelMap(std::move(entries)))).toMap();
    QCOMPARE(decoded.size(), count);
    QCOMPARE(decoded.entries().front().first, unseededCollidingKey(shape, 0));
    QCOMPARE(decoded.entries().front().second, ChannelValue(-1));
    QCOMPARE(decoded.entries().back().first, unseededCollidingKey(shape, count - 1));
    QCOMPARE(decoded.value(unseededCollidingKey(shape, 1234)), ChannelValue(1234));
}

void TestChannelValue::copiesShareButNeverAlias()
{
    ChannelMap map{{"a", 1}};
    const ChannelValue first(map);
    map.insert("b", 2);
    const ChannelValue second(map);
    // Wrapping took a snapshot: changing the source map later does not reach the first value.
    QCOMPARE(first.toMap().size(), 1);
    QCOMPARE(second.toMap().size(), 2);
    const ChannelValue copy = second;
    // Compares addresses, not contents: toMap hands out a reference, and equal addresses prove
    // that the copy uses the same storage.
    QCOMPARE(&copy.toMap(), &second.toMap());
}

void TestChannelValue::toVariant()
{
    const ChannelValue value = ChannelMap{
        {"n", nullptr},
        {"b", true},
        {"i", qint64(1) << 40},
        {"d", 0.5},
        {"s", "文本"},
        {"raw", ChannelValue(QByteArray("\x00\x01", 2))},
        {"l", ChannelValue::List{1, "x"}},
        {7, "int key"},
        {ChannelValue::List{}, "dropped"},
    };
    const QVariant variant = value.toVariant();
    QCOMPARE(variant.metaType(), QMetaType::fromType<QVariantMap>());
    const QVariantMap map = variant.toMap();
    // Nine entries go in and eight come out. The integer key 7 turns into the text "7", while a
    // list has no text form as a key and its entry is left out.
    QCOMPARE(map.size(), 8);
    QCOMPARE(map.value("n").metaType(), QMetaType::fromType<std::nullptr_t>());
    QCOMPARE(map.value("b"), QVariant(true));
    QCOMPARE(map.value("i"), QVariant(qint64(1) << 40));
    QCOMPARE(map.value("d"), QVariant(0.5));
    QCOMPARE(map.value("s"), QVariant(QStringLiteral("文本")));
    QCOMPARE(map.value("raw"), QVariant(QByteArray("\x00\x01", 2)));
    QCOMPARE(map.value("l"), QVariant(QVariantList{qint64(1), QStringLiteral("x")}));
    QCOMPARE(map.value("7"), QVariant(QStringLiteral("int key")));
}

void TestChannelValue::fromVariant_data()
{
    QTest::addColumn<QVariant>("variant");
    QTest::addColumn<ChannelValue>("value");

    QTest::newRow("invalid") << QVariant() << ChannelValue();
    QTest::newRow("nullptr") << QVariant::fromValue(nullptr) << ChannelValue();
    QTest::newRow("bool") << QVariant(false) << ChannelValue(false);
    QTest::newRow("int") << QVariant(42) << ChannelValue(42);
    QTest::newRow("uint") << QVariant(4000000000U) << ChannelValue(qint64(4000000000LL));
    // The largest unsigned 64-bit number exceeds qint64, so it is expected as a double, with the
    // rounding that brings, rather than wrapped to -1.
    QTest::newRow("huge ulonglong") << QVariant(std::numeric_limits<qulonglong>::max())
                                    << ChannelValue(double(std::numeric_limits<qulonglong>::max()));
    QTest::newRow("float") << QVariant(1.5f) << ChannelValue(1.5);
    QTest::newRow("string") << QVariant(QStringLiteral("面料")) << ChannelValue(QStringLiteral("面料"));
    QTest::newRow("bytes") << QVariant(QByteArray("ab")) << ChannelValue(QByteArray("ab"));
    QTest::newRow("string list") << QVariant(QStringList{"a"}) << ChannelValue(ChannelValue::List{"a"});
    QTest::newRow("nested map") << QVariant(QVariantMap{{"z", 1}, {"a", QVariantList{true, QVariant()}}})
                                << ChannelValue(
                                       ChannelMap{{"a", ChannelValue::List{true, nullptr}}, {"z", 1}});
    // QVariantHash has no dependable order, and map equality depends on order, so the conversion
    // must sort the keys to give a repeatable result.
    QTest::newRow("hash, keys sorted") << QVariant(QVariantHash{{"b", 2}, {"a", 1}, {"c", 3}})
                                       << ChannelValue(ChannelMap{{"a", 1}, {"b", 2}, {"c", 3}});
    QTest::newRow("other sequence") << QVariant::fromValue(QList<int>{3, 4})
                                    << ChannelValue(ChannelValue::List{3, 4});
    // A type with no channel counterpart becomes null, the same result as for an invalid QVariant.
    QTest::newRow("unsupported type") << QVariant(QDateTime::fromMSecsSinceEpoch(0)) << ChannelValue();
}

void TestChannelValue::fromVariant()
{
    QFETCH(QVariant, variant);
    QFETCH(ChannelValue, value);
    QCOMPARE(ChannelValue::fromVariant(variant), value);
}

// Runs the slots under a QCoreApplication, without a GUI. The generated moc file is included after
// it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestChannelValue)
#include "tst_channel_value.moc"
