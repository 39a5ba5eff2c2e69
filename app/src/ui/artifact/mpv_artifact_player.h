#pragma once

#include "records/artifact/artifact_content_rules.h"
#include "ui/artifact/artifact_media_player.h"
#include "ui/artifact/artifact_mpv_library.h"

#include <QMutex>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// One libmpv core, shared by its player and the surface that draws its frames: a render
// context must be freed before its core goes, and the surface may go after the player. When
// the last owner lets go, the core is destroyed on the thread pool (libmpv waits for its
// threads there).
class ArtifactMpvCore {
public:
    ArtifactMpvCore(const ArtifactMpvLibrary* library, mpv_handle* handle);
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

    // The cores made and not yet destroyed by libmpv (their threads and buffers still held):
    // every player that went must bring it back down.
    static int liveCount();

private:
    QMutex m_mutex;
    QPointer<QObject> m_receiver;
};

// What one player may do beyond the hardened defaults.
struct MpvPlayerSettings {
    // Frames drawn by a surface; audio only otherwise.
    bool video = false;
    // The demuxer's cache each way.
    qint64 demuxerBytes = kArtifactMediaDemuxerBytes;
    // Takes https addresses instead of local files. Their bytes come through the program's
    // own transport (mpv_media_stream.h), which checks the address and every redirect hop
    // against `streamAllowed` and bounds the body; libmpv itself gets no network protocol
    // (FFmpeg's opens are refused whatever their protocol).
    bool httpsStreams = false;
    // The allow-list of a stream's address and of every hop; without it no address opens.
    std::function<bool(const QString& url)> streamAllowed;
    // Overrides the streams' TLS configuration (tests trust only their own CA through it).
    std::optional<QSslConfiguration> streamTls;
    // Starts at volume 0.
    bool muted = false;
};

// The program's one player over libmpv, hardened for media that come from outside: local files
// only unless the settings allow https streams, whose bytes the program's transport serves
// (libmpv's own protocols are never given any other address, and FFmpeg's nested opens are
// limited to "file" for local files and refused altogether for streams),
// no references followed out of the file (playlists, EDL, ordered chapters), no configuration
// files, scripts, on-screen controller, youtube-dl, input bindings or subtitles, software
// decoding only, a bounded demuxer cache each way, starting paused. The artifact previews,
// the room's video cards and player and its voice bubbles all play through it.
class MpvArtifactPlayer : public ArtifactMediaPlayer {
    Q_OBJECT

public:
    // A player whose frames are drawn by a surface (video) or not drawn at all (audio); none
    // where libmpv does not load or refuses the settings.
    static std::unique_ptr<MpvArtifactPlayer> create(bool video);
    static std::unique_ptr<MpvArtifactPlayer> create(const MpvPlayerSettings& settings);
    ~MpvArtifactPlayer() override;

    void open(const QString& path) override;
    void setPaused(bool paused) override;
    void seek(qint64 milliseconds) override;
    void setVolume(int percent) override;

    std::shared_ptr<ArtifactMpvCore> core() const { return m_core; }

    // libmpv's audio output; tests name "null", where no sound server runs.
    static void setAudioOutputForTesting(const QString& output);

private:
    MpvArtifactPlayer(std::shared_ptr<ArtifactMpvCore> core, const MpvPlayerSettings& settings);
    Q_INVOKABLE void drainEvents();
    Q_INVOKABLE void renderContextReady();
    void loadPending();
    void updatePlaying();
    void setEndReached(bool reached);
    // Within a frame or so of the duration.
    bool nearTheEnd() const;
    // Paused by libmpv itself there: keep-open's stop at the end.
    bool pausedAtTheEnd() const;

    std::shared_ptr<ArtifactMpvCore> m_core;
    bool m_video = false;
    bool m_httpsStreams = false;
    std::function<bool(const QString&)> m_streamAllowed;
    std::optional<QSslConfiguration> m_streamTls;
    // The stream address of the file opened last, forgotten when the player goes.
    QString m_streamAddress;
    int m_width = 0;
    int m_height = 0;
    bool m_renderContextReady = false;
    QString m_pendingPath;
    bool m_loaded = false;
    bool m_paused = true;
    // The pause last asked of libmpv: a pause it was not asked for is keep-open's at the end.
    bool m_pauseAsked = true;
    bool m_endReached = false;
    bool m_playing = false;
    // Seconds, as libmpv last told them.
    double m_duration = 0;
    double m_position = 0;
};

} // namespace vandrel
