#include "ui/room/room_video_card_state.h"

#include "base/log/log.h"
#include "ui/room/room_media_rules.h"

namespace vandrel {

namespace {

const QString kVideoCardLogTag = QStringLiteral("im.video");
// Each card in view holds one paused player: a small cache keeps twenty of them cheap.
constexpr qint64 kVideoCardDemuxerBytes = 1'048'576;

} // namespace

RoomVideoCardState::RoomVideoCardState(QObject* parent)
    : QObject(parent)
{
}

RoomVideoCardState::~RoomVideoCardState()
{
    ++m_generation;
    disposeSession();
}

void RoomVideoCardState::setMedia(RoomMediaContext* media)
{
    if (media == m_media)
        return;
    m_media = media;
    inputsUpdated();
}

void RoomVideoCardState::setBody(const QVariantMap& body)
{
    if (body == m_body)
        return;
    m_body = body;
    inputsUpdated();
}

void RoomVideoCardState::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (!m_complete) {
        Q_EMIT inputsChanged();
        return;
    }
    if (active) {
        replaceSession();
    } else {
        // Out of view: the player goes at once; coming back starts a new one.
        ++m_generation;
        disposeSession();
        m_started = false;
    }
    Q_EMIT inputsChanged();
    Q_EMIT stateChanged();
}

void RoomVideoCardState::componentComplete()
{
    m_complete = true;
    inputsUpdated();
}

bool RoomVideoCardState::runtimeAvailable() const { return m_media && m_media->mediaRuntimeAvailable(); }

void RoomVideoCardState::inputsUpdated()
{
    const VideoMessageSource source = roomVideoSourceFromBody(m_body);
    const bool available = runtimeAvailable();
    const bool sameVideo = source.sameAs(m_source) && available == m_runtimeAvailable;
    m_source = source;
    m_state = roomVideoStateFromBody(m_body);
    m_runtimeAvailable = available;
    if (m_complete && m_active && (!m_started || !sameVideo))
        replaceSession();
    Q_EMIT inputsChanged();
    Q_EMIT stateChanged();
}

void RoomVideoCardState::disposeSession()
{
    if (!m_player)
        return;
    // Taken out first: the player's last signals must find no session to report to.
    std::unique_ptr<ArtifactMediaPlayer> player = std::move(m_player);
    player->disconnect(this);
}

bool RoomVideoCardState::isCurrent(quint64 generation) const
{
    return m_active && generation == m_generation && m_player != nullptr;
}

void RoomVideoCardState::failSession(quint64 generation)
{
    if (generation != m_generation)
        return;
    m_loading = false;
    m_failed = true;
    Q_EMIT stateChanged();
}

void RoomVideoCardState::replaceSession()
{
    m_started = true;
    const quint64 generation = ++m_generation;
    disposeSession();
    m_duration = 0;
    m_videoWidth.reset();
    m_videoHeight.reset();
    m_loading = false;
    m_failed = false;
    if (!m_runtimeAvailable || m_source.kind == VideoMessageSourceKind::placeholder || !m_media) {
        m_failed = true;
        Q_EMIT stateChanged();
        return;
    }
    MpvPlayerSettings settings;
    settings.video = true;
    settings.muted = true;
    settings.demuxerBytes = kVideoCardDemuxerBytes;
    settings.httpsStreams = m_source.kind == VideoMessageSourceKind::remote;
    if (settings.httpsStreams && m_source.meta)
        settings.streamAllowed = roomVideoStreamAllowed(*m_source.meta);
    m_player = m_media->makeVideoPlayer(settings);
    if (!m_player) {
        Log::w(kVideoCardLogTag, QStringLiteral("video preview runtime unavailable"));
        m_failed = true;
        Q_EMIT stateChanged();
        return;
    }
    m_loading = true;
    ArtifactMediaPlayer* player = m_player.get();
    connect(player, &ArtifactMediaPlayer::durationChanged, this, [this, generation](qint64 duration) {
        if (!isCurrent(generation) || duration <= 0)
            return;
        m_duration = duration;
        Q_EMIT stateChanged();
    });
    connect(player, &ArtifactMediaPlayer::videoSizeChanged, this, [this, generation](int width, int height) {
        if (!isCurrent(generation))
            return;
        const std::optional<int> w = width > 0 ? std::optional<int>(width) : std::nullopt;
        const std::optional<int> h = height > 0 ? std::optional<int>(height) : std::nullopt;
        if (w == m_videoWidth && h == m_videoHeight)
            return;
        m_videoWidth = w;
        m_videoHeight = h;
        Q_EMIT stateChanged();
    });
    connect(player, &ArtifactMediaPlayer::errorOccurred, this, [this, generation](const QString&) {
        if (isCurrent(generation))
            failSession(generation);
    });
    connect(player, &ArtifactMediaPlayer::opened, this, [this, generation] {
        if (!isCurrent(generation) || m_failed)
            return;
        m_loading = false;
        Q_EMIT stateChanged();
    });
    // A sender's address reaches the player only where the file rules allow it.
    QString location = m_source.location();
    if (m_source.kind == VideoMessageSourceKind::remote && m_source.meta)
        location = roomVideoStreamAddress(*m_source.meta).value_or(QString());
    if (location.isEmpty()) {
        Log::w(kVideoCardLogTag, QStringLiteral("video preview source unavailable"));
        failSession(generation);
        return;
    }
    Q_EMIT stateChanged();
    // Opened paused: the surface shows the first frame.
    player->open(location);
}

bool RoomVideoCardState::playEnabled() const
{
    return m_body.value(QStringLiteral("canOpenVideo")).toBool() && m_state == VideoMessageCardState::sent
           && m_source.kind == VideoMessageSourceKind::remote && m_source.meta && m_runtimeAvailable
           && !m_loading && !m_failed;
}

bool RoomVideoCardState::canShowPlayer() const
{
    return playEnabled() && !m_failed && runtimeAvailable() && m_source.meta.has_value();
}

QVariantMap RoomVideoCardState::playerMeta() const
{
    return m_source.meta ? roomFileMetaToVariant(*m_source.meta) : QVariantMap();
}

double RoomVideoCardState::aspectRatio() const
{
    return videoPreviewAspectRatio(m_source.meta, m_videoWidth, m_videoHeight);
}

QString RoomVideoCardState::durationText() const
{
    return m_duration > 0 ? formatVideoDuration(m_duration / 1'000'000) : QString();
}

QString RoomVideoCardState::accessibleName() const { return videoCardSemanticsLabel(m_state, playEnabled()); }

VideoSendBand RoomVideoCardState::band() const
{
    const std::optional<QString> status =
        m_body.value(QStringLiteral("hasStatusText")).toBool()
            ? std::optional<QString>(m_body.value(QStringLiteral("statusText")).toString())
            : std::nullopt;
    return videoSendBand(m_state, m_body.value(QStringLiteral("uploadProgress")).toDouble(), status);
}

QString RoomVideoCardState::bandIcon() const
{
    switch (band().icon) {
    case VideoBandIcon::progress:
        return QStringLiteral("progress");
    case VideoBandIcon::error:
        return QStringLiteral("error");
    case VideoBandIcon::question:
        return QStringLiteral("question");
    case VideoBandIcon::none:
        break;
    }
    return QString();
}

} // namespace vandrel
