// The room's video card and its player dialog: the texts and states of the card (its key,
// duration, send band, label and shape), where its video comes from, the preview player's
// life (made while the card is in view, replaced only for another video, late answers of an
// old one dropped, a sender's address checked before it reaches the player), and the dialog's
// controls and actions (one at a time, none touching a closed dialog).
#include "../artifact_renderers/fake_artifact_media_player.h"
#include "base/log/log.h"
#include "scoped_im_url_allow_lists.h"
#include "ui/room/room_media_context.h"
#include "ui/room/room_media_rules.h"
#include "ui/room/room_video_card_state.h"
#include "ui/room/room_video_player_state.h"
#include "ui/room/room_video_rules.h"
#include "wait_bounds.h"

#include <QCoroSignal>
#include <QtTest>

#include <memory>

using namespace vandrel;
using namespace vandrel::test;
using namespace vandrel::testing;

// The label and send band tables carry this enum in QtTest columns, and addColumn and QFETCH need
// a declared metatype for that. The macro has to stand outside every namespace, so it comes before
// the anonymous one.
Q_DECLARE_METATYPE(VideoMessageCardState)

namespace {

// The sample allow lists accept this address. Tests that need another video append "2" to it,
// which changes the location and leaves the file id alone.
const QString kVideoCardVodUrl = QStringLiteral("https://vod.example-cdn.test/v/clip.mp4");

// Without a width and height the metadata has no shape of its own, so the card has to take the
// player's size or the 9:16 default.
ImFileMeta videoCardMeta(const QString& url = kVideoCardVodUrl, std::optional<qint64> width = std::nullopt,
                         std::optional<qint64> height = std::nullopt)
{
    return ImFileMeta{.vodFileId = QStringLiteral("vod-1"),
                      .url = url,
                      .name = QStringLiteral("clip.mp4"),
                      .size = 4096,
                      .mime = QStringLiteral("video/mp4"),
                      .width = width,
                      .height = height};
}

// The sequence number and the message id differ on purpose: a fallback key of message-70 shows the
// id was used, and message-7 shows the sequence number was.
RoomChatRow videoCardRow(RoomRowState state = RoomRowState::sent, const ImFileMeta& meta = videoCardMeta())
{
    RoomChatRow row;
    row.seq = 7;
    row.msgId = 70;
    row.state = state;
    row.msgType = QStringLiteral("file");
    row.mediaKind = ImMediaPresentationKind::video;
    row.fileMeta = meta;
    return row;
}

// A page's media context whose players are scripted and listed.
struct VideoCardKit {
    // Declared before the media context, so the lists are in force before any card checks an
    // address and are released only after the context is gone.
    ScopedImUrlAllowLists lists{ScopedImUrlAllowLists::sample()};
    RoomMediaContext media;
    // The cards own the players. A QPointer turns null when its player is destroyed, which lets a
    // test prove that a card let go of one.
    QList<QPointer<FakeArtifactMediaPlayer>> players;
    // Grows in step with the player list, as a refused request adds to neither, so the last
    // settings belong to the last player made.
    QList<MpvPlayerSettings> settings;
    // Read on each factory call, so a test can switch it between two cards of the same kit.
    bool refuse = false;

    VideoCardKit()
    {
        media.setMediaRuntimeAvailableForTesting(true);
        // The factory captures this kit by address. The kit must stay where it was built and
        // outlive each card and dialog that uses it, which is why tests declare it first.
        media.setVideoPlayerFactory(
            [this](const MpvPlayerSettings& chosen) -> std::unique_ptr<ArtifactMediaPlayer> {
                if (refuse)
                    return nullptr;
                // The raw pointer is listed before ownership passes to the caller; after the
                // return the kit only watches the player.
                auto player = std::make_unique<FakeArtifactMediaPlayer>();
                players.append(player.get());
                settings.append(chosen);
                return player;
            });
    }

    // Null both when no player was made and when the newest one has already been destroyed. It
    // never falls back to an older player that is still alive.
    FakeArtifactMediaPlayer* last() const { return players.isEmpty() ? nullptr : players.last().data(); }

    // A card over `row`, in view, as the view makes it.
    std::unique_ptr<RoomVideoCardState> card(const RoomChatRow& row)
    {
        // Follows the QML order: classBegin, then the properties, then componentComplete. The card
        // keeps its default active state, so a card that starts out of view has to be built by
        // hand.
        auto state = std::make_unique<RoomVideoCardState>();
        state->classBegin();
        state->setMedia(&media);
        state->setBody(roomMediaBodyOf(row));
        state->componentComplete();
        return state;
    }
};

// Matches a part of a line, so the checks depend on the wording of the message and not on what the
// logger puts around it.
bool videoCardLogged(const QString& part)
{
    for (const QString& line : Log::pendingLinesForTesting()) {
        if (line.contains(part))
            return true;
    }
    return false;
}

// An action the test finishes (or fails) when it likes.
class VideoActionGate : public QObject {
    Q_OBJECT
public:
    // Counts actions that really started; a request the dialog turns down leaves it unchanged.
    int runs = 0;
    // Looked at after the release, not at the start, and it stays set until the test changes it.
    bool failNext = false;
Q_SIGNALS:
    // Emitting this resumes an action waiting at the gate.
    void released();
};

// The pointer is taken by value, so the coroutine frame holds its own copy while it is suspended.
// A QCoro task runs at once up to its first wait, so the run is counted before the call returns.
QCoro::Task<> videoCardGatedAction(QPointer<VideoActionGate> gate)
{
    ++gate->runs;
    co_await qCoro(gate.data(), &VideoActionGate::released);
    // The gate may be destroyed during the wait, so the pointer is tested again before the flag is
    // read.
    if (gate && gate->failNext)
        throw std::runtime_error("action failed");
}

} // namespace

// QtTest runs each slot ending in _data before the slot of the same name and then calls that slot
// once per row. Cases that need players build their own kit, so no player passes from one case to
// the next.
class TstRoomVideoCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cardKeys_data();
    void cardKeys();
    void durations_data();
    void durations();
    void labels_data();
    void labels();
    void sendBand_data();
    void sendBand();
    void aspectRatio();
    void sourceIdentity();
    void rowSources();
    void streamAddressesFollowTheFileRules();

    void pendingLocalVideoPreviewsItsFile();
    void sentVideoOpensPausedAndMutedThenOffersPlay();
    void equalSourceKeepsThePlayerNewUrlReplacesIt();
    void lateAnswersOfAReplacedPlayerAreDropped();
    void playerOnlyWhileInView();
    void failuresShowTheNotice();
    void playerSizeShapesTheCardWithoutMetaSize();

    void dialogStartsPlayingAndDrivesItsPlayer();
    void dialogUnknownDurationSliderIsInert();
    void dialogWithoutRuntimeOrPlayerFails();
    void dialogActionsRunOneAtATime();
    void dialogClosedDuringAnActionStaysUntouched();
    void dialogFailedActionClearsBusy();
};

// The key gets the prefix room-video-, so vod-1 becomes room-video-vod-1. An empty key must give
// the placeholder name and not a bare prefix.
void TstRoomVideoCard::cardKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("resource id") << QStringLiteral("vod-1") << QStringLiteral("room-video-vod-1");
    QTest::newRow("client id") << QStringLiteral("c-9") << QStringLiteral("room-video-c-9");
    QTest::newRow("empty") << QString() << QStringLiteral("room-video-placeholder");
}

void TstRoomVideoCard::cardKeys()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(videoMessageCardKey(key), expected);
}

// The leading unit has no padding and the later ones have two digits: 3725 is 1 hour, 2 minutes
// and 5 seconds, hence 1:02:05. The hour field appears from 3600 on, so 3599 is still 59:59.
// Negative input reads as zero.
void TstRoomVideoCard::durations_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0:00");
    QTest::newRow("negative") << qint64(-4) << QStringLiteral("0:00");
    QTest::newRow("65 s") << qint64(65) << QStringLiteral("1:05");
    QTest::newRow("59:59") << qint64(3599) << QStringLiteral("59:59");
    QTest::newRow("one hour") << qint64(3600) << QStringLiteral("1:00:00");
    QTest::newRow("3725 s") << qint64(3725) << QStringLiteral("1:02:05");
    QTest::newRow("ten hours") << qint64(36061) << QStringLiteral("10:01:01");
}

void TstRoomVideoCard::durations()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatVideoDuration(seconds), text);
}

// The play flag is varied only for a sent video, where it chooses between the offer to open and
// the notice that it cannot be played.
void TstRoomVideoCard::labels_data()
{
    QTest::addColumn<VideoMessageCardState>("state");
    QTest::addColumn<bool>("playAllowed");
    QTest::addColumn<QString>("label");
    QTest::newRow("pending") << VideoMessageCardState::pending << false << QStringLiteral("视频发送中");
    QTest::newRow("failed") << VideoMessageCardState::failed << false << QStringLiteral("视频发送失败");
    QTest::newRow("ambiguous") << VideoMessageCardState::ambiguous << false
                               << QStringLiteral("视频上传结果未知");
    QTest::newRow("sent, playable") << VideoMessageCardState::sent << true << QStringLiteral("打开视频预览");
    QTest::newRow("sent, not playable")
        << VideoMessageCardState::sent << false << QStringLiteral("视频暂时无法播放");
}

void TstRoomVideoCard::labels()
{
    QFETCH(VideoMessageCardState, state);
    QFETCH(bool, playAllowed);
    QFETCH(QString, label);
    QCOMPARE(videoCardSemanticsLabel(state, playAllowed), label);
}

// The icon travels as an int, so only the card state needs a metatype declaration.
void TstRoomVideoCard::sendBand_data()
{
    QTest::addColumn<VideoMessageCardState>("state");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("indeterminate");
    QTest::addColumn<QString>("text");
    const int spinner = int(VideoBandIcon::progress);
    QTest::newRow("uploading 37") << VideoMessageCardState::pending << 0.37 << QString() << spinner << false
                                  << QStringLiteral("上传中 37%");
    // 0.995 is 99.5 percent, which is rounded up to 100 and not cut to 99.
    QTest::newRow("uploading rounds") << VideoMessageCardState::pending << 0.995 << QString() << spinner
                                      << false << QStringLiteral("上传中 100%");
    // A progress of 3.0 would read 300 percent without the upper clamp.
    QTest::newRow("over 1 clamps") << VideoMessageCardState::pending << 3.0 << QString() << spinner << false
                                   << QStringLiteral("上传中 100%");
    // Zero means no progress is known yet, so the band shows an indeterminate spinner and a text
    // without a percentage. Values below zero are treated the same way.
    QTest::newRow("not started") << VideoMessageCardState::pending << 0.0 << QString() << spinner << true
                                 << QStringLiteral("发送中");
    QTest::newRow("negative is not started")
        << VideoMessageCardState::pending << -0.5 << QString() << spinner << true << QStringLiteral("发送中");
    // The 0.4 left over from the upload has no effect once the send has failed; the fixed text is
    // shown.
    QTest::newRow("failed") << VideoMessageCardState::failed << 0.4 << QString() << int(VideoBandIcon::error)
                            << false << QStringLiteral("发送失败");
    // A given status text replaces the default wording, while the icon still follows the state.
    // The ambiguous rows below keep the same rule.
    QTest::newRow("failed with text") << VideoMessageCardState::failed << 0.0 << QStringLiteral("视频过大")
                                      << int(VideoBandIcon::error) << false << QStringLiteral("视频过大");
    QTest::newRow("ambiguous") << VideoMessageCardState::ambiguous << 1.0 << QString()
                               << int(VideoBandIcon::question) << false << QStringLiteral("上传结果未知");
    QTest::newRow("ambiguous with text")
        << VideoMessageCardState::ambiguous << 1.0 << QStringLiteral("请稍后查看")
        << int(VideoBandIcon::question) << false << QStringLiteral("请稍后查看");
    // A sent video has neither icon nor text, even with progress at 1.0.
    QTest::newRow("sent: no band") << VideoMessageCardState::sent << 1.0 << QString()
                                   << int(VideoBandIcon::none) << false << QString();
}

void TstRoomVideoCard::sendBand()
{
    QFETCH(VideoMessageCardState, state);
    QFETCH(double, progress);
    QFETCH(QString, status);
    QFETCH(int, icon);
    QFETCH(bool, indeterminate);
    QFETCH(QString, text);
    // A null string in the table stands for no status at all and becomes nullopt. An empty string
    // that is not null would be passed on as a given status.
    const VideoSendBand band =
        videoSendBand(state, progress, status.isNull() ? std::nullopt : std::optional<QString>(status));
    QCOMPARE(int(band.icon), icon);
    QCOMPARE(band.indeterminate, indeterminate);
    QCOMPARE(band.text, text);
}

void TstRoomVideoCard::aspectRatio()
{
    // A complete size in the metadata wins over the player's 100 by 100.
    QCOMPARE(videoPreviewAspectRatio(videoCardMeta(kVideoCardVodUrl, 1920, 1080), 100, 100), 1920.0 / 1080.0);
    // The player's size only where the metadata has none, else 9:16.
    QCOMPARE(videoPreviewAspectRatio(videoCardMeta(kVideoCardVodUrl, 0, 1080), 640, 480), 640.0 / 480.0);
    QCOMPARE(videoPreviewAspectRatio(std::nullopt, 640, 480), 640.0 / 480.0);
    // A player size with a zero side is unusable, so the result is 9 / 16 = 0.5625 and there is no
    // division by zero.
    QCOMPARE(videoPreviewAspectRatio(std::nullopt, 640, 0), 0.5625);
    QCOMPARE(videoPreviewAspectRatio(std::nullopt, std::nullopt, std::nullopt), 0.5625);
}

void TstRoomVideoCard::sourceIdentity()
{
    const VideoMessageSource remote = VideoMessageSource::remote(videoCardMeta());
    // The metadata size is not part of the identity: the same file at 10 by 10 is the same source.
    // That is what lets a card keep its player when only the size changes.
    QVERIFY(remote.sameAs(VideoMessageSource::remote(videoCardMeta(kVideoCardVodUrl, 10, 10))));
    QVERIFY(
        !remote.sameAs(VideoMessageSource::remote(videoCardMeta(kVideoCardVodUrl + QStringLiteral("2")))));
    // Both have the key vod-1, so only the kind tells them apart.
    QVERIFY(!remote.sameAs(VideoMessageSource::placeholder(QStringLiteral("vod-1"))));
    const VideoMessageSource local =
        VideoMessageSource::local(QStringLiteral("c1"), QStringLiteral("/tmp/a.mp4"));
    // A local source is equal only when key and path both match; the next two checks change one of
    // them at a time.
    QVERIFY(local.sameAs(VideoMessageSource::local(QStringLiteral("c1"), QStringLiteral("/tmp/a.mp4"))));
    QVERIFY(!local.sameAs(VideoMessageSource::local(QStringLiteral("c1"), QStringLiteral("/tmp/b.mp4"))));
    QVERIFY(!local.sameAs(VideoMessageSource::local(QStringLiteral("c2"), QStringLiteral("/tmp/a.mp4"))));
    QVERIFY(VideoMessageSource::placeholder(QStringLiteral("k"))
                .sameAs(VideoMessageSource::placeholder(QStringLiteral("k"))));
    QCOMPARE(VideoMessageSource::placeholder(QStringLiteral("k")).location(), QString());
}

void TstRoomVideoCard::rowSources()
{
    // The row still carries file metadata with vod-1, yet the local path makes the source local
    // and the client id becomes its key.
    RoomChatRow pending = videoCardRow(RoomRowState::pending);
    pending.clientMsgId = QStringLiteral("c-1");
    pending.localVideoPath = QStringLiteral("/tmp/clip.mp4");
    pending.seq.reset();
    QCOMPARE(int(roomVideoSourceOf(pending).kind), int(VideoMessageSourceKind::local));
    QCOMPARE(roomVideoSourceOf(pending).key, QStringLiteral("c-1"));
    QCOMPARE(roomVideoStateOf(pending), VideoMessageCardState::pending);
    QVERIFY(!roomVideoCanOpen(pending));
    // The row state stays pending here. The file phase alone turns the card ambiguous.
    pending.filePhase = ImFileSendPhase::ambiguous;
    QCOMPARE(roomVideoStateOf(pending), VideoMessageCardState::ambiguous);

    const RoomChatRow sent = videoCardRow();
    QCOMPARE(int(roomVideoSourceOf(sent).kind), int(VideoMessageSourceKind::remote));
    QVERIFY(roomVideoCanOpen(sent));

    // A document file or a non-video type is not played; without anything the message id keys it.
    RoomChatRow document = videoCardRow();
    // With only a document id there is no video id to key by, so the message id 70 gives
    // message-70.
    document.fileMeta->vodFileId.reset();
    document.fileMeta->docId = QStringLiteral("d-1");
    QCOMPARE(roomVideoSourceOf(document).key, QStringLiteral("message-70"));
    QVERIFY(!roomVideoCanOpen(document));
    RoomChatRow odd = videoCardRow();
    // The row is still marked as video; the MIME type alone is enough to forbid opening it.
    odd.fileMeta->mime = QStringLiteral("application/octet-stream");
    QVERIFY(!roomVideoCanOpen(odd));
    RoomChatRow bare = videoCardRow();
    bare.fileMeta.reset();
    // With neither metadata nor message id, the sequence number 7 is the last resort. The body
    // then carries that key with the card prefix already added.
    bare.msgId.reset();
    QCOMPARE(roomVideoSourceOf(bare).key, QStringLiteral("message-7"));
    QCOMPARE(roomMediaBodyOf(bare).value(QStringLiteral("videoCardKey")).toString(),
             QStringLiteral("room-video-message-7"));
}

void TstRoomVideoCard::streamAddressesFollowTheFileRules()
{
    // No kit is built here, so the test sets up the allow lists itself and keeps them alive
    // through all the checks.
    const ScopedImUrlAllowLists lists(ScopedImUrlAllowLists::sample());
    QCOMPARE(roomVideoStreamAddress(videoCardMeta()), std::optional<QString>(kVideoCardVodUrl));
    // Each address breaks a rule of its own: plain http, an unlisted host, an added query, a local
    // file, a player scheme and no address. The failure message prints the address, since the loop
    // has no row names.
    for (const QString& url :
         {QStringLiteral("http://vod.example-cdn.test/v/clip.mp4"),
          QStringLiteral("https://evil.test/v/clip.mp4"),
          QStringLiteral("https://vod.example-cdn.test/v/clip.mp4?x=1"), QStringLiteral("file:///etc/passwd"),
          QStringLiteral("av://lavfi:sine"), QString()})
        QVERIFY2(!roomVideoStreamAddress(videoCardMeta(url)), qPrintable(url));
}

void TstRoomVideoCard::pendingLocalVideoPreviewsItsFile()
{
    VideoCardKit kit;
    RoomChatRow row = videoCardRow(RoomRowState::pending);
    row.clientMsgId = QStringLiteral("c-1");
    row.localVideoPath = QStringLiteral("/tmp/clip.mp4");
    row.progress = 0.37;
    const auto card = kit.card(row);
    QCOMPARE(kit.players.size(), 1);
    QCOMPARE(kit.last()->openedPaths, QStringList{QStringLiteral("/tmp/clip.mp4")});
    // A local file is opened by a player that takes files only, muted, with a small cache.
    QVERIFY(!kit.settings.last().httpsStreams);
    QVERIFY(kit.settings.last().muted);
    QVERIFY(kit.settings.last().video);
    QCOMPARE(kit.settings.last().demuxerBytes, 1'048'576);
    QCOMPARE(card->cardKey(), QStringLiteral("room-video-c-1"));
    QVERIFY(card->bandShown());
    QCOMPARE(card->bandText(), QStringLiteral("上传中 37%"));
    // The end of opening clears the loading state, but a pending video still offers no play.
    kit.last()->finishOpening();
    QVERIFY(!card->loading());
    QVERIFY(!card->playEnabled());
    QCOMPARE(card->accessibleName(), QStringLiteral("视频发送中"));

    // The same row is handed over again with other progress, as an upload update would do. At zero
    // the band falls back to its indeterminate form.
    row.progress = 0;
    card->setBody(roomMediaBodyOf(row));
    QCOMPARE(card->bandText(), QStringLiteral("发送中"));
    QVERIFY(card->bandIndeterminate());
    // Progress alone is no new video: the player stays.
    QCOMPARE(kit.players.size(), 1);
}

void TstRoomVideoCard::sentVideoOpensPausedAndMutedThenOffersPlay()
{
    VideoCardKit kit;
    const auto card = kit.card(videoCardRow());
    FakeArtifactMediaPlayer* player = kit.last();
    QVERIFY(player);
    QVERIFY(kit.settings.last().httpsStreams);
    QCOMPARE(player->openedPaths, QStringList{kVideoCardVodUrl});
    // The card sends no pause request of its own, while the dialog sends one to start playback.
    QVERIFY(player->pauseRequests.isEmpty());
    QVERIFY(card->loading());
    // Tapping while it loads opens nothing.
    QVERIFY(!card->canShowPlayer());
    QCOMPARE(card->accessibleName(), QStringLiteral("视频暂时无法播放"));
    // Durations arrive in microseconds: 3'599'400'000 is 3599.4 seconds, and the fraction must not
    // push the text to 1:00:00.
    player->reportDuration(3'599'400'000);
    player->finishOpening();
    QVERIFY(!card->loading());
    QVERIFY(card->playEnabled());
    QVERIFY(card->canShowPlayer());
    QCOMPARE(card->accessibleName(), QStringLiteral("打开视频预览"));
    QCOMPARE(card->durationText(), QStringLiteral("59:59"));
    QVERIFY(!card->bandShown());
    // The card hands on the file metadata, address included, which is the form the player dialog
    // takes as its input.
    QCOMPARE(card->playerMeta().value(QStringLiteral("url")).toString(), kVideoCardVodUrl);
}

void TstRoomVideoCard::equalSourceKeepsThePlayerNewUrlReplacesIt()
{
    VideoCardKit kit;
    RoomChatRow row = videoCardRow();
    const auto card = kit.card(row);
    // Held as a QPointer, so the test can see the player destroyed without touching freed memory.
    QPointer<FakeArtifactMediaPlayer> first = kit.last();
    // Width and text change the body but not the source, so the card must not open the video
    // again.
    row.fileMeta->width = 640;
    row.text = QStringLiteral("changed elsewhere");
    card->setBody(roomMediaBodyOf(row));
    QCOMPARE(kit.players.size(), 1);
    QVERIFY(first);

    row.fileMeta->url = kVideoCardVodUrl + QStringLiteral("2");
    card->setBody(roomMediaBodyOf(row));
    QCOMPARE(kit.players.size(), 2);
    // No event loop has run since the new body was set, so the old player must be destroyed within
    // that call and not by a deferred delete.
    QVERIFY(!first);
    QCOMPARE(kit.last()->openedPaths, QStringList{kVideoCardVodUrl + QStringLiteral("2")});

    // Another runtime availability starts over too: no player without it.
    kit.media.setMediaRuntimeAvailableForTesting(false);
    card->setBody(roomMediaBodyOf(videoCardRow()));
    QVERIFY(card->failed());
    QVERIFY(!card->playerObject());
}

void TstRoomVideoCard::lateAnswersOfAReplacedPlayerAreDropped()
{
    VideoCardKit kit;
    RoomChatRow row = videoCardRow();
    const auto card = kit.card(row);
    // Taken before the swap. The test asks only that the number rises, not by how much, as one
    // change may advance it more than once.
    const quint64 generation = card->generation();
    row.fileMeta->url = kVideoCardVodUrl + QStringLiteral("2");
    card->setBody(roomMediaBodyOf(row));
    QVERIFY(card->generation() > generation);
    FakeArtifactMediaPlayer* current = kit.last();
    // 10'000'000 microseconds are 10 seconds. A known duration does not end loading; that takes
    // the end of opening or an error.
    current->reportDuration(10'000'000);
    QCOMPARE(card->durationText(), QStringLiteral("0:10"));
    QVERIFY(card->loading());
    // The old player is gone with its connections; a new error of the current one still counts.
    QCOMPARE(kit.players.size(), 2);
    QVERIFY(!kit.players.first());
    current->reportError(QStringLiteral("boom"));
    QVERIFY(card->failed());
    QVERIFY(!card->loading());
    // A player that finishes opening after its error must not clear the failure.
    current->finishOpening();
    QVERIFY(card->failed());
}

void TstRoomVideoCard::playerOnlyWhileInView()
{
    VideoCardKit kit;
    auto card = std::make_unique<RoomVideoCardState>();
    card->classBegin();
    // Set before componentComplete, so the card is completed out of view and has no reason to ask
    // for a player.
    card->setActive(false);
    card->setMedia(&kit.media);
    card->setBody(roomMediaBodyOf(videoCardRow()));
    card->componentComplete();
    QVERIFY(kit.players.isEmpty());
    card->setActive(true);
    QCOMPARE(kit.players.size(), 1);
    // Leaving the view destroys the player at once. Coming back makes a new one, which is why the
    // list then holds two.
    card->setActive(false);
    QVERIFY(!kit.players.first());
    QVERIFY(!card->playerObject());
    card->setActive(true);
    QCOMPARE(kit.players.size(), 2);
    // Destroying a card that is in view must take its player along.
    card.reset();
    QVERIFY(!kit.players.last());
}

void TstRoomVideoCard::failuresShowTheNotice()
{
    VideoCardKit kit;
    // A placeholder has nothing to play.
    RoomChatRow bare = videoCardRow();
    bare.fileMeta.reset();
    const auto placeholder = kit.card(bare);
    QVERIFY(placeholder->failed());
    QVERIFY(kit.players.isEmpty());

    // An address outside the file rules never reaches a player.
    const auto refused =
        kit.card(videoCardRow(RoomRowState::sent, videoCardMeta(QStringLiteral("https://evil.test/a.mp4"))));
    QVERIFY(refused->failed());
    // Unlike the placeholder, this card does get a player, but no address is passed to it. The
    // check reads the player, so it also relies on the refused card still holding it.
    QVERIFY(kit.last()->openedPaths.isEmpty());
    QVERIFY(videoCardLogged(QStringLiteral("video preview source unavailable")));

    kit.refuse = true;
    const auto noPlayer = kit.card(videoCardRow());
    QVERIFY(noPlayer->failed());
    QVERIFY(!noPlayer->playEnabled());
    QVERIFY(videoCardLogged(QStringLiteral("video preview runtime unavailable")));
}

void TstRoomVideoCard::playerSizeShapesTheCardWithoutMetaSize()
{
    VideoCardKit kit;
    const auto card = kit.card(videoCardRow());
    QCOMPARE(card->aspectRatio(), 0.5625);
    // The spy starts after the card has settled, so it counts only what the size reports cause.
    QSignalSpy changes(card.get(), &RoomVideoCardState::stateChanged);
    kit.last()->videoSizeChanged(1280, 720);
    QCOMPARE(card->aspectRatio(), 1280.0 / 720.0);
    QCOMPARE(changes.size(), 1);
    // The same size again must emit nothing, or each repeated report would make the view update
    // for no change.
    kit.last()->videoSizeChanged(1280, 720);
    QCOMPARE(changes.size(), 1);
}

void TstRoomVideoCard::dialogStartsPlayingAndDrivesItsPlayer()
{
    VideoCardKit kit;
    RoomVideoPlayerState dialog;
    dialog.setMedia(&kit.media);
    dialog.setMeta(roomFileMetaToVariant(videoCardMeta()));
    // Media context and metadata must both be set before the start, which asks the factory for a
    // player and opens the address.
    dialog.start();
    FakeArtifactMediaPlayer* player = kit.last();
    QVERIFY(player);
    QVERIFY(kit.settings.last().muted && kit.settings.last().httpsStreams);
    QCOMPARE(player->openedPaths, QStringList{kVideoCardVodUrl});
    // Exactly one request, with false, starts playback. The toggle below comes before opening has
    // finished and must not add a second.
    QCOMPARE(player->pauseRequests, QList<bool>{false});
    QVERIFY(dialog.loading());
    QVERIFY(!dialog.controlsEnabled());
    dialog.togglePlayback();
    QCOMPARE(player->pauseRequests.size(), 1);

    player->finishOpening();
    // Reports come in microseconds and the slider works in milliseconds: 125'000'000 gives a
    // maximum of 125000 and the text 2:05.
    player->reportDuration(125'000'000);
    player->reportPosition(5'000'000);
    QVERIFY(dialog.controlsEnabled());
    QVERIFY(dialog.playing());
    QCOMPARE(dialog.timeText(), QStringLiteral("0:05 / 2:05"));
    QCOMPARE(dialog.sliderMaximum(), 125000.0);

    // A drag holds the time and the slider until its release seeks there.
    dialog.dragTo(60'400.6);
    // Playback goes on during the drag. If this report of 6 seconds reached the slider, the handle
    // would jump away from the user's hand.
    player->reportPosition(6'000'000);
    // The drag to 60'400.6 is rounded to whole milliseconds, 60401, and the same number is later
    // sent as the seek. The text shows its 60 full seconds as 1:00.
    QCOMPARE(dialog.sliderValue(), 60401.0);
    QCOMPARE(dialog.timeText(), QStringLiteral("1:00 / 2:05"));
    dialog.releaseDrag();
    QCOMPARE(player->seeks, QList<qint64>{60401});

    dialog.togglePlayback();
    QCOMPARE(player->pauseRequests.last(), true);
    QVERIFY(dialog.muted());
    // The dialog starts muted, so the first toggle sends volume 100 and the second sends 0.
    dialog.toggleMuted();
    QCOMPARE(player->volumes, QList<int>{100});
    QVERIFY(!dialog.muted());
    dialog.toggleMuted();
    QCOMPARE(player->volumes.last(), 0);

    // Closing destroys the player, so the plain pointer must not be used afterwards; this one
    // reports the loss as null.
    QPointer<FakeArtifactMediaPlayer> watched = player;
    dialog.close();
    QVERIFY(!watched);
    QVERIFY(!dialog.shown());
}

void TstRoomVideoCard::dialogUnknownDurationSliderIsInert()
{
    VideoCardKit kit;
    RoomVideoPlayerState dialog;
    dialog.setMedia(&kit.media);
    dialog.setMeta(roomFileMetaToVariant(videoCardMeta()));
    dialog.start();
    kit.last()->finishOpening();
    // The maximum stays at 1 while the duration is unknown, which keeps the slider's range from
    // being empty.
    QCOMPARE(dialog.sliderMaximum(), 1.0);
    QCOMPARE(dialog.sliderValue(), 0.0);
    QVERIFY(!dialog.sliderEnabled());
    QCOMPARE(dialog.timeText(), QStringLiteral("0:00 / 0:00"));
    // The drag is ignored altogether, so its release has no target and sends no seek.
    dialog.dragTo(500);
    dialog.releaseDrag();
    QVERIFY(kit.last()->seeks.isEmpty());
}

void TstRoomVideoCard::dialogWithoutRuntimeOrPlayerFails()
{
    VideoCardKit kit;
    // Without the runtime the dialog fails before it asks the factory, so no player is ever
    // listed.
    kit.media.setMediaRuntimeAvailableForTesting(false);
    RoomVideoPlayerState unavailable;
    unavailable.setMedia(&kit.media);
    unavailable.setMeta(roomFileMetaToVariant(videoCardMeta()));
    unavailable.start();
    QVERIFY(unavailable.failed());
    QVERIFY(!unavailable.loading());
    QVERIFY(kit.players.isEmpty());

    kit.media.setMediaRuntimeAvailableForTesting(true);
    // The runtime is back but the factory returns null, which is a second way to fail and has its
    // own log line.
    kit.refuse = true;
    RoomVideoPlayerState refused;
    refused.setMedia(&kit.media);
    refused.setMeta(roomFileMetaToVariant(videoCardMeta()));
    refused.start();
    QVERIFY(refused.failed());
    QVERIFY(videoCardLogged(QStringLiteral("video player runtime unavailable")));

    // A player error keeps the actions but disables the controls.
    kit.refuse = false;
    RoomVideoPlayerState broken;
    broken.setMedia(&kit.media);
    broken.setMeta(roomFileMetaToVariant(videoCardMeta()));
    // An action that finishes at once. The inner coroutine lambda captures nothing, so its frame
    // does not depend on the temporary closure it is called from. Setting an action is what makes
    // the dialog offer the download.
    broken.setAction(VideoPlayerAction::download,
                     [] { return QCoro::Task<>([]() -> QCoro::Task<> { co_return; }()); });
    broken.start();
    kit.last()->reportError(QStringLiteral("decoder"));
    QVERIFY(broken.failed());
    QVERIFY(!broken.controlsEnabled());
    QVERIFY(broken.downloadOffered());
}

void TstRoomVideoCard::dialogActionsRunOneAtATime()
{
    VideoCardKit kit;
    // Declared before the dialog, so the gate is destroyed after it and an action still waiting
    // there does not lose its signal first.
    VideoActionGate gate;
    RoomVideoPlayerState dialog;
    dialog.setMedia(&kit.media);
    dialog.setMeta(roomFileMetaToVariant(videoCardMeta()));
    const QPointer<VideoActionGate> gated(&gate);
    dialog.setAction(VideoPlayerAction::download, [gated] { return videoCardGatedAction(gated); });
    dialog.setAction(VideoPlayerAction::forward, [gated] { return videoCardGatedAction(gated); });
    // No file cache here: opening with the system is not offered.
    QVERIFY(!dialog.openExternalOffered());
    dialog.start();

    // The first call takes the busy slot. The second download and the forward are dropped, not
    // queued, so the gate counts a single run.
    dialog.runAction(QStringLiteral("download"));
    dialog.runAction(QStringLiteral("download"));
    dialog.runAction(QStringLiteral("forward"));
    QCOMPARE(gate.runs, 1);
    QCOMPARE(dialog.busyAction(), QStringLiteral("download"));
    Q_EMIT gate.released();
    // Polls with the event loop running, as the busy name may be cleared only after the signal
    // returns.
    QTRY_COMPARE(dialog.busyAction(), QString());
    dialog.runAction(QStringLiteral("forward"));
    // A count of 2 also shows that the earlier forward was not kept back and started later.
    QCOMPARE(gate.runs, 2);
    QCOMPARE(dialog.busyAction(), QStringLiteral("forward"));
    Q_EMIT gate.released();
    QTRY_COMPARE(dialog.busyAction(), QString());
    // An absent action does nothing.
    dialog.runAction(QStringLiteral("openExternal"));
    QCOMPARE(dialog.busyAction(), QString());
}

void TstRoomVideoCard::dialogClosedDuringAnActionStaysUntouched()
{
    VideoCardKit kit;
    VideoActionGate gate;
    auto dialog = std::make_unique<RoomVideoPlayerState>();
    dialog->setMedia(&kit.media);
    dialog->setMeta(roomFileMetaToVariant(videoCardMeta()));
    const QPointer<VideoActionGate> gated(&gate);
    dialog->setAction(VideoPlayerAction::download, [gated] { return videoCardGatedAction(gated); });
    dialog->start();
    dialog->runAction(QStringLiteral("download"));
    // The action is still waiting at the gate when the dialog closes, so its continuation later
    // runs against a closed dialog.
    dialog->close();
    // Created after the close, so the close's own notifications are not counted and a single later
    // change fails the test.
    QSignalSpy changes(dialog.get(), &RoomVideoPlayerState::stateChanged);
    Q_EMIT gate.released();
    // Nothing is expected to happen, so there is no condition to poll for; a fixed wait gives a
    // late continuation the time to show itself.
    QTest::qWait(50);
    QCOMPARE(changes.size(), 0);
    // And a dialog already gone is not reached at all.
    dialog->runAction(QStringLiteral("download"));
    dialog.reset();
    Q_EMIT gate.released();
    QTest::qWait(50);
    // Still 1: the request made on the closed dialog started no action, and the second release had
    // nothing to resume.
    QCOMPARE(gate.runs, 1);
}

void TstRoomVideoCard::dialogFailedActionClearsBusy()
{
    VideoCardKit kit;
    VideoActionGate gate;
    // Set before the run and read when the gate is released, so the action throws after its wait
    // and not during the call that starts it.
    gate.failNext = true;
    RoomVideoPlayerState dialog;
    dialog.setMedia(&kit.media);
    dialog.setMeta(roomFileMetaToVariant(videoCardMeta()));
    const QPointer<VideoActionGate> gated(&gate);
    dialog.setAction(VideoPlayerAction::forward, [gated] { return videoCardGatedAction(gated); });
    dialog.start();
    dialog.runAction(QStringLiteral("forward"));
    QCOMPARE(dialog.busyAction(), QStringLiteral("forward"));
    Q_EMIT gate.released();
    // The busy name must be cleared on the exception path too, or the dialog would turn down each
    // later action.
    QTRY_COMPARE(dialog.busyAction(), QString());
    // The failure reached the guarded start's handler.
    QTRY_VERIFY(videoCardLogged(QStringLiteral("escaped a guarded task at room-video.action")));
}

// The guiless main gives a core application without a display, and its event loop is enough for
// the timers and coroutines. The moc include below is needed because classes with Q_OBJECT are
// defined in this source file.
QTEST_GUILESS_MAIN(TstRoomVideoCard)
#include "tst_room_video_card.moc"
