#pragma once

#include "ui/artifact/artifact_media_player.h"
#include "ui/room/room_media_context.h"
#include "ui/room/room_video_rules.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vandrel {

// The state of one video card on screen: its preview player (paused, muted, 1 MiB of demuxer
// cache, showing the first frame), made only while the card is active (in the list's view)
// and let go as soon as it is not, and what the card shows over it. A change to another video
// or to another runtime availability starts over with a new player; the generation makes every
// late answer of an older player harmless.
class RoomVideoCardState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Inputs: the page's media context, the row's media body (roomMediaBodyOf) and whether the
    // card is in view.
    Q_PROPERTY(vandrel::RoomMediaContext* media READ media WRITE setMedia NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap body READ body WRITE setBody NOTIFY inputsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged)
    // What the card shows.
    Q_PROPERTY(QString cardKey READ cardKey NOTIFY inputsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool playEnabled READ playEnabled NOTIFY stateChanged)
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY stateChanged)
    // Empty while the duration is not known.
    Q_PROPERTY(QString durationText READ durationText NOTIFY stateChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY stateChanged)
    Q_PROPERTY(bool bandShown READ bandShown NOTIFY stateChanged)
    // "progress", "error" or "question".
    Q_PROPERTY(QString bandIcon READ bandIcon NOTIFY stateChanged)
    Q_PROPERTY(bool bandIndeterminate READ bandIndeterminate NOTIFY stateChanged)
    Q_PROPERTY(double bandProgress READ bandProgress NOTIFY stateChanged)
    Q_PROPERTY(QString bandText READ bandText NOTIFY stateChanged)
    // The preview player the surface draws; null without one.
    Q_PROPERTY(QObject* player READ playerObject NOTIFY stateChanged)

public:
    explicit RoomVideoCardState(QObject* parent = nullptr);
    ~RoomVideoCardState() override;

    RoomMediaContext* media() const { return m_media; }
    void setMedia(RoomMediaContext* media);
    QVariantMap body() const { return m_body; }
    void setBody(const QVariantMap& body);
    bool active() const { return m_active; }
    void setActive(bool active);

    QString cardKey() const { return videoMessageCardKey(m_source.key); }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool playEnabled() const;
    double aspectRatio() const;
    QString durationText() const;
    QString accessibleName() const;
    bool bandShown() const { return m_state != VideoMessageCardState::sent; }
    QString bandIcon() const;
    bool bandIndeterminate() const { return band().indeterminate; }
    double bandProgress() const { return band().progress; }
    QString bandText() const { return band().text; }
    QObject* playerObject() const { return m_player.get(); }
    quint64 generation() const { return m_generation; }
    const VideoMessageSource& source() const { return m_source; }

    // Whether a tap opens the player dialog now (the dialog then reads `playerMeta`).
    Q_INVOKABLE bool canShowPlayer() const;
    Q_INVOKABLE QVariantMap playerMeta() const;

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

private:
    void inputsUpdated();
    void replaceSession();
    void disposeSession();
    void failSession(quint64 generation);
    bool isCurrent(quint64 generation) const;
    bool runtimeAvailable() const;
    VideoSendBand band() const;

    QPointer<RoomMediaContext> m_media;
    QVariantMap m_body;
    bool m_active = true;
    bool m_complete = false;
    bool m_started = false;
    VideoMessageSource m_source;
    VideoMessageCardState m_state = VideoMessageCardState::sent;
    bool m_runtimeAvailable = false;

    std::unique_ptr<ArtifactMediaPlayer> m_player;
    quint64 m_generation = 0;
    bool m_loading = false;
    bool m_failed = false;
    // Microseconds.
    qint64 m_duration = 0;
    std::optional<int> m_videoWidth;
    std::optional<int> m_videoHeight;
};

} // namespace vandrel
