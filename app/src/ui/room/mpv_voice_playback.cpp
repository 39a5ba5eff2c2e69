#include "ui/artifact/mpv_artifact_player.h"
#include "ui/room/room_voice_playback.h"

#include <QDir>

#include <stdexcept>

namespace vandrel {

namespace {

// A voice message is a few seconds of AAC: a small cache is plenty.
constexpr qint64 kVoiceDemuxerBytes = 1'048'576;

// A voice bubble's player over the program's one media player (audio only, local files only).
// `stop` lets the player go, so a stopped voice holds no libmpv core; the next `open` makes one.
class MpvVoicePlayback final : public RoomVoicePlayback {
public:
    using PlayerFactory = std::function<std::unique_ptr<ArtifactMediaPlayer>()>;

    explicit MpvVoicePlayback(PlayerFactory factory)
        : m_factory(std::move(factory))
    {
    }

    void open(const QString& path) override
    {
        if (!QDir::isAbsolutePath(path))
            throw std::runtime_error("voice file is not a local path");
        if (!m_player)
            attach();
        m_path = path;
        setCompleted(false);
        m_player->open(path);
        m_player->setPaused(false);
    }

    void play() override
    {
        if (!m_player) {
            if (m_path.isEmpty())
                return;
            open(m_path);
            return;
        }
        // A voice at its end starts again from the beginning (the player seeks there itself).
        m_player->setPaused(false);
    }

    void pause() override
    {
        if (m_player)
            m_player->setPaused(true);
    }

    void stop() override
    {
        if (!m_player)
            return;
        m_player.reset();
        setPlaying(false);
    }

private:
    void attach()
    {
        std::unique_ptr<ArtifactMediaPlayer> player = m_factory();
        if (!player)
            throw std::runtime_error("libmpv not loaded");
        connect(player.get(), &ArtifactMediaPlayer::playingChanged, this, &MpvVoicePlayback::setPlaying);
        connect(player.get(), &ArtifactMediaPlayer::endReachedChanged, this, &MpvVoicePlayback::setCompleted);
        connect(player.get(), &ArtifactMediaPlayer::errorOccurred, this,
                [this](const QString& error) { Q_EMIT errorOccurred(error); });
        m_player = std::move(player);
    }

    void setPlaying(bool playing)
    {
        if (playing == m_playing)
            return;
        m_playing = playing;
        Q_EMIT playingChanged(playing);
    }

    void setCompleted(bool completed)
    {
        if (completed == m_completed)
            return;
        m_completed = completed;
        Q_EMIT completedChanged(completed);
    }

    PlayerFactory m_factory;
    std::unique_ptr<ArtifactMediaPlayer> m_player;
    QString m_path;
    bool m_playing = false;
    bool m_completed = false;
};

} // namespace

RoomVoicePlaybackFactory mpvVoicePlaybackFactory()
{
    return [] {
        return std::unique_ptr<RoomVoicePlayback>(std::make_unique<MpvVoicePlayback>([] {
            MpvPlayerSettings settings;
            settings.demuxerBytes = kVoiceDemuxerBytes;
            return std::unique_ptr<ArtifactMediaPlayer>(MpvArtifactPlayer::create(settings));
        }));
    };
}

} // namespace vandrel
