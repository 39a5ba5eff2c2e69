// The names the file caches derive from outside text: safe segments, cache keys, payload
// extensions, the save panel's suggested name and the bare MIME type.
#include "records/filecache/file_cache_names.h"

#include <QCryptographicHash>
#include <QTest>

using namespace vandrel;

namespace {

// Gives the first eight hex digits of the MD5 of the UTF-8 bytes. The expected keys are built with
// it from the raw id, before any character is replaced or cut.
QString md5Prefix(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().left(8));
}

} // namespace

// Each test slot has a _data slot that fills its table, and Qt Test finds the pair by name. The
// slots keep no state, so rows can be added or moved freely.
class TestFileCacheNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void safeSegmentReplacesAllButLettersDigitsUnderscoreAndDash_data();
    void safeSegmentReplacesAllButLettersDigitsUnderscoreAndDash();
    void cacheKeyIsBoundedSegmentAndHash_data();
    void cacheKeyIsBoundedSegmentAndHash();
    void payloadExtensionPrefersShortNameExtensionThenMime_data();
    void payloadExtensionPrefersShortNameExtensionThenMime();
    void suggestedSaveNameKeepsOrAddsTheExtension_data();
    void suggestedSaveNameKeepsOrAddsTheExtension();
    void bareMimeDropsParameters_data();
    void bareMimeDropsParameters();
};

// Replacement goes one for one, so a segment is as long as its text. Cutting to a length is left
// to the cache key.
void TestFileCacheNames::safeSegmentReplacesAllButLettersDigitsUnderscoreAndDash_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("segment");
    QTest::newRow("kept") << QStringLiteral("Ab_9-z") << QStringLiteral("Ab_9-z");
    QTest::newRow("blank and slash") << QStringLiteral("a b/c") << QStringLiteral("a_b_c");
    // The two dots and the slash give three underscores and the later dot a fourth, so no path
    // step survives.
    QTest::newRow("dots and traversal") << QStringLiteral("../x.y") << QStringLiteral("___x_y");
    // Letters here means ASCII letters: the two Chinese characters become two underscores and the
    // digit stays.
    QTest::newRow("chinese") << QStringLiteral("报告1") << QStringLiteral("__1");
    // The emoji is four bytes in UTF-8 but two QChar units in a QString. It gives two underscores,
    // so the count follows UTF-16 units, not bytes or whole characters.
    QTest::newRow("outside the basic plane")
        << QString::fromUtf8("a\xF0\x9F\x98\x80") << QStringLiteral("a__");
    // Empty text stays empty here; the replacement for an empty id belongs to the cache key.
    QTest::newRow("empty") << QString() << QString();
}

void TestFileCacheNames::safeSegmentReplacesAllButLettersDigitsUnderscoreAndDash()
{
    QFETCH(QString, text);
    QFETCH(QString, segment);
    QCOMPARE(safeFileSegment(text), segment);
}

void TestFileCacheNames::cacheKeyIsBoundedSegmentAndHash_data()
{
    QTest::addColumn<QString>("resourceId");
    QTest::addColumn<QString>("key");
    const QString seventy(70, QLatin1Char('a'));
    // Of the 70 letters 64 are kept, then a dash and eight hash digits follow, 73 characters in
    // total. The hash covers the full id, so long ids that share their first 64 characters still
    // get different keys.
    QTest::newRow("long id cut to 64")
        << seventy << QString(64, QLatin1Char('a')) + u'-' + md5Prefix(seventy);
    // An id "d_1" would give the same segment as "d/1". The hash of the unchanged id is what keeps
    // such keys apart.
    QTest::newRow("slash") << QStringLiteral("d/1")
                           << QStringLiteral("d_1-") + md5Prefix(QStringLiteral("d/1"));
    QTest::newRow("chinese") << QStringLiteral("文1")
                             << QStringLiteral("_1-") + md5Prefix(QStringLiteral("文1"));
    QTest::newRow("dot never kept") << QStringLiteral("a.b")
                                    << QStringLiteral("a_b-") + md5Prefix(QStringLiteral("a.b"));
    // An id that leaves no segment gets "doc" in its place, so the key does not start with a dash.
    // The hash part is written out as a literal here, not computed by the helper.
    QTest::newRow("empty") << QString() << QStringLiteral("doc-d41d8cd9");
}

void TestFileCacheNames::cacheKeyIsBoundedSegmentAndHash()
{
    QFETCH(QString, resourceId);
    QFETCH(QString, key);
    QCOMPARE(imFileCacheKey(resourceId), key);
    // Checked apart from the expected text, so the rule that a key holds no dot is tested on every
    // row, including those added later.
    QVERIFY(!imFileCacheKey(resourceId).contains(QLatin1Char('.')));
}

// Plain literals streamed into a row are stored as QString, so they match the text columns without
// a wrapper.
void TestFileCacheNames::payloadExtensionPrefersShortNameExtensionThenMime_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("extension");
    // The extension in the name beats a MIME type that disagrees, and is lower-cased.
    QTest::newRow("name wins, lower-cased") << "report.PDF"
                                            << "image/png"
                                            << ".pdf";
    // Without a dot in the name the MIME type decides, after its parameters are cut and its case
    // ignored.
    QTest::newRow("no dot, mime with charset") << "report"
                                               << "Application/PDF; charset=x"
                                               << ".pdf";
    // An extension of bin says nothing about the content, so a known MIME type may override it.
    // With an unknown type, as in the next row, bin remains.
    QTest::newRow("bin with known mime") << "data.bin"
                                         << "image/png"
                                         << ".png";
    QTest::newRow("bin with unknown mime") << "data.bin"
                                           << "application/x-thing"
                                           << ".bin";
    // A dot with nothing after it counts as no extension.
    QTest::newRow("trailing dot") << "report."
                                  << "text/plain"
                                  << ".txt";
    // The letters a to q are 17, one too many, so the extension is dropped whole and not
    // shortened. The next row, a to p, is the longest that passes.
    QTest::newRow("17 characters") << "a.abcdefghijklmnopq"
                                   << ""
                                   << ".bin";
    QTest::newRow("16 characters") << "a.abcdefghijklmnop"
                                   << ""
                                   << ".abcdefghijklmnop";
    // The dash rules out the extension as a whole; it is not cut down to "tar".
    QTest::newRow("non alphanumeric") << "a.tar-gz"
                                      << "application/zip"
                                      << ".zip";
    // A leading dot starts the name and is no extension separator. Otherwise "profile", at seven
    // letters, would pass as one.
    QTest::newRow("hidden file name") << ".profile"
                                      << "application/json"
                                      << ".json";
    QTest::newRow("hidden file name, unknown mime") << ".profile"
                                                    << ""
                                                    << ".bin";
    // The backslash separates path parts on any platform. If the folder were not cut off first,
    // the dot in "dir.x" would be mistaken for the extension's.
    QTest::newRow("path parts dropped") << "C:\\dir.x\\notes"
                                        << "text/markdown"
                                        << ".md";
    QTest::newRow("last extension only") << "a.tar.gz"
                                         << ""
                                         << ".gz";
}

void TestFileCacheNames::payloadExtensionPrefersShortNameExtensionThenMime()
{
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QFETCH(QString, extension);
    QCOMPARE(imFilePayloadExtension(name, mime), extension);
}

// The name is tried first, then the file name in the local path, then a fixed default; the
// extension is completed afterwards.
void TestFileCacheNames::suggestedSaveNameKeepsOrAddsTheExtension_data()
{
    QTest::addColumn<QString>("localPath");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suggested");
    QTest::newRow("empty name, from path") << "/c/im_files/report.pdf"
                                           << ""
                                           << ""
                                           << "report.pdf";
    // The given name wins over the path's "k.pdf" and only lacks an extension, which is appended.
    QTest::newRow("chinese name with mime") << "/c/k.pdf"
                                            << "application/pdf"
                                            << "报告"
                                            << "报告.pdf";
    // The better extension is added after "data.bin" and does not replace the old one, so the
    // user's name stays recognisable.
    QTest::newRow("bin name with png") << "/c/k.png"
                                       << "image/png"
                                       << "data.bin"
                                       << "data.bin.png";
    QTest::newRow("nothing at all, known mime") << ""
                                                << "application/pdf"
                                                << ""
                                                << "文件.pdf";
    QTest::newRow("nothing at all") << ""
                                    << ""
                                    << ""
                                    << "文件.bin";
    // A name made only of dots cannot name a file, so it is treated like an empty one and the path
    // supplies "x.txt".
    QTest::newRow("dot-dot name") << "/c/x.txt"
                                  << ""
                                  << ".."
                                  << "x.txt";
    // Unlike the payload extension, which is lower-cased, a name shown to the user keeps its case.
    QTest::newRow("extension case kept") << "/c/k"
                                         << ""
                                         << "Plan.DOCX"
                                         << "Plan.DOCX";
    // Only the last part of the name is used, so a name cannot steer the suggestion into another
    // folder.
    QTest::newRow("path in name") << "/c/k"
                                  << ""
                                  << "../../etc/a.txt"
                                  << "a.txt";
}

void TestFileCacheNames::suggestedSaveNameKeepsOrAddsTheExtension()
{
    QFETCH(QString, localPath);
    QFETCH(QString, mime);
    QFETCH(QString, name);
    QFETCH(QString, suggested);
    QCOMPARE(imFileSaveSuggestedName(localPath, mime, name), suggested);
}

void TestFileCacheNames::bareMimeDropsParameters_data()
{
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("bare");
    QTest::newRow("charset") << "text/plain; charset=utf-8"
                             << "text/plain";
    // Trimming comes after the cut at the semicolon, so the blanks before it leave nothing.
    QTest::newRow("blank before parameters") << "  ; charset=utf-8"
                                             << "";
    // QString treats null and empty as equal in this comparison, so the row does not say which of
    // the two is returned.
    QTest::newRow("null") << QString() << "";
    QTest::newRow("plain") << " image/png "
                           << "image/png";
}

void TestFileCacheNames::bareMimeDropsParameters()
{
    QFETCH(QString, mime);
    QFETCH(QString, bare);
    QCOMPARE(normalizeImFileMime(mime), bare);
}

QTEST_MAIN(TestFileCacheNames)
#include "tst_file_cache_names.moc"
