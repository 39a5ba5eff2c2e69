/*
 * Joins the shell's inputs, the assistant controller and the composer into the state the assistant
 * pane shows. A change of the inputs may bind another controller and then runs refresh(), and a
 * change of the controller runs refresh() directly; that is where messages, attachment drafts and
 * kept conversations are brought up to date. User actions check the current state, start a
 * coroutine through guardedStart and return without waiting, so their effects come back through
 * later notifications or a notice. The draft text also drives an activity lease, which syncLease()
 * evaluates again whenever the text or the registry changes.
 */
#include "ui/assistant/assistant_pane_state.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/im/im_file_picker.h"
#include "state/assistant/assistant_controller.h"
#include "ui/assistant/assistant_attachment_staging.h"
#include "ui/assistant/assistant_layout.h"
#include "ui/composer/chat_composer_state.h"
#include "ui/composer/composer_key_event.h"
#include "ui/composer/inline_image_controller.h"
#include "ui/desktop/desktop_shell_inputs.h"
#include "ui/filedialog/desktop_file_dialog.h"

#include <QHash>
#include <QVariantMap>

namespace vandrel {

namespace {

const QString kPaneTag = QStringLiteral("assistant_pane");

// The desktop's own wording of the built-in prompts: a fuller question than the catalogue's.
const QHash<QString, QString>& desktopQuickStartQuestions()
{
    // Built at the first call and shared by later ones. The keys are prompt ids; a prompt whose id
    // is missing here keeps its own question.
    static const QHash<QString, QString> questions{
        {QStringLiteral("weekly_assortment_adjustment"),
         QStringLiteral("结合最近一周的销售、库存和门店表现，分析当前货盘结构并给出具体调整建议")},
        {QStringLiteral("priority_customers"),
         QStringLiteral("帮我筛选近90天消费下降、但历史价值较高的客户，并给出回访优先级")},
        {QStringLiteral("employee_service_issues"),
         QStringLiteral("结合近期微信服务记录，分析员工沟通中的主要问题和可改进的具体方向")},
        {QStringLiteral("monthly_sales_trend"),
         QStringLiteral("分析本月销售额、同比和环比变化，并说明影响销售走势的主要因素")},
        {QStringLiteral("declining_stores"),
         QStringLiteral("找出近期销售下滑最明显的门店，对比商品、客流和人员表现并分析原因")},
        {QStringLiteral("product_sell_through"),
         QStringLiteral("识别当前畅销与滞销款式，结合剩余库存和销售速度给出补货或促销建议")},
        {QStringLiteral("inventory_risk"),
         QStringLiteral("检查当前缺货和库存积压风险，按影响程度排序并给出可执行的处理方案")},
    };
    return questions;
}

QVariantMap messageEntry(const AssistantMessage& message)
{
    // Two roles reach the view: whatever is not the user's is shown as the assistant's.
    const QString role =
        message.role == AssistantMessageRole::user ? QStringLiteral("user") : QStringLiteral("assistant");
    // Pending and failed are named explicitly below; any other status reads as completed.
    QString status = QStringLiteral("completed");
    if (message.status == AssistantMessageStatus::pending)
        status = QStringLiteral("pending");
    else if (message.status == AssistantMessageStatus::failed)
        status = QStringLiteral("failed");
    return QVariantMap{{QStringLiteral("messageId"), message.id},
                       {QStringLiteral("role"), role},
                       {QStringLiteral("text"), message.markdown},
                       {QStringLiteral("status"), status}};
}

} // namespace

AssistantPaneState::AssistantPaneState(QObject* parent)
    : QObject(parent)
    , m_text(new InlineImageController(this))
    , m_attachments(new AssistantAttachmentListModel(this))
    , m_kept(new AssistantKeptConversations(this))
{
    // Covers each edit of the draft, typed or made by code: the lease must follow whether there is
    // text, and canSend depends on it too.
    connect(m_text, &InlineImageController::textChanged, this, [this] {
        syncLease();
        Q_EMIT stateChanged();
    });
}

AssistantPaneState::~AssistantPaneState()
{
    // The lease is ended and the composer's signals are cut while the members still exist.
    // QObject's own destructor would cut the connections only after the members are gone.
    m_lease.dispose();
    if (m_composer) {
        for (const QMetaObject::Connection& connection : m_composerConnections)
            disconnect(connection);
    }
}

// A disposed controller counts as none, even while its object still exists. Methods that act on
// the controller go through here rather than through m_controller, so each must cope with null.
AssistantController* AssistantPaneState::controller() const
{
    return m_controller && !m_controller->isDisposed() ? m_controller.data() : nullptr;
}

QObject* AssistantPaneState::controllerObject() const { return controller(); }

void AssistantPaneState::setInputs(DesktopShellInputs* inputs)
{
    if (inputs == m_inputs)
        return;
    // The old inputs may live on after being replaced; without this, their changes would keep
    // updating the pane.
    disconnect(m_inputsConnection);
    m_inputs = inputs;
    if (m_inputs)
        m_inputsConnection = connect(m_inputs, &DesktopShellInputs::changed, this, [this] {
            guardedCall([this] { onInputsChanged(); }, "assistant_pane.inputs");
        });
    // Run at once rather than at the next change, so the pane reflects the new inputs immediately.
    // With null inputs this also unbinds the controller.
    onInputsChanged();
}

void AssistantPaneState::onInputsChanged()
{
    // Listening again drops the draft and the kept views, so it is done only when the controller
    // really differs, not at each change of the inputs.
    AssistantController* given = m_inputs ? m_inputs->assistantController() : nullptr;
    if (given != m_controller)
        listenToController(given);
    const QList<AssistantPrompt> prompts = m_inputs ? m_inputs->prompts() : QList<AssistantPrompt>();
    const bool show = m_inputs ? m_inputs->showQuickStarts() : true;
    // Compared with the last values so that an unrelated change of the inputs does not make the
    // view rebuild its chips. Without inputs the list is empty and the flag is true.
    if (prompts != m_prompts || show != m_showQuickStarts) {
        m_prompts = prompts;
        m_showQuickStarts = show;
        Q_EMIT quickStartsChanged();
    }
    Q_EMIT inputsChanged();
    refresh();
}

void AssistantPaneState::listenToController(AssistantController* controller)
{
    disconnect(m_controllerConnection);
    m_controller = controller;
    // Taken over here so that the refresh() that follows sees no change of conversation on account
    // of the new controller.
    m_conversationId = controller ? controller->currentConversationId() : QString();
    // Unsent text, kept views and positions belong to the identity they were made for.
    m_text->clear();
    m_kept->clear();
    if (controller)
        m_controllerConnection = connect(controller, &AssistantController::changed, this, [this] {
            guardedCall([this] { refresh(); }, "assistant_pane.controller");
        });
    Q_EMIT controllerChanged();
}

// Brings the whole pane in line with the controller. It can run often, for instance while an
// answer streams in, so what is costly to show is compared before it is announced.
void AssistantPaneState::refresh()
{
    AssistantController* current = controller();
    const QString conversationId = current ? current->currentConversationId() : QString();
    if (conversationId != m_conversationId) {
        // Another conversation by any route: the text typed for the one left is dropped.
        m_conversationId = conversationId;
        m_text->clear();
    }
    if (current) {
        // Views are kept for conversations the controller still lists (an archived one is let
        // go), the one shown now the most recent among them.
        QList<QString> held;
        for (const AssistantConversation& conversation : current->conversations()) {
            if (!conversation.archivedAt || conversation.id == conversationId)
                held.append(conversation.id);
        }
        // Pruning comes before showing, because show() counts the kept conversations. With A, B, C
        // kept, B archived and D opened, pruning leaves A and C and D takes the free place. In the
        // reverse order D would first push out A, and B would then go as well.
        m_kept->retainOnly(held);
        // A conversation that is still empty has no list worth keeping, so it gets a row once it
        // has messages or is loading its history.
        if (!showsNewConversation())
            m_kept->show(conversationId);
    }
    m_attachments->setDrafts(current ? current->currentDraftAttachments()
                                     : QList<AssistantAttachmentDraft>());
    QVariantList messages;
    if (current) {
        for (const AssistantMessage& message : current->currentMessages())
            messages.append(messageEntry(message));
    }
    // An equal list is not announced, which spares the views a rebuild when something else about
    // the controller changed.
    if (messages != m_messages) {
        m_messages = std::move(messages);
        Q_EMIT messagesChanged();
    }
    syncLease();
    Q_EMIT stateChanged();
}

void AssistantPaneState::setComposer(ChatComposerState* composer)
{
    if (composer == m_composer)
        return;
    // Each connection made for the previous composer is undone, or its send requests would still
    // send this pane's draft.
    for (const QMetaObject::Connection& connection : m_composerConnections)
        disconnect(connection);
    m_composerConnections.clear();
    m_composer = composer;
    if (m_composer) {
        m_composerConnections << connect(m_composer, &ChatComposerState::registryChanged, this,
                                         &AssistantPaneState::onComposerRegistry)
                              << connect(
                                     m_composer, &ChatComposerState::sendRequested, this,
                                     [this] { guardedCall([this] { sendDraft(); }, "assistant_pane.send"); })
                              << connect(m_composer, &ChatComposerState::keyPreview, this,
                                         &AssistantPaneState::onKeyPreview);
        // The composer may have found its registry before the connection above was made, and no
        // signal would come for that.
        onComposerRegistry();
    }
    Q_EMIT composerChanged();
}

void AssistantPaneState::onComposerRegistry()
{
    // The composer finds the registry around its field; the lease of this pane's draft is the
    // pane's, under its own site, so the composer keeps none.
    if (!m_composer || !m_composer->registry())
        return;
    // Kept in a local first, since the next line empties the composer's own. Should that emit
    // registryChanged, the nested call ends at the null check above.
    ActivityRegistry* found = m_composer->registry();
    m_composer->setRegistry(nullptr);
    setRegistry(found);
}

void AssistantPaneState::setRegistry(ActivityRegistry* registry)
{
    // The draft may already hold text when the registry arrives, so the lease is evaluated right
    // after binding.
    m_lease.bind(registry);
    syncLease();
}

void AssistantPaneState::syncLease()
{
    // Read before the sync so that leaseChanged is emitted when holding flips, not at each
    // keystroke. A draft of spaces alone is trimmed to nothing and counts as no draft.
    const bool held = m_lease.holdsLease();
    m_lease.sync(!draftText().isEmpty());
    if (held != m_lease.holdsLease())
        Q_EMIT leaseChanged();
}

// Qt calls the keypad's key Key_Enter and the main one Key_Return, so the main key passes through
// here untouched. Releases are ignored too, or one press would break the line twice.
void AssistantPaneState::onKeyPreview(ComposerKeyEvent* event)
{
    // Only the main Enter key sends; the keypad's breaks the line as in any text field.
    if (!event || event->key() != Qt::Key_Enter || event->phase() == QLatin1String("up"))
        return;
    if (!m_text->composing())
        m_text->insertLineBreak();
    // While an input method is composing, the key is left unaccepted and no break is inserted, so
    // that it can still serve the composition.
    event->setAccepted(!m_text->composing());
}

// The trimmed text is used for the lease, for canSend and for what is sent, so the three agree on
// what counts as empty.
QString AssistantPaneState::draftText() const { return m_text->text().trimmed(); }

bool AssistantPaneState::showsNewConversation() const
{
    AssistantController* current = controller();
    // An empty message list while the history skeleton shows means the messages are not there yet,
    // not that the conversation is new.
    return !current || (!current->showHistorySkeleton() && current->currentMessages().isEmpty());
}

QString AssistantPaneState::title() const
{
    AssistantController* current = controller();
    return current ? current->currentConversation().title : QStringLiteral("新对话");
}

QString AssistantPaneState::subtitle() const { return m_inputs ? m_inputs->assistantSubtitle() : QString(); }

bool AssistantPaneState::inputLocked() const
{
    AssistantController* current = controller();
    return !current || current->isHistoryLoading() || current->currentConversationLoading();
}

QString AssistantPaneState::hintText() const
{
    return inputLocked() ? QStringLiteral("正在加载历史…") : QStringLiteral("向VandrelAI提问…");
}

bool AssistantPaneState::sending() const
{
    AssistantController* current = controller();
    return current && current->isSending();
}

bool AssistantPaneState::sendingDisabled() const
{
    // No controller means sending is disabled, while sending() answers false in that case: nothing
    // runs, and nothing can be started.
    AssistantController* current = controller();
    return !current || current->sendingDisabled();
}

int AssistantPaneState::readyAttachmentCount() const
{
    int ready = 0;
    for (const AssistantAttachmentDraft& draft : m_attachments->drafts())
        ready += draft.isSendable() ? 1 : 0;
    return ready;
}

bool AssistantPaneState::canSend() const
{
    // Attachments alone are enough: with an empty field and one sendable draft, the question goes
    // out with empty text.
    return (!draftText().isEmpty() || readyAttachmentCount() > 0) && !sendingDisabled();
}

bool AssistantPaneState::attachOffered() const
{
    AssistantController* current = controller();
    if (!current)
        return false;
    try {
        return current->canOfferAttachmentUpload();
    } catch (...) {
        // A provider session that is no longer current offers nothing.
        return false;
    }
}

bool AssistantPaneState::attachEnabled() const
{
    // The limit counts all drafts, including those not sendable, unlike readyAttachmentCount().
    return attachOffered() && !sending()
           && m_attachments->count() < AssistantController::kMaxAttachmentDrafts;
}

QString AssistantPaneState::quickStartQuestion(const AssistantPrompt& prompt)
{
    return desktopQuickStartQuestions().value(prompt.id, prompt.question);
}

QString AssistantPaneState::quickStartKey(const QString& promptId)
{
    return QStringLiteral("desktop-new-conversation-quick-prompt-") + promptId;
}

QVariantList AssistantPaneState::quickStarts() const
{
    QVariantList chips;
    if (!m_showQuickStarts)
        return chips;
    for (const AssistantPrompt& prompt : m_prompts) {
        // The cap applies to the prompts in the order given, so later ones are left out.
        if (chips.size() >= kMaxQuickStarts)
            break;
        chips.append(QVariantMap{{QStringLiteral("promptId"), prompt.id},
                                 {QStringLiteral("text"), quickStartQuestion(prompt)},
                                 {QStringLiteral("key"), quickStartKey(prompt.id)}});
    }
    return chips;
}

void AssistantPaneState::rememberPosition(const QString& conversationId, bool atEnd, const QString& messageId,
                                          qreal offset)
{
    // A position without a message to anchor it is stored as the end. At the end the message and
    // offset are dropped, so equal places compare equal; otherwise a negative offset such as -12
    // becomes 0.
    m_kept->remember(conversationId,
                     AssistantKeptConversations::Position{.atEnd = atEnd || messageId.isEmpty(),
                                                          .messageId = atEnd ? QString() : messageId,
                                                          .offset = atEnd ? 0 : std::max<qreal>(0, offset)});
}

QVariantMap AssistantPaneState::savedPosition(const QString& conversationId) const
{
    const std::optional<AssistantKeptConversations::Position> position = m_kept->positionOf(conversationId);
    // An empty map tells the view that nothing was remembered, which differs from a remembered
    // place at the end.
    if (!position)
        return {};
    return QVariantMap{{QStringLiteral("atEnd"), position->atEnd},
                       {QStringLiteral("messageId"), position->messageId},
                       {QStringLiteral("offset"), position->offset}};
}

void AssistantPaneState::setDragOver(bool over)
{
    if (over == m_dragOver)
        return;
    m_dragOver = over;
    Q_EMIT dragOverChanged();
}

void AssistantPaneState::sendDraft()
{
    AssistantController* current = controller();
    // Checked again here because the request comes from the composer, whose idea of whether
    // sending is possible may differ from the pane's.
    if (!current || !canSend())
        return;
    // Copied before the field is cleared below.
    const QString text = draftText();
    // The answer arrives through the controller's notifications; the composer is free at once.
    guardedStart(current->send(text), "assistant_pane.send");
    m_text->clear();
    syncLease();
    Q_EMIT stateChanged();
}

void AssistantPaneState::stop()
{
    if (AssistantController* current = controller(); current && current->isSending())
        guardedStart(current->stopCurrentResponse(), "assistant_pane.stop");
}

void AssistantPaneState::sendQuickStart(const QString& promptId)
{
    AssistantController* current = controller();
    if (!current || current->sendingDisabled())
        return;
    // The id is looked up among the current prompts, and one no longer there sends nothing. The
    // question is the desktop's wording, the same text the chip showed. Typed text is not cleared
    // here.
    for (const AssistantPrompt& prompt : m_prompts) {
        if (prompt.id == promptId) {
            guardedStart(current->send(quickStartQuestion(prompt), prompt.id), "assistant_pane.quick_start");
            return;
        }
    }
}

QVariantList AssistantPaneState::analysisPrompts() const { return AssistantLayout::promptsValue(m_prompts); }

void AssistantPaneState::startAnalysisPrompt(const QString& promptId)
{
    AssistantController* current = controller();
    if (!current || current->sendingDisabled())
        return;
    for (const AssistantPrompt& prompt : std::as_const(m_prompts)) {
        if (prompt.id != promptId)
            continue;
        // The catalogue asks in a conversation of its own; text typed for the one left stays
        // behind with it.
        m_text->clear();
        // Must come before the send, so that the question goes to the new conversation and not to
        // the one being left. Unlike a quick start, it sends the catalogue's own question.
        current->newConversation();
        guardedStart(current->send(prompt.question, prompt.id), "assistant_pane.analysis_prompt");
        return;
    }
}

void AssistantPaneState::pickAttachments(QQuickItem* context)
{
    AssistantController* current = controller();
    if (!current || !attachEnabled())
        return;
    // A picker that has been set takes precedence; otherwise the system's file panel is used,
    // opened for the given item.
    FilePicker picker = m_filePicker;
    if (!picker) {
        const ImSystemFilePicker system(desktopOpenFilesPanel(QPointer<QQuickItem>(context)));
        // The panel object is captured by value because the picker runs in a coroutine that can
        // outlast this function.
        picker = [system] { return system.pickFiles(); };
    }
    // Both objects are passed as guarded pointers, since either may be destroyed while the file
    // panel is open.
    guardedStart(pickStep(QPointer<AssistantPaneState>(this), QPointer<AssistantController>(current),
                          std::move(picker)),
                 "assistant_pane.pick");
}

QCoro::Task<> AssistantPaneState::pickStep(QPointer<AssistantPaneState> self,
                                           QPointer<AssistantController> controller, FilePicker picker)
{
    // Stays empty when picking throws: the failure is logged by its type name, and no notice
    // appears.
    std::optional<QString> notice;
    try {
        notice = co_await pickAssistantAttachments(controller, std::move(picker));
    } catch (...) {
        Log::w(kPaneTag, QStringLiteral("attachments not offered (")
                             + exceptionTypeName(std::current_exception()) + u')');
    }
    // The pane may have gone during the wait, so it is tested after the co_await and before any
    // use.
    if (self)
        self->showNotice(notice);
}

void AssistantPaneState::dropUrls(const QList<QUrl>& urls)
{
    // The drop ends the drag, so the highlight goes at once and does not wait for the files to be
    // read.
    setDragOver(false);
    guardedStart(dropStep(QPointer<AssistantPaneState>(this), urls), "assistant_pane.drop");
}

QCoro::Task<> AssistantPaneState::dropStep(QPointer<AssistantPaneState> self, QList<QUrl> urls)
{
    // The urls are taken by value, so they live in the coroutine across the wait. The controller
    // is looked up afterwards, in stageFiles(): dropped files go to the one bound by then, whereas
    // a pick stays with the controller it began with.
    const QList<LocalFile> files = co_await droppedLocalFiles(std::move(urls));
    if (self)
        self->stageFiles(files);
}

void AssistantPaneState::stageFiles(const QList<LocalFile>& files)
{
    AssistantController* current = controller();
    if (!current)
        return;
    // An exception from staging ends here with a log line, so the drop has no further effect on
    // the pane.
    try {
        showNotice(stageAssistantAttachments(*current, files));
    } catch (...) {
        Log::w(kPaneTag, QStringLiteral("dropped files not staged (")
                             + exceptionTypeName(std::current_exception()) + u')');
    }
}

void AssistantPaneState::showNotice(const std::optional<QString>& notice)
{
    if (notice)
        Q_EMIT noticeShown(*notice);
}

void AssistantPaneState::removeAttachment(const QString& draftId)
{
    // Does nothing without a live controller or while attachmentActionsEnabled() says no;
    // retryAttachment() keeps the same rule.
    if (AssistantController* current = controller(); current && attachmentActionsEnabled())
        guardedStart(current->removeAttachment(draftId), "assistant_pane.remove_attachment");
}

void AssistantPaneState::retryAttachment(const QString& draftId)
{
    if (AssistantController* current = controller(); current && attachmentActionsEnabled())
        guardedStart(current->retryAttachment(draftId), "assistant_pane.retry_attachment");
}

} // namespace vandrel
