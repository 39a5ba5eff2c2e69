/*
 * Runs speech input for a composer: the voice controller records and transcribes, and the
 * recognised text goes to the end of the composer's draft and, on request, is sent. The phase is
 * read from the controller, not stored here; its phaseChanged signal drives onPhase(), which keeps
 * the start time and the one-second timer behind the transcribing text. Controller and composer
 * are held by weak pointers, so either may be gone when a method runs.
 */
#include "ui/composer/composer_speech_state.h"

#include "base/platform/guarded_start.h"
#include "ui/composer/chat_composer_state.h"

namespace vandrel {

QString speechTranscribingText(qint64 elapsedMs)
{
    // Rounds down: 999 ms still gives the bare text, while 2500 ms gives 2s.
    const qint64 seconds = elapsedMs / 1000;
    if (seconds < 1)
        return QStringLiteral("转写中…");
    return QStringLiteral("转写中… ") + QString::number(seconds) + u's';
}

ComposerSpeechState::ComposerSpeechState(QObject* parent)
    : QObject(parent)
{
}

ComposerSpeechState::~ComposerSpeechState() = default;

void ComposerSpeechState::setVoiceInput(QObject* voice)
{
    auto* controller = qobject_cast<VoiceInputController*>(voice);
    if (controller == m_voice)
        return;
    if (m_voice)
        disconnect(m_voice, nullptr, this, nullptr);
    m_voice = controller;
    if (m_voice)
        connect(m_voice, &VoiceInputController::phaseChanged, this,
                guarded([this] { onPhase(); }, "composer.speech"));
    // Called directly because the new controller may already be transcribing, and with none a
    // running ticker has to stop.
    onPhase();
}

void ComposerSpeechState::setComposerState(ChatComposerState* composer)
{
    if (composer == m_composer)
        return;
    m_composer = composer;
    Q_EMIT stateChanged();
}

QString ComposerSpeechState::phase() const
{
    if (!m_voice)
        return QStringLiteral("idle");
    switch (m_voice->phase()) {
    case VoicePhase::recording:
        return QStringLiteral("recording");
    case VoicePhase::transcribing:
        return QStringLiteral("transcribing");
    case VoicePhase::idle:
        break;
    }
    return QStringLiteral("idle");
}

QString ComposerSpeechState::transcribingText() const
{
    return speechTranscribingText(m_transcribingSince ? m_transcribingSince->msecsTo(Clock::instance().now())
                                                      : 0);
}

void ComposerSpeechState::start()
{
    if (!m_voice || (m_composer && m_composer->sending()))
        return;
    guardedStart(m_voice->start(), "composer.speech-start");
}

void ComposerSpeechState::stop() { guardedStart(transcribe(false), "composer.speech-stop"); }

void ComposerSpeechState::stopAndSend() { guardedStart(transcribe(true), "composer.speech-send"); }

void ComposerSpeechState::cancel()
{
    if (m_voice)
        guardedStart(m_voice->cancel(), "composer.speech-cancel");
}

QCoro::Task<> ComposerSpeechState::transcribe(bool send)
{
    if (!m_voice)
        co_return;
    // Tested before the controller is asked to stop, so a refused send leaves the recording as it
    // is. It is tested again after the wait, when the answer may have changed; the text then stays
    // in the draft unsent.
    if (send && m_composer && !m_composer->sendAllowed())
        co_return;
    QPointer<ComposerSpeechState> self(this);
    const std::optional<QString> text = co_await m_voice->stopAndTranscribe();
    // A composer that went away meanwhile drops the text.
    if (!self || !text || text->isEmpty())
        co_return;
    appendToInput(*text);
    if (send && m_composer && m_composer->sendAllowed())
        m_composer->send();
}

void ComposerSpeechState::appendToInput(const QString& text)
{
    if (!m_composer || !m_composer->controller())
        return;
    InlineImageController* controller = m_composer->controller();
    const qsizetype end = controller->text().size();
    controller->select(end, end);
    // Right after the last character of the draft, no separator; the caret after it.
    controller->insertEmoji(text);
}

void ComposerSpeechState::onPhase()
{
    const bool transcribing = m_voice && m_voice->phase() == VoicePhase::transcribing;
    // The start time is taken once per transcription, so a further call while transcribing does
    // not set the seconds back to zero.
    if (transcribing && !m_transcribingSince) {
        m_transcribingSince = Clock::instance().now();
        m_ticker = Clock::instance().createTimer();
        m_ticker->setSingleShot(false);
        connect(m_ticker.get(), &Timer::timeout, this, [this] { Q_EMIT transcribingTextChanged(); });
        m_ticker->start(std::chrono::seconds(1));
    } else if (!transcribing && m_ticker) {
        m_transcribingSince.reset();
        m_ticker->stop();
        // release() leaves m_ticker null, so later calls skip this branch, and the timer object
        // itself lives until control returns to the event loop.
        m_ticker.release()->deleteLater();
    }
    Q_EMIT stateChanged();
    Q_EMIT transcribingTextChanged();
}

} // namespace vandrel
