// The read cursor file as data: which entries of a stored file are taken, how the state is
// written back (key order, optional members, sorted room ids), and that a read that decodes
// writes the same state again.
#include "records/im/im_read_cursor_file.h"

#include "im_record_test_support.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

// Makes the state usable as a QTest column type, which encoding_data() and its QFETCH need. The
// macro has to stand at global scope, outside the anonymous namespace, and before the type is used
// as a column.
Q_DECLARE_METATYPE(vandrel::ImReadCursorFile)

namespace {

// The state as one line: "cursors|pending|marked", each part sorted.
QString summed(const ImReadCursorFile& file)
{
    // Both maps are printed as text and sorted afterwards, so the line does not depend on the
    // order in which the containers are walked. The sort is by text: "a10=1" comes before "a9=3".
    QStringList cursors;
    for (auto it = file.cursors.cbegin(); it != file.cursors.cend(); ++it)
        cursors.append(it.key() + QLatin1Char('=') + QString::number(it.value()));
    QStringList pending;
    // The name printed for a pending read is its map key; the room id held inside the record is
    // not shown. A read of p at seq 5 with request c1 under key r1 prints as "r1=p/5/c1".
    for (auto it = file.pendingReads.cbegin(); it != file.pendingReads.cend(); ++it)
        pending.append(QStringLiteral("%1=%2/%3/%4")
                           .arg(it.key(), it->principal)
                           .arg(it->pendingSeq)
                           .arg(it->clientRequestId));
    QStringList marked(file.markedUnread.begin(), file.markedUnread.end());
    cursors.sort();
    pending.sort();
    marked.sort();
    return cursors.join(QLatin1Char(',')) + QLatin1Char('|') + pending.join(QLatin1Char(','))
           + QLatin1Char('|') + marked.join(QLatin1Char(','));
}

} // namespace

// QTest runs each private slot as a test and calls the slot with the _data suffix first to get its
// rows. Renaming one of such a pair without the other cuts the test off from its rows.
class TestImReadCursorFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pendingRead_data();
    void pendingRead();
    void decode_data();
    void decode();
    void encoding_data();
    void encoding();
    void decodedStateEncodesToTheSameState();
};

void TestImReadCursorFile::pendingRead_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("read"); // principal/room/seq/id, or empty for none

    QTest::newRow("complete")
        << R"({"principal":"staff:7","room_id":"r1","pending_seq":12,"client_request_id":"mobile-read-1-0"})"
        << "staff:7/r1/12/mobile-read-1-0";
    QTest::newRow("fraction truncated")
        << R"({"principal":"p","room_id":"r","pending_seq":4.9,"client_request_id":"c"})"
        << "p/r/4/c";
    // Truncation comes before the range check: 0.9 becomes 0 and is refused just like a stored 0,
    // while 4.9 above becomes 4 and passes.
    QTest::newRow("seq 0.9 truncates to 0")
        << R"({"principal":"p","room_id":"r","pending_seq":0.9,"client_request_id":"c"})"
        << "";
    QTest::newRow("seq 0") << R"({"principal":"p","room_id":"r","pending_seq":0,"client_request_id":"c"})"
                           << "";
    QTest::newRow("negative seq")
        << R"({"principal":"p","room_id":"r","pending_seq":-3,"client_request_id":"c"})"
        << "";
    QTest::newRow("seq as text")
        << R"({"principal":"p","room_id":"r","pending_seq":"5","client_request_id":"c"})"
        << "";
    // A boolean is not a number here, so true must not slip through as seq 1.
    QTest::newRow("seq true")
        << R"({"principal":"p","room_id":"r","pending_seq":true,"client_request_id":"c"})"
        << "";
    QTest::newRow("empty principal")
        << R"({"principal":"","room_id":"r","pending_seq":5,"client_request_id":"c"})"
        << "";
    QTest::newRow("missing room") << R"({"principal":"p","pending_seq":5,"client_request_id":"c"})"
                                  << "";
    QTest::newRow("request id a number")
        << R"({"principal":"p","room_id":"r","pending_seq":5,"client_request_id":9})"
        << "";
    // 1e300 does not fit into 64 bits, and a plain cast of such a double is undefined in C++. The
    // decoder has to clamp it to the largest signed value, 9223372036854775807.
    QTest::newRow("huge seq saturates")
        << R"({"principal":"p","room_id":"r","pending_seq":1e300,"client_request_id":"c"})"
        << "p/r/9223372036854775807/c";
    QTest::newRow("not an object") << R"(["p","r",5,"c"])"
                                   << "";
}

void TestImReadCursorFile::pendingRead()
{
    QFETCH(QString, json);
    QFETCH(QString, read);
    const std::optional<ImPendingRead> decoded = ImPendingRead::tryFromJson(js(json));
    // Rows with an empty expectation must give no value at all. They end at the return below, so
    // the optional is never dereferenced while empty.
    QCOMPARE(decoded.has_value(), !read.isEmpty());
    if (!decoded)
        return;
    QCOMPARE(QStringLiteral("%1/%2/%3/%4")
                 .arg(decoded->principal, decoded->roomId)
                 .arg(decoded->pendingSeq)
                 .arg(decoded->clientRequestId),
             read);
    // Reading the written form again must give an equal record, including the rows whose seq was
    // truncated or clamped.
    QCOMPARE(ImPendingRead::tryFromJson(decoded->toJson()), decoded);
}

void TestImReadCursorFile::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("state"); // summed(), or "none" when the file is unusable

    // The closing braces are missing. "none" means the whole file was refused, which differs from
    // "||", a file that was read and holds nothing.
    QTest::newRow("not JSON") << QByteArray("{\"cursors\":{\"a\":3") << "none";
    QTest::newRow("top level an array") << QByteArray(R"([{"cursors":{"a":3}}])") << "none";
    // The byte 0xFF cannot occur in UTF-8. This is an ordinary literal because a raw one would
    // keep the escape as four characters.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"cursors\":{\"\xff\":3}}") << "none";
    QTest::newRow("empty object") << QByteArray("{}") << "||";
    QTest::newRow("cursor fraction truncated") << QByteArray(R"({"cursors":{"a":3.7}})") << "a=3||";
    // Three ways to miss the minimum of 1: zero, a negative number, and 0.5, which truncates to 0.
    QTest::newRow("cursors of 0 and below dropped")
        << QByteArray(R"({"cursors":{"a":0,"b":-4,"c":0.5,"d":2}})") << "d=2||";
    QTest::newRow("cursors of other types dropped")
        << QByteArray(R"({"cursors":{"a":"5","b":null,"c":true,"d":[1],"e":7}})") << "e=7||";
    QTest::newRow("empty room id dropped") << QByteArray(R"({"cursors":{"":5,"x":1}})") << "x=1||";
    // A malformed member costs its own content and no more: the cursors are lost, but the mark on
    // m is still read.
    QTest::newRow("cursors not an object")
        << QByteArray(R"({"cursors":[["a",3]],"marked_unread":["m"]})") << "||m";
    // The key and the room_id inside the record must agree. The second entry sits under r2 but
    // names r3, so it goes, while r1 stays.
    QTest::newRow("pending read under another room's key dropped")
        << QByteArray(R"({"cursors":{},"pending_reads":{
              "r1":{"principal":"p","room_id":"r1","pending_seq":5,"client_request_id":"c1"},
              "r2":{"principal":"p","room_id":"r3","pending_seq":6,"client_request_id":"c2"}}})")
        << "|r1=p/5/c1|";
    QTest::newRow("invalid pending read dropped") << QByteArray(
        R"({"pending_reads":{"r1":{"principal":"p","room_id":"r1","pending_seq":0,"client_request_id":"c"},
              "r2":"r2"}})") << "||";
    // The repeated "b" collapses into one entry, and the empty string, the number and the null are
    // skipped.
    QTest::newRow("marked unread keeps non-empty strings")
        << QByteArray(R"({"marked_unread":["b","",3,null,"a","b"]})") << "||a,b";
    QTest::newRow("marked unread not an array") << QByteArray(R"({"marked_unread":"a"})") << "||";
    QTest::newRow("unknown members ignored") << QByteArray(R"({"version":2,"cursors":{"a":1}})") << "a=1||";
    // The raw literal hands the escape to the JSON parser as written. A high surrogate without its
    // partner becomes U+FFFD, whose UTF-8 bytes are EF BF BD, and the entry is kept under that
    // key.
    QTest::newRow("lone surrogate key kept as U+FFFD")
        << QByteArray(R"({"cursors":{"\ud800x":4}})") << QString::fromUtf8("\xef\xbf\xbdx=4||");
}

void TestImReadCursorFile::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, state);
    const std::optional<ImReadCursorFile> file = ImReadCursorFile::decode(bytes);
    QCOMPARE(file ? summed(*file) : QStringLiteral("none"), state);
}

void TestImReadCursorFile::encoding_data()
{
    QTest::addColumn<ImReadCursorFile>("file");
    QTest::addColumn<QByteArray>("bytes");

    // The cursors member is written even when empty; the other two are left out when they hold
    // nothing.
    QTest::newRow("nothing: only the cursors member")
        << ImReadCursorFile{} << QByteArray(R"({"cursors":{}})");
    // "B" (0x42) precedes "a" (0x61), and "a10" precedes "a9" because '1' is below '9'. A
    // locale-aware or numeric sort would change the bytes.
    QTest::newRow("cursors sorted by code unit")
        << ImReadCursorFile{.cursors = {{"b", 2}, {"B", 9}, {"a10", 1}, {"a9", 3}}}
        << QByteArray(R"({"cursors":{"B":9,"a10":1,"a9":3,"b":2}})");
    QTest::newRow("marked unread sorted, no pending member")
        << ImReadCursorFile{.cursors = {{"r", 1}}, .markedUnread = {"z", "m", "面料"}}
        << QByteArray(R"({"cursors":{"r":1},"marked_unread":["m","z","面料"]})");
    // The pending reads are given as r2, r1 and must come out as r1, r2. Inside each record the
    // keys keep a fixed order that is not alphabetical.
    QTest::newRow("every member")
        << ImReadCursorFile{.cursors = {{"r1", 40}},
                            .pendingReads = {{"r2", ImPendingRead{"staff:7", "r2", 12, "mobile-read-9-1"}},
                                             {"r1", ImPendingRead{"staff:7", "r1", 41, "mobile-read-9-0"}}},
                            .markedUnread = {"r3"}}
        << QByteArray(
               R"({"cursors":{"r1":40},"pending_reads":{"r1":{"principal":"staff:7","room_id":"r1","pending_seq":41,"client_request_id":"mobile-read-9-0"},"r2":{"principal":"staff:7","room_id":"r2","pending_seq":12,"client_request_id":"mobile-read-9-1"}},"marked_unread":["r3"]})");
}

void TestImReadCursorFile::encoding()
{
    QFETCH(ImReadCursorFile, file);
    QFETCH(QByteArray, bytes);
    // The bytes are compared exactly, so spacing and key order count as well as content.
    QCOMPARE(file.encode(), bytes);
    QCOMPARE(ImReadCursorFile::decode(bytes), file);
}

void TestImReadCursorFile::decodedStateEncodesToTheSameState()
{
    // Whatever a stored file holds, what is taken from it survives being written and read again.
    const QByteArray messy = R"({"marked_unread":["x","",7],"cursors":{"a":2.5,"b":-1,"c":9},
        "pending_reads":{"c":{"client_request_id":"k","pending_seq":3,"room_id":"c","principal":"p","extra":1}}})";
    // From this input a becomes 2, b is dropped for being negative, c stays 9, the empty and
    // numeric marks vanish, and the extra member is not carried over.
    const std::optional<ImReadCursorFile> first = ImReadCursorFile::decode(messy);
    QVERIFY(first);
    const QByteArray written = first->encode();
    QCOMPARE(
        written,
        QByteArray(
            R"({"cursors":{"a":2,"c":9},"pending_reads":{"c":{"principal":"p","room_id":"c","pending_seq":3,"client_request_id":"k"}},"marked_unread":["x"]})"));
    // The first read already did all the dropping and truncating, so a second read of the written
    // bytes must lose nothing more.
    QCOMPARE(ImReadCursorFile::decode(written), first);
}

// Runs the tests without a GUI application. The .moc include after it must stay, because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestImReadCursorFile)
#include "tst_im_read_cursor_file.moc"
