#pragma once

#include "ui/artifact/artifact_media_player.h"

#include <QPointer>
#include <QString>

// A scripted player for the media preview: it records what the preview asks and sends what
// the test tells it to, as libmpv's player would.
namespace vandrel::test {

class FakeArtifactMediaPlayer : public ArtifactMediaPlayer {
    Q_OBJECT

public:
    using ArtifactMediaPlayer::ArtifactMediaPlayer;

    void open(const QString& path) override { openedPaths.append(path); }
    void setPaused(bool paused) override
    {
        pauseRequests.append(paused);
        emit playingChanged(!paused);
    }
    void seek(qint64 milliseconds) override { seeks.append(milliseconds); }
    void setVolume(int percent) override { volumes.append(percent); }

    void finishOpening() { emit opened(); }
    void reportDuration(qint64 microseconds) { emit durationChanged(microseconds); }
    void reportPosition(qint64 microseconds) { emit positionChanged(microseconds); }
    void reportError(const QString& message) { emit errorOccurred(message); }

    QStringList openedPaths;
    QList<bool> pauseRequests;
    QList<qint64> seeks;
    QList<int> volumes;
};

// Where the session's players went: every one made, in order, while it lives.
struct FakeArtifactPlayerLog {
    QList<QPointer<FakeArtifactMediaPlayer>> players;
    QList<bool> videoFlags;

    FakeArtifactMediaPlayer* last() const { return players.isEmpty() ? nullptr : players.last().data(); }
};

} // namespace vandrel::test
