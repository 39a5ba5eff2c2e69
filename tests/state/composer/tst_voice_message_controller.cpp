// The voice-message recorder of a room over a fake audio recorder and a fake clock: the 600 ms
// and 60 s limits, the one recording of the process, cancels during the permission question
// and during the start, the lifecycle, the notices, and the recording's file: made exclusively
// in the private folder with mode 0600 and never left behind by a recording that is not sent.
#include "fake_clock.h"
#include "state/composer/voice_message_controller.h"
#include "test_wait.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// Records nothing real: writes a few bytes into the file it is given, and can hold its
// permission answer or its start until the test releases it.
class FakeVoiceMessageRecorder : public VoiceMessageRecorder {
    Q_OBJECT
public:
    bool permitted = true;
    // When set, hasPermission() stays suspended until answerPermission() is called. It has to be
    // set before the controller starts.
    bool holdPermission = false;
    bool holdStart = false;
    bool failStart = false;
    bool stopGivesNothing = false;
    int starts = 0;
    int stops = 0;
    int cancels = 0;
    QString recordingPath;

    void answerPermission() { Q_EMIT permissionAnswered(); }
    void finishStart() { Q_EMIT startFinished(); }

    // permitted is read after the wait, so the answer is the one in force when the question is
    // answered.
    QCoro::Task<bool> hasPermission() override
    {
        if (holdPermission)
            co_await qCoro(this, &FakeVoiceMessageRecorder::permissionAnswered);
        co_return permitted;
    }
    QCoro::Task<> start(QString path) override
    {
        // Counted, and the path noted, before any wait or failure. A test can therefore take
        // starts == 1 as the sign that a held start is under way.
        ++starts;
        recordingPath = path;
        if (holdStart)
            co_await qCoro(this, &FakeVoiceMessageRecorder::startFinished);
        // Thrown before this fake touches the file, so a file found after a failed start could
        // only come from the controller.
        if (failStart)
            throw std::runtime_error("no input device");
        // Opening a file that exists leaves its mode alone, so the 0600 check sees the mode the
        // controller created it with. Append adds the bytes without truncating.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write("ftypM4A audio");
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        ++stops;
        // The file written by start() is still on disk in this case, so the controller has to
        // delete it by the path it chose itself.
        if (stopGivesNothing)
            co_return std::nullopt;
        co_return std::optional<QString>(recordingPath);
    }
    // Only counts the call and leaves the file in place, so a folder found empty after a cancel
    // was emptied by the controller.
    QCoro::Task<> cancel() override
    {
        ++cancels;
        co_return;
    }

Q_SIGNALS:
    void permissionAnswered();
    void startFinished();
};

// A controller with its fake recorder, a private folder and a fake clock.
struct VoiceMessageRig {
    QTemporaryDir folder;
    FakeClock clock;
    // Not owned: the controller holds the recorder, and this pointer dangles once the controller
    // is destroyed.
    FakeVoiceMessageRecorder* recorder = nullptr;
    std::unique_ptr<VoiceMessageController> controller;
    QStringList notices;

    VoiceMessageRig()
    {
        auto owned = std::make_unique<FakeVoiceMessageRecorder>();
        // Taken before the move below, after which owned is null.
        recorder = owned.get();
        const QString path = folder.path();
        controller = std::make_unique<VoiceMessageController>(
            std::move(owned), [path] { return path; }, &clock);
        QObject::connect(controller.get(), &VoiceMessageController::notice,
                         [this](const QString& text) { notices << text; });
    }

    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files); }
};

// lstat() does not follow a symbolic link, so a link in place of the file would show its own mode.
// The mask drops the file type: 0100600 for a regular file becomes 0600. The -1 for a failed call
// equals no mode.
int voiceFileMode(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Starts `task` and keeps its outcome for the test to look at later.
template <typename T> struct PendingVoiceTask {
    std::shared_ptr<detail::TaskOutcome<T>> outcome = std::make_shared<detail::TaskOutcome<T>>();
    // A QCoro task runs as soon as it is called, so by the time it arrives here it has already
    // reached its first wait or its end.
    explicit PendingVoiceTask(QCoro::Task<T> task) { detail::collectOutcome(std::move(task), outcome); }
    bool done() const { return outcome->done; }
    // Dereferences an optional, so it may be called only after done() is true and the task ended
    // with a value.
    T value() const { return *outcome->value; }
};

} // namespace

class TestVoiceMessageController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test and each data row, when the rigs local to it are already gone. A
    // controller that kept the process-wide slot is reported here instead of disturbing the next
    // test.
    void cleanup() { QCOMPARE(VoiceMessageController::active(), nullptr); }
    void startRecordsIntoAPrivateFile();
    void stopAfter_data();
    void stopAfter();
    void theSixtySecondStopDeliversThroughTheSignal();
    void aSecondRoomCannotStartWhileOneRecords();
    void cancelDuringThePermissionQuestion();
    void cancelDuringTheStart();
    void lifecycle_data();
    void lifecycle();
    void failures_data();
    void failures();
    void disposeDuringTheStopDeletesTheFile();
    void destroyingTheControllerLeavesNoFile();
};

void TestVoiceMessageController::startRecordsIntoAPrivateFile()
{
    VoiceMessageRig rig;
    QSignalSpy phases(rig.controller.get(), &VoiceMessageController::phaseChanged);
    QVERIFY(awaitTask(rig.controller->start()));
    QVERIFY(rig.controller->isRecording());
    QCOMPARE(VoiceMessageController::active(), rig.controller.get());
    // Exact equality is possible because the fake clock has not moved since the start.
    QCOMPARE(rig.controller->startedAt(), std::optional(rig.clock.now()));
    QVERIFY(phases.count() >= 1);
    // "voice-" and the microseconds of the start, in the folder given, made for this
    // recording alone: readable by its owner only.
    const QString expected =
        rig.folder.path() + "/voice-" + QString::number(rig.clock.now().toMSecsSinceEpoch() * 1000) + ".m4a";
    // The name can be worked out beforehand because the clock stands still. It counts
    // milliseconds, so the microseconds in the name end in 000.
    QCOMPARE(rig.recorder->recordingPath, expected);
    QCOMPARE(voiceFileMode(expected), 0600);

    // A second start of the same controller is refused while it records.
    QVERIFY(!awaitTask(rig.controller->start()));
    // Still one: the second start was refused before it reached the recorder, so the running
    // recording was not disturbed.
    QCOMPARE(rig.recorder->starts, 1);
    awaitTask(rig.controller->cancel());
    QVERIFY(rig.files().isEmpty());
}

// 599 and 600 ms stand on both sides of the minimum, and 75 s lies beyond the maximum, where the
// reported length is cut to 60000 ms.
void TestVoiceMessageController::stopAfter_data()
{
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<qint64>("durationMs"); // -1: no recording

    QTest::newRow("599 ms is too short") << 599 << qint64(-1);
    QTest::newRow("600 ms records") << 600 << qint64(600);
    QTest::newRow("42.5 s") << 42500 << qint64(42500);
    QTest::newRow("75 s reports 60 s") << 75000 << qint64(60000);
}

void TestVoiceMessageController::stopAfter()
{
    QFETCH(int, elapsedMs);
    QFETCH(qint64, durationMs);
    VoiceMessageRig rig;
    QVERIFY(awaitTask(rig.controller->start()));
    // Moved without firing timers, so the 60 s stop does not come first.
    rig.clock.setNow(rig.clock.now().addMSecs(elapsedMs));
    const std::optional<VoiceMessageRecording> recording = awaitTask(rig.controller->stop());
    QVERIFY(!rig.controller->isRecording());
    QCOMPARE(VoiceMessageController::active(), nullptr);
    if (durationMs < 0) {
        QVERIFY(!recording.has_value());
        QCOMPARE(rig.notices, QStringList{"说话时间太短"});
        // A recording that is too short is ended through the recorder's cancel(), and its file has
        // to be gone as well.
        QCOMPARE(rig.recorder->cancels, 1);
        QVERIFY(rig.files().isEmpty());
        // The checks below dereference the recording, which is empty in this row.
        return;
    }
    QVERIFY(recording.has_value());
    QCOMPARE(recording->durationMs, durationMs);
    QCOMPARE(recording->path, rig.recorder->recordingPath);
    // The file is the taker's now.
    QVERIFY(QFile::exists(recording->path));
    QVERIFY(rig.notices.isEmpty());
}

void TestVoiceMessageController::theSixtySecondStopDeliversThroughTheSignal()
{
    VoiceMessageRig rig;
    QSignalSpy ready(rig.controller.get(), &VoiceMessageController::recordingReady);
    QVERIFY(awaitTask(rig.controller->start()));
    // One millisecond before the limit the recording must still run; the next advance reaches
    // exactly 60000 ms.
    rig.clock.advance(59999ms);
    QVERIFY(rig.controller->isRecording());
    rig.clock.advance(1ms);
    // Lets the work that the timer started finish before the signals are counted.
    drainEvents();
    QCOMPARE(ready.count(), 1);
    // The spy keeps signal arguments as QVariant, so the recording has to be taken out by its
    // type.
    const auto recording = ready.at(0).at(0).value<VoiceMessageRecording>();
    QCOMPARE(recording.durationMs, qint64(60000));
    QVERIFY(QFile::exists(recording.path));
    QVERIFY(!rig.controller->isRecording());
    // A later stop (the user's release) adds nothing.
    QVERIFY(!awaitTask(rig.controller->stop()).has_value());
    // Well past another full minute, so a timer left running after the first stop would show up as
    // a second signal.
    rig.clock.advance(120s);
    QCOMPARE(ready.count(), 1);
    // The later stop() found nothing to end and did not reach the recorder again.
    QCOMPARE(rig.recorder->stops, 1);
}

void TestVoiceMessageController::aSecondRoomCannotStartWhileOneRecords()
{
    VoiceMessageRig first;
    VoiceMessageRig second;
    // Watches the refused start from the beginning: it must not pass through a starting phase and
    // back.
    QSignalSpy secondPhases(second.controller.get(), &VoiceMessageController::phaseChanged);
    QVERIFY(awaitTask(first.controller->start()));
    QVERIFY(!awaitTask(second.controller->start()));
    QCOMPARE(second.recorder->starts, 0);
    QCOMPARE(secondPhases.count(), 0);
    // The refusal is silent; the caller learns of it from the false result alone.
    QVERIFY(second.notices.isEmpty());
    QCOMPARE(VoiceMessageController::active(), first.controller.get());
    QVERIFY(first.controller->isRecording());

    // Once the first is back to idle, the second may record.
    awaitTask(first.controller->cancel());
    QVERIFY(awaitTask(second.controller->start()));
    // Ends the recording, so that the second controller gives the slot back within the test.
    awaitTask(second.controller->cancel());
}

void TestVoiceMessageController::cancelDuringThePermissionQuestion()
{
    VoiceMessageRig rig;
    rig.recorder->holdPermission = true;
    // The task is now suspended in hasPermission(), which is why isStarting() can be checked at
    // once, without waiting.
    PendingVoiceTask<bool> start(rig.controller->start());
    QVERIFY(rig.controller->isStarting());
    // Another room cannot take the slot meanwhile.
    VoiceMessageRig other;
    // The slot is taken when the start begins, not when the microphone opens. Otherwise two rooms
    // could both be asking and then both record.
    QVERIFY(!awaitTask(other.controller->start()));

    // Completes while the question is still open, so a cancel must not wait for the answer.
    awaitTask(rig.controller->cancel());
    // The late answer is yes, as permitted is still true. The resumed start has to notice the
    // cancel by itself, or it would go on to record.
    rig.recorder->answerPermission();
    QVERIFY(waitFor([&start] { return start.done(); }));
    QVERIFY(!start.value());
    // The recorder was never started, so there is no input to close and no file to delete.
    QCOMPARE(rig.recorder->starts, 0);
    QVERIFY(!rig.controller->isStarting());
    QVERIFY(!rig.controller->isRecording());
    QVERIFY(rig.files().isEmpty());
    QVERIFY(rig.notices.isEmpty());
}

void TestVoiceMessageController::cancelDuringTheStart()
{
    VoiceMessageRig rig;
    rig.recorder->holdStart = true;
    PendingVoiceTask<bool> start(rig.controller->start());
    // Waits until the recorder is really inside its start. A cancel before that would repeat the
    // permission case instead.
    QVERIFY(waitFor([&rig] { return rig.recorder->starts == 1; }));
    awaitTask(rig.controller->cancel());
    // The resumed fake now opens the path and writes to it, which creates the file anew if the
    // cancel had already deleted it. The file therefore has to be gone after the start finishes,
    // not just after the cancel.
    rig.recorder->finishStart();
    QVERIFY(waitFor([&start] { return start.done(); }));
    QVERIFY(!start.value());
    // Exactly one, although both the cancel and the resumed start have a reason to end the
    // recorder.
    QCOMPARE(rig.recorder->cancels, 1);
    QVERIFY(!rig.controller->isRecording());
    QVERIFY(rig.files().isEmpty());
}

// Losing the foreground as inactive or paused ends the recording; resumed and hidden leave it
// running.
void TestVoiceMessageController::lifecycle_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("cancels");
    QTest::newRow("inactive") << int(AppLifecycleState::inactive) << true;
    QTest::newRow("paused") << int(AppLifecycleState::paused) << true;
    QTest::newRow("resumed") << int(AppLifecycleState::resumed) << false;
    QTest::newRow("hidden") << int(AppLifecycleState::hidden) << false;
}

void TestVoiceMessageController::lifecycle()
{
    QFETCH(int, state);
    QFETCH(bool, cancels);
    VoiceMessageRig rig;
    QVERIFY(awaitTask(rig.controller->start()));
    rig.controller->onAppLifecycle(AppLifecycleState(state));
    // onAppLifecycle() gives the test no task to await, so the cancel it may start is given time
    // to finish here.
    drainEvents();
    QCOMPARE(rig.controller->isRecording(), !cancels);
    QCOMPARE(rig.files().isEmpty(), cancels);
    QCOMPARE(rig.recorder->cancels, cancels ? 1 : 0);
    QVERIFY(rig.notices.isEmpty());
    // Ends the recording in the rows that kept it. In the others the controller is already idle
    // and the call must do no harm.
    awaitTask(rig.controller->cancel());
}

void TestVoiceMessageController::failures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("notice");
    // Tells whether start() itself succeeds. Only the last row gets that far and fails at the
    // stop.
    QTest::addColumn<bool>("started");
    QTest::newRow("microphone denied") << "denied"
                                       << "需要麦克风权限，请到系统设置开启" << false;
    QTest::newRow("recorder start fails") << "start"
                                          << "录音启动失败" << false;
    QTest::newRow("no private folder") << "folder"
                                       << "录音启动失败" << false;
    QTest::newRow("stop gives no file") << "stop"
                                        << "录音失败，请重试" << true;
}

void TestVoiceMessageController::failures()
{
    QFETCH(QString, failure);
    QFETCH(QString, notice);
    QFETCH(bool, started);
    // Built by hand and not from VoiceMessageRig, because the rig hands its own folder to the
    // controller and one row needs none.
    QTemporaryDir folder;
    FakeClock clock;
    auto owned = std::make_unique<FakeVoiceMessageRecorder>();
    FakeVoiceMessageRecorder* recorder = owned.get();
    recorder->permitted = failure != "denied";
    recorder->failStart = failure == "start";
    recorder->stopGivesNothing = failure == "stop";
    const QString path = failure == "folder" ? QString() : folder.path();
    VoiceMessageController controller(
        std::move(owned), [path] { return path; }, &clock);
    QStringList notices;
    connect(&controller, &VoiceMessageController::notice,
            [&notices](const QString& text) { notices << text; });

    QCOMPARE(awaitTask(controller.start()), started);
    if (started) {
        // Three seconds are past the minimum, so the stop fails for want of a file and not with
        // the notice for a short recording.
        clock.setNow(clock.now().addSecs(3));
        QVERIFY(!awaitTask(controller.stop()).has_value());
    }
    // One failure gives one notice: the step that fails and the clean-up after it must not both
    // report.
    QCOMPARE(notices, QStringList{notice});
    QVERIFY(!controller.isRecording());
    QVERIFY(!controller.isStarting());
    QCOMPARE(VoiceMessageController::active(), nullptr);
    // In the stop row the recorder has written a file but names none, so this also covers a
    // deletion by the controller's own path.
    QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

void TestVoiceMessageController::disposeDuringTheStopDeletesTheFile()
{
    VoiceMessageRig rig;
    QVERIFY(awaitTask(rig.controller->start()));
    // Long enough to be a valid recording, so the empty result of the later stop() comes from the
    // disposal and not from the minimum.
    rig.clock.setNow(rig.clock.now().addSecs(2));
    rig.controller->dispose();
    // Disposed: the recording was cancelled and nothing more is handed out or notified.
    drainEvents();
    QVERIFY(!awaitTask(rig.controller->stop()).has_value());
    QVERIFY(rig.files().isEmpty());
    // Disposal is final: the slot is free, yet this controller does not start again.
    QVERIFY(!awaitTask(rig.controller->start()));
}

void TestVoiceMessageController::destroyingTheControllerLeavesNoFile()
{
    VoiceMessageRig rig;
    QVERIFY(awaitTask(rig.controller->start()));
    QCOMPARE(rig.files().size(), 1);
    // The folder is checked right after this with no events processed between, so the deletion has
    // to happen within the destructor. rig.recorder dangles from here on.
    rig.controller.reset();
    QVERIFY(rig.files().isEmpty());
    QCOMPARE(VoiceMessageController::active(), nullptr);
}

QTEST_GUILESS_MAIN(TestVoiceMessageController)
#include "tst_voice_message_controller.moc"
