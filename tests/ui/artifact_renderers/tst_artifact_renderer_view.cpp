/*
 * Shows the artifact renderer in a real QML window and checks what a user would meet: the content
 * of each kind, the status views, media controls, text selection, keyboard focus and what screen
 * readers are told. A case builds a scene, hands a file to showArtifact(), waits until the
 * matching item or status text is visible, then clicks, types or reads pixels. Media cases run
 * either on a fake player, supplied through a factory that logs it, or on the real libmpv. Factory
 * and runtime are process-wide, so cleanup() resets both after each case. Many cases also save a
 * screenshot.
 */
#include "base/platform/media_runtime.h"
#include "records/artifact/artifact_content_rules.h"
#include "ui/artifact/artifact_image_view.h"
#include "ui/artifact/artifact_media_session.h"
#include "ui/artifact/artifact_pdf_page_view.h"
#include "ui/artifact/artifact_text_source.h"
#include "ui/artifact/mpv_artifact_player.h"
#include "ui/style/theme.h"

#include "../qml_scene.h"
#include "artifact_renderer_files.h"
#include "fake_artifact_media_player.h"
#include "scene_graph_run.h"
#include "test_wait.h"

#include <QAccessible>
#include <QClipboard>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using vandrel::test::FakeArtifactMediaPlayer;
using vandrel::test::FakeArtifactPlayerLog;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// The background is painted in the theme's page colour, the same colour the cases pass to
// waitForMarks() as the background.
const QByteArray kRendererScene = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    Rectangle { anchors.fill: parent; color: Theme.pageBackground }
    ArtifactRenderer { objectName: "renderer"; anchors.fill: parent }
}
)";

// The width matters beyond the layout: the image case derives the expected decode width from it.
constexpr QSize kRendererWindow(560, 400);

// The path is set last, so name and kind are already in place when the renderer learns which file
// to show. A QVERIFY that fails here leaves this helper, not the calling test.
void showArtifact(QmlScene& scene, const QString& path, const QString& kind, const QString& name)
{
    QQuickItem* renderer = scene.find("renderer");
    QVERIFY(renderer);
    renderer->setProperty("fileName", name);
    renderer->setProperty("rendererKind", kind);
    renderer->setProperty("filePath", path);
}

// The items of the scene's tree (delegates of lists included, which have no QObject parent)
// called `name`, or all of them.
void collectRendererItems(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
{
    if (name.isEmpty() || item->objectName() == name)
        found.append(item);
    // Parents come before their children, and siblings keep their order, so the first entry found
    // is the outermost and earliest.
    for (QQuickItem* child : item->childItems())
        collectRendererItems(child, name, found);
}

// Returns the first match in tree order that is visible and of type T, or null. Items that exist
// but are hidden, themselves or through a parent, are passed over, so a non-null result also says
// that the item is being shown.
template <typename T> T* visibleChild(const QmlScene& scene, const char* name)
{
    QList<QQuickItem*> items;
    collectRendererItems(scene.root(), QString::fromLatin1(name), items);
    for (QQuickItem* item : items) {
        if (item->isVisible())
            if (T* typed = qobject_cast<T*>(item))
                return typed;
    }
    return nullptr;
}

// What counts as settled depends on the kind. Text, CSV and media are settled once their item is
// visible. Image and PDF items can be visible before they have anything to show, so those must
// also report a ready picture or a rendered page. An unknown kind is not ready at any time and
// runs into the two-minute limit.
bool rendererSettled(const QmlScene& scene, const QString& kind)
{
    const auto ready = [&scene, &kind]() -> bool {
        if (kind == QLatin1String("text"))
            return visibleChild<QQuickItem>(scene, "artifact-text-plain") != nullptr;
        if (kind == QLatin1String("csv"))
            return visibleChild<QQuickItem>(scene, "artifact-csv-line") != nullptr;
        if (kind == QLatin1String("image")) {
            auto* image = visibleChild<ArtifactImageView>(scene, "artifact-image-view");
            return image && image->status() == ArtifactImageView::Status::ready;
        }
        if (kind == QLatin1String("pdf")) {
            auto* page = visibleChild<ArtifactPdfPageView>(scene, "artifact-pdf-page");
            return page && page->rendered();
        }
        if (kind == QLatin1String("audio"))
            return visibleChild<QQuickItem>(scene, "artifact-audio-controls") != nullptr;
        if (kind == QLatin1String("video"))
            return visibleChild<QQuickItem>(scene, "artifact-video-area") != nullptr;
        return false;
    };
    return testing::waitFor(ready, std::chrono::minutes(2));
}

// Recognises the status view by its shape, a visible item with the properties phase, text and
// busy, and not by an object name. An empty result means that no such view is showing, which is
// how the screenshot case checks that the content has replaced it.
QString statusTextShown(const QmlScene& scene)
{
    QList<QQuickItem*> items;
    collectRendererItems(scene.root(), QString(), items);
    for (QQuickItem* item : std::as_const(items)) {
        if (item->isVisible() && item->property("phase").isValid() && item->property("text").isValid()
            && item->metaObject()->indexOfProperty("busy") >= 0)
            return item->property("text").toString();
    }
    return {};
}

// The probe is replaced before the runtime is initialised, so the answer is the one given here
// whether or not libmpv is installed. It captures the flag by value because it stays registered
// after this function returns.
void setRendererRuntime(bool available)
{
    setImMediaRuntimeProbeForTesting([available] { return available; });
    QCoro::waitFor(initializeImMediaRuntime({}));
}

} // namespace

// One window and scene are built per case, while the files under m_files are written once and
// shared.
class TestArtifactRendererView : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, which is the time for
    // choices about the scene graph that must precede the first window.
    static void initMain() { SceneGraphRun::prepare(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir dir(m_dir.path());
        m_files[QStringLiteral("text")] =
            test::writeRendererFile(dir, QStringLiteral("notes.json"),
                                    "{\n  \"款号\": \"A-1024\",\n  \"颜色\": [\"黑\", \"白\"],\n  \"数量\": "
                                    "1200,\n  \"备注\": \"<b>不渲染</b> "
                                    "<script>alert(1)</script>\"\n}\n");
        // One quoted field holds a comma, which must not split it. The header and three records
        // make the four rows counted in textAndCsvShareTheView().
        m_files[QStringLiteral("csv")] =
            test::writeRendererFile(dir, QStringLiteral("stock.csv"),
                                    "款号,名称,颜色,库存\nA-1024,\"圆领T恤, "
                                    "纯棉\",黑,1200\nA-1025,牛仔外套,蓝,86\nB-2001,针织开衫,米白,0\n");
        // Far wider than the window, so decoding at full size and decoding at the window's width
        // give clearly different results.
        m_files[QStringLiteral("image")] =
            test::writeRendererFile(dir, QStringLiteral("swatch.png"), test::rendererPng(QSize(3000, 1500)));
        m_files[QStringLiteral("pdf")] =
            test::writeRendererFile(dir, QStringLiteral("order.pdf"), test::rendererPdfOfPages(3));
        // One byte over the limit is the smallest file that must be refused; largestTextIsShown()
        // covers the limit itself.
        m_files[QStringLiteral("oversize")] = test::writeRendererFile(
            dir, QStringLiteral("big.txt"), test::rendererTextOfSize(kArtifactTextByteLimit + 1));
        // Only a path: no file is written for it. The cases that use it have a fake player or
        // expect the runtime to be unavailable, so nothing needs its content.
        m_files[QStringLiteral("media")] = dir.filePath(QStringLiteral("clip.bin"));
        // 17,000 × 17,000 grey pixels need 289 MB, over Qt's allocation limit of 256 MB: the
        // reader refuses before it allocates (grey PNGs are not scaled while read). The same
        // file made small is a sound picture, so the refusal is the limit's.
        const QImage small = QImage::fromData(test::rendererBlackPng(300, 200));
        QCOMPARE(small.size(), QSize(300, 200));
        QCOMPARE(small.pixelColor(150, 100), QColor(Qt::black));
        m_files[QStringLiteral("huge image")] =
            test::writeRendererFile(dir, QStringLiteral("huge.png"), test::rendererBlackPng(17000, 17000));
        for (const QString& path : std::as_const(m_files))
            QVERIFY(!path.isEmpty());
    }

    // Runs after each case and each data row, passed or failed. The factories refer to a log that
    // is local to their case, so they have to be gone before another case creates a player.
    void cleanup()
    {
        ArtifactMediaSession::setPlayerFactoryForTesting({});
        resetImMediaRuntimeForTesting();
    }

    // Each renderer over a file of its kind, looked at under this run's scene graph.
    void screenshots_data()
    {
        // The second column is a key of m_files and not a path. Audio and video share the "media"
        // key, so the kind alone decides which controls appear.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("shot");
        QTest::newRow("text") << "text"
                              << "text"
                              << "text";
        QTest::newRow("csv") << "csv"
                             << "csv"
                             << "csv";
        QTest::newRow("image") << "image"
                               << "image"
                               << "image";
        QTest::newRow("pdf") << "pdf"
                             << "pdf"
                             << "pdf";
        QTest::newRow("audio") << "audio"
                               << "media"
                               << "audio";
        QTest::newRow("video controls") << "video"
                                        << "media"
                                        << "video-controls";
    }

    void screenshots()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(QString, shot);
        // Declared before the scene and therefore destroyed after it, so the log is still there
        // while the scene is taken down.
        FakeArtifactPlayerLog players;
        if (file == QLatin1String("media")) {
            setRendererRuntime(true);
            // Ownership of the player passes to whoever called the factory. The log keeps a bare
            // pointer, by which the test plays the part of the media engine.
            ArtifactMediaSession::setPlayerFactoryForTesting([&players](bool video) {
                auto player = std::make_unique<FakeArtifactMediaPlayer>();
                players.players.append(player.get());
                players.videoFlags.append(video);
                return player;
            });
        }
        QmlScene scene(kRendererScene, kRendererWindow);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        showArtifact(scene, m_files.value(file), kind, QStringLiteral("文件"));
        if (file == QLatin1String("media")) {
            // The player may be created some time after the path is set, so the test waits for it
            // before making it report anything.
            QVERIFY(testing::waitFor([&players] { return players.last() != nullptr; }));
            // Comparing with a list of one also proves that a single player was made, besides its
            // having the right video flag.
            QCOMPARE(players.videoFlags, QList<bool>{kind == QLatin1String("video")});
            players.last()->finishOpening();
            // In microseconds: a length of 83 s with the position at 21 s puts the slider about a
            // quarter of the way along in the screenshot.
            players.last()->reportDuration(83'000'000);
            players.last()->reportPosition(21'000'000);
        }
        QVERIFY(rendererSettled(scene, kind));
        QVERIFY(statusTextShown(scene).isEmpty());
        if (kind == QLatin1String("audio")) {
            // The settled check asks only whether the audio controls are visible, so the waveform
            // gets a check of its own before the screenshot is taken.
            QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(),
                                                QStringLiteral("artifact-audio-waveform"),
                                                Theme::pageBackground()));
        }
        if (kind == QLatin1String("image")) {
            // Decoded at the window's width, not the picture's 3000 pixels.
            auto* image = visibleChild<ArtifactImageView>(scene, "artifact-image-view");
            QVERIFY(image);
            // The expected width takes the device pixel ratio into account, so the check also
            // holds on a scaled display.
            QCOMPARE(image->decodeWidth(),
                     artifactImageDecodeWidth(kRendererWindow.width(),
                                              scene.window().effectiveDevicePixelRatio()));
            // The line above checks the width that was asked for; this one checks the width of the
            // picture that came out.
            QCOMPARE(image->decodedSize().width(), image->decodeWidth());
            // A ready status describes the item and not the screen, so the picture's colour is
            // looked for in the window until a frame with it has been drawn.
            QTRY_VERIFY(test::sceneShowsColour(scene.window(), image, QColor(0xC2, 0x5E, 0x3F)));
        }
        if (kind == QLatin1String("pdf")) {
            QTRY_VERIFY(test::sceneShowsColour(scene.window(), scene.root(), QColor(0xC2, 0x5E, 0x3F)));
            // The pages' scroll bar is named for a screen reader.
            QList<QQuickItem*> bars;
            collectRendererItems(scene.root(), QStringLiteral("artifact-pdf-scroll-bar"), bars);
            // The search includes hidden items, so this also rules out a second bar lying unseen
            // in the scene.
            QCOMPARE(bars.size(), 1);
            QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(bars.first());
            QVERIFY(bar);
            QCOMPARE(bar->role(), QAccessible::ScrollBar);
            QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("页面滚动条"));
        }
        QTest::qWait(100);
        QVERIFY(scene.window().grabWindow().save(SceneGraphRun::screenshotPath(
            scene.window(), QStringLiteral("artifact-renderer-%1.png").arg(shot))));
    }

    // The video's own controls over the fake player: play and pause, a click on the bar
    // seeks, full screen takes the whole window and Escape gives it back.
    void videoControlsPlaySeekAndFillTheScreen()
    {
        FakeArtifactPlayerLog players;
        // Without a runtime reported as available the renderer shows its failure view, as the
        // status case checks, so this comes before the scene is built.
        setRendererRuntime(true);
        ArtifactMediaSession::setPlayerFactoryForTesting([&players](bool video) {
            auto player = std::make_unique<FakeArtifactMediaPlayer>();
            players.players.append(player.get());
            players.videoFlags.append(video);
            return player;
        });
        QmlScene scene(kRendererScene, kRendererWindow);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        showArtifact(scene, m_files.value(QStringLiteral("media")), QStringLiteral("video"),
                     QStringLiteral("走秀.mp4"));
        QVERIFY(testing::waitFor([&players] { return players.last() != nullptr; }));
        // The scene's side owns the player; this pointer is good only as long as the scene keeps
        // it.
        FakeArtifactMediaPlayer* player = players.last();
        player->finishOpening();
        // 80 s in microseconds, chosen so that three quarters of the bar is a round 60 s.
        player->reportDuration(80'000'000);
        QVERIFY(rendererSettled(scene, QStringLiteral("video")));
        // Gives a point at half the item's height and the given fraction of its width, in scene
        // coordinates, which are what the mouse events to the window expect.
        const auto centre = [](QQuickItem* item, qreal fraction = 0.5) {
            return item->mapToScene(QPointF(item->width() * fraction, item->height() / 2)).toPoint();
        };

        // Opened paused; play plays, a second press pauses.
        QVERIFY(player->pauseRequests.isEmpty() || player->pauseRequests.last());
        QQuickItem* play = visibleChild<QQuickItem>(scene, "artifact-video-play");
        QVERIFY(play);
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centre(play));
        QTRY_VERIFY(!player->pauseRequests.isEmpty() && !player->pauseRequests.last());
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centre(play));
        // The list already ends in false after the first click, so waiting for a true at its end
        // shows that the second click had its effect.
        QTRY_VERIFY(player->pauseRequests.last());

        // A click three quarters along the bar seeks near the 60th of 80 seconds.
        QQuickItem* slider = visibleChild<QQuickItem>(scene, "artifact-video-slider");
        QVERIFY(slider && slider->isEnabled());
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centre(slider, 0.75));
        QTRY_VERIFY(!player->seeks.isEmpty());
        // Seeks are recorded in milliseconds although the duration was given in microseconds. 0.75
        // of 80 s is 60,000, and the tolerance of 4,000 is a twentieth of the bar.
        QVERIFY(qAbs(player->seeks.last() - 60'000) < 4'000);

        // Full screen: the frame covers the whole window; Escape leaves it.
        QQuickItem* renderer = scene.find("renderer")->property("renderer").value<QQuickItem*>();
        QVERIFY(renderer);
        QQuickItem* area = visibleChild<QQuickItem>(scene, "artifact-video-area");
        QQuickItem* fullScreen = visibleChild<QQuickItem>(scene, "artifact-video-full-screen");
        QVERIFY(area && fullScreen);
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centre(fullScreen));
        QTRY_VERIFY(renderer->property("fullScreen").toBool());
        // Full screen moves the same item to the window's root instead of creating another, so the
        // pointer found earlier stays usable and its parent tells which state it is in.
        QCOMPARE(area->parentItem(), scene.window().contentItem());
        QTRY_COMPARE(area->size(), scene.window().contentItem()->size());
        // A key press goes to the item with active focus, so Escape is sent only once the video
        // area has it.
        QTRY_VERIFY(area->hasActiveFocus());
        QTest::keyClick(&scene.window(), Qt::Key_Escape);
        QTRY_VERIFY(!renderer->property("fullScreen").toBool());
        // Leaving has two parts, checked separately: the area goes back to a parent inside the
        // scene, and the window returns to its normal state.
        QVERIFY(area->parentItem() != scene.window().contentItem());
        QTRY_COMPARE(scene.window().visibility(), QWindow::Windowed);
    }

    // The waiting and failure views, and the signal a failure sends once.
    void statusViews_data()
    {
        // The last column says whether renderFailed is expected. A view that is still waiting, or
        // a kind that has no preview, shows its text without reporting a failure.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reported");
        QTest::newRow("text over the limit") << "text"
                                             << "oversize"
                                             << "预览失败，可下载原件" << true;
        QTest::newRow("media runtime unavailable") << "audio"
                                                   << "media"
                                                   << "预览失败，可下载原件" << true;
        QTest::newRow("media still opening") << "video"
                                             << "opening"
                                             << "正在检查预览" << false;
        QTest::newRow("unsupported kind") << "unsupported"
                                          << "text"
                                          << "此格式暂不支持预览" << false;
        QTest::newRow("image that is a PDF") << "image"
                                             << "pdf"
                                             << "预览失败，可下载原件" << true;
        QTest::newRow("image beyond the allocation limit") << "image"
                                                           << "huge image"
                                                           << "预览失败，可下载原件" << true;
    }

    void statusViews()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(bool, reported);
        FakeArtifactPlayerLog players;
        // "opening" is not a key of m_files; it asks for a fake player that is not told to finish
        // opening, which keeps the view waiting. The name is then replaced by "media" so that the
        // lookup below finds a path.
        if (file == QLatin1String("opening")) {
            setRendererRuntime(true);
            ArtifactMediaSession::setPlayerFactoryForTesting([&players](bool) {
                auto player = std::make_unique<FakeArtifactMediaPlayer>();
                players.players.append(player.get());
                return player;
            });
            file = QStringLiteral("media");
        }
        QmlScene scene(kRendererScene, kRendererWindow);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        // The signal is named as a string, so it is looked up on the item at run time. The spy
        // comes before showArtifact() so that an immediate failure is counted.
        QSignalSpy failures(scene.find("renderer"), SIGNAL(renderFailed(QString)));
        showArtifact(scene, m_files.value(file), kind, QStringLiteral("文件"));
        QVERIFY(testing::waitFor([&scene, &text] { return statusTextShown(scene) == text; },
                                 std::chrono::minutes(2)));
        // The text may appear before the last signal is delivered. The extra time lets a repeated
        // report arrive, so that the count of one really means once.
        QTest::qWait(200);
        QCOMPARE(failures.size(), reported ? 1 : 0);
        if (reported)
            QCOMPARE(failures.value(0).value(0).toString(), QStringLiteral("预览失败，可下载原件"));
        // The row's name becomes part of the file name: "image that is a PDF" gives
        // image-that-is-a-PDF.
        const QString shot = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        // The status view is the preview surface's: a spinner while busy, else the phase's symbol.
        const QString mark = text == QStringLiteral("正在检查预览")
                                 ? QStringLiteral("artifact-preview-state-spinner")
                                 : QStringLiteral("artifact-preview-state-symbol");
        QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(), mark, Theme::pageBackground()));
        QVERIFY(scene.window().grabWindow().save(SceneGraphRun::screenshotPath(
            scene.window(), QStringLiteral("artifact-renderer-status-%1.png").arg(shot))));
    }

    // CSV and plain text share one view: switching keeps it and the text read; a new file
    // re-reads and may fail anew.
    void textAndCsvShareTheView()
    {
        // No player or runtime is set up here, since text and CSV need neither.
        QmlScene scene(kRendererScene, kRendererWindow);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QSignalSpy failures(scene.find("renderer"), SIGNAL(renderFailed(QString)));
        showArtifact(scene, m_files.value(QStringLiteral("csv")), QStringLiteral("csv"),
                     QStringLiteral("stock.csv"));
        QVERIFY(rendererSettled(scene, QStringLiteral("csv")));
        auto* source = scene.root()->findChild<ArtifactTextSource*>();
        QVERIFY(source);
        QCOMPARE(source->rows()->rowCount(), 4);
        // Kept to compare after the switch: the same pointer means that the view was reused and
        // not rebuilt.
        QQuickItem* view = scene.find("renderer")->property("renderer").value<QQuickItem*>();
        QVERIFY(view);

        scene.find("renderer")->setProperty("rendererKind", QStringLiteral("text"));
        QVERIFY(rendererSettled(scene, QStringLiteral("text")));
        QCOMPARE(scene.find("renderer")->property("renderer").value<QQuickItem*>(), view);
        // The kind changed but the file did not, so the count must still stand at the one read
        // made for the CSV view.
        QCOMPARE(source->readCount(), 1);
        auto* block = visibleChild<QQuickItem>(scene, "artifact-text-block");
        QVERIFY(block);
        // The first block starts with the header line as written, comma included, so the plain
        // view shows the raw text and not the split cells.
        QVERIFY(block->property("text").toString().startsWith(QStringLiteral("款号,名称")));

        // Only the path changes. The kind stays "text", so the second read and the failure come
        // from the new file alone.
        scene.find("renderer")->setProperty("filePath", m_files.value(QStringLiteral("oversize")));
        QVERIFY(testing::waitFor(
            [&scene] { return statusTextShown(scene) == QStringLiteral("预览失败，可下载原件"); },
            std::chrono::minutes(2)));
        QCOMPARE(source->readCount(), 2);
        // The failure is reported for the new file only; the two views shown before it added
        // nothing to the count.
        QCOMPARE(failures.size(), 1);
    }

    // A text file of exactly the byte limit is shown.
    void largestTextIsShown()
    {
        // Exactly the limit, the counterpart of the file one byte longer that must be refused.
        const QString path = test::writeRendererFile(m_dir.path(), QStringLiteral("limit.txt"),
                                                     test::rendererTextOfSize(kArtifactTextByteLimit));
        QmlScene scene(kRendererScene, kRendererWindow);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QSignalSpy failures(scene.find("renderer"), SIGNAL(renderFailed(QString)));
        // The time is only written to the log; no check depends on it, so a slow machine does not
        // fail here.
        QElapsedTimer shown;
        shown.start();
        showArtifact(scene, path, QStringLiteral("text"), QStringLiteral("limit.txt"));
        QVERIFY(rendererSettled(scene, QStringLiteral("text")));
        auto* source = scene.root()->findChild<ArtifactTextSource*>();
        QVERIFY(source);
        // Converted back to UTF-8 because the limit counts bytes while a QString counts UTF-16
        // units. An equal size shows that the text was not cut off.
        QCOMPARE(source->text().toUtf8().size(), kArtifactTextByteLimit);
        // Laid out in pieces as they scroll in, not as one block of five megabytes.
        QVERIFY(source->blocks()->rowCount() > 500);
        auto* block = visibleChild<QQuickItem>(scene, "artifact-text-block");
        QVERIFY(block);
        // The view opens at the top, so the first visible block must be the beginning of the text.
        QVERIFY(source->text().startsWith(block->property("text").toString()));
        qInfo("5 MiB of text shown after %lld ms", shown.elapsed());
        QVERIFY(failures.isEmpty());
    }

    // A short generated video through the real libmpv, drawn with this run's scene graph's
    // render API (OpenGL or software); skipped with the reason where libmpv does not load.
    void realVideoIsDrawn()
    {
        if (QCoro::waitFor(initializeImMediaRuntime({})) != ImMediaRuntimeAvailability::available)
            QSKIP("libmpv does not start on this machine");
        MpvArtifactPlayer::setAudioOutputForTesting(QStringLiteral("null"));
        const QString path =
            test::writeRendererFile(m_dir.path(), QStringLiteral("clip.y4m"), test::rendererVideoY4m(20));
        QmlScene scene(kRendererScene, kRendererWindow);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        showArtifact(scene, path, QStringLiteral("video"), QStringLiteral("clip.y4m"));
        auto* session = scene.root()->findChild<ArtifactMediaSession*>();
        QVERIFY(session);
        // The wait ends on failure as well as on success, so a video that cannot be opened is
        // reported by the next check and not after a full minute.
        QVERIFY(testing::waitFor([session] { return !session->loading() || session->failed(); },
                                 std::chrono::minutes(1)));
        QVERIFY(!session->failed());
        // A video opens paused; playback begins with togglePlay() further down.
        QVERIFY(!session->playing());
        QQuickItem* surface = visibleChild<QQuickItem>(scene, "artifact-video-surface");
        QVERIFY(surface);
        // The first frame shows while paused, upright: the white band on top, orange on the left
        // and blue on the right below it (give or take the colour conversion), letterboxed on
        // black above the controls.
        QVERIFY(testing::waitFor(
            [&scene, surface] {
                const QImage shot = scene.window().grabWindow();
                // The surface's place in the window, cut to the grabbed picture so that the
                // samples below are not taken outside it.
                const QRect area =
                    surface->mapRectToScene(QRectF(0, 0, surface->width(), surface->height())).toRect()
                    & shot.rect();
                // One sample in the middle of each half, at half height. With an area 560 wide
                // that is 140 and 420 from its left edge, well away from the line where the
                // colours meet.
                const QColor left = shot.pixelColor(area.left() + area.width() / 4, area.center().y());
                const QColor right = shot.pixelColor(area.left() + area.width() * 3 / 4, area.center().y());
                // Walks down the centre column past the black bar above the picture. A grey value
                // under 40 still counts as black, and the walk stops at the bottom of the area if
                // nothing brighter turns up, as before the first frame.
                int top = area.top();
                while (top < area.bottom() && qGray(shot.pixel(area.center().x(), top)) < 40)
                    ++top;
                // Three rows below the first bright one, clear of the blended edge between black
                // and picture.
                const QColor band = shot.pixelColor(area.center().x(), top + 3);
                // The limits are wide because video colours pass through a conversion and do not
                // come back exactly. A picture upside down would fail at the band, one mirrored at
                // the sides.
                return left.red() > 150 && left.blue() < 110 && right.blue() > 150 && right.red() < 110
                       && band.red() > 220 && band.green() > 220 && band.blue() > 220;
            },
            std::chrono::minutes(1)));
        QVERIFY(scene.window().grabWindow().save(
            SceneGraphRun::screenshotPath(scene.window(), QStringLiteral("artifact-renderer-video.png"))));
        session->togglePlay();
        // The slider moving from zero shows that frames advance, not merely that the play state
        // changed.
        QVERIFY(testing::waitFor([session] { return session->sliderValue() > 0; }, std::chrono::minutes(1)));
        MpvArtifactPlayer::setAudioOutputForTesting({});
    }

    // The plain text is laid out in pieces, but selects as one text: a drag from the last lines
    // of one piece into the first of the next, then Ctrl+C, copies both sides with the line
    // break between them.
    void aSelectionRunsAcrossThePieces()
    {
        QString text;
        for (int line = 1; text.size() < 3 * kArtifactTextBlockCharacters; ++line)
            text += QStringLiteral("第%1行 面料编号 F-%2 克重 220g 幅宽 150cm\n").arg(line).arg(line * 7);
        const QString path =
            test::writeRendererFile(m_dir.path(), QStringLiteral("lines.txt"), text.toUtf8());
        QmlScene scene(kRendererScene, kRendererWindow);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        showArtifact(scene, path, QStringLiteral("text"), QStringLiteral("lines.txt"));
        QVERIFY(rendererSettled(scene, QStringLiteral("text")));
        auto* source = scene.root()->findChild<ArtifactTextSource*>();
        QVERIFY(source && source->blocks()->rowCount() >= 3);
        const QString first =
            source->blocks()->data(source->blocks()->index(0), ArtifactTextRowModel::LineTextRole).toString();
        const QString second =
            source->blocks()->data(source->blocks()->index(1), ArtifactTextRowModel::LineTextRole).toString();
        // The two lines that meet at the boundary, by which both halves of the selection are
        // recognised in the clipboard further down.
        const QString lastOfFirst = first.section(QLatin1Char('\n'), -1);
        const QString firstOfSecond = second.section(QLatin1Char('\n'), 0, 0);

        // The second piece's top in the middle of the list.
        auto* list = visibleChild<QQuickItem>(scene, "artifact-text-plain");
        QVERIFY(list);
        // Puts the second piece at the top edge of the list. Moving the content back by half the
        // list's height then brings the boundary to the middle: at a height of 400, a contentY of
        // 5000 becomes 4800.
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 1), Q_ARG(int, 0)));
        list->setProperty("contentY", list->property("contentY").toReal() - list->height() / 2);
        QQuickItem* boundary = nullptr;
        QVERIFY(testing::waitFor([&] {
            // The first visible block may belong to the first piece, so visibleChild() will not
            // do; the item is recognised by its full text. The search is repeated because the list
            // may create the item only after it has been scrolled.
            const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                for (QQuickItem* child : item->childItems()) {
                    if (child->objectName() == QLatin1String("artifact-text-block") && child->isVisible()
                        && child->property("text").toString() == second)
                        boundary = child;
                    walk(child);
                }
            };
            walk(list);
            return boundary != nullptr;
        }));
        const QPointF top = boundary->mapToScene(QPointF(20, 0));
        // 30 pixels above the boundary lies in the first piece and 8 below it in the second, so
        // the drag has to cross from one text item into another.
        const QPoint from(int(top.x()), int(top.y()) - 30);
        const QPoint to(int(top.x()) + 60, int(top.y()) + 8);
        QTest::mousePress(&scene.window(), Qt::LeftButton, {}, from);
        // A press and a release alone would be no drag. The offset is (60, 38), so the third of
        // the six moves is at (30, 19) and the last one lands on the end point.
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(&scene.window(), from + (to - from) * step / 6);
        QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, to);
        QTest::keySequence(&scene.window(), QKeySequence::Copy);
        const QString copied = QGuiApplication::clipboard()->text();
        // The line break is checked together with the text on either side of it, so a copy that
        // merely joined the two pieces would fail.
        QVERIFY2(copied.contains(QLatin1Char('\n') + firstOfSecond.left(6)), qPrintable(copied));
        QVERIFY2(copied.contains(lastOfFirst.right(8) + QLatin1Char('\n')), qPrintable(copied));
        // What was copied is one unbroken stretch of the original, with nothing added, lost or
        // repeated at the boundary.
        QVERIFY(text.contains(copied));
        // Both pieces show their part of it.
        QVERIFY(boundary->property("selectedText").toString().startsWith(firstOfSecond.left(4)));
        QVERIFY(scene.window().grabWindow().save(SceneGraphRun::screenshotPath(
            scene.window(), QStringLiteral("artifact-renderer-text-selection.png"))));
    }

    // The text's content is one Tab stop, shown by the focus ring, that screen readers read as a
    // read-only text named after the file, with the whole text, its lines and the selection the
    // keyboard makes (Ctrl+A, then Ctrl+C copies it).
    void theTextIsATabStopThatReadersRead()
    {
        // More than two blocks' worth, so that what readers are told can be checked against a text
        // that no single piece holds.
        QString text;
        for (int line = 1; text.size() < 2 * kArtifactTextBlockCharacters; ++line)
            text += QStringLiteral("第%1行 面料编号 F-%2 克重 220g\n").arg(line).arg(line * 7);
        const QString path = test::writeRendererFile(m_dir.path(), QStringLiteral("面料.txt"), text.toUtf8());
        // A scene of its own, with a small focusable item ahead of the renderer that gives the Tab
        // key a known place to start from.
        const QByteArray qml = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    Rectangle { anchors.fill: parent; color: Theme.pageBackground }
    Item { objectName: "before"; width: 10; height: 10; activeFocusOnTab: true }
    ArtifactRenderer { objectName: "renderer"; y: 10; width: parent.width; height: parent.height - 10 }
}
)";
        QmlScene scene(qml, kRendererWindow);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        showArtifact(scene, path, QStringLiteral("text"), QStringLiteral("面料.txt"));
        QVERIFY(rendererSettled(scene, QStringLiteral("text")));
        QQuickItem* content = visibleChild<QQuickItem>(scene, "artifact-text-content");
        QVERIFY(content);
        scene.find("before")->forceActiveFocus(Qt::TabFocusReason);
        // Other controls may come first in the Tab order, so several presses are allowed, but no
        // more than ten. The comparison after the loop decides whether the text was reached.
        for (int press = 0; press < 10 && scene.window().activeFocusItem() != content; ++press)
            QTest::keyClick(&scene.window(), Qt::Key_Tab);
        QCOMPARE(scene.window().activeFocusItem(), content);
        QList<QQuickItem*> rings;
        // Searched for inside the content item, so a ring belonging to another control does not
        // count.
        collectRendererItems(content, QStringLiteral("focus-ring"), rings);
        QVERIFY(!rings.isEmpty() && rings.first()->isVisible());

        QAccessibleInterface* told = QAccessible::queryAccessibleInterface(content);
        QVERIFY(told);
        // The role is the one for text that can be navigated; that it cannot be changed is told by
        // the readOnly state checked below.
        QCOMPARE(told->role(), QAccessible::EditableText);
        QCOMPARE(told->text(QAccessible::Name), QStringLiteral("面料.txt 内容"));
        QVERIFY(told->state().readOnly && told->state().multiLine && told->state().focused);
        QAccessibleTextInterface* reads = told->textInterface();
        QVERIFY(reads);
        // The count covers the whole text and not just the pieces that currently exist as items.
        QCOMPARE(reads->characterCount(), int(text.size()));
        QCOMPARE(reads->text(0, 4), text.left(4));
        // The first character after the first line break.
        const int secondLine = int(text.indexOf(u'\n')) + 1;
        int start = -1;
        int end = -1;
        // Asked from three characters into the second line, the answer must be that whole line
        // with its line break, hence the + 1 in the expected length. The start offset goes back to
        // the line's first character.
        QCOMPARE(reads->textAtOffset(secondLine + 3, QAccessible::LineBoundary, &start, &end),
                 text.mid(secondLine, text.indexOf(u'\n', secondLine) + 1 - secondLine));
        QCOMPARE(start, secondLine);
        QCOMPARE(reads->textAtOffset(0, QAccessible::CharBoundary, &start, &end), QStringLiteral("第"));
        QCOMPARE(reads->selectionCount(), 0);

        // Emptied first, so that the later comparison cannot be met by something copied earlier.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&scene.window(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(reads->selectionCount(), 1);
        reads->selection(0, &start, &end);
        QCOMPARE(start, 0);
        // The end is exclusive: it equals the length of the text and not the index of its last
        // character.
        QCOMPARE(end, int(text.size()));
        QTest::keyClick(&scene.window(), Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), text);
        QVERIFY(scene.window().grabWindow().save(SceneGraphRun::screenshotPath(
            scene.window(), QStringLiteral("artifact-renderer-text-focus.png"))));
        // Tab goes on past it.
        QTest::keyClick(&scene.window(), Qt::Key_Tab);
        // The text takes focus by Tab but must not hold it, or a keyboard user could not reach
        // what follows.
        QVERIFY(scene.window().activeFocusItem() != content);
    }

    // A short video played to its end: "播放" plays it again from the start, every time, through
    // the real libmpv and this run's scene graph.
    void aVideoAtItsEndPlaysAgain()
    {
        if (QCoro::waitFor(initializeImMediaRuntime({})) != ImMediaRuntimeAvailability::available)
            QSKIP("libmpv does not start on this machine");
        MpvArtifactPlayer::setAudioOutputForTesting(QStringLiteral("null"));
        // Undoes the process-wide setting however the case ends, an early return from a failed
        // check included.
        const auto restore = qScopeGuard([] { MpvArtifactPlayer::setAudioOutputForTesting({}); });
        const QString path =
            test::writeRendererFile(m_dir.path(), QStringLiteral("again.y4m"), test::rendererVideoY4m(25));
        QmlScene scene(kRendererScene, kRendererWindow);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        showArtifact(scene, path, QStringLiteral("video"), QStringLiteral("again.y4m"));
        auto* session = scene.root()->findChild<ArtifactMediaSession*>();
        QVERIFY(session);
        QVERIFY(testing::waitFor([session] { return !session->loading() || session->failed(); },
                                 std::chrono::minutes(1)));
        QVERIFY(!session->failed());
        QQuickItem* play = visibleChild<QQuickItem>(scene, "artifact-video-play");
        QVERIFY(play);
        // Worked out once and used for the three rounds, so the play button has to stay where it
        // is.
        const QPoint button = play->mapToScene(QPointF(play->width() / 2, play->height() / 2)).toPoint();
        // The first round starts from the opened, paused video; the second and third press play on
        // a video standing at its end.
        for (int round = 1; round <= 3; ++round) {
            QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, button);
            // Playback must be seen to start before the end is awaited. Right after a click the
            // state left from the previous round, stopped with the slider at its end, would
            // already satisfy the next wait.
            QVERIFY2(testing::waitFor([session] { return session->playing(); }, std::chrono::seconds(30)),
                     qPrintable(QStringLiteral("round %1 did not start").arg(round)));
            QVERIFY2(testing::waitFor(
                         [session] {
                             // Not playing would also describe a video stuck at the beginning, so
                             // the slider must be near its end too. 0.9 leaves room for a last
                             // position reported a little short of the full length.
                             return !session->playing()
                                    && session->sliderValue() >= session->sliderMaximum() * 0.9;
                         },
                         std::chrono::minutes(1)),
                     qPrintable(QStringLiteral("round %1 did not reach the end").arg(round)));
        }
        QVERIFY(!session->failed());
    }

    // On a machine with no sound output at all (no sound server, no card) an audio artifact
    // still opens: its waveform, slider and play button stay, and it plays silently.
    void audioWithoutASoundOutput()
    {
        if (QCoro::waitFor(initializeImMediaRuntime({})) != ImMediaRuntimeAvailability::available)
            QSKIP("libmpv does not start on this machine");
        // libmpv looks for an output of its own choosing; none of them answers here.
        MpvArtifactPlayer::setAudioOutputForTesting({});
        // The old values are kept because the environment belongs to the whole process and later
        // code would see the change.
        const QByteArray pulse = qgetenv("PULSE_SERVER");
        const QByteArray pipewire = qgetenv("PIPEWIRE_REMOTE");
        // Both variables point to names in the temporary directory where no server listens, so a
        // connection attempt finds nothing.
        qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(m_dir.filePath("no-pulse")));
        qputenv("PIPEWIRE_REMOTE", QFile::encodeName(m_dir.filePath("no-pipewire")));
        const auto restore = qScopeGuard([&] {
            // A null value means that the variable was not set before; it is removed again and not
            // left behind as an empty one.
            pulse.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", pulse);
            pipewire.isNull() ? qunsetenv("PIPEWIRE_REMOTE") : qputenv("PIPEWIRE_REMOTE", pipewire);
        });
        const QString path =
            test::writeRendererFile(m_dir.path(), QStringLiteral("memo.wav"), test::rendererToneWav(3.0));
        QmlScene scene(kRendererScene, kRendererWindow);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        // Watches for the whole case, so that a missing output reported late, once playback has
        // begun, is noticed as well.
        QSignalSpy failures(scene.find("renderer"), SIGNAL(renderFailed(QString)));
        showArtifact(scene, path, QStringLiteral("audio"), QStringLiteral("memo.wav"));
        auto* session = scene.root()->findChild<ArtifactMediaSession*>();
        QVERIFY(session);
        QVERIFY(testing::waitFor([session] { return !session->loading() || session->failed(); },
                                 std::chrono::minutes(1)));
        QVERIFY(!session->failed());
        // The item's name doubles as the message, so a failure tells which of the three is
        // missing.
        for (const char* name : {"artifact-audio-waveform", "artifact-audio-slider", "artifact-audio-play"})
            QVERIFY2(visibleChild<QQuickItem>(scene, name), name);
        QQuickItem* play = visibleChild<QQuickItem>(scene, "artifact-audio-play");
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {},
                          play->mapToScene(QPointF(play->width() / 2, play->height() / 2)).toPoint());
        // The slider has to advance although nothing can be heard, which shows that playback does
        // not wait for an output.
        QVERIFY(testing::waitFor([session] { return session->sliderValue() > 0; }, std::chrono::minutes(1)));
        QVERIFY(!session->failed());
        QVERIFY(failures.isEmpty());
        QVERIFY(scene.window().grabWindow().save(SceneGraphRun::screenshotPath(
            scene.window(), QStringLiteral("artifact-renderer-audio-no-output.png"))));
    }

private:
    QTemporaryDir m_dir;
    // Paths by short key, filled in initTestCase() and looked up by the data rows. An unknown key
    // would give an empty path.
    QHash<QString, QString> m_files;
};

// The scenes need real windows, the clipboard and accessibility, hence the main with a GUI
// application.
QTEST_MAIN(TestArtifactRendererView)
#include "tst_artifact_renderer_view.moc"
