/*
 * Runs one media player behind a set of bindable properties. The setters and componentComplete()
 * all lead to scheduleReopen(), which drops the player, resets the state and queues reopen(); that
 * creates a player, connects its signals and opens the path. From then on togglePlay() and
 * seekTo() only ask the player, and the fields follow when its signals come back. An empty path
 * leaves the session loading, with no player.
 */
#include "ui/artifact/artifact_media_session.h"

#include "base/platform/media_runtime.h"
#include "ui/artifact/mpv_artifact_player.h"

#include <QTimer>

#include <cmath>

namespace vandrel {

namespace {

ArtifactMediaPlayerFactory g_artifactPlayerFactory;

std::unique_ptr<ArtifactMediaPlayer> makeArtifactPlayer(bool video)
{
    if (g_artifactPlayerFactory)
        return g_artifactPlayerFactory(video);
    return MpvArtifactPlayer::create(video);
}

} // namespace

ArtifactMediaSession::ArtifactMediaSession(QObject* parent)
    : QObject(parent)
{
}

ArtifactMediaSession::~ArtifactMediaSession() { dispose(); }

void ArtifactMediaSession::setPlayerFactoryForTesting(ArtifactMediaPlayerFactory factory)
{
    g_artifactPlayerFactory = std::move(factory);
}

void ArtifactMediaSession::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    emit pathChanged();
    scheduleReopen();
}

void ArtifactMediaSession::setVideo(bool video)
{
    if (video == m_video)
        return;
    m_video = video;
    emit videoChanged();
    scheduleReopen();
}

void ArtifactMediaSession::componentComplete()
{
    m_complete = true;
    scheduleReopen();
}

// A change stops the old player at once; the new one opens on the next turn of the event
// loop, since the path and the flag often change together (a view binding both).
void ArtifactMediaSession::scheduleReopen()
{
    // Until QML has set the initial properties the setters only store their values;
    // componentComplete() then starts the first opening.
    if (!m_complete)
        return;
    dispose();
    // Worked out before the resets below. A fresh session is already loading with zero times, so
    // its first call emits nothing.
    const bool changed = !m_loading || m_failed || m_playing || m_duration != 0 || m_position != 0;
    m_loading = true;
    m_failed = false;
    m_playing = false;
    m_duration = 0;
    m_position = 0;
    if (changed)
        emit stateChanged();
    // Several changes in one turn share the queued reopen(), which reads the path and the flag
    // when it runs.
    if (m_reopenScheduled)
        return;
    m_reopenScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_reopenScheduled = false;
        reopen();
    });
}

double ArtifactMediaSession::sliderMaximum() const
{
    // Rounded down to whole milliseconds: 90,500,700 µs gives 90500, while 999 µs gives 0 and
    // counts as unknown.
    const qint64 maximum = durationMilliseconds();
    return maximum > 0 ? double(maximum) : 1.0;
}

double ArtifactMediaSession::sliderValue() const
{
    const qint64 maximum = durationMilliseconds();
    if (maximum <= 0)
        return 0;
    // A position past the end, say 90,600 ms of 90,500, is held at the maximum.
    return double(qBound<qint64>(0, m_position / 1000, maximum));
}

void ArtifactMediaSession::togglePlay()
{
    // Pauses when playing, resumes when not; m_playing itself waits for playingChanged.
    if (m_player && !m_loading && !m_failed)
        m_player->setPaused(m_playing);
}

void ArtifactMediaSession::seekTo(double milliseconds)
{
    if (m_player && !m_loading && !m_failed && std::isfinite(milliseconds))
        m_player->seek(qint64(std::llround(milliseconds)));
}

void ArtifactMediaSession::dispose()
{
    if (!m_player)
        return;
    // The player goes without telling anyone: none of its last signals may touch this state.
    m_player->disconnect(this);
    // Emptied before the signal, so a handler that reads the property gets null while the old
    // object still exists.
    std::unique_ptr<ArtifactMediaPlayer> player = std::move(m_player);
    emit playerChanged();
    player.reset();
}

// Leaves any player in place, but togglePlay() and seekTo() ignore it from here until a reopen.
void ArtifactMediaSession::fail()
{
    m_loading = false;
    m_failed = true;
    emit stateChanged();
}

void ArtifactMediaSession::reopen()
{
    // Nothing to open yet: the view waits for its file.
    if (m_path.isEmpty())
        return;
    if (imMediaRuntimeAvailability() != ImMediaRuntimeAvailability::available) {
        fail();
        return;
    }
    try {
        m_player = makeArtifactPlayer(m_video);
    } catch (...) {
        // A factory that throws ends like one that returns null: in fail().
        m_player.reset();
    }
    if (!m_player) {
        fail();
        return;
    }
    ArtifactMediaPlayer* player = m_player.get();
    connect(player, &ArtifactMediaPlayer::playingChanged, this, [this](bool playing) {
        m_playing = playing;
        emit stateChanged();
    });
    connect(player, &ArtifactMediaPlayer::durationChanged, this, [this](qint64 duration) {
        // A zero or negative report would disable the slider, so the last known duration stays.
        if (duration <= 0)
            return;
        m_duration = duration;
        emit stateChanged();
    });
    connect(player, &ArtifactMediaPlayer::positionChanged, this, [this](qint64 position) {
        m_position = position;
        emit stateChanged();
    });
    connect(player, &ArtifactMediaPlayer::opened, this, [this] {
        m_loading = false;
        emit stateChanged();
    });
    connect(player, &ArtifactMediaPlayer::errorOccurred, this, [this] { fail(); });
    // Announced before open(), with the signals already connected, so even an error raised inside
    // open() reaches fail().
    emit playerChanged();
    player->open(m_path);
}

} // namespace vandrel
