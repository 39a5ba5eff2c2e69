#pragma once

#include "state/room/room_chat_controller.h"
#include "ui/room/room_member_models.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace vandrel {

class RoomInfoState;

// The pages the room information panel pushes for a group: every member in sections, the
// batch removal and the ownership transfer. Each is a view over the room's controller and
// rebuilds on each of its changes; the commands go through the controller, whose command
// message the pages show.

// Every member of the group, searchable, in sections (群主, 管理员, the initial letters).
class AllRoomMembersState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/room/room_info_state.h")
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY changed)
    // The information panel the page was opened from: its live members at that moment stand in
    // when the roster holds none.
    Q_PROPERTY(vandrel::RoomInfoState* info READ info WRITE setInfo NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(vandrel::RoomMemberRowModel* rows READ rows CONSTANT)

public:
    explicit AllRoomMembersState(QObject* parent = nullptr);

    QObject* controllerObject() const { return m_controller; }
    void setControllerObject(QObject* controller);
    RoomInfoState* info() const { return m_info; }
    void setInfo(RoomInfoState* info);
    void setMembers(const QList<RoomRosterMember>& members);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    QString title() const;
    bool empty() const { return m_rows->rowCount() == 0; }
    RoomMemberRowModel* rows() const { return m_rows; }
    QList<RoomRosterMember> members() const;

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QPointer<RoomChatController> m_controller;
    QMetaObject::Connection m_subscription;
    QPointer<RoomInfoState> m_info;
    QList<RoomRosterMember> m_handedIn;
    QString m_query;
    RoomMemberRowModel* m_rows = nullptr;
};

// What the removal and the transfer pages share: the controller, the busy state, the command
// message and the confirmation.
class RoomMemberCommandPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A member command page")
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(vandrel::RoomMemberRowModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    // The page is on screen: a command's answer is acted on only while it is.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)

public:
    explicit RoomMemberCommandPage(QObject* parent = nullptr);

    RoomChatController* controller() const { return m_controller; }
    QObject* controllerObject() const { return m_controller; }
    void setControllerObject(QObject* controller);
    bool busy() const;
    bool submitting() const { return m_submitting; }
    QString statusText() const;
    virtual QString summary() const = 0;
    virtual bool canSubmit() const = 0;
    RoomMemberRowModel* rows() const { return m_rows; }
    bool confirmOpen() const { return m_confirmOpen; }
    const QString& confirmTitle() const { return m_confirmTitle; }
    const QString& confirmText() const { return m_confirmText; }
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    Q_INVOKABLE virtual void toggle(const QString& principal) = 0;
    Q_INVOKABLE virtual void submit() = 0;
    // The dialog's buttons; dismissing answers no.
    Q_INVOKABLE virtual void answerConfirm(bool yes) = 0;

Q_SIGNALS:
    void changed();
    // The command was answered: the page goes back to the information panel.
    void done();

protected:
    void rebuild();
    virtual QList<RoomMemberRow> buildRows() const = 0;
    // The roster entry of `principal`, the last one in roster order.
    std::optional<RoomRosterMember> rosterEntry(const QString& principal) const;
    void openConfirm(const QString& title, const QString& text);
    void closeConfirm();

    QPointer<RoomChatController> m_controller;
    QMetaObject::Connection m_subscription;
    RoomMemberRowModel* m_rows = nullptr;
    bool m_submitting = false;
    bool m_confirmOpen = false;
    bool m_shown = true;
    QString m_confirmTitle;
    QString m_confirmText;
};

// Several members removed in one batch.
class RemoveRoomMembersState : public vandrel::RoomMemberCommandPage {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit RemoveRoomMembersState(QObject* parent = nullptr);

    QString summary() const override;
    bool canSubmit() const override;
    const QStringList& selected() const { return m_selected; }
    QList<RoomRosterMember> candidates() const;

    void toggle(const QString& principal) override;
    void submit() override;
    void answerConfirm(bool yes) override;

protected:
    QList<RoomMemberRow> buildRows() const override;

private:
    bool selectable(const RoomRosterMember& entry) const;
    static QCoro::Task<> runRemoval(QPointer<RemoveRoomMembersState> self,
                                    QList<ImBatchRemoveTarget> targets);

    QStringList m_selected;
};

// One member made the owner. (The bases are named with their namespace: the QML tools find a
// base only by its full name.)
class TransferOwnerState : public vandrel::RoomMemberCommandPage {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit TransferOwnerState(QObject* parent = nullptr);

    QString summary() const override;
    bool canSubmit() const override;
    const std::optional<QString>& selectedPrincipal() const { return m_selectedPrincipal; }
    QList<RoomRosterMember> candidates() const;

    void toggle(const QString& principal) override;
    void submit() override;
    void answerConfirm(bool yes) override;

protected:
    QList<RoomMemberRow> buildRows() const override;

private:
    static QCoro::Task<> runTransfer(QPointer<TransferOwnerState> self, QString principal, qint64 epoch);

    std::optional<QString> m_selectedPrincipal;
    std::optional<RoomRosterMember> m_pending;
};

} // namespace vandrel
