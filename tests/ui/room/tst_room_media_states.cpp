// The states behind the room's media bodies, over a real file cache whose downloads come from a
// loopback HTTPS server: the file card's probe, download and opening (a file that could run is
// only revealed), its generation against late answers; the voice bubbles' playback through a
// fake player (one voice at a time, pause and resume, the listen report once); the transcript
// fetched once per visit and dropped after a recall.
#include "../../state/filecache/file_cache_test_support.h"
#include "base/platform/heap_retention.h"
#include "fake_https_server.h"
#include "state/filecache/im_file_actions.h"
#include "ui/room/room_file_card_state.h"
#include "ui/room/room_image_cache.h"
#include "ui/room/room_media_context.h"
#include "ui/room/room_media_rules.h"
#include "ui/room/room_message_list_model.h"
#include "ui/room/room_video_player_state.h"
#include "ui/room/room_voice_bubble_state.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::filecache;

namespace {

// Records what would be opened or revealed.
class MediaRecordingDesktop final : public ImFileDesktop {
public:
    // The save panel answers `chosen`: none is a cancel.
    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString) override { co_return chosen; }
    // Returning true makes the card see a successful opening; the address is just stored, so no
    // program starts on the machine running the test.
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    QCoro::Task<bool> showInFileManager(QString absolutePath) override
    {
        revealed.append(absolutePath);
        co_return true;
    }

    QList<QUrl> opened;
    QStringList revealed;
    // Unset by default, so a save ends as a cancel unless the test fills this in first, as
    // savesTellHowTheyWent does for the rows that choose a place.
    std::optional<QString> chosen;
};

// A player that only records, each line with its number ("p0 open"): the test says when
// it plays, ends or fails.
class FakeVoicePlayback final : public RoomVoicePlayback {
public:
    // The journal is borrowed and must outlive the player. Number 0 gives the tag "p0 " with its
    // trailing space, so play() records the line "p0 play".
    FakeVoicePlayback(QStringList* journal, int number)
        : m_journal(journal)
        , m_tag(QStringLiteral("p%1 ").arg(number))
    {
    }
    // A missing file is recorded as "p0 open missing". The tests look for the whole line "p0
    // open", so a path that does not exist fails their waits without a check of its own.
    void open(const QString& path) override
    {
        // The cache names its files after their keys: the player's number tells the voices apart.
        m_journal->append(m_tag + QStringLiteral("open")
                          + (QFileInfo::exists(path) ? QString() : QStringLiteral(" missing")));
        // Thrown after the journal line is written, so even a failed open leaves its trace.
        if (failOpen)
            throw std::runtime_error("cannot open");
    }
    void play() override { m_journal->append(m_tag + QStringLiteral("play")); }
    void pause() override { m_journal->append(m_tag + QStringLiteral("pause")); }
    void stop() override { m_journal->append(m_tag + QStringLiteral("stop")); }

    bool failOpen = false;

private:
    QStringList* m_journal;
    QString m_tag;
};

// Holds transcript answers until the test opens it.
class MediaTranscriptGate : public QObject {
    Q_OBJECT
public:
    // While this is false, a request for a transcript stays suspended; set to true before the
    // first request, it lets answers through at once.
    bool open = false;
    int calls = 0;
    // The flag is set before the signal goes out: a request made from then on passes straight
    // through instead of waiting for a signal that has already been sent.
    void release()
    {
        open = true;
        Q_EMIT released();
    }
Q_SIGNALS:
    void released();
};

// The parameters are taken by value because a coroutine can outlive the call that started it:
// copies live in its frame, while references could dangle by the time it resumes.
QCoro::Task<std::optional<ImVoiceTranscript>> mediaHeldTranscript(QPointer<MediaTranscriptGate> gate,
                                                                  ImVoiceTranscript answer)
{
    // Counted before any waiting, so a request that is still held already shows in the number of
    // calls.
    ++gate->calls;
    if (!gate->open)
        co_await qCoro(gate.data(), &MediaTranscriptGate::released);
    // After the wait the gate is not touched again; the answer comes from the coroutine's own
    // frame.
    co_return answer;
}

// The shared pointer keeps the list alive for as long as the coroutine or the lambda that made it
// needs it. The report finishes without ever suspending.
QCoro::Task<> mediaListenDone(std::shared_ptr<QList<qint64>> reported, qint64 messageId)
{
    reported->append(messageId);
    co_return;
}

// The media context of one room page over a file cache served by its own HTTPS server.
struct MediaKit {
    // Declared first because the initialiser of kit reads its TLS configuration, and members are
    // built in declaration order. They go in reverse, so the server also outlives the cache and
    // the media context.
    FakeHttpsServer server;
    FileCacheKit kit{ImFileHttpClient::getter(
        ImFileHttpClient::Options{.tls = server.clientConfiguration(), .redirectAllowed = {}})};
    std::shared_ptr<MediaRecordingDesktop> desktop = std::make_shared<MediaRecordingDesktop>();
    RoomMessageListModel rows;
    RoomMediaContext media;
    QStringList journal;
    // Plain pointers for sending the players' signals from a test; the unique_ptr given out by the
    // factory owns them. The index here equals the number in the journal's tag, so at(0) is "p0".
    QList<FakeVoicePlayback*> players;

    MediaKit()
    {
        server.useClock(kit.clock);
        media.setFileCache(ImFileCacheAccess(kit.cache.get()));
        media.setFileDesktop(desktop);
        // Forced on so the results do not depend on which multimedia support the machine has;
        // failedStartLeavesTheBubbleIdle turns it off to see taps refused.
        media.setMediaRuntimeAvailableForTesting(true);
        // The lambda keeps this, so the kit has to stay where it was built. The number is the
        // list's size before the append: the first player gets 0, the second 1.
        media.setPlaybackFactory([this] {
            auto player = std::make_unique<FakeVoicePlayback>(&journal, int(players.size()));
            players.append(player.get());
            // The conversion is spelled out so that the lambda's return type is the base class
            // pointer and not the fake's own.
            return std::unique_ptr<RoomVoicePlayback>(std::move(player));
        });
        media.setRoom(nullptr, &rows);
    }

    QString docUrl(const QString& path) const
    {
        // An address that already starts with "https:" is left as it is, since "http:" does not
        // occur inside it.
        return server.url(path).toString().replace(QStringLiteral("http:"), QStringLiteral("https:"));
    }

    // One number drives everything: seq 14 gives message id 140, resource "doc-14" and path
    // "/f/14". The same call makes the server ready to answer that path with the payload, so a
    // test without any request to it has shown that no download took place.
    RoomChatRow fileRow(qint64 seq, const QString& name, const QByteArray& payload, bool mine = false)
    {
        RoomChatRow row;
        row.seq = seq;
        row.msgId = seq * 10;
        row.mine = mine;
        row.msgType = QStringLiteral("file");
        row.mediaKind = ImMediaPresentationKind::file;
        row.fileMeta = ImFileMeta{.docId = QStringLiteral("doc-%1").arg(seq),
                                  .url = docUrl(QStringLiteral("/f/%1").arg(seq)),
                                  .name = name,
                                  .size = payload.size(),
                                  .mime = mimeOfName(name)};
        server.setFallback("GET", QStringLiteral("/f/%1").arg(seq),
                           FakeHttpServer::Reply::text(200, payload));
        return row;
    }

    // Whatever does not end in ".sh" counts as a PDF here, so voices, pictures and videos
    // overwrite the type after fileRow has built the row.
    static QString mimeOfName(const QString& name)
    {
        return name.endsWith(QLatin1String(".sh")) ? QStringLiteral("application/x-sh")
                                                   : QStringLiteral("application/pdf");
    }

    // Builds on fileRow and then turns the result into a voice. The 64 bytes are not real audio,
    // which is enough because the fake player checks just that the file exists. The flag has three
    // states: heard, not heard, and nullopt for not known.
    RoomChatRow voiceRow(qint64 seq, std::optional<bool> listened = false)
    {
        RoomChatRow row = fileRow(seq, QStringLiteral("voice-%1.m4a").arg(seq), QByteArray(64, 'v'));
        row.fileMeta->mime = QStringLiteral("audio/mp4");
        row.fileMeta->kind = QStringLiteral("voice");
        row.fileMeta->durationMs = 5000;
        row.mediaKind = ImMediaPresentationKind::voice;
        row.listened = listened;
        // Already in the cache, so a start goes straight to the player.
        kit.writeEntry(row.fileMeta->docId, row.fileMeta->url, false, QByteArray(64, 'v'), row.fileMeta->name,
                       row.fileMeta->mime);
        return row;
    }
};

} // namespace

// Qt Test calls the private slots one after another; a slot whose name ends in _data fills the
// table for the slot it is named after, which then runs once per row. The slots share no fixture:
// each builds the kit or data it needs itself.
class TstRoomMediaStates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void receivedFileDownloadsThenOpens();
    void leavingThePageGivesItsMemoryBack();
    void cachedFileOpensWithoutDownload();
    void executableFileIsRevealedNotOpened();
    void ownPendingFileIgnoresTaps();
    void newAddressForgetsTheLocalCopy();
    void oneVoicePlaysAtATime();
    void pauseResumeAndTheEnd();
    void failedStartLeavesTheBubbleIdle();
    void listenIsReportedOnce();
    void transcriptFetchedOncePerVisit();
    void transcriptDroppedAfterRecall();
    void pictureAddressesFollowTheFileRules_data();
    void pictureAddressesFollowTheFileRules();
    void picturesAreDecodedToTheirBox();
    void savesTellHowTheyWent_data();
    void savesTellHowTheyWent();
};

// The page's media go with it: what they freed is handed back to the system then, once.
void TstRoomMediaStates::leavingThePageGivesItsMemoryBack()
{
    // Atomic because the release may run on a thread of the global pool, which is why the test
    // waits for that pool before reading the count.
    std::atomic<int> releases{0};
    setHeapReleaseForTesting([&releases] { ++releases; });
    // The hook refers to the local counter, so it must be gone before the counter is. The guard is
    // declared later and therefore runs first, also when a failed check returns early.
    const auto restore = qScopeGuard([] { setHeapReleaseForTesting({}); });
    {
        MediaKit kit;
        kit.rows.setRows({kit.voiceRow(7)});
        // Waiting here as well makes the zero below meaningful: a release queued while the page is
        // still alive would have run by now.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10'000));
        QCOMPARE(releases.load(), 0);
    }
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10'000));
    QCOMPARE(releases.load(), 1);
}

void TstRoomMediaStates::receivedFileDownloadsThenOpens()
{
    MediaKit kit;
    const RoomChatRow row = kit.fileRow(1, QStringLiteral("报价单.pdf"), QByteArray(4096, 'p'));
    kit.rows.setRows({row});
    RoomFileCardState card;
    card.setMedia(&kit.media);
    card.setBody(roomMediaBodyOf(row));
    QVERIFY(waitFor([&card] { return card.probes() == 1; }));
    // Lets whatever the probe has queued run before the texts are read.
    drainEvents();
    QCOMPARE(card.statusText(), QStringLiteral("点击下载"));
    QCOMPARE(card.statusColor(), QColor::fromRgba(0xFF9A9A9A));

    QStringList seen;
    // Connected after the probe has settled, so the first text recorded belongs to the download.
    // Repeats are skipped because the signal may come without a change of the text.
    connect(&card, &RoomFileCardState::stateChanged, &card, [&card, &seen] {
        if (seen.isEmpty() || seen.last() != card.statusText())
            seen.append(card.statusText());
    });
    // A single tap does both: it fetches the file and, once the copy is there, opens it without a
    // second tap.
    card.activate();
    QVERIFY(waitFor([&kit] { return !kit.desktop->opened.isEmpty(); }));
    QCOMPARE(seen.first(), QStringLiteral("下载中 0%"));
    QCOMPARE(seen.last(), QStringLiteral("点击打开"));
    QVERIFY(card.hasLocalCopy());
    QVERIFY(!card.progressShown());
    QCOMPARE(card.statusColor(), QColor::fromRgba(0xFF1F9E54));
    // toLocalFile() is empty for a web address, so this shows two things at once: the local copy
    // was opened, and its name kept the ending by which the desktop picks a program.
    QVERIFY(kit.desktop->opened.first().toLocalFile().endsWith(QLatin1String(".pdf")));
}

void TstRoomMediaStates::cachedFileOpensWithoutDownload()
{
    MediaKit kit;
    const RoomChatRow row = kit.fileRow(2, QStringLiteral("合同.pdf"), QByteArray(10, 'c'));
    // The server would serve this file too, because fileRow registered it. The empty request list
    // at the end therefore shows that the copy came from the cache.
    kit.kit.writeEntry(row.fileMeta->docId, row.fileMeta->url, false, QByteArray(10, 'c'), row.fileMeta->name,
                       row.fileMeta->mime);
    RoomFileCardState card;
    card.setMedia(&kit.media);
    card.setBody(roomMediaBodyOf(row));
    QVERIFY(waitFor([&card] { return card.hasLocalCopy(); }));
    QCOMPARE(card.statusText(), QStringLiteral("点击打开"));
    card.activate();
    QVERIFY(waitFor([&kit] { return !kit.desktop->opened.isEmpty(); }));
    QVERIFY(kit.server.requestsTo("GET", QStringLiteral("/f/2")).isEmpty());
}

void TstRoomMediaStates::executableFileIsRevealedNotOpened()
{
    MediaKit kit;
    const RoomChatRow row = kit.fileRow(3, QStringLiteral("install.sh"), QByteArray("#!/bin/sh\necho hi\n"));
    RoomFileCardState card;
    card.setMedia(&kit.media);
    card.setBody(roomMediaBodyOf(row));
    // Tapped right after the body is set, without waiting for the probe as the tests above do, so
    // the card has to cope with a tap that comes that early.
    card.activate();
    QVERIFY(waitFor([&kit] { return !kit.desktop->revealed.isEmpty(); }));
    QVERIFY(kit.desktop->opened.isEmpty());
    QVERIFY(kit.desktop->revealed.first().endsWith(QLatin1String(".sh")));
}

void TstRoomMediaStates::ownPendingFileIgnoresTaps()
{
    MediaKit kit;
    RoomChatRow row = kit.fileRow(4, QStringLiteral("样衣.pdf"), QByteArray(100, 's'), true);
    // A message still on its way out has no sequence number yet; this row is an own message in its
    // upload phase, and the progress of 0.4 is shown as 40%.
    row.seq.reset();
    row.state = RoomRowState::pending;
    row.filePhase = ImFileSendPhase::uploading;
    row.progress = 0.4;
    RoomFileCardState card;
    card.setMedia(&kit.media);
    card.setBody(roomMediaBodyOf(row));
    QCOMPARE(card.statusText(), QStringLiteral("上传中 40%"));
    QVERIFY(card.progressShown());
    QCOMPARE(card.progress(), 0.4);
    // The server could deliver this file, so a card that wrongly reacted to the tap would start a
    // download; the events are drained to give it the chance.
    card.activate();
    drainEvents();
    QVERIFY(!card.downloading());

    // The result unknown beats the pending state; a failure text keeps the failure's red.
    row.filePhase = ImFileSendPhase::ambiguous;
    card.setBody(roomMediaBodyOf(row));
    QCOMPARE(card.statusText(), QStringLiteral("上传结果未知"));
    QCOMPARE(card.statusColor(), QColor::fromRgba(0xFF9A7B1E));
    row.filePhase = ImFileSendPhase::failed;
    row.state = RoomRowState::failed;
    row.failureText = QStringLiteral("文件过大");
    card.setBody(roomMediaBodyOf(row));
    QCOMPARE(card.statusText(), QStringLiteral("文件过大"));
    QCOMPARE(card.statusColor(), QColor::fromRgba(0xFFFF5F57));
}

void TstRoomMediaStates::newAddressForgetsTheLocalCopy()
{
    MediaKit kit;
    RoomChatRow row = kit.fileRow(5, QStringLiteral("a.pdf"), QByteArray(10, 'a'));
    kit.kit.writeEntry(row.fileMeta->docId, row.fileMeta->url, false, QByteArray(10, 'a'), row.fileMeta->name,
                       row.fileMeta->mime);
    RoomFileCardState card;
    card.setMedia(&kit.media);
    card.setBody(roomMediaBodyOf(row));
    QVERIFY(waitFor([&card] { return card.hasLocalCopy(); }));
    // The generation marks which file the card's answers belong to. It must stay the same when the
    // file does and go up by one when the file changes, so that a late answer for the old file can
    // be told apart.
    const quint64 before = card.generation();
    // Only the send state changes: the card keeps what it found.
    row.listened = true;
    card.setBody(roomMediaBodyOf(row));
    QCOMPARE(card.generation(), before);
    // The same resource at another address is another file: the cache is asked again.
    row.fileMeta->url = kit.docUrl(QStringLiteral("/f/5b"));
    card.setBody(roomMediaBodyOf(row));
    QCOMPARE(card.generation(), before + 1);
    QVERIFY(!card.hasLocalCopy());
    // The cache entry was written for the old address, so the second probe finds nothing. Checking
    // again after it and after the drained events shows that no late answer brings the old copy
    // back.
    QVERIFY(waitFor([&card] { return card.probes() == 2; }));
    drainEvents();
    QVERIFY(!card.hasLocalCopy());
}

void TstRoomMediaStates::oneVoicePlaysAtATime()
{
    MediaKit kit;
    const RoomChatRow first = kit.voiceRow(10);
    const RoomChatRow second = kit.voiceRow(11);
    kit.rows.setRows({first, second});
    RoomVoiceBubbleState a;
    RoomVoiceBubbleState b;
    for (auto [bubble, row] : {std::pair{&a, first}, {&b, second}}) {
        bubble->setMedia(&kit.media);
        bubble->setBody(roomMediaBodyOf(row));
    }
    QVERIFY(a.tappable());
    a.toggle();
    QVERIFY(waitFor([&kit] { return kit.journal.contains(QStringLiteral("p0 open")); }));
    // The fake never reports anything by itself: the test sends the signals a real player would,
    // and the bubble counts as playing because of this one, not because of the tap.
    Q_EMIT kit.players.at(0)->playingChanged(true);
    QVERIFY(a.playing());
    // The 5000 ms of voiceRow are read out as 5 seconds, and while the voice plays the name offers
    // a pause.
    QCOMPARE(a.accessibleName(), QStringLiteral("暂停语音 5″"));
    QCOMPARE(RoomVoiceBubbleState::active(), &a);

    // The second start stops the first before it opens its own file.
    b.toggle();
    QVERIFY(!a.playing());
    QVERIFY(!a.isActive());
    QCOMPARE(RoomVoiceBubbleState::active(), &b);
    QVERIFY(kit.journal.contains(QStringLiteral("p0 stop")));
    QVERIFY(waitFor([&kit] { return kit.journal.contains(QStringLiteral("p1 open")); }));
    QVERIFY(kit.journal.indexOf(QStringLiteral("p0 stop")) < kit.journal.indexOf(QStringLiteral("p1 open")));

    // A start still waiting for its file is overtaken by another and never plays.
    RoomChatRow slow = kit.voiceRow(18);
    // voiceRow cached this voice as "doc-18"; with another resource and address that entry no
    // longer fits, and the server never answers "/slow", so the start hangs in its loading state.
    slow.fileMeta->docId = QStringLiteral("doc-slow");
    slow.fileMeta->url = kit.docUrl(QStringLiteral("/slow"));
    kit.server.setFallback("GET", QStringLiteral("/slow"), FakeHttpServer::Reply::hang());
    kit.rows.setRows({first, second, slow});
    RoomVoiceBubbleState c;
    c.setMedia(&kit.media);
    c.setBody(roomMediaBodyOf(slow));
    c.toggle();
    QVERIFY(c.loading());
    // Makes sure the fetch is really under way, with a lease held, before the other voice
    // overtakes it.
    QVERIFY(waitFor([&kit] { return kit.kit.registry.openLeaseCount() > 0; }));
    b.toggle();
    QVERIFY(!c.loading());
    QVERIFY(!c.isActive());
    QVERIFY(waitFor([&kit] { return kit.journal.last() == QLatin1String("p1 play"); }));
    // Still just p0 and p1: the overtaken bubble was never given a player, and the other one went
    // on with the player it already had.
    QCOMPARE(kit.players.size(), 2);

    // Leaving the foreground (or the room) stops whatever plays.
    Q_EMIT kit.players.at(1)->playingChanged(true);
    RoomMediaContext::stopActiveVoice();
    QVERIFY(!b.playing());
    QVERIFY(!RoomVoiceBubbleState::active());
}

void TstRoomMediaStates::pauseResumeAndTheEnd()
{
    MediaKit kit;
    const RoomChatRow row = kit.voiceRow(12);
    kit.rows.setRows({row});
    RoomVoiceBubbleState bubble;
    bubble.setMedia(&kit.media);
    bubble.setBody(roomMediaBodyOf(row));
    bubble.toggle();
    // A journal of one line means that the file has been opened and nothing else asked of the
    // player yet.
    QVERIFY(waitFor([&kit] { return !kit.players.isEmpty() && kit.journal.size() == 1; }));
    Q_EMIT kit.players.at(0)->playingChanged(true);
    bubble.toggle();
    QCOMPARE(kit.journal.last(), QStringLiteral("p0 pause"));
    // Not playing but still active is what a pause looks like; staying active is what lets the
    // next tap resume the same player.
    Q_EMIT kit.players.at(0)->playingChanged(false);
    QVERIFY(!bubble.playing());
    QVERIFY(bubble.isActive());
    // Resumed where it stood: the opened file plays on, nothing is opened again.
    bubble.toggle();
    QVERIFY(waitFor([&kit] { return kit.journal.last() == QLatin1String("p0 play"); }));
    QCOMPARE(kit.journal.count(QStringLiteral("p0 open")), 1);
    Q_EMIT kit.players.at(0)->playingChanged(true);
    Q_EMIT kit.players.at(0)->playingChanged(false);
    // The end needs this second signal. playingChanged(false) alone would be a pause; with
    // completedChanged(true) the bubble also gives up being the active one.
    Q_EMIT kit.players.at(0)->completedChanged(true);
    QVERIFY(!bubble.playing());
    QVERIFY(!bubble.isActive());
}

void TstRoomMediaStates::failedStartLeavesTheBubbleIdle()
{
    MediaKit kit;
    const RoomChatRow row = kit.voiceRow(13);
    kit.rows.setRows({row});
    // Replaces the kit's own factory, so kit.players stays empty in this test and must not be
    // indexed.
    kit.media.setPlaybackFactory([&kit] {
        auto player = std::make_unique<FakeVoicePlayback>(&kit.journal, 0);
        player->failOpen = true;
        return std::unique_ptr<RoomVoicePlayback>(std::move(player));
    });
    RoomVoiceBubbleState bubble;
    bubble.setMedia(&kit.media);
    bubble.setBody(roomMediaBodyOf(row));
    bubble.toggle();
    QVERIFY(waitFor([&bubble] { return !bubble.loading(); }));
    QVERIFY(!bubble.playing());
    QVERIFY(!bubble.isActive());
    QVERIFY(loggedLine(QStringLiteral("voice playback start failed")));

    // Without the media runtime nothing can be tapped.
    kit.media.setMediaRuntimeAvailableForTesting(false);
    QVERIFY(!bubble.tappable());
}

void TstRoomMediaStates::listenIsReportedOnce()
{
    MediaKit kit;
    auto reported = std::make_shared<QList<qint64>>();
    // The empty first argument leaves the transcript service unset; this test uses just the report
    // of a listen.
    kit.media.setVoiceService({}, [reported](qint64 id) { return mediaListenDone(reported, id); });
    const RoomChatRow unheard = kit.voiceRow(14, false);
    const RoomChatRow unknown = kit.voiceRow(15, std::nullopt);
    kit.rows.setRows({unheard, unknown});
    RoomVoiceBubbleState bubble;
    bubble.setMedia(&kit.media);
    bubble.setBody(roomMediaBodyOf(unheard));
    RoomVoiceBubbleState other;
    other.setMedia(&kit.media);
    other.setBody(roomMediaBodyOf(unknown));
    QVERIFY(bubble.needsLocalListen());
    // A voice whose listened flag is missing shows no dot.
    QVERIFY(!other.needsLocalListen());

    bubble.toggle();
    QVERIFY(waitFor([&kit] { return !kit.players.isEmpty(); }));
    Q_EMIT kit.players.at(0)->playingChanged(true);
    // The dot goes as soon as playback begins, before any event is processed, so it does not wait
    // for the voice to end.
    QVERIFY(!bubble.needsLocalListen());
    // A pause and a resume send the start signal a second time, which must not lead to a second
    // report.
    Q_EMIT kit.players.at(0)->playingChanged(false);
    Q_EMIT kit.players.at(0)->playingChanged(true);
    drainEvents();
    // The report carries the message id, 14 × 10 = 140, and not the sequence number 14.
    QCOMPARE(*reported, QList<qint64>{140});
}

void TstRoomMediaStates::transcriptFetchedOncePerVisit()
{
    MediaKit kit;
    MediaTranscriptGate gate;
    gate.open = true;
    kit.media.setVoiceService(
        [gatePointer = QPointer(&gate)](qint64) {
            return mediaHeldTranscript(
                gatePointer, ImVoiceTranscript{.status = QStringLiteral("ok"), .text = QStringLiteral("  ")});
        },
        {});
    const RoomChatRow row = kit.voiceRow(16);
    kit.rows.setRows({row});
    RoomVoiceBubbleState bubble;
    bubble.setMedia(&kit.media);
    bubble.setBody(roomMediaBodyOf(row));

    // Toggled through the context by sequence number and not on the bubble, so the bubble has to
    // pick the change up from the context they share.
    kit.media.toggleVoiceTranscriptOfSeq(16);
    QVERIFY(bubble.transcriptExpanded());
    QVERIFY(waitFor([&bubble] { return bubble.transcriptStatus() == QLatin1String("ok"); }));
    QVERIFY(!bubble.transcriptFetching());
    // Closed and opened again: the transcript is not fetched again.
    kit.media.toggleVoiceTranscriptOfSeq(16);
    QVERIFY(!bubble.transcriptExpanded());
    kit.media.toggleVoiceTranscriptOfSeq(16);
    drainEvents();
    QCOMPARE(gate.calls, 1);
    // Blank text reads as nothing recognised in the panel; "重试" fetches again.
    QCOMPARE(bubble.transcriptText(), QStringLiteral("  "));
    bubble.retryTranscript();
    QVERIFY(waitFor([&gate] { return gate.calls == 2; }));
    // The second answer is awaited too, so no fetch is left running when the locals go away.
    QVERIFY(waitFor([&bubble] { return !bubble.transcriptFetching(); }));
}

void TstRoomMediaStates::transcriptDroppedAfterRecall()
{
    MediaKit kit;
    MediaTranscriptGate gate;
    kit.media.setVoiceService(
        [gatePointer = QPointer(&gate)](qint64) {
            return mediaHeldTranscript(gatePointer, ImVoiceTranscript{.status = QStringLiteral("ok"),
                                                                      .text = QStringLiteral("明天发货")});
        },
        {});
    RoomChatRow row = kit.voiceRow(17);
    kit.rows.setRows({row});
    RoomVoiceBubbleState bubble;
    bubble.setMedia(&kit.media);
    bubble.setBody(roomMediaBodyOf(row));
    kit.media.toggleVoiceTranscriptOfSeq(17);
    // The gate is closed in this test, so the fetch stays in flight until release() is called.
    QVERIFY(waitFor([&bubble] { return bubble.transcriptFetching(); }));
    // The message is recalled while its transcript is on its way.
    row.recall = ImRecallInfo{};
    kit.rows.setRows({row});
    gate.release();
    // 170 is the message id of seq 17. Both conditions are needed: one fetch was made, and it is
    // over.
    QVERIFY(
        waitFor([&kit] { return kit.media.transcriptFetches() == 1 && !kit.media.transcriptFetching(170); }));
    drainEvents();
    // A copy without the recall mark, so that the lookup cannot come back empty merely because the
    // row is recalled. Nothing found here means the late answer was not kept.
    RoomChatRow still = row;
    still.recall.reset();
    QVERIFY(!kit.media.voiceTranscriptFor(still));
    // An answer that is dropped on purpose must not be remembered as a failure.
    QVERIFY(!kit.media.transcriptFailed(170));
}

void TstRoomMediaStates::pictureAddressesFollowTheFileRules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("status");
    // How many requests reach the loopback server: 0 means the address was refused before anything
    // was sent, 1 that a redirect was asked for but not followed or that the picture was fetched.
    QTest::addColumn<int>("requests");
    // %1 is the loopback server's port; the rules allow https on 127.0.0.1 only.
    QTest::newRow("allowed") << "/img/ok.png"
                             << "https://127.0.0.1:%1/img/ok.png"
                             << "ready" << 1;
    QTest::newRow("plain http") << "/img/ok.png"
                                << "http://127.0.0.1:%1/img/ok.png"
                                << "failed" << 0;
    QTest::newRow("another host") << "/img/ok.png"
                                  << "https://localhost:%1/img/ok.png"
                                  << "failed" << 0;
    // The allowed server sends the download on to a host the rules refuse: not followed.
    QTest::newRow("redirect away") << "/img/hop"
                                   << "https://127.0.0.1:%1/img/hop"
                                   << "failed" << 1;
}

void TstRoomMediaStates::pictureAddressesFollowTheFileRules()
{
    QFETCH(QString, path);
    QFETCH(QString, address);
    QFETCH(QString, status);
    QFETCH(int, requests);
    MediaKit kit;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(0xc2, 0x5e, 0x3f));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    kit.server.setFallback("GET", QStringLiteral("/img/ok.png"),
                           FakeHttpServer::Reply::text(200, png, "image/png"));
    kit.server.setFallback(
        "GET", QStringLiteral("/img/hop"),
        FakeHttpServer::Reply::empty(302).withHeader("Location", "https://evil.example/img/ok.png"));
    RoomImageCache images(ImFileHttpClient::getter(
        ImFileHttpClient::Options{.tls = kit.server.clientConfiguration(), .redirectAllowed = {}}));
    // Puts the server's port, known at run time, in place of the %1 in the table's address.
    const QString url = address.arg(kit.server.port());
    const QSize box(190, 260);
    // The first call cannot have a picture yet: it starts the load and returns a null image, and
    // the outcome is read from the status.
    QVERIFY(images.image(url, box).isNull());
    QVERIFY(waitFor(
        [&images, &url, box] { return images.statusOf(url, box) != RoomImageCache::Status::loading; }));
    QCOMPARE(images.statusOf(url, box) == RoomImageCache::Status::ready ? QStringLiteral("ready")
                                                                        : QStringLiteral("failed"),
             status);
    QCOMPARE(int(kit.server.requestsTo("GET", path).size()), requests);
    // A failed address is not asked again until it is evicted (a retry).
    images.image(url, box);
    drainEvents();
    QCOMPARE(int(kit.server.requestsTo("GET", path).size()), requests);
    if (status == QLatin1String("ready")) {
        // The 64 × 48 picture fits into the 190 × 260 box and so keeps its size.
        QCOMPARE(images.image(url, box).size(), QSize(64, 48));
        images.evict(url);
        QCOMPARE(images.statusOf(url, box), RoomImageCache::Status::none);
    }
}

void TstRoomMediaStates::picturesAreDecodedToTheirBox()
{
    const auto encoded = [](QSize size, const char* format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    // A photo far larger than the bubble comes out at the bubble's size, never larger.
    QCOMPARE(decodeRoomImage(encoded(QSize(4000, 3000), "JPEG"), QSize(380, 520)).size(), QSize(380, 285));
    // Here the height decides: 520 / 4000 = 0.13, and 500 × 0.13 = 65.
    QCOMPARE(decodeRoomImage(encoded(QSize(500, 4000), "PNG"), QSize(380, 520)).size(), QSize(65, 520));
    // Small pictures are not scaled up by the decoder (the view scales them).
    QCOMPARE(decodeRoomImage(encoded(QSize(50, 50), "PNG"), QSize(380, 520)).size(), QSize(50, 50));
    // A header that claims 20000 × 20000 pixels is refused before anything is allocated.
    QByteArray bmp = encoded(QSize(4, 4), "BMP");
    const qint32 huge = 20000;
    // A BMP header keeps the width at byte 18 and the height at byte 22, 32 bits each, lowest byte
    // first. The file itself stays tiny, but at four bytes a pixel the claimed size would take 1.6
    // GB.
    std::memcpy(bmp.data() + 18, &huge, sizeof huge);
    std::memcpy(bmp.data() + 22, &huge, sizeof huge);
    QVERIFY(decodeRoomImage(bmp, QSize(380, 520)).isNull());
    QVERIFY(decodeRoomImage("not a picture", QSize(380, 520)).isNull());
}

void TstRoomMediaStates::savesTellHowTheyWent_data()
{
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("served");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("error");
    const QString saved = QStringLiteral("文件已保存");
    const QString cancelled = QStringLiteral("未保存文件");
    const QString failed = QStringLiteral("下载失败，请检查权限或网络后重试");
    QTest::newRow("image preview's 保存") << false << true << true << saved << false;
    QTest::newRow("image, panel cancelled") << false << true << false << cancelled << false;
    // A place is chosen in this row and in its video twin, so the failure can come from the
    // download alone.
    QTest::newRow("image not downloaded") << false << false << true << failed << true;
    QTest::newRow("video player's 下载") << true << true << true << saved << false;
    QTest::newRow("video, panel cancelled") << true << true << false << cancelled << false;
    QTest::newRow("video not downloaded") << true << false << true << failed << true;
}

// The image preview's "保存" and the video player's "下载" fetch the file, ask where through the
// save panel, copy it there and say how it went, the same for both.
void TstRoomMediaStates::savesTellHowTheyWent()
{
    QFETCH(bool, video);
    QFETCH(bool, served);
    QFETCH(bool, chosen);
    QFETCH(QString, notice);
    QFETCH(bool, error);

    MediaKit kit;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray payload(3000, video ? 'v' : 'i');
    RoomChatRow row = kit.fileRow(11, QStringLiteral("样衣.png"), payload);
    if (video) {
        // A video is known by its id at the video service and carries no document id, so the value
        // moves from one field to the other.
        row.fileMeta->vodFileId = row.fileMeta->docId;
        row.fileMeta->docId.clear();
        row.fileMeta->name = QStringLiteral("走秀.mp4");
        row.fileMeta->mime = QStringLiteral("video/mp4");
    } else {
        row.fileMeta->mime = QStringLiteral("image/png");
    }
    // fileRow has already registered a good answer for this path, so the 404 has to be set after
    // it.
    if (!served)
        kit.server.setFallback("GET", QStringLiteral("/f/11"), FakeHttpServer::Reply::empty(404));
    // A video plays and downloads from the video service's host, on this server's port.
    const ScopedImUrlAllowLists lists(ImUrlAllowLists(
        {QStringLiteral("127.0.0.1")}, QStringLiteral("127.0.0.1"), QUrl(row.fileMeta->url).port()));
    const QString target = folder.filePath(video ? QStringLiteral("copy.mp4") : QStringLiteral("copy.png"));
    if (chosen)
        kit.desktop->chosen = target;
    QList<std::pair<QString, bool>> notices;
    kit.media.setShowNotice([&notices](const QString& text, bool isError) {
        notices.append({text, isError});
    });

    RoomVideoPlayerState player;
    // The video starts from its player's action and the image from the context directly; from here
    // on the checks are the same for both.
    if (video) {
        player.setMedia(&kit.media);
        player.setMeta(roomFileMetaToVariant(*row.fileMeta));
        QVERIFY(player.downloadOffered());
        player.runAction(QStringLiteral("download"));
    } else {
        kit.media.saveFile(roomFileMetaToVariant(*row.fileMeta));
    }
    QVERIFY(waitFor([&notices] { return !notices.isEmpty(); }));
    drainEvents();
    // Comparing the whole list after draining the events also catches a second notice, not just a
    // wrong text.
    QCOMPARE(notices, (QList<std::pair<QString, bool>>{{notice, error}}));
    // A cancelled panel or a failed download must leave nothing at the target, not even an empty
    // file.
    QCOMPARE(QFile::exists(target), served && chosen);
    if (served && chosen) {
        QFile copy(target);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), payload);
    }
}

// The moc output is included right after this because the classes with Q_OBJECT are defined in
// this source file and not in a header.
QTEST_MAIN(TstRoomMediaStates)
#include "tst_room_media_states.moc"
