/*
 * Checks the rules that decide whether a local file may be sent as an attachment, by which upload
 * route, and how it is presented. The first tests cover single rules: route and MIME type from the
 * name, the size gate, and the voice, name and document format checks. The later ones cover their
 * combination, in the presentation kind and in the send check, where the order of the rules
 * decides which message the user sees. Most tests take rows from a _data slot, and the files are
 * plain LocalFile values built by two helpers.
 */
#include "records/im/attachment_rules.h"

#include <QTest>

using namespace vandrel;

// These types are used as table columns, which travel through QVariant. The macros have to stay at
// global scope.
Q_DECLARE_METATYPE(vandrel::ImUploadRoute)
Q_DECLARE_METATYPE(vandrel::LocalFile)
Q_DECLARE_METATYPE(vandrel::ImMediaPresentationKind)

namespace {

// Describes a file without creating one, so a size above 100 MB costs nothing. A null mime is
// replaced by the type that belongs to the name, while an empty but non-null one is kept, so a row
// can state "the picker gave no type".
LocalFile attachmentFile(const QString& name, qint64 size = 10, const QString& mime = QString(),
                         std::optional<QString> kind = std::nullopt,
                         std::optional<qint64> durationMs = std::nullopt)
{
    return LocalFile{.path = QStringLiteral("/tmp/") + name,
                     .name = name,
                     .size = size,
                     .mime = mime.isNull() ? mimeOfName(name) : mime,
                     .kind = std::move(kind),
                     .durationMs = durationMs};
}

// The size of 2048 is neither zero nor over the limit, so in the send check a recording gets past
// the size rules and reaches the later ones.
LocalFile voiceRecording(const QString& name, const QString& mime, std::optional<qint64> durationMs)
{
    return attachmentFile(name, 2048, mime, LocalFile::kVoiceKind, durationMs);
}

// The gate test gives its files distinct sizes, so a list of sizes is enough to identify the files
// and their order.
QList<qint64> sizesOf(const QList<LocalFile>& files)
{
    QList<qint64> sizes;
    for (const LocalFile& file : files)
        sizes.append(file.size);
    return sizes;
}

const QString kVideoMp4 = QStringLiteral("video/mp4");

} // namespace

class TestAttachmentRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void routesByExtensionThenPickerMime_data();
    void routesByExtensionThenPickerMime();
    void everyVideoFormatAgreesWithTheMimeTable();
    void mimeByName_data();
    void mimeByName();
    void gateSplitsBySizeKeepingOrder();
    void voiceCheck_data();
    void voiceCheck();
    void nameCheck_data();
    void nameCheck();
    void documentFormatCheck_data();
    void documentFormatCheck();
    void presentationKind_data();
    void presentationKind();
    void sendPathStopsAtTheFirstRefusal_data();
    void sendPathStopsAtTheFirstRefusal();
};

// The text after the last dot decides first, whatever its case: supported video formats go to vod,
// and .m4v and .ts are refused even without a picker type. The picker's type matters for names the
// extension doesn't settle, where a video type leads to a refusal. What remains goes to doc.
void TestAttachmentRules::routesByExtensionThenPickerMime_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pickerMime");
    QTest::addColumn<ImUploadRoute>("route");
    QTest::addColumn<QString>("videoMime");
    QTest::addColumn<QString>("videoExtension");

    const auto vod = ImUploadRoute::vod;
    const auto doc = ImUploadRoute::doc;
    const auto refused = ImUploadRoute::unsupportedVideo;
    QTest::newRow("upper-case mp4") << "Clip.MP4"
                                    << "" << vod << "video/mp4"
                                    << "mp4";
    // An alias: both the type and the extension that are sent come from mpeg, not from the picked
    // name.
    QTest::newRow("mpg is sent as mpeg") << "clip.mpg"
                                         << "" << vod << "video/mpeg"
                                         << "mpeg";
    QTest::newRow("mov") << "a.mov"
                         << "" << vod << "video/quicktime"
                         << "mov";
    QTest::newRow("3gp") << "a.3gp"
                         << "" << vod << "video/3gpp"
                         << "3gp";
    // The dot at position 0 still starts an extension, so the name isn't treated as a hidden file
    // without one.
    QTest::newRow("leading dot counts") << ".mp4"
                                        << "" << vod << "video/mp4"
                                        << "mp4";
    QTest::newRow("table wins over any picker type") << "a.webm"
                                                     << "application/pdf" << vod << "video/webm"
                                                     << "webm";
    QTest::newRow("m4v refused") << "clip.m4v"
                                 << "" << refused << ""
                                 << "";
    QTest::newRow("ts refused") << "clip.ts"
                                << "" << refused << ""
                                << "";
    // A known audio extension outranks the picker's video type. Without that rule this song would
    // be refused as an unsupported video.
    QTest::newRow("m4a stays audio under a video type") << "song.m4a"
                                                        << "video/mp4" << doc << ""
                                                        << "";
    QTest::newRow("aac stays audio under a video type") << "song.AAC"
                                                        << "video/aac" << doc << ""
                                                        << "";
    // Padding and capitals in the picker's type are ignored, so this counts as video/mp4. It is
    // still refused: a video type alone never leads to vod, that takes a known extension.
    QTest::newRow("no extension, padded video type") << "movie"
                                                     << "  Video/MP4 " << refused << ""
                                                     << "";
    // Nothing follows the dot, so this behaves like a name without an extension.
    QTest::newRow("trailing dot, video type") << "movie." << kVideoMp4 << refused << ""
                                              << "";
    QTest::newRow("unknown extension, video type") << "movie.rmvb"
                                                   << "video/vnd.rn-realvideo" << refused << ""
                                                   << "";
    QTest::newRow("no extension, octet stream") << "movie"
                                                << "application/octet-stream" << doc << ""
                                                << "";
    QTest::newRow("no extension, no type") << "movie"
                                           << "" << doc << ""
                                           << "";
    QTest::newRow("document") << "report.pdf"
                              << "application/pdf" << doc << ""
                              << "";
    QTest::newRow("last dot decides") << "clip.mp4.zip"
                                      << "" << doc << ""
                                      << "";
    // The text after the last dot is "mp4/readme", which is no known video extension, so the file
    // goes to doc.
    QTest::newRow("path separators are not looked at") << "dir.mp4/readme"
                                                       << "" << doc << ""
                                                       << "";
}

void TestAttachmentRules::routesByExtensionThenPickerMime()
{
    QFETCH(QString, name);
    QFETCH(QString, pickerMime);
    QFETCH(ImUploadRoute, route);
    QFETCH(QString, videoMime);
    QFETCH(QString, videoExtension);

    // Fields that don't belong to the route stay unset: vod fills type and extension, a refusal
    // fills the text, doc fills nothing. The empty strings in the other rows are fillers and
    // aren't compared.
    ImMediaRoute expected{.route = route};
    if (route == ImUploadRoute::vod) {
        expected.videoMime = videoMime;
        expected.videoExtension = videoExtension;
    }
    if (route == ImUploadRoute::unsupportedVideo)
        expected.rejectionText = QStringLiteral("暂不支持该视频格式");
    QCOMPARE(routeImUpload(name, pickerMime), expected);
    // A local file routes by its own name and type.
    QCOMPARE(routeImLocalFile(attachmentFile(name, 1, pickerMime)), expected);
}

// Adding a video format means updating the route table, the MIME table and the set of canonical
// types together; this loop fails when they disagree.
void TestAttachmentRules::everyVideoFormatAgreesWithTheMimeTable()
{
    // The video service only ever gets one of the canonical types, and a picked video's own
    // MIME type is what the format table sends.
    const QStringList extensions = {QStringLiteral("mp4"), QStringLiteral("mov"),  QStringLiteral("avi"),
                                    QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("mpeg"),
                                    QStringLiteral("mpg"), QStringLiteral("3gp"),  QStringLiteral("flv"),
                                    QStringLiteral("wmv")};
    QSet<QString> canonical;
    for (const QString& extension : extensions) {
        const QString name = QStringLiteral("v.") + extension;
        const ImMediaRoute route = routeImUpload(name);
        QCOMPARE(route.route, ImUploadRoute::vod);
        QCOMPARE(route.videoMime, mimeOfName(name));
        // The dereference relies on the QCOMPARE before it, which leaves the function unless
        // videoMime holds the expected type.
        QVERIFY(isCanonicalImVideoMime(*route.videoMime));
        // The extension that is sent must itself route to the same type: mpg gives mpeg, and
        // v.mpeg gives video/mpeg again.
        QCOMPARE(routeImUpload(QStringLiteral("v.") + *route.videoExtension).videoMime, route.videoMime);
        canonical.insert(*route.videoMime);
    }
    // Ten extensions but nine types, because mpg and mpeg share video/mpeg.
    QCOMPARE(canonical.size(), 9);
    // The canonical check is an exact match. Unlike the picker's type in routing, its argument is
    // neither trimmed nor lower-cased.
    QVERIFY(!isCanonicalImVideoMime(QStringLiteral("video/MP4")));
    QVERIFY(!isCanonicalImVideoMime(QStringLiteral("video/x-m4v")));
    QVERIFY(!isCanonicalImVideoMime(QStringLiteral(" video/mp4")));
}

// The lookup uses the last extension and ignores case. A name with no extension, an empty one or
// an unlisted one gets application/octet-stream.
void TestAttachmentRules::mimeByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");

    // Just "gz" is looked up; the "tar" before it has no effect.
    QTest::newRow("double extension") << "archive.tar.gz"
                                      << "application/gzip";
    QTest::newRow("no extension") << "README"
                                  << "application/octet-stream";
    QTest::newRow("trailing dot") << "report."
                                  << "application/octet-stream";
    QTest::newRow("leading dot, upper case") << ".PNG"
                                             << "image/png";
    QTest::newRow("unknown") << "data.xyz"
                             << "application/octet-stream";
    QTest::newRow("docx") << "Plan.DOCX"
                          << "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    QTest::newRow("svg") << "logo.svg"
                         << "image/svg+xml";
    QTest::newRow("voice") << "voice.m4a"
                           << "audio/mp4";
    QTest::newRow("rar") << "a.rar"
                         << "application/vnd.rar";
    QTest::newRow("apk") << "a.apk"
                         << "application/vnd.android.package-archive";
    QTest::newRow("tsv") << "a.tsv"
                         << "text/tab-separated-values";
    // The document format check still refuses .rtf by name, so the two lists are independent of
    // each other.
    QTest::newRow("rtf is not in the table") << "a.rtf"
                                             << "application/octet-stream";
}

void TestAttachmentRules::mimeByName()
{
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QCOMPARE(mimeOfName(name), mime);
}

// The limit is 100 * 1024 * 1024 = 104857600 bytes and is inclusive: c.pdf has exactly that size
// and is accepted, while a.pdf with one byte more is rejected. The empty e.pdf passes here,
// although the send check refuses empty files.
void TestAttachmentRules::gateSplitsBySizeKeepingOrder()
{
    const QList<LocalFile> files = {
        attachmentFile(QStringLiteral("a.pdf"), 104857601), attachmentFile(QStringLiteral("b.pdf"), 1),
        attachmentFile(QStringLiteral("c.pdf"), 104857600),
        attachmentFile(QStringLiteral("d.pdf"), 200000000), attachmentFile(QStringLiteral("e.pdf"), 0)};
    const ImFilePickResult gated = gateImFiles(files);
    // Both lists keep the order of the input: b, c, e on one side and a, d on the other.
    QCOMPARE(sizesOf(gated.accepted), (QList<qint64>{1, 104857600, 0}));
    QCOMPARE(sizesOf(gated.rejected), (QList<qint64>{104857601, 200000000}));
    QCOMPARE(gated.accepted.first().name, QStringLiteral("b.pdf"));
    QCOMPARE(gateImFiles({}), ImFilePickResult{});
}

// A recording needs a length from 1 to 60000 ms, an .m4a name in any case and exactly the type
// audio/mp4. A file without a kind isn't held to these rules.
void TestAttachmentRules::voiceCheck_data()
{
    QTest::addColumn<LocalFile>("file");
    QTest::addColumn<bool>("refused");

    const QString mp4Audio = QStringLiteral("audio/mp4");
    const QString voice = QStringLiteral("voice.m4a");
    QTest::newRow("longest recording") << voiceRecording(voice, mp4Audio, 60000) << false;
    QTest::newRow("shortest recording") << voiceRecording(voice, mp4Audio, 1) << false;
    QTest::newRow("upper-case extension")
        << voiceRecording(QStringLiteral("VOICE.M4A"), mp4Audio, 10) << false;
    QTest::newRow("too long") << voiceRecording(voice, mp4Audio, 60001) << true;
    QTest::newRow("zero length") << voiceRecording(voice, mp4Audio, 0) << true;
    // An unknown length is refused just like a zero one.
    QTest::newRow("no length") << voiceRecording(voice, mp4Audio, std::nullopt) << true;
    QTest::newRow("mp4 name") << voiceRecording(QStringLiteral("voice.mp4"), mp4Audio, 10) << true;
    QTest::newRow("other audio type") << voiceRecording(voice, QStringLiteral("audio/aac"), 10) << true;
    // Case is ignored in the extension but not in the type.
    QTest::newRow("type in upper case") << voiceRecording(voice, QStringLiteral("Audio/mp4"), 10) << true;
    // Name, type and length would all pass, so the refusal comes from the kind: a kind that is set
    // but isn't exactly kVoiceKind is an error, not an ordinary file.
    QTest::newRow("another kind") << attachmentFile(voice, 10, mp4Audio, QStringLiteral("Voice"), 10) << true;
    // Neither the type x/y nor the missing length matters, because without a kind the file doesn't
    // claim to be a recording.
    QTest::newRow("no kind, any type") << attachmentFile(voice, 10, QStringLiteral("x/y")) << false;
}

void TestAttachmentRules::voiceCheck()
{
    QFETCH(LocalFile, file);
    QFETCH(bool, refused);
    // All failures share one text, so a yes/no column is enough for the table.
    const std::optional<QString> expected =
        refused ? std::optional<QString>(QStringLiteral("语音文件无效，请重新录制")) : std::nullopt;
    QCOMPARE(imVoicePreflightError(file), expected);
}

// Refused are the whole names "." and "..", a slash or backslash inside the name, a file: prefix
// in any case, and names of nothing but spaces.
void TestAttachmentRules::nameCheck_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");

    QTest::newRow("plain") << "报价单.xlsx" << false;
    QTest::newRow("dot dot") << ".." << true;
    QTest::newRow("dot") << "." << true;
    QTest::newRow("slash") << "a/b.pdf" << true;
    QTest::newRow("backslash") << "a\\b.pdf" << true;
    // There is no slash in this name, so the scheme prefix alone has to cause the refusal.
    QTest::newRow("file scheme in capitals") << "FILE:report.pdf" << true;
    QTest::newRow("blank") << "   " << true;
    // Two dots are harmless inside a longer name; the rule looks at the name as a whole.
    QTest::newRow("dot dot inside") << "a..b.pdf" << false;
}

void TestAttachmentRules::nameCheck()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    const std::optional<QString> expected =
        refused ? std::optional<QString>(QStringLiteral("文件名无效，请重命名后重试")) : std::nullopt;
    QCOMPARE(imFileNamePreflightError(attachmentFile(name)), expected);
}

// The last extension decides, so packing notes.json into notes.json.zip lifts the refusal, which
// is what the message advises.
void TestAttachmentRules::documentFormatCheck_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("text");

    // The rows pass the extension in capitals because the message shows it that way: "notes.Md"
    // must report .MD.
    const auto refusal = [](const char* extension) {
        return std::optional<QString>(QStringLiteral("文档服务暂不支持 .%1 文件，请压缩为 ZIP 后上传")
                                          .arg(QString::fromLatin1(extension)));
    };
    QTest::newRow("json") << "notes.json" << refusal("JSON");
    QTest::newRow("mixed case keeps its letters, upper-cased") << "notes.Md" << refusal("MD");
    QTest::newRow("rtf") << "letter.rtf" << refusal("RTF");
    QTest::newRow("txt in capitals") << "LOG.TXT" << refusal("TXT");
    QTest::newRow("htm") << "page.htm" << refusal("HTM");
    QTest::newRow("zipped") << "notes.json.zip" << std::optional<QString>();
    QTest::newRow("pdf") << "report.pdf" << std::optional<QString>();
    // Without a dot, "json" is the name itself and not an extension.
    QTest::newRow("no extension") << "json" << std::optional<QString>();
}

void TestAttachmentRules::documentFormatCheck()
{
    QFETCH(QString, name);
    QFETCH(std::optional<QString>, text);
    QCOMPARE(docServiceUploadPreflightError(name), text);
}

// A valid recording is shown as voice. One that fails the voice check is judged like any other
// file: image by its type, video if it would take the vod route, and otherwise file.
void TestAttachmentRules::presentationKind_data()
{
    QTest::addColumn<LocalFile>("file");
    QTest::addColumn<ImMediaPresentationKind>("kind");

    const QString mp4Audio = QStringLiteral("audio/mp4");
    QTest::newRow("voice") << voiceRecording(QStringLiteral("v.m4a"), mp4Audio, 3000)
                           << ImMediaPresentationKind::voice;
    QTest::newRow("broken voice is a file")
        << voiceRecording(QStringLiteral("v.m4a"), mp4Audio, 60001) << ImMediaPresentationKind::file;
    // The .mp4 name breaks the voice rule, and the extension then routes to vod even though the
    // type is audio/mp4.
    QTest::newRow("broken voice with a video name is a video")
        << voiceRecording(QStringLiteral("v.mp4"), mp4Audio, 3000) << ImMediaPresentationKind::video;
    // The name has no extension, so the type decides alone, after trimming and lower-casing.
    QTest::newRow("padded upper-case image type")
        << attachmentFile(QStringLiteral("p"), 1, QStringLiteral(" IMAGE/PNG"))
        << ImMediaPresentationKind::image;
    // The prefix isn't enough; a subtype has to follow the slash.
    QTest::newRow("bare image type") << attachmentFile(QStringLiteral("p"), 1, QStringLiteral("image/"))
                                     << ImMediaPresentationKind::file;
    QTest::newRow("video") << attachmentFile(QStringLiteral("clip.mov")) << ImMediaPresentationKind::video;
    // The .m4v extension is refused for upload, so the file isn't presented as a video either.
    QTest::newRow("refused video is a file")
        << attachmentFile(QStringLiteral("clip.m4v")) << ImMediaPresentationKind::file;
    QTest::newRow("document") << attachmentFile(QStringLiteral("a.pdf")) << ImMediaPresentationKind::file;
}

void TestAttachmentRules::presentationKind()
{
    QFETCH(LocalFile, file);
    QFETCH(ImMediaPresentationKind, kind);
    QCOMPARE(file.presentationKind(), kind);
}

// The order is size limit, empty file, name, voice, route, document format. Several rows break two
// rules at once and expect the message of the earlier one, so reordering the checks makes them
// fail.
void TestAttachmentRules::sendPathStopsAtTheFirstRefusal_data()
{
    QTest::addColumn<LocalFile>("file");
    QTest::addColumn<std::optional<QString>>("text");

    const auto text = [](const char* utf8) { return std::optional<QString>(QString::fromUtf8(utf8)); };
    // The name ".." would be refused as well, but the size of one byte over the limit is reported
    // first.
    QTest::newRow("size before anything")
        << attachmentFile(QStringLiteral(".."), 104857601) << text("文件超过 100MB 限制");
    QTest::newRow("largest file passes")
        << attachmentFile(QStringLiteral("a.pdf"), 104857600) << std::optional<QString>();
    QTest::newRow("empty before the name")
        << attachmentFile(QStringLiteral(".."), 0) << text("文件为空，无法发送");
    // The slash breaks the name rule and the length of 0 breaks the voice rule; the name is
    // reported.
    QTest::newRow("name before the voice")
        << voiceRecording(QStringLiteral("a/b.m4a"), QStringLiteral("audio/mp4"), 0)
        << text("文件名无效，请重命名后重试");
    // An .m4v name is wrong for a recording and is also a refused video format; the voice message
    // comes first.
    QTest::newRow("voice before the route")
        << voiceRecording(QStringLiteral("v.m4v"), QStringLiteral("audio/mp4"), 1000)
        << text("语音文件无效，请重新录制");
    QTest::newRow("unsupported video")
        << attachmentFile(QStringLiteral("clip.ts")) << text("暂不支持该视频格式");
    // A .csv file takes the doc route and so reaches the document format check, the last step.
    QTest::newRow("document format for documents") << attachmentFile(QStringLiteral("notes.csv"))
                                                   << text("文档服务暂不支持 .CSV 文件，请压缩为 ZIP 后上传");
    QTest::newRow("video skips the document check")
        << attachmentFile(QStringLiteral("clip.mp4")) << std::optional<QString>();
    QTest::newRow("voice recording passes")
        << voiceRecording(QStringLiteral("v.m4a"), QStringLiteral("audio/mp4"), 1000)
        << std::optional<QString>();
}

void TestAttachmentRules::sendPathStopsAtTheFirstRefusal()
{
    QFETCH(LocalFile, file);
    QFETCH(std::optional<QString>, text);
    // An empty optional means that no rule objects to sending the file.
    QCOMPARE(imSendPreflightError(file), text);
}

QTEST_GUILESS_MAIN(TestAttachmentRules)
#include "test_metatypes.h"
#include "tst_attachment_rules.moc"
