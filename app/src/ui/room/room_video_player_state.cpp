/*
 * Runs one video in a dialog from start to close, and turns the player's signals into the values
 * the controls show. The start reads the media context and the file meta once to build and open
 * the player, so changing them later leaves a running player as it is. The signal handlers then
 * write times and flags and emit stateChanged, while the controls send commands back once the
 * opened signal has ended loading. Forwarding, downloading and opening externally go a separate
 * way: an override or the context's own action is picked, and one busy mark is held while it runs.
 */
#include "ui/room/room_video_player_state.h"

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "ui/room/room_media_rules.h"
#include "ui/room/room_video_rules.h"

#include <cmath>

namespace vandrel {

namespace {

const QString kVideoPlayerLogTag = QStringLiteral("im.video");
constexpr qint64 kVideoPlayerDemuxerBytes = 1'048'576;

// The names have to match those in videoPlayerActionOfName, since QML passes them back to
// runAction. No action gives an empty string.
QString videoPlayerActionName(std::optional<VideoPlayerAction> action)
{
    if (!action)
        return QString();
    switch (*action) {
    case VideoPlayerAction::forward:
        return QStringLiteral("forward");
    case VideoPlayerAction::download:
        return QStringLiteral("download");
    case VideoPlayerAction::openExternal:
        break;
    }
    return QStringLiteral("openExternal");
}

std::optional<VideoPlayerAction> videoPlayerActionOfName(const QString& name)
{
    if (name == QLatin1String("forward"))
        return VideoPlayerAction::forward;
    if (name == QLatin1String("download"))
        return VideoPlayerAction::download;
    if (name == QLatin1String("openExternal"))
        return VideoPlayerAction::openExternal;
    return std::nullopt;
}

// The parameters are taken by value so that they live in the coroutine's frame and do not depend
// on the lambda that started it. If the context is already destroyed, the task ends without doing
// anything.
QCoro::Task<> videoPlayerSave(QPointer<RoomMediaContext> media, ImFileMeta meta)
{
    if (media)
        co_await media->saveVideo(std::move(meta));
}

QCoro::Task<> videoPlayerForward(QPointer<RoomMediaContext> media, qint64 seq)
{
    if (media)
        media->forwardSeq(seq);
    // Nothing is awaited here; co_return makes the function a coroutine, so that it returns the
    // task the Action type asks for.
    co_return;
}

QCoro::Task<> videoPlayerOpenExternally(QPointer<RoomMediaContext> media, ImFileMeta meta)
{
    if (media)
        co_await media->openVideoExternally(std::move(meta));
}

} // namespace

RoomVideoPlayerState::RoomVideoPlayerState(QObject* parent)
    : QObject(parent)
{
}

RoomVideoPlayerState::~RoomVideoPlayerState() { releasePlayer(); }

void RoomVideoPlayerState::setMedia(RoomMediaContext* media)
{
    if (media == m_media)
        return;
    m_media = media;
    Q_EMIT inputsChanged();
}

void RoomVideoPlayerState::setMeta(const QVariantMap& meta)
{
    if (meta == m_metaMap)
        return;
    m_metaMap = meta;
    m_meta = roomFileMetaFromVariant(meta);
    Q_EMIT inputsChanged();
}

void RoomVideoPlayerState::setSeq(qint64 seq)
{
    if (seq == m_seq)
        return;
    m_seq = seq;
    Q_EMIT inputsChanged();
}

void RoomVideoPlayerState::setAction(VideoPlayerAction action, Action callback)
{
    // The enum value is the index, so m_overrides needs a slot for each action. An empty callback
    // still counts as an override: it withdraws the action even where the context offers one.
    m_overrides[size_t(action)] = std::move(callback);
    Q_EMIT inputsChanged();
}

RoomVideoPlayerState::Action RoomVideoPlayerState::actionOf(VideoPlayerAction action) const
{
    if (const std::optional<Action>& given = m_overrides[size_t(action)])
        return *given;
    if (!m_media)
        return {};
    const QPointer<RoomMediaContext> media = m_media;
    if (action == VideoPlayerAction::forward) {
        if (!m_media->offersForwardOfSeq(m_seq))
            return {};
        const qint64 seq = m_seq;
        return [media, seq] { return videoPlayerForward(media, seq); };
    }
    if (!m_media->hasVideoFileActions())
        return {};
    // The action works on its own copy of the meta, so a later setMeta does not change what a
    // running download or opening handles.
    const ImFileMeta meta = m_meta;
    if (action == VideoPlayerAction::download)
        return [media, meta] { return videoPlayerSave(media, meta); };
    return [media, meta] { return videoPlayerOpenExternally(media, meta); };
}

void RoomVideoPlayerState::start()
{
    if (m_shown)
        return;
    m_shown = true;
    m_loading = true;
    m_failed = false;
    // A missing context or runtime still leaves the dialog shown, in its failed state, with the
    // controls disabled.
    if (!m_media || !m_media->mediaRuntimeAvailable()) {
        fail();
        return;
    }
    MpvPlayerSettings settings;
    settings.video = true;
    settings.muted = true;
    settings.demuxerBytes = kVideoPlayerDemuxerBytes;
    settings.httpsStreams = true;
    settings.streamAllowed = roomVideoStreamAllowed(m_meta);
    m_player = m_media->makeVideoPlayer(settings);
    if (!m_player) {
        Log::w(kVideoPlayerLogTag, QStringLiteral("video player runtime unavailable"));
        fail();
        return;
    }
    ArtifactMediaPlayer* player = m_player.get();
    connect(player, &ArtifactMediaPlayer::durationChanged, this, [this](qint64 duration) {
        if (!m_shown || duration <= 0)
            return;
        // The player reports microseconds and this class keeps milliseconds: 125,500,000 becomes
        // 125,500. A report of zero or less was dropped above, so a known duration is not lost.
        m_duration = duration / 1000;
        Q_EMIT stateChanged();
    });
    connect(player, &ArtifactMediaPlayer::positionChanged, this, [this](qint64 position) {
        // During a drag the slider follows the pointer; taking the player's position now would
        // also overwrite nothing the user sees, so the report is skipped until releaseDrag.
        if (!m_shown || m_dragPosition)
            return;
        m_position = position / 1000;
        Q_EMIT stateChanged();
    });
    connect(player, &ArtifactMediaPlayer::playingChanged, this, [this](bool playing) {
        if (!m_shown)
            return;
        m_playing = playing;
        Q_EMIT stateChanged();
    });
    connect(player, &ArtifactMediaPlayer::errorOccurred, this, [this](const QString&) {
        if (m_shown)
            fail();
    });
    connect(player, &ArtifactMediaPlayer::opened, this, [this] {
        // An opened signal that comes after a failure must not end in enabled controls, so the
        // failure stands.
        if (!m_shown || m_failed)
            return;
        m_loading = false;
        Q_EMIT stateChanged();
    });
    // A sender's address reaches the player only where the file rules allow it.
    const std::optional<QString> address = roomVideoStreamAddress(m_meta);
    if (!address) {
        Log::w(kVideoPlayerLogTag, QStringLiteral("video address refused"));
        fail();
        return;
    }
    Q_EMIT stateChanged();
    player->open(*address);
    // A handler that runs during open may close the dialog and release the player, so the member
    // is tested again and the raw pointer is not used.
    if (m_player)
        m_player->setPaused(false);
}

void RoomVideoPlayerState::fail()
{
    m_loading = false;
    m_failed = true;
    Q_EMIT stateChanged();
}

void RoomVideoPlayerState::releasePlayer()
{
    if (!m_player)
        return;
    // The order matters. Emptying m_player first lets re-entrant code see no player, and
    // disconnecting before the pause keeps its signals away from this object, which may be in its
    // destructor with m_shown still true. The player is destroyed at the end of the scope.
    std::unique_ptr<ArtifactMediaPlayer> player = std::move(m_player);
    player->disconnect(this);
    player->setPaused(true);
}

void RoomVideoPlayerState::close()
{
    if (!m_shown)
        return;
    m_shown = false;
    releasePlayer();
    Q_EMIT stateChanged();
}

// An unknown duration gives 1 so that the slider keeps a range that is not empty; sliderValue is 0
// in that case.
double RoomVideoPlayerState::sliderMaximum() const { return m_duration > 0 ? double(m_duration) : 1.0; }

qint64 RoomVideoPlayerState::shownPositionMs() const { return m_dragPosition.value_or(m_position); }

double RoomVideoPlayerState::sliderValue() const
{
    return double(std::clamp<qint64>(shownPositionMs(), 0, std::max<qint64>(0, m_duration)));
}

QString RoomVideoPlayerState::timeText() const
{
    // A position of 65,400 ms in a video of 125,000 ms reads "1:05 / 2:05".
    return formatVideoDuration(shownPositionMs() / 1000) + QStringLiteral(" / ")
           + formatVideoDuration(m_duration / 1000);
}

QString RoomVideoPlayerState::busyAction() const { return videoPlayerActionName(m_busyAction); }

void RoomVideoPlayerState::togglePlayback()
{
    if (!controlsEnabled() || !m_player)
        return;
    // Passing m_playing as the paused flag is the toggle. The flag itself changes when
    // playingChanged answers.
    m_player->setPaused(m_playing);
}

void RoomVideoPlayerState::toggleMuted()
{
    if (!controlsEnabled() || !m_player)
        return;
    const bool mute = !m_muted;
    m_player->setVolume(mute ? 0 : 100);
    if (!m_shown)
        return;
    m_muted = mute;
    Q_EMIT stateChanged();
}

void RoomVideoPlayerState::dragTo(double milliseconds)
{
    if (!sliderEnabled() || !std::isfinite(milliseconds))
        return;
    // With a duration of 90,000 ms, a drag to 95,000.4 is rounded to 95,000 and held at 90,000.
    // Nothing is sought until the release.
    m_dragPosition = std::clamp<qint64>(std::llround(milliseconds), 0, m_duration);
    Q_EMIT stateChanged();
}

void RoomVideoPlayerState::releaseDrag()
{
    if (!m_dragPosition)
        return;
    const qint64 target = *m_dragPosition;
    m_dragPosition.reset();
    // Taking the target as the position keeps the slider from jumping back to the old place before
    // the player reports again.
    m_position = target;
    if (sliderEnabled() && m_player)
        m_player->seek(target);
    Q_EMIT stateChanged();
}

void RoomVideoPlayerState::runAction(const QString& action)
{
    const std::optional<VideoPlayerAction> which = videoPlayerActionOfName(action);
    if (which)
        guardedStart(runActionNow(*which), "room-video.action");
}

QCoro::Task<> RoomVideoPlayerState::runActionNow(VideoPlayerAction action)
{
    const Action callback = actionOf(action);
    // A request made while another action runs is dropped, not queued.
    if (!callback || m_busyAction)
        co_return;
    // The object may be destroyed during the await, so after it no member is touched before this
    // pointer has been tested.
    const QPointer<RoomVideoPlayerState> self(this);
    m_busyAction = action;
    Q_EMIT stateChanged();
    try {
        co_await callback();
    } catch (...) {
        if (self && self->m_shown) {
            self->m_busyAction.reset();
            Q_EMIT self->stateChanged();
        }
        throw;
    }
    if (!self)
        co_return;
    // A closed dialog keeps its mark: nothing reads it any more.
    if (m_shown) {
        m_busyAction.reset();
        Q_EMIT stateChanged();
    }
}

} // namespace vandrel
