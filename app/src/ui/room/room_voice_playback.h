#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vandrel {

// The player of one voice bubble. `open` starts a local file from its beginning; `play`
// resumes, and plays a file that has reached its end again from the start. The signals tell
// each change once: playing or not, played to the end or not, and an error's text. Nothing
// here raises into Qt; `open` may raise when the file cannot be handed to the player.
class RoomVoicePlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void open(const QString& path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void errorOccurred(const QString& error);
};

using RoomVoicePlaybackFactory = std::function<std::unique_ptr<RoomVoicePlayback>()>;

// The players of the running program: libmpv, audio only, local files only.
RoomVoicePlaybackFactory mpvVoicePlaybackFactory();

} // namespace vandrel
