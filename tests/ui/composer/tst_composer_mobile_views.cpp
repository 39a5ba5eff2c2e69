// The composer's parts that only the mobile layout reaches, as models with their minimal views:
// the attachment and avatar sheets, the in-app camera page over a fake camera (error, shutter,
// review, retake, use, exit, the application leaving and coming back), speech input appending
// to the draft, its microphones and the compact pill, and the pending-images bar.
#include "fake_clock.h"
#include "scene_graph_run.h"
#include "state/composer/attachment_picking.h"
#include "test_wait.h"
#include "ui/composer/camera_capture.h"
#include "ui/composer/chat_composer_state.h"
#include "ui/composer/composer_sheet_state.h"
#include "ui/composer/composer_speech_state.h"
#include "ui/composer/composer_voice_state.h"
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
    // Where the photos are written. The rig points it at its own temporary folder, so whatever a
    // test leaves undeleted goes when the rig does.
    QString folder;
    // Points at the rig's counter, so the rig has to outlive its sessions. With null, dispose()
    // simply counts nothing.
    int* disposals = nullptr;
    bool failPicture = false;
    // Counts per session and not per rig: a session made after a reopening starts again at
    // photo-1.jpg in the same folder.
    int pictures = 0;

    // Opening has nothing to wait for and cannot fail here; a camera that fails to open is played
    // by the factory, which throws before there is a session.
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> dispose() override
    {
        if (disposals)
            ++*disposals;
        co_return;
    }
    QCoro::Task<QString> takePicture() override
    {
        // The exception is kept in the task and comes out where the caller awaits it. It is thrown
        // before the counter moves, so a failed shot uses up no number and writes no file.
        if (failPicture)
            throw std::runtime_error("no picture");
        const QString path = folder + QStringLiteral("/photo-%1.jpg").arg(++pictures);
        // A real JPEG goes to disk because the tests follow the file itself: they check that it is
        // there during review and gone, or kept, afterwards.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        image.save(path, "JPEG");
        co_return path;
    }
};

// Makes the fake sessions for one test and counts them. The factory holds a pointer to the rig and
// each session a pointer to its disposal counter, so a test declares the rig before the page state
// and thereby destroys it after.
struct CameraRig {
    QTemporaryDir folder;
    int created = 0;
    int disposals = 0;
    // Read each time a session is asked for, whereas failPicture is copied into a session as it is
    // made. Changing failPicture later would reach the next session and not the open one.
    bool noCamera = false;
    bool failPicture = false;

    CameraSessionFactory factory()
    {
        // The lambda is not a coroutine itself, it hands on the task of a member coroutine. The
        // rig pointer then lives in that coroutine's frame and does not depend on the closure
        // still being there.
        return [this]() -> QCoro::Task<std::unique_ptr<CameraCaptureSession>> { return make(); };
    }
    QCoro::Task<std::unique_ptr<CameraCaptureSession>> make()
    {
        if (noCamera)
            throw StateError(QStringLiteral("camera unavailable"));
        // Counted after the check above, so the number is of sessions handed out and not of
        // attempts to open one.
        ++created;
        auto session = std::make_unique<FakeCameraSession>();
        session->folder = folder.path();
        session->disposals = &disposals;
        session->failPicture = failPicture;
        // The pointer converts to the base type on the way out, and the caller becomes the
        // session's owner.
        co_return session;
    }
};

// The state is declared beside the page and found by its object name, so a test can give it the
// fake camera factory before it calls initialize().
const QByteArray kCameraPage = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    CameraCapturePageState { id: cameraState; objectName: "camera-state" }
    CameraCapturePage { anchors.fill: parent; pageState: cameraState }
}
)";

// Two sheets with a state each, so a question asked of one leaves the other closed.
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

// The composer's settings are bound to properties of the root, and tests change them there with
// setProperty(). Left alone they give the mobile layout with nothing offered, no send running and
// no images.
const QByteArray kSpeechPage = R"(
import QtQuick
import Vandrel
Rectangle {
    property string layout: "mobileMessage"
    property bool offersAttach: false
    property bool offersVoiceMessages: false
    property bool sending: false
    property list<url> images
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
        offersAttach: parent.offersAttach
        offersVoiceMessages: parent.offersVoiceMessages
        sending: parent.sending
        pendingImages: parent.images
    }
}
)";

// Answers "两件白衬衫" once the test releases it.
class HeldTranscriber : public QObject {
    Q_OBJECT
public:
    // Wakes a transcription that is already waiting. A signal is not remembered, so a release
    // before transcribe() has reached its co_await would be lost; the test waits for the
    // transcribing phase first.
    void release() { Q_EMIT released(); }
    QCoro::Task<VoiceTranscription> transcribe()
    {
        co_await qCoro(this, &HeldTranscriber::released);
        co_return VoiceTranscription{.text = QStringLiteral("两件白衬衫"), .success = true};
    }
Q_SIGNALS:
    void released();
};

// The centre in scene coordinates, which are the window's own, rounded to whole pixels: an 80 x 30
// item at (10, 20) gives (50, 35).
QPoint mobileCentreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Searches the QObject tree under the root and returns the first visible match, or null when there
// is none. Hidden matches are passed over because a name may exist in a layout that is not shown,
// and isVisible() is false as well when a parent is hidden.
QQuickItem* shownNamed(const QmlScene& scene, const char* name)
{
    for (QQuickItem* item : scene.root()->findChildren<QQuickItem*>(QString::fromLatin1(name))) {
        if (item->isVisible())
            return item;
    }
    return nullptr;
}

// Records nothing: it remembers the path it was started with and returns it on stop, which is
// enough for the controller to go on to transcribing.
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

// Grants permission and starts, but has no recording to give back on stop. That suffices here
// because the test cancels what it starts.
class MessageRecorder : public VoiceMessageRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<> start(QString) override { co_return; }
    QCoro::Task<std::optional<QString>> stop() override { co_return std::nullopt; }
    QCoro::Task<> cancel() override { co_return; }
};

// A speech controller whose transcriptions are never asked for.
std::unique_ptr<VoiceInputController> idleSpeech(const QString& folder, Clock* clock)
{
    // The folder is copied into its lambda and so lives as long as the controller, while the clock
    // is passed as a bare pointer and has to outlive it.
    return std::make_unique<VoiceInputController>(
        std::make_unique<SpeechRecorder>(),
        [](QString, std::chrono::milliseconds) -> QCoro::Task<VoiceTranscription> { co_return {}; },
        [folder] { return folder; }, clock);
}

// Items a Repeater made are found through the item tree, not through their QObject parents.
QList<QQuickItem*> itemsNamed(QQuickItem* under, const QString& name)
{
    // Depth first, a match before the matches below it, and hidden items included, so callers
    // filter by visibility themselves. The item passed in is not tested, and the order is the
    // tree's and not the one on screen.
    QList<QQuickItem*> found;
    for (QQuickItem* child : under->childItems()) {
        if (child->objectName() == name)
            found << child;
        found << itemsNamed(child, name);
    }
    return found;
}

// The click goes to the window and not to the item, so it lands on whatever is on top at that
// point. The item must be laid out and uncovered.
void clickCentreOf(QmlScene& scene, QQuickItem* item)
{
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, mobileCentreOf(item));
}

QUrl pngFile(const QString& folder, const QString& name, QColor colour)
{
    // Writes a plain 96 x 64 picture that really decodes, replacing a file of the same name, and
    // returns it as the URL the composer's image list takes.
    QImage image(96, 64, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder + u'/' + name;
    image.save(path, "PNG");
    return QUrl::fromLocalFile(path);
}

} // namespace

class TestComposerMobileViews : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, which makes it the place for
    // settings that must be in force by then.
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
    void speechMicrophones_data();
    void speechMicrophones();
    void theCompactPill();
    void thePendingImagesBar_data();
    void thePendingImagesBar();
};

void TestComposerMobileViews::theAttachmentSheetAnswersItsRows()
{
    QmlScene scene(kSheetPage, QSize(390, 760));
    QVERIFY(scene.root());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    auto* attach = scene.find<ComposerSheetState>("attach-sheet-state");
    auto* avatar = scene.find<ComposerSheetState>("avatar-sheet-state");

    // The question stays open until the sheet is answered. Its outcome is collected on the side,
    // so the test can go on to click in the sheet and look at the result later.
    auto answer = std::make_shared<detail::TaskOutcome<std::optional<QString>>>();
    detail::collectOutcome(attach->ask(), answer);
    // Grabbing the window makes it lay out and render a frame, so the items looked up next have
    // their final places and visibility.
    scene.window().grabWindow();
    QVERIFY(shownNamed(scene, "im-attach-sheet"));
    QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(), QStringLiteral("composer-glyph"),
                                        Theme::background()));
    QVERIFY(scene.window().grabWindow().save(
        SceneGraphRun::screenshotPath(scene.window(), "composer-attach-sheet")));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {},
                      mobileCentreOf(shownNamed(scene, "im-attach-file")));
    QVERIFY(waitFor([&] { return answer->done; }));
    // There are two levels: whether the task gave a value, and whether that value holds an answer.
    // value_or() turns a missing answer into a failed comparison instead of a read of an empty
    // optional.
    QCOMPARE(answer->value->value_or(QString()), QStringLiteral("file"));
    scene.window().grabWindow();
    QVERIFY(!shownNamed(scene, "im-attach-sheet"));

    // Dismissed by a tap outside: none.
    auto dismissed = std::make_shared<detail::TaskOutcome<std::optional<QString>>>();
    detail::collectOutcome(avatar->ask(), dismissed);
    scene.window().grabWindow();
    QVERIFY(shownNamed(scene, "avatar-sheet-cancel"));
    // The middle of the 390 px width, 40 px from the top, above the sheet.
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(195, 40));
    QVERIFY(waitFor([&] { return dismissed->done; }));
    // The task did finish, with an empty answer; that is how a dismissal differs from a question
    // still open.
    QVERIFY(!dismissed->value->has_value());
}

void TestComposerMobileViews::aDeviceWithoutCamerasShowsTheErrorAtOnce()
{
    CameraRig rig;
    // Has to be set before initialize(), as the factory reads it when the page asks for a session.
    rig.noCamera = true;
    QmlScene scene(kCameraPage, QSize(390, 760));
    auto* state = scene.find<CameraCapturePageState>("camera-state");
    state->setSessionFactory(rig.factory());
    state->initialize();
    QVERIFY(waitFor([state] { return state->failed(); }));
    QVERIFY(!state->initializing());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    scene.window().grabWindow();
    // The error view offers a retry in place of the shutter, so the two controls are checked
    // together.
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
    // Declared outside the block so that the path outlives the page state, whose destruction is
    // part of what is tested.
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
        // Taken now because photoUrl() belongs to the photo under review and the next shot changes
        // it.
        const QString first = state.photoUrl().toLocalFile();
        QVERIFY(QFile::exists(first));
        // Back during review acts as retake.
        QVERIFY(!state.back());
        // Review ends a little later, but by then the file must be deleted and the preview live,
        // so the two checks after this do not wait.
        QVERIFY(waitFor([&state] { return !state.reviewing(); }));
        QVERIFY(!QFile::exists(first));
        QVERIFY(state.live());
        state.shutter();
        QVERIFY(waitFor([&state] { return state.reviewing(); }));
        state.usePhoto();
        // usePhoto() reports before it returns, so no wait is needed. The signal carries the local
        // path, the same file photoUrl() names.
        QCOMPARE(finished.count(), 1);
        used = finished.at(0).at(0).toString();
        QCOMPARE(used, state.photoUrl().toLocalFile());
    }
    // Handed over: not deleted when the page goes.
    QVERIFY(QFile::exists(used));
    // The session may be disposed of after the state's destructor has returned, hence the wait.
    // The counter is still there because the rig lives outside the block.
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
    // Exit reports once, with an empty path for no photo, and has deleted the file by the time it
    // returns. The path was read beforehand to have something to check.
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
    // Suspension shows at once, while the release of the session is waited for below.
    QVERIFY(state.suspended());
    QVERIFY(!state.live());
    QVERIFY(waitFor([&rig] { return rig.disposals == 1; }));
    state.setApplicationActive(true);
    QVERIFY(waitFor([&state] { return state.live(); }));
    // One session from initialize() and a second from coming back; the suspended one was disposed
    // of and is not used again.
    QCOMPARE(rig.created, 2);

    // Leaving during review keeps the photo; retake opens the camera again.
    state.shutter();
    QVERIFY(waitFor([&state] { return state.reviewing(); }));
    state.setApplicationActive(false);
    state.setApplicationActive(true);
    QVERIFY(state.reviewing());
    // Coming back during review does not end the suspension: no preview is needed yet, so the
    // count stays at 2. The retake below is what opens the third session.
    QVERIFY(state.suspended());
    QCOMPARE(rig.created, 2);
    state.retake();
    QVERIFY(waitFor([&state] { return state.live(); }));
    QCOMPARE(rig.created, 3);
}

void TestComposerMobileViews::aFailedShotKeepsThePreview()
{
    CameraRig rig;
    // Set before initialize(), since the session takes its copy of the flag when it is made.
    rig.failPicture = true;
    CameraCapturePageState state;
    state.setSessionFactory(rig.factory());
    QSignalSpy notices(&state, &CameraCapturePageState::notice);
    state.initialize();
    QVERIFY(waitFor([&state] { return state.live(); }));
    state.shutter();
    QVERIFY(waitFor([&notices] { return notices.count() == 1; }));
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("拍照失败，请重试"));
    // The notice is all that a failed shot leaves behind. The preview is still live and the taking
    // flag is cleared, so the shutter can be pressed again.
    QVERIFY(state.live());
    QVERIFY(!state.taking());
}

void TestComposerMobileViews::speechIsAppendedToTheDraft()
{
    // Declared first and so destroyed last, after the scene and the controller that use it.
    FakeClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir folder;
    QmlScene scene(kSpeechPage, QSize(390, 760));
    QVERIFY(scene.root());
    auto* speech = scene.find<ComposerSpeechState>("chat-composer-speech");
    auto* composer = scene.find<ChatComposerState>("chat-composer-state");
    QSignalSpy sends(composer, &ChatComposerState::sendRequested);
    // The transcriber reads this by reference when it runs, so the test sets the next answer by
    // changing the string between recordings. Clearing it also makes the transcription
    // unsuccessful, because success is worked out from the text.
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
    // The keys are sent to the window, so without the focus they would not reach the field.
    composer->field()->forceActiveFocus();
    for (const char key : {'a', 'b', 'c'})
        QTest::keyClick(&scene.window(), key);
    QCOMPARE(composer->controller()->text(), QStringLiteral("abc"));

    speech->start();
    QVERIFY(waitFor([speech] { return speech->phase() == "recording"; }));
    // Gives the recording a length of two seconds without waiting for them.
    clock.setNow(clock.now().addSecs(2));
    speech->stop();
    QVERIFY(waitFor([speech] { return speech->phase() == "idle"; }));
    QCOMPARE(composer->controller()->text(), QStringLiteral("abc两件白衬衫"));
    // The caret goes behind the added text: 3 typed characters and 5 spoken ones put it at 8.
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

    // With something heard, the same call appends first and then asks for the send. The draft
    // stays in the field, as the signal is a request and nothing in this scene answers it.
    heard = QStringLiteral("！");
    speech->start();
    QVERIFY(waitFor([speech] { return speech->phase() == "recording"; }));
    clock.setNow(clock.now().addSecs(2));
    speech->stopAndSend();
    QVERIFY(waitFor([&sends] { return sends.count() == 1; }));
    QCOMPARE(composer->controller()->text(), QStringLiteral("abc两件白衬衫！"));

    // The count appears from the first full second and is cut down to whole seconds: 999 ms shows
    // none and 3400 ms shows 3.
    QCOMPARE(speechTranscribingText(999), QStringLiteral("转写中…"));
    QCOMPARE(speechTranscribingText(3400), QStringLiteral("转写中… 3s"));
    // The controller is declared after the scene and is destroyed before it, so it has to be
    // detached while the speech state still exists.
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
    // Declared before the controller so that it outlives it: the lambda below holds a reference
    // and returns this object's own task.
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
    // The phase panel takes the place of the card at the card's height, so the page does not jump
    // when recording starts.
    if (desktop)
        QCOMPARE(shown->height(), 148.0);
    QVERIFY(!shownNamed(scene, "desktop-composer") && !shownNamed(scene, "mobile-message-composer"));
    QVERIFY(shownNamed(scene, "composer-stop"));
    QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(), QStringLiteral("composer-glyph"),
                                        desktop ? Theme::background() : Theme::pageBackground()));
    // Stops the moving waveform at a fixed point, so that the screenshot does not depend on when
    // it is taken.
    for (QQuickItem* wave : scene.root()->findChildren<QQuickItem*>("composer-voice-waveform")) {
        wave->setProperty("animating", false);
        wave->setProperty("t", 0.3);
    }
    QVERIFY(scene.window().grabWindow().save(
        SceneGraphRun::screenshotPath(scene.window(), "composer-speech-recording-" + layout)));

    clock.setNow(clock.now().addSecs(2));
    speech->stop();
    // This phase lasts until the transcriber is released, which gives the test time to look at it.
    QVERIFY(waitFor([speech] { return speech->phase() == "transcribing"; }));
    scene.window().grabWindow();
    QQuickItem* transcribing = shownNamed(scene, "composer-transcribing");
    QVERIFY(transcribing);
    QCOMPARE(transcribing->property("text").toString(), QStringLiteral("转写中…"));
    // The label has to follow without any wait, so the seconds shown are those of the fake clock:
    // none at the start, 3 after this.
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

void TestComposerMobileViews::speechMicrophones_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("voiceMessages");
    QTest::addColumn<QString>("label");
    QTest::newRow("desktop, speech only") << "desktopMessage" << false << "开始语音输入";
    QTest::newRow("desktop, voice messages first") << "desktopMessage" << true << "录制语音消息";
    QTest::newRow("mobile, speech only") << "mobileMessage" << false << "开始语音输入";
    QTest::newRow("mobile, voice messages first") << "mobileMessage" << true << "按住说话";
    QTest::newRow("compact, speech only") << "compact" << false << "开始语音输入";
    // The compact row is the exception: voice messages are offered, yet the microphone still
    // starts speech.
    QTest::newRow("compact, speech even with voice messages") << "compact" << true << "开始语音输入";
}

// Where the room takes voice messages the desktop and mobile microphones record those; only
// without them, or in the compact row, does the microphone start speech input.
void TestComposerMobileViews::speechMicrophones()
{
    QFETCH(QString, layout);
    QFETCH(bool, voiceMessages);
    QFETCH(QString, label);
    FakeClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir folder;
    QmlScene scene(kSpeechPage, layout == "desktopMessage" ? QSize(900, 760) : QSize(390, 760));
    QVERIFY(scene.root());
    scene.root()->setProperty("layout", layout);
    scene.root()->setProperty("offersVoiceMessages", voiceMessages);
    auto* speech = scene.find<ComposerSpeechState>("chat-composer-speech");
    auto* voice = scene.find<ComposerVoiceState>("chat-composer-voice");
    VoiceMessageController recorder(
        std::make_unique<MessageRecorder>(), [&folder] { return folder.path(); }, &clock);
    voice->setRecorder(&recorder);
    const std::unique_ptr<VoiceInputController> controller = idleSpeech(folder.path(), &clock);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    scene.window().grabWindow();
    // Without a speech controller only voice messages bring a microphone.
    QCOMPARE(shownNamed(scene, "composer-mic") != nullptr, voiceMessages && layout != "compact");

    speech->setVoiceInput(controller.get());
    scene.window().grabWindow();
    QQuickItem* mic = shownNamed(scene, "composer-mic");
    QVERIFY(mic);
    QCOMPARE(mic->property("label").toString(), label);
    clickCentreOf(scene, mic);
    // The label tells which kind of microphone was clicked, and each branch checks that this kind
    // and not the other took the click.
    if (label == "开始语音输入") {
        QVERIFY(waitFor([speech] { return speech->phase() == "recording"; }));
        speech->cancel();
        QVERIFY(waitFor([speech] { return speech->phase() == "idle"; }));
    } else {
        // Something that must not happen cannot be waited for, so a speech recording started by
        // mistake gets 50 ms to show itself.
        QTest::qWait(50);
        QCOMPARE(speech->phase(), QStringLiteral("idle"));
        if (layout == "desktopMessage") {
            QVERIFY(waitFor([&recorder] { return recorder.isRecording(); }));
            voice->cancelRecording();
            QVERIFY(waitFor([&recorder] { return !recorder.isRecording(); }));
        } else {
            // On mobile the click switches the composer to its voice mode, where desktop starts
            // recording at once.
            QVERIFY(voice->mobileVoiceMode());
        }
    }

    // While a send runs the speech microphone does nothing.
    scene.root()->setProperty("sending", true);
    // Called on the state directly, past the disabled button, so the refusal has to come from the
    // state itself.
    speech->start();
    QTest::qWait(50);
    QCOMPARE(speech->phase(), QStringLiteral("idle"));
    QVERIFY(!shownNamed(scene, "composer-mic")->isEnabled());
    speech->setVoiceInput(nullptr);
    voice->setRecorder(nullptr);
}

// The compact form: plus, field, emoji, speech microphone and the round send button, which
// sends a draft and shows a spinner while the send runs.
void TestComposerMobileViews::theCompactPill()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir folder;
    QmlScene scene(kSpeechPage, QSize(390, 300));
    QVERIFY(scene.root());
    scene.root()->setProperty("layout", "compact");
    auto* composer = scene.find<ChatComposerState>("chat-composer-state");
    auto* speech = scene.find<ComposerSpeechState>("chat-composer-speech");
    QSignalSpy sends(composer, &ChatComposerState::sendRequested);
    QSignalSpy attaches(composer, &ChatComposerState::attachRequested);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    scene.window().grabWindow();
    QVERIFY(shownNamed(scene, "compact-composer-panel"));
    QVERIFY(shownNamed(scene, "compact-composer-row"));
    QVERIFY(!shownNamed(scene, "mobile-message-composer") && !shownNamed(scene, "desktop-composer"));
    // Neither an attachment nor a speech controller: no plus, no microphone.
    QVERIFY(!shownNamed(scene, "composer-plus"));
    QVERIFY(!shownNamed(scene, "composer-mic"));
    QQuickItem* send = shownNamed(scene, "composer-send");
    QVERIFY(send);
    // Nothing is typed or staged yet, so there is no draft to send.
    QVERIFY(!send->isEnabled());

    scene.root()->setProperty("offersAttach", true);
    const std::unique_ptr<VoiceInputController> controller = idleSpeech(folder.path(), &clock);
    speech->setVoiceInput(controller.get());
    scene.window().grabWindow();
    QQuickItem* plus = shownNamed(scene, "composer-plus");
    QVERIFY(plus);
    QCOMPARE(plus->property("label").toString(), QStringLiteral("添加附件"));
    clickCentreOf(scene, plus);
    QCOMPARE(attaches.count(), 1);
    QQuickItem* emoji = shownNamed(scene, "composer-emoji");
    QQuickItem* mic = shownNamed(scene, "composer-mic");
    QVERIFY(emoji && mic);
    // Left to right: plus, field, emoji, microphone, then 2 px before the send button.
    const auto left = [](const QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).x(); };
    QVERIFY(left(plus) < left(composer->field()));
    QVERIFY(left(composer->field()) < left(emoji));
    QVERIFY(left(emoji) < left(mic));
    QCOMPARE(left(send) - (left(mic) + mic->width()), 2.0);
    QCOMPARE(emoji->property("glyphSize").toReal(), 21.0);

    composer->field()->forceActiveFocus();
    for (const char key : {'o', 'k'})
        QTest::keyClick(&scene.window(), key);
    QVERIFY(send->isEnabled());
    // Nothing hovered in the picture.
    QTest::mouseMove(&scene.window(), QPoint(200, 40));
    QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(), QStringLiteral("composer-glyph"),
                                        Theme::pageBackground()));
    QVERIFY(
        scene.window().grabWindow().save(SceneGraphRun::screenshotPath(scene.window(), "composer-compact")));
    clickCentreOf(scene, send);
    QCOMPARE(sends.count(), 1);

    // The click only asked for a send. Whoever owns the composer reports that one is running, and
    // here the test plays that part.
    scene.root()->setProperty("sending", true);
    scene.window().grabWindow();
    QVERIFY(shownNamed(scene, "composer-round-send-spinner"));
    QCOMPARE(send->property("label").toString(), QStringLiteral("正在发送"));
    QVERIFY(!plus->isEnabled() && !mic->isEnabled());
    speech->setVoiceInput(nullptr);
}

void TestComposerMobileViews::thePendingImagesBar_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("desktop") << "desktopMessage";
    QTest::newRow("mobile") << "mobileMessage";
}

// Staged images stand in a strip over the form, count as a draft, ask for their preview on a
// tap and for their removal on the badge, which is gone while a send runs.
void TestComposerMobileViews::thePendingImagesBar()
{
    QFETCH(QString, layout);
    const bool desktop = layout == "desktopMessage";
    QmlScene scene(kSpeechPage, desktop ? QSize(900, 500) : QSize(390, 500));
    QVERIFY(scene.root());
    scene.root()->setProperty("layout", layout);
    auto* composer = scene.find<ChatComposerState>("chat-composer-state");
    QSignalSpy removals(composer, &ChatComposerState::pendingImageRemovalRequested);
    QSignalSpy previews(composer, &ChatComposerState::pendingImagePreviewRequested);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    scene.window().grabWindow();
    QVERIFY(!shownNamed(scene, "pending-images-bar"));
    QVERIFY(!composer->hasDraft());
    QQuickItem* form = shownNamed(scene, desktop ? "desktop-composer" : "mobile-message-composer");
    QVERIFY(form);
    // Measured before any image is staged, to show later that the strip does not move the form.
    const qreal formTop = form->mapToScene(QPointF(0, 0)).y();

    // The second does not decode: it shows the broken-image glyph.
    QTemporaryDir folder;
    QFile broken(folder.filePath(QStringLiteral("broken.png")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // Begins as a PNG file does but has no valid contents after that, so it is the decoding that
    // fails and not the opening of the file.
    broken.write("\x89PNG not really");
    broken.close();
    scene.root()->setProperty(
        "images", QVariant::fromValue(QList<QUrl>{
                      pngFile(folder.path(), QStringLiteral("a.png"), QColor(0x5B, 0x9D, 0xFF)),
                      QUrl::fromLocalFile(broken.fileName()),
                      pngFile(folder.path(), QStringLiteral("c.png"), QColor(0xD9, 0x77, 0x57))}));
    scene.window().grabWindow();
    QQuickItem* bar = shownNamed(scene, "pending-images-bar");
    QVERIFY(bar);
    QCOMPARE(composer->pendingImageCount(), 3);
    QVERIFY(composer->hasDraft());
    // Images alone are enough to send; the field is still empty.
    QVERIFY(composer->canSend());
    // The strip is 56 high with 8 px to the form, which keeps its own height below it.
    const qreal barTop = bar->mapToScene(QPointF(0, 0)).y();
    QCOMPARE(form->mapToScene(QPointF(0, 0)).y() - barTop, 56.0 + 8.0);
    // The composer is anchored at the bottom, so the strip adds its 64 px upwards.
    QCOMPARE(form->mapToScene(QPointF(0, 0)).y(), formTop);
    QList<QQuickItem*> badges = itemsNamed(bar, QStringLiteral("pending-image-remove"));
    // Sorted from left to right so that an index here is also the index of the image, which the
    // signals below are checked against.
    std::sort(badges.begin(), badges.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF(0, 0)).x() < b->mapToScene(QPointF(0, 0)).x();
    });
    QCOMPARE(badges.size(), 3);
    // One chip's width and the gap, so the badges repeat every 62 px.
    QCOMPARE(badges.at(1)->mapToScene(QPointF(0, 0)).x() - badges.at(0)->mapToScene(QPointF(0, 0)).x(),
             54.0 + 8.0);
    // Pictures load in the background. Two of the three become ready, the broken one never does.
    QVERIFY(waitFor([bar] {
        const QList<QQuickItem*> pictures = itemsNamed(bar, QStringLiteral("pending-image-picture"));
        return std::count_if(pictures.begin(), pictures.end(),
                             [](QQuickItem* item) {
                                 return item->property("status").toString() == QLatin1String("ready");
                             })
               == 2;
    }));
    QVERIFY(waitFor([bar] {
        const QList<QQuickItem*> broken = itemsNamed(bar, QStringLiteral("pending-image-broken"));
        return std::count_if(broken.begin(), broken.end(), [](QQuickItem* item) { return item->isVisible(); })
               == 1;
    }));
    // The glyph is a canvas that paints a frame after it shows.
    QQuickItem* glyph = nullptr;
    // Exactly one is visible after the wait above, so the loop ends with that one and not with
    // null.
    for (QQuickItem* item : itemsNamed(bar, QStringLiteral("pending-image-broken")))
        glyph = item->isVisible() ? item : glyph;
    const QRect glyphArea = glyph->mapRectToScene(glyph->boundingRect()).toAlignedRect();
    QVERIFY(waitFor([&scene, glyphArea] {
        const QImage image = scene.window().grabWindow();
        const QColor fill = Theme::hoverFill();
        for (int y = glyphArea.top(); y <= glyphArea.bottom(); ++y) {
            for (int x = glyphArea.left(); x <= glyphArea.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The three channel differences are added up, so slight shading does not count as
                // a mark: 16 on each channel makes 48 and is not enough, 17 on each makes 51 and
                // is.
                if (qAbs(c.red() - fill.red()) + qAbs(c.green() - fill.green()) + qAbs(c.blue() - fill.blue())
                    > 48)
                    return true;
            }
        }
        return false;
    }));
    QVERIFY(scene.window().grabWindow().save(
        SceneGraphRun::screenshotPath(scene.window(), "composer-pending-images-" + layout)));

    clickCentreOf(scene, badges.at(1));
    QCOMPARE(removals.count(), 1);
    // The signal carries the image's index and removes nothing by itself. The list belongs to the
    // page, so all three chips are still there for the next click.
    QCOMPARE(removals.at(0).at(0).toInt(), 1);
    // Worked out from the badge's own corner: x is -27 + 9 = -18 and y is 6 + 24 = 30, a point
    // left of the badge and below its top, on the picture.
    const QPointF chipCentre = badges.at(2)->mapToScene(QPointF(-54 / 2.0 + 9, 6 + 48 / 2.0));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, chipCentre.toPoint());
    // A count of one also shows that the click on the badge did not ask for a preview as well.
    QCOMPARE(previews.count(), 1);
    QCOMPARE(previews.at(0).at(0).toInt(), 2);

    scene.root()->setProperty("sending", true);
    scene.window().grabWindow();
    // The badges are hidden and not destroyed, so the pointers gathered earlier can still be used.
    QVERIFY(std::none_of(badges.begin(), badges.end(), [](QQuickItem* badge) { return badge->isVisible(); }));
    // Called past the hidden badge: the state refuses removals itself while a send runs, and the
    // count stays at 1.
    composer->removePendingImage(0);
    QCOMPARE(removals.count(), 1);

    // The owner may still empty the list while the send runs, and the strip goes with the last
    // image.
    scene.root()->setProperty("images", QVariant::fromValue(QList<QUrl>{}));
    scene.window().grabWindow();
    QVERIFY(!shownNamed(scene, "pending-images-bar"));
    QCOMPARE(composer->pendingImageCount(), 0);
}

// HeldTranscriber and the test class both carry Q_OBJECT in this source file, so the moc output
// has to be included after them.
QTEST_MAIN(TestComposerMobileViews)
#include "tst_composer_mobile_views.moc"
