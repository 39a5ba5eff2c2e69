// What the profile card of a message's sender opens with: who the sender is in the room, the
// name and role the card shows, and which of its actions it offers.
#include "ui/room/room_sender_profile.h"

#include <QTest>

using namespace vandrel;

namespace {

ImMember profileMember(const QString& principal, const QString& name,
                       const QString& role = QStringLiteral("team"))
{
    ImMember member;
    member.principal = principal;
    member.role = role;
    member.status = 0;
    member.membershipEpoch = 2;
    member.displayNameSnapshot = name;
    member.signature = QStringLiteral("签名 ") + name;
    return member;
}

RoomRosterMember profileGoverned(const QString& principal, const QString& role)
{
    RoomRosterMember entry =
        RoomRosterMember::fromMemberList(profileMember(principal, QStringLiteral("管理者")));
    entry.governed = true;
    entry.groupRole = role;
    entry.displayName = QStringLiteral("管理者");
    return entry;
}

RoomChatRow profileRow(const QString& principal, RoleKind role = RoleKind::team)
{
    RoomChatRow row;
    row.seq = 3;
    row.msgId = 30;
    row.senderPrincipal = principal;
    row.roleKind = role;
    return row;
}

RoomSenderProfileInputs profileInputs()
{
    RoomSenderProfileInputs inputs;
    inputs.myPrincipal = QStringLiteral("staff:1");
    inputs.canStartDirectChat = true;
    inputs.nameOf = [](const QString& principal, const QString& fallback) {
        if (principal == QLatin1String("staff:5"))
            return QStringLiteral("目录里的老五");
        return fallback.isEmpty() ? principal.mid(principal.indexOf(u':') + 1) : fallback;
    };
    ImMember agent =
        profileMember(QStringLiteral("agent:a1"), QStringLiteral("报价助手"), QStringLiteral("agent"));
    agent.agentProfileVersion = 4;
    agent.agentAvatarCustomized = true;
    ImMember leftAgent =
        profileMember(QStringLiteral("agent:a2"), QStringLiteral("旧助手"), QStringLiteral("agent"));
    leftAgent.leaveSeq = 7;
    inputs.rosterMembers = {profileMember(QStringLiteral("staff:1"), QStringLiteral("我")),
                            profileMember(QStringLiteral("staff:5"), QStringLiteral("老五")),
                            profileMember(QStringLiteral("staff:0012"), QStringLiteral("零零十二")), agent,
                            leftAgent};
    inputs.managementRoster = {profileGoverned(QStringLiteral("staff:8"), QStringLiteral("owner")),
                               profileGoverned(QStringLiteral("staff:9"), QStringLiteral("admin"))};
    return inputs;
}

} // namespace

class TstRoomSenderProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whoOpensACard_data();
    void whoOpensACard();
    void agentActions();
    void rosterEntryComesFromTheManagementRosterFirst();
};

void TstRoomSenderProfile::whoOpensACard_data()
{
    QTest::addColumn<QString>("principal");
    QTest::addColumn<bool>("agent");
    QTest::addColumn<bool>("group");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("canMessage");
    QTest::addColumn<bool>("isOther");
    QTest::newRow("a member") << QStringLiteral("staff:5") << false << true << true
                              << QStringLiteral("目录里的老五") << QStringLiteral("群成员")
                              << QStringLiteral("签名 老五") << true << true;
    QTest::newRow("without a roster entry, in a group")
        << QStringLiteral("staff:77") << false << true << true << QStringLiteral("77")
        << QStringLiteral("群成员") << QString() << true << true;
    QTest::newRow("in a direct room")
        << QStringLiteral("staff:5") << false << false << true << QStringLiteral("目录里的老五") << QString()
        << QStringLiteral("签名 老五") << true << true;
    QTest::newRow("myself: no way to message myself")
        << QStringLiteral("staff:1") << false << true << true << QStringLiteral("我")
        << QStringLiteral("群成员") << QStringLiteral("签名 我") << false << false;
    QTest::newRow("the owner") << QStringLiteral("staff:8") << false << true << true
                               << QStringLiteral("管理者") << QStringLiteral("群主")
                               << QStringLiteral("签名 管理者") << true << true;
    QTest::newRow("an admin") << QStringLiteral("staff:9") << false << true << true
                              << QStringLiteral("管理者") << QStringLiteral("群管理员")
                              << QStringLiteral("签名 管理者") << true << true;
    QTest::newRow("a leading zero has no signature")
        << QStringLiteral("staff:0012") << false << true << true << QStringLiteral("零零十二")
        << QStringLiteral("群成员") << QString() << true << true;
    QTest::newRow("\"staff:\" alone") << QStringLiteral("staff:") << false << true << false << QString()
                                      << QString() << QString() << false << false;
    QTest::newRow("neither person nor agent") << QStringLiteral("guest:3") << false << true << false
                                              << QString() << QString() << QString() << false << false;
    QTest::newRow("an agent principal sent as a person")
        << QStringLiteral("agent:a1") << false << true << false << QString() << QString() << QString()
        << false << false;
    QTest::newRow("an agent that left") << QStringLiteral("agent:a2") << true << true << false << QString()
                                        << QString() << QString() << false << false;
    QTest::newRow("an agent of the room")
        << QStringLiteral("agent:a1") << true << true << true << QStringLiteral("报价助手")
        << QStringLiteral("群成员") << QString() << false << true;
}

void TstRoomSenderProfile::whoOpensACard()
{
    QFETCH(QString, principal);
    QFETCH(bool, agent);
    QFETCH(bool, group);
    QFETCH(bool, opens);
    QFETCH(QString, name);
    QFETCH(QString, role);
    QFETCH(QString, signature);
    QFETCH(bool, canMessage);
    QFETCH(bool, isOther);
    RoomSenderProfileInputs inputs = profileInputs();
    inputs.isGroup = group;
    const std::optional<RoomSenderProfile> profile = roomSenderProfileOf(
        profileRow(QStringLiteral(" ") + principal, agent ? RoleKind::agent : RoleKind::team), inputs);
    QCOMPARE(profile.has_value(), opens);
    if (!profile)
        return;
    QCOMPARE(profile->principal, principal);
    QCOMPARE(profile->displayName, name);
    QCOMPARE(profile->roleLabel, role);
    QCOMPARE(profile->signature.value_or(QString()), signature);
    QCOMPARE(profile->canMessage, canMessage);
    QCOMPARE(profile->isOtherMember, isOther);
    QCOMPARE(profile->isAgent, agent);
}

void TstRoomSenderProfile::agentActions()
{
    RoomSenderProfileInputs inputs = profileInputs();
    const RoomChatRow row = profileRow(QStringLiteral("agent:a1"), RoleKind::agent);
    std::optional<RoomSenderProfile> profile = roomSenderProfileOf(row, inputs);
    QVERIFY(profile);
    QVERIFY(profile->agentAvatarCustomized);
    QVERIFY(profile->offersAgentDirectChat);
    // The avatar may be changed only where the group's management grants it.
    QVERIFY(!profile->canChangeAvatar);
    inputs.canManageAgentAvatar = true;
    profile = roomSenderProfileOf(row, inputs);
    QVERIFY(profile->canChangeAvatar);
    // An agent without a profile version has no avatar to change, and an inactive one no chat.
    inputs.rosterMembers[3].agentProfileVersion.reset();
    inputs.rosterMembers[3].status = 1;
    profile = roomSenderProfileOf(row, inputs);
    QVERIFY(profile);
    QVERIFY(!profile->canChangeAvatar);
    QVERIFY(!profile->offersAgentDirectChat);
}

void TstRoomSenderProfile::rosterEntryComesFromTheManagementRosterFirst()
{
    RoomSenderProfileInputs inputs = profileInputs();
    RoomRosterMember governed = profileGoverned(QStringLiteral("staff:5"), QStringLiteral("admin"));
    governed.displayName = QStringLiteral("管理中的老五");
    RoomRosterMember left = governed;
    left.leaveSeq = 3;
    inputs.managementRoster.prepend(left);
    inputs.managementRoster.append(governed);
    std::optional<RoomRosterMember> entry = roomRosterMemberOf(
        QStringLiteral("staff:5"), inputs.managementRoster, inputs.rosterMembers, inputs.nameOf);
    QVERIFY(entry);
    QCOMPARE(entry->displayName, QStringLiteral("管理中的老五"));
    QVERIFY(entry->isAdmin());
    // From the member list: named by nameOf with the short label as fallback, ungoverned.
    entry = roomRosterMemberOf(QStringLiteral("agent:a1"), inputs.managementRoster, inputs.rosterMembers,
                               inputs.nameOf);
    QVERIFY(entry);
    QCOMPARE(entry->displayName, QStringLiteral("报价助手"));
    QVERIFY(!entry->governed);
    QVERIFY(entry->member.has_value());
    QCOMPARE(entry->agentProfileVersion, std::optional<qint64>(4));
    QVERIFY(!roomRosterMemberOf(QStringLiteral("staff:404"), inputs.managementRoster, inputs.rosterMembers,
                                inputs.nameOf));
}

QTEST_MAIN(TstRoomSenderProfile)
#include "tst_room_sender_profile.moc"
