#pragma once

#include "base/activity/activity_registry.h"
#include "base/activity/draft_lease_binding.h"
#include "state/composer/chat_composer_rules.h"
#include "state/composer/composer_preference_stores.h"
#include "ui/composer/composer_key_event.h"
#include "ui/composer/composer_voice_state.h"
#include "ui/composer/inline_image_controller.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vandrel {

// The state of one room's message composer: what the room screen gives it (the text controller,
// the sending and enabled flags, the form, which actions it handles, the stored card height),
// and what the composer decides itself: when a draft exists and may be sent, what the keyboard
// does in the field, the draft lease, the emoji panel with its recents, and the desktop card's
// height. The composer sends, attaches and saves nothing itself: it asks the room screen
// through its signals.
//
// Keys: every key event of the field goes first to keyPreview (the room screen's hook; an
// accepted event goes no further); then, with submitOnEnter, a key-down of Enter sends when a
// draft may be sent and never breaks the line, Shift+Enter breaks the line at the caret, and
// Enter while the input method composes goes on to the input method. A held Enter's repeats
// send nothing. Tab and Shift+Tab move the focus to the next or previous control.
class ChatComposerState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // What the room screen gives.
    Q_PROPERTY(vandrel::InlineImageController* controller READ controller WRITE setController NOTIFY
                   controllerChanged)
    Q_PROPERTY(bool sending READ sending WRITE setSending NOTIFY inputsChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY inputsChanged)
    // Whether sending is allowed at all; undefined leaves it to `enabled`.
    Q_PROPERTY(QVariant sendEnabled READ sendEnabled WRITE setSendEnabled NOTIFY inputsChanged)
    Q_PROPERTY(bool submitOnEnter READ submitOnEnter WRITE setSubmitOnEnter NOTIFY inputsChanged)
    // "desktopMessage" (the desktop card), "mobileMessage" (the mobile message bar) or
    // "compact" (the compact pill, shown by neither of the forms built here).
    Q_PROPERTY(QString layout READ layout WRITE setLayout NOTIFY inputsChanged)
    Q_PROPERTY(bool attachEnabled READ attachEnabled WRITE setAttachEnabled NOTIFY inputsChanged)
    // The room screen handles attachRequested / screenshotRequested.
    Q_PROPERTY(bool offersAttach READ offersAttach WRITE setOffersAttach NOTIFY inputsChanged)
    Q_PROPERTY(bool offersScreenshot READ offersScreenshot WRITE setOffersScreenshot NOTIFY inputsChanged)
    Q_PROPERTY(bool emojiEnabled READ emojiEnabled WRITE setEmojiEnabled NOTIFY inputsChanged)
    // Images waiting outside the text (the pending-images bar's).
    Q_PROPERTY(int pendingImageCount READ pendingImageCount WRITE setPendingImageCount NOTIFY inputsChanged)
    // The desktop card's stored height; undefined for none.
    Q_PROPERTY(
        QVariant desktopHeight READ desktopHeight WRITE setDesktopHeight NOTIFY desktopHeightInputChanged)
    // The height of the view that holds the composer.
    Q_PROPERTY(qreal viewHeight READ viewHeight WRITE setViewHeight NOTIFY heightChanged)
    // The registry of the nearest activity registry scope around the field; none outside every
    // scope.
    Q_PROPERTY(vandrel::ActivityRegistry* registry READ registry WRITE setRegistry NOTIFY registryChanged)
    // The text field whose keys the composer handles.
    Q_PROPERTY(QQuickItem* field READ field WRITE setField NOTIFY fieldChanged)
    // The voice-message side of the composer (Escape while its start runs cancels it).
    Q_PROPERTY(vandrel::ComposerVoiceState* voice READ voice WRITE setVoice NOTIFY voiceChanged)
    // Where the emoji recents file is kept; the application's documents directory by default.
    Q_PROPERTY(QString documentsDirectory READ documentsDirectory WRITE setDocumentsDirectory NOTIFY
                   documentsDirectoryChanged)

    // What the composer decides.
    Q_PROPERTY(bool desktop READ isDesktop NOTIFY inputsChanged)
    Q_PROPERTY(bool hasDraft READ hasDraft NOTIFY draftChanged)
    Q_PROPERTY(bool sendAllowed READ sendAllowed NOTIFY draftChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY draftChanged)
    Q_PROPERTY(bool showsAttach READ showsAttach NOTIFY inputsChanged)
    // "发送", or "正在发送" while a send runs.
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY inputsChanged)
    Q_PROPERTY(bool holdsDraftLease READ holdsDraftLease NOTIFY draftChanged)
    Q_PROPERTY(bool emojiOpen READ emojiOpen NOTIFY emojiChanged)
    Q_PROPERTY(QStringList recents READ recents NOTIFY emojiChanged)
    // The recents the open panel shows: taken when it opened.
    Q_PROPERTY(QStringList panelRecents READ panelRecents NOTIFY emojiChanged)
    Q_PROPERTY(qreal defaultDesktopHeight READ defaultDesktopHeight NOTIFY heightChanged)
    Q_PROPERTY(qreal maximumDesktopHeight READ maximumDesktopHeight NOTIFY heightChanged)
    Q_PROPERTY(qreal shownDesktopHeight READ shownDesktopHeight NOTIFY heightChanged)
    // The height the user chose; undefined for the default.
    Q_PROPERTY(QVariant chosenDesktopHeight READ chosenDesktopHeight NOTIFY heightChanged)

public:
    enum class Layout { compact, mobileMessage, desktopMessage };

    explicit ChatComposerState(QObject* parent = nullptr);
    ~ChatComposerState() override;

    InlineImageController* controller() const { return m_controller; }
    void setController(InlineImageController* controller);
    bool sending() const { return m_sending; }
    void setSending(bool sending);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    QVariant sendEnabled() const;
    void setSendEnabled(const QVariant& sendEnabled);
    bool submitOnEnter() const { return m_submitOnEnter; }
    void setSubmitOnEnter(bool submit);
    QString layout() const;
    void setLayout(const QString& layout);
    Layout layoutKind() const { return m_layout; }
    bool attachEnabled() const { return m_attachEnabled; }
    void setAttachEnabled(bool enabled);
    bool offersAttach() const { return m_offersAttach; }
    void setOffersAttach(bool offers);
    bool offersScreenshot() const { return m_offersScreenshot; }
    void setOffersScreenshot(bool offers);
    bool emojiEnabled() const { return m_emojiEnabled; }
    void setEmojiEnabled(bool enabled);
    int pendingImageCount() const { return m_pendingImageCount; }
    void setPendingImageCount(int count);
    QVariant desktopHeight() const;
    void setDesktopHeight(const QVariant& height);
    qreal viewHeight() const { return m_viewHeight; }
    void setViewHeight(qreal height);
    ActivityRegistry* registry() const { return m_registry; }
    void setRegistry(ActivityRegistry* registry);
    QQuickItem* field() const { return m_field; }
    void setField(QQuickItem* field);
    QString documentsDirectory() const;
    void setDocumentsDirectory(const QString& directory);
    ComposerVoiceState* voice() const { return m_voice; }
    void setVoice(ComposerVoiceState* voice);

    bool isDesktop() const { return m_layout == Layout::desktopMessage; }
    bool hasDraft() const;
    bool sendAllowed() const;
    bool canSend() const { return sendAllowed() && hasDraft(); }
    bool showsAttach() const { return m_attachEnabled && m_offersAttach; }
    QString sendLabel() const;
    bool holdsDraftLease() const { return m_draftLease.holdsLease(); }
    bool emojiOpen() const { return m_emojiOpen; }
    QStringList recents() const { return m_recents; }
    QStringList panelRecents() const { return m_panelRecents; }
    DesktopComposerHeights desktopHeights() const;
    qreal defaultDesktopHeight() const { return desktopHeights().defaultHeight; }
    qreal maximumDesktopHeight() const { return desktopHeights().maximumHeight; }
    qreal shownDesktopHeight() const { return desktopHeights().shownHeight; }
    QVariant chosenDesktopHeight() const;

    // The send controls: asks for a send when one may go.
    Q_INVOKABLE void send();
    Q_INVOKABLE void requestAttach();
    Q_INVOKABLE void requestScreenshot();
    Q_INVOKABLE void toggleEmojiPanel();
    Q_INVOKABLE void closeEmojiPanel();
    Q_INVOKABLE void selectEmoji(const QString& emoji);
    Q_INVOKABLE void emojiBackspace();
    // A tap into the text field.
    Q_INVOKABLE void inputTapped();
    // The desktop card's handle: a drag step that moved the pointer down by `dy` (up when
    // negative), the drag's end, and the double click that brings back the default.
    Q_INVOKABLE void dragDesktopHeight(qreal dy);
    Q_INVOKABLE void finishDesktopDrag();
    Q_INVOKABLE void resetDesktopHeight();
    // The pending-images bar: a chip's remove badge (refused while a send runs, which reads
    // the images) and a tap on a chip.
    Q_INVOKABLE void removePendingImage(int index);
    Q_INVOKABLE void previewPendingImage(int index);

Q_SIGNALS:
    void controllerChanged();
    void inputsChanged();
    void desktopHeightInputChanged();
    void registryChanged();
    void fieldChanged();
    void documentsDirectoryChanged();
    void voiceChanged();
    void draftChanged();
    void emojiChanged();
    void heightChanged();

    // The requests to the room screen.
    void sendRequested();
    void attachRequested();
    void screenshotRequested();
    void emojiPanelToggled(bool open);
    // The card's height after a drag, or undefined after a reset.
    void desktopHeightChosen(const QVariant& height);
    // Every key event of the field, before the composer acts on it.
    void keyPreview(vandrel::ComposerKeyEvent* event);
    void pendingImageRemovalRequested(int index);
    void pendingImagePreviewRequested(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleFieldKey(QKeyEvent* event);
    bool moveFocusOutOfField(const QKeyEvent* event);
    void syncDraft();
    void ensureRecentsLoaded();
    QCoro::Task<> loadRecents();
    EmojiRecentsStore& recentsStore();
    void saveRecents();

    QPointer<InlineImageController> m_controller;
    QMetaObject::Connection m_controllerText;
    bool m_sending = false;
    bool m_enabled = true;
    std::optional<bool> m_sendEnabled;
    bool m_submitOnEnter = false;
    Layout m_layout = Layout::desktopMessage;
    bool m_attachEnabled = true;
    bool m_offersAttach = false;
    bool m_offersScreenshot = false;
    bool m_emojiEnabled = true;
    int m_pendingImageCount = 0;
    std::optional<double> m_desktopHeightInput;
    std::optional<double> m_chosenDesktopHeight;
    qreal m_viewHeight = 0;
    QPointer<ActivityRegistry> m_registry;
    QPointer<QQuickItem> m_field;
    QString m_documentsDirectory;
    bool m_documentsDirectoryGiven = false;

    DraftLeaseBinding m_draftLease{ActivitySite::chatComposerDraft};
    bool m_lastHasDraft = false;
    bool m_lastSendAllowed = false;

    bool m_emojiOpen = false;
    QStringList m_recents;
    QStringList m_panelRecents;
    std::unique_ptr<EmojiRecentsStore> m_recentsStore;
    bool m_recentsRequested = false;
    bool m_recentsLoaded = false;
    // Emoji picked before the stored recents came in: they go on top of what was stored.
    QStringList m_picksBeforeLoad;
    QPointer<ComposerVoiceState> m_voice;
};

} // namespace vandrel
