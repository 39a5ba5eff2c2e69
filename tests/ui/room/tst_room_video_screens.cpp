// The room's video cards and player as a person sees them, under both scene graphs: my video
// on its way (its first frame through the real libmpv, the band at 37 %), one not started,
// failed, of unknown outcome, sent and playable with 59:59 and with 1:00:00, and one that
// cannot play; then the player dialog over the window with its controls and actions, and the
// same dialog when the video fails. Each screen is saved and looked at.
#include "../artifact_renderers/artifact_renderer_files.h"
#include "../artifact_renderers/fake_artifact_media_player.h"
#include "scene_graph_run.h"
#include "scoped_im_url_allow_lists.h"
#include "state/filecache/im_file_actions.h"
#include "test_wait.h"
#include "ui/room/room_media_context.h"
#include "ui/room/room_media_rules.h"
#include "ui/room/room_page_state.h"
#include "ui/room/room_video_card_state.h"
#include "ui/room/room_video_player_state.h"
#include "ui/shell/quick_item_accessible.h"

#include "../qml_scene.h"

#include <QAccessible>
#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::FakeArtifactMediaPlayer;
using vandrel::test::SceneGraphRun;

namespace {

const QByteArray kVideoScreensScene = R"qml(
import QtQuick
import Vandrel
Rectangle {
    color: Theme.background

    Flow {
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 16

        Repeater {
            model: videoBodies

            RoomVideoCard {
                required property var modelData

                maxWidth: 180
                media: roomMedia
                body: modelData
            }
        }
    }
}
)qml";

const QString kVideoScreensUrl = QStringLiteral("https://vod.example-cdn.test/v/%1.mp4");

RoomChatRow videoScreensRow(qint64 seq, RoomRowState state, std::optional<qint64> width = 1280,
                            std::optional<qint64> height = 720)
{
    RoomChatRow row;
    row.seq = seq;
    row.msgId = seq * 10;
    row.state = state;
    row.msgType = QStringLiteral("file");
    row.mediaKind = ImMediaPresentationKind::video;
    row.fileMeta = ImFileMeta{.vodFileId = QStringLiteral("vod-%1").arg(seq),
                              .url = kVideoScreensUrl.arg(seq),
                              .name = QStringLiteral("样衣-%1.mp4").arg(seq),
                              .size = 4096,
                              .mime = QStringLiteral("video/mp4"),
                              .width = width,
                              .height = height};
    return row;
}

// Local files play through the real libmpv (the first frame of a generated clip); the video
// service's addresses through scripted players whose durations the test gives.
struct VideoScreensKit {
    ScopedImUrlAllowLists lists{ScopedImUrlAllowLists::sample()};
    QTemporaryDir dir;
    RoomMediaContext media;
    QList<QPointer<FakeArtifactMediaPlayer>> fakes;

    VideoScreensKit() { serve(media); }

    // Makes `to` play as the kit says (a room page's own context, say).
    void serve(RoomMediaContext& to)
    {
        to.setMediaRuntimeAvailableForTesting(true);
        to.setVideoPlayerFactory(
            [this](const MpvPlayerSettings& settings) -> std::unique_ptr<ArtifactMediaPlayer> {
                if (!settings.httpsStreams) {
                    MpvArtifactPlayer::setAudioOutputForTesting(QStringLiteral("null"));
                    return MpvArtifactPlayer::create(settings);
                }
                auto player = std::make_unique<FakeArtifactMediaPlayer>();
                fakes.append(player.get());
                return player;
            });
    }
};

bool videoScreensSave(QQuickWindow& window, const QString& name)
{
    const QString path = SceneGraphRun::screenshotPath(window, name);
    return !path.isEmpty() && window.grabWindow().save(path);
}

// A window with the scene and the context values it reads, set before it is made.
struct VideoScreensWindow {
    VideoScreensWindow(QSize size, const QList<std::pair<QString, QVariant>>& values)
    {
        registerQmlTypes();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        for (const auto& [name, value] : values)
            engine.rootContext()->setContextProperty(name, value);
        QQmlComponent component(&engine);
        component.setData(kVideoScreensScene, QUrl(QStringLiteral("qrc:/test/VideoScene.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        if (!root) {
            qWarning() << component.errors();
            return;
        }
        root->setParentItem(window.contentItem());
        root->setSize(size);
        component.completeCreate();
        window.resize(size);
        window.show();
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

QQuickItem* videoScreensFind(QQuickItem* from, const QString& name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name && from->isVisible())
        return from;
    for (QQuickItem* child : from->childItems()) {
        if (QQuickItem* found = videoScreensFind(child, name))
            return found;
    }
    return nullptr;
}

// Opens the player of the card of seq 5 (the scene's only one) with a click, once the card's
// player opened; the player's own is the kit's last. False when either does not come.
bool videoScreensOpenPlayer(QQuickWindow& window, VideoScreensKit& kit)
{
    if (!waitFor([&kit] { return kit.fakes.size() == 1; }))
        return false;
    kit.fakes.first()->finishOpening();
    QQuickItem* card = videoScreensFind(window.contentItem(), QStringLiteral("room-video-vod-5"));
    if (!card)
        return false;
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
    return waitFor([&kit] { return kit.fakes.size() == 2; });
}

// A desktop whose save panel is never reached: the test's saves fail before it.
class VideoScreensDesktop : public ImFileDesktop {
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString) override { co_return std::nullopt; }
    bool openUrl(const QUrl&) override { return false; }
    QCoro::Task<bool> showInFileManager(QString) override { co_return false; }
};

// The texts that popups show (the player's box, its tool tips), visible ones only.
void videoScreensPopupTexts(QQuickItem* from, bool inPopup, QStringList& into)
{
    if (!from || !from->isVisible())
        return;
    inPopup = inPopup || QByteArray(from->metaObject()->className()).contains("PopupItem");
    if (inPopup && from->inherits("QQuickText"))
        into.append(from->property("text").toString());
    for (QQuickItem* child : from->childItems())
        videoScreensPopupTexts(child, inPopup, into);
}

QStringList videoScreensPopupTexts(QQuickWindow& window)
{
    QStringList texts;
    videoScreensPopupTexts(window.contentItem(), false, texts);
    return texts;
}

} // namespace

class TstRoomVideoScreens : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    // The tree is read as the program shows it, through its own accessibility layer.
    void initTestCase() { installQuickItemAccessibility(); }
    void cards();
    void player();
    void pageNoticeShowsOverThePlayer();
};

void TstRoomVideoScreens::cards()
{
    VideoScreensKit kit;
    QVERIFY(kit.dir.isValid());
    const int coresBefore = ArtifactMpvCore::liveCount();
    const QString clip =
        test::writeRendererFile(kit.dir.path(), QStringLiteral("clip.y4m"), test::rendererVideoY4m(20));

    RoomChatRow uploading = videoScreensRow(1, RoomRowState::pending);
    uploading.seq.reset();
    uploading.clientMsgId = QStringLiteral("c-1");
    uploading.localVideoPath = clip;
    uploading.progress = 0.37;
    uploading.fileMeta->vodFileId.reset();
    uploading.fileMeta->docId = QStringLiteral("local-1");
    RoomChatRow starting = videoScreensRow(2, RoomRowState::pending);
    starting.progress = 0;
    RoomChatRow failed = videoScreensRow(3, RoomRowState::failed);
    RoomChatRow unknown = videoScreensRow(4, RoomRowState::pending);
    unknown.filePhase = ImFileSendPhase::ambiguous;
    const RoomChatRow playable = videoScreensRow(5, RoomRowState::sent);
    const RoomChatRow hourLong = videoScreensRow(6, RoomRowState::sent, std::nullopt, std::nullopt);
    RoomChatRow placeholder = videoScreensRow(7, RoomRowState::sent);
    placeholder.fileMeta.reset();

    VideoScreensWindow scene(
        QSize(900, 820),
        {{QStringLiteral("roomMedia"), QVariant::fromValue(&kit.media)},
         {QStringLiteral("videoBodies"),
          QVariantList{roomMediaBodyOf(uploading), roomMediaBodyOf(starting), roomMediaBodyOf(failed),
                       roomMediaBodyOf(unknown), roomMediaBodyOf(playable), roomMediaBodyOf(hourLong),
                       roomMediaBodyOf(placeholder)}}});
    QVERIFY(scene.root);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QVERIFY(SceneGraphRun::drawsAsRequested(scene.window));

    // The remote ones: open, with their durations.
    QVERIFY(waitFor([&kit] { return kit.fakes.size() == 5; }));
    const QList<qint64> seconds{0, 0, 0, 3599, 3600};
    for (int i = 0; i < kit.fakes.size(); ++i) {
        kit.fakes.at(i)->reportDuration(seconds.at(i) * 1'000'000);
        kit.fakes.at(i)->finishOpening();
    }
    QQuickItem* content = scene.window.contentItem();
    auto* local = videoScreensFind(content, QStringLiteral("room-video-c-1"));
    QVERIFY(local);
    auto* localState = local->property("cardState").value<RoomVideoCardState*>();
    QVERIFY(localState);
    if (!localState->playerObject())
        QSKIP("libmpv does not start on this machine");
    QVERIFY(waitFor([localState] { return !localState->loading(); }, std::chrono::seconds(30)));
    QVERIFY(!localState->failed());

    QCOMPARE(local->width(), 180.0);
    // My video on its way has no metadata size: the player's tells the shape.
    QVERIFY(waitFor([local] { return qFuzzyCompare(local->height(), 180.0 * 90 / 160); }));
    auto* tall = videoScreensFind(content, QStringLiteral("room-video-vod-6"));
    QVERIFY(tall);
    QCOMPARE(tall->height(), 180.0 / 0.5625);
    QVERIFY(videoScreensFind(local, QStringLiteral("room-video-band")));
    QCOMPARE(videoScreensFind(local, QStringLiteral("room-video-band-text"))->property("text").toString(),
             QStringLiteral("上传中 37%"));
    auto* played = videoScreensFind(content, QStringLiteral("room-video-vod-5"));
    QVERIFY(videoScreensFind(played, QStringLiteral("room-video-play-badge")));
    QCOMPARE(videoScreensFind(played, QStringLiteral("room-video-duration"))->property("text").toString(),
             QStringLiteral("59:59"));
    QCOMPARE(videoScreensFind(tall, QStringLiteral("room-video-duration"))->property("text").toString(),
             QStringLiteral("1:00:00"));
    QVERIFY(videoScreensFind(videoScreensFind(content, QStringLiteral("room-video-message-70")),
                             QStringLiteral("room-video-failure")));
    QVERIFY(!videoScreensFind(videoScreensFind(content, QStringLiteral("room-video-vod-2")),
                              QStringLiteral("room-video-play-badge")));
    // Let the first frame arrive and the canvases paint.
    QTest::qWait(800);
    QVERIFY(videoScreensSave(scene.window, QStringLiteral("room-video-cards")));

    // The cards gone, their libmpv cores go too: surface, render context, threads and buffers.
    scene.root.reset();
    QVERIFY2(waitFor(
                 [coresBefore] {
                     QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                     return ArtifactMpvCore::liveCount() == coresBefore;
                 },
                 std::chrono::seconds(30)),
             qPrintable(QStringLiteral("%1 cores left").arg(ArtifactMpvCore::liveCount() - coresBefore)));
}

void TstRoomVideoScreens::player()
{
    VideoScreensKit kit;
    const RoomChatRow playable = videoScreensRow(5, RoomRowState::sent);
    VideoScreensWindow scene(QSize(1100, 760),
                             {{QStringLiteral("roomMedia"), QVariant::fromValue(&kit.media)},
                              {QStringLiteral("videoBodies"), QVariantList{roomMediaBodyOf(playable)}}});
    QVERIFY(scene.root);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QQuickItem* content = scene.window.contentItem();
    QVERIFY(videoScreensOpenPlayer(scene.window, kit));
    FakeArtifactMediaPlayer* player = kit.fakes.last();
    QCOMPARE(player->openedPaths, QStringList{kVideoScreensUrl.arg(5)});
    player->finishOpening();
    player->reportDuration(125'000'000);
    player->reportPosition(42'000'000);
    QQuickItem* dialogBox = nullptr;
    QVERIFY(waitFor([&] {
        dialogBox = videoScreensFind(content, QStringLiteral("room-video-player-controls"));
        return dialogBox != nullptr;
    }));
    auto* time = videoScreensFind(content, QStringLiteral("room-video-player-time"));
    QVERIFY(time);
    QCOMPARE(time->property("text").toString(), QStringLiteral("0:42 / 2:05"));
    // The box is the window less 24 on each side, at most 960 wide.
    QCOMPARE(dialogBox->width(), 960.0);
    QTest::qWait(600);
    QVERIFY(videoScreensSave(scene.window, QStringLiteral("room-video-player")));

    // The play button's tool tip tells what a press does now, also when the pointer pressed it
    // as it came, before the tip showed (as a replay at the end is started).
    auto* play = videoScreensFind(content, QStringLiteral("room-video-player-play"));
    QVERIFY(play);
    const QPoint onPlay = play->mapToScene(QPointF(play->width() / 2, play->height() / 2)).toPoint();
    const QString before = play->property("label").toString();
    const QString after = before == QStringLiteral("暂停") ? QStringLiteral("播放") : QStringLiteral("暂停");
    QTest::mouseMove(&scene.window, onPlay);
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, onPlay);
    QCOMPARE(play->property("label").toString(), after);
    QVERIFY2(waitFor([&] { return videoScreensPopupTexts(scene.window).contains(after); }),
             qPrintable(videoScreensPopupTexts(scene.window).join(QLatin1Char('|'))));
    QVERIFY(!videoScreensPopupTexts(scene.window).contains(before));
    // And while it shows.
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, onPlay);
    QVERIFY2(waitFor([&] {
                 const QStringList texts = videoScreensPopupTexts(scene.window);
                 return texts.contains(before) && !texts.contains(after);
             }),
             qPrintable(videoScreensPopupTexts(scene.window).join(QLatin1Char('|'))));
    QTest::mouseMove(&scene.window, QPoint(4, 4));

    // Back from the play button by the keyboard: the progress bar, its knob ringed.
    auto* slider = videoScreensFind(content, QStringLiteral("room-video-player-slider"));
    QVERIFY(slider);
    const auto sliderRing = [slider] {
        for (QQuickItem* part : slider->childItems()) {
            for (QQuickItem* child : part->childItems()) {
                if (child->objectName() == QLatin1String("focus-ring"))
                    return child;
            }
        }
        return static_cast<QQuickItem*>(nullptr);
    };
    QVERIFY(sliderRing());
    QVERIFY(!sliderRing()->isVisible());
    play->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&scene.window, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(scene.window.activeFocusItem(), slider);
    QVERIFY(sliderRing()->isVisible());
    QTest::qWait(50);
    QVERIFY(videoScreensSave(scene.window, QStringLiteral("room-video-player-slider-focus")));
    // A screen reader finds the bar inside the player's pane, "视频预览", and inside no
    // nameless dialog around it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(slider);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::Slider);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("视频进度"));
    QVERIFY(face->state().focused);
    QStringList around;
    for (QAccessibleInterface* up = face->parent(); up; up = up->parent()) {
        around.append(QString::number(up->role(), 16) + u':' + up->text(QAccessible::Name));
        QVERIFY2(!(up->role() == QAccessible::Dialog && up->text(QAccessible::Name).isEmpty()),
                 qPrintable(around.join(u'/')));
    }
    QVERIFY2(around.contains(QString::number(QAccessible::Pane, 16) + QStringLiteral(":视频预览")),
             qPrintable(around.join(u'/')));

    // A failing video: the error icon, the controls dimmed, the actions kept.
    player->reportError(QStringLiteral("decoder"));
    QVERIFY(
        waitFor([content] { return videoScreensFind(content, QStringLiteral("room-video-player-error")); }));
    QTest::qWait(300);
    QVERIFY(videoScreensSave(scene.window, QStringLiteral("room-video-player-failed")));

    // Closing lets its player go.
    const QPointer<FakeArtifactMediaPlayer> watched = player;
    QTest::keyClick(&scene.window, Qt::Key_Escape);
    QVERIFY(waitFor([&watched] { return watched.isNull(); }));
}

// The page's notices (here a save that failed) show inside the player, above its controls:
// the veil hides the page's own while the player is open.
void TstRoomVideoScreens::pageNoticeShowsOverThePlayer()
{
    VideoScreensKit kit;
    RoomPageState page;
    RoomMediaContext* media = page.media();
    kit.serve(*media);
    media->setFileDesktop(std::make_shared<VideoScreensDesktop>());
    const RoomChatRow playable = videoScreensRow(5, RoomRowState::sent);
    VideoScreensWindow scene(QSize(1100, 760),
                             {{QStringLiteral("roomMedia"), QVariant::fromValue(media)},
                              {QStringLiteral("videoBodies"), QVariantList{roomMediaBodyOf(playable)}}});
    QVERIFY(scene.root);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QQuickItem* content = scene.window.contentItem();
    QVERIFY(videoScreensOpenPlayer(scene.window, kit));
    kit.fakes.last()->finishOpening();
    QQuickItem* controls = nullptr;
    QVERIFY(waitFor([&] {
        controls = videoScreensFind(content, QStringLiteral("room-video-player-controls"));
        return controls != nullptr;
    }));
    QVERIFY(!videoScreensFind(content, QStringLiteral("room-video-player-notice")));

    // No file cache: the file does not come, and the page says so.
    media->saveFile(roomMediaBodyOf(playable).value(QStringLiteral("meta")).toMap());
    const QString failed = QStringLiteral("下载失败，请检查权限或网络后重试");
    QVERIFY(waitFor([&page, &failed] { return page.notice() == failed; }));
    QQuickItem* notice = nullptr;
    QVERIFY(waitFor([&] {
        notice = videoScreensFind(content, QStringLiteral("room-video-player-notice"));
        return notice != nullptr;
    }));
    QCOMPARE(videoScreensFind(notice, QStringLiteral("room-notice-text"))->property("text").toString(),
             failed);
    QVERIFY(notice->property("error").toBool());
    const QRectF shown = notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height()));
    const QRectF bar = controls->mapRectToScene(QRectF(0, 0, controls->width(), controls->height()));
    QVERIFY2(shown.bottom() <= bar.top() && shown.top() >= 0,
             qPrintable(QStringLiteral("notice at %1..%2, controls from %3")
                            .arg(shown.top())
                            .arg(shown.bottom())
                            .arg(bar.top())));
    QTest::qWait(300);
    QVERIFY(videoScreensSave(scene.window, QStringLiteral("room-video-player-notice")));
    QTest::keyClick(&scene.window, Qt::Key_Escape);
    QVERIFY(waitFor(
        [content] { return !videoScreensFind(content, QStringLiteral("room-video-player-notice")); }));

    // The image preview the same, over its full-window veil.
    QQmlComponent preview(&scene.engine);
    preview.setData(R"qml(
import Vandrel
ImagePreviewDialog { media: roomMedia; saveOffered: true }
)qml",
                    QUrl(QStringLiteral("qrc:/test/PreviewScene.qml")));
    QObject* dialog = preview.createWithInitialProperties({}, scene.engine.rootContext());
    QVERIFY2(dialog, qPrintable(preview.errorString()));
    dialog->setParent(scene.root.get());
    dialog->setProperty("parent", QVariant::fromValue(scene.root.get()));
    QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
    QVERIFY(waitFor([&page] { return page.notice().isEmpty(); }, std::chrono::seconds(10)));
    QVERIFY(!videoScreensFind(content, QStringLiteral("image-preview-notice")));
    media->saveFile(roomMediaBodyOf(playable).value(QStringLiteral("meta")).toMap());
    QVERIFY(waitFor(
        [&] { return videoScreensFind(content, QStringLiteral("image-preview-notice")) != nullptr; }));
    QQuickItem* previewNotice = videoScreensFind(content, QStringLiteral("image-preview-notice"));
    QCOMPARE(videoScreensFind(previewNotice, QStringLiteral("room-notice-text"))->property("text").toString(),
             failed);
    // Above the preview's toolbar, not over it.
    QQuickItem* toolbar = videoScreensFind(content, QStringLiteral("image-preview-toolbar"));
    QVERIFY(toolbar);
    const QRectF previewShown =
        previewNotice->mapRectToScene(QRectF(0, 0, previewNotice->width(), previewNotice->height()));
    QVERIFY(previewShown.bottom() <= toolbar->mapToScene(QPointF(0, 0)).y());
    QTest::qWait(300);
    QVERIFY(videoScreensSave(scene.window, QStringLiteral("image-preview-notice")));
}

QTEST_MAIN(TstRoomVideoScreens)
#include "tst_room_video_screens.moc"
