#pragma once

#include "base/activity/activity_registry.h"
#include "state/home/home_messaging_session.h"
#include "state/picker/person_picker_records.h"
#include "state/picker/person_picker_session.h"
#include "state/picker/shared_agent_picker.h"
#include "state/room/room_chat_controller.h"
#include "ui/picker/agent_picker_model.h"
#include "ui/room/room_member_models.h"
#include "ui/room/room_member_profile_card.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class GroupRenameEditorState;
class RoomPageState;

// The people picker's agent list in the order the agent pages ask for it.
SharedAgentPageLoader roomSharedAgentLoader(
    std::function<QCoro::Task<ImAgentPage>(std::optional<QString> cursor, qint64 limit, QString query)>
        agentList);

// What the room information page is handed for adding members: the picker sources of one run
// (none where people cannot be searched) and the place that shows the picker. The home page
// fills it; the page itself makes no server call for people.
class RoomPeopleAccess : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home page hands the room screens its people access")

public:
    using MakePicker = std::function<std::optional<HomePeoplePicker>()>;
    using ShowPicker = std::function<QCoro::Task<std::optional<QString>>(PersonPickerOptions options,
                                                                         PersonPickerSources sources)>;
    // Opens the direct chat with a colleague in the messages workspace, creating it when needed.
    using StartDirectChat = std::function<QCoro::Task<>(QString principal)>;
    // Prepares the direct chat with an agent; the answer opens it.
    using PrepareAgentDirect = std::function<QCoro::Task<RoomAgentDirectPrepared>(QString agentId)>;

    explicit RoomPeopleAccess(QObject* parent = nullptr);
    RoomPeopleAccess(MakePicker makePicker, ShowPicker showPicker, QObject* parent = nullptr);

    std::optional<HomePeoplePicker> makePicker() const;
    const ShowPicker& showPicker() const { return m_showPicker; }

    // Closes the picker that showPicker opened and still shows (its show then ends with none).
    using DismissPicker = std::function<void()>;
    void setDismissPicker(DismissPicker dismiss) { m_dismissPicker = std::move(dismiss); }
    void dismissPicker() const
    {
        if (m_dismissPicker)
            m_dismissPicker();
    }

    void setDirectChats(StartDirectChat startDirectChat, PrepareAgentDirect prepareAgentDirectChat);
    const StartDirectChat& startDirectChat() const { return m_startDirectChat; }
    const PrepareAgentDirect& prepareAgentDirectChat() const { return m_prepareAgentDirectChat; }
    // The room page's "发消息" of a sender's card.
    Q_INVOKABLE void openDirectChat(const QString& principal) const;

private:
    MakePicker m_makePicker;
    ShowPicker m_showPicker;
    DismissPicker m_dismissPicker;
    StartDirectChat m_startDirectChat;
    PrepareAgentDirect m_prepareAgentDirectChat;
};

// What one opening of the member picker remembers: the last list of principals it submitted and
// the request id of that submission, so that resubmitting the same list repeats the same request.
struct RoomMemberAddMemory {
    std::optional<QStringList> principals;
    std::optional<QString> requestId;
};

// Adds the picked people through the room's controller, reusing the remembered request id for
// the very same list. Fails with StateError "add rejected" when the controller refuses, with
// ArgumentError when a failed target is not a canonical staff principal.
QCoro::Task<PersonPickerSubmissionOutcome> submitRoomMemberAdd(QPointer<RoomChatController> controller,
                                                               std::shared_ptr<RoomMemberAddMemory> memory,
                                                               QList<ImPersonOption> people);

// The chat-information panel of one open room, as a view over its RoomChatController: the live
// members as tiles (people, then agents, then the action tiles), the status lines of the last
// management command, the settings card and the danger action; the confirmations of leave,
// disband, member removal, role changes and agent removal, each run through the controller. It
// keeps no copy of the roster: everything is recomputed on each change of the controller.
class RoomInfoState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/room/room_page_state.h")
    Q_MOC_INCLUDE("ui/room/group_rename_editor_state.h")

    // Inputs.
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY changed)
    // The room page: its name resolver.
    Q_PROPERTY(vandrel::RoomPageState* pageState READ pageState WRITE setPageState NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(bool isGroup READ isGroup WRITE setIsGroup NOTIFY changed)
    Q_PROPERTY(bool desktopPanel READ desktopPanel WRITE setDesktopPanel NOTIFY changed)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY changed)
    Q_PROPERTY(vandrel::RoomPeopleAccess* people READ people WRITE setPeople NOTIFY changed)
    // The panel is on screen: flows that waited go on only while it is.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)

    // What the panel shows.
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(vandrel::RoomMemberTileModel* tiles READ tiles CONSTANT)
    Q_PROPERTY(bool membersPending READ membersPending NOTIFY changed)
    // Maps with "text", "failure", "key" and "batch"; the batch line carries its "rows".
    Q_PROPERTY(QVariantList statusLines READ statusLines NOTIFY changed)
    // Maps with "name" and "message".
    Q_PROPERTY(QVariantList batchFailures READ batchFailures NOTIFY changed)
    Q_PROPERTY(QString allMembersValue READ allMembersValue NOTIFY changed)
    Q_PROPERTY(QString groupNameValue READ groupNameValue NOTIFY changed)
    Q_PROPERTY(bool renameEnabled READ renameEnabled NOTIFY changed)
    Q_PROPERTY(bool transferVisible READ transferVisible NOTIFY changed)
    // "disband", "leave" or empty.
    Q_PROPERTY(QString dangerAction READ dangerAction NOTIFY changed)
    // The confirmation that is open, if any.
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmYes READ confirmYes NOTIFY confirmChanged)
    Q_PROPERTY(bool confirmDanger READ confirmDanger NOTIFY confirmChanged)
    // The "添加 Agent" page while it is open inside the panel; none otherwise.
    Q_PROPERTY(vandrel::AgentPickerPageModel* agentPage READ agentPage NOTIFY agentPageChanged)

public:
    static inline const QString kAddRejected = QStringLiteral("add rejected");
    static constexpr int kMemberLimit = 50;

    enum class ConfirmKind { leave, disband, removeMember, promote, demote, removeAgent };

    explicit RoomInfoState(QObject* parent = nullptr);
    ~RoomInfoState() override;

    RoomChatController* controller() const { return m_controller; }
    QObject* controllerObject() const;
    void setControllerObject(QObject* controller);
    void setController(RoomChatController* controller);
    RoomPageState* pageState() const;
    void setPageState(RoomPageState* state);
    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    bool isGroup() const { return m_isGroup; }
    void setIsGroup(bool isGroup);
    bool desktopPanel() const { return m_desktopPanel; }
    void setDesktopPanel(bool panel);
    int columns() const { return m_columns; }
    void setColumns(int columns);
    RoomPeopleAccess* people() const { return m_people; }
    void setPeople(RoomPeopleAccess* people);
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    // Tests: the name resolver without a room page.
    void setNameResolver(std::function<QString(const QString& principal, const QString& fallback)> resolver);

    // The members shown: the management roster (or the member list mapped to entries) without
    // those who left, names resolved; in the controller's order.
    QList<RoomRosterMember> liveRoster() const;
    // The capabilities of the last successful read of the management view; none otherwise.
    std::optional<ImGroupCapabilities> capabilities() const;
    QString nameOf(const QString& principal, const QString& fallback) const;

    QString heading() const;
    RoomMemberTileModel* tiles() const { return m_tiles; }
    bool membersPending() const;
    QVariantList statusLines() const;
    QVariantList batchFailures() const;
    QString allMembersValue() const;
    QString groupNameValue() const;
    bool renameEnabled() const;
    bool transferVisible() const;
    QString dangerAction() const;
    bool showsAddMembers() const;
    bool showsRemoveMembers() const;
    bool showsAddAgent() const;
    bool confirmOpen() const { return m_confirm.has_value(); }
    QString confirmTitle() const;
    QString confirmText() const;
    QString confirmYes() const;
    bool confirmDanger() const;
    std::optional<ConfirmKind> confirmKind() const;

    // The danger card.
    Q_INVOKABLE void requestLeave();
    Q_INVOKABLE void requestDisband();
    // The member profile card's answers: "promote", "demote" or "remove".
    Q_INVOKABLE void requestMemberAction(const QString& action, const QString& principal);
    // The small close button on an agent's tile.
    Q_INVOKABLE void requestRemoveAgent(const QString& principal);
    // The dialog's buttons; dismissing answers no.
    Q_INVOKABLE void answerConfirm(bool yes);
    // A member tile was tapped: the member profile card opens where it is offered.
    Q_INVOKABLE void openMemberProfile(const QString& principal);
    // The "添加成员" tile: the people picker in member-adding mode.
    Q_INVOKABLE void addMembers();
    // The "添加 Agent" tile: the shared agents, the chosen one added through the controller.
    Q_INVOKABLE void addAgent();
    AgentPickerPageModel* agentPage() const { return m_agentPage; }
    // Where the member profile card shows; the room page's unless set (tests).
    void setProfilePresenter(RoomMemberProfilePresenter* presenter);
    RoomMemberProfilePresenter* profilePresenter() const;
    // The card's inputs for a live member, as the panel opens it.
    std::optional<RoomMemberProfileInputs> memberProfileInputs(const QString& principal) const;
    // The rename editor opened from the panel holds its draft lease in the process's registry.
    Q_INVOKABLE void prepareRenameEditor(vandrel::GroupRenameEditorState* editor) const;
    // What the pages pushed from the panel are opened with.
    QList<RoomRosterMember> allMembersSnapshot() const { return liveRoster(); }

    // The member-adding picker's options and submission of one opening (tests drive these).
    PersonPickerOptions memberPickerOptions() const;
    std::function<QCoro::Task<PersonPickerSubmissionOutcome>(QList<ImPersonOption>)> memberSubmission() const;

Q_SIGNALS:
    void changed();
    void confirmChanged();
    // The user left the group: the room goes from this device's list.
    void left();
    // The information view closes (after a leave or a disband).
    void closeRequested();
    void agentPageChanged();

private:
    struct PendingConfirm {
        ConfirmKind kind;
        QString principal;
        QString name;
    };

    void rebuild();
    void openConfirm(PendingConfirm confirm);
    std::optional<RoomRosterMember> liveEntry(const QString& principal) const;
    QList<RoomMemberTile> buildTiles() const;
    static QCoro::Task<> runConfirmed(QPointer<RoomInfoState> self, PendingConfirm confirm);
    static QCoro::Task<> runMemberPicker(QPointer<RoomInfoState> self);
    static QCoro::Task<> runMemberProfile(QPointer<RoomInfoState> self, RoomRosterMember entry,
                                          RoomMemberProfileInputs inputs);
    void closeAgentPage();

    QPointer<RoomChatController> m_controller;
    QMetaObject::Connection m_controllerSubscription;
    QPointer<RoomPageState> m_pageState;
    QPointer<RoomPeopleAccess> m_people;
    std::function<QString(const QString&, const QString&)> m_nameResolver;
    QString m_title;
    bool m_isGroup = true;
    bool m_desktopPanel = true;
    int m_columns = 4;
    bool m_shown = true;
    bool m_pickerOpen = false;
    bool m_profileOpen = false;
    QPointer<RoomMemberProfilePresenter> m_profilePresenter;
    AgentPickerPageModel* m_agentPage = nullptr;
    RoomMemberTileModel* m_tiles = nullptr;
    std::optional<PendingConfirm> m_confirm;
};

} // namespace vandrel
