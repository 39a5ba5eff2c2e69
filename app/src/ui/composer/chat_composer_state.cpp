#include "ui/composer/chat_composer_state.h"

#include "base/activity/activity_registry.h"
#include "base/app_paths.h"
#include "base/platform/guarded_start.h"
#include "state/composer/emoji_rules.h"
#include "ui/shell/activity_registry_scope.h"

#include <QKeyEvent>

#include <cmath>

namespace vandrel {

namespace {

std::optional<double> composerHeightOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double height = value.toDouble(&ok);
    if (!ok || !std::isfinite(height))
        return std::nullopt;
    return height;
}

QVariant composerHeightValue(std::optional<double> height) { return height ? QVariant(*height) : QVariant(); }

} // namespace

ChatComposerState::ChatComposerState(QObject* parent)
    : QObject(parent)
{
}

ChatComposerState::~ChatComposerState()
{
    if (m_field)
        m_field->removeEventFilter(this);
    disconnect(m_controllerText);
    m_draftLease.dispose();
}

void ChatComposerState::setController(InlineImageController* controller)
{
    if (controller == m_controller)
        return;
    disconnect(m_controllerText);
    m_controller = controller;
    if (m_controller)
        m_controllerText =
            connect(m_controller, &InlineImageController::textChanged, this, &ChatComposerState::syncDraft);
    Q_EMIT controllerChanged();
    syncDraft();
}

void ChatComposerState::setSending(bool sending)
{
    if (sending == m_sending)
        return;
    m_sending = sending;
    Q_EMIT inputsChanged();
    syncDraft();
}

void ChatComposerState::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT inputsChanged();
    syncDraft();
}

QVariant ChatComposerState::sendEnabled() const
{
    return m_sendEnabled ? QVariant(*m_sendEnabled) : QVariant();
}

void ChatComposerState::setSendEnabled(const QVariant& sendEnabled)
{
    const std::optional<bool> gate = sendEnabled.isValid() && !sendEnabled.isNull()
                                         ? std::optional<bool>(sendEnabled.toBool())
                                         : std::nullopt;
    if (gate == m_sendEnabled)
        return;
    m_sendEnabled = gate;
    Q_EMIT inputsChanged();
    syncDraft();
}

void ChatComposerState::setSubmitOnEnter(bool submit)
{
    if (submit == m_submitOnEnter)
        return;
    m_submitOnEnter = submit;
    Q_EMIT inputsChanged();
}

QString ChatComposerState::layout() const
{
    switch (m_layout) {
    case Layout::compact:
        return QStringLiteral("compact");
    case Layout::mobileMessage:
        return QStringLiteral("mobileMessage");
    case Layout::desktopMessage:
        break;
    }
    return QStringLiteral("desktopMessage");
}

void ChatComposerState::setLayout(const QString& layout)
{
    Layout next = Layout::compact;
    if (layout == QLatin1String("desktopMessage"))
        next = Layout::desktopMessage;
    else if (layout == QLatin1String("mobileMessage"))
        next = Layout::mobileMessage;
    if (next == m_layout)
        return;
    closeEmojiPanel();
    m_layout = next;
    Q_EMIT inputsChanged();
}

void ChatComposerState::setAttachEnabled(bool enabled)
{
    if (enabled == m_attachEnabled)
        return;
    m_attachEnabled = enabled;
    Q_EMIT inputsChanged();
}

void ChatComposerState::setOffersAttach(bool offers)
{
    if (offers == m_offersAttach)
        return;
    m_offersAttach = offers;
    Q_EMIT inputsChanged();
}

void ChatComposerState::setOffersScreenshot(bool offers)
{
    if (offers == m_offersScreenshot)
        return;
    m_offersScreenshot = offers;
    Q_EMIT inputsChanged();
}

void ChatComposerState::setEmojiEnabled(bool enabled)
{
    if (enabled == m_emojiEnabled)
        return;
    if (!enabled)
        closeEmojiPanel();
    m_emojiEnabled = enabled;
    Q_EMIT inputsChanged();
}

void ChatComposerState::setPendingImageCount(int count)
{
    count = std::max(count, 0);
    if (count == m_pendingImageCount)
        return;
    m_pendingImageCount = count;
    Q_EMIT inputsChanged();
    syncDraft();
}

QVariant ChatComposerState::desktopHeight() const { return composerHeightValue(m_desktopHeightInput); }

void ChatComposerState::setDesktopHeight(const QVariant& height)
{
    const std::optional<double> next = composerHeightOf(height);
    if (next == m_desktopHeightInput)
        return;
    // A new stored height is taken only while the user has not moved away from the last one.
    const bool follows = m_chosenDesktopHeight == m_desktopHeightInput;
    m_desktopHeightInput = next;
    Q_EMIT desktopHeightInputChanged();
    if (follows) {
        m_chosenDesktopHeight = next;
        Q_EMIT heightChanged();
    }
}

void ChatComposerState::setViewHeight(qreal height)
{
    if (qFuzzyCompare(height + 1, m_viewHeight + 1))
        return;
    m_viewHeight = height;
    Q_EMIT heightChanged();
}

void ChatComposerState::setRegistry(ActivityRegistry* registry)
{
    if (registry == m_registry)
        return;
    // A lease belongs to the registry it was taken from.
    m_draftLease.dispose();
    m_registry = registry;
    m_draftLease.bind(registry);
    Q_EMIT registryChanged();
    syncDraft();
}

void ChatComposerState::setField(QQuickItem* field)
{
    if (field == m_field)
        return;
    if (m_field)
        m_field->removeEventFilter(this);
    m_field = field;
    if (m_field) {
        m_field->installEventFilter(this);
        // The field stands where the composer does: the scope around it is the composer's.
        setRegistry(ActivityRegistryScope::of(m_field));
    }
    Q_EMIT fieldChanged();
}

QString ChatComposerState::documentsDirectory() const
{
    return m_documentsDirectoryGiven ? m_documentsDirectory : AppPaths::documents();
}

void ChatComposerState::setDocumentsDirectory(const QString& directory)
{
    if (m_documentsDirectoryGiven && directory == m_documentsDirectory)
        return;
    m_documentsDirectory = directory;
    m_documentsDirectoryGiven = true;
    Q_EMIT documentsDirectoryChanged();
}

bool ChatComposerState::hasDraft() const
{
    return composerHasDraft(m_controller ? m_controller->text() : QString(), m_pendingImageCount);
}

bool ChatComposerState::sendAllowed() const
{
    return composerSendAllowed(m_sendEnabled, m_enabled, m_sending);
}

QString ChatComposerState::sendLabel() const
{
    return m_sending ? QStringLiteral("正在发送") : QStringLiteral("发送");
}

DesktopComposerHeights ChatComposerState::desktopHeights() const
{
    return desktopComposerHeights(m_viewHeight, m_chosenDesktopHeight);
}

QVariant ChatComposerState::chosenDesktopHeight() const { return composerHeightValue(m_chosenDesktopHeight); }

// The draft lease and the send controls follow every change of the text and of the inputs.
void ChatComposerState::syncDraft()
{
    const bool draft = hasDraft();
    const bool allowed = sendAllowed();
    const bool leased = m_draftLease.holdsLease();
    m_draftLease.sync(draft);
    if (draft != m_lastHasDraft || allowed != m_lastSendAllowed || leased != m_draftLease.holdsLease()) {
        m_lastHasDraft = draft;
        m_lastSendAllowed = allowed;
        Q_EMIT draftChanged();
    }
}

void ChatComposerState::send()
{
    if (canSend())
        Q_EMIT sendRequested();
}

void ChatComposerState::requestAttach()
{
    if (!m_sending && showsAttach())
        Q_EMIT attachRequested();
}

void ChatComposerState::requestScreenshot()
{
    if (!m_sending && m_offersScreenshot)
        Q_EMIT screenshotRequested();
}

void ChatComposerState::removePendingImage(int index)
{
    if (!m_sending && index >= 0 && index < m_pendingImageCount)
        Q_EMIT pendingImageRemovalRequested(index);
}

void ChatComposerState::previewPendingImage(int index)
{
    if (index >= 0 && index < m_pendingImageCount)
        Q_EMIT pendingImagePreviewRequested(index);
}

void ChatComposerState::toggleEmojiPanel()
{
    if (!m_emojiEnabled || m_sending)
        return;
    if (m_emojiOpen) {
        closeEmojiPanel();
        return;
    }
    // On a phone the panel takes the keyboard's place; on the desktop the field keeps the focus.
    if (!isDesktop() && m_field)
        m_field->setFocus(false);
    ensureRecentsLoaded();
    m_emojiOpen = true;
    m_panelRecents = m_recents;
    Q_EMIT emojiChanged();
    Q_EMIT emojiPanelToggled(true);
}

void ChatComposerState::closeEmojiPanel()
{
    if (!m_emojiOpen)
        return;
    m_emojiOpen = false;
    Q_EMIT emojiChanged();
    Q_EMIT emojiPanelToggled(false);
}

void ChatComposerState::selectEmoji(const QString& emoji)
{
    if (emoji.isEmpty())
        return;
    if (m_controller)
        m_controller->insertEmoji(emoji);
    m_recents = pushRecentEmoji(m_recents, emoji);
    if (!m_recentsLoaded)
        m_picksBeforeLoad << emoji;
    saveRecents();
    if (isDesktop())
        closeEmojiPanel();
    else
        Q_EMIT emojiChanged();
}

void ChatComposerState::emojiBackspace()
{
    if (m_controller)
        m_controller->deleteBackward();
}

void ChatComposerState::inputTapped()
{
    if (m_emojiEnabled)
        closeEmojiPanel();
}

void ChatComposerState::dragDesktopHeight(qreal dy)
{
    m_chosenDesktopHeight = desktopComposerDragHeight(desktopHeights(), dy);
    Q_EMIT heightChanged();
}

void ChatComposerState::finishDesktopDrag() { Q_EMIT desktopHeightChosen(chosenDesktopHeight()); }

void ChatComposerState::resetDesktopHeight()
{
    m_chosenDesktopHeight.reset();
    Q_EMIT heightChanged();
    Q_EMIT desktopHeightChosen(QVariant());
}

EmojiRecentsStore& ChatComposerState::recentsStore()
{
    if (!m_recentsStore)
        m_recentsStore = std::make_unique<EmojiRecentsStore>(documentsDirectory());
    return *m_recentsStore;
}

void ChatComposerState::ensureRecentsLoaded()
{
    if (m_recentsRequested)
        return;
    m_recentsRequested = true;
    guardedStart(loadRecents(), "composer.emoji-recents");
}

QCoro::Task<> ChatComposerState::loadRecents()
{
    QPointer<ChatComposerState> self(this);
    QCoro::Task<QStringList> load = recentsStore().load();
    QStringList stored = co_await std::move(load);
    if (!self)
        co_return;
    m_recentsLoaded = true;
    const QStringList picks = std::exchange(m_picksBeforeLoad, {});
    if (stored.isEmpty())
        co_return;
    for (const QString& pick : picks)
        stored = pushRecentEmoji(stored, pick);
    m_recents = stored;
    if (m_emojiOpen)
        m_panelRecents = m_recents;
    Q_EMIT emojiChanged();
    if (!picks.isEmpty())
        saveRecents();
}

void ChatComposerState::saveRecents()
{
    guardedStart(recentsStore().save(m_recents), "composer.emoji-recents");
}

bool ChatComposerState::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        return handleFieldKey(static_cast<QKeyEvent*>(event));
    return QObject::eventFilter(watched, event);
}

void ChatComposerState::setVoice(ComposerVoiceState* voice)
{
    if (voice == m_voice)
        return;
    m_voice = voice;
    Q_EMIT voiceChanged();
}

bool ChatComposerState::moveFocusOutOfField(const QKeyEvent* event)
{
    // Ctrl+Tab belongs to whatever holds tabs around the composer; a release only ends the press.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (event->type() != QEvent::KeyPress || !m_field)
        return true;
    const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
    QQuickItem* next = m_field->nextItemInFocusChain(forward);
    if (next && next != m_field)
        next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ChatComposerState::handleFieldKey(QKeyEvent* event)
{
    const bool down = event->type() == QEvent::KeyPress;
    const QString phase = !down                   ? QStringLiteral("up")
                          : event->isAutoRepeat() ? QStringLiteral("repeat")
                                                  : QStringLiteral("down");
    // Escape while a desktop voice message is starting cancels the start, before the room
    // screen's hook sees it.
    if (down && event->key() == Qt::Key_Escape && m_voice && m_voice->takeEscape())
        return true;
    // The emoji panel opened with the pointer leaves the focus here: Escape closes it from here.
    if (down && event->key() == Qt::Key_Escape && m_emojiOpen && isDesktop()) {
        closeEmojiPanel();
        return true;
    }
    ComposerKeyEvent preview(event->key(), int(event->modifiers()), event->text(), phase);
    Q_EMIT keyPreview(&preview);
    if (preview.accepted())
        return true;
    // Tab and Shift+Tab leave the field as they leave every other control: a message holds no
    // tab characters, and a field that kept the key would trap a keyboard user inside it.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        return moveFocusOutOfField(event);
    // Backspace takes the whole character the user sees before the caret (a flag, a family, an
    // emoji with its presentation selector), as the emoji panel's backspace does; the field's
    // own would take one code point and leave the rest drawn as something else. The input
    // method keeps Backspace while it composes; Ctrl+Backspace stays the field's word delete.
    if (down && event->key() == Qt::Key_Backspace
        && (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier && m_controller
        && !m_controller->composing()) {
        m_controller->deleteBackward();
        return true;
    }
    if (!m_submitOnEnter || !down)
        return false;
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (event->modifiers() & Qt::ShiftModifier) {
        if (m_controller)
            m_controller->insertLineBreak();
        return true;
    }
    // The input method takes Enter while it composes: it commits what is being composed.
    if (m_controller && m_controller->composing())
        return false;
    // A held Enter sends once: its repeats do nothing, and, since a plain Enter never breaks
    // the line, they do not reach the field either.
    if (event->isAutoRepeat())
        return true;
    // With nothing to send a plain Enter does nothing.
    send();
    return true;
}

} // namespace vandrel
