/*
 * Drives a voice recorder on behalf of the composer, from a desktop click or a held mobile button,
 * and passes a finished recording on by signal. Starts and stops run as coroutines that carry the
 * recorder they began with, and after the wait they check that it is still the current one. The
 * gesture has its own state beside the recorder's; resetHold() clears it when either the finger or
 * the recorder ends the hold. The clock text is computed on demand, and a timer only announces
 * that it is due for a new reading.
 */
#include "ui/composer/composer_voice_state.h"

#include "base/platform/guarded_start.h"
#include "ui/composer/chat_composer_state.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace vandrel {

QString voiceMessageElapsedText(const std::optional<QDateTime>& start, const QDateTime& now)
{
    // A start 75 s ago gives 75000 / 1000 = 75, which is clamped to 60 and shown as 01:00. A start
    // that lies after `now` gives a negative number and shows 00:00.
    const qint64 seconds = start ? std::clamp<qint64>(start->msecsTo(now) / 1000, 0, 60) : 0;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

ComposerVoiceState::ComposerVoiceState(QObject* parent)
    : QObject(parent)
{
}

// The connected lambda uses members, which are destroyed before QObject's own destructor would
// drop the connection.
ComposerVoiceState::~ComposerVoiceState() { disconnect(m_phaseConnection); }

void ComposerVoiceState::setRecorder(QObject* recorder)
{
    // An object of another type casts to null and is then treated as having no recorder.
    auto* controller = qobject_cast<VoiceMessageController*>(recorder);
    if (controller == m_recorder)
        return;
    // Phases of the recorder left behind must not reset the gesture or the timer of the new one.
    disconnect(m_phaseConnection);
    m_recorder = controller;
    if (m_recorder)
        m_phaseConnection = connect(m_recorder, &VoiceMessageController::phaseChanged, this,
                                    guarded([this] { onRecorderPhase(); }, "composer.voice-phase"));
    // A new recorder from the host: back to text mode and idle.
    m_mobileVoiceMode = false;
    // A start still running on the old recorder returns without touching this flag, so it has to
    // be cleared here.
    m_starting = false;
    resetHold();
    updateElapsedTimer();
    Q_EMIT recorderChanged();
    Q_EMIT stateChanged();
}

void ComposerVoiceState::setOffersVoiceMessages(bool offers)
{
    if (offers == m_offersVoiceMessages)
        return;
    m_offersVoiceMessages = offers;
    Q_EMIT stateChanged();
}

void ComposerVoiceState::setComposerState(ChatComposerState* composer)
{
    if (composer == m_composer)
        return;
    m_composer = composer;
    Q_EMIT stateChanged();
}

QString ComposerVoiceState::elapsedText() const
{
    return voiceMessageElapsedText(m_recorder ? m_recorder->startedAt() : std::nullopt,
                                   Clock::instance().now());
}

QString ComposerVoiceState::holdText() const
{
    if (!m_holdPressed)
        return QStringLiteral("按住 说话");
    return m_holdCancelArmed ? QStringLiteral("松开取消") : QStringLiteral("松开发送");
}

QString ComposerVoiceState::overlayHint() const
{
    return m_holdCancelArmed ? QStringLiteral("松开取消") : QStringLiteral("上滑取消，松开发送");
}

QString ComposerVoiceState::overlayLabel() const
{
    return m_holdCancelArmed ? QStringLiteral("松开取消录音") : QStringLiteral("松开发送录音");
}

void ComposerVoiceState::startRecording()
{
    // Without a composer state nothing counts as sending and the composer counts as enabled.
    const bool sending = m_composer && m_composer->sending();
    const bool enabled = !m_composer || m_composer->enabled();
    if (!available() || m_starting || sending || !enabled)
        return;
    if (m_composer && m_composer->isDesktop() && m_composer->field())
        m_composer->field()->forceActiveFocus();
    // Set before the task is created: a QCoro task runs at once up to its first suspension, so a
    // start that ends immediately would otherwise have its reset overwritten. It also refuses a
    // second start while this one is pending.
    m_starting = true;
    Q_EMIT stateChanged();
    guardedStart(runStart(m_recorder), "composer.voice-start");
}

QCoro::Task<> ComposerVoiceState::runStart(QPointer<VoiceMessageController> recorder)
{
    // Turns null when this object is destroyed during the wait; no member may be read before it is
    // checked.
    QPointer<ComposerVoiceState> self(this);
    const bool started = co_await recorder->start();
    // Gone, or the host gave another recorder meanwhile: that one's state is not ours.
    if (!self || m_recorder != recorder)
        co_return;
    m_starting = false;
    // A failed start ends the hold as well, so the overlay goes even while the finger is down.
    if (!started)
        resetHold();
    updateElapsedTimer();
    Q_EMIT stateChanged();
}

void ComposerVoiceState::sendRecording()
{
    if (!m_recorder || (m_composer && m_composer->sending()))
        return;
    guardedStart(stopAndDeliver(m_recorder), "composer.voice-send");
}

QCoro::Task<> ComposerVoiceState::stopAndDeliver(QPointer<VoiceMessageController> recorder)
{
    QPointer<ComposerVoiceState> self(this);
    const std::optional<VoiceMessageRecording> recording = co_await recorder->stop();
    // The stop produced no recording, so there is no file to pass on or to remove.
    if (!recording)
        co_return;
    if (!self || m_recorder != recorder) {
        // Nobody takes it any more.
        QFile::remove(recording->path);
        co_return;
    }
    Q_EMIT voiceMessageRecorded(recording->path, recording->durationMs);
}

void ComposerVoiceState::cancelRecording()
{
    if (m_recorder)
        guardedStart(m_recorder->cancel(), "composer.voice-cancel");
}

bool ComposerVoiceState::takeEscape()
{
    if (!m_starting || !m_composer || !m_composer->isDesktop())
        return false;
    // Cleared now and not when the cancelled start returns, so the view leaves the starting state
    // at once and a second Escape is not taken.
    m_starting = false;
    if (m_recorder)
        guardedStart(m_recorder->cancel(), "composer.voice-escape");
    Q_EMIT stateChanged();
    return true;
}

void ComposerVoiceState::toggleMobileVoiceMode()
{
    if (!available() || (m_composer && m_composer->sending()) || recording())
        return;
    if (m_composer)
        m_composer->closeEmojiPanel();
    // The flag still holds the old mode here, so this runs only when voice mode is being entered.
    if (!m_mobileVoiceMode && m_composer && m_composer->field()) {
        // Hides the on-screen keyboard.
        if (QQuickWindow* window = m_composer->field()->window(); window && window->activeFocusItem())
            window->activeFocusItem()->setFocus(false);
        m_composer->field()->setFocus(false);
    }
    m_mobileVoiceMode = !m_mobileVoiceMode;
    Q_EMIT stateChanged();
}

void ComposerVoiceState::pointerDown(int pointer, qreal y)
{
    // One pointer owns the gesture; a second finger is ignored until resetHold() clears the id.
    if (m_holdPointer || recording() || (m_composer && m_composer->sending()))
        return;
    m_holdPointer = pointer;
    m_holdStartY = y;
    m_holdPressed = true;
    m_holdCancelArmed = false;
    m_overlayVisible = true;
    Q_EMIT stateChanged();
    startRecording();
}

void ComposerVoiceState::pointerMove(int pointer, qreal y)
{
    if (m_holdPointer != pointer || !m_holdStartY)
        return;
    // y grows downwards: sliding from 300 up to 236 gives 64 and arms the cancel, 237 gives 63 and
    // does not. Sliding back down disarms it again.
    const bool armed = *m_holdStartY - y >= kCancelDistance;
    if (armed == m_holdCancelArmed)
        return;
    m_holdCancelArmed = armed;
    Q_EMIT stateChanged();
}

void ComposerVoiceState::pointerUp(int pointer)
{
    if (m_holdPointer != pointer)
        return;
    finishHold(m_holdCancelArmed);
}

void ComposerVoiceState::pointerCancel(int pointer)
{
    if (m_holdPointer != pointer)
        return;
    // A pointer that was taken away cancels the recording, however short the slide was.
    finishHold(true);
}

void ComposerVoiceState::finishHold(bool cancel)
{
    // The caller passed the decision by value because this call clears m_holdCancelArmed.
    resetHold();
    Q_EMIT stateChanged();
    if (!m_recorder)
        return;
    // A release before the recorder is recording counts as a cancel, since there is nothing to
    // send yet.
    if (cancel || !m_recorder->isRecording()) {
        // Also abandons a start that is still running.
        guardedStart(m_recorder->cancel(), "composer.voice-hold-cancel");
        return;
    }
    guardedStart(stopAndDeliver(m_recorder), "composer.voice-hold-send");
}

void ComposerVoiceState::resetHold()
{
    m_overlayVisible = false;
    m_holdPressed = false;
    m_holdCancelArmed = false;
    m_holdPointer.reset();
    m_holdStartY.reset();
}

void ComposerVoiceState::onRecorderPhase()
{
    // Not recording (stopped by itself at 60 s, cancelled, failed): the gesture is over even
    // while the finger is still down; its later release finds nothing tracked.
    if (!recording() && !(m_recorder && m_recorder->isStarting()))
        resetHold();
    updateElapsedTimer();
    Q_EMIT stateChanged();
    Q_EMIT elapsedChanged();
}

// The timer exists only while recording. A repeated call during a recording keeps the running
// timer, so its ticks are not shifted.
void ComposerVoiceState::updateElapsedTimer()
{
    if (!recording()) {
        m_elapsedTimer.reset();
        return;
    }
    if (m_elapsedTimer)
        return;
    m_elapsedTimer = Clock::instance().createTimer();
    m_elapsedTimer->setSingleShot(false);
    // A tick only asks for a new reading; the text comes from the recorder's start time, so late
    // ticks add no drift.
    connect(m_elapsedTimer.get(), &Timer::timeout, this, [this] { Q_EMIT elapsedChanged(); });
    m_elapsedTimer->start(std::chrono::seconds(1));
}

} // namespace vandrel
