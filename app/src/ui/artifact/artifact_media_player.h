#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vandrel {

// One player of an audio or video artifact, as the media preview drives it: it opens a local
// file without starting it, plays, pauses and seeks, and reports what it does. The real one is
// MpvArtifactPlayer; tests put a scripted one in its place.
class ArtifactMediaPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the local file at `path` paused; ends with opened() or errorOccurred().
    virtual void open(const QString& path) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void seek(qint64 milliseconds) = 0;

signals:
    void opened();
    void playingChanged(bool playing);
    // Both in microseconds.
    void durationChanged(qint64 duration);
    void positionChanged(qint64 position);
    void errorOccurred(const QString& message);
};

// Makes the player of one opening; `video` says whether its frames will be drawn.
using ArtifactMediaPlayerFactory = std::function<std::unique_ptr<ArtifactMediaPlayer>(bool video)>;

} // namespace vandrel
