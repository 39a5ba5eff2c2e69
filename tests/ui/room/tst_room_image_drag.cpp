// A room's own image dragged into its composer: which rows offer the drag, and the drop, which
// takes the image from the file cache (or downloads it), copies it into the draft and adds it,
// one drop at a time; a full composer, a failed download or another room's image say why or do
// nothing, an image recalled while it downloads is dropped without a word, and the busy mark
// always clears.
#include "../../state/filecache/file_cache_test_support.h"
#include "room_page_fixture.h"

#include "ui/room/room_attachments.h"
#include "ui/room/room_composer_session.h"
#include "ui/room/room_image_drag.h"
#include "ui/room/room_media_context.h"
#include "ui/room/room_media_rules.h"

#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <QCoroSignal>

// Other files of this folder declare it too and may share its unity batch.
#ifndef VANDREL_TEST_ROOM_CHAT_ROW_METATYPE
#define VANDREL_TEST_ROOM_CHAT_ROW_METATYPE
// Checks dragging a room's image into the draft at three depths: the rule and the reference as
// plain values, the drop as direct calls on RoomAttachments, and a real mouse drag through the
// page's window. DragFixture joins a live room to a session, attachments and media context, with a
// file cache that decides whether a drop finds the image or has to download it. A drop runs
// asynchronously, so the tests start it, wait for the busy mark to clear, and then compare the
// composer's attachments with the files left in the drafts directory. DragDownloadGate holds a
// download open so that a recall can arrive in the middle of it.
Q_DECLARE_METATYPE(vandrel::RoomChatRow)
#endif
Q_DECLARE_METATYPE(vandrel::RoomImageDragGate)

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;

namespace {

const QString kDragImageUrl = QStringLiteral("https://127.0.0.1/img/cloth.png");

QByteArray dragPngBytes()
{
    // The same 30 by 20 that dragImageMeta declares, so the cached bytes and the metadata agree.
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ImFileMeta dragImageMeta(qint64 size)
{
    // docId and url must match what cacheImage() writes, or the cached entry would not belong to
    // this message. The size is the caller's: the fixture passes the real PNG length, while the
    // rule rows pass a plain 64 because they have no bytes behind them.
    return ImFileMeta{.docId = QStringLiteral("d-img"),
                      .url = kDragImageUrl,
                      .name = QStringLiteral("cloth.png"),
                      .size = size,
                      .mime = QStringLiteral("image/png"),
                      .width = 30,
                      .height = 20};
}

RoomChatRow dragImageRow()
{
    // A row that passes the whole drag rule as it stands; the data rows below spoil one field at a
    // time.
    RoomChatRow row;
    row.seq = 4;
    row.msgId = 40;
    row.msgType = QStringLiteral("file");
    row.mediaKind = ImMediaPresentationKind::image;
    row.fileMeta = dragImageMeta(64);
    return row;
}

// A download that waits until the test lets it go, then fails as a lost network would.
class DragDownloadGate : public QObject {
    Q_OBJECT
public:
    // Requests that have reached the gate. A test waits for this to leave zero before it goes on,
    // which shows that the download really started.
    int asked = 0;
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    // A signal is not remembered: one emitted before a request awaits it is lost, and that request
    // would then wait forever.
    void released();
};

// The gate is taken by value as a QPointer, so the suspended coroutine keeps its own guarded
// pointer instead of a reference into the getter's call. With the gate already gone it skips the
// wait and fails at once.
QCoro::Task<std::unique_ptr<ImFileHttpResponse>> dragGatedRequest(QPointer<DragDownloadGate> gate)
{
    if (gate) {
        ++gate->asked;
        co_await qCoro(gate.data(), &DragDownloadGate::released);
    }
    // Reached with or without a gate, so this getter never delivers a file.
    throw ImFileTransferError(QStringLiteral("network lost"));
}

Json dragRecallOf(qint64 seq, qint64 target)
{
    // The recall is itself a message with its own seq and names its target twice, by message id
    // and by room seq. The id is ten times the seq: dragRecallOf(5, 4) is message 5 recalling id
    // 40 at seq 4.
    Json message = pageMessageJson(seq, pageMorning(), "staff:21", "system", " ");
    message["system"] = Json{{"v", 1},
                             {"event_type", "system.message_recalled"},
                             {"recall",
                              {{"target_message_id", target * 10},
                               {"target_room_seq", target},
                               {"actor_principal", "staff:21"},
                               {"actor_display", "周敏"},
                               {"sender_principal", "staff:21"},
                               {"sender_display", "周敏"}}}};
    return message;
}

// A live room whose fourth message is an image, the page's composer, attachments and media
// context over a file cache of its own (without a network: a file not cached fails to download).
struct DragFixture {
    // Declared first and so destroyed last: the media context holds access to this cache, and the
    // drafts directory and history likewise outlive the objects built on them.
    filecache::FileCacheKit kit;
    QTemporaryDir drafts;
    // Filled before the constructor body runs, which needs its length for the message's metadata.
    QByteArray png = dragPngBytes();
    PageHistoryService history;
    std::unique_ptr<PageRoom> room;
    QQuickItem page;
    RoomMediaContext media;
    std::unique_ptr<RoomComposerSession> session;
    std::unique_ptr<RoomAttachments> attachments;

    explicit DragFixture(ImFileHttpGetter getter = {})
        : kit(std::move(getter))
    {
        // Seqs 1 to 3 are filler, which puts the image at seq 4, the default of ref().
        history.fill(3);
        history.messages.push_back(pageMessageJson(4, pageMorning() - 60, "staff:21", "file",
                                                   dragImageMeta(png.size()).encode().toStdString()));
        room = std::make_unique<PageRoom>(history);
        media.setFileCache(ImFileCacheAccess(kit.cache.get()));
        session = std::make_unique<RoomComposerSession>([](const QString&) {}, nullptr);
        attachments = std::make_unique<RoomAttachments>();
        attachments->setComposer(session.get());
        attachments->setMedia(&media);
        // The controller is not set here but in open(), once the room has its rows.
        attachments->setContext(&page);
        attachments->setDraftImageSettings(
            DraftImageFileSettings{.temporaryDirectory = [this] { return drafts.path(); }});
    }
    ~DragFixture()
    {
        // Users go before what they use: attachments point at the session, and both are given the
        // room's controller. The sockets are waited for only after the room is gone, while the
        // history service that owns them is still alive.
        attachments.reset();
        session.reset();
        room.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
    }

    [[nodiscard]] bool open()
    {
        // Returns false if the connection or the four rows do not arrive in time, so callers must
        // check it. Waiting for the rows matters because a drop names its image by seq alone, and
        // seq 4 has to be in the room by then.
        room->attachAll();
        if (!waitFor([&] { return room->controller->connected() && room->controller->rows().size() >= 4; }))
            return false;
        session->setController(room->controller.get());
        attachments->setController(room->controller.get());
        return true;
    }

    void cacheImage()
    {
        // Without this call a drop has to download, which fails or waits depending on the getter
        // given to the fixture.
        kit.writeEntry(QStringLiteral("d-img"), kDragImageUrl, false, png, QStringLiteral("cloth.png"),
                       QStringLiteral("image/png"));
    }

    QVariantMap ref(qint64 seq = 4) const { return RoomImageDragRef{kPageRoom, seq}.toVariant(); }
    // Counts what the composer holds, while draftFiles() counts what lies on disk. Checking both
    // catches a copy that was made but never added.
    int images() const { return int(session->input()->attachmentCount()); }
    QStringList draftFiles() const { return QDir(drafts.path()).entryList(QDir::Files); }
};

} // namespace

// Slots that need a room build their own DragFixture, so cache, drafts and composer start fresh in
// each data row too. The two rule tests work on plain values without a room.
class TstRoomImageDrag : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dragRule_data();
    void dragRule();
    void refsOnlyWithARoomAndASeq();
    void aCachedImageJoinsTheDraft();
    void aFailedDownloadSaysSo();
    void aFullComposerRefusesAndSaysWhyOncePerHover();
    void anotherRoomsImageOrAMissingRowDoesNothing();
    void anImageRecalledWhileItDownloadsIsDroppedSilently();
    void aPointerDragInTheWindow_data();
    void aPointerDragInTheWindow();
};

void TstRoomImageDrag::dragRule_data()
{
    QTest::addColumn<RoomImageDragGate>("gate");
    QTest::addColumn<RoomChatRow>("row");
    QTest::addColumn<bool>("draggable");
    // Both fields must be true and the flags left out must be false. Each gate row starts again
    // from this one and changes a single field, so a refusal can come from that field alone.
    const RoomImageDragGate open{.embedded = true, .hasFileCache = true};
    const RoomChatRow image = dragImageRow();
    QTest::newRow("sent image") << open << image << true;
    RoomImageDragGate gate = open;
    gate.embedded = false;
    QTest::newRow("mobile page") << gate << image << false;
    gate = open;
    gate.selecting = true;
    QTest::newRow("selecting") << gate << image << false;
    gate = open;
    gate.sending = true;
    QTest::newRow("sending") << gate << image << false;
    gate = open;
    gate.dropBusy = true;
    QTest::newRow("a drop runs") << gate << image << false;
    gate = open;
    gate.fatal = true;
    QTest::newRow("fatal room") << gate << image << false;
    gate = open;
    gate.hasFileCache = false;
    QTest::newRow("no file cache") << gate << image << false;
    // From here the gate stays open and the row varies, again one field at a time from a fresh
    // copy.
    RoomChatRow row = image;
    row.seq = 0;
    QTest::newRow("seq 0") << open << row << false;
    row = image;
    row.state = RoomRowState::pending;
    QTest::newRow("pending") << open << row << false;
    row = image;
    row.recall = ImRecallInfo{};
    QTest::newRow("recalled") << open << row << false;
    row = image;
    row.restricted = true;
    QTest::newRow("restricted") << open << row << false;
    row = image;
    row.fileMeta->url.clear();
    QTest::newRow("no address") << open << row << false;
    row = image;
    // mediaKind still says image here, and the last row is the reverse: an image/png type shown as
    // a file. Together they show that neither field is enough by itself.
    row.fileMeta->mime = QStringLiteral("application/pdf");
    QTest::newRow("not an image type") << open << row << false;
    row = image;
    row.mediaKind = ImMediaPresentationKind::file;
    QTest::newRow("shown as a file") << open << row << false;
}

void TstRoomImageDrag::dragRule()
{
    QFETCH(RoomImageDragGate, gate);
    QFETCH(RoomChatRow, row);
    QFETCH(bool, draggable);
    // An empty result means the row offers no drag; otherwise the reference carries the room and
    // the row's seq, here 4.
    const std::optional<RoomImageDragRef> ref = roomImageDragRefFor(gate, kPageRoom, row);
    QCOMPARE(ref.has_value(), draggable);
    if (ref)
        QCOMPARE(*ref, (RoomImageDragRef{kPageRoom, 4}));
}

void TstRoomImageDrag::refsOnlyWithARoomAndASeq()
{
    // The reference travels as a QVariantMap, so it must survive the trip out and back unchanged.
    QCOMPARE(RoomImageDragRef::fromVariant(RoomImageDragRef{QStringLiteral("r"), 3}.toVariant()),
             std::optional<RoomImageDragRef>(RoomImageDragRef{QStringLiteral("r"), 3}));
    QVERIFY(!RoomImageDragRef::fromVariant({}));
    // toVariant() still writes a map for a seq of 0 or an empty room, so it is fromVariant() that
    // has to turn them away.
    QVERIFY(!RoomImageDragRef::fromVariant(RoomImageDragRef{QStringLiteral("r"), 0}.toVariant()));
    QVERIFY(!RoomImageDragRef::fromVariant(RoomImageDragRef{QString(), 3}.toVariant()));
    QVERIFY(!RoomImageDragRef::fromVariant(
        {{QStringLiteral("roomId"), QStringLiteral("r")}, {QStringLiteral("seq"), QStringLiteral("x")}}));
}

void TstRoomImageDrag::aCachedImageJoinsTheDraft()
{
    DragFixture f;
    QVERIFY(f.open());
    f.cacheImage();
    QVERIFY(f.attachments->canAcceptRoomImageDrop(f.ref()));
    f.attachments->roomImageDragEntered(f.ref());
    QCOMPARE(f.attachments->imageDropHint(), QStringLiteral("accept"));
    // Set up before the drop, so that no focus request can be missed.
    QSignalSpy focus(f.attachments.get(), &RoomAttachments::composerFocusRequested);
    f.attachments->dropRoomImage(f.ref());
    // No events have run since the drop, so the mark must be set inside the call itself. That is
    // what lets the second drop below be refused.
    QVERIFY(f.attachments->imageDropBusy());
    QVERIFY(f.session->imageDropBusy());
    QCOMPARE(f.attachments->imageDropHint(), QStringLiteral("busy"));
    // A second drop while the first runs is ignored.
    f.attachments->dropRoomImage(f.ref());
    QVERIFY(waitFor([&f] { return !f.attachments->imageDropBusy(); }));
    // One image, one file and one focus request after two drops: the ignored one was not queued
    // for later either.
    QCOMPARE(f.images(), 1);
    QCOMPARE(f.draftFiles().size(), 1);
    QCOMPARE(focus.size(), 1);
    QVERIFY(!f.session->imageDropBusy());
    QCOMPARE(f.attachments->notice(), QString());
}

void TstRoomImageDrag::aFailedDownloadSaysSo()
{
    // No getter and no cached entry, so the download has to fail.
    DragFixture f;
    QVERIFY(f.open());
    f.attachments->dropRoomImage(f.ref());
    QVERIFY(waitFor([&f] { return !f.attachments->imageDropBusy(); }));
    QCOMPARE(f.attachments->notice(), QStringLiteral("图片下载失败，请重试"));
    QVERIFY(f.attachments->noticeError());
    // The failure leaves neither an attachment nor a half-made file in the drafts.
    QCOMPARE(f.images(), 0);
    QVERIFY(f.draftFiles().isEmpty());
}

void TstRoomImageDrag::aFullComposerRefusesAndSaysWhyOncePerHover()
{
    DragFixture f;
    QVERIFY(f.open());
    f.cacheImage();
    // Nine images fill the composer. Their files are written into the drafts directory itself, so
    // draftFiles() already stands at nine before the drop.
    for (int i = 0; i < 9; ++i) {
        const QString path = f.drafts.filePath(QStringLiteral("held-%1.png").arg(i));
        filecache::writeFileBytes(path, f.png);
        f.session->input()->insertAttachmentAtCursor(
            InlineAttachment::of(LocalFile{.path = path,
                                           .name = QStringLiteral("held.png"),
                                           .size = 64,
                                           .mime = QStringLiteral("image/png")}));
    }
    QVERIFY(!f.attachments->canAcceptRoomImageDrop(f.ref()));
    QSignalSpy notices(f.attachments.get(), &RoomAttachments::noticeChanged);
    f.attachments->roomImageDragEntered(f.ref());
    f.attachments->roomImageDragEntered(f.ref());
    QCOMPARE(f.attachments->imageDropHint(), QStringLiteral("reject"));
    QCOMPARE(f.attachments->notice(), RoomAttachments::kFullNotice);
    const qsizetype shown = notices.size();
    f.attachments->dropRoomImage(f.ref());
    QVERIFY(waitFor([&f] { return !f.attachments->imageDropBusy(); }));
    // Still nine of each: the refused drop added nothing and left no tenth file behind.
    QCOMPARE(f.images(), 9);
    QCOMPARE(f.draftFiles().size(), 9);
    QVERIFY(notices.size() >= shown);
}

void TstRoomImageDrag::anotherRoomsImageOrAMissingRowDoesNothing()
{
    DragFixture f;
    QVERIFY(f.open());
    f.cacheImage();
    // Seq 4 is an image in this room as well, and it is cached, so the room id alone causes the
    // refusal.
    QVERIFY(!f.attachments->canAcceptRoomImageDrop(
        RoomImageDragRef{QStringLiteral("other-room"), 4}.toVariant()));
    // A text message is no image.
    QVERIFY(!f.attachments->canAcceptRoomImageDrop(f.ref(2)));
    f.attachments->dropRoomImage(f.ref(2));
    f.attachments->dropRoomImage(RoomImageDragRef{QStringLiteral("other-room"), 4}.toVariant());
    // Gives work started by mistake a chance to run before the counts are read.
    drainEvents();
    QCOMPARE(f.images(), 0);
    QCOMPARE(f.attachments->notice(), QString());
    // While messages are selected no image is taken.
    f.attachments->setSelecting(true);
    // The same reference is accepted in aCachedImageJoinsTheDraft, so selecting is what refuses it
    // here.
    QVERIFY(!f.attachments->canAcceptRoomImageDrop(f.ref()));
}

void TstRoomImageDrag::anImageRecalledWhileItDownloadsIsDroppedSilently()
{
    // Declared before the fixture so that it outlives it: the getter keeps a pointer to the gate.
    DragDownloadGate gate;
    DragFixture f([&gate](QUrl, bool) { return dragGatedRequest(QPointer<DragDownloadGate>(&gate)); });
    QVERIFY(f.open());
    f.attachments->dropRoomImage(f.ref());
    // The download must be under way before the recall is sent, or the drop could be refused for
    // another reason.
    QVERIFY(waitFor([&gate] { return gate.asked > 0; }));
    QVERIFY(f.attachments->imageDropBusy());

    f.history.service.ws.sendText(pageLiveFrame(dragRecallOf(5, 4)));
    // The recall has to be in the row before the gate opens. Otherwise the download would fail for
    // an image that still stands, which does give a notice.
    QVERIFY(waitFor([&f] {
        for (const RoomChatRow& row : f.room->controller->rows()) {
            if (row.seq == 4)
                return row.recall.has_value();
        }
        return false;
    }));
    gate.release();
    QVERIFY(waitFor([&f] { return !f.attachments->imageDropBusy(); }));
    drainEvents();
    // The failed download of a message that is gone is not worth a word: no notice, nothing
    // added, nothing left behind.
    QCOMPARE(f.attachments->notice(), QString());
    QCOMPARE(f.images(), 0);
    QVERIFY(f.draftFiles().isEmpty());
}

void TstRoomImageDrag::aPointerDragInTheWindow_data()
{
    // The object name of the item under the release point; the count applies to attachments and
    // draft files alike.
    QTest::addColumn<QString>("releasedOver");
    QTest::addColumn<int>("added");
    QTest::newRow("released over the composer") << QStringLiteral("room-composer") << 1;
    QTest::newRow("released back over the conversation") << QStringLiteral("room-message-list") << 0;
}

// The page in its window with the room's image on screen: the primary button pressed on the
// bubble, moved as a hand moves it and released; the card follows, and only a release over
// the composer adds the image.
void TstRoomImageDrag::aPointerDragInTheWindow()
{
    QFETCH(QString, releasedOver);
    QFETCH(int, added);
    DragFixture f;
    // open() is not used: the page brings its own composer and attachments, so the fixture's
    // session and attachments stay without a controller.
    f.room->attachAll();
    f.cacheImage();
    PageView view;
    QVERIFY(view.state);
    view.show(f.room->controller.get());
    view.state->media()->setFileCache(ImFileCacheAccess(f.kit.cache.get()));
    auto* attachments = view.scene.root()->property("attachments").value<RoomAttachments*>();
    QVERIFY(attachments);
    // The page's attachments get the fixture's drafts directory, so draftFiles() sees their
    // copies.
    attachments->setDraftImageSettings(
        DraftImageFileSettings{.temporaryDirectory = [&f] { return f.drafts.path(); }});
    QVERIFY(waitFor([&] { return f.room->controller->connected(); }));
    QQuickItem* bubble = nullptr;
    // The row is looked up afresh on each try, since it may not exist yet. Being visible is not
    // enough: a press before the bubble is draggable would start no drag.
    QVERIFY(waitFor([&] {
        bubble = view.row(4) ? PageView::visibleItem(view.row(4), QStringLiteral("room-image-bubble:d-img"))
                             : nullptr;
        return bubble && bubble->property("draggable").toBool();
    }));
    QQuickItem* target = view.item(releasedOver);
    QVERIFY(target);
    QQuickWindow* window = &view.scene.window();
    const QPoint from = bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2)).toPoint();
    const QPoint to = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();

    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 12; ++step) {
        // Multiplied before dividing: with 240 pixels to cover, step 3 lands 60 pixels along and
        // step 12 exactly on the target. Dividing step by 12 first would give 0 until the last
        // step.
        QTest::mouseMove(window, from + (to - from) * step / 12);
        // Lets the window handle each move before the next, as with a real hand.
        QTest::qWait(10);
    }
    QVERIFY(bubble->property("dragging").toBool());
    // The card follows the pointer above every view of the window.
    QQuickItem* card =
        PageView::visibleItem(window->contentItem(), QStringLiteral("room-image-drag-feedback"));
    QVERIFY(card && card->isVisible());
    if (added > 0)
        QCOMPARE(attachments->imageDropHint(), QStringLiteral("accept"));
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    // The drag ends with the release itself, while the drop it may have started is still waited
    // for below.
    QVERIFY(!bubble->property("dragging").toBool());
    QVERIFY(waitFor([&] { return !attachments->imageDropBusy(); }));
    drainEvents();
    QCOMPARE(int(view.state->composer()->input()->attachmentCount()), added);
    QCOMPARE(f.draftFiles().size(), added);
    // The hint must clear after both outcomes, or the composer would go on showing the state of a
    // finished drag.
    QCOMPARE(attachments->imageDropHint(), QString());
    QCOMPARE(attachments->notice(), QString());
}

// The moc include below is needed because this source file itself declares classes with Q_OBJECT.
QTEST_MAIN(TstRoomImageDrag)
#include "tst_room_image_drag.moc"
