#pragma once

#include "base/activity/draft_lease_binding.h"
#include "records/assistant/assistant_models.h"
#include "records/im/attachment_rules.h"
#include "ui/assistant/assistant_attachment_list_model.h"
#include "ui/assistant/assistant_kept_conversations.h"
#include "ui/composer/chat_composer_state.h"
#include "ui/composer/inline_image_controller.h"
#include "ui/desktop/desktop_shell_inputs.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vandrel {

class ActivityRegistry;
class AssistantController;
class ComposerKeyEvent;

// The assistant pane of the desktop shell over the identity's AssistantController: which body
// shows (the new conversation with its quick-start chips, or the conversation with the composer
// under it), the header's title, and the composer's side: its text, when a question may go,
// sending and stopping, the attachment drafts with their picking, dropping and notices, and the
// draft lease that holds back an automatic update while unsent text exists.
//
// The composer's text lives in `textController`; the shared ChatComposerState handles the
// field's keys (Enter sends, Shift+Enter breaks the line, Enter while the input method composes
// is the input method's) and asks this state to send. The pane holds its own draft lease
// (site desktopAssistantDraft) with the registry the composer finds around its field, instead of
// the composer's. Text never moves to another conversation: it is cleared whenever the
// controller's current conversation changes and after every send. UI thread only.
class AssistantPaneState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(vandrel::DesktopShellInputs* inputs READ inputs WRITE setInputs NOTIFY inputsChanged)
    Q_PROPERTY(vandrel::ChatComposerState* composer READ composer WRITE setComposer NOTIFY composerChanged)
    Q_PROPERTY(vandrel::InlineImageController* textController READ textController CONSTANT)
    Q_PROPERTY(vandrel::AssistantAttachmentListModel* attachments READ attachments CONSTANT)

    // The AssistantController the conversation view draws.
    Q_PROPERTY(QObject* controller READ controllerObject NOTIFY controllerChanged)
    Q_PROPERTY(QString currentConversationId READ currentConversationId NOTIFY stateChanged)
    // The conversations whose views stay laid out, each with where its reader stood.
    Q_PROPERTY(vandrel::AssistantKeptConversations* keptConversations READ keptConversations CONSTANT)
    Q_PROPERTY(bool hasController READ hasController NOTIFY stateChanged)
    Q_PROPERTY(bool showsNewConversation READ showsNewConversation NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY inputsChanged)
    // The history or the current conversation is loading: the field takes no input.
    Q_PROPERTY(bool inputLocked READ inputLocked NOTIFY stateChanged)
    Q_PROPERTY(QString hintText READ hintText NOTIFY stateChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY stateChanged)
    Q_PROPERTY(bool sendingDisabled READ sendingDisabled NOTIFY stateChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY stateChanged)
    // Drafts ready to go with the question (uploaded, described).
    Q_PROPERTY(int readyAttachmentCount READ readyAttachmentCount NOTIFY stateChanged)
    Q_PROPERTY(bool attachOffered READ attachOffered NOTIFY stateChanged)
    Q_PROPERTY(bool attachEnabled READ attachEnabled NOTIFY stateChanged)
    // The chips' remove and retry actions: off while a reply is in flight.
    Q_PROPERTY(bool attachmentActionsEnabled READ attachmentActionsEnabled NOTIFY stateChanged)
    // The quick-start chips, each {promptId, text, key}; at most ten, none when the inputs say so.
    Q_PROPERTY(QVariantList quickStarts READ quickStarts NOTIFY quickStartsChanged)
    // Every prompt of the inputs, each {id, name, question, tier}, for the analysis catalogue.
    Q_PROPERTY(QVariantList analysisPrompts READ analysisPrompts NOTIFY quickStartsChanged)
    // The current conversation's messages, each {messageId, role, text, status}.
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(bool dragOver READ dragOver WRITE setDragOver NOTIFY dragOverChanged)
    Q_PROPERTY(bool holdsDraftLease READ holdsDraftLease NOTIFY leaseChanged)

public:
    static constexpr int kMaxQuickStarts = 10;

    using FilePicker = std::function<QCoro::Task<ImFilePickResult>()>;

    explicit AssistantPaneState(QObject* parent = nullptr);
    ~AssistantPaneState() override;

    DesktopShellInputs* inputs() const { return m_inputs; }
    void setInputs(DesktopShellInputs* inputs);
    ChatComposerState* composer() const { return m_composer; }
    void setComposer(ChatComposerState* composer);
    InlineImageController* textController() const { return m_text; }
    AssistantAttachmentListModel* attachments() const { return m_attachments; }
    AssistantController* controller() const;
    QObject* controllerObject() const;
    const QString& currentConversationId() const { return m_conversationId; }
    AssistantKeptConversations* keptConversations() const { return m_kept; }

    bool hasController() const { return controller() != nullptr; }
    bool showsNewConversation() const;
    QString title() const;
    QString subtitle() const;
    bool inputLocked() const;
    QString hintText() const;
    bool sending() const;
    bool sendingDisabled() const;
    bool canSend() const;
    int readyAttachmentCount() const;
    bool attachOffered() const;
    bool attachEnabled() const;
    bool attachmentActionsEnabled() const { return !sending(); }
    QVariantList quickStarts() const;
    QVariantList analysisPrompts() const;
    QVariantList messages() const { return m_messages; }
    bool dragOver() const { return m_dragOver; }
    void setDragOver(bool over);
    bool holdsDraftLease() const { return m_lease.holdsLease(); }

    // The composer's text, trimmed as it would be sent.
    QString draftText() const;
    // Where picked files come from; the system file dialog over `context` by default.
    void setFilePicker(FilePicker picker) { m_filePicker = std::move(picker); }
    // The registry the draft lease reports to; normally the one around the composer's field.
    void setRegistry(ActivityRegistry* registry);

    // The text the chip of `prompt` shows and sends: the desktop wording of the known prompts,
    // else the prompt's own question.
    static QString quickStartQuestion(const AssistantPrompt& prompt);
    static QString quickStartKey(const QString& promptId);

    // Sends the trimmed text with the ready drafts, without waiting for the answer, and clears
    // the text; nothing while a question may not go.
    Q_INVOKABLE void sendDraft();
    Q_INVOKABLE void stop();
    // Where the reader stands in a conversation, as its view reports it while it shows: at the
    // end, or `offset` pixels into the message at the top of the list. Kept for the life of the
    // pane, dropped with the controller, for a conversation whose view was let go.
    Q_INVOKABLE void rememberPosition(const QString& conversationId, bool atEnd, const QString& messageId,
                                      qreal offset);
    // {atEnd, messageId, offset}, or an empty map where nothing was kept (the view then shows
    // the newest message).
    Q_INVOKABLE QVariantMap savedPosition(const QString& conversationId) const;

    // A chip: its question with the prompt as the scenario; the composer's text stays.
    Q_INVOKABLE void sendQuickStart(const QString& promptId);
    // A prompt of the analysis catalogue: a new conversation that asks the prompt's own question
    // for its scenario; nothing while sending is off or for an unknown id.
    Q_INVOKABLE void startAnalysisPrompt(const QString& promptId);
    // Opens the file picker over `context`'s window and stages what is picked.
    Q_INVOKABLE void pickAttachments(QQuickItem* context);
    Q_INVOKABLE void dropUrls(const QList<QUrl>& urls);
    // Stages given files at once (what a drop becomes once measured).
    void stageFiles(const QList<LocalFile>& files);
    Q_INVOKABLE void removeAttachment(const QString& draftId);
    Q_INVOKABLE void retryAttachment(const QString& draftId);

Q_SIGNALS:
    void inputsChanged();
    void controllerChanged();
    void composerChanged();
    void stateChanged();
    void quickStartsChanged();
    void messagesChanged();
    void dragOverChanged();
    void leaseChanged();
    // A short notice for a snack bar that closes by itself.
    void noticeShown(const QString& text);

private:
    void onInputsChanged();
    void listenToController(AssistantController* controller);
    void refresh();
    void syncLease();
    void onComposerRegistry();
    void onKeyPreview(ComposerKeyEvent* event);
    void showNotice(const std::optional<QString>& notice);
    static QCoro::Task<> pickStep(QPointer<AssistantPaneState> self, QPointer<AssistantController> controller,
                                  FilePicker picker);
    static QCoro::Task<> dropStep(QPointer<AssistantPaneState> self, QList<QUrl> urls);

    QPointer<DesktopShellInputs> m_inputs;
    QMetaObject::Connection m_inputsConnection;
    QPointer<AssistantController> m_controller;
    QMetaObject::Connection m_controllerConnection;
    QPointer<ChatComposerState> m_composer;
    QList<QMetaObject::Connection> m_composerConnections;
    InlineImageController* m_text = nullptr;
    AssistantAttachmentListModel* m_attachments = nullptr;
    QString m_conversationId;
    QList<AssistantPrompt> m_prompts;
    QVariantList m_messages;
    AssistantKeptConversations* m_kept = nullptr;
    bool m_showQuickStarts = true;
    bool m_dragOver = false;
    FilePicker m_filePicker;
    DraftLeaseBinding m_lease{ActivitySite::desktopAssistantDraft};
};

} // namespace vandrel
