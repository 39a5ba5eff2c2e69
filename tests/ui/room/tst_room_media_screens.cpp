// The room's media bodies as a person sees them, under both scene graphs: file cards in each
// state (to download, cached, downloading, uploading at 40 %, failed, unknown, sent), image
// bubbles (landscape, tall, still loading, failed with "点按重试", uploading), voice bubbles
// (another's unheard with its dot, mine, on its way, with a transcript open and with a failed
// one), and the image preview with its toolbar over the window. Each screen is saved and
// looked at. The pictures come from a loopback HTTPS server through the file rules.
#include "../../state/filecache/file_cache_test_support.h"
#include "fake_https_server.h"
#include "scene_graph_run.h"
#include "ui/room/image_preview_zoom.h"
#include "ui/room/room_image_cache.h"
#include "ui/room/room_media_context.h"
#include "ui/room/room_media_rules.h"
#include "ui/room/room_message_list_model.h"
#include "ui/room/room_network_image.h"

#include "../qml_scene.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::filecache;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// A fabric swatch: warm stripes over a gradient, so a wrong fit or crop shows.
QByteArray mediaScreensPng(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0xc2, 0x5e, 0x3f));
    gradient.setColorAt(1, QColor(0x3b, 0x7b, 0xd9));
    // A new QImage holds undefined pixels, so the gradient has to cover the whole picture before
    // any stripe is drawn.
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 120), size.width() / 40.0));
    // The lines run at 45 degrees, so the loop starts one height to the left to reach the lower
    // left corner too; for 800 × 600 it goes from -600 in steps of 100. The step is a whole-number
    // eighth of the width, so the width must be at least 8 for the loop to advance.
    for (int x = -size.height(); x < size.width(); x += size.width() / 8)
        painter.drawLine(x, 0, x + size.height(), size.height());
    // Painting has to be finished before the image is read for encoding.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Three columns of files, pictures and voices, each repeated over a list of bodies that the test
// supplies as context values. The first three pictures form the upper row and the rest the lower
// one, which stays empty for shorter lists. The root has no size of its own; the window helper
// sets it.
const QByteArray kMediaScreensScene = R"qml(
import QtQuick
import Vandrel
Rectangle {
    id: root

    color: Theme.background

    Row {
        x: 24
        y: 24
        spacing: 32

        Column {
            spacing: 12

            Repeater {
                model: fileBodies

                RoomFileCard {
                    required property var modelData

                    media: roomMedia
                    body: modelData
                }
            }
        }

        Column {
            spacing: 12

            Row {
                spacing: 12

                Repeater {
                    model: imageBodies.slice(0, 3)

                    RoomImageBubble {
                        required property var modelData

                        media: roomMedia
                        body: modelData
                    }
                }
            }

            Row {
                spacing: 12

                Repeater {
                    model: imageBodies.slice(3)

                    RoomImageBubble {
                        required property var modelData

                        media: roomMedia
                        body: modelData
                    }
                }
            }
        }

        Column {
            width: 380
            spacing: 14

            Repeater {
                model: voiceBodies

                RoomVoiceBubble {
                    required property var modelData

                    width: 380
                    maxWidth: 360
                    media: roomMedia
                    body: modelData
                    mine: modelData.mine
                }
            }
        }
    }
}
)qml";

// Everything a scene reads from: the server, a file cache, the picture cache, the rows and the
// media context. The order of the members matters. The server comes first because both getters
// take its client configuration, and the context comes last so that it is destroyed before the
// cache and the rows it was given.
struct MediaScreensKit {
    FakeHttpsServer server;
    FileCacheKit kit{ImFileHttpClient::getter(
        ImFileHttpClient::Options{.tls = server.clientConfiguration(), .redirectAllowed = {}})};
    RoomImageCache images{ImFileHttpClient::getter(
        ImFileHttpClient::Options{.tls = server.clientConfiguration(), .redirectAllowed = {}})};
    RoomMessageListModel rows;
    RoomMediaContext media;

    MediaScreensKit()
    {
        // Server and file cache run on one clock, so their times agree.
        server.useClock(kit.clock);
        // The picture items are given no cache in the scene, so it has to be set as the shared
        // instance before any window is created.
        RoomImageCache::setInstance(&images);
        media.setFileCache(ImFileCacheAccess(kit.cache.get()));
        // Playback is declared available while its factory stays empty: the voices are drawn here,
        // but none is played.
        media.setMediaRuntimeAvailableForTesting(true);
        media.setPlaybackFactory({});
        // There is no room behind the context, only the row model, so a transcript asked for by
        // seq works on the rows a test puts there.
        media.setRoom(nullptr, &rows);
    }
    // The shared pointer refers to a member of this object, so it must be cleared before that
    // member goes; the next test sets its own.
    ~MediaScreensKit() { RoomImageCache::setInstance(nullptr); }

    // Puts the address under https where the server gives http. One that is already https stays as
    // it is, because "http:" does not occur in it.
    QString url(const QString& path) const
    {
        return server.url(path).toString().replace(QStringLiteral("http:"), QStringLiteral("https:"));
    }

    // Ids are derived from the seq, so a test can predict them: seq 24 has message id 240 and
    // document id doc-24, and the names of cards and bubbles end in the latter. Size and address
    // suit a plain file, and the picture rows replace the address.
    RoomChatRow row(qint64 seq, const QString& name, qint64 size, bool mine = false)
    {
        RoomChatRow row;
        row.seq = seq;
        row.msgId = seq * 10;
        row.mine = mine;
        row.msgType = QStringLiteral("file");
        row.mediaKind = ImMediaPresentationKind::file;
        row.fileMeta = ImFileMeta{.docId = QStringLiteral("doc-%1").arg(seq),
                                  .url = url(QStringLiteral("/f/%1").arg(seq)),
                                  .name = name,
                                  .size = size,
                                  .mime = QStringLiteral("application/pdf")};
        return row;
    }
};

// Returns false both when there is no path to write to and when writing fails, so a test that
// verifies it cannot pass without a picture on disk.
bool mediaScreensSave(QQuickWindow& window, const QString& name)
{
    const QString path = SceneGraphRun::screenshotPath(window, name);
    return !path.isEmpty() && window.grabWindow().save(path);
}

// A window with one scene of the library's module and the context values it reads.
struct MediaScreensWindow {
    MediaScreensWindow(const QByteArray& qml, QSize size, const QList<std::pair<QString, QVariant>>& values)
    {
        // The types have to be registered and the context values set before the component is
        // created, because the bindings read them during creation.
        registerQmlTypes();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        for (const auto& [name, value] : values)
            engine.rootContext()->setContextProperty(name, value);
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/MediaScene.qml")));
        // Creation is split in two so that the item already has its parent and size when
        // completeCreate finishes the bindings and runs the completion handlers.
        root.reset(qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        // The constructor cannot fail a test by itself, so it prints the errors and leaves root
        // null. Each test checks root before it touches the scene.
        if (!root) {
            qWarning() << component.errors();
            return;
        }
        // This sets the visual parent only; the item is still owned by the unique_ptr.
        root->setParentItem(window.contentItem());
        root->setSize(size);
        component.completeCreate();
        window.resize(size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the media window was not exposed");
    }

    // The `index`th visible item called `name` (the cards of a Repeater share their names).
    template <typename T> T* named(const char* name, int index = 0) const
    {
        // Searched anew on each call, so a poll sees items created since the last one. Hidden
        // items count towards the index too, which is why callers check isVisible separately. An
        // index past the end gives null.
        QList<T*> found;
        collect<T>(window.contentItem(), QString::fromLatin1(name), found);
        return index < found.size() ? found.at(index) : nullptr;
    }

    // Every item of type T under `from`, through the item tree (a Repeater's and a popup's items
    // are no QObject children of what shows them).
    template <typename T> static QList<T*> all(QQuickItem* from)
    {
        QList<T*> found;
        collect<T>(from, QString(), found);
        return found;
    }

    // Finds the first match inside one item, for names that occur once per card or overlay but
    // several times in the window.
    template <typename T> static T* under(QQuickItem* from, const char* name)
    {
        QList<T*> found;
        collect<T>(from, QString::fromLatin1(name), found);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Walks the tree depth first and adds a parent before its children, so the result follows the
    // order of the tree and an index means the nth card. An empty name matches everything, and the
    // starting item itself is never added. An item with the right name but another type is
    // skipped, though its children are still searched.
    template <typename T> static void collect(QQuickItem* from, const QString& name, QList<T*>& into)
    {
        for (QQuickItem* child : from->childItems()) {
            if (name.isEmpty() || child->objectName() == name) {
                if (auto* typed = qobject_cast<T*>(child))
                    into.append(typed);
            }
            collect<T>(child, name, into);
        }
    }

    // Members are destroyed from last to first: the scene goes before the window that shows it and
    // the engine that runs it.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

} // namespace

class TstRoomMediaScreens : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, early enough for settings
    // that the scene graph reads at start-up.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void bodies();
    void preview();
    void previewZoomedShowsThePicturesOwnPixels();
};

void TstRoomMediaScreens::bodies()
{
    // The position in each list matters, because the checks further down find shared names by
    // index: the cached card is 1, the downloading one 2.
    MediaScreensKit kit;
    // Files.
    QVariantList files;
    RoomChatRow received = kit.row(1, QStringLiteral("2026春季针织面料报价单（含税）最终确认版.pdf"), 482133);
    files << roomMediaBodyOf(received);
    RoomChatRow cached = kit.row(2, QStringLiteral("库存明细.xlsx"), 20480);
    // The copy is written before the window opens, under the same id and address as the row and
    // with the 20480 bytes the row declares, so the card can find it.
    kit.kit.writeEntry(cached.fileMeta->docId, cached.fileMeta->url, false, QByteArray(20480, 'x'),
                       cached.fileMeta->name, cached.fileMeta->mime);
    files << roomMediaBodyOf(cached);
    RoomChatRow downloading = kit.row(3, QStringLiteral("样衣照片.zip"), 10 * 1024 * 1024);
    // The server accepts the request but never answers, which holds the download at 0 % for as
    // long as the test looks.
    kit.server.setFallback("GET", QStringLiteral("/f/3"), FakeHttpServer::Reply::hang());
    files << roomMediaBodyOf(downloading);
    RoomChatRow uploading = kit.row(4, QStringLiteral("合同.docx"), 35000, true);
    // A message still on its way has no seq yet. The progress of 0.4 is what the card shows as 40
    // %.
    uploading.seq.reset();
    uploading.state = RoomRowState::pending;
    uploading.filePhase = ImFileSendPhase::uploading;
    uploading.progress = 0.4;
    files << roomMediaBodyOf(uploading);
    RoomChatRow failed = kit.row(5, QStringLiteral("README"), 900, true);
    failed.state = RoomRowState::failed;
    failed.filePhase = ImFileSendPhase::failed;
    files << roomMediaBodyOf(failed);
    RoomChatRow unknown = kit.row(6, QStringLiteral("archive.tar.gz"), 7340032, true);
    unknown.state = RoomRowState::pending;
    // The row is pending as well, but with this phase the card has to show the unknown result
    // instead of an upload.
    unknown.filePhase = ImFileSendPhase::ambiguous;
    files << roomMediaBodyOf(unknown);
    files << roomMediaBodyOf(kit.row(7, QStringLiteral("notes.markdown"), 1536, true));

    // Images.
    kit.server.setFallback("GET", QStringLiteral("/img/wide.png"),
                           FakeHttpServer::Reply::text(200, mediaScreensPng(QSize(800, 600)), "image/png"));
    // 250 × 1000 has the same ratio as the 1000 × 4000 declared in the metadata. The bubble takes
    // its size from the metadata alone, and the smaller file still fills it undistorted.
    kit.server.setFallback("GET", QStringLiteral("/img/tall.png"),
                           FakeHttpServer::Reply::text(200, mediaScreensPng(QSize(250, 1000)), "image/png"));
    // One picture never arrives and so stays loading; the next is refused at once and so fails.
    kit.server.setFallback("GET", QStringLiteral("/img/slow.png"), FakeHttpServer::Reply::hang());
    kit.server.setFallback("GET", QStringLiteral("/img/gone.png"), FakeHttpServer::Reply::empty(404));
    // Builds on the plain file row and overrides what makes it a picture. The sizes are optional
    // because a sender may leave them out.
    const auto image = [&kit](qint64 seq, const QString& path, std::optional<qint64> w,
                              std::optional<qint64> h) {
        RoomChatRow row = kit.row(seq, QStringLiteral("photo.png"), 1000);
        row.mediaKind = ImMediaPresentationKind::image;
        row.fileMeta->mime = QStringLiteral("image/png");
        row.fileMeta->url = kit.url(path);
        row.fileMeta->width = w;
        row.fileMeta->height = h;
        return row;
    };
    QVariantList images;
    images << roomMediaBodyOf(image(11, QStringLiteral("/img/wide.png"), 4000, 3000));
    images << roomMediaBodyOf(image(12, QStringLiteral("/img/tall.png"), 1000, 4000));
    images << roomMediaBodyOf(image(13, QStringLiteral("/img/gone.png"), 800, 600));
    // A width of 0 and no height give no ratio, so this bubble has to fall back to the placeholder
    // size.
    images << roomMediaBodyOf(image(14, QStringLiteral("/img/slow.png"), 0, std::nullopt));
    // It uses the address of the first picture, so it loads too and shows the picture beneath its
    // upload mark.
    RoomChatRow sending = image(15, QStringLiteral("/img/wide.png"), 4000, 3000);
    sending.mine = true;
    sending.seq.reset();
    sending.state = RoomRowState::pending;
    images << roomMediaBodyOf(sending);

    // Voices.
    const auto voice = [&kit](qint64 seq, qint64 durationMs, bool mine, std::optional<bool> listened) {
        // The listened flag has three values: false shows the dot, true hides it, and nullopt is
        // used for one's own voices.
        RoomChatRow row = kit.row(seq, QStringLiteral("voice.m4a"), 4000, mine);
        row.mediaKind = ImMediaPresentationKind::voice;
        row.fileMeta->mime = QStringLiteral("audio/mp4");
        row.fileMeta->kind = QStringLiteral("voice");
        row.fileMeta->durationMs = durationMs;
        row.listened = listened;
        return row;
    };
    const RoomChatRow unheard = voice(21, 5000, false, false);
    const RoomChatRow withText = voice(22, 30000, false, true);
    const RoomChatRow mineVoice = voice(23, 60000, true, std::nullopt);
    const RoomChatRow failedText = voice(24, 12000, true, std::nullopt);
    RoomChatRow onItsWay = voice(25, 3000, true, std::nullopt);
    onItsWay.seq.reset();
    onItsWay.state = RoomRowState::pending;
    // Only rows with a seq go into the model, since the transcripts are opened by seq below. The
    // one still being sent appears in the scene through its body alone.
    kit.rows.setRows({unheard, withText, mineVoice, failedText});
    // Stands in for the transcript service. It is a coroutine, so the exception reaches whoever
    // awaits it rather than the caller that starts it.
    kit.media.setVoiceService(
        [](qint64 messageId) -> QCoro::Task<std::optional<ImVoiceTranscript>> {
            // 240 is the message id of seq 24, ten times the seq, so just that voice fails.
            if (messageId == 240)
                throw std::runtime_error("transcript service down");
            co_return ImVoiceTranscript{
                .status = QStringLiteral("ok"),
                .text = QStringLiteral("明天上午十点前把样衣寄到工厂，记得附上尺码表和面料小样。")};
        },
        {});
    QVariantList voices;
    for (const RoomChatRow& row : {unheard, withText, mineVoice, failedText, onItsWay})
        voices << roomMediaBodyOf(row);

    MediaScreensWindow screen(kMediaScreensScene, QSize(1240, 800),
                              {{QStringLiteral("roomMedia"), QVariant::fromValue(&kit.media)},
                               {QStringLiteral("fileBodies"), files},
                               {QStringLiteral("imageBodies"), images},
                               {QStringLiteral("voiceBodies"), voices}});
    // Must come first: everything below reads from a scene that has to exist.
    QVERIFY(screen.root);
    // Ends the test early if the window does not draw with the scene graph this run asked for; the
    // pictures would otherwise be saved under the wrong one.
    QVERIFY(SceneGraphRun::drawsAsRequested(screen.window));

    // The long name: its middle ellipsis and the line's own cut never stand side by side, and
    // what is shown fits its line whole, so no second cut comes at drawing time.
    for (int card = 0; card < files.size(); ++card) {
        const auto* name = screen.named<QQuickItem>("room-file-card-name", card);
        QVERIFY(name);
        const QString shown = name->property("text").toString();
        QVERIFY2(!shown.contains(QStringLiteral("\u2026\u2026")), qPrintable(shown));
        QVERIFY2(!name->property("truncated").toBool(), qPrintable(shown));
    }
    // The name has 26 characters, over the limit of 22, and would normally get its ellipsis in the
    // middle. The card's line is shorter still, so the cut comes at the end and the middle one
    // must be gone, leaving exactly one.
    const QString longName = screen.named<QQuickItem>("room-file-card-name", 0)->property("text").toString();
    QVERIFY2(longName.startsWith(QStringLiteral("2026春季")) && longName.endsWith(QChar(0x2026))
                 && longName.count(QChar(0x2026)) == 1,
             qPrintable(longName));

    auto* downloadingCard = screen.named<QQuickItem>("room-file-card:doc-3");
    QVERIFY(downloadingCard);
    // Emits the card's signal as a tap would. The download starts only here, which is why its text
    // is awaited afterwards.
    QVERIFY(QMetaObject::invokeMethod(downloadingCard, "activated"));
    QVERIFY(waitFor([&screen] {
        const auto* status = screen.named<QQuickItem>("room-file-card-status", 2);
        return status && status->property("text").toString().contains(QStringLiteral("下载中 0%"));
    }));
    // The cached card found its copy.
    QVERIFY(waitFor([&screen] {
        // The copy is looked for in the background, so the card may offer the download for a
        // moment before it changes.
        const auto* status = screen.named<QQuickItem>("room-file-card-status", 1);
        return status && status->property("text").toString().contains(QStringLiteral("点击打开"));
    }));

    // The pictures that can load have loaded; the missing one shows its retry.
    QVERIFY(waitFor(
        [&screen] {
            // Three pictures can become ready: the wide one, the tall one and the one being sent.
            // Of the other two, one gets a 404 and one never gets an answer, so the count stops at
            // exactly 3.
            const QList<RoomNetworkImage*> loaded =
                MediaScreensWindow::all<RoomNetworkImage>(screen.root.get());
            int ready = 0;
            for (const RoomNetworkImage* image : loaded)
                ready += image->status() == QLatin1String("ready") ? 1 : 0;
            return ready == 3;
        },
        std::chrono::seconds(20)));
    // The failure arrives on its own, independent of the three successes, so it needs a wait of
    // its own.
    QVERIFY(waitFor([&screen] {
        const auto* retry = screen.named<QQuickItem>("room-image-retry:doc-13");
        return retry && retry->isVisible();
    }));
    auto* wide = screen.named<QQuickItem>("room-image-bubble:doc-11");
    // The sizes come from the declared 4000 × 3000, not from the 800 × 600 file: 3000 * 190 / 4000
    // = 142.5.
    QCOMPARE(QSizeF(wide->width(), wide->height()), QSizeF(190, 142.5));
    auto* tall = screen.named<QQuickItem>("room-image-bubble:doc-12");
    QCOMPARE(QSizeF(tall->width(), tall->height()), QSizeF(65, 260));
    auto* unsized = screen.named<QQuickItem>("room-image-bubble:doc-14");
    QCOMPARE(QSizeF(unsized->width(), unsized->height()), QSizeF(190, 260));
    // Index 4 is the fifth bubble, the one being sent. The other bubbles hold an item of this name
    // too, so the visibility is what counts.
    QVERIFY(screen.named<QQuickItem>("room-image-uploading", 4)->isVisible());

    // Voices: the dot on the unheard one only; two transcripts open.
    QVERIFY(screen.named<QQuickItem>("room-voice-unread-21")->isVisible());
    QVERIFY(!screen.named<QQuickItem>("room-voice-unread-22")->isVisible());
    // The bubble has to follow the width rule: 126 + 106 * 5 / 60 is about 134.8 for five seconds.
    QCOMPARE(screen.named<QQuickItem>("room-voice-21")->width(), 126 + 106.0 * 5000 / 60000);
    QCOMPARE(screen.named<QQuickItem>("room-voice-23")->width(), 232.0);
    // The first of these gets its text, the second runs into the exception.
    kit.media.toggleVoiceTranscriptOfSeq(22);
    kit.media.toggleVoiceTranscriptOfSeq(24);
    // Both answers come asynchronously and in no fixed order, so one condition waits for both
    // panels to reach their final form before the picture is taken.
    QVERIFY(waitFor([&screen] {
        const auto* retry = screen.named<QQuickItem>("room-voice-transcript-retry-24");
        const auto* panel = screen.named<QQuickItem>("room-voice-transcript-22");
        return retry && retry->isVisible() && panel && panel->isVisible()
               && panel->property("form").toString() == QLatin1String("text");
    }));
    // The transcript's lines are 1.6 times its 13 px type apart, not 1.6 times the font's own
    // line spacing.
    auto* transcriptPanel = screen.named<QQuickItem>("room-voice-transcript-22");
    auto* transcript = MediaScreensWindow::under<QQuickItem>(transcriptPanel, "room-voice-transcript-text");
    QVERIFY(transcript);
    const int transcriptLines = transcript->property("lineCount").toInt();
    QCOMPARE(transcriptLines, 2);
    // Two lines of 13 * 1.6 = 20.8 make 41.6. One pixel of slack leaves room for rounding, but not
    // for a spacing based on the font's own line height.
    QVERIFY2(qAbs(transcript->height() - transcriptLines * 13 * 1.6) <= 1.0,
             qPrintable(QString::number(transcript->height())));
    // The canvases paint after the frame that shows them first.
    QTest::qWait(300);
    QVERIFY(mediaScreensSave(screen.window, QStringLiteral("room-media-bodies")));

    // A voice with the keyboard shows the ring, and Tab carries it (and its ring) on.
    const auto ringOf = [](QQuickItem* item) {
        // The ring has to be a direct child of the item, so the ring of a control nested inside it
        // does not count.
        QQuickItem* ring = item ? MediaScreensWindow::under<QQuickItem>(item, "focus-ring") : nullptr;
        return ring && ring->isVisible() && ring->parentItem() == item;
    };
    auto* heard = screen.named<QQuickItem>("room-voice-21");
    QVERIFY(!ringOf(heard));
    // The reason is passed along because the ring stands for keyboard focus; given this way the
    // focus counts as reached with Tab.
    heard->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(ringOf(heard));
    QTest::qWait(50);
    QVERIFY(mediaScreensSave(screen.window, QStringLiteral("room-media-voice-focus")));
    QTest::keyClick(&screen.window, Qt::Key_Tab);
    QVERIFY(!ringOf(heard));
    // The next stop may be a control of another kind. Only a voice item is required to show the
    // ring, but the focus must have gone somewhere.
    QQuickItem* next = screen.window.activeFocusItem();
    QVERIFY(next);
    if (next->objectName().startsWith(QLatin1String("room-voice-")))
        QVERIFY2(ringOf(next), qPrintable(next->objectName()));
}

void TstRoomMediaScreens::preview()
{
    MediaScreensKit kit;
    // Larger than the window in both directions, so the preview has to decode it at a reduced
    // size.
    kit.server.setFallback("GET", QStringLiteral("/img/wide.png"),
                           FakeHttpServer::Reply::text(200, mediaScreensPng(QSize(1600, 1200)), "image/png"));
    kit.server.setFallback("GET", QStringLiteral("/img/gone.png"), FakeHttpServer::Reply::empty(404));
    RoomChatRow row = kit.row(31, QStringLiteral("photo.png"), 1000);
    row.mediaKind = ImMediaPresentationKind::image;
    row.fileMeta->mime = QStringLiteral("image/png");
    row.fileMeta->url = kit.url(QStringLiteral("/img/wide.png"));
    row.fileMeta->width = 1600;
    row.fileMeta->height = 1200;
    // A copy that differs in seq, document id and address. The id must change because the bubble's
    // name is built from it, and with the same name the two could not be told apart.
    RoomChatRow gone = row;
    gone.seq = 32;
    gone.fileMeta->docId = QStringLiteral("doc-32");
    gone.fileMeta->url = kit.url(QStringLiteral("/img/gone.png"));
    MediaScreensWindow screen(
        kMediaScreensScene, QSize(1200, 800),
        {{QStringLiteral("roomMedia"), QVariant::fromValue(&kit.media)},
         {QStringLiteral("fileBodies"), QVariantList()},
         {QStringLiteral("imageBodies"), QVariantList{roomMediaBodyOf(row), roomMediaBodyOf(gone)}},
         {QStringLiteral("voiceBodies"), QVariantList()}});
    QVERIFY(screen.root);
    // The preview takes its thumbnail from what the bubble has loaded, so the bubble has to be
    // ready before it is opened.
    auto* bubble = screen.named<QQuickItem>("room-image-bubble:doc-31");
    QVERIFY(waitFor([bubble] { return bubble->property("loadStatus").toString() == QLatin1String("ready"); },
                    std::chrono::seconds(20)));

    // A tap opens the preview: the thumbnail at once, then the full picture.
    QVERIFY(QMetaObject::invokeMethod(bubble, "activate"));
    QQuickItem* overlay = nullptr;
    QVERIFY(waitFor([&screen, &overlay] {
        overlay = screen.named<QQuickItem>("image-preview-viewport");
        // The width is part of the condition, since the overlay can exist and be visible before it
        // is laid out over the whole window.
        return overlay && overlay->isVisible() && overlay->width() == 1200;
    }));
    auto* thumbnail = MediaScreensWindow::under<RoomNetworkImage>(overlay, "image-preview-thumbnail");
    QCOMPARE(thumbnail->status(), QStringLiteral("ready"));
    // Being ready is not enough: the thumbnail must have been there at once, taken from the cache,
    // or the preview would open empty.
    QVERIFY(thumbnail->readyAtOnce());
    QVERIFY(waitFor([overlay] { return overlay->property("phase").toString() == QLatin1String("ready"); },
                    std::chrono::seconds(20)));
    auto* full = MediaScreensWindow::under<RoomNetworkImage>(overlay, "image-preview-full-image");
    // Decoded no larger than the window.
    QVERIFY(full->decodedSize().width() <= 1200 && full->decodedSize().height() <= 800);
    QVERIFY(full->decodedSize().width() >= 1000);
    // With the room's file cache the picture can be saved.
    QVERIFY(MediaScreensWindow::under<QQuickItem>(overlay, "image-preview-save")->isVisible());
    QTest::qWait(400);
    QVERIFY(mediaScreensSave(screen.window, QStringLiteral("room-image-preview")));

    // Zoomed in twice, the stage shows part of the picture.
    auto* zoom = overlay->property("zoomState").value<ImagePreviewZoom*>();
    QVERIFY(zoom);
    // Two steps make 1.35 * 1.35, about 1.82 times the fitted size, enough for parts of the
    // picture to leave the stage.
    zoom->zoomIn();
    zoom->zoomIn();
    QTest::qWait(200);
    QVERIFY(mediaScreensSave(screen.window, QStringLiteral("room-image-preview-zoomed")));
    // The overlay is taken out of the item tree some time after the request, so the test waits
    // until the name can no longer be found.
    QVERIFY(QMetaObject::invokeMethod(overlay, "closeRequested"));
    QVERIFY(waitFor([&screen] { return !screen.named<QQuickItem>("image-preview-viewport"); }));

    // A picture that cannot load: the failure panel with "重新加载" over the thumbnail's place.
    auto* goneBubble = screen.named<QQuickItem>("room-image-bubble:doc-32");
    // The first failure has to be in before the tap, because a tap on a bubble that has not failed
    // would not be a retry.
    QVERIFY(waitFor(
        [goneBubble] { return goneBubble->property("loadStatus").toString() == QLatin1String("failed"); }));
    // Its tap retries rather than opening; the preview of a failing picture shows the failure.
    QVERIFY(QMetaObject::invokeMethod(goneBubble, "activate"));
    QVERIFY(waitFor(
        [goneBubble] { return goneBubble->property("loadStatus").toString() == QLatin1String("failed"); }));
    QCOMPARE(goneBubble->property("retryCount").toInt(), 1);
    // One request for the first load and one for the retry: the tap really asked the server again,
    // and nothing else did so on its own.
    QCOMPARE(kit.server.requestsTo("GET", QStringLiteral("/img/gone.png")).size(), 2);
}

// A screenshot of fine print: black and white stripes two pixels wide, which a copy decoded at
// the window's size turns into an even grey.
QByteArray mediaScreensStripesPng(QSize size)
{
    // Fitted to 960 px, a width of 3000 shrinks by 3.125, so a stripe pair 4 px wide covers only
    // 1.28 px and its black and white blend.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int x = 0; x < size.width(); x += 4)
        painter.fillRect(x, 0, 2, size.height(), Qt::black);
    // The painter has to be done before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The lightest and darkest grey of a run of the window's pixels.
std::pair<int, int> mediaScreensGreyRange(const QImage& shot, QPoint from, int length)
{
    // Both values start at the opposite end of the scale, so the first pixel replaces them. An
    // empty run returns 0 and 255, a negative difference that fails the callers' checks.
    int lightest = 0;
    int darkest = 255;
    // The run is cut at the right edge of the picture. The start has to lie inside it, since
    // neither x nor y is checked.
    for (int x = from.x(); x < from.x() + length && x < shot.width(); ++x) {
        const int grey = qGray(shot.pixel(x, from.y()));
        lightest = std::max(lightest, grey);
        darkest = std::min(darkest, grey);
    }
    return {lightest, darkest};
}

// A 3000 × 2000 screenshot in a 960 × 640 window, opened by a click and zoomed in with the
// toolbar: past the fit the preview draws the picture's own pixels, so the stripes stay black
// and white instead of the grey a window-sized copy enlarged would give.
void TstRoomMediaScreens::previewZoomedShowsThePicturesOwnPixels()
{
    MediaScreensKit kit;
    kit.server.setFallback(
        "GET", QStringLiteral("/img/print.png"),
        FakeHttpServer::Reply::text(200, mediaScreensStripesPng(QSize(3000, 2000)), "image/png"));
    RoomChatRow row = kit.row(41, QStringLiteral("print.png"), 1000);
    row.mediaKind = ImMediaPresentationKind::image;
    row.fileMeta->mime = QStringLiteral("image/png");
    row.fileMeta->url = kit.url(QStringLiteral("/img/print.png"));
    // 3000 × 2000 has the ratio of the 960 × 640 window, so neither direction limits the fit more
    // than the other.
    row.fileMeta->width = 3000;
    row.fileMeta->height = 2000;
    MediaScreensWindow screen(kMediaScreensScene, QSize(960, 640),
                              {{QStringLiteral("roomMedia"), QVariant::fromValue(&kit.media)},
                               {QStringLiteral("fileBodies"), QVariantList()},
                               {QStringLiteral("imageBodies"), QVariantList{roomMediaBodyOf(row)}},
                               {QStringLiteral("voiceBodies"), QVariantList()}});
    QVERIFY(screen.root);
    auto* bubble = screen.named<QQuickItem>("room-image-bubble:doc-41");
    QVERIFY(waitFor([bubble] { return bubble->property("loadStatus").toString() == QLatin1String("ready"); },
                    std::chrono::seconds(20)));
    // A real click through the window, not a call on the item, so the bubble also has to receive
    // the pointer. The event needs window coordinates, hence the mapping of its centre.
    QTest::mouseClick(&screen.window, Qt::LeftButton, {},
                      bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2)).toPoint());
    QQuickItem* overlay = nullptr;
    QVERIFY(waitFor(
        [&screen, &overlay] {
            overlay = screen.named<QQuickItem>("image-preview-viewport");
            return overlay && overlay->isVisible()
                   && overlay->property("phase").toString() == QLatin1String("ready");
        },
        std::chrono::seconds(20)));
    auto* stage = MediaScreensWindow::under<QQuickItem>(overlay, "image-preview-stage");
    QVERIFY(stage);
    // Taken from the stage, which frames the picture, so the point stays in the middle of the view
    // however far the picture is zoomed.
    const QPoint centre = stage->mapToScene(QPointF(stage->width() / 2, stage->height() / 2)).toPoint();

    // Zoomed to the limit with the toolbar's button.
    auto* zoomIn = MediaScreensWindow::under<QQuickItem>(overlay, "image-preview-zoom-in");
    const QPoint button = zoomIn->mapToScene(QPointF(zoomIn->width() / 2, zoomIn->height() / 2)).toPoint();
    // Five presses give 1.35 to the fifth power, about 4.48, and the sixth is cut to the limit of
    // 6, so all six have to reach the button.
    for (int press = 0; press < 6; ++press) {
        QTest::mouseClick(&screen.window, Qt::LeftButton, {}, button);
        QTest::qWait(50);
    }
    auto* zoom = overlay->property("zoomState").value<ImagePreviewZoom*>();
    QCOMPARE(zoom->scale(), ImagePreviewZoom::kMaxScale);
    auto* detail = MediaScreensWindow::under<QQuickItem>(overlay, "image-preview-detail");
    QVERIFY(detail);
    // The picture at its own size is loaded only once the zoom asks for it, and six million pixels
    // take time to decode, hence the longer limit.
    QVERIFY(waitFor([detail] { return detail->isVisible(); }, std::chrono::seconds(30)));
    // The exact size of the file shows that nothing was scaled down on decoding.
    QCOMPARE(detail->property("decodedSize").toSize(), QSize(3000, 2000));
    QTest::qWait(300);
    const QImage shot = screen.window.grabWindow();
    QVERIFY(mediaScreensSave(screen.window, QStringLiteral("room-image-preview-detail")));
    // Across the full window width, 960 * 6 / 3000 gives 1.92 px for each picture pixel, so a
    // stripe pair is nearly 8 px wide. A run of 80 px crosses about ten pairs and is sure to meet
    // both colours.
    const auto [lightest, darkest] = mediaScreensGreyRange(shot, centre - QPoint(40, 0), 80);
    // Clear stripes reach close to 0 and 255, while an enlarged grey copy would give nearly equal
    // values. The limit of 160 leaves room for smoothing at the stripe edges.
    QVERIFY2(lightest - darkest > 160, qPrintable(QStringLiteral("greys %1..%2").arg(darkest).arg(lightest)));

    // Panned, the stripes are still the picture's own.
    QTest::mousePress(&screen.window, Qt::LeftButton, {}, centre);
    // The pointer moves in eight steps of 15 px rather than one jump, so the drag is recognised on
    // the way and then followed to 120 px.
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(&screen.window, centre + QPoint(step * 15, 0));
    QTest::mouseRelease(&screen.window, Qt::LeftButton, {}, centre + QPoint(120, 0));
    QVERIFY(zoom->translateX() != 0);
    QTest::qWait(200);
    // A fresh picture of the window at the same spot, which now shows another part of the print;
    // the detail has to have moved along with it.
    const auto [panLightest, panDarkest] =
        mediaScreensGreyRange(screen.window.grabWindow(), centre - QPoint(40, 0), 80);
    QVERIFY(panLightest - panDarkest > 160);
}

QTEST_MAIN(TstRoomMediaScreens)
#include "tst_room_media_screens.moc"
