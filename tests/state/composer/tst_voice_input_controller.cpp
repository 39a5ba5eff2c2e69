// Speech input over a fake recorder and a fake transcriber: one active controller in the
// process (while it records and while it transcribes), the 600 ms minimum, the outcomes of a
// transcription with their notices, the 60 s stop, and no recorded file left behind.
#include "fake_clock.h"
#include "state/composer/voice_input_controller.h"
#include "test_wait.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// Its coroutines finish without suspending, so a controller that awaits them runs straight on.
// start() writes a real file, which gives the checks for leftover files something to find.
class FakeSpeechRecorder : public VoiceRecorder {
    Q_OBJECT
public:
    bool permitted = true;
    QString path;

    QCoro::Task<bool> hasPermission() override { co_return permitted; }
    QCoro::Task<> start(QString file) override
    {
        // Kept because stop() takes no argument and has to hand back the file that start() was
        // given.
        path = file;
        QFile out(file);
        // The bytes need not be real audio: FakeTranscriber ignores its file argument, and the
        // tests look at the file's name and presence.
        if (out.open(QIODevice::WriteOnly))
            out.write("RIFF....WAVE");
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override { co_return std::optional<QString>(path); }
    QCoro::Task<> cancel() override { co_return; }
};

// Answers what the test set, once the test releases it.
class FakeTranscriber : public QObject {
    Q_OBJECT
public:
    VoiceTranscription answer;
    bool hold = false;
    bool fail = false;
    std::chrono::milliseconds heardLength{0};
    int calls = 0;

    void release() { Q_EMIT released(); }

    // The call is counted and the length noted before any wait, so both can be read while the
    // answer is still held. The answer itself is read after the wait.
    QCoro::Task<VoiceTranscription> transcribe(QString, std::chrono::milliseconds length)
    {
        ++calls;
        heardLength = length;
        // A signal is not remembered, so release() has to come once this wait has begun. Emitted
        // earlier, it would be lost and the call would hang.
        if (hold)
            co_await qCoro(this, &FakeTranscriber::released);
        // Tested after the hold, so a held call can also end by throwing.
        if (fail)
            throw std::runtime_error("service down");
        co_return answer;
    }

Q_SIGNALS:
    void released();
};

// The controller is handed pointers to the clock and the transcriber. Members are destroyed in
// reverse order, so declaring it after them lets it go while both still exist.
struct SpeechRig {
    QTemporaryDir folder;
    FakeClock clock;
    FakeTranscriber transcriber;
    std::unique_ptr<VoiceInputController> controller;
    QStringList notices;

    SpeechRig()
    {
        // Copied so that the folder function holds its own string and needs nothing from the rig.
        const QString path = folder.path();
        FakeTranscriber* fake = &transcriber;
        controller = std::make_unique<VoiceInputController>(
            std::make_unique<FakeSpeechRecorder>(),
            [fake](QString file, std::chrono::milliseconds length) { return fake->transcribe(file, length); },
            [path] { return path; }, &clock);
        // The lambda captures the rig's address, so the rig has to stay where it was built. With
        // no receiver object, the connection lasts as long as the controller.
        QObject::connect(controller.get(), &VoiceInputController::notice,
                         [this](const QString& text) { notices << text; });
    }
    // A new QDir for each call lists what is on disk now, not what an earlier call saw.
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files); }
};

} // namespace

class TestVoiceInputController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomes_data();
    void outcomes();
    void oneControllerRecordsAtATime();
    void theSixtySecondStopHandsTheTextOver();
};

// The outcome column chooses how the transcriber answers; text and notice are what the controller
// must then give.
void TestVoiceInputController::outcomes_data()
{
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<QString>("outcome"); // "text", "noSpeech", "error", "errorWithMessage", "throws"
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("notice");

    // One millisecond under the limit. The transcriber would have succeeded here, so the empty
    // text shows that the recording never reached it.
    QTest::newRow("599 ms") << 599 << "text"
                            << ""
                            << "说话时间太短";
    QTest::newRow("recognised") << 2400 << "text"
                                << "两件白衬衫"
                                << "";
    QTest::newRow("no speech") << 2400 << "noSpeech"
                               << ""
                               << "没听清，再说一遍";
    QTest::newRow("failed without a message") << 2400 << "error"
                                              << ""
                                              << "转写失败，请重试";
    QTest::newRow("failed with a message") << 2400 << "errorWithMessage"
                                           << ""
                                           << "额度已用完";
    // Expects the same notice as a failure without a message: an exception must end as an ordinary
    // failed transcription, not escape to the caller.
    QTest::newRow("transcriber throws") << 2400 << "throws"
                                        << ""
                                        << "转写失败，请重试";
}

void TestVoiceInputController::outcomes()
{
    QFETCH(int, elapsedMs);
    QFETCH(QString, outcome);
    QFETCH(QString, text);
    QFETCH(QString, notice);
    SpeechRig rig;
    // The text is filled in even for the failing rows. A controller that passed on the text of an
    // unsuccessful answer would fail the comparison with the empty string.
    rig.transcriber.answer = VoiceTranscription{.text = QStringLiteral("两件白衬衫"),
                                                .success = outcome == "text",
                                                .noSpeech = outcome == "noSpeech"};
    if (outcome == "errorWithMessage")
        rig.transcriber.answer.errorMessage = QStringLiteral("额度已用完");
    rig.transcriber.fail = outcome == "throws";

    QVERIFY(awaitTask(rig.controller->start()));
    QCOMPARE(rig.controller->phase(), VoicePhase::recording);
    // Proves that the file exists while recording, so the empty folder at the end means it was
    // deleted.
    QCOMPARE(rig.files().size(), 1);
    QVERIFY(rig.files().first().startsWith("voice-") && rig.files().first().endsWith(".wav"));
    rig.clock.setNow(rig.clock.now().addMSecs(elapsedMs));
    const std::optional<QString> heard = awaitTask(rig.controller->stopAndTranscribe());
    // A missing value and an empty string count as the same here, so rows without a text expect an
    // empty one.
    QCOMPARE(heard.value_or(QString()), text);
    // The whole list is compared, so a repeated or additional notice fails as well.
    QCOMPARE(rig.notices, notice.isEmpty() ? QStringList() : QStringList{notice});
    QCOMPARE(rig.controller->phase(), VoicePhase::idle);
    QCOMPARE(rig.transcriber.calls, elapsedMs < 600 ? 0 : 1);
    // Without a call heardLength keeps its initial 0. For 2400 ms the length must come from the
    // controller's clock, as no real time passes.
    if (elapsedMs >= 600)
        QCOMPARE(rig.transcriber.heardLength, std::chrono::milliseconds(elapsedMs));
    QVERIFY(rig.files().isEmpty());
    QCOMPARE(VoiceInputController::active(), nullptr);
}

void TestVoiceInputController::oneControllerRecordsAtATime()
{
    SpeechRig first;
    SpeechRig second;
    // Keeps the first transcription open long enough to try the second controller during it.
    first.transcriber.hold = true;
    first.transcriber.answer = VoiceTranscription{.text = QStringLiteral("好"), .success = true};
    QVERIFY(awaitTask(first.controller->start()));
    // The second rig has its own recorder, folder and clock, so what refuses it is the state that
    // controllers share in the process.
    QVERIFY(!awaitTask(second.controller->start()));
    // Two seconds are past the 600 ms minimum; a shorter recording would end without ever reaching
    // the transcribing phase.
    first.clock.setNow(first.clock.now().addSecs(2));
    // The outcome is collected instead of awaited, because the task cannot finish before release()
    // is called further down in this same function.
    auto pending = std::make_shared<detail::TaskOutcome<std::optional<QString>>>();
    detail::collectOutcome(first.controller->stopAndTranscribe(), pending);
    QVERIFY(waitFor([&] { return first.controller->phase() == VoicePhase::transcribing; }));
    // Still refused while the first transcribes.
    QVERIFY(!awaitTask(second.controller->start()));
    first.transcriber.release();
    QVERIFY(waitFor([&] { return pending->done; }));
    QCOMPARE(pending->value->value_or(QString()), QStringLiteral("好"));
    // The slot is free as soon as the first task is done, although the first controller still
    // exists.
    QVERIFY(awaitTask(second.controller->start()));
    awaitTask(second.controller->cancel());
    QVERIFY(second.files().isEmpty());
}

void TestVoiceInputController::theSixtySecondStopHandsTheTextOver()
{
    SpeechRig rig;
    rig.transcriber.answer = VoiceTranscription{.text = QStringLiteral("一分钟"), .success = true};
    // Set up before the start, so a text delivered at any moment of the recording is counted.
    QSignalSpy texts(rig.controller.get(), &VoiceInputController::textReady);
    QVERIFY(awaitTask(rig.controller->start()));
    // Unlike setNow(), advance() fires the timers that fall due, and here that is the only thing
    // that ends the recording.
    rig.clock.advance(60s);
    QVERIFY(waitFor([&] { return texts.count() == 1; }));
    QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("一分钟"));
    QCOMPARE(rig.controller->phase(), VoicePhase::idle);
    QVERIFY(rig.files().isEmpty());
}

QTEST_GUILESS_MAIN(TestVoiceInputController)
#include "tst_voice_input_controller.moc"
