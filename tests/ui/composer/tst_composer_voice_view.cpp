// Voice messages in the composer, in a harness page under both scene graphs, over a fake
// recorder and a fake clock: the desktop microphone, the recording toolbar with its clock,
// send and cancel, Escape during the start and two quick clicks; the mobile hold-to-talk
// gesture (63 and 64 px, sliding back, a second finger, a pointer cancel, a press under 600 ms,
// the 60 s stop while the finger is down) with its overlay; screenshots of the recording
// states.
#include "fake_clock.h"
#include "scene_graph_run.h"
#include "test_wait.h"
#include "ui/composer/chat_composer_state.h"
#include "ui/composer/composer_voice_state.h"
#include "ui/style/theme.h"

#include "../qml_scene.h"

#include <QAccessible>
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

// Page the harness loads. C++ sets layout and sending from outside, and the composer follows them
// through its bindings. The handler stores only the duration of a finished message, so a test
// learns how many were sent and how long they were, while the file is checked in the folder. push
// changes the array in place, so the tests poll it.
const QByteArray kVoiceHarnessPage = R"(
import QtQuick
import Vandrel
ActivityRegistryScope {
    id: harness

    property var recorded: []
    property string layout: "desktopMessage"
    property bool sending: false

    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    ChatComposer {
        id: composer

        objectName: "harness-composer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        controller: InlineImageController {}
        viewHeight: harness.height
        submitOnEnter: harness.layout === "desktopMessage"
        layout: harness.layout
        sending: harness.sending
        offersAttach: true
        offersScreenshot: true
        offersVoiceMessages: true
    }

    Connections {
        target: composer.composerVoice
        function onVoiceMessageRecorded(path, durationMs) { harness.recorded.push(durationMs) }
    }
}
)";

// Holds its permission answer until released when asked to; writes a little into its file.
class HarnessVoiceRecorder : public VoiceMessageRecorder {
    Q_OBJECT
public:
    // Has to be set before the click that starts a recording, since hasPermission reads it once on
    // entry.
    bool holdPermission = false;
    // Counts calls to start, so 0 proves that a cancelled start never reached the recorder.
    int starts = 0;
    QString path;

    // Wakes whoever is already suspended in hasPermission. The signal isn't remembered, so a
    // request made afterwards waits for another one while holdPermission is set.
    void answer() { Q_EMIT answered(); }

    // With the hold on, the coroutine suspends here and leaves its caller in the starting state.
    // The answer is always yes; a refusal is not modelled.
    QCoro::Task<bool> hasPermission() override
    {
        if (holdPermission)
            co_await qCoro(this, &HarnessVoiceRecorder::answered);
        co_return true;
    }
    // Creates a real file, because the tests judge sending and cancelling by what is left in the
    // folder. The stream closes when the coroutine ends.
    QCoro::Task<> start(QString file) override
    {
        ++starts;
        path = file;
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write("m4a");
        co_return;
    }
    // Hands back the path of the latest start and leaves the file alone.
    QCoro::Task<std::optional<QString>> stop() override { co_return std::optional<QString>(path); }
    // Deletes nothing, so a folder found empty after a cancel shows that the code under test
    // removed the file.
    QCoro::Task<> cancel() override { co_return; }

Q_SIGNALS:
    void answered();
};

// Scene coordinates are what the QTest mouse functions take as a position in the window.
QPoint voiceCentreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// One complete setup per test. Member order matters: the clock comes before what refers to it, and
// the scene comes last, so it is destroyed before the controller, the folder and the clock.
struct VoiceHarness {
    FakeClock clock;
    ScopedClock scopedClock{clock};
    QTemporaryDir folder;
    // Borrowed: the controller owns the recorder, so this pointer is good only as long as the
    // controller lives.
    HarnessVoiceRecorder* recorder = nullptr;
    std::unique_ptr<VoiceMessageController> controller;
    QmlScene scene;
    // This and state belong to the scene, which looks them up by object name.
    ComposerVoiceState* voice = nullptr;
    ChatComposerState* state = nullptr;
    QStringList notices;

    // Builds the controller around the fake recorder, then sets the layout and attaches the
    // controller to the composer. The default is the desktop layout; mobile tests pass their own
    // name and a narrow size.
    explicit VoiceHarness(const char* layout = "desktopMessage", QSize size = QSize(900, 760))
        : scene(kVoiceHarnessPage, size)
    {
        auto owned = std::make_unique<HarnessVoiceRecorder>();
        recorder = owned.get();
        const QString path = folder.path();
        controller = std::make_unique<VoiceMessageController>(
            std::move(owned), [path] { return path; }, &clock);
        QObject::connect(controller.get(), &VoiceMessageController::notice,
                         [this](const QString& text) { notices << text; });
        if (!scene.root())
            return;
        scene.root()->setProperty("layout", QString::fromLatin1(layout));
        voice = scene.find<ComposerVoiceState>("chat-composer-voice");
        state = scene.find<ChatComposerState>("chat-composer-state");
        voice->setRecorder(controller.get());
        // The text field gets the focus because key presses go to the focused item, which the
        // Escape test relies on.
        if (QTest::qWaitForWindowExposed(&scene.window()) && state->field())
            state->field()->forceActiveFocus();
    }
    // Runs before any member is destroyed, so the composer lets go of the controller while both
    // still exist.
    ~VoiceHarness() { voice->setRecorder(nullptr); }

    // Several items can share an object name, so a visible one wins. Failing that the first match
    // is returned, which lets a test read a hidden item's properties; null means there is no
    // match.
    QQuickItem* item(const char* name) const
    {
        const QList<QQuickItem*> all = scene.root()->findChildren<QQuickItem*>(QString::fromLatin1(name));
        for (QQuickItem* candidate : all) {
            if (candidate->isVisible())
                return candidate;
        }
        return all.isEmpty() ? nullptr : all.first();
    }
    bool shown(const char* name) const
    {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // Grabbing renders a frame at once, which brings layout and visibility up to date; the picture
    // itself is dropped.
    void settle() { scene.window().grabWindow(); }
    // Settles first, since the click point is computed from the item's current geometry. A failed
    // check here records the failure but returns only from this helper, not from the calling test.
    void click(const char* name)
    {
        settle();
        QQuickItem* target = item(name);
        QVERIFY2(target && target->isVisible(), name);
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, voiceCentreOf(target));
    }
    QVariantList recorded() const { return scene.root()->property("recorded").toList(); }
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files); }
    // The waveforms stand still at one phase, so the screenshots show the same bars each time.
    void freezeWaveforms()
    {
        // The search begins at the window's content item, above the page root, so a waveform
        // outside the page can be reached too.
        for (QQuickItem* wave :
             scene.root()->window()->contentItem()->findChildren<QQuickItem*>("composer-voice-waveform")) {
            // The animation is switched off before the phase is written, so it can't overwrite the
            // fixed value.
            wave->setProperty("animating", false);
            wave->setProperty("t", 0.3);
        }
    }
    // False means either that the glyph marks didn't appear, in which case nothing is saved, or
    // that saving failed. The wait below is real time and leaves the fake clock alone, so a
    // screenshot doesn't lengthen a recording.
    [[nodiscard]] bool screenshot(const char* name)
    {
        freezeWaveforms();
        // The hold button eases its colours in over 120 ms.
        QTest::qWait(300);
        if (!SceneGraphRun::waitForMarks(scene.window(), scene.root(), QStringLiteral("composer-glyph"),
                                         Theme::background()))
            return false;
        return scene.window().grabWindow().save(
            SceneGraphRun::screenshotPath(scene.window(), QString::fromLatin1(name)));
    }
};

} // namespace

// Qt Test runs the private slots in order and feeds a test from the slot of the same name ending
// in _data. Each test that needs a composer builds its own harness, so no recording carries over.
class TestComposerVoiceView : public QObject {
    Q_OBJECT

public:
    // Qt Test calls this before the application object exists, early enough for settings that must
    // precede it.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void initTestCase();
    void theClock_data();
    void theClock();
    void theDesktopMicrophoneRecordsAndSends();
    void cancelAlwaysWorksAndSendWaitsForTheSend();
    void escapeDuringTheStartCancelsIt();
    void twoQuickClicksStartOneRecording();
    void noMicrophoneWithoutARecorder();
    void holdToTalk_data();
    void holdToTalk();
    void aSecondFingerIsIgnored();
    void aShortPressSendsNothing();
    void theSixtySecondStopEndsTheGesture();
    void theHoldButtonTakesRealPresses();
};

// A failure here skips all the tests, so a page that doesn't load or a wrong scene graph shows up
// once, not in every test.
void TestComposerVoiceView::initTestCase()
{
    VoiceHarness probe;
    QVERIFY(probe.scene.root());
    QVERIFY(SceneGraphRun::drawsAsRequested(probe.scene.window()));
}

// Minus 1 is a marker for no start time, not a duration. 5400 and 59999 show that part seconds are
// cut off, not rounded, and 75000 that the display is capped.
void TestComposerVoiceView::theClock_data()
{
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << -1 << "00:00";
    QTest::newRow("just begun") << 999 << "00:00";
    QTest::newRow("five seconds") << 5400 << "00:05";
    QTest::newRow("59 seconds") << 59999 << "00:59";
    QTest::newRow("stops at one minute") << 75000 << "01:00";
    QTest::newRow("clock set back") << -5000 << "00:00";
}

void TestComposerVoiceView::theClock()
{
    QFETCH(int, elapsedMs);
    QFETCH(QString, text);
    // A fixed now keeps the result independent of the real time. The start is counted back from
    // it, so -5000 gives a start at 10:00:05, later than now, and the text must still be zero.
    const QDateTime now(QDate(2026, 3, 14), QTime(10, 0));
    const std::optional<QDateTime> start =
        elapsedMs == -1 ? std::nullopt : std::optional<QDateTime>(now.addMSecs(-elapsedMs));
    QCOMPARE(voiceMessageElapsedText(start, now), text);
}

// The whole desktop path by mouse: start, watch the clock, send, and get the idle composer back.
void TestComposerVoiceView::theDesktopMicrophoneRecordsAndSends()
{
    VoiceHarness h;
    QVERIFY(h.shown("composer-mic"));
    QCOMPARE(h.item("composer-mic")->property("label").toString(), QStringLiteral("录制语音消息"));
    QVERIFY(h.screenshot("composer-voice-idle-desktop.png"));
    h.click("composer-mic");
    // Starting passes through coroutines, so the state is awaited, not read straight after the
    // click.
    QVERIFY(waitFor([&h] { return h.voice->recording(); }));
    h.settle();
    QVERIFY(h.shown("desktop-voice-recording-toolbar"));
    QVERIFY(!h.shown("composer-emoji"));
    QVERIFY(!h.shown("composer-send"));
    // Reads the name a screen reader would get. Without an accessible interface it returns an
    // empty string, so the comparison fails cleanly.
    const auto accessibleName = [&h](const char* name) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(h.item(name));
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    QCOMPARE(accessibleName("desktop-voice-recording-toolbar"), QStringLiteral("正在录制语音消息"));
    QCOMPARE(accessibleName("composer-voice-cancel"), QStringLiteral("取消录音"));
    QCOMPARE(accessibleName("composer-voice-send"), QStringLiteral("发送语音消息"));
    QCOMPARE(accessibleName("composer-voice-elapsed"), QStringLiteral("录音时长 00:00"));
    QCOMPARE(h.item("composer-voice-elapsed")->property("text").toString(), QStringLiteral("00:00"));
    h.clock.advance(7s);
    // Read right after the advance with no wait, so the clock has to update the text within the
    // call.
    QCOMPARE(h.item("composer-voice-elapsed")->property("text").toString(), QStringLiteral("00:07"));
    QVERIFY(h.screenshot("composer-voice-recording-desktop.png"));

    h.click("composer-voice-send");
    QVERIFY(waitFor([&h] { return h.recorded().size() == 1; }));
    // Exactly 7000, as only the 7 s advance counts and the real time spent on the screenshot
    // doesn't.
    QCOMPARE(h.recorded().first().toLongLong(), 7000);
    h.settle();
    QVERIFY(!h.shown("desktop-voice-recording-toolbar"));
    QVERIFY(h.shown("composer-mic"));
    // The file is the room screen's now.
    QCOMPARE(h.files().size(), 1);
}

void TestComposerVoiceView::cancelAlwaysWorksAndSendWaitsForTheSend()
{
    VoiceHarness h;
    h.click("composer-mic");
    QVERIFY(waitFor([&h] { return h.voice->recording(); }));
    h.clock.advance(2s);
    h.scene.root()->setProperty("sending", true);
    h.settle();
    QVERIFY(!h.item("composer-voice-send")->isEnabled());
    // The click is made although the button is disabled; draining the events gives a wrongly
    // accepted send time to show before recording is checked.
    h.click("composer-voice-send");
    drainEvents();
    QVERIFY(h.voice->recording());
    QVERIFY(h.screenshot("composer-voice-recording-sending-desktop.png"));
    // sending is still true here, so this proves that cancel doesn't depend on it.
    h.click("composer-voice-cancel");
    QVERIFY(waitFor([&h] { return !h.voice->recording(); }));
    QVERIFY(h.recorded().isEmpty());
    QVERIFY(h.files().isEmpty());
}

void TestComposerVoiceView::escapeDuringTheStartCancelsIt()
{
    VoiceHarness h;
    h.recorder->holdPermission = true;
    h.click("composer-mic");
    // No wait here: the click itself must enter the starting state, while permission is still
    // pending.
    QVERIFY(h.voice->starting());
    // Clicking the microphone must leave the focus in the field, or the Escape below would go
    // elsewhere.
    QVERIFY(h.state->field()->hasActiveFocus());
    QTest::keyClick(&h.scene.window(), Qt::Key_Escape);
    QVERIFY(!h.voice->starting());
    // The permission comes after the cancel. The resumed start has to notice that it was given up
    // and stop before calling the recorder.
    h.recorder->answer();
    drainEvents();
    h.settle();
    QVERIFY(!h.voice->recording());
    QVERIFY(!h.shown("desktop-voice-recording-toolbar"));
    QCOMPARE(h.recorder->starts, 0);
    QVERIFY(h.files().isEmpty());
}

void TestComposerVoiceView::twoQuickClicksStartOneRecording()
{
    VoiceHarness h;
    h.recorder->holdPermission = true;
    h.click("composer-mic");
    // Permission is held, so this click falls within the first start. One answer would wake both
    // if two were waiting, and starts would then reach 2.
    h.click("composer-mic");
    h.recorder->answer();
    QVERIFY(waitFor([&h] { return h.voice->recording(); }));
    drainEvents();
    QCOMPARE(h.recorder->starts, 1);
    // Ends the recording so that the harness isn't torn down in the middle of it.
    h.click("composer-voice-cancel");
    QVERIFY(waitFor([&h] { return !h.voice->recording(); }));
}

void TestComposerVoiceView::noMicrophoneWithoutARecorder()
{
    VoiceHarness h;
    h.voice->setRecorder(nullptr);
    h.settle();
    QVERIFY(!h.shown("composer-mic"));
    // Calls the state directly, past the hidden button, to show that the state refuses by itself.
    h.voice->startRecording();
    QVERIFY(!h.voice->starting());
}

// 63 and 64 pin the threshold, with 64 itself cancelling. The 70 then 30 row shows that arming can
// be undone, and the last row stays at 10 so that only the pointer cancel can stop the send.
void TestComposerVoiceView::holdToTalk_data()
{
    QTest::addColumn<QList<int>>("moves"); // how far up from where it went down, in order
    QTest::addColumn<bool>("cancelByPointer");
    QTest::addColumn<bool>("sends");
    QTest::newRow("63 px up sends") << QList<int>{20, 63} << false << true;
    QTest::newRow("64 px up cancels") << QList<int>{20, 64} << false << false;
    QTest::newRow("70 up then back to 30 sends") << QList<int>{70, 30} << false << true;
    QTest::newRow("pointer cancel never sends") << QList<int>{10} << true << false;
}

void TestComposerVoiceView::holdToTalk()
{
    QFETCH(QList<int>, moves);
    QFETCH(bool, cancelByPointer);
    QFETCH(bool, sends);
    VoiceHarness h("mobileMessage", QSize(390, 760));
    QVERIFY(h.shown("composer-mic"));
    QCOMPARE(h.item("composer-mic")->property("label").toString(), QStringLiteral("按住说话"));
    // In the mobile layout this click only switches to voice mode; recording begins with the press
    // on the hold button.
    h.click("composer-mic");
    QVERIFY(h.voice->mobileVoiceMode());
    h.settle();
    QVERIFY(h.shown("mobile-voice-hold"));
    QVERIFY(!h.shown("mobile-message-input"));
    QCOMPARE(h.item("composer-mic")->property("label").toString(), QStringLiteral("切换到文字输入"));
    QCOMPARE(h.voice->holdText(), QStringLiteral("按住 说话"));

    // Arguments are a pointer id and a vertical position that shrinks upwards, so 63 up is 437 and
    // 64 up is 436.
    h.voice->pointerDown(1, 500);
    QVERIFY(waitFor([&h] { return h.voice->recording(); }));
    QCOMPARE(h.voice->holdText(), QStringLiteral("松开发送"));
    h.settle();
    QVERIFY(h.shown("mobile-voice-recording-overlay"));
    // Long enough that the minimum press length can't be what decides the outcome.
    h.clock.advance(3s);
    // Limits each row to one picture. In the 70 then 30 row it is taken at 70, and the flag stays
    // set, so the plain hold isn't shot afterwards.
    bool armedShot = false;
    for (int up : moves) {
        h.voice->pointerMove(1, 500 - up);
        QCOMPARE(h.voice->holdCancelArmed(), up >= 64);
        QCOMPARE(h.voice->holdText(), up >= 64 ? QStringLiteral("松开取消") : QStringLiteral("松开发送"));
        if (up >= 64 && !armedShot) {
            QCOMPARE(h.voice->overlayHint(), QStringLiteral("松开取消"));
            QVERIFY(h.screenshot("composer-voice-hold-armed-mobile.png"));
            armedShot = true;
        }
    }
    if (!armedShot && !cancelByPointer) {
        QCOMPARE(h.voice->overlayHint(), QStringLiteral("上滑取消，松开发送"));
        QVERIFY(h.screenshot("composer-voice-hold-mobile.png"));
    }
    if (cancelByPointer)
        h.voice->pointerCancel(1);
    else
        h.voice->pointerUp(1);
    QVERIFY(waitFor([&h] { return !h.voice->recording(); }));
    // Lets a late or unwanted delivery arrive before the messages are counted.
    drainEvents();
    h.settle();
    QVERIFY(!h.shown("mobile-voice-recording-overlay"));
    QCOMPARE(h.voice->holdText(), QStringLiteral("按住 说话"));
    QCOMPARE(h.recorded().size(), sends ? 1 : 0);
    // A sent recording keeps its file, and a cancelled one must have it removed.
    QCOMPARE(h.files().size(), sends ? 1 : 0);
}

void TestComposerVoiceView::aSecondFingerIsIgnored()
{
    VoiceHarness h("mobileMessage", QSize(390, 760));
    h.click("composer-mic");
    h.voice->pointerDown(1, 500);
    QVERIFY(waitFor([&h] { return h.voice->recording(); }));
    // The second finger then rises from 480 to 300, far past 64 px, so only its id can explain why
    // nothing arms. Lifting it mustn't end the recording either.
    h.voice->pointerDown(2, 480);
    h.voice->pointerMove(2, 300);
    QVERIFY(!h.voice->holdCancelArmed());
    h.voice->pointerUp(2);
    drainEvents();
    QVERIFY(h.voice->recording());
    QVERIFY(h.recorded().isEmpty());
    h.clock.advance(2s);
    h.voice->pointerUp(1);
    QVERIFY(waitFor([&h] { return h.recorded().size() == 1; }));
}

void TestComposerVoiceView::aShortPressSendsNothing()
{
    VoiceHarness h("mobileMessage", QSize(390, 760));
    h.click("composer-mic");
    h.voice->pointerDown(1, 500);
    QVERIFY(waitFor([&h] { return h.voice->recording(); }));
    // One millisecond below the shortest press that counts.
    h.clock.advance(599ms);
    h.voice->pointerUp(1);
    QVERIFY(waitFor([&h] { return !h.voice->recording(); }));
    drainEvents();
    QVERIFY(h.recorded().isEmpty());
    // The notice comes from the controller, through the connection made in the harness
    // constructor.
    QCOMPARE(h.notices, QStringList{"说话时间太短"});
    QVERIFY(h.files().isEmpty());
}

void TestComposerVoiceView::theSixtySecondStopEndsTheGesture()
{
    VoiceHarness h("mobileMessage", QSize(390, 760));
    // Watches the controller's own signal, while recorded() fills from the composer's. The two
    // together show which route a recording took.
    QSignalSpy delivered(h.controller.get(), &VoiceMessageController::recordingReady);
    h.click("composer-mic");
    h.voice->pointerDown(1, 500);
    QVERIFY(waitFor([&h] { return h.voice->recording(); }));
    h.clock.advance(60s);
    drainEvents();
    // The recorder stopped by itself: the overlay goes while the finger is still down, and the
    // recording reaches the room screen once, through the recorder.
    QVERIFY(!h.voice->recording());
    QVERIFY(!h.voice->overlayVisible());
    QCOMPARE(h.voice->holdText(), QStringLiteral("按住 说话"));
    QCOMPARE(delivered.count(), 1);
    // The finger lifts after the recording is already over, and this must not deliver it again by
    // either route.
    h.voice->pointerUp(1);
    drainEvents();
    QVERIFY(h.recorded().isEmpty());
    QCOMPARE(delivered.count(), 1);
}

// The other mobile tests call the pointer methods directly; this one goes through the button's own
// mouse handling, which must pass on the press, the moves and the release.
void TestComposerVoiceView::theHoldButtonTakesRealPresses()
{
    VoiceHarness h("mobileMessage", QSize(390, 760));
    h.click("composer-mic");
    h.settle();
    QQuickItem* hold = h.item("mobile-voice-hold");
    QVERIFY(hold && hold->isVisible());
    const QPoint centre = voiceCentreOf(hold);
    QTest::mousePress(&h.scene.window(), Qt::LeftButton, {}, centre);
    QVERIFY(waitFor([&h] { return h.voice->recording(); }));
    QVERIFY(h.voice->holdPressed());
    h.clock.advance(1500ms);
    // 80 px up is past the threshold of 64, and the move back to 10 px disarms it before the
    // release.
    QTest::mouseMove(&h.scene.window(), centre - QPoint(0, 80));
    QVERIFY(h.voice->holdCancelArmed());
    QTest::mouseMove(&h.scene.window(), centre - QPoint(0, 10));
    QVERIFY(!h.voice->holdCancelArmed());
    QTest::mouseRelease(&h.scene.window(), Qt::LeftButton, {}, centre - QPoint(0, 10));
    QVERIFY(waitFor([&h] { return h.recorded().size() == 1; }));
    // Only the 1500 ms advance counts; the real time taken by the mouse events adds nothing.
    QCOMPARE(h.recorded().first().toLongLong(), 1500);
}

// Supplies main, which creates the application and runs the slots. The moc include that follows is
// needed because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestComposerVoiceView)
#include "tst_composer_voice_view.moc"
