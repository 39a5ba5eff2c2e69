#pragma once

#include "base/clock.h"
#include "state/composer/voice_message_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vandrel {

class ChatComposerState;

// The composer's side of a voice message: it starts, stops and cancels the room screen's
// recorder and hands a finished recording on (voiceMessageRecorded); the recording itself, its
// limits and its notices are the recorder's. On the desktop the card's microphone starts a
// recording and the recording toolbar sends or cancels it (Escape while the start runs cancels
// it too); on mobile, in voice mode, the hold-to-talk button records while held, sends on
// release and cancels when the finger was slid up by 64 px or more, with the overlay showing
// which.
class ComposerVoiceState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The room screen's recorder (a VoiceMessageController); it outlives the composer, which
    // never disposes it.
    Q_PROPERTY(QObject* recorder READ recorder WRITE setRecorder NOTIFY recorderChanged)
    // The room screen takes finished recordings (handles voiceMessageRecorded).
    Q_PROPERTY(
        bool offersVoiceMessages READ offersVoiceMessages WRITE setOffersVoiceMessages NOTIFY stateChanged)
    Q_PROPERTY(vandrel::ChatComposerState* composerState READ composerState WRITE setComposerState NOTIFY
                   stateChanged)

    Q_PROPERTY(bool available READ available NOTIFY stateChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY stateChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY stateChanged)
    // "mm:ss" since the recording began, at most 01:00; 00:00 before it began.
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    Q_PROPERTY(bool mobileVoiceMode READ mobileVoiceMode NOTIFY stateChanged)
    Q_PROPERTY(bool holdPressed READ holdPressed NOTIFY stateChanged)
    Q_PROPERTY(bool holdCancelArmed READ holdCancelArmed NOTIFY stateChanged)
    Q_PROPERTY(bool overlayVisible READ overlayVisible NOTIFY stateChanged)
    // "按住 说话", "松开发送" or "松开取消".
    Q_PROPERTY(QString holdText READ holdText NOTIFY stateChanged)
    Q_PROPERTY(QString overlayHint READ overlayHint NOTIFY stateChanged)
    Q_PROPERTY(QString overlayLabel READ overlayLabel NOTIFY stateChanged)

public:
    static constexpr qreal kCancelDistance = 64;

    explicit ComposerVoiceState(QObject* parent = nullptr);
    ~ComposerVoiceState() override;

    QObject* recorder() const { return m_recorder; }
    void setRecorder(QObject* recorder);
    VoiceMessageController* controller() const { return m_recorder; }
    bool offersVoiceMessages() const { return m_offersVoiceMessages; }
    void setOffersVoiceMessages(bool offers);
    ChatComposerState* composerState() const { return m_composer; }
    void setComposerState(ChatComposerState* composer);

    bool available() const { return m_recorder && m_offersVoiceMessages; }
    bool starting() const { return m_starting; }
    bool recording() const { return m_recorder && m_recorder->isRecording(); }
    QString elapsedText() const;
    bool mobileVoiceMode() const { return m_mobileVoiceMode; }
    bool holdPressed() const { return m_holdPressed; }
    bool holdCancelArmed() const { return m_holdCancelArmed; }
    bool overlayVisible() const { return m_overlayVisible; }
    QString holdText() const;
    QString overlayHint() const;
    QString overlayLabel() const;

    // The desktop microphone, and the start of the hold gesture.
    Q_INVOKABLE void startRecording();
    // The recording toolbar's send and cancel.
    Q_INVOKABLE void sendRecording();
    Q_INVOKABLE void cancelRecording();
    // The mobile voice/text switch.
    Q_INVOKABLE void toggleMobileVoiceMode();
    // The hold-to-talk button's pointers, by id, with their vertical positions.
    Q_INVOKABLE void pointerDown(int pointer, qreal y);
    Q_INVOKABLE void pointerMove(int pointer, qreal y);
    Q_INVOKABLE void pointerUp(int pointer);
    Q_INVOKABLE void pointerCancel(int pointer);

    // Escape on the desktop while a start runs cancels it; true when it was taken.
    bool takeEscape();

Q_SIGNALS:
    void recorderChanged();
    void stateChanged();
    void elapsedChanged();
    // A finished voice message for the room screen.
    void voiceMessageRecorded(const QString& path, qint64 durationMs);

private:
    QCoro::Task<> runStart(QPointer<VoiceMessageController> recorder);
    QCoro::Task<> stopAndDeliver(QPointer<VoiceMessageController> recorder);
    void onRecorderPhase();
    void finishHold(bool cancel);
    void resetHold();
    void updateElapsedTimer();

    QPointer<VoiceMessageController> m_recorder;
    QMetaObject::Connection m_phaseConnection;
    QPointer<ChatComposerState> m_composer;
    bool m_offersVoiceMessages = false;
    bool m_starting = false;
    bool m_mobileVoiceMode = false;
    bool m_holdPressed = false;
    bool m_holdCancelArmed = false;
    bool m_overlayVisible = false;
    std::optional<int> m_holdPointer;
    std::optional<qreal> m_holdStartY;
    std::unique_ptr<Timer> m_elapsedTimer;
};

// The recording clock: whole seconds from `start` to `now`, clamped to 0 … 60, as "mm:ss";
// "00:00" without a start.
QString voiceMessageElapsedText(const std::optional<QDateTime>& start, const QDateTime& now);

} // namespace vandrel
