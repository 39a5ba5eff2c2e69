// The rules of a room's media bodies: the file card's badge, name and status, the image
// bubble's size and decode width, the voice bubble's width, bars and labels, and the preview's
// zoom, pan and turn.
#include "ui/room/image_preview_zoom.h"
#include "ui/room/room_media_rules.h"

#include <QtTest>

using namespace vandrel;

namespace {

// Complete metadata of a document that has an id and an address. Tests copy it and alter the one
// field they are about.
ImFileMeta rulesDocMeta(const QString& name = QStringLiteral("报价单.pdf"))
{
    return ImFileMeta{.docId = QStringLiteral("d1"),
                      .url = QStringLiteral("https://doc.example/f/1"),
                      .name = name,
                      .size = 20,
                      .mime = QStringLiteral("application/pdf")};
}

// A row that meets every condition of the file menu, so a test that spoils one field shows that
// this field alone turns the answer.
RoomChatRow rulesFileRow()
{
    RoomChatRow row;
    row.seq = 5;
    row.msgId = 50;
    row.msgType = QStringLiteral("file");
    row.fileMeta = rulesDocMeta();
    row.mediaKind = ImMediaPresentationKind::file;
    return row;
}

// Turns the file row into a ready voice. The mime type stays that of a PDF, so what makes it a
// voice is the kind and the presentation, not the mime type.
RoomChatRow rulesVoiceRow()
{
    RoomChatRow row = rulesFileRow();
    row.fileMeta->kind = QStringLiteral("voice");
    row.fileMeta->durationMs = 5000;
    row.mediaKind = ImMediaPresentationKind::voice;
    return row;
}

} // namespace

// Slots with a _data partner run once per table row; the others build their own rows or zoom
// object. Nothing is kept between slots, so each one can be run alone.
class TstRoomMediaRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileBadge_data();
    void fileBadge();
    void fileNameElision_data();
    void fileNameElision();
    void fileFingerprintTellsPairsApart();
    void fileCardStatus_data();
    void fileCardStatus();
    void fileMenuMeta();
    void imageBubbleSize_data();
    void imageBubbleSize();
    void imageDecodeWidth();
    void voiceMeasures_data();
    void voiceMeasures();
    void voiceRowRules();
    void previewZoomSteps();
    void previewDoubleTapAndTurns();
    void previewPanStaysInsideTheStage();
    void previewCompactLayout_data();
    void previewCompactLayout();
};

void TstRoomMediaRules::fileBadge_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("colour");
    // The label is the text after the last dot, in upper case and at most four characters long,
    // while the colour follows the group the extension belongs to.
    QTest::newRow("upper-case pdf") << "Report.PDF"
                                    << "PDF"
                                    << "#ffe5533d";
    QTest::newRow("last extension only") << "archive.tar.gz"
                                         << "GZ"
                                         << "#ff8a63d2";
    // An extension outside the coloured groups gets the same grey as a name without one.
    QTest::newRow("long extension cut to four") << "notes.markdown"
                                                << "MARK"
                                                << "#ff767676";
    QTest::newRow("no extension") << "README"
                                  << "FILE"
                                  << "#ff767676";
    // A dot with nothing after it counts as no extension, so the badge falls back to FILE rather
    // than staying blank.
    QTest::newRow("ends with a dot") << "draft."
                                     << "FILE"
                                     << "#ff767676";
    // A leading dot separates like any other, although nothing stands before it.
    QTest::newRow("hidden name has an extension") << ".env"
                                                  << "ENV"
                                                  << "#ff767676";
    QTest::newRow("spreadsheet") << "库存.xlsx"
                                 << "XLSX"
                                 << "#ff2e9e5b";
    QTest::newRow("document") << "合同.docx"
                              << "DOCX"
                              << "#ff3b7bd9";
    QTest::newRow("picture") << "样衣.HEIC"
                             << "HEIC"
                             << "#ffd9a13b";
}

void TstRoomMediaRules::fileBadge()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(QString, colour);
    QCOMPARE(roomFileExtLabel(name), label);
    // HexArgb puts the alpha first, so the leading ff also checks that the colour is opaque.
    QCOMPARE(roomFileExtColor(name).name(QColor::HexArgb), colour);
}

void TstRoomMediaRules::fileNameElision_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // 22 is the longest name shown whole, and also the length of a shortened one: 11 from the
    // front, the ellipsis, and 10 from the end.
    QTest::newRow("22 code points whole") << "abcdefghijklmnopqrstuv"
                                          << "abcdefghijklmnopqrstuv";
    // Of 23 letters only l and m go, replaced by the one ellipsis.
    QTest::newRow("23 become 11 … 10") << "abcdefghijklmnopqrstuvw"
                                       << "abcdefghijk…nopqrstuvw";
    // Counted in code points: an emoji outside the basic plane is one, never cut in half.
    QTest::newRow("astral code points")
        << QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀X😀😀😀😀😀😀😀😀😀😀😀") << QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀…😀😀😀😀😀😀😀😀😀😀");
    // The last ten are five characters of the name and ".xlsx", so the reader still sees what kind
    // of file it is.
    QTest::newRow("chinese") << "春季新款针织面料样品报价单与交期说明最终版本第三稿.xlsx"
                             << "春季新款针织面料样品报…版本第三稿.xlsx";
}

void TstRoomMediaRules::fileNameElision()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(roomFileNameElide(name), shown);
    // QString::size counts UTF-16 units, which would give 43 for the shortened emoji name: 21
    // pairs and the ellipsis. Converting to UCS-4 counts code points, the unit the limit is set
    // in.
    QVERIFY(roomFileNameElide(name).toUcs4().size() <= 22);
}

void TstRoomMediaRules::fileFingerprintTellsPairsApart()
{
    ImFileMeta meta = rulesDocMeta();
    meta.url = QStringLiteral("https://a.b");
    // Each text part carries its length in front, 2 for the id and 11 for the address, and the
    // size in bytes comes last.
    QCOMPARE(roomFileMetaFingerprint(meta), QStringLiteral("doc|2:d1|11:https://a.b|20"));
    // The same letters split differently between id and address give different texts.
    ImFileMeta shifted = meta;
    // The id itself now contains something that looks like a separator and a length. Its own
    // length prefix, 7 instead of 2, keeps the two texts apart.
    shifted.docId = QStringLiteral("d1|11:h");
    shifted.url = QStringLiteral("ttps://a.b");
    QVERIFY(roomFileMetaFingerprint(shifted) != roomFileMetaFingerprint(meta));
    ImFileMeta vod = meta;
    // With the document id empty the other identifier takes its place, and the leading word
    // changes with it, so equal ids of the two kinds cannot give the same text.
    vod.docId.clear();
    vod.vodFileId = QStringLiteral("v9");
    QVERIFY(roomFileMetaFingerprint(vod).startsWith(QLatin1String("vod|2:v9|")));
}

void TstRoomMediaRules::fileCardStatus_data()
{
    QTest::addColumn<bool>("unknown");
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<bool>("cached");
    QTest::addColumn<bool>("mine");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tone");
    // The enums pass through the table as plain ints and are cast in the test, so they need no
    // columns of their own types.
    const int sent = int(RoomRowState::sent);
    const int pending = int(RoomRowState::pending);
    const int failed = int(RoomRowState::failed);
    const int openable = int(RoomFileStatusTone::openable);
    const int idle = int(RoomFileStatusTone::idle);
    // The unknown result wins over both the pending state and the 40 % that is given at the same
    // time.
    QTest::newRow("unknown beats pending") << true << false << false << true << 40 << pending
                                           << "上传结果未知" << int(RoomFileStatusTone::unknown);
    QTest::newRow("uploading with percent")
        << false << false << false << true << 40 << pending << "上传中 40%" << idle;
    // -1 stands for a missing percentage, which drops the number from the text. A real 0 is kept,
    // as the downloading row shows with "下载中 0%".
    QTest::newRow("uploading without percent")
        << false << false << false << true << -1 << pending << "上传中" << idle;
    QTest::newRow("upload failed") << false << false << false << true << -1 << failed << "上传失败"
                                   << int(RoomFileStatusTone::failed);
    QTest::newRow("downloading") << false << true << false << false << 0 << sent << "下载中 0%" << idle;
    QTest::newRow("download size unknown")
        << false << true << false << false << -1 << sent << "下载中" << idle;
    QTest::newRow("cached") << false << false << true << false << -1 << sent << "点击打开" << openable;
    QTest::newRow("received") << false << false << false << false << -1 << sent << "点击下载" << idle;
    // One's own sent file can be opened without a cached copy, unlike a received one, which offers
    // the download first.
    QTest::newRow("mine sent") << false << false << false << true << -1 << sent << "已发送" << openable;
    // The upload flag is read for one's own rows only; for a received file it leaves the download
    // offer in place.
    QTest::newRow("someone else's unknown is not shown")
        << true << false << false << false << -1 << sent << "点击下载" << idle;
}

void TstRoomMediaRules::fileCardStatus()
{
    QFETCH(bool, unknown);
    QFETCH(bool, downloading);
    QFETCH(bool, cached);
    QFETCH(bool, mine);
    QFETCH(int, percent);
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(int, tone);
    // The percentage goes in as an optional, so -1 is turned into nullopt here and never reaches
    // the rule as a number.
    const RoomFileCardStatus status =
        roomFileCardStatus(unknown, downloading, cached, mine,
                           percent >= 0 ? std::optional<int>(percent) : std::nullopt, RoomRowState(state));
    QCOMPARE(status.text, text);
    QCOMPARE(int(status.tone), tone);
}

void TstRoomMediaRules::fileMenuMeta()
{
    // The unspoilt row has to pass first; otherwise the refusals below would prove nothing about
    // the field each of them changes.
    QVERIFY(roomFileMenuMeta(rulesFileRow()).has_value());
    RoomChatRow recalled = rulesFileRow();
    // An empty recall record is enough: its presence decides, not its content.
    recalled.recall = ImRecallInfo{};
    QVERIFY(!roomFileMenuMeta(recalled));
    RoomChatRow restricted = rulesFileRow();
    restricted.restricted = true;
    QVERIFY(!roomFileMenuMeta(restricted));
    RoomChatRow noUrl = rulesFileRow();
    noUrl.fileMeta->url.clear();
    QVERIFY(!roomFileMenuMeta(noUrl));
    RoomChatRow text = rulesFileRow();
    // The file metadata is still there, but the message type alone takes the menu away.
    text.msgType = QStringLiteral("text");
    QVERIFY(!roomFileMenuMeta(text));
    // These texts serve as names to find an item by, so the exact form counts: the card key uses a
    // colon before the id, the cancel key a hyphen.
    QCOMPARE(roomFileCardKey(QStringLiteral("d1")), QStringLiteral("room-file-card:d1"));
    QCOMPARE(roomFileCancelKey(QStringLiteral("c-7")), QStringLiteral("room-file-cancel-c-7"));
}

void TstRoomMediaRules::imageBubbleSize_data()
{
    QTest::addColumn<qint64>("w");
    QTest::addColumn<qint64>("h");
    QTest::addColumn<QSizeF>("size");
    // The picture is scaled by the smaller of 190 / width and 260 / height. Here 190 / 4000 =
    // 0.0475, and 3000 * 0.0475 = 142.5.
    QTest::newRow("landscape") << qint64(4000) << qint64(3000) << QSizeF(190, 142.5);
    // The height is the limit this time: 260 / 4000 = 0.065, which leaves a width of 65.
    QTest::newRow("tall") << qint64(1000) << qint64(4000) << QSizeF(65, 260);
    // Scaling goes upwards as well: 190 / 50 = 3.8 makes both sides 190.
    QTest::newRow("small grows") << qint64(50) << qint64(50) << QSizeF(190, 190);
    // No ratio can be taken from a zero or missing side, so the rule returns no size at all.
    QTest::newRow("zero width") << qint64(0) << qint64(300) << QSizeF();
    QTest::newRow("missing height") << qint64(300) << qint64(-1) << QSizeF();
}

void TstRoomMediaRules::imageBubbleSize()
{
    QFETCH(qint64, w);
    QFETCH(qint64, h);
    QFETCH(QSizeF, size);
    const std::optional<QSizeF> shown =
        roomImageBubbleSize(w, h >= 0 ? std::optional<qint64>(h) : std::nullopt);
    // A default QSizeF is invalid, with both sides -1. A missing result therefore equals the rows
    // that expect none, and isValid below tells the two cases apart.
    QCOMPARE(shown.value_or(QSizeF()), size);
    // What the view reads of it: 0 for unknown, which reserves the 190 × 260 placeholder.
    RoomChatRow row = rulesFileRow();
    row.fileMeta->width = w;
    row.fileMeta->height = h >= 0 ? std::optional<qint64>(h) : std::nullopt;
    const QVariantMap body = roomMediaBodyOf(row);
    QCOMPARE(body.value(QStringLiteral("displayWidth")).toReal(), size.isValid() ? size.width() : 0.0);
    QCOMPARE(body.value(QStringLiteral("displayHeight")).toReal(), size.isValid() ? size.height() : 0.0);
}

void TstRoomMediaRules::imageDecodeWidth()
{
    // The width is 190 times the factor passed in, so 1.5 gives 285, and the decoded picture has a
    // pixel for each one drawn.
    QCOMPARE(roomImageDecodeWidth(1), 190);
    QCOMPARE(roomImageDecodeWidth(1.5), 285);
    QCOMPARE(roomImageDecodeWidth(2), 380);
    QCOMPARE(roomImageBubbleKey(QStringLiteral("d1")), QStringLiteral("room-image-bubble:d1"));
    QCOMPARE(roomImageRetryKey(QStringLiteral("d1")), QStringLiteral("room-image-retry:d1"));
}

void TstRoomMediaRules::voiceMeasures_data()
{
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("label");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<int>("bars");
    // Width and bars grow evenly up to a minute: 126 + 106 * ms / 60000, and 6 bars plus 20 * ms /
    // 60000 rounded. At 30000 ms that gives 126 + 53 = 179 and 6 + 10 = 16.
    QTest::newRow("absent") << qint64(-1) << "语音" << 126.0 << 6;
    // A duration of zero is treated like a missing one, so no bubble reads as zero seconds.
    QTest::newRow("zero") << qint64(0) << "语音" << 126.0 << 6;
    // Plain rounding would give 0 seconds here; the label shows at least one as soon as there is
    // any sound.
    QTest::newRow("one millisecond") << qint64(1) << "1″" << 126.0 + 106.0 / 60000 << 6;
    QTest::newRow("just under a half") << qint64(1499) << "1″" << 126.0 + 106.0 * 1499 / 60000 << 6;
    // Both roundings turn at this value: 1.5 s becomes 2, and 20 * 1500 / 60000 = 0.5 adds the
    // seventh bar. One millisecond less leaves both below.
    QTest::newRow("a half rounds up") << qint64(1500) << "2″" << 126.0 + 106.0 * 1500 / 60000 << 7;
    QTest::newRow("half a minute") << qint64(30000) << "30″" << 179.0 << 16;
    QTest::newRow("a minute") << qint64(60000) << "60″" << 232.0 << 26;
    // Width and bars stop at their one-minute values, but the label goes on to the true length.
    QTest::newRow("longer is a minute") << qint64(90000) << "90″" << 232.0 << 26;
}

void TstRoomMediaRules::voiceMeasures()
{
    QFETCH(qint64, duration);
    QFETCH(QString, label);
    QFETCH(qreal, width);
    QFETCH(int, bars);
    const std::optional<qint64> ms = duration >= 0 ? std::optional<qint64>(duration) : std::nullopt;
    QCOMPARE(roomVoiceDurationLabel(ms), label);
    QCOMPARE(roomVoiceBubbleWidth(ms), width);
    QCOMPARE(roomVoiceWaveBarCount(ms), bars);
    // The compact form is derived from the label: without a duration the word stands alone in
    // brackets, otherwise the seconds follow it.
    QCOMPARE(roomVoiceCompactLabel(ms),
             label == QStringLiteral("语音") ? QStringLiteral("[语音]") : QStringLiteral("[语音] ") + label);
}

void TstRoomMediaRules::voiceRowRules()
{
    RoomChatRow voice = rulesVoiceRow();
    QVERIFY(roomIsReadyVoiceRow(voice));
    // The message id is the key when there is one. Without it the negated seq is used, whose sign
    // keeps it apart from positive message ids, and with neither there is no key.
    QCOMPARE(roomVoiceTranscriptKey(voice), std::optional<qint64>(50));
    voice.msgId.reset();
    QCOMPARE(roomVoiceTranscriptKey(voice), std::optional<qint64>(-5));
    voice.seq.reset();
    QVERIFY(!roomVoiceTranscriptKey(voice));

    // From here on each row breaks one condition of a ready voice: it is still being sent, it
    // carries a vodFileId, or it has been recalled.
    RoomChatRow pending = rulesVoiceRow();
    pending.state = RoomRowState::pending;
    QVERIFY(!roomIsReadyVoiceRow(pending));
    RoomChatRow vod = rulesVoiceRow();
    vod.fileMeta->vodFileId = QStringLiteral("v1");
    QVERIFY(!roomIsReadyVoiceRow(vod));
    RoomChatRow recalled = rulesVoiceRow();
    recalled.recall = ImRecallInfo{};
    QVERIFY(!roomIsReadyVoiceRow(recalled));
}

void TstRoomMediaRules::previewZoomSteps()
{
    ImagePreviewZoom zoom;
    // Before the stage is laid out nothing zooms.
    zoom.zoomIn();
    // The object starts with no stage size, so the call above has no centre to zoom about and must
    // leave the scale at 1.
    QCOMPARE(zoom.scale(), 1.0);
    zoom.setStageWidth(800);
    zoom.setStageHeight(600);
    // The fitted size is the smallest scale, so zooming out from it changes nothing.
    zoom.zoomOut();
    QCOMPARE(zoom.scale(), 1.0);
    for (int i = 0; i < 5; ++i)
        zoom.zoomIn();
    // Each step multiplies by 1.35, and five of them stay below the limit. The tolerance allows
    // for the rounding of repeated multiplication.
    QVERIFY(qAbs(zoom.scale() - std::pow(1.35, 5)) < 1e-9);
    QVERIFY(qAbs(zoom.scale() - 4.4840334) < 1e-6);
    // The point under the stage's centre stays put.
    QVERIFY(qAbs(zoom.translateX() - (400 - 400 * zoom.scale())) < 1e-6);
    QVERIFY(qAbs(zoom.translateY() - (300 - 300 * zoom.scale())) < 1e-6);
    // A sixth full step would reach about 6.05, so it is cut to 6.
    zoom.zoomIn();
    QCOMPARE(zoom.scale(), 6.0);
    // The spy is set up only now, after the limit has been reached, so it counts nothing but the
    // next press. A zoom that changes nothing must not announce a change.
    QSignalSpy changes(&zoom, &ImagePreviewZoom::viewChanged);
    zoom.zoomIn();
    QCOMPARE(zoom.scale(), 6.0);
    QCOMPARE(changes.count(), 0);
}

void TstRoomMediaRules::previewDoubleTapAndTurns()
{
    ImagePreviewZoom zoom;
    zoom.setStageWidth(800);
    zoom.setStageHeight(600);
    zoom.toggleDoubleTap();
    // Doubling about the centre of an 800 × 600 stage moves the origin to 400 - 800 = -400 and 300
    // - 600 = -300.
    QCOMPARE(zoom.scale(), 2.0);
    QCOMPARE(zoom.translateX(), -400.0);
    QCOMPARE(zoom.translateY(), -300.0);
    // Any move left over from the zoom has to go as well, or the fitted picture would sit off
    // centre.
    zoom.toggleDoubleTap();
    QCOMPARE(zoom.scale(), 1.0);
    QCOMPARE(zoom.translateX(), 0.0);

    // A turn while zoomed starts over; four turns come back upright.
    zoom.zoomIn();
    zoom.rotate();
    QCOMPARE(zoom.quarterTurns(), 1);
    QCOMPARE(zoom.scale(), 1.0);
    // The first turn already counts as 1, so three more make four and the counter returns to 0
    // instead of growing.
    zoom.rotate();
    zoom.rotate();
    zoom.rotate();
    QCOMPARE(zoom.quarterTurns(), 0);
}

void TstRoomMediaRules::previewPanStaysInsideTheStage()
{
    ImagePreviewZoom zoom;
    zoom.setStageWidth(800);
    zoom.setStageHeight(600);
    // At scale 1 the picture just fills the stage, so there is no room to move it.
    zoom.panBy(100, 100);
    QCOMPARE(zoom.translateX(), 0.0);
    zoom.toggleDoubleTap();
    // At scale 2 the translation may run from -800 to 0 across and from -600 to 0 down. The move
    // would reach 600 and -1300, so it stops at 0 and -600, and no gap opens at an edge.
    zoom.panBy(1000, -1000);
    QCOMPARE(zoom.translateX(), 0.0);
    QCOMPARE(zoom.translateY(), -600.0);
    // The wheel zooms about the pointer: the point under it stays put.
    zoom.resetView();
    // The point at 100 keeps its place: 100 - 100 * 2 = -100. The view is reset first, as the pan
    // above would otherwise shift the result.
    zoom.zoomAt(2, 100, 100);
    QCOMPARE(zoom.translateX(), -100.0);
    QCOMPARE(zoom.translateY(), -100.0);
}

void TstRoomMediaRules::previewCompactLayout_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<bool>("compact");
    // The height limit is exclusive: 599 is compact and 600 is not, with a width that is ample in
    // both rows.
    QTest::newRow("599 high") << 1200.0 << 599.0 << true;
    QTest::newRow("600 high") << 1200.0 << 600.0 << false;
    // The height is well above 600, so here the width alone makes the layout compact.
    QTest::newRow("narrow") << 390.0 << 844.0 << true;
}

void TstRoomMediaRules::previewCompactLayout()
{
    QFETCH(qreal, width);
    QFETCH(qreal, height);
    QFETCH(bool, compact);
    QCOMPARE(ImagePreviewZoom::compactFor(width, height), compact);
}

QTEST_MAIN(TstRoomMediaRules)
#include "tst_room_media_rules.moc"
