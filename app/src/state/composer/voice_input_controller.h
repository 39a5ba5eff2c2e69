#pragma once

#include "base/clock.h"
#include "state/composer/voice_message_controller.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// The speech recorder has the voice-message recorder's shape; its implementation records a
// 16 kHz mono WAV file instead.
using VoiceRecorder = VoiceMessageRecorder;

enum class VoicePhase { idle, recording, transcribing };

// What a transcription gives back.
struct VoiceTranscription {
    QString text;
    bool success = false;
    // The service heard no speech.
    bool noSpeech = false;
    // For the user, when the service has one.
    std::optional<QString> errorMessage;
};

// Turns a recorded file (and the time recorded) into text.
using VoiceTranscriber =
    std::function<QCoro::Task<VoiceTranscription>(QString path, std::chrono::milliseconds audioLen)>;

// Speech-to-text for the composer: records a short WAV file, hands it to the transcriber and
// gives back the recognised text. The rules of the voice-message recorder hold here too (the
// microphone permission, at least 600 ms, the automatic stop at 60 s, one active controller in
// the process, its own slot); failures end in idle with a notice, and the recorded file is
// deleted once transcribed. No screen of the application creates one yet: the composer's
// speech-to-text controls stay hidden without it.
class VoiceInputController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int phase READ phaseValue NOTIFY phaseChanged)

public:
    static constexpr std::chrono::milliseconds kMinimumDuration{600};
    static constexpr std::chrono::milliseconds kMaximumDuration{60000};

    VoiceInputController(std::unique_ptr<VoiceRecorder> recorder, VoiceTranscriber transcriber,
                         std::function<QString()> temporaryDirectory = {}, Clock* clock = nullptr,
                         QObject* parent = nullptr);
    ~VoiceInputController() override;

    VoicePhase phase() const { return m_phase; }
    int phaseValue() const { return int(m_phase); }
    std::optional<QDateTime> startedAt() const { return m_startedAt; }
    static VoiceInputController* active();

    QCoro::Task<bool> start();
    // The recognised text, or none.
    QCoro::Task<std::optional<QString>> stopAndTranscribe();
    QCoro::Task<> cancel();

Q_SIGNALS:
    void phaseChanged();
    // The text of a recording the 60 s stop finished.
    void textReady(const QString& text);
    void notice(const QString& text);

private:
    void setPhase(VoicePhase phase);
    QCoro::Task<> discard();
    void reset();
    QCoro::Task<> autoStop();

    std::unique_ptr<VoiceRecorder> m_recorder;
    VoiceTranscriber m_transcriber;
    std::function<QString()> m_temporaryDirectory;
    Clock* m_clock;
    VoicePhase m_phase = VoicePhase::idle;
    std::optional<QDateTime> m_startedAt;
    std::unique_ptr<Timer> m_autoStop;
    QString m_path;
    bool m_stopping = false;
};

// "voice-" + the time in microseconds since the epoch + ".wav".
QString voiceInputFileName(const QDateTime& now);

} // namespace vandrel
