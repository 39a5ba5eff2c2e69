/*
 * Tests the JSON content of file messages: decoding into ImFileMeta, the looser
 * ImFilePresentationFacts read from the same content, encoding back to text, and size labels.
 * Small builders produce one valid document, voice note and video, and most cases change a single
 * key of one of them, so a refusal can be traced to that key. Decoding reports bad content by
 * returning an empty optional, whereas encoding throws. URL checks depend on allow lists that are
 * set up before each test run and released after it.
 */
#include "records/im/im_file_records.h"
#include "scoped_im_url_allow_lists.h"

#include <QTest>

#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// One URL for each kind of storage. Each is accepted only with its own kind, under the sample
// allow lists.
const char* const kDocUrl = "https://dl.vdocs.test/f/7";
const char* const kVodUrl = "https://1500.vod.example-cdn.test/v/7.mp4";

Json document()
{
    return Json{{"doc_id", "d7"},
                {"url", kDocUrl},
                {"name", "报价单.xlsx"},
                {"size", 2048},
                {"mime", "application/vnd.ms-excel"}};
}

// The duration sits exactly on the 60000 ms limit, so adding one millisecond is enough to have the
// note refused.
Json voice()
{
    return Json{{"doc_id", "d8"},      {"url", kDocUrl},  {"name", "语音.m4a"},  {"size", 9000},
                {"mime", "audio/mp4"}, {"kind", "voice"}, {"duration_ms", 60000}};
}

// The empty doc_id counts as absent, which leaves vod_file_id as the one resource id.
Json video()
{
    return Json{{"doc_id", ""},        {"vod_file_id", "v9"}, {"url", kVodUrl}, {"name", "样衣.mp4"},
                {"size", 5000000},     {"mime", "video/mp4"}, {"w", 1280},      {"h", 720},
                {"duration_ms", 15000}};
}

// The object is taken by value, so the change stays in the copy. An existing key is replaced and a
// new one is added.
Json with(Json object, const char* key, const Json& value)
{
    object[key] = value;
    return object;
}

// Works on a copy as well; erasing a key that is not there changes nothing.
Json without(Json object, const char* key)
{
    object.erase(key);
    return object;
}

QString text(const Json& object) { return qStringOf(object.dump()); }

// Content of exactly `bytes` UTF-8 bytes: the document padded by an ignored key.
QString documentOfBytes(qsizetype bytes)
{
    // The pad key goes in empty first, so the measured length already covers its name, quotes and
    // comma. Each 'x' then adds exactly one byte: if the base were 150 bytes, a target of 4096
    // would need 3946 of them. The target must not be below the base, or the cast would turn a
    // negative count into a huge one.
    Json object = with(document(), "pad", "");
    const qsizetype base = object.dump().size();
    object["pad"] = std::string(static_cast<size_t>(bytes - base), 'x');
    return text(object);
}

} // namespace

class TestImFileMeta : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each row, but after the _data methods, so those may only build text and must not
    // decode anything. The lists are held in a member because they have to outlive this call and
    // last through the test body.
    void init() { m_lists = std::make_unique<ScopedImUrlAllowLists>(ScopedImUrlAllowLists::sample()); }
    void cleanup() { m_lists.reset(); }

    void decodesEachShape();
    void contentRules_data();
    void contentRules();
    void dimensions_data();
    void dimensions();
    void encodeWritesTheWireOrder();
    void encodeRoundTrips();
    void encodeRefusesWhatReceiversWouldRefuse_data();
    void encodeRefusesWhatReceiversWouldRefuse();
    void sizeLabels_data();
    void sizeLabels();

private:
    // Owns the lists from init() to cleanup(); it is null outside that span.
    std::unique_ptr<ScopedImUrlAllowLists> m_lists;
};

// Covers the three shapes by their fields and predicates. resourceId() returns whichever id is
// present: "d7" for the document and "v9" for the video.
void TestImFileMeta::decodesEachShape()
{
    const auto doc = ImFileMeta::fromContent(text(document()));
    QVERIFY(doc.has_value());
    QCOMPARE(doc->docId, QStringLiteral("d7"));
    QVERIFY(!doc->vodFileId.has_value());
    QCOMPARE(doc->url, QString::fromLatin1(kDocUrl));
    QCOMPARE(doc->name, QString::fromUtf8("报价单.xlsx"));
    QCOMPARE(doc->size, 2048);
    QCOMPARE(doc->resourceId(), QStringLiteral("d7"));
    QVERIFY(!doc->isVod());
    QVERIFY(!doc->isImage());
    QVERIFY(!doc->isVoice());

    const auto vo = ImFileMeta::fromContent(text(voice()));
    QVERIFY(vo.has_value());
    QVERIFY(vo->isVoice());
    QCOMPARE(vo->durationMs, 60000);

    const auto vi = ImFileMeta::fromContent(text(video()));
    QVERIFY(vi.has_value());
    QVERIFY(vi->isVod());
    QCOMPARE(vi->resourceId(), QStringLiteral("v9"));
    // The unused document id is an empty string, while an unused VOD id is an empty optional.
    QCOMPARE(vi->docId, QString());
    QCOMPARE(vi->width, 1280);
    QCOMPARE(vi->height, 720);

    // Values are kept as written, not trimmed.
    const auto spaced = ImFileMeta::fromContent(text(with(document(), "doc_id", " d7 ")));
    QVERIFY(spaced.has_value());
    QCOMPARE(spaced->docId, QStringLiteral(" d7 "));
    // A blank vod id next to a document is dropped.
    const auto blankVod = ImFileMeta::fromContent(text(with(document(), "vod_file_id", "  ")));
    QVERIFY(blankVod.has_value());
    QVERIFY(!blankVod->vodFileId.has_value());
}

// The two result columns are independent. A URL that fails the host or scheme rules removes the
// metadata but not the facts, so the file can still be presented; a type such as "binary" keeps
// the metadata but gives no facts.
void TestImFileMeta::contentRules_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("hasMeta");
    QTest::addColumn<QString>("presented"); // "" when there are no facts

    QTest::newRow("document") << text(document()) << true << "file";
    QTest::newRow("image document") << text(with(document(), "mime", "image/png")) << true << "image";
    QTest::newRow("image/ alone is a file") << text(with(document(), "mime", "image/x")) << true << "image";
    QTest::newRow("voice at 60000 ms") << text(voice()) << true << "voice";
    QTest::newRow("voice at 60001 ms") << text(with(voice(), "duration_ms", 60001)) << false << "";
    QTest::newRow("voice without duration") << text(without(voice(), "duration_ms")) << false << "";
    // A type prefix without a subtype is not enough, and the next row shows that the prefix is
    // compared with case.
    QTest::newRow("voice of audio/") << text(with(voice(), "mime", "audio/")) << false << "";
    QTest::newRow("voice of Audio/mp4") << text(with(voice(), "mime", "Audio/mp4")) << false << "";
    QTest::newRow("voice of video type") << text(with(voice(), "mime", "video/mp4")) << false << "";
    // The VOD id decides the shape, so the voice kind is ignored and the file stays a video.
    QTest::newRow("voice kind on a VOD video") << text(with(video(), "kind", "voice")) << true << "video";
    QTest::newRow("video") << text(video()) << true << "video";
    QTest::newRow("video of video/") << text(with(video(), "mime", "video/")) << false << "";
    QTest::newRow("video of Video/MP4") << text(with(video(), "mime", "Video/MP4")) << false << "";
    QTest::newRow("VOD id with an image type") << text(with(video(), "mime", "image/png")) << false << "";
    // Both fixture URLs are valid for their own storage. Swapping them, here and in the next row,
    // makes the metadata fail while the presentation stays the same.
    QTest::newRow("video on a document host") << text(with(video(), "url", kDocUrl)) << false << "video";
    QTest::newRow("document on a VOD host") << text(with(document(), "url", kVodUrl)) << false << "file";
    QTest::newRow("document outside the domains")
        << text(with(document(), "url", "https://evil.test/x")) << false << "file";
    QTest::newRow("document over http")
        << text(with(document(), "url", "http://dl.vdocs.test/x")) << false << "file";
    // An upper-case type is still acceptable metadata for a document, in contrast to voice and
    // video, but no presentation is derived from it.
    QTest::newRow("upper-case document type") << text(with(document(), "mime", "Image/PNG")) << true << "";
    QTest::newRow("type without slash") << text(with(document(), "mime", "binary")) << true << "";
    QTest::newRow("blank type") << text(with(document(), "mime", " ")) << false << "";
    // 100 * 1024 * 1024 = 104857600 is the last accepted size; one byte more is refused.
    QTest::newRow("size at 100 MiB") << text(with(document(), "size", 104857600)) << true << "file";
    QTest::newRow("size over 100 MiB") << text(with(document(), "size", 104857601)) << false << "";
    // A size must be a JSON integer, so even a whole real number is refused. Width and height are
    // more lenient, as dimensions_data() shows.
    QTest::newRow("size 12.0") << text(with(document(), "size", 12.0)) << false << "";
    QTest::newRow("size as text") << text(with(document(), "size", "12")) << false << "";
    QTest::newRow("size 0") << text(with(document(), "size", 0)) << false << "";
    QTest::newRow("no size") << text(without(document(), "size")) << false << "";
    // Exactly one resource id is required: both, neither or a blank one are refused alike.
    QTest::newRow("both ids") << text(with(document(), "vod_file_id", "v1")) << false << "";
    QTest::newRow("neither id") << text(without(document(), "doc_id")) << false << "";
    QTest::newRow("doc id of spaces") << text(with(document(), "doc_id", "   ")) << false << "";
    QTest::newRow("doc id as number") << text(with(document(), "doc_id", 7)) << false << "";
    QTest::newRow("empty url") << text(with(document(), "url", "")) << false << "";
    QTest::newRow("url as number") << text(with(document(), "url", 7)) << false << "";
    // Names that could be read as a path or file URL are refused: "..", either kind of slash, and
    // a "file:" prefix in any letter case.
    QTest::newRow("name ..") << text(with(document(), "name", "..")) << false << "";
    QTest::newRow("name with slash") << text(with(document(), "name", "a/b.txt")) << false << "";
    QTest::newRow("name with backslash") << text(with(document(), "name", "a\\b.txt")) << false << "";
    QTest::newRow("name FiLe:") << text(with(document(), "name", "FiLe:x.txt")) << false << "";
    QTest::newRow("name of spaces") << text(with(document(), "name", "  ")) << false << "";
    // The limit of 255 counts code points, not UTF-16 units or bytes. At four bytes each these
    // take 1020 bytes, so the content stays below its own limit of 4096 bytes and only the name
    // rule is tested.
    std::string emoji255;
    for (int i = 0; i < 255; ++i)
        emoji255 += "😀"; // 510 UTF-16 units, 255 code points
    QTest::newRow("name of 255 code points") << text(with(document(), "name", emoji255)) << true << "file";
    QTest::newRow("name of 256 code points")
        << text(with(document(), "name", std::string(256, 'n'))) << false << "";
    // The limit covers the whole encoded content and is inclusive. One byte more removes both the
    // metadata and the facts.
    QTest::newRow("4096 bytes") << documentOfBytes(4096) << true << "file";
    QTest::newRow("4097 bytes") << documentOfBytes(4097) << false << "";
    // Truncated JSON must give empty results and not let a parse exception out.
    QTest::newRow("not JSON") << "{\"doc_id\":" << false << "";
    QTest::newRow("array") << "[]" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

void TestImFileMeta::contentRules()
{
    QFETCH(QString, content);
    QFETCH(bool, hasMeta);
    QFETCH(QString, presented);

    QCOMPARE(ImFileMeta::fromContent(content).has_value(), hasMeta);
    const auto facts = ImFilePresentationFacts::fromContent(content);
    QCOMPARE(facts.has_value(), !presented.isEmpty());
    // Nothing is left to compare without facts, and the dereference below needs them.
    if (!facts)
        return;
    // Indexed by the numeric value of the kind, so this order must match the enum; reordering the
    // enum breaks the lookup.
    static const QStringList names{"voice", "image", "video", "file"};
    QCOMPARE(names.at(int(facts->kind)), presented);
    // The expected name is read again from the raw content, which shows that the facts carry it
    // unchanged.
    QCOMPARE(facts->name, stringOrEmpty(Json::parse(content.toStdString()), "name"));
}

void TestImFileMeta::dimensions_data()
{
    QTest::addColumn<QString>("value");   // JSON text, or "" for absent
    QTest::addColumn<qint64>("expected"); // -1 for null

    QTest::newRow("integer") << "640" << qint64(640);
    // The fraction is cut off, not rounded: 640.9 becomes 640.
    QTest::newRow("real") << "640.9" << qint64(640);
    // Anything below one becomes null, so a decoded dimension is at least 1.
    QTest::newRow("below one") << "0.5" << qint64(-1);
    QTest::newRow("zero") << "0" << qint64(-1);
    QTest::newRow("negative") << "-3" << qint64(-1);
    QTest::newRow("text") << "\"640\"" << qint64(-1);
    QTest::newRow("null") << "null" << qint64(-1);
    QTest::newRow("absent") << "" << qint64(-1);
}

void TestImFileMeta::dimensions()
{
    QFETCH(QString, value);
    QFETCH(qint64, expected);
    // The document has neither w nor h, so skipping the assignments below tests absent keys.
    Json object = document();
    if (!value.isEmpty()) {
        object["w"] = Json::parse(value.toStdString());
        object["h"] = Json::parse(value.toStdString());
    }
    const auto meta = ImFileMeta::fromContent(text(object));
    // An unusable dimension is dropped by itself; the file as a whole is still accepted.
    QVERIFY(meta.has_value());
    // -1 can stand for null because negative dimensions are never kept, as the row with -3 shows.
    QCOMPARE(meta->width.value_or(-1), expected);
    QCOMPARE(meta->height.value_or(-1), expected);
}

void TestImFileMeta::encodeWritesTheWireOrder()
{
    // Members are given by position, so their order in the record matters here: the first nullopt
    // is the VOD id and the next two are width and height.
    const ImFileMeta voiceNote{QStringLiteral("d8"),
                               std::nullopt,
                               QString::fromLatin1(kDocUrl),
                               QString::fromUtf8("语音.m4a"),
                               9000,
                               QStringLiteral("audio/mp4"),
                               std::nullopt,
                               std::nullopt,
                               QStringLiteral("voice"),
                               3000};
    // Compared as text, so key order counts. Absent members are left out instead of being written
    // as null, and the Chinese name stays as plain UTF-8 without escapes.
    QCOMPARE(
        voiceNote.encode(),
        QString::fromUtf8("{\"doc_id\":\"d8\",\"url\":\"https://dl.vdocs.test/f/7\",\"name\":\"语音.m4a\","
                          "\"size\":9000,\"mime\":\"audio/mp4\",\"kind\":\"voice\",\"duration_ms\":3000}"));

    // The empty document id must not appear in the output, nor may the kind and duration, which
    // are left at their defaults.
    const ImFileMeta clip{QString(),
                          QStringLiteral("v9"),
                          QString::fromLatin1(kVodUrl),
                          QStringLiteral("a.mp4"),
                          5,
                          QStringLiteral("video/mp4"),
                          1280,
                          720};
    QCOMPARE(clip.encode(),
             QStringLiteral("{\"vod_file_id\":\"v9\",\"url\":\"https://1500.vod.example-cdn.test/v/7.mp4\","
                            "\"name\":\"a.mp4\",\"size\":5,\"mime\":\"video/mp4\",\"w\":1280,\"h\":720}"));
}

void TestImFileMeta::encodeRoundTrips()
{
    // The source text itself is not compared, since its key order may differ and the video has an
    // empty doc_id that encoding omits. What must hold is that the decoded records are equal and
    // that a second encoding gives the same text. The last source has a width without a height.
    for (const Json& source : {document(), voice(), video(), with(document(), "w", 10)}) {
        const auto meta = ImFileMeta::fromContent(text(source));
        QVERIFY(meta.has_value());
        const QString encoded = meta->encode();
        const auto again = ImFileMeta::fromContent(encoded);
        QVERIFY(again.has_value());
        QCOMPARE(*again, *meta);
        QCOMPARE(again->encode(), encoded);
    }
}

void TestImFileMeta::encodeRefusesWhatReceiversWouldRefuse_data()
{
    QTest::addColumn<QString>("docId");
    QTest::addColumn<QString>("vodId"); // "-" for null
    QTest::addColumn<int>("urlLength");
    QTest::addColumn<QString>("error");

    const QString oneId = QStringLiteral("file metadata requires exactly one resource id");
    QTest::newRow("both ids") << "d1"
                              << "v1" << 10 << oneId;
    QTest::newRow("neither id") << ""
                                << "-" << 10 << oneId;
    // Blank ids count as missing, so two of them give the same error as none at all.
    QTest::newRow("blank ids") << " "
                               << " " << 10 << oneId;
    // The path alone has 4096 characters, so the content is over the limit whatever the other
    // members add.
    QTest::newRow("over 4096 bytes") << "d1"
                                     << "-" << 4096 << QStringLiteral("file metadata exceeds 4096 bytes");
}

void TestImFileMeta::encodeRefusesWhatReceiversWouldRefuse()
{
    QFETCH(QString, docId);
    QFETCH(QString, vodId);
    QFETCH(int, urlLength);
    QFETCH(QString, error);
    const QString url = QStringLiteral("https://dl.vdocs.test/") + QString(urlLength, u'p');
    // "-" becomes an empty optional, so the row with a space passes a present but blank id, which
    // is a separate case. The URL always lies on the document host, leaving ids and length as the
    // only causes of refusal.
    const ImFileMeta meta{
        docId, vodId == "-" ? std::nullopt : std::optional<QString>(vodId), url, "a.txt", 1, "text/plain"};
    try {
        meta.encode();
        // Returning normally is the failure here, as every row must throw with the exact text.
        QFAIL("encode accepted the record");
    } catch (const std::logic_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

// Units step by 1024. Values below 10 of a unit above bytes get one decimal, and from 10 on they
// are whole numbers. Zero and negative sizes give an empty label.
void TestImFileMeta::sizeLabels_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("label");
    QTest::newRow("zero") << qint64(0) << "";
    QTest::newRow("negative") << qint64(-5) << "";
    QTest::newRow("one byte") << qint64(1) << "1 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    // 1280 / 1024 = 1.25 exactly, and the tie goes up to 1.3; rounding half to even would give
    // 1.2.
    QTest::newRow("1280 rounds half up") << qint64(1280) << "1.3 KB";
    QTest::newRow("1536") << qint64(1536) << "1.5 KB";
    QTest::newRow("10240") << qint64(10240) << "10 KB";
    // 10752 / 1024 = 10.5, a tie again, which goes up to 11 and not down to the even 10.
    QTest::newRow("10752 rounds half up") << qint64(10752) << "11 KB";
    QTest::newRow("100 MiB") << qint64(104857600) << "100 MB";
    QTest::newRow("2.5 GiB") << qint64(2684354560) << "2.5 GB";
    // GB is the largest unit, so the number goes on growing: 2199023255552 / 1024^3 = 2048.
    QTest::newRow("2048 GiB stays in GB") << qint64(2199023255552) << "2048 GB";
}

void TestImFileMeta::sizeLabels()
{
    QFETCH(qint64, size);
    QFETCH(QString, label);
    QCOMPARE(imFileSizeLabel(size), label);
    // The placeholder url and type would not decode, but building a record directly checks
    // nothing, and the label depends on the size alone.
    const ImFileMeta meta{"d", std::nullopt, "u", "n", size, "m"};
    QCOMPARE(meta.sizeLabel(), label);
}

QTEST_GUILESS_MAIN(TestImFileMeta)
#include "tst_im_file_meta.moc"
