// A real voice message through Qt Multimedia and GStreamer: a private PulseAudio server with a
// sine source stands in for the microphone, and the recording must come out as an AAC track
// in an MP4 file of the recording's own name, readable by its owner only. Skipped with the
// reason where no such server can be started or the plug-ins cannot encode AAC into MP4.
#include "fake_clock.h"
#include "state/composer/voice_message_controller.h"
#include "test_wait.h"
#include "ui/composer/qt_voice_recorder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// A PulseAudio server of the test's own, whose only input hears a 440 Hz tone. Stopped when
// the object goes.
class PrivateAudioServer {
public:
    PrivateAudioServer()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || !m_dir.isValid()) {
            m_problem = QStringLiteral("pulseaudio is not installed");
            return;
        }
        m_socket = m_dir.path() + QStringLiteral("/native");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(
            program,
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(m_socket),
             // A tone played into a silent output, whose monitor becomes an
             // ordinary source (Qt lists no monitors as inputs).
             QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=vandrel_test_sink"),
             QStringLiteral("-L"), QStringLiteral("module-sine sink=vandrel_test_sink frequency=440"),
             QStringLiteral("-L"),
             QStringLiteral("module-remap-source master=vandrel_test_sink.monitor "
                            "source_name=vandrel_test_microphone")});
        if (!m_server.waitForStarted(scaledMs(30000))
            || !waitFor([this] { return QFile::exists(m_socket); })) {
            m_problem = QStringLiteral("the private PulseAudio server did not start: ")
                        + QString::fromLocal8Bit(m_server.readAll()).left(300);
        }
    }
    ~PrivateAudioServer()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(scaledMs(10000)))
            m_server.kill();
    }

    // Empty when the server runs.
    QString problem() const { return m_problem; }
    QString address() const { return QStringLiteral("unix:") + m_socket; }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_socket;
    QString m_problem;
};

int recordedFileMode(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

class TestQtVoiceRecorder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void aRealRecordingIsAnAacTrackInMp4();
    void aRunningRecordingLeavesNoFileBehind_data();
    void aRunningRecordingLeavesNoFileBehind();

private:
    std::unique_ptr<PrivateAudioServer> m_server;
};

void TestQtVoiceRecorder::initTestCase()
{
    m_server = std::make_unique<PrivateAudioServer>();
    // Before anything of Qt Multimedia looks for devices.
    if (m_server->problem().isEmpty())
        qputenv("PULSE_SERVER", m_server->address().toLocal8Bit());
}

void TestQtVoiceRecorder::aRealRecordingIsAnAacTrackInMp4()
{
    if (!m_server->problem().isEmpty())
        QSKIP(qPrintable(m_server->problem()));
    if (!qtAudioRecordingAvailable(RecordedAudio::voiceMessage))
        QSKIP("the installed GStreamer plug-ins cannot encode AAC into MP4 (voice messages are unavailable)");
    QTemporaryDir folder;
    const QString path = folder.path();
    // The recording's length is the clock's; the sound server, slow on a busy machine, is given
    // its time without the recording's minute running out meanwhile.
    FakeClock clock;
    ScopedClock scopedClock(clock);
    VoiceMessageController controller(makeQtAudioRecorder(RecordedAudio::voiceMessage),
                                      [path] { return path; });
    QStringList notices;
    connect(&controller, &VoiceMessageController::notice,
            [&notices](const QString& text) { notices << text; });

    QVERIFY2(awaitTask(controller.start()), qPrintable(notices.join(';')));
    QVERIFY(controller.isRecording());
    // Past the 600 ms minimum, and until the encoder has written frames: the server hands its
    // first samples over only after a while, on a busy machine well over the usual bound.
    clock.advance(std::chrono::milliseconds(1500));
    const QString recordingFile = QDir(folder.path()).entryInfoList(QDir::Files).value(0).absoluteFilePath();
    QVERIFY(waitFor(
        [&recordingFile] {
            QDir dir(QFileInfo(recordingFile).absolutePath());
            qint64 largest = 0;
            for (const QFileInfo& info : dir.entryInfoList(QDir::Files))
                largest = std::max(largest, info.size());
            return largest > 8192;
        },
        std::chrono::seconds(120)));
    // While it records, every file of it (the one being written too) is its owner's alone.
    const QFileInfoList writing = QDir(folder.path()).entryInfoList(QDir::Files);
    QVERIFY(writing.size() >= 2);
    for (const QFileInfo& info : writing)
        QVERIFY2(
            recordedFileMode(info.absoluteFilePath()) == 0600,
            qPrintable(info.fileName()
                       + QStringLiteral(" mode %1").arg(recordedFileMode(info.absoluteFilePath()), 0, 8)));
    const std::optional<VoiceMessageRecording> recording = awaitTask(controller.stop());
    QVERIFY2(recording.has_value(), qPrintable(notices.join(';')));
    QVERIFY(recording->durationMs >= 1500);
    QVERIFY(recording->path.startsWith(folder.path() + "/voice-"));
    QVERIFY(recording->path.endsWith(".m4a"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(recording->path).fileName()});
    QCOMPARE(recordedFileMode(recording->path), 0600);
    QFile file(recording->path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY2(bytes.size() > 1000, qPrintable(QString::number(bytes.size())));
    QCOMPARE(bytes.mid(4, 4), QByteArray("ftyp"));
    QVERIFY(bytes.contains("mp4a"));
    QVERIFY(notices.isEmpty());
}

void TestQtVoiceRecorder::aRunningRecordingLeavesNoFileBehind_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("the room's recorder goes") << false;
    QTest::newRow("the application quits") << true;
}

// A recording that never ends by a stop or a cancel (the page went, or the application quit
// with the event loop) leaves neither the file being written nor the one reserved for it.
void TestQtVoiceRecorder::aRunningRecordingLeavesNoFileBehind()
{
    QFETCH(bool, quit);
    if (!m_server->problem().isEmpty())
        QSKIP(qPrintable(m_server->problem()));
    if (!qtAudioRecordingAvailable(RecordedAudio::voiceMessage))
        QSKIP("the installed GStreamer plug-ins cannot encode AAC into MP4 (voice messages are unavailable)");
    QTemporaryDir folder;
    const QString path = folder.path();
    // The recording's own minute must not run out while a busy machine's sound server is slow to
    // hand over its first input: the stop it would start is not what this case is about.
    // (Kept past the case: the quitting row's controller goes later, with its timer on it.)
    static FakeClock clock;
    ScopedClock scopedClock(clock);
    auto controller = std::make_unique<VoiceMessageController>(
        makeQtAudioRecorder(RecordedAudio::voiceMessage), [path] { return path; });
    QVERIFY(awaitTask(controller->start()));
    // The encoder writes its first bytes once the sound server has handed it enough input, which
    // on a busy machine (the end-to-end scenarios run their own sound servers beside this one)
    // can take well over the usual bound.
    QVERIFY(waitFor(
        [&folder] {
            for (const QFileInfo& info : QDir(folder.path()).entryInfoList(QDir::Files)) {
                if (info.size() > 0)
                    return true;
            }
            return false;
        },
        std::chrono::seconds(120)));
    if (quit) {
        // As QCoreApplication says it when its loop ends; nothing runs after it.
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
        controller.release()->deleteLater();
        return;
    }
    controller.reset();
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestQtVoiceRecorder)
#include "tst_qt_voice_recorder.moc"
