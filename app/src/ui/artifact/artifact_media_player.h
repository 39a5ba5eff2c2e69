#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vandrel {

// One media player, as the artifact previews, the room's video cards and its voice bubbles
// drive it: it opens a file (or, where its settings allow, a checked https address) without
// starting it, plays, pauses, seeks and sets the volume, and reports what it does. The real one
// is MpvArtifactPlayer; tests put a scripted one in its place.
class ArtifactMediaPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the local file at `path` paused; ends with opened() or errorOccurred().
    virtual void open(const QString& path) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void seek(qint64 milliseconds) = 0;
    // 0 (silent) to 100.
    virtual void setVolume(int percent) = 0;

signals:
    void opened();
    void playingChanged(bool playing);
    // Both in microseconds.
    void durationChanged(qint64 duration);
    void positionChanged(qint64 position);
    void errorOccurred(const QString& message);
    // The picture's size in pixels once known; 0 × 0 when it is not (audio, or not yet).
    void videoSizeChanged(int width, int height);
    // Played to the end (it stays there, paused) or not any more.
    void endReachedChanged(bool reached);
};

// Makes the player of one opening; `video` says whether its frames will be drawn.
using ArtifactMediaPlayerFactory = std::function<std::unique_ptr<ArtifactMediaPlayer>(bool video)>;

} // namespace vandrel
