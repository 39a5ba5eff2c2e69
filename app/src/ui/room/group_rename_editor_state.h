#pragma once

#include "base/activity/activity_registry.h"
#include "base/activity/draft_lease_binding.h"
#include "state/room/room_chat_types.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>

namespace vandrel {

class RoomChatController;

// What the rename editor needs of the open room: its title, whether a management command runs,
// the last command's state, the rename and the retry. `notifier` tells every change.
class GroupRenameTarget {
public:
    virtual ~GroupRenameTarget() = default;
    virtual QObject* notifier() const = 0;
    virtual QString currentTitle() const = 0;
    virtual bool managementBusy() const = 0;
    virtual RoomManagementCommandState managementCommand() const = 0;
    // Fails with ImApiException when the service refused.
    virtual QCoro::Task<> renameGroup(QString title) = 0;
    virtual QCoro::Task<> retryManagementCommand() = 0;
};

// The open room's controller as the rename editor's target.
std::shared_ptr<GroupRenameTarget> renameTargetOf(RoomChatController* controller);

// The group rename editor: the title field (at most 80 code points, trimmed), its counter, the
// save that runs the room's rename (or, after a refusal that may be retried, the same command
// again) and closes the editor once the room carries the new title, and the cancel. While a
// management command runs nothing closes the editor and the field takes no input. While the
// trimmed text differs from the title the editor opened with, it holds a draft lease of
// `composeOrRenameDraft`.
class GroupRenameEditorState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY changed)
    Q_PROPERTY(vandrel::ActivityRegistry* registry READ registry WRITE setRegistry NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool holdsDraftLease READ holdsDraftLease NOTIFY changed)

public:
    static constexpr qsizetype kMaxTitleCodePoints = 80;

    explicit GroupRenameEditorState(QObject* parent = nullptr);
    ~GroupRenameEditorState() override;

    QObject* controllerObject() const { return m_controllerObject; }
    void setControllerObject(QObject* controller);
    // Opens the editor on `target`: the field holds its title.
    void open(std::shared_ptr<GroupRenameTarget> target);
    ActivityRegistry* registry() const { return m_registry; }
    void setRegistry(ActivityRegistry* registry);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    QString normalized() const { return m_text.trimmed(); }
    QString counterText() const;
    bool valid() const;
    bool canSave() const { return valid() && !busy() && !m_closed; }
    bool busy() const { return m_target && m_target->managementBusy(); }
    bool retrying() const { return m_retry; }
    QString saveLabel() const;
    QString errorText() const;
    bool holdsDraftLease() const { return m_draftLease.holdsLease(); }
    bool closed() const { return m_closed; }

    // The save button and the keyboard's done action (not while an input method composes).
    Q_INVOKABLE void submit(bool composing = false);
    // The close button, "取消", Esc and a click outside; refused while a command runs.
    Q_INVOKABLE bool cancel();

Q_SIGNALS:
    void changed();
    // The editor is done: true when the new title took effect.
    void finished(bool renamed);

private:
    void close(bool renamed);
    void syncDraftLease();
    static QCoro::Task<> runRename(QPointer<GroupRenameEditorState> self,
                                   std::shared_ptr<GroupRenameTarget> target, bool retry, QString title);

    QPointer<QObject> m_controllerObject;
    std::shared_ptr<GroupRenameTarget> m_target;
    QMetaObject::Connection m_targetConnection;
    QPointer<ActivityRegistry> m_registry;
    QString m_initialTitle;
    QString m_text;
    bool m_retry = false;
    bool m_closed = false;
    DraftLeaseBinding m_draftLease{ActivitySite::composeOrRenameDraft};
};

} // namespace vandrel
