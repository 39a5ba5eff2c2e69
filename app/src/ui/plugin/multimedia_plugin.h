#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// What the program's Qt Multimedia plug-in offers (the sources in multimedia/, built as a
// library of their own and loaded by multimediaPlugin() the first time a sound, a recording or
// the camera is needed): Qt Multimedia brings PulseAudio's client, libsndfile and its codecs,
// and GStreamer once a recorder or camera asks for it, none of which a start should pay for.
//
// The interfaces are plain C++ with callbacks: the plug-in is built without the application's
// layers (a second copy of their singletons would be another log and another clock), so it
// calls nothing of ours and nothing of it but these virtual functions is called. Every object
// belongs to the thread that made it, as Qt Multimedia's own do.
namespace vandrel {

// Raised whenever an interface below changes; the loader refuses a plug-in of another number.
inline constexpr int kMultimediaPluginAbi = 1;

// The two kinds of recording: a voice message (AAC-LC in MP4, 128000 bit/s, 44100 Hz, two
// channels) and speech input (a 16 kHz mono WAV file).
enum class RecordedAudio { voiceMessage, speech };

// The suffix of that kind's container, which the recorder adds to a name that has none.
inline QString recordedAudioSuffix(RecordedAudio kind)
{
    return kind == RecordedAudio::speech ? QStringLiteral("wav") : QStringLiteral("mp4");
}

// A short sound loaded once and played on the default output.
class PluginClickPlayer {
public:
    virtual ~PluginClickPlayer() = default;
    // Plays the sound; asked while it still loads, it plays once loaded. A sound that failed
    // to load plays nothing.
    virtual void play() = 0;
};

// Qt's recorder over the default audio input.
class PluginAudioRecorder {
public:
    enum class State { stopped, recording, paused };

    virtual ~PluginAudioRecorder() = default;
    // Told after every change of state, and of every error with its description (empty for a
    // change of state).
    virtual void setObserver(std::function<void(const QString& error)> observer) = 0;
    // Starts recording into `path` (the recorder may add its container's suffix); false
    // without an input to record from.
    virtual bool record(const QString& path) = 0;
    virtual void stop() = 0;
    virtual State state() const = 0;
    // The file the recorder writes or wrote; empty before it chose one.
    virtual QString actualLocation() const = 0;
};

// A session over the platform camera that faces back (else the first one): a live preview
// and JPEG stills of the highest quality.
class PluginCameraSession {
public:
    virtual ~PluginCameraSession() = default;
    // `settled`: the camera started, stopped or failed, or a still was saved or failed.
    // `frame`: a new preview picture.
    virtual void setObservers(std::function<void()> settled, std::function<void(const QImage&)> frame) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
    virtual bool failed() const = 0;
    // Takes a still into `path`; its id, or -1 when refused. Its outcome is told through
    // stillSaved() and stillFailed() after `settled`.
    virtual int captureToFile(const QString& path) = 0;
    // The file of a still saved by now, empty until then.
    virtual QString stillSaved(int id) const = 0;
    virtual bool stillFailed(int id) const = 0;
};

class MultimediaPlugin {
public:
    // The sound at `source` (a resource of the caller's) for the default output; none where
    // the machine has no audio output.
    virtual std::unique_ptr<PluginClickPlayer> makeClickPlayer(const QUrl& source, float volume) = 0;
    // Whether the installed back-end can encode that kind (for a voice message, an AAC
    // encoder and an MP4 muxer). Asks GStreamer the first time, which takes a while.
    virtual bool canRecord(RecordedAudio kind) = 0;
    virtual std::unique_ptr<PluginAudioRecorder> makeRecorder(RecordedAudio kind) = 0;
    // None without a camera.
    virtual std::unique_ptr<PluginCameraSession> makeCameraSession() = 0;

protected:
    ~MultimediaPlugin() = default;
};

} // namespace vandrel

// The plug-in's one exported function: its interface for `abi`, or null for another number.
extern "C" {
using VandrelMultimediaPluginEntry = vandrel::MultimediaPlugin* (*)(int abi);
}
