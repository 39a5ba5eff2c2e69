#pragma once

#include "records/im/im_file_records.h"
#include "ui/artifact/artifact_media_player.h"
#include "ui/room/room_media_context.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

enum class VideoPlayerAction { forward, download, openExternal };

// The state of the room's video player dialog: its own player (playing at once, muted), the
// controls (play and pause, mute, the seek slider and its drag, the time) and the actions of the
// message (forward, download, open with the system), one at a time. It lives from `start` to
// `close`; after the close no answer of the player or of an action touches it.
class RoomVideoPlayerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vandrel::RoomMediaContext* media READ media WRITE setMedia NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap meta READ meta WRITE setMeta NOTIFY inputsChanged)
    // The message's sequence number in its room, which "转发" forwards (0: none); a number in
    // QML, which has no 64-bit integer type.
    Q_PROPERTY(double seq READ seqNumber WRITE setSeqNumber NOTIFY inputsChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY stateChanged)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY stateChanged)
    Q_PROPERTY(double sliderMaximum READ sliderMaximum NOTIFY stateChanged)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY stateChanged)
    Q_PROPERTY(bool sliderEnabled READ sliderEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY stateChanged)
    // "", "forward", "download" or "openExternal".
    Q_PROPERTY(QString busyAction READ busyAction NOTIFY stateChanged)
    Q_PROPERTY(bool forwardOffered READ forwardOffered NOTIFY inputsChanged)
    Q_PROPERTY(bool downloadOffered READ downloadOffered NOTIFY inputsChanged)
    Q_PROPERTY(bool openExternalOffered READ openExternalOffered NOTIFY inputsChanged)
    Q_PROPERTY(QObject* player READ playerObject NOTIFY stateChanged)

public:
    using Action = std::function<QCoro::Task<>()>;

    explicit RoomVideoPlayerState(QObject* parent = nullptr);
    ~RoomVideoPlayerState() override;

    RoomMediaContext* media() const { return m_media; }
    void setMedia(RoomMediaContext* media);
    QVariantMap meta() const { return m_metaMap; }
    void setMeta(const QVariantMap& meta);
    qint64 seq() const { return m_seq; }
    void setSeq(qint64 seq);
    double seqNumber() const { return double(m_seq); }
    void setSeqNumber(double seq) { setSeq(qint64(seq)); }
    // Replaces the action the media context offers.
    void setAction(VideoPlayerAction action, Action callback);

    bool shown() const { return m_shown; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool playing() const { return m_playing; }
    bool muted() const { return m_muted; }
    bool controlsEnabled() const { return !m_loading && !m_failed; }
    double sliderMaximum() const;
    double sliderValue() const;
    bool sliderEnabled() const { return controlsEnabled() && m_duration > 0; }
    QString timeText() const;
    QString busyAction() const;
    bool forwardOffered() const { return bool(actionOf(VideoPlayerAction::forward)); }
    bool downloadOffered() const { return bool(actionOf(VideoPlayerAction::download)); }
    bool openExternalOffered() const { return bool(actionOf(VideoPlayerAction::openExternal)); }
    QObject* playerObject() const { return m_player.get(); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void close();
    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void toggleMuted();
    // The slider's drag, in milliseconds, and its release, which seeks there.
    Q_INVOKABLE void dragTo(double milliseconds);
    Q_INVOKABLE void releaseDrag();
    // "forward", "download" or "openExternal".
    Q_INVOKABLE void runAction(const QString& action);
    // The same, awaitable; a failing action's failure passes on after the busy mark is cleared.
    QCoro::Task<> runActionNow(VideoPlayerAction action);

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

private:
    Action actionOf(VideoPlayerAction action) const;
    void fail();
    void releasePlayer();
    qint64 shownPositionMs() const;

    QPointer<RoomMediaContext> m_media;
    QVariantMap m_metaMap;
    ImFileMeta m_meta;
    qint64 m_seq = 0;
    std::array<std::optional<Action>, 3> m_overrides;

    std::unique_ptr<ArtifactMediaPlayer> m_player;
    bool m_shown = false;
    bool m_loading = true;
    bool m_playing = false;
    bool m_failed = false;
    bool m_muted = true;
    // Milliseconds.
    qint64 m_duration = 0;
    qint64 m_position = 0;
    std::optional<qint64> m_dragPosition;
    std::optional<VideoPlayerAction> m_busyAction;
};

} // namespace vandrel
