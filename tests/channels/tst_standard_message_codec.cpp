/*
 * Checks the standard message codec byte by byte, in both directions. Qt Test runs the slot named
 * X_data first to fill a table and then calls X for each row, so the cases are mostly rows of
 * bytes, values or error offsets. What the encoder writes is compared with fixed bytes, other
 * forms the decoder accepts have a table of their own, and malformed input must raise an error at
 * an exact offset. Numbers are little-endian, and alignment padding counts from the first byte of
 * the message. Lists and maps may nest 64 levels deep, a limit tested from both sides.
 */
#include "channel_test_support.h"

#include "channels/channel_errors.h"
#include "channels/standard_message_codec.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace vandrel::channels;
using namespace vandrel::testing;

namespace {

// Wraps a null in `depth` lists from the inside out: depth 0 is a plain null, depth 2 is [[null]].
// Each level encodes to two bytes, 0c 01, and the nesting offset expected further down relies on
// that.
ChannelValue nestedLists(int depth)
{
    ChannelValue value;
    for (int i = 0; i < depth; ++i)
        value = ChannelValue::List{value};
    return value;
}

// Builds the expected size field without asking the codec. One byte holds sizes up to 253 only,
// because fe and ff are the markers for a two-byte and a four-byte size.
QByteArray sizeHeader(qsizetype size)
{
    if (size < 254)
        return QByteArray(1, char(size));
    if (size <= 0xFFFF)
        return QByteArray("\xfe", 1) + QByteArray(1, char(size & 0xFF)) + QByteArray(1, char(size >> 8));
    QByteArray header("\xff", 1);
    // Low byte first: 65536 gives ff 00 00 01 00.
    for (int shift = 0; shift < 32; shift += 8)
        header.append(char((size >> shift) & 0xFF));
    return header;
}

} // namespace

class TestStandardMessageCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encodesGoldenBytes_data();
    void encodesGoldenBytes();
    void decodesAcceptedForms_data();
    void decodesAcceptedForms();
    void roundTrips_data();
    void roundTrips();
    void sizeBoundaries_data();
    void sizeBoundaries();
    void rejectsMalformedBytes_data();
    void rejectsMalformedBytes();
    void refusesNestingTheDecoderWouldReject();
};

void TestStandardMessageCodec::encodesGoldenBytes_data()
{
    QTest::addColumn<ChannelValue>("value");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("null") << ChannelValue() << hexBytes("00");
    QTest::newRow("true") << ChannelValue(true) << hexBytes("01");
    QTest::newRow("false") << ChannelValue(false) << hexBytes("02");
    QTest::newRow("zero") << ChannelValue(0) << hexBytes("03 00000000");
    QTest::newRow("minus one") << ChannelValue(-1) << hexBytes("03 ffffffff");
    QTest::newRow("int32 max") << ChannelValue(std::numeric_limits<qint32>::max()) << hexBytes("03 ffffff7f");
    QTest::newRow("int32 min") << ChannelValue(std::numeric_limits<qint32>::min()) << hexBytes("03 00000080");
    // The width follows the value and not the C++ type, so 12 in a qint64 still takes the
    // four-byte form. The next two rows are the first values on either side that need eight bytes.
    QTest::newRow("small int64 written as int32") << ChannelValue(qint64(12)) << hexBytes("03 0c000000");
    QTest::newRow("int32 max + 1") << ChannelValue(qint64(2147483648LL)) << hexBytes("04 0000008000000000");
    QTest::newRow("int32 min - 1") << ChannelValue(qint64(-2147483649LL)) << hexBytes("04 ffffff7fffffffff");
    QTest::newRow("int64 min") << ChannelValue(std::numeric_limits<qint64>::min())
                               << hexBytes("04 0000000000000080");
    // The type byte sits at offset 0, so seven zero bytes bring the double to offset 8.
    QTest::newRow("double at start pads to 8")
        << ChannelValue(1.0) << hexBytes("06 00000000000000 000000000000f03f");
    // Negative zero differs from zero only in the sign bit, the 80 in the last byte, so the byte
    // comparison shows whether it was kept.
    QTest::newRow("negative zero") << ChannelValue(-0.0) << hexBytes("06 00000000000000 0000000000000080");
    QTest::newRow("empty string") << ChannelValue("") << hexBytes("07 00");
    QTest::newRow("ascii") << ChannelValue("hello") << hexBytes("07 05 68656c6c6f");
    // The size counts UTF-8 bytes and not QString units: two characters of three bytes each give
    // 06. The emoji below is two UTF-16 units, yet its size is 04.
    QTest::newRow("chinese is utf-8")
        << ChannelValue(QStringLiteral("汉字")) << hexBytes("07 06 e6b189 e5ad97");
    QTest::newRow("emoji is four bytes") << ChannelValue(QStringLiteral("😀")) << hexBytes("07 04 f09f9880");
    QTest::newRow("bytes") << ChannelValue(QByteArray("\x01\xff", 2)) << hexBytes("08 02 01ff");
    QTest::newRow("empty list") << ChannelValue(ChannelValue::List{}) << hexBytes("0c 00");
    QTest::newRow("list") << ChannelValue(ChannelValue::List{1, "a"})
                          << hexBytes("0c 02 03 01000000 07 01 61");
    QTest::newRow("empty map") << ChannelValue(ChannelMap{}) << hexBytes("0d 00");
    // The keys are deliberately out of alphabetical order, so a map that sorted them would produce
    // other bytes.
    QTest::newRow("map keeps insertion order") << ChannelValue(ChannelMap{{"b", 1}, {"a", nullptr}})
                                               << hexBytes("0d 02 07 01 62 03 01000000 07 01 61 00");
    QTest::newRow("map with int key")
        << ChannelValue(ChannelMap{{1, true}}) << hexBytes("0d 01 03 01000000 01");
    // The list header takes offsets 0 and 1, the string 2 to 5 and the double's type byte 6, which
    // leaves one padding byte at 7.
    QTest::newRow("double after a string aligns to the message")
        << ChannelValue(ChannelValue::List{"ab", 1.5}) << hexBytes("0c 02 07 02 6162 06 00 000000000000f83f");
    // One more letter than above puts the type byte at 7, so the double starts at 8 with no
    // padding.
    QTest::newRow("double already aligned needs no padding")
        << ChannelValue(ChannelValue::List{"abc", 2.0}) << hexBytes("0c 02 07 03 616263 06 0000000000000040");
    QTest::newRow("channel call map") << ChannelValue(ChannelMap{{"unread_count", 12}})
                                      << hexBytes("0d 01 07 0c 756e726561645f636f756e74 03 0c000000");
}

void TestStandardMessageCodec::encodesGoldenBytes()
{
    QFETCH(ChannelValue, value);
    QFETCH(QByteArray, bytes);
    // Comparing as spaced hex makes a failure print readable bytes.
    QCOMPARE(StandardMessageCodec::encode(value).toHex(' '), bytes.toHex(' '));
    QCOMPARE(StandardMessageCodec::decode(bytes), value);
}

void TestStandardMessageCodec::decodesAcceptedForms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ChannelValue>("value");

    // The encoder would write 5 as an int32. The decoded value must still equal ChannelValue(5),
    // so the width used on the wire is not part of the value.
    QTest::newRow("int64 holding a small value") << hexBytes("04 0500000000000000") << ChannelValue(5);
    QTest::newRow("size written long although short") << hexBytes("07 fe 0100 61") << ChannelValue("a");
    QTest::newRow("padding bytes are skipped")
        << hexBytes("06 01020304050607 000000000000f03f") << ChannelValue(1.0);
    // Typed lists carry one type byte for the whole list and align once, before the first element:
    // the count ends at offset 2, and two padding bytes reach 4.
    QTest::newRow("int32 list") << hexBytes("09 02 0000 01000000 ffffffff")
                                << ChannelValue(ChannelValue::List{1, -1});
    // Bits are set at both ends of the number, so a detour through a double would lose the 5.
    QTest::newRow("int64 list") << hexBytes("0a 01 000000000000 0500000000000080")
                                << ChannelValue(ChannelValue::List{qint64(0x8000000000000005ULL)});
    QTest::newRow("float64 list") << hexBytes("0b 02 000000000000 000000000000f03f 000000000000f8bf")
                                  << ChannelValue(ChannelValue::List{1.0, -1.5});
    // The elements are widened to double. 1.5 and -10.0 are exact in both widths, so the
    // comparison needs no tolerance.
    QTest::newRow("float32 list") << hexBytes("0e 02 0000 0000c03f 000020c1")
                                  << ChannelValue(ChannelValue::List{1.5, -10.0});
    // The six padding bytes belong to the list even without elements. A decoder that skipped
    // alignment for a zero count would report them as trailing bytes.
    QTest::newRow("empty float64 list still aligns")
        << hexBytes("0b 00 000000000000") << ChannelValue(ChannelValue::List{});
    // The inner elements start at offset 4 of the message, already aligned. Counted from the inner
    // list's own start they would sit at 2 and seem to need two padding bytes.
    QTest::newRow("typed list inside a list aligns to the message")
        << hexBytes("0c 01 09 01 01000000")
        << ChannelValue(ChannelValue::List{ChannelValue(ChannelValue::List{1})});
    // The header announces three entries, but the result has two: the second "a" replaces the
    // value 1 with 3 and stays ahead of "b".
    QTest::newRow("duplicate key: last value, first position")
        << hexBytes("0d 03 07 01 61 03 01000000 07 01 62 03 02000000 07 01 61 03 03000000")
        << ChannelValue(ChannelMap{{"a", 3}, {"b", 2}});
    // The explicit length is needed, since fromUtf8 would otherwise stop at the NUL.
    QTest::newRow("NUL inside a string")
        << hexBytes("07 03 61 00 62") << ChannelValue(QString::fromUtf8("a\0b", 3));
}

void TestStandardMessageCodec::decodesAcceptedForms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ChannelValue, value);
    const ChannelValue decoded = StandardMessageCodec::decode(bytes);
    QCOMPARE(decoded, value);
    // Entry order is part of the value, and == already checks it; say so explicitly for maps.
    if (value.isMap())
        QCOMPARE(decoded.toMap().entries(), value.toMap().entries());
}

void TestStandardMessageCodec::roundTrips_data()
{
    QTest::addColumn<ChannelValue>("value");

    // NaN is unequal to itself as a plain double, so this row passes only if ChannelValue's own
    // comparison treats two NaNs as equal.
    QTest::newRow("NaN") << ChannelValue(std::numeric_limits<double>::quiet_NaN());
    QTest::newRow("infinity") << ChannelValue(-std::numeric_limits<double>::infinity());
    QTest::newRow("smallest denormal") << ChannelValue(std::numeric_limits<double>::denorm_min());
    QTest::newRow("int64 max") << ChannelValue(std::numeric_limits<qint64>::max());
    QTest::newRow("mixed text") << ChannelValue(QStringLiteral("订单 #12 — 面料😀\n\t\"引号\""));
    // 256 bytes also need the three-byte form of the size.
    QTest::newRow("all byte values") << [] {
        QByteArray bytes;
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
        return ChannelValue(bytes);
    }();
    QTest::newRow("nested") << ChannelValue(ChannelMap{
        {"state", "downloading"},
        {"progress", 0.25},
        {"sites", QStringList{"room:1", "draft:2"}},
        {"nested",
         ChannelMap{{"list", ChannelValue::List{ChannelMap{}, ChannelValue::List{}, nullptr, false}},
                    {2, ChannelValue(QByteArray("raw"))}}},
        {"revision", std::numeric_limits<qint64>::max()},
    });
    // Each inner list ends with a five-byte int32 after an aligned double, so the next one starts
    // at 5 modulo 8. String lengths 1 to 8 then put the byte after the double's type at each
    // remainder modulo 8, which covers paddings from 0 to 7.
    QTest::newRow("doubles after odd offsets") << [] {
        ChannelValue::List list;
        for (int i = 0; i < 9; ++i)
            list.push_back(ChannelValue::List{QString(i, u'x'), i + 0.5, i});
        return ChannelValue(list);
    }();
    QTest::newRow("64 levels of nesting") << nestedLists(64);
    // Keys go in from key299 down to key0 while the values rise, so any reordering shows. 300
    // entries also exceed the one-byte count.
    QTest::newRow("large map") << [] {
        ChannelMap map;
        for (int i = 0; i < 300; ++i)
            map.insert(QStringLiteral("key%1").arg(299 - i), i);
        return ChannelValue(map);
    }();
}

void TestStandardMessageCodec::roundTrips()
{
    QFETCH(ChannelValue, value);
    const QByteArray bytes = StandardMessageCodec::encode(value);
    const ChannelValue decoded = StandardMessageCodec::decode(bytes);
    QCOMPARE(decoded, value);
    // Encoding the decoded value again catches a change that the comparison of values might let
    // through.
    QCOMPARE(StandardMessageCodec::encode(decoded), bytes);
}

void TestStandardMessageCodec::sizeBoundaries_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QByteArray>("header");

    QTest::newRow("253") << qsizetype(253) << hexBytes("fd");
    QTest::newRow("254") << qsizetype(254) << hexBytes("fe fe00");
    QTest::newRow("65535") << qsizetype(65535) << hexBytes("fe ffff");
    QTest::newRow("65536") << qsizetype(65536) << hexBytes("ff 00000100");
}

void TestStandardMessageCodec::sizeBoundaries()
{
    QFETCH(qsizetype, size);
    QFETCH(QByteArray, header);
    // Checks the helper itself against the bytes written by hand in the table.
    QCOMPARE(sizeHeader(size), header);

    // An ASCII letter is one UTF-8 byte, so the number of characters equals the size in the
    // header.
    const ChannelValue text(QString(size, u'z'));
    const QByteArray textBytes = StandardMessageCodec::encode(text);
    QCOMPARE(textBytes.left(1 + header.size()).toHex(), (hexBytes("07") + header).toHex());
    QCOMPARE(textBytes.size(), 1 + header.size() + size);
    QCOMPARE(StandardMessageCodec::decode(textBytes), text);

    const ChannelValue bytes(QByteArray(size, '\x7f'));
    const QByteArray byteBytes = StandardMessageCodec::encode(bytes);
    QCOMPARE(byteBytes.left(1 + header.size()).toHex(), (hexBytes("08") + header).toHex());
    QCOMPARE(StandardMessageCodec::decode(byteBytes), bytes);

    // Parentheses ask for `size` copies of true; braces would list the elements themselves.
    const ChannelValue list(ChannelValue::List(std::size_t(size), ChannelValue(true)));
    const QByteArray listBytes = StandardMessageCodec::encode(list);
    QCOMPARE(listBytes.left(1 + header.size()).toHex(), (hexBytes("0c") + header).toHex());
    QCOMPARE(StandardMessageCodec::decode(listBytes), list);

    // Each key is a different integer, because repeated keys would merge on decoding and leave
    // fewer entries than the header says.
    ChannelMap::Entries entries;
    for (qsizetype i = 0; i < size; ++i)
        entries.emplace_back(i, false);
    const ChannelValue map{ChannelMap(std::move(entries))};
    const QByteArray mapBytes = StandardMessageCodec::encode(map);
    QCOMPARE(mapBytes.left(1 + header.size()).toHex(), (hexBytes("0d") + header).toHex());
    QCOMPARE(StandardMessageCodec::decode(mapBytes), map);
}

void TestStandardMessageCodec::rejectsMalformedBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("offset");

    QTest::newRow("empty message") << QByteArray() << qsizetype(0);
    // Input that ends inside a fixed-width number, its padding or a size field is reported at the
    // end of the input, here offset 3. An unknown type byte is reported at its own position.
    QTest::newRow("truncated int32") << hexBytes("03 0100") << qsizetype(3);
    QTest::newRow("truncated int64") << hexBytes("04 01020304") << qsizetype(5);
    QTest::newRow("type byte 5") << hexBytes("05 00") << qsizetype(0);
    QTest::newRow("type byte 15") << hexBytes("0f") << qsizetype(0);
    QTest::newRow("type byte 255 inside a list") << hexBytes("0c 02 00 ff") << qsizetype(3);
    QTest::newRow("double without its padding") << hexBytes("06 000000") << qsizetype(4);
    QTest::newRow("truncated double") << hexBytes("06 00000000000000 0000") << qsizetype(10);
    // A size or count that cannot fit is reported where the size field starts, before any content
    // is read.
    QTest::newRow("string size past the end") << hexBytes("07 05 6162") << qsizetype(1);
    QTest::newRow("truncated long size") << hexBytes("07 fe 01") << qsizetype(3);
    QTest::newRow("huge string size") << hexBytes("07 ff ffffffff 61") << qsizetype(1);
    QTest::newRow("byte list past the end") << hexBytes("08 03 0102") << qsizetype(1);
    // Each element takes at least one byte, so three elements cannot fit in the two bytes left.
    // The count is refused up front instead of failing at offset 4.
    QTest::newRow("list count past the end") << hexBytes("0c 03 00 00") << qsizetype(1);
    QTest::newRow("huge list count") << hexBytes("0c ff ffffffff 00") << qsizetype(1);
    // Two elements could fit in two bytes, so the count passes and the error comes from the int32
    // that runs out at offset 4.
    QTest::newRow("list element truncated") << hexBytes("0c 02 03 01") << qsizetype(4);
    // An entry needs at least two bytes, one for the key and one for the value, and a single byte
    // is left.
    QTest::newRow("map count past the end") << hexBytes("0d 01 00") << qsizetype(1);
    QTest::newRow("map value missing") << hexBytes("0d 02 07 01 61 00 07 01 62") << qsizetype(9);
    QTest::newRow("int32 list past the end") << hexBytes("09 02 0000 01000000") << qsizetype(1);
    QTest::newRow("float32 list without its padding") << hexBytes("0e 01 00") << qsizetype(3);
    QTest::newRow("trailing byte") << hexBytes("00 00") << qsizetype(1);
    QTest::newRow("trailing bytes after a map") << hexBytes("0d 00 01 02") << qsizetype(2);
    // Bad UTF-8 is reported at the byte that makes the sequence impossible: c3 may begin one, but
    // 28 cannot continue it.
    QTest::newRow("invalid utf-8 continuation") << hexBytes("07 02 c3 28") << qsizetype(3);
    // c0 can begin no valid sequence, so the lead byte itself is reported. In the next three rows
    // the lead byte is legal and the second byte is out of its range.
    QTest::newRow("overlong utf-8") << hexBytes("07 02 c0 80") << qsizetype(2);
    QTest::newRow("overlong three-byte utf-8") << hexBytes("07 03 e0 80 80") << qsizetype(3);
    QTest::newRow("utf-8 surrogate") << hexBytes("07 03 ed a0 80") << qsizetype(3);
    QTest::newRow("utf-8 past U+10FFFF") << hexBytes("07 04 f4 90 80 80") << qsizetype(3);
    QTest::newRow("stray continuation byte") << hexBytes("07 02 61 80") << qsizetype(3);
    // The string is e6 b1 by its size. The 89 after it would complete the character but lies
    // outside, so the error is at the string's end.
    QTest::newRow("utf-8 sequence cut by the size") << hexBytes("07 02 e6 b1 89") << qsizetype(4);
    QTest::newRow("invalid utf-8 in a map key") << hexBytes("0d 01 07 01 ff 00") << qsizetype(4);
    // The encoder refuses 65 levels, so the outermost list is added by hand. Sixty-four headers of
    // two bytes put the 65th list at offset 128.
    QTest::newRow("65 levels of nesting")
        << StandardMessageCodec::encode(nestedLists(64)).prepend(hexBytes("0c 01")) << qsizetype(128);
    // Each level is a map with one null key whose value is the next map. At three bytes a level,
    // the 65th starts at 64 * 3 = 192.
    QTest::newRow("65 levels of maps") << [] {
        QByteArray bytes;
        for (int i = 0; i < 65; ++i)
            bytes += hexBytes("0d 01 00");
        return bytes + hexBytes("00");
    }() << qsizetype(192);
}

void TestStandardMessageCodec::rejectsMalformedBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, offset);
    try {
        const ChannelValue value = StandardMessageCodec::decode(bytes);
        QFAIL(qPrintable(QStringLiteral("decoded to %1").arg(value.toDebugString())));
    } catch (const ChannelDecodeError& error) {
        QCOMPARE(error.offset(), offset);
        QCOMPARE(error.kind(), ChannelErrorKind::Decode);
        QVERIFY(!error.reason().isEmpty());
    }
}

void TestStandardMessageCodec::refusesNestingTheDecoderWouldReject()
{
    QVERIFY_THROWS_EXCEPTION(ChannelEncodeError, StandardMessageCodec::encode(nestedLists(65)));
    // The map counts as a level too: one map around 64 lists makes 65.
    const ChannelValue deepMap = ChannelMap{{"inner", nestedLists(64)}};
    QVERIFY_THROWS_EXCEPTION(ChannelEncodeError, StandardMessageCodec::encode(deepMap));
}

QTEST_GUILESS_MAIN(TestStandardMessageCodec)
#include "tst_standard_message_codec.moc"
