// The composer's parts that only the mobile layout reaches, as models with their minimal views:
// the attachment and avatar sheets, the in-app camera page over a fake camera (error, shutter,
// review, retake, use, exit, the application leaving and coming back), speech input appending
// to the draft.
#include "fake_clock.h"
#include "scene_graph_run.h"
#include "state/composer/attachment_picking.h"
#include "test_wait.h"
#include "ui/composer/camera_capture.h"
#include "ui/composer/chat_composer_state.h"
#include "ui/composer/composer_sheet_state.h"
#include "ui/composer/composer_speech_state.h"
#include "ui/style/theme.h"

#include "../qml_scene.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;
using namespace std::chrono_literals;

namespace {

// A camera that opens (or not) and takes photos into a folder.
class FakeCameraSession : public CameraCaptureSession {
public:
    QString folder;
    int* disposals = nullptr;
    bool failPicture = false;
    int pictures = 0;

    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> dispose() override
    {
        if (disposals)
            ++*disposals;
        co_return;
    }
    QCoro::Task<QString> takePicture() override
    {
        if (failPicture)
            throw std::runtime_error("no picture");
        const QString path = folder + QStringLiteral("/photo-%1.jpg").arg(++pictures);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        image.save(path, "JPEG");
        co_return path;
    }
};

struct CameraRig {
    QTemporaryDir folder;
    int created = 0;
    int disposals = 0;
    bool noCamera = false;
    bool failPicture = false;

    CameraSessionFactory factory()
    {
        return [this]() -> QCoro::Task<std::unique_ptr<CameraCaptureSession>> { return make(); };
    }
    QCoro::Task<std::unique_ptr<CameraCaptureSession>> make()
    {
        if (noCamera)
            throw StateError(QStringLiteral("camera unavailable"));
        ++created;
        auto session = std::make_unique<FakeCameraSession>();
        session->folder = folder.path();
        session->disposals = &disposals;
        session->failPicture = failPicture;
        co_return session;
    }
};

const QByteArray kCameraPage = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    CameraCapturePageState { id: cameraState; objectName: "camera-state" }
    CameraCapturePage { anchors.fill: parent; pageState: cameraState }
}
)";

const QByteArray kSheetPage = R"(
import QtQuick
import Vandrel
Rectangle {
    anchors.fill: parent
    color: Theme.pageBackground
    ComposerSheetState { id: attach; objectName: "attach-sheet-state" }
    ComposerSheetState { id: avatar; objectName: "avatar-sheet-state" }
    ImAttachSheet { sheetState: attach }
    AvatarSheet { sheetState: avatar }
}
)";

const QByteArray kSpeechPage = R"(
import QtQuick
import Vandrel
Rectangle {
    property string layout: "mobileMessage"
    anchors.fill: parent
    color: Theme.pageBackground
    ChatComposer {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        controller: InlineImageController {}
        layout: parent.layout
        viewHeight: parent.height
    }
}
)";

// Answers "两件白衬衫" once the test releases it.
class HeldTranscriber : public QObject {
    Q_OBJECT
public:
    void release() { Q_EMIT released(); }
    QCoro::Task<VoiceTranscription> transcribe()
    {
        co_await qCoro(this, &HeldTranscriber::released);
        co_return VoiceTranscription{.text = QStringLiteral("两件白衬衫"), .success = true};
    }
Q_SIGNALS:
    void released();
};

QPoint mobileCentreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

QQuickItem* shownNamed(const QmlScene& scene, const char* name)
{
    for (QQuickItem* item : scene.root()->findChildren<QQuickItem*>(QString::fromLatin1(name))) {
        if (item->isVisible())
            return item;
    }
    return nullptr;
}

class SpeechRecorder : public VoiceRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<> start(QString file) override
    {
        path = file;
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override { co_return std::optional<QString>(path); }
    QCoro::Task<> cancel() override { co_return; }
    QString path;
};

} // namespace

class TestComposerMobileViews : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void theAttachmentSheetAnswersItsRows();
    void aDeviceWithoutCamerasShowsTheErrorAtOnce();
    void aPhotoIsReviewedRetakenAndUsed();
    void exitDuringReviewDeletesThePhoto();
    void leavingTheApplicationReleasesTheCamera();
    void aFailedShotKeepsThePreview();
    void speechIsAppendedToTheDraft();
    void speechPanels_data();
    void speechPanels();
};

void TestComposerMobileViews::theAttachmentSheetAnswersItsRows()
{
    QmlScene scene(kSheetPage, QSize(390, 760));
    QVERIFY(scene.root());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    auto* attach = scene.find<ComposerSheetState>("attach-sheet-state");
    auto* avatar = scene.find<ComposerSheetState>("avatar-sheet-state");

    auto answer = std::make_shared<detail::TaskOutcome<std::optional<QString>>>();
    detail::collectOutcome(attach->ask(), answer);
    scene.window().grabWindow();
    QVERIFY(shownNamed(scene, "im-attach-sheet"));
    QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(), QStringLiteral("composer-glyph"),
                                        Theme::background()));
    QVERIFY(scene.window().grabWindow().save(
        SceneGraphRun::screenshotPath(scene.window(), "composer-attach-sheet")));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {},
                      mobileCentreOf(shownNamed(scene, "im-attach-file")));
    QVERIFY(waitFor([&] { return answer->done; }));
    QCOMPARE(answer->value->value_or(QString()), QStringLiteral("file"));
    scene.window().grabWindow();
    QVERIFY(!shownNamed(scene, "im-attach-sheet"));

    // Dismissed by a tap outside: none.
    auto dismissed = std::make_shared<detail::TaskOutcome<std::optional<QString>>>();
    detail::collectOutcome(avatar->ask(), dismissed);
    scene.window().grabWindow();
    QVERIFY(shownNamed(scene, "avatar-sheet-cancel"));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(195, 40));
    QVERIFY(waitFor([&] { return dismissed->done; }));
    QVERIFY(!dismissed->value->has_value());
}

void TestComposerMobileViews::aDeviceWithoutCamerasShowsTheErrorAtOnce()
{
    CameraRig rig;
    rig.noCamera = true;
    QmlScene scene(kCameraPage, QSize(390, 760));
    auto* state = scene.find<CameraCapturePageState>("camera-state");
    state->setSessionFactory(rig.factory());
    state->initialize();
    QVERIFY(waitFor([state] { return state->failed(); }));
    QVERIFY(!state->initializing());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    scene.window().grabWindow();
    QVERIFY(shownNamed(scene, "camera-retry"));
    QVERIFY(!shownNamed(scene, "camera-shutter"));
    QVERIFY(
        SceneGraphRun::waitForMarks(scene.window(), scene.root(), QStringLiteral("camera-glyph"), Qt::black));
    QVERIFY(
        scene.window().grabWindow().save(SceneGraphRun::screenshotPath(scene.window(), "camera-page-error")));
}

void TestComposerMobileViews::aPhotoIsReviewedRetakenAndUsed()
{
    CameraRig rig;
    QString used;
    {
        CameraCapturePageState state;
        state.setSessionFactory(rig.factory());
        QSignalSpy finished(&state, &CameraCapturePageState::finished);
        state.initialize();
        QVERIFY(waitFor([&state] { return state.live(); }));
        QCOMPARE(state.shutterLabel(), QStringLiteral("拍照"));
        state.shutter();
        QVERIFY(waitFor([&state] { return state.reviewing(); }));
        const QString first = state.photoUrl().toLocalFile();
        QVERIFY(QFile::exists(first));
        // Back during review acts as retake.
        QVERIFY(!state.back());
        QVERIFY(waitFor([&state] { return !state.reviewing(); }));
        QVERIFY(!QFile::exists(first));
        QVERIFY(state.live());
        state.shutter();
        QVERIFY(waitFor([&state] { return state.reviewing(); }));
        state.usePhoto();
        QCOMPARE(finished.count(), 1);
        used = finished.at(0).at(0).toString();
        QCOMPARE(used, state.photoUrl().toLocalFile());
    }
    // Handed over: not deleted when the page goes.
    QVERIFY(QFile::exists(used));
    QVERIFY(waitFor([&rig] { return rig.disposals == 1; }));
}

void TestComposerMobileViews::exitDuringReviewDeletesThePhoto()
{
    CameraRig rig;
    CameraCapturePageState state;
    state.setSessionFactory(rig.factory());
    QSignalSpy finished(&state, &CameraCapturePageState::finished);
    state.initialize();
    QVERIFY(waitFor([&state] { return state.live(); }));
    state.shutter();
    QVERIFY(waitFor([&state] { return state.reviewing(); }));
    const QString photo = state.photoUrl().toLocalFile();
    state.exit();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), QString());
    QVERIFY(!QFile::exists(photo));
}

void TestComposerMobileViews::leavingTheApplicationReleasesTheCamera()
{
    CameraRig rig;
    CameraCapturePageState state;
    state.setSessionFactory(rig.factory());
    state.initialize();
    QVERIFY(waitFor([&state] { return state.live(); }));
    state.setApplicationActive(false);
    QVERIFY(state.suspended());
    QVERIFY(!state.live());
    QVERIFY(waitFor([&rig] { return rig.disposals == 1; }));
    state.setApplicationActive(true);
    QVERIFY(waitFor([&state] { return state.live(); }));
    QCOMPARE(rig.created, 2);

    // Leaving during review keeps the photo; retake opens the camera again.
    state.shutter();
    QVERIFY(waitFor([&state] { return state.reviewing(); }));
    state.setApplicationActive(false);
    state.setApplicationActive(true);
    QVERIFY(state.reviewing());
    QVERIFY(state.suspended());
    QCOMPARE(rig.created, 2);
    state.retake();
    QVERIFY(waitFor([&state] { return state.live(); }));
    QCOMPARE(rig.created, 3);
}

void TestComposerMobileViews::aFailedShotKeepsThePreview()
{
    CameraRig rig;
    rig.failPicture = true;
    CameraCapturePageState state;
    state.setSessionFactory(rig.factory());
    QSignalSpy notices(&state, &CameraCapturePageState::notice);
    state.initialize();
    QVERIFY(waitFor([&state] { return state.live(); }));
    state.shutter();
    QVERIFY(waitFor([&notices] { return notices.count() == 1; }));
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("拍照失败，请重试"));
    QVERIFY(state.live());
    QVERIFY(!state.taking());
}

void TestComposerMobileViews::speechIsAppendedToTheDraft()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir folder;
    QmlScene scene(kSpeechPage, QSize(390, 760));
    QVERIFY(scene.root());
    auto* speech = scene.find<ComposerSpeechState>("chat-composer-speech");
    auto* composer = scene.find<ChatComposerState>("chat-composer-state");
    QSignalSpy sends(composer, &ChatComposerState::sendRequested);
    QString heard = QStringLiteral("两件白衬衫");
    const QString path = folder.path();
    VoiceInputController controller(
        std::make_unique<SpeechRecorder>(),
        [&heard](QString, std::chrono::milliseconds) -> QCoro::Task<VoiceTranscription> {
            co_return VoiceTranscription{.text = heard, .success = !heard.isEmpty()};
        },
        [path] { return path; }, &clock);
    speech->setVoiceInput(&controller);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    composer->field()->forceActiveFocus();
    for (const char key : {'a', 'b', 'c'})
        QTest::keyClick(&scene.window(), key);
    QCOMPARE(composer->controller()->text(), QStringLiteral("abc"));

    speech->start();
    QVERIFY(waitFor([speech] { return speech->phase() == "recording"; }));
    clock.setNow(clock.now().addSecs(2));
    speech->stop();
    QVERIFY(waitFor([speech] { return speech->phase() == "idle"; }));
    QCOMPARE(composer->controller()->text(), QStringLiteral("abc两件白衬衫"));
    QCOMPARE(composer->controller()->selectionStart(), composer->controller()->text().size());
    QCOMPARE(sends.count(), 0);

    // An empty transcription changes nothing and sends nothing.
    heard.clear();
    speech->start();
    QVERIFY(waitFor([speech] { return speech->phase() == "recording"; }));
    clock.setNow(clock.now().addSecs(2));
    speech->stopAndSend();
    QVERIFY(waitFor([speech] { return speech->phase() == "idle"; }));
    QCOMPARE(composer->controller()->text(), QStringLiteral("abc两件白衬衫"));
    QCOMPARE(sends.count(), 0);

    heard = QStringLiteral("！");
    speech->start();
    QVERIFY(waitFor([speech] { return speech->phase() == "recording"; }));
    clock.setNow(clock.now().addSecs(2));
    speech->stopAndSend();
    QVERIFY(waitFor([&sends] { return sends.count() == 1; }));
    QCOMPARE(composer->controller()->text(), QStringLiteral("abc两件白衬衫！"));

    QCOMPARE(speechTranscribingText(999), QStringLiteral("转写中…"));
    QCOMPARE(speechTranscribingText(3400), QStringLiteral("转写中… 3s"));
    speech->setVoiceInput(nullptr);
}

void TestComposerMobileViews::speechPanels_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("panel");
    QTest::newRow("desktop phase panel") << "desktopMessage"
                                         << "desktop-chat-composer";
    QTest::newRow("compact pill") << "mobileMessage"
                                  << "compact-composer-panel";
}

void TestComposerMobileViews::speechPanels()
{
    QFETCH(QString, layout);
    QFETCH(QString, panel);
    FakeClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir folder;
    const bool desktop = layout == "desktopMessage";
    QmlScene scene(kSpeechPage, desktop ? QSize(900, 760) : QSize(390, 760));
    QVERIFY(scene.root());
    scene.root()->setProperty("layout", layout);
    auto* speech = scene.find<ComposerSpeechState>("chat-composer-speech");
    HeldTranscriber transcriber;
    const QString path = folder.path();
    VoiceInputController controller(
        std::make_unique<SpeechRecorder>(),
        [&transcriber](QString, std::chrono::milliseconds) { return transcriber.transcribe(); },
        [path] { return path; }, &clock);
    speech->setVoiceInput(&controller);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));

    speech->start();
    QVERIFY(waitFor([speech] { return speech->phase() == "recording"; }));
    scene.window().grabWindow();
    QQuickItem* shown = shownNamed(scene, qPrintable(panel));
    QVERIFY(shown);
    if (desktop)
        QCOMPARE(shown->height(), 148.0);
    QVERIFY(!shownNamed(scene, "desktop-composer") && !shownNamed(scene, "mobile-message-composer"));
    QVERIFY(shownNamed(scene, "composer-stop"));
    QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(), QStringLiteral("composer-glyph"),
                                        desktop ? Theme::background() : Theme::pageBackground()));
    for (QQuickItem* wave : scene.root()->findChildren<QQuickItem*>("composer-voice-waveform")) {
        wave->setProperty("animating", false);
        wave->setProperty("t", 0.3);
    }
    QVERIFY(scene.window().grabWindow().save(
        SceneGraphRun::screenshotPath(scene.window(), "composer-speech-recording-" + layout)));

    clock.setNow(clock.now().addSecs(2));
    speech->stop();
    QVERIFY(waitFor([speech] { return speech->phase() == "transcribing"; }));
    scene.window().grabWindow();
    QQuickItem* transcribing = shownNamed(scene, "composer-transcribing");
    QVERIFY(transcribing);
    QCOMPARE(transcribing->property("text").toString(), QStringLiteral("转写中…"));
    clock.advance(3s);
    QCOMPARE(transcribing->property("text").toString(), QStringLiteral("转写中… 3s"));
    QVERIFY(scene.window().grabWindow().save(
        SceneGraphRun::screenshotPath(scene.window(), "composer-speech-transcribing-" + layout)));
    transcriber.release();
    QVERIFY(waitFor([speech] { return speech->phase() == "idle"; }));
    scene.window().grabWindow();
    QVERIFY(shownNamed(scene, desktop ? "desktop-composer" : "mobile-message-composer"));
    speech->setVoiceInput(nullptr);
}

QTEST_MAIN(TestComposerMobileViews)
#include "tst_composer_mobile_views.moc"
