#pragma once

#include "base/clock.h"
#include "state/composer/voice_input_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vandrel {

class ChatComposerState;

// The composer's speech-to-text input: a microphone that records speech, a stop button that
// appends the recognised text to the draft, and a transcribe-and-send button that then sends.
// While it records or transcribes, the composer shows the desktop phase panel or the compact
// pill instead of its form. No screen of the application gives a speech controller yet, so
// these controls stay hidden; where voice messages are offered, the microphones record voice
// messages instead.
class ComposerSpeechState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // A VoiceInputController, or none.
    Q_PROPERTY(QObject* voiceInput READ voiceInput WRITE setVoiceInput NOTIFY stateChanged)
    Q_PROPERTY(vandrel::ChatComposerState* composerState READ composerState WRITE setComposerState NOTIFY
                   stateChanged)
    Q_PROPERTY(bool available READ available NOTIFY stateChanged)
    // "idle", "recording" or "transcribing".
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    // "转写中…", then "转写中… <n>s" once whole seconds have passed since transcribing began.
    Q_PROPERTY(QString transcribingText READ transcribingText NOTIFY transcribingTextChanged)

public:
    explicit ComposerSpeechState(QObject* parent = nullptr);
    ~ComposerSpeechState() override;

    QObject* voiceInput() const { return m_voice; }
    void setVoiceInput(QObject* voice);
    ChatComposerState* composerState() const { return m_composer; }
    void setComposerState(ChatComposerState* composer);
    bool available() const { return m_voice != nullptr; }
    QString phase() const;
    QString transcribingText() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void stopAndSend();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void stateChanged();
    void transcribingTextChanged();

private:
    QCoro::Task<> transcribe(bool send);
    void appendToInput(const QString& text);
    void onPhase();

    QPointer<VoiceInputController> m_voice;
    QPointer<ChatComposerState> m_composer;
    std::optional<QDateTime> m_transcribingSince;
    std::unique_ptr<Timer> m_ticker;
};

// The transcribing row's text for the time since it was first shown.
QString speechTranscribingText(qint64 elapsedMs);

} // namespace vandrel
