#pragma once

#include "base/clock.h"
#include "state/session/identity_resume.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// What the platform's audio recorder offers a voice message. Implementations record to the
// file they are given; a failing step throws.
class VoiceMessageRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VoiceMessageRecorder() override = default;

    // Whether the application may use the microphone (may ask the user).
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts recording into `path`, a file made for it (empty) that the recorder fills.
    virtual QCoro::Task<> start(QString path) = 0;
    // Ends the recording; the finished file, or none when nothing was written.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Ends the recording and drops it.
    virtual QCoro::Task<> cancel() = 0;
};

enum class VoiceMessagePhase { idle, recording };

// A finished voice message: the file (owned by whoever takes it) and its length in whole
// milliseconds, at most 60000.
struct VoiceMessageRecording {
    QString path;
    qint64 durationMs = 0;

    friend bool operator==(const VoiceMessageRecording&, const VoiceMessageRecording&) = default;
};

// One room's voice-message recording: the microphone permission, the AAC file in the
// application's private temporary folder, at least 600 ms and at most 60 s, one recording at a
// time in the whole process, cancelled when the application goes inactive or is paused.
// Failures never leave it as errors: they end in idle with a notice for the user
// ("需要麦克风权限，请到系统设置开启", "录音启动失败", "说话时间太短", "录音失败，请重试") and
// leave no file behind; a recording handed out by stop() belongs to its taker.
class VoiceMessageController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ isRecording NOTIFY phaseChanged)
    Q_PROPERTY(bool starting READ isStarting NOTIFY phaseChanged)

public:
    static constexpr std::chrono::milliseconds kMinimumDuration{600};
    static constexpr std::chrono::milliseconds kMaximumDuration{60000};
    static inline const QString kPermissionNotice = QStringLiteral("需要麦克风权限，请到系统设置开启");
    static inline const QString kStartFailedNotice = QStringLiteral("录音启动失败");
    static inline const QString kTooShortNotice = QStringLiteral("说话时间太短");
    static inline const QString kFailedNotice = QStringLiteral("录音失败，请重试");

    // `temporaryDirectory` answers the folder recordings go to (the private temporary folder
    // by default); `clock` is the process clock when none is given.
    explicit VoiceMessageController(std::unique_ptr<VoiceMessageRecorder> recorder,
                                    std::function<QString()> temporaryDirectory = {}, Clock* clock = nullptr,
                                    QObject* parent = nullptr);
    ~VoiceMessageController() override;

    VoiceMessagePhase phase() const { return m_phase; }
    bool isRecording() const { return m_phase == VoiceMessagePhase::recording; }
    bool isStarting() const { return m_starting; }
    // When the running recording began; none before it starts.
    std::optional<QDateTime> startedAt() const { return m_startedAt; }
    bool isDisposed() const { return m_disposed; }
    // The controller of the recording that runs in this process, or none.
    static VoiceMessageController* active();

    // True once recording has begun; false when refused, denied, failing or cancelled while
    // starting.
    QCoro::Task<bool> start();
    // The finished recording, or none when too short or failing (a notice says which).
    QCoro::Task<std::optional<VoiceMessageRecording>> stop();
    // Drops the recording, or abandons a start still in progress; nothing otherwise.
    QCoro::Task<> cancel();
    void onAppLifecycle(AppLifecycleState state);
    // Cancels what runs (without waiting) and stops notifying.
    void dispose();

Q_SIGNALS:
    void phaseChanged();
    // The recording the 60 s stop finished.
    void recordingReady(const vandrel::VoiceMessageRecording& recording);
    void notice(const QString& text);

private:
    QString newRecordingPath() const;
    void setPhase(VoiceMessagePhase phase);
    void notifyPhase();
    void endStart();
    void releaseSlot();
    QCoro::Task<> cancelRecorder();
    QCoro::Task<> discard();
    void reset();
    QCoro::Task<> autoStop();
    void showNotice(const QString& text);

    std::unique_ptr<VoiceMessageRecorder> m_recorder;
    std::function<QString()> m_temporaryDirectory;
    Clock* m_clock;
    VoiceMessagePhase m_phase = VoiceMessagePhase::idle;
    std::optional<QDateTime> m_startedAt;
    std::unique_ptr<Timer> m_autoStop;
    QString m_path;
    bool m_starting = false;
    bool m_cancelRequested = false;
    bool m_stopping = false;
    bool m_disposed = false;
};

// The file name of a recording: "voice-" + the time in microseconds since the epoch + ".m4a".
QString voiceMessageFileName(const QDateTime& now);

} // namespace vandrel

Q_DECLARE_METATYPE(vandrel::VoiceMessageRecording)
