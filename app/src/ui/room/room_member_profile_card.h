#pragma once

#include "records/im/im_agent_records.h"
#include "records/im/im_file_picker.h"
#include "records/im/local_file.h"
#include "state/home/home_messaging_session.h"
#include "state/picker/person_picker_records.h"
#include "state/room/room_chat_roster_types.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace vandrel {

class RoomChatController;
class TransientNotice;

// The member profile card of a room: one person or agent with the actions its caller allows. It
// runs no command itself; it answers what the user chose, and its caller acts on it.

enum class RoomMemberProfileAction {
    message,
    promote,
    demote,
    remove,
    changeAgentAvatar,
    restoreAgentAvatar
};

// Exactly one of the two is set (RoomAgentDirectPrepared: the room and how to open it).
struct RoomMemberProfileResult {
    std::optional<RoomMemberProfileAction> action;
    std::optional<RoomAgentDirectPrepared> prepared;
};

struct RoomMemberProfileInputs {
    QString principal;
    QString displayName;
    std::optional<QString> avatarUrl;
    // Given only for canonical staff principals.
    std::optional<QString> signature;
    QString roleLabel;
    bool desktop = true;
    bool isAgent = false;
    bool canMessage = false;
    // The member is someone else than the user: the large avatar may be offered.
    bool canPreviewAvatar = false;
    bool canPromote = false;
    bool canDemote = false;
    bool canRemove = false;
    bool canManageAgentAvatar = false;
    bool agentAvatarCustomized = false;
    std::function<QCoro::Task<QList<ImPersonOption>>(QString query)> searchPeople;
    std::function<QCoro::Task<ImAgentPage>(QString query, std::optional<QString> cursor, int limit)>
        listAgents;
    std::function<QCoro::Task<RoomAgentDirectPrepared>(QString agentId)> prepareAgentDirectChat;
};

// The trimmed principal starts with "staff:" and is longer than 6 characters.
bool roomIsHumanPrincipal(const QString& principal);
// "room-member-action:" followed by `text`.
QString roomMemberActionKey(const QString& text);
// The principal's text after the first ":", or the whole principal when none follows.
QString roomPrincipalTail(const QString& principal);
// The agent id of a card: the trimmed text after "agent:" of an agent's trimmed principal.
std::optional<QString> roomProfileAgentId(const QString& principal, bool isAgent);

class RoomMemberProfileCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The room screens open the member profile card")

    Q_PROPERTY(bool desktop READ desktop CONSTANT)
    Q_PROPERTY(bool humanCard READ humanCard CONSTANT)
    Q_PROPERTY(QString principal READ principal CONSTANT)
    Q_PROPERTY(QString avatarUrl READ avatarUrl CONSTANT)
    Q_PROPERTY(QString roleLabel READ roleLabel CONSTANT)
    Q_PROPERTY(QString signature READ signature CONSTANT)
    Q_PROPERTY(QString staffId READ staffId CONSTANT)
    Q_PROPERTY(bool canMessage READ canMessage CONSTANT)
    Q_PROPERTY(bool canPromote READ canPromote CONSTANT)
    Q_PROPERTY(bool canDemote READ canDemote CONSTANT)
    Q_PROPERTY(bool canRemove READ canRemove CONSTANT)
    Q_PROPERTY(bool canManageAgentAvatar READ canManageAgentAvatar CONSTANT)
    Q_PROPERTY(bool agentAvatarCustomized READ agentAvatarCustomized CONSTANT)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString department READ department NOTIFY changed)
    Q_PROPERTY(bool directoryLoading READ directoryLoading NOTIFY changed)
    // "unavailable", "confirming" or "eligible".
    Q_PROPERTY(QString eligibility READ eligibility NOTIFY changed)
    Q_PROPERTY(bool preparingDirect READ preparingDirect NOTIFY changed)
    Q_PROPERTY(bool directFailed READ directFailed NOTIFY changed)
    // "disabled", "probing", "ready" or "failed".
    Q_PROPERTY(QString previewPhase READ previewPhase NOTIFY changed)
    Q_PROPERTY(QString previewUrl READ previewUrl NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY changed)

public:
    enum class Eligibility { unavailable, confirming, eligible };
    enum class PreviewPhase { disabled, probing, ready, failed };

    // Resolves an avatar picture: `done` is called once with whether it could be shown (perhaps
    // at once); the returned function stops listening. The default asks AvatarPhotoCache.
    using AvatarProbe =
        std::function<std::function<void()>(const QString& url, bool agent, std::function<void(bool)> done)>;

    explicit RoomMemberProfileCard(RoomMemberProfileInputs inputs, QObject* parent = nullptr,
                                   AvatarProbe probe = {});
    ~RoomMemberProfileCard() override;

    bool desktop() const { return m_inputs.desktop; }
    bool humanCard() const;
    QString principal() const { return m_inputs.principal; }
    QString avatarUrl() const { return m_inputs.avatarUrl.value_or(QString()).trimmed(); }
    QString roleLabel() const { return m_inputs.roleLabel.trimmed(); }
    // The trimmed signature of a canonical staff principal; empty otherwise.
    QString signature() const;
    QString staffId() const { return roomPrincipalTail(m_inputs.principal); }
    bool canMessage() const { return m_inputs.canMessage; }
    bool canPromote() const { return m_inputs.canPromote; }
    bool canDemote() const { return m_inputs.canDemote; }
    bool canRemove() const { return m_inputs.canRemove; }
    bool canManageAgentAvatar() const { return m_inputs.canManageAgentAvatar; }
    bool agentAvatarCustomized() const { return m_inputs.agentAvatarCustomized; }
    QString displayName() const { return m_displayName; }
    QString department() const { return m_department; }
    bool directoryLoading() const { return m_directoryLoading; }
    QString eligibility() const;
    Eligibility eligibilityState() const { return m_eligibility; }
    bool preparingDirect() const { return m_preparingDirect; }
    bool directFailed() const { return m_directFailed; }
    QString previewPhase() const;
    PreviewPhase previewPhaseState() const { return m_previewPhase; }
    QString previewUrl() const { return m_previewUrl; }
    bool closed() const { return m_closed; }
    std::optional<QString> agentId() const
    {
        return roomProfileAgentId(m_inputs.principal, m_inputs.isAgent);
    }

    // The card's surroundings are resolved: the avatar probe starts (once).
    Q_INVOKABLE void shown();
    // The human card's actions: "message", "promote", "demote", "remove"; only the first counts.
    Q_INVOKABLE void chooseAction(const QString& action);
    // The agent card's avatar buttons.
    Q_INVOKABLE void changeAgentAvatar();
    Q_INVOKABLE void restoreAgentAvatar();
    // The agent card's direct-chat button.
    Q_INVOKABLE void prepareAgentDirect();
    // The close button, Escape, a dismissal: closes without an answer.
    Q_INVOKABLE void dismiss();

    // Completes once the card closed: the answer, or none when it was dismissed.
    QCoro::Task<std::optional<RoomMemberProfileResult>> result();

Q_SIGNALS:
    void changed();
    void finished();

private:
    QCoro::Task<> loadDirectoryProfile();
    QCoro::Task<> loadAgentDirectEligibility();
    QCoro::Task<> runAgentDirectPreparation(QString agentId, quint64 generation);
    void startAvatarPreviewProbe();
    void stopProbe();
    void answer(RoomMemberProfileResult result);

    RoomMemberProfileInputs m_inputs;
    AvatarProbe m_probe;
    QString m_displayName;
    QString m_department;
    bool m_directoryLoading = false;
    Eligibility m_eligibility = Eligibility::unavailable;
    bool m_preparingDirect = false;
    bool m_directFailed = false;
    quint64 m_requestGeneration = 0;
    PreviewPhase m_previewPhase = PreviewPhase::disabled;
    QString m_previewUrl;
    quint64 m_previewGeneration = 0;
    bool m_probeStarted = false;
    std::function<void()> m_stopProbe;
    bool m_actionChosen = false;
    bool m_closed = false;
    std::optional<RoomMemberProfileResult> m_result;
};

// Where a room screen shows the member profile card and the agent avatar reset's confirmation.
class RoomMemberProfilePresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The room screens present the member profile card")
    Q_PROPERTY(vandrel::RoomMemberProfileCard* current READ current NOTIFY currentChanged)
    Q_PROPERTY(bool restoreConfirmOpen READ restoreConfirmOpen NOTIFY restoreConfirmChanged)
    Q_PROPERTY(bool restoreConfirmDesktop READ restoreConfirmDesktop NOTIFY restoreConfirmChanged)
    // The short failure message of an avatar change or reset; empty when none shows.
    Q_PROPERTY(QString avatarError READ avatarError NOTIFY avatarErrorChanged)

public:
    explicit RoomMemberProfilePresenter(QObject* parent = nullptr);
    ~RoomMemberProfilePresenter() override;

    RoomMemberProfileCard* current() const { return m_current; }
    bool restoreConfirmOpen() const { return m_restoreConfirmOpen; }
    bool restoreConfirmDesktop() const { return m_restoreConfirmDesktop; }
    QString avatarError() const;

    // None at once while another card is open.
    QCoro::Task<std::optional<RoomMemberProfileResult>> show(RoomMemberProfileInputs inputs,
                                                             RoomMemberProfileCard::AvatarProbe probe = {});
    // "是否重置为默认头像？": true for "确认重置"; false for "取消" and a dismissal.
    QCoro::Task<bool> confirmRestore(bool desktop);
    Q_INVOKABLE void answerRestore(bool yes);
    static constexpr std::chrono::milliseconds kAvatarErrorDuration{2000};

    // Shows a short snack-bar message.
    void showAvatarError(const QString& text);
    Q_INVOKABLE void clearAvatarError();
    void dismiss();

Q_SIGNALS:
    void currentChanged();
    void restoreConfirmChanged();
    void restoreAnswered(bool yes);
    void avatarErrorChanged();

private:
    QPointer<RoomMemberProfileCard> m_current;
    bool m_restoreConfirmOpen = false;
    bool m_restoreConfirmDesktop = true;
    TransientNotice* m_avatarError = nullptr;
};

// What the agent avatar operations need of their screen.
struct RoomAgentAvatarScreen {
    bool desktop = true;
    // The desktop's open-files panel; the first file chosen is taken.
    ImOpenFilesPanel filePanel;
    // Elsewhere: the avatar sheet (camera or gallery), none when nothing was picked.
    std::function<QCoro::Task<std::optional<LocalFile>>()> avatarSheet;
    // The screen is still shown.
    std::function<bool()> shown;
    std::function<void(const QString&)> showError;
    // Takes down an error shown before: a later attempt stands on its own.
    std::function<void()> clearError;
    std::function<QCoro::Task<bool>()> confirmRestore;
};

inline constexpr qint64 kRoomAgentAvatarMaxBytes = 5LL * 1024 * 1024;
// The look of the default agent avatar in the reset confirmation: the built-in glyph, since no
// picture of the maker's document service is configured.
inline const QString kRoomDefaultAgentAvatarUrl;

// Picks an image and sets it as the agent's avatar in this room.
QCoro::Task<> changeRoomAgentAvatar(QPointer<RoomChatController> controller, RoomRosterMember entry,
                                    RoomAgentAvatarScreen screen);
// After a confirmation, sets the agent's avatar in this room back to its own.
QCoro::Task<> restoreRoomAgentAvatar(QPointer<RoomChatController> controller, RoomRosterMember entry,
                                     RoomAgentAvatarScreen screen);

} // namespace vandrel
