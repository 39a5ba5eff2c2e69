/*
 * Plays voice messages one bubble at a time and mirrors the page's voice state into view
 * properties. A tap goes through toggle() to start(), which takes the shared active slot, stops
 * the previous holder, waits for a local file and hands it to a player made on demand. From then
 * on the player's signals report playing, completion and errors back into the same two flags.
 * Media and body changes pass through refreshView(), which rebuilds the displayed snapshot and
 * signals only a real difference.
 */
#include "ui/room/room_voice_bubble_state.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "ui/room/room_media_context.h"
#include "ui/room/room_media_rules.h"

namespace vandrel {

namespace {

const QString kVoiceBubbleLogTag = QStringLiteral("RoomPage");

} // namespace

QPointer<RoomVoiceBubbleState> RoomVoiceBubbleState::s_active;

RoomVoiceBubbleState::RoomVoiceBubbleState(QObject* parent)
    : QObject(parent)
{
}

RoomVoiceBubbleState::~RoomVoiceBubbleState()
{
    ++m_generation;
    leaveActive();
    disconnect(m_mediaSubscription);
    if (m_playback) {
        // The player's signals are cut before stop(), so nothing that stop() emits reaches a
        // bubble being torn down.
        m_playback->disconnect(this);
        m_playback->stop();
    }
}

void RoomVoiceBubbleState::setMedia(RoomMediaContext* media)
{
    if (media == m_media)
        return;
    const bool hadMedia = m_media != nullptr;
    disconnect(m_mediaSubscription);
    m_media = media;
    if (media) {
        m_mediaSubscription = connect(media, &RoomMediaContext::voiceStateChanged, this,
                                      guarded([this] { refreshView(); }, "room-voice.state"));
    }
    // Another cache means another source: whatever played stops.
    if (hadMedia) {
        stopForHandoff();
        m_openedPath.reset();
        m_listenReported = false;
    }
    Q_EMIT inputsChanged();
    refreshView();
}

void RoomVoiceBubbleState::setBody(const QVariantMap& body)
{
    if (body == m_body)
        return;
    // meta() parses m_body, so the old source has to be read before the assignment. A body that
    // differs only in, say, rowState leaves the player running; a new resource id or url stops it
    // and makes the next start open a file again.
    const ImFileMeta before = meta();
    m_body = body;
    const ImFileMeta after = meta();
    if (before.resourceId() != after.resourceId() || before.url != after.url) {
        stopForHandoff();
        m_openedPath.reset();
        m_listenReported = false;
    }
    Q_EMIT inputsChanged();
    refreshView();
}

ImFileMeta RoomVoiceBubbleState::meta() const
{
    return roomFileMetaFromVariant(m_body.value(QStringLiteral("meta")).toMap());
}

qint64 RoomVoiceBubbleState::seq() const { return m_body.value(QStringLiteral("seq")).toLongLong(); }

QString RoomVoiceBubbleState::rowState() const { return m_body.value(QStringLiteral("rowState")).toString(); }

bool RoomVoiceBubbleState::canPlay() const
{
    return rowState() == QLatin1String("sent") && meta().isVoice() && m_media
           && m_media->mediaRuntimeAvailable();
}

bool RoomVoiceBubbleState::tappable() const { return canPlay() && m_media && m_media->hasFileCache(); }

QString RoomVoiceBubbleState::accessibleName() const
{
    // With a durationLabel of 0:07 a pending row reads "语音 0:07 发送中", while a sent one reads "暂停语音
    // 0:07" when playing and "播放语音 0:07" otherwise.
    const QString label = QStringLiteral("语音 ") + m_body.value(QStringLiteral("durationLabel")).toString();
    if (rowState() == QLatin1String("pending"))
        return label + QStringLiteral(" 发送中");
    if (rowState() == QLatin1String("failed"))
        return label + QStringLiteral(" 发送失败");
    return (m_playing ? QStringLiteral("暂停") : QStringLiteral("播放")) + label;
}

void RoomVoiceBubbleState::refreshView()
{
    // Starts from defaults, so a missing media context or a row no longer found clears the dot and
    // the transcript panel instead of keeping old values.
    View view;
    if (m_media) {
        if (const std::optional<RoomChatRow> row = m_media->rowOfSeq(seq())) {
            view.needsLocalListen = m_media->voiceNeedsLocalListen(*row);
            if (const std::optional<qint64> key = roomVoiceTranscriptKey(*row)) {
                view.expanded = m_media->transcriptExpanded(*key);
                view.fetching = m_media->transcriptFetching(*key);
                view.failed = m_media->transcriptFailed(*key);
            }
            if (const std::optional<ImVoiceTranscript> transcript = m_media->voiceTranscriptFor(*row)) {
                view.transcriptStatus = transcript->status;
                view.transcriptText = transcript->text;
            }
            view.retryOffered = m_media->canFetchVoiceTranscript(*row);
        }
    }
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT stateChanged();
}

void RoomVoiceBubbleState::setPlayState(bool loading, bool playing)
{
    if (loading == m_loading && playing == m_playing)
        return;
    m_loading = loading;
    m_playing = playing;
    Q_EMIT stateChanged();
}

void RoomVoiceBubbleState::leaveActive()
{
    if (s_active == this)
        s_active = nullptr;
}

void RoomVoiceBubbleState::toggle()
{
    // A tap while a start is still loading is dropped, not queued.
    if (!canPlay() || m_loading || !m_media || !m_media->hasFileCache())
        return;
    if (isActive() && m_playing) {
        pause();
        return;
    }
    guardedStart(start(), "room-voice.start");
}

QCoro::Task<> RoomVoiceBubbleState::start()
{
    const QPointer<RoomVoiceBubbleState> self(this);
    const QPointer<RoomVoiceBubbleState> previous = s_active;
    // The slot is taken before the previous bubble is stopped, so that bubble's leaveActive()
    // finds another holder and leaves the slot alone.
    s_active = this;
    if (previous && previous != this)
        previous->stopForHandoff();
    const quint64 generation = ++m_generation;
    // Stopping the previous bubble can emit its stateChanged at once, and a handler may have moved
    // the slot on.
    if (!isActive())
        co_return;
    setPlayState(true, m_playing);
    // self is tested first, since the bubble may be destroyed during the wait and its members must
    // not be read then.
    const auto superseded = [&self, generation] {
        return !self || self->m_generation != generation || !self->isActive();
    };
    try {
        const QPointer<RoomMediaContext> media = m_media;
        std::optional<QString> path;
        if (media)
            path = co_await media->obtainLocalFile(meta());
        if (superseded())
            co_return;
        // Having no file is not treated as an error: loading ends and the bubble stays active, so
        // another tap tries again.
        if (!path) {
            setPlayState(false, m_playing);
            co_return;
        }
        ensurePlayback();
        if (!m_playback)
            throw std::runtime_error("no voice player");
        // A file already opened is resumed, while another path is opened from its beginning. The
        // path is recorded after open() returns, so an open that raises is not taken for an opened
        // file.
        if (m_openedPath == path) {
            m_playback->play();
        } else {
            m_playback->open(*path);
            m_openedPath = path;
        }
        if (superseded())
            co_return;
        setPlayState(false, m_playing);
    } catch (...) {
        // A failure in an overtaken start must not clear the state of the newer one.
        if (!self || self->m_generation != generation)
            co_return;
        leaveActive();
        Log::w(kVoiceBubbleLogTag, QStringLiteral("voice playback start failed"));
        setPlayState(false, false);
    }
}

void RoomVoiceBubbleState::ensurePlayback()
{
    if (m_playback || !m_media)
        return;
    m_playback = m_media->makePlayback();
    // A null player is left for start() to raise on, which ends in its failure branch.
    if (!m_playback)
        return;
    connect(m_playback.get(), &RoomVoicePlayback::playingChanged, this,
            guarded(
                [this](bool playing) {
                    setPlayState(false, playing);
                    if (playing)
                        notifyPlaybackStarted();
                },
                "room-voice.playing"));
    connect(m_playback.get(), &RoomVoicePlayback::completedChanged, this,
            guarded(
                [this](bool completed) {
                    if (!completed)
                        return;
                    // m_openedPath is kept, so the next tap calls play(), which replays a finished
                    // file from the start.
                    leaveActive();
                    setPlayState(false, false);
                },
                "room-voice.completed"));
    connect(m_playback.get(), &RoomVoicePlayback::errorOccurred, this,
            guarded(
                [this](const QString&) {
                    leaveActive();
                    Log::w(kVoiceBubbleLogTag, QStringLiteral("voice playback failed"));
                    setPlayState(false, false);
                },
                "room-voice.error"));
}

void RoomVoiceBubbleState::pause()
{
    if (m_playback) {
        try {
            m_playback->pause();
        } catch (...) {
            Log::w(kVoiceBubbleLogTag, QStringLiteral("voice playback pause failed ")
                                           + exceptionTypeName(std::current_exception()));
        }
    }
    // It stays the active bubble, so the next tap resumes where it stopped.
    setPlayState(m_loading, false);
}

void RoomVoiceBubbleState::stopForHandoff()
{
    // Raising the generation makes a start() still waiting for its file give up. The flags are
    // cleared before the player stops, so a later playingChanged(false) finds nothing to change,
    // and the bubble shows as stopped even if stop() raises.
    ++m_generation;
    leaveActive();
    setPlayState(false, false);
    if (m_playback) {
        try {
            m_playback->stop();
        } catch (...) {
        }
    }
}

void RoomVoiceBubbleState::stopActive()
{
    if (RoomVoiceBubbleState* active = s_active)
        active->stopForHandoff();
}

void RoomVoiceBubbleState::notifyPlaybackStarted()
{
    // Reported once per source: resuming after a pause signals playing again, but m_listenReported
    // stays set until the media or the source changes.
    if (m_listenReported || !m_view.needsLocalListen || !m_media)
        return;
    m_listenReported = true;
    if (const std::optional<RoomChatRow> row = m_media->rowOfSeq(seq()))
        m_media->markVoiceListened(*row);
}

void RoomVoiceBubbleState::retryTranscript()
{
    if (!m_media)
        return;
    // Looked up at the tap, since the row may have gone from the page; a row without a transcript
    // key requests nothing.
    const std::optional<RoomChatRow> row = m_media->rowOfSeq(seq());
    if (!row)
        return;
    const std::optional<qint64> key = roomVoiceTranscriptKey(*row);
    if (key)
        guardedStart(m_media->requestVoiceTranscript(*row, *key, true), "room-voice.transcript-retry");
}

} // namespace vandrel
