/*
 * Turns a group-management event into one Chinese sentence. The event type picks the wording, and
 * names come from the snapshots in the event, with the tail of the principal standing in for a
 * blank name. Target names go through a shared list builder that shortens them when collapsed. The
 * same limit decides whether a row can be expanded, so the two stay in step.
 */
#include "state/room/management_event_text.h"

#include "state/room/room_chat_types.h"

#include <QStringList>

namespace vandrel {

namespace {

constexpr qsizetype kCollapsedTargetNames = 2;

QString managementNameOf(const QString& displayName, const QString& principal)
{
    const QString name = displayName.trimmed();
    return name.isEmpty() ? principalTail(principal) : name;
}

QString managementTargetList(const ImManagementEvent& event, bool expanded)
{
    QStringList names;
    // The event may carry fewer targets than it counts, so the limit is applied to the carried
    // ones.
    const qsizetype shown =
        expanded ? event.targets.size() : std::min(event.targets.size(), kCollapsedTargetNames);
    names.reserve(shown);
    for (qsizetype index = 0; index < shown; ++index) {
        const ImManagementEventTarget& target = event.targets.at(index);
        names << managementNameOf(target.displayNameSnapshot, target.principal);
    }
    QString list = names.join(QStringLiteral("、"));
    // The total comes from targetCount, not from the list. With three targets A, B, C and a count
    // of 5, the collapsed text is "A、B等 5 人", while the expanded one lists all three without a
    // total.
    if (!expanded && event.targetCount > shown)
        list += QStringLiteral("等 ") + QString::number(event.targetCount) + QStringLiteral(" 人");
    return list;
}

} // namespace

bool managementEventExpandable(const ImManagementEvent& event)
{
    return event.targetCount > kCollapsedTargetNames;
}

QString managementEventText(const ImManagementEvent& event, bool expanded,
                            const std::optional<QString>& selfPrincipal)
{
    const QString actor = managementNameOf(event.actor.displayNameSnapshot, event.actor.principal);
    const bool actorIsSelf = selfPrincipal && event.actor.principal == *selfPrincipal;
    bool selfAmongTargets = false;
    if (selfPrincipal) {
        // All carried targets are searched, so the user is found even behind the two names a
        // collapsed row shows.
        for (const ImManagementEventTarget& target : event.targets) {
            if (target.principal == *selfPrincipal) {
                selfAmongTargets = true;
                break;
            }
        }
    }
    const QString& type = event.eventType;
    if (type == ImManagementEvent::kMemberAdded)
        return actor + QStringLiteral("邀请") + managementTargetList(event, expanded)
               + QStringLiteral("加入群聊");
    if (type == ImManagementEvent::kMemberRemoved) {
        // A removed user is addressed directly, and the other people removed in the same event are
        // not listed.
        if (selfAmongTargets)
            return QStringLiteral("你已被") + actor + QStringLiteral("移出群聊");
        return actor + QStringLiteral("将") + managementTargetList(event, expanded)
               + QStringLiteral("移出群聊");
    }
    if (type == ImManagementEvent::kMemberPromoted)
        return actor + QStringLiteral("将") + managementTargetList(event, expanded)
               + QStringLiteral("设为群管理员");
    if (type == ImManagementEvent::kMemberDemoted)
        return actor + QStringLiteral("取消了") + managementTargetList(event, expanded)
               + QStringLiteral("的群管理员身份");
    if (type == ImManagementEvent::kMemberLeft)
        return actorIsSelf ? QStringLiteral("你已退出群聊") : actor + QStringLiteral("退出了群聊");
    if (type == ImManagementEvent::kOwnerTransferred)
        return actor + QStringLiteral("将群主转让给") + managementTargetList(event, expanded);
    // A rename without a new title falls through to the general sentence at the end, as does an
    // unknown event type.
    if (type == ImManagementEvent::kRoomRenamed && event.roomTitleChange)
        return actor + QStringLiteral("将群聊名称修改为“") + event.roomTitleChange->title
               + QStringLiteral("”");
    if (type == ImManagementEvent::kRoomDisbanded)
        return actor + QStringLiteral("解散了群聊");
    return QStringLiteral("群聊信息已更新");
}

} // namespace vandrel
