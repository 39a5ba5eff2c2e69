#pragma once

#include "records/im/im_file_records.h"
#include "ui/room/room_media_context.h"
#include "ui/room/room_voice_playback.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vandrel {

// The state of one voice bubble on screen: its player (made on the first play and kept while
// the bubble lives), whether it loads, plays or is paused, and what it shows of the page's
// voice state (the unread dot, the transcript panel). At most one bubble of the program is the
// active one; starting another stops it first. Every start raises a generation that each later
// step checks after its waits, so a start overtaken by a tap, a hand-off or a new source ends
// without touching the bubble.
class RoomVoiceBubbleState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs: the page's media context and the row's media body (roomMediaBodyOf).
    Q_PROPERTY(vandrel::RoomMediaContext* media READ media WRITE setMedia NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap body READ body WRITE setBody NOTIFY inputsChanged)
    // What the bubble shows.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY stateChanged)
    Q_PROPERTY(bool tappable READ tappable NOTIFY stateChanged)
    Q_PROPERTY(bool needsLocalListen READ needsLocalListen NOTIFY stateChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY stateChanged)
    Q_PROPERTY(bool transcriptExpanded READ transcriptExpanded NOTIFY stateChanged)
    Q_PROPERTY(bool transcriptFetching READ transcriptFetching NOTIFY stateChanged)
    Q_PROPERTY(bool transcriptFailed READ transcriptFailed NOTIFY stateChanged)
    // "", "pending", "ok", "failed" or another status the service sent.
    Q_PROPERTY(QString transcriptStatus READ transcriptStatus NOTIFY stateChanged)
    Q_PROPERTY(QString transcriptText READ transcriptText NOTIFY stateChanged)
    Q_PROPERTY(bool transcriptRetryOffered READ transcriptRetryOffered NOTIFY stateChanged)

public:
    explicit RoomVoiceBubbleState(QObject* parent = nullptr);
    ~RoomVoiceBubbleState() override;

    RoomMediaContext* media() const { return m_media; }
    void setMedia(RoomMediaContext* media);
    QVariantMap body() const { return m_body; }
    void setBody(const QVariantMap& body);

    bool loading() const { return m_loading; }
    bool playing() const { return m_playing; }
    bool canPlay() const;
    bool tappable() const;
    bool needsLocalListen() const { return m_view.needsLocalListen; }
    QString accessibleName() const;
    bool transcriptExpanded() const { return m_view.expanded; }
    bool transcriptFetching() const { return m_view.fetching; }
    bool transcriptFailed() const { return m_view.failed; }
    QString transcriptStatus() const { return m_view.transcriptStatus; }
    QString transcriptText() const { return m_view.transcriptText; }
    bool transcriptRetryOffered() const { return m_view.retryOffered; }
    bool isActive() const { return s_active == this; }
    quint64 generation() const { return m_generation; }

    // The play/pause tap.
    Q_INVOKABLE void toggle();
    // The transcript panel's "重试".
    Q_INVOKABLE void retryTranscript();

    // Stops the active bubble, if any (a hand-off, not awaited).
    static void stopActive();
    static RoomVoiceBubbleState* active() { return s_active; }

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

private:
    struct View {
        bool needsLocalListen = false;
        bool expanded = false;
        bool fetching = false;
        bool failed = false;
        QString transcriptStatus;
        QString transcriptText;
        bool retryOffered = false;

        friend bool operator==(const View&, const View&) = default;
    };

    QCoro::Task<> start();
    void pause();
    void stopForHandoff();
    void ensurePlayback();
    void setPlayState(bool loading, bool playing);
    void leaveActive();
    void notifyPlaybackStarted();
    void refreshView();
    ImFileMeta meta() const;
    qint64 seq() const;
    QString rowState() const;

    QPointer<RoomMediaContext> m_media;
    QMetaObject::Connection m_mediaSubscription;
    QVariantMap m_body;
    View m_view;
    std::unique_ptr<RoomVoicePlayback> m_playback;
    std::optional<QString> m_openedPath;
    bool m_loading = false;
    bool m_playing = false;
    bool m_listenReported = false;
    quint64 m_generation = 0;

    static QPointer<RoomVoiceBubbleState> s_active;
};

} // namespace vandrel
