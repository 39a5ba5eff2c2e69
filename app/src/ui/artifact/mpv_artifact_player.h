#pragma once

#include "ui/artifact/artifact_media_player.h"
#include "ui/artifact/artifact_mpv_library.h"

#include <QMutex>
#include <QPointer>
#include <QString>

#include <memory>

namespace vandrel {

// One libmpv core, shared by its player and the surface that draws its frames: a render
// context must be freed before its core goes, and the surface may go after the player. When
// the last owner lets go, the core is destroyed on the thread pool (libmpv waits for its
// threads there).
class ArtifactMpvCore {
public:
    ArtifactMpvCore(const ArtifactMpvLibrary* library, mpv_handle* handle)
        : library(library)
        , handle(handle)
    {
    }
    ~ArtifactMpvCore();
    ArtifactMpvCore(const ArtifactMpvCore&) = delete;
    ArtifactMpvCore& operator=(const ArtifactMpvCore&) = delete;

    const ArtifactMpvLibrary* const library;
    mpv_handle* const handle;

    // Where libmpv's wake-ups go; cleared by the player as it goes, under the lock, since
    // libmpv calls from threads of its own.
    void setEventReceiver(QObject* receiver);
    void wakeUp();
    // Tells the player that a surface has a render context: video opens only then, since
    // libmpv's video output fails without one.
    void announceRenderContext();

private:
    QMutex m_mutex;
    QPointer<QObject> m_receiver;
};

// The artifact player over libmpv, hardened for files that come from outside: local files
// only (libmpv's own protocols are never given a URL, and FFmpeg's nested opens are limited to
// "file"), no references followed out of the file (playlists, EDL, ordered chapters), no
// configuration files, scripts, on-screen controller, youtube-dl, input bindings or
// subtitles, software decoding only, a 32 MiB demuxer cache each way, starting paused.
class MpvArtifactPlayer : public ArtifactMediaPlayer {
    Q_OBJECT

public:
    // A player whose frames are drawn by a surface (video) or not drawn at all (audio); none
    // where libmpv does not load or refuses the settings.
    static std::unique_ptr<MpvArtifactPlayer> create(bool video);
    ~MpvArtifactPlayer() override;

    void open(const QString& path) override;
    void setPaused(bool paused) override;
    void seek(qint64 milliseconds) override;

    std::shared_ptr<ArtifactMpvCore> core() const { return m_core; }

    // libmpv's audio output; tests name "null", where no sound server runs.
    static void setAudioOutputForTesting(const QString& output);

private:
    MpvArtifactPlayer(std::shared_ptr<ArtifactMpvCore> core, bool video);
    Q_INVOKABLE void drainEvents();
    Q_INVOKABLE void renderContextReady();
    void loadPending();
    void updatePlaying();

    std::shared_ptr<ArtifactMpvCore> m_core;
    bool m_video = false;
    bool m_renderContextReady = false;
    QString m_pendingPath;
    bool m_loaded = false;
    bool m_paused = true;
    bool m_endReached = false;
    bool m_playing = false;
};

} // namespace vandrel
