#include "ui/artifact/mpv_artifact_player.h"

#include "base/platform/heap_retention.h"
#include "ui/artifact/mpv_media_stream.h"

#include <QDir>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <cmath>

namespace vandrel {

namespace {

QString g_artifactAudioOutput;
std::atomic<int> g_artifactLiveMpvCores{0};

enum ArtifactMpvObservation : uint64_t {
    observePause = 1,
    observeDuration,
    observePosition,
    observeEnd,
    observeWidth,
    observeHeight,
};

void artifactMpvWakeUp(void* context) { static_cast<ArtifactMpvCore*>(context)->wakeUp(); }

// How far before the duration keep-open's last frame may stand (one frame of a slow video, and
// the frames a stream's duration rounds over), in seconds.
constexpr double kEndTolerance = 1.0;

} // namespace

ArtifactMpvCore::ArtifactMpvCore(const ArtifactMpvLibrary* library, mpv_handle* handle)
    : library(library)
    , handle(handle)
{
    ++g_artifactLiveMpvCores;
}

ArtifactMpvCore::~ArtifactMpvCore()
{
    library->setWakeupCallback(handle, nullptr, nullptr);
    // libmpv joins its threads as it goes; not on the UI thread.
    const ArtifactMpvLibrary* functions = library;
    mpv_handle* core = handle;
    QThreadPool::globalInstance()->start([functions, core] {
        functions->terminateDestroy(core);
        // The last core gone: what its threads freed goes back to the system (a room left
        // after its videos played kept some 100 MB of freed memory otherwise).
        if (--g_artifactLiveMpvCores == 0)
            requestHeapRelease();
    });
}

int ArtifactMpvCore::liveCount() { return g_artifactLiveMpvCores.load(); }

void ArtifactMpvCore::setEventReceiver(QObject* receiver)
{
    const QMutexLocker lock(&m_mutex);
    m_receiver = receiver;
}

void ArtifactMpvCore::wakeUp()
{
    const QMutexLocker lock(&m_mutex);
    if (m_receiver)
        QMetaObject::invokeMethod(m_receiver.data(), "drainEvents", Qt::QueuedConnection);
}

void ArtifactMpvCore::announceRenderContext()
{
    const QMutexLocker lock(&m_mutex);
    if (m_receiver)
        QMetaObject::invokeMethod(m_receiver.data(), "renderContextReady", Qt::QueuedConnection);
}

std::unique_ptr<MpvArtifactPlayer> MpvArtifactPlayer::create(bool video)
{
    MpvPlayerSettings settings;
    settings.video = video;
    return create(settings);
}

std::unique_ptr<MpvArtifactPlayer> MpvArtifactPlayer::create(const MpvPlayerSettings& chosen)
{
    const bool video = chosen.video;
    const ArtifactMpvLibrary* mpv = artifactMpvLibrary();
    if (!mpv)
        return nullptr;
    mpv_handle* handle = mpv->create();
    if (!handle)
        return nullptr;
    const QByteArray demuxerBytes =
        QByteArray::number(qBound<qint64>(65'536, chosen.demuxerBytes, kArtifactMediaDemuxerBytes));
    // A stream's bytes come through our transport, never through FFmpeg: a protocol list that
    // names no protocol refuses every open FFmpeg would make on its own (a playlist's entries).
    const QByteArray protocols = chosen.httpsStreams ? QByteArrayLiteral("protocol_whitelist=none")
                                                     : QByteArrayLiteral("protocol_whitelist=file");
    const QByteArray audioOutput = g_artifactAudioOutput.toUtf8();
    const std::pair<const char*, QByteArray> settings[] = {
        {"config", "no"},
        {"terminal", "no"},
        {"msg-level", "all=error"},
        {"load-scripts", "no"},
        {"osc", "no"},
        {"ytdl", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osd-level", "0"},
        {"hwdec", "no"},
        {"access-references", "no"},
        {"ordered-chapters", "no"},
        {"load-unsafe-playlists", "no"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"cover-art-auto", "no"},
        {"sid", "no"},
        {"demuxer-lavf-o", protocols},
        {"demuxer-max-bytes", demuxerBytes},
        {"demuxer-max-back-bytes", demuxerBytes},
        {"vo", video ? "libmpv" : "null"},
        {"vid", video ? "auto" : "no"},
        {"audio-display", "no"},
        // A machine without a sound output still plays (silently): its duration, position and
        // controls stay, where libmpv would otherwise end an audio file as having nothing to
        // play.
        {"audio-fallback-to-null", "yes"},
        {"idle", "yes"},
        {"keep-open", "yes"},
        {"pause", "yes"},
        {"volume", chosen.muted ? "0" : "100"},
    };
    for (const auto& [name, value] : settings) {
        if (mpv->setOptionString(handle, name, value.constData()) < 0) {
            // A setting this libmpv does not take would leave a door open: no player then.
            mpv->terminateDestroy(handle);
            return nullptr;
        }
    }
    if (!audioOutput.isEmpty())
        mpv->setOptionString(handle, "ao", audioOutput.constData());
    if (mpv->initialize(handle) < 0 || (chosen.httpsStreams && !registerMediaStreamProtocol(mpv, handle))) {
        mpv->terminateDestroy(handle);
        return nullptr;
    }
    auto core = std::make_shared<ArtifactMpvCore>(mpv, handle);
    return std::unique_ptr<MpvArtifactPlayer>(new MpvArtifactPlayer(std::move(core), chosen));
}

MpvArtifactPlayer::MpvArtifactPlayer(std::shared_ptr<ArtifactMpvCore> core, const MpvPlayerSettings& settings)
    : m_core(std::move(core))
    , m_video(settings.video)
    , m_httpsStreams(settings.httpsStreams)
    , m_streamAllowed(settings.streamAllowed)
    , m_streamTls(settings.streamTls)
{
    const ArtifactMpvLibrary* mpv = m_core->library;
    mpv->observeProperty(m_core->handle, observePause, "pause", MPV_FORMAT_FLAG);
    mpv->observeProperty(m_core->handle, observeDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv->observeProperty(m_core->handle, observePosition, "time-pos", MPV_FORMAT_DOUBLE);
    mpv->observeProperty(m_core->handle, observeEnd, "eof-reached", MPV_FORMAT_FLAG);
    if (m_video) {
        mpv->observeProperty(m_core->handle, observeWidth, "width", MPV_FORMAT_INT64);
        mpv->observeProperty(m_core->handle, observeHeight, "height", MPV_FORMAT_INT64);
    }
    m_core->setEventReceiver(this);
    mpv->setWakeupCallback(m_core->handle, &artifactMpvWakeUp, m_core.get());
}

MpvArtifactPlayer::~MpvArtifactPlayer()
{
    m_core->setEventReceiver(nullptr);
    // Silence at once, whoever still holds the core (a surface freeing its render context).
    const char* stop[] = {"stop", nullptr};
    m_core->library->command(m_core->handle, stop);
    // A stream still open keeps its own copy of the source until libmpv closes it.
    if (!m_streamAddress.isEmpty())
        forgetMediaStreamSource(m_streamAddress);
}

void MpvArtifactPlayer::setAudioOutputForTesting(const QString& output) { g_artifactAudioOutput = output; }

void MpvArtifactPlayer::open(const QString& path)
{
    if (m_httpsStreams) {
        // Only an https address (checked against its allow-list by the caller): anything else
        // would reach one of libmpv's own protocols.
        const QUrl url(path, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()
            || !path.startsWith(QLatin1String("https://"))) {
            emit errorOccurred(QStringLiteral("not an https address"));
            return;
        }
        if (!m_streamAllowed || !m_streamAllowed(path)) {
            emit errorOccurred(QStringLiteral("address not allowed"));
            return;
        }
        if (!m_streamAddress.isEmpty())
            forgetMediaStreamSource(m_streamAddress);
        m_streamAddress = addMediaStreamSource(
            MediaStreamSource{.url = url, .allowed = m_streamAllowed, .tls = m_streamTls});
        m_pendingPath = m_streamAddress;
        loadPending();
        return;
    }
    // Only an absolute local path: libmpv reads a name with "://" as a URL of some protocol.
    if (!QDir::isAbsolutePath(path) || path.contains(QLatin1String("://"))) {
        emit errorOccurred(QStringLiteral("not a local file"));
        return;
    }
    m_pendingPath = path;
    loadPending();
}

void MpvArtifactPlayer::renderContextReady()
{
    m_renderContextReady = true;
    loadPending();
}

void MpvArtifactPlayer::loadPending()
{
    if (m_pendingPath.isEmpty() || (m_video && !m_renderContextReady))
        return;
    const QByteArray path = (m_httpsStreams ? m_pendingPath : QDir::cleanPath(m_pendingPath)).toUtf8();
    m_pendingPath.clear();
    const char* load[] = {"loadfile", path.constData(), nullptr};
    const int result = m_core->library->command(m_core->handle, load);
    if (result < 0)
        emit errorOccurred(QString::fromUtf8(m_core->library->errorString(result)));
}

void MpvArtifactPlayer::setPaused(bool paused)
{
    // A file played to its end starts again from the beginning. libmpv may say late, or never,
    // that the seek took it off the end: it is off it from here, so the play shows as playing.
    // Paused at the last frame counts as the end whatever libmpv said of it, since its events
    // of the pause and of the last position come in either order.
    if (!paused && (m_endReached || (m_paused && nearTheEnd()))) {
        seek(0);
        const QPointer<MpvArtifactPlayer> self(this);
        setEndReached(false);
        if (!self)
            return;
    }
    m_pauseAsked = paused;
    int flag = paused ? 1 : 0;
    m_core->library->setProperty(m_core->handle, "pause", MPV_FORMAT_FLAG, &flag);
}

bool MpvArtifactPlayer::nearTheEnd() const
{
    return m_loaded && m_duration > 0 && m_position >= m_duration - kEndTolerance;
}

bool MpvArtifactPlayer::pausedAtTheEnd() const { return m_paused && !m_pauseAsked && nearTheEnd(); }

void MpvArtifactPlayer::setEndReached(bool reached)
{
    if (reached == m_endReached)
        return;
    m_endReached = reached;
    // A listener may end this player (the preview disposes it on a change).
    const QPointer<MpvArtifactPlayer> self(this);
    updatePlaying();
    if (self)
        emit endReachedChanged(reached);
}

void MpvArtifactPlayer::seek(qint64 milliseconds)
{
    const QByteArray seconds = QByteArray::number(double(qMax<qint64>(0, milliseconds)) / 1000.0, 'f', 3);
    const char* command[] = {"seek", seconds.constData(), "absolute", nullptr};
    m_core->library->command(m_core->handle, command);
}

void MpvArtifactPlayer::setVolume(int percent)
{
    double volume = qBound(0, percent, 100);
    m_core->library->setProperty(m_core->handle, "volume", MPV_FORMAT_DOUBLE, &volume);
}

void MpvArtifactPlayer::updatePlaying()
{
    const bool playing = m_loaded && !m_paused && !m_endReached;
    if (playing == m_playing)
        return;
    m_playing = playing;
    emit playingChanged(playing);
}

void MpvArtifactPlayer::drainEvents()
{
    // Each signal may end this player (the preview disposes it on an error).
    QPointer<MpvArtifactPlayer> self(this);
    const ArtifactMpvLibrary* mpv = m_core->library;
    while (self) {
        mpv_event* event = mpv->waitEvent(m_core->handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            return;
        switch (event->event_id) {
        case MPV_EVENT_FILE_LOADED:
            m_loaded = true;
            emit opened();
            if (self)
                updatePlaying();
            break;
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(event->data);
            if (end && end->reason == MPV_END_FILE_REASON_ERROR) {
                m_loaded = false;
                updatePlaying();
                if (self)
                    emit errorOccurred(QString::fromUtf8(mpv->errorString(end->error)));
            }
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* property = static_cast<const mpv_event_property*>(event->data);
            if (event->reply_userdata == observePause && property->format == MPV_FORMAT_FLAG) {
                m_paused = *static_cast<const int*>(property->data) != 0;
                // A pause nobody asked for, at the last frame: keep-open stopped at the end.
                // libmpv does not always report "eof-reached" then (a video without sound, a
                // second end after a replay), and a press of play would only unpause it there.
                if (pausedAtTheEnd())
                    setEndReached(true);
                else
                    updatePlaying();
            } else if (event->reply_userdata == observeEnd && property->format == MPV_FORMAT_FLAG) {
                setEndReached(*static_cast<const int*>(property->data) != 0);
            } else if (property->format == MPV_FORMAT_INT64
                       && (event->reply_userdata == observeWidth || event->reply_userdata == observeHeight)) {
                const qint64 value = *static_cast<const int64_t*>(property->data);
                const int pixels = value > 0 && value <= 65'536 ? int(value) : 0;
                int& side = event->reply_userdata == observeWidth ? m_width : m_height;
                if (side == pixels)
                    break;
                side = pixels;
                emit videoSizeChanged(m_width, m_height);
            } else if (property->format == MPV_FORMAT_DOUBLE) {
                const double seconds = *static_cast<const double*>(property->data);
                if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
                    break;
                const qint64 microseconds = qint64(std::llround(seconds * 1e6));
                if (event->reply_userdata == observeDuration) {
                    m_duration = seconds;
                    emit durationChanged(microseconds);
                } else if (event->reply_userdata == observePosition) {
                    m_position = seconds;
                    emit positionChanged(microseconds);
                    if (self && pausedAtTheEnd())
                        setEndReached(true);
                }
            }
            break;
        }
        default:
            break;
        }
    }
}

} // namespace vandrel
