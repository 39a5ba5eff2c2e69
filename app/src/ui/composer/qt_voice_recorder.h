#pragma once

#include "state/composer/voice_message_controller.h"
#include "ui/plugin/multimedia_plugin.h"

#include <memory>

namespace vandrel {

// The platform's audio recorder for voice messages and speech input: Qt Multimedia's recorder
// over the default audio input (GStreamer on Linux), reached through the program's multimedia
// plug-in, which is loaded when a recording first starts. A voice message is AAC-LC in an MP4
// file, 128000 bit/s, 44100 Hz, two channels; speech input a 16 kHz mono WAV file (see
// RecordedAudio). Qt Multimedia adds no gain control, noise suppression or echo cancellation
// of its own, so the recording is the input as it comes.

// Whether the plug-in loads and the installed GStreamer plug-ins can record that kind at all
// (an AAC encoder and an MP4 muxer for voice messages). Loads the plug-in and asks GStreamer.
bool qtAudioRecordingAvailable(RecordedAudio kind);

// A recorder of that kind; null where qtAudioRecordingAvailable() is false.
std::unique_ptr<VoiceMessageRecorder> makeQtAudioRecorder(RecordedAudio kind);

// A room's voice-message recorder over Qt Multimedia, or null where voice messages are known
// not to record. Nothing is loaded to make it: the first recording asks whether the machine
// can record (loading the plug-in and GStreamer), and logs the answer under "voice-message"
// ("voice messages unavailable: …" and fails to start where it cannot); rooms opened after
// such an answer offer no voice.
std::unique_ptr<VoiceMessageController> makeRoomVoiceMessageController(QObject* parent = nullptr);

// One recording at a time over Qt's recorder, made on first use.
class QtAudioRecorder final : public VoiceMessageRecorder {
    Q_OBJECT
public:
    explicit QtAudioRecorder(RecordedAudio kind);
    ~QtAudioRecorder() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<> start(QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    QCoro::Task<> cancel() override;

Q_SIGNALS:
    // The recorder's state changed, or it failed.
    void settled();

private:
    // Stops a running recording at once and deletes the file it was writing (the recorder
    // goes, or the application quits).
    void abandon();
    void removeWorkingFile();
    void ensureRecorder();
    QCoro::Task<> stopRecorder();
    QString finishedFile();
    bool stopped() const;

    RecordedAudio m_kind;
    std::unique_ptr<PluginAudioRecorder> m_recorder;
    QString m_path;
    // The file GStreamer writes until the stop renames it to m_path; empty when none.
    QString m_workingPath;
    bool m_failed = false;
};

} // namespace vandrel
