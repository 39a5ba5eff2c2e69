/*
 * Edits a group's title and runs the rename as a room management command. Opening on a target
 * copies its title into the field and forwards the target's change signal, so that the busy, error
 * and validity properties are read again from the room. Submitting starts a coroutine that owns
 * the target but holds the editor weakly, so the editor may go away while the command runs. The
 * editor closes on success or on cancel, and then refuses input until it is opened again.
 */
#include "ui/room/group_rename_editor_state.h"

#include "base/activity/activity_registry.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/im/im_errors.h"
#include "state/room/room_chat_controller.h"

namespace vandrel {

namespace {

// Holds the controller weakly: once the room is gone the title is empty, nothing is busy, and both
// commands finish without doing anything.
class RoomChatRenameTarget final : public GroupRenameTarget {
public:
    explicit RoomChatRenameTarget(RoomChatController* controller)
        : m_controller(controller)
    {
    }
    QObject* notifier() const override { return m_controller; }
    QString currentTitle() const override { return m_controller ? m_controller->title() : QString(); }
    bool managementBusy() const override { return m_controller && m_controller->managementCommandRunning(); }
    RoomManagementCommandState managementCommand() const override
    {
        return m_controller ? m_controller->managementCommand() : RoomManagementCommandState{};
    }
    QCoro::Task<> renameGroup(QString title) override
    {
        return renameThrough(m_controller, std::move(title));
    }
    QCoro::Task<> retryManagementCommand() override { return retryThrough(m_controller); }

private:
    // Static, with the controller passed by value: the coroutine's frame keeps its own weak
    // pointer and does not depend on this object living until the end.
    static QCoro::Task<> renameThrough(QPointer<RoomChatController> controller, QString title)
    {
        if (controller)
            co_await controller->renameGroup(std::move(title));
    }
    static QCoro::Task<> retryThrough(QPointer<RoomChatController> controller)
    {
        if (controller)
            co_await controller->retryManagementCommand();
    }

    QPointer<RoomChatController> m_controller;
};

} // namespace

std::shared_ptr<GroupRenameTarget> renameTargetOf(RoomChatController* controller)
{
    return std::make_shared<RoomChatRenameTarget>(controller);
}

GroupRenameEditorState::GroupRenameEditorState(QObject* parent)
    : QObject(parent)
{
}

GroupRenameEditorState::~GroupRenameEditorState()
{
    disconnect(m_targetConnection);
    m_draftLease.dispose();
}

void GroupRenameEditorState::setControllerObject(QObject* controller)
{
    if (m_controllerObject == controller)
        return;
    m_controllerObject = controller;
    // An object of another type counts as no room: the target is then null and saving is off.
    auto* room = qobject_cast<RoomChatController*>(controller);
    open(room ? renameTargetOf(room) : nullptr);
}

void GroupRenameEditorState::open(std::shared_ptr<GroupRenameTarget> target)
{
    disconnect(m_targetConnection);
    m_target = std::move(target);
    m_closed = false;
    m_retry = false;
    m_initialTitle = m_target ? m_target->currentTitle() : QString();
    m_text = m_initialTitle;
    // Connected by name, because notifier() gives a plain QObject whose static type has no changed
    // signal to point to.
    if (m_target && m_target->notifier())
        m_targetConnection = connect(m_target->notifier(), SIGNAL(changed()), this, SIGNAL(changed()));
    syncDraftLease();
    Q_EMIT changed();
}

void GroupRenameEditorState::setRegistry(ActivityRegistry* registry)
{
    if (m_registry == registry)
        return;
    // Disposed before the new registry is bound and synced after it, so that a draft already typed
    // is reported to the new registry.
    m_draftLease.dispose();
    m_registry = registry;
    m_draftLease.bind(registry);
    syncDraftLease();
    Q_EMIT changed();
}

void GroupRenameEditorState::setText(const QString& text)
{
    if (m_text == text || busy() || m_closed)
        return;
    m_text = text;
    // An edit turns a pending retry back into a fresh rename, since the retry call carries no
    // title and could not send the new text.
    m_retry = false;
    syncDraftLease();
    Q_EMIT changed();
}

QString GroupRenameEditorState::counterText() const
{
    // Counted in UCS-4, so an emoji that QString stores as two units counts as one: 79 letters and
    // one such emoji show 80/80.
    return QString::number(normalized().toUcs4().size()) + QStringLiteral("/80");
}

bool GroupRenameEditorState::valid() const
{
    // Compared with the room's title of this moment, not the one the editor opened with: if the
    // room takes on the typed title meanwhile, there is nothing left to save.
    const QString title = normalized();
    return m_target && !title.isEmpty() && title.toUcs4().size() <= kMaxTitleCodePoints
           && title != m_target->currentTitle();
}

QString GroupRenameEditorState::saveLabel() const
{
    return m_retry ? QStringLiteral("重试") : QStringLiteral("保存");
}

QString GroupRenameEditorState::errorText() const
{
    if (!m_target)
        return {};
    const RoomManagementCommandState command = m_target->managementCommand();
    if (command.kind == RoomManagementCommandKind::rename
        && command.phase == RoomManagementCommandPhase::failed)
        return command.message.value_or(QString());
    return {};
}

void GroupRenameEditorState::syncDraftLease()
{
    // Outer spaces alone make no draft: "Team" changed to " Team " trims to the same text.
    m_draftLease.sync(!m_closed && normalized() != m_initialTitle.trimmed());
}

void GroupRenameEditorState::submit(bool composing)
{
    if (composing || !canSave())
        return;
    guardedStart(runRename(this, m_target, m_retry, normalized()), "ui.group-rename");
    Q_EMIT changed();
}

QCoro::Task<> GroupRenameEditorState::runRename(QPointer<GroupRenameEditorState> self,
                                                std::shared_ptr<GroupRenameTarget> target, bool retry,
                                                QString title)
{
    try {
        if (retry)
            co_await target->retryManagementCommand();
        else
            co_await target->renameGroup(title);
    } catch (const ImApiException&) {
        // The result counts only while the editor is still open on the same target; after a switch
        // to another room it must not change that room's retry state.
        if (self && !self->m_closed && self->m_target == target) {
            self->m_retry = target->managementCommand().retriable;
            Q_EMIT self->changed();
        }
        co_return;
    } catch (...) {
        // The command's own state tells the user; the editor stays open for another try.
        Log::w(QStringLiteral("im"),
               QStringLiteral("group rename failed err=") + exceptionTypeName(std::current_exception()));
        co_return;
    }
    if (!self || self->m_closed || self->m_target != target)
        co_return;
    // A rename the service turned down leaves the old title: the editor stays open.
    if (target->currentTitle() == title)
        self->close(true);
    else
        Q_EMIT self->changed();
}

bool GroupRenameEditorState::cancel()
{
    if (busy() || m_closed)
        return false;
    close(false);
    return true;
}

void GroupRenameEditorState::close(bool renamed)
{
    // Set before the signals, so that a handler of either one already finds an editor that refuses
    // input and saving.
    m_closed = true;
    m_draftLease.dispose();
    Q_EMIT changed();
    Q_EMIT finished(renamed);
}

} // namespace vandrel
