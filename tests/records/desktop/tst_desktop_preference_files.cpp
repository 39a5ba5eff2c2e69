// The preference files of the desktop window as they are read and written: the text scale
// accepts only an integer of the allowed set under schema 1, the sidebar width only a number
// within 224..4096 under version 1, and both write their keys in order, the width as a real;
// the sidebar's collapse only a boolean under version 1.
#include "records/desktop/desktop_preference_files.h"
#include "test_metatypes.h"

#include <QTest>

#include <limits>

using namespace vandrel;

// Feeds literal JSON bytes to the three preference decoders and compares the optional each
// returns, where an empty optional means the file is rejected as a whole. Qt Test runs the private
// slots in declaration order; a slot whose name ends in _data fills a table first, and its
// namesake then runs once per row. The encoders are checked against exact bytes or by feeding
// their output back to the decoder. No state is kept in the object, so rows and slots do not
// depend on one another.
class TestDesktopPreferenceFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fontScaleRead_data();
    void fontScaleRead();
    void fontScaleWritten();
    void sidebarWidthRead_data();
    void sidebarWidthRead();
    void sidebarWidthWritten_data();
    void sidebarWidthWritten();
    void storableWidths_data();
    void storableWidths();
    void sidebarCollapsedRead_data();
    void sidebarCollapsedRead();
};

void TestDesktopPreferenceFiles::fontScaleRead_data()
{
    // Column names and types must match the QFETCH lines of fontScaleRead exactly, because the
    // values are looked up by name at run time.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::optional<int>>("percent");
    QTest::newRow("110") << QByteArray(R"({"schema_version":1,"text_scale_percent":110})")
                         << std::optional<int>(110);
    QTest::newRow("80, the smallest")
        << QByteArray(R"({"schema_version":1,"text_scale_percent":80})") << std::optional<int>(80);
    // The keys stand in the reverse of the written order, so reading must not depend on their
    // position.
    QTest::newRow("160, the largest")
        << QByteArray(R"({"text_scale_percent":160,"schema_version":1})") << std::optional<int>(160);
    // The version is compared by value here, unlike the percent below, where a real is refused,
    // and unlike the sidebar width file, which refuses version 1.0.
    QTest::newRow("a version written as 1.0 equals 1")
        << QByteArray(R"({"schema_version":1.0,"text_scale_percent":90})") << std::optional<int>(90);
    QTest::newRow("extra keys are ignored")
        << QByteArray(R"({"schema_version":1,"text_scale_percent":130,"note":"x"})")
        << std::optional<int>(130);
    QTest::newRow("a real 120.0 is no integer")
        << QByteArray(R"({"schema_version":1,"text_scale_percent":120.0})") << std::optional<int>();
    // 85 lies between 80 and 160 but is no multiple of 10, so a range check alone would let it
    // through.
    QTest::newRow("85 is not a step")
        << QByteArray(R"({"schema_version":1,"text_scale_percent":85})") << std::optional<int>();
    QTest::newRow("70 is below") << QByteArray(R"({"schema_version":1,"text_scale_percent":70})")
                                 << std::optional<int>();
    QTest::newRow("170 is above") << QByteArray(R"({"schema_version":1,"text_scale_percent":170})")
                                  << std::optional<int>();
    // The number is 2^64 + 100: cut to 64 bits it would become 100, an allowed percent, so it must
    // be refused before any narrowing.
    QTest::newRow("a huge integer does not wrap into the set")
        << QByteArray(R"({"schema_version":1,"text_scale_percent":18446744073709551716})")
        << std::optional<int>();
    // This is 2^32 + 100, which fits 64 bits but leaves 100 when cut to a 32-bit int. The range
    // must therefore be checked on the wide value, before the conversion.
    QTest::newRow("4294967396 does not wrap to 100")
        << QByteArray(R"({"schema_version":1,"text_scale_percent":4294967396})") << std::optional<int>();
    QTest::newRow("schema 2") << QByteArray(R"({"schema_version":2,"text_scale_percent":110})")
                              << std::optional<int>();
    QTest::newRow("no schema") << QByteArray(R"({"text_scale_percent":110})") << std::optional<int>();
    QTest::newRow("schema as text") << QByteArray(R"({"schema_version":"1","text_scale_percent":110})")
                                    << std::optional<int>();
    QTest::newRow("percent as text") << QByteArray(R"({"schema_version":1,"text_scale_percent":"110"})")
                                     << std::optional<int>();
    // Valid JSON, but the root is an array, so there are no keys to look up.
    QTest::newRow("an array") << QByteArray("[1,110]") << std::optional<int>();
    QTest::newRow("broken JSON") << QByteArray(R"({"schema_version":1,"text_scale_percent":11)")
                                 << std::optional<int>();
    QTest::newRow("empty") << QByteArray() << std::optional<int>();
}

void TestDesktopPreferenceFiles::fontScaleRead()
{
    QFETCH(QByteArray, file);
    QFETCH(std::optional<int>, percent);
    QCOMPARE(decodeDesktopFontScaleFile(file), percent);
}

void TestDesktopPreferenceFiles::fontScaleWritten()
{
    // Compares whole bytes, which fixes the key order, the absence of spaces and the percent
    // written as an integer; the decoder would refuse 110.0.
    QCOMPARE(encodeDesktopFontScaleFile(110), QByteArray(R"({"schema_version":1,"text_scale_percent":110})"));
    // Walks the nine allowed values, 80, 90 and so on to 160, and sends each through encoder and
    // decoder, so whatever is written can be read back.
    for (int percent = 80; percent <= 160; percent += 10) {
        QVERIFY(isDesktopFontScalePercent(percent));
        QCOMPARE(decodeDesktopFontScaleFile(encodeDesktopFontScaleFile(percent)),
                 std::optional<int>(percent));
    }
    // Covers both ways to fail: 79, 81, 105 and 161 are off the steps of 10, while 0, 170 and -100
    // are multiples of 10 outside the range. The message prints the value, since a loop has no row
    // name to identify it.
    for (const int percent : {0, 75, 79, 81, 105, 161, 170, -100})
        QVERIFY2(!isDesktopFontScalePercent(percent), qPrintable(QString::number(percent)));
}

void TestDesktopPreferenceFiles::sidebarWidthRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::optional<double>>("width");
    QTest::newRow("300.0") << QByteArray(R"({"version":1,"preferred_width":300.0})")
                           << std::optional<double>(300);
    // The width may be an integer or a real in the file; both arrive as a double.
    QTest::newRow("an integer width")
        << QByteArray(R"({"version":1,"preferred_width":264})") << std::optional<double>(264);
    QTest::newRow("a fraction") << QByteArray(R"({"version":1,"preferred_width":287.25})")
                                << std::optional<double>(287.25);
    // Together with the next row this shows that both bounds are inclusive.
    QTest::newRow("224 and 4096 are the ends")
        << QByteArray(R"({"version":1,"preferred_width":224})") << std::optional<double>(224);
    QTest::newRow("4096") << QByteArray(R"({"version":1,"preferred_width":4096.0})")
                          << std::optional<double>(4096);
    QTest::newRow("200 is too narrow")
        << QByteArray(R"({"version":1,"preferred_width":200})") << std::optional<double>();
    QTest::newRow("5000 is too wide")
        << QByteArray(R"({"version":1,"preferred_width":5000})") << std::optional<double>();
    QTest::newRow("223.9") << QByteArray(R"({"version":1,"preferred_width":223.9})")
                           << std::optional<double>();
    QTest::newRow("version 2") << QByteArray(R"({"version":2,"preferred_width":300})")
                               << std::optional<double>();
    // The version must be an integer token here, although the width beside it may take either
    // form.
    QTest::newRow("version 1.0 is no integer")
        << QByteArray(R"({"version":1.0,"preferred_width":300})") << std::optional<double>();
    QTest::newRow("a width as text") << QByteArray(R"({"version":1,"preferred_width":"300"})")
                                     << std::optional<double>();
    QTest::newRow("no width") << QByteArray(R"({"version":1})") << std::optional<double>();
    QTest::newRow("null width") << QByteArray(R"({"version":1,"preferred_width":null})")
                                << std::optional<double>();
    // 1e400 is beyond the largest double, about 1.8e308. Whether it fails in parsing or turns into
    // infinity, no width may come out.
    QTest::newRow("a huge number") << QByteArray(R"({"version":1,"preferred_width":1e400})")
                                   << std::optional<double>();
    QTest::newRow("not an object") << QByteArray("300") << std::optional<double>();
    QTest::newRow("empty") << QByteArray() << std::optional<double>();
}

void TestDesktopPreferenceFiles::sidebarWidthRead()
{
    QFETCH(QByteArray, file);
    QFETCH(std::optional<double>, width);
    // Optionals are compared with ==, without the tolerance QCOMPARE gives plain doubles; the
    // expected widths, such as 287.25, are exact in binary.
    QCOMPARE(decodeDesktopSidebarWidthFile(file), width);
}

void TestDesktopPreferenceFiles::sidebarWidthWritten_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<QByteArray>("file");
    // The expected text keeps the ".0", so a whole width must not be shortened to 300.
    QTest::newRow("a whole width as a real")
        << 300.0 << QByteArray(R"({"version":1,"preferred_width":300.0})");
    QTest::newRow("a fraction") << 287.5 << QByteArray(R"({"version":1,"preferred_width":287.5})");
    QTest::newRow("4096") << 4096.0 << QByteArray(R"({"version":1,"preferred_width":4096.0})");
}

void TestDesktopPreferenceFiles::sidebarWidthWritten()
{
    QFETCH(double, width);
    QFETCH(QByteArray, file);
    QCOMPARE(encodeDesktopSidebarWidthFile(width), file);
    // Reached only if the comparison above held, since a failing QCOMPARE returns from the slot;
    // file therefore equals the encoder's output and this completes the round trip.
    QCOMPARE(decodeDesktopSidebarWidthFile(file), std::optional<double>(width));
}

void TestDesktopPreferenceFiles::storableWidths_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("storable");
    QTest::newRow("223.5") << 223.5 << false;
    QTest::newRow("224") << 224.0 << true;
    QTest::newRow("4096") << 4096.0 << true;
    QTest::newRow("4097") << 4097.0 << false;
    // Infinity passes a lower bound check, so the upper bound has to catch it.
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << false;
    // Every ordered comparison with NaN is false: a test of the form "below 224 or above 4096"
    // would not reject it, while "at least 224 and at most 4096" does.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << false;
}

void TestDesktopPreferenceFiles::storableWidths()
{
    QFETCH(double, width);
    QFETCH(bool, storable);
    QCOMPARE(isStorableSidebarWidth(width), storable);
}

void TestDesktopPreferenceFiles::sidebarCollapsedRead_data()
{
    // The state read: 1 collapsed, 0 expanded, -1 none.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("collapsed");
    // This row and the next take their bytes from the encoder, so they check the round trip; the
    // literal after them ties the decoder to a fixed text.
    QTest::newRow("collapsed, as written") << encodeDesktopSidebarCollapsedFile(true) << 1;
    QTest::newRow("expanded, as written") << encodeDesktopSidebarCollapsedFile(false) << 0;
    QTest::newRow("its text") << QByteArray(R"({"version":1,"collapsed":true})") << 1;
    QTest::newRow("version 2") << QByteArray(R"({"version":2,"collapsed":true})") << -1;
    QTest::newRow("a version as text") << QByteArray(R"({"version":"1","collapsed":true})") << -1;
    // 1 is not converted to true; only a JSON boolean counts.
    QTest::newRow("collapsed as a number") << QByteArray(R"({"version":1,"collapsed":1})") << -1;
    QTest::newRow("no collapse") << QByteArray(R"({"version":1})") << -1;
    // Both sidebar files carry "version":1, so the version cannot tell them apart. The missing key
    // must give none, not false, or a width file would read as expanded.
    QTest::newRow("the width file") << QByteArray(R"({"version":1,"preferred_width":300.0})") << -1;
    QTest::newRow("half a file") << QByteArray(R"({"version":1,"coll)") << -1;
}

void TestDesktopPreferenceFiles::sidebarCollapsedRead()
{
    QFETCH(QByteArray, file);
    QFETCH(int, collapsed);
    const std::optional<bool> read = decodeDesktopSidebarCollapsedFile(file);
    // Folds the optional into the table's three states, dereferencing it only when it holds a
    // value; thus an expanded sidebar, 0, stays distinct from a rejected file, -1.
    QCOMPARE(read ? int(*read) : -1, collapsed);
}

// Generates the main function that runs the slots. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestDesktopPreferenceFiles)
#include "tst_desktop_preference_files.moc"
