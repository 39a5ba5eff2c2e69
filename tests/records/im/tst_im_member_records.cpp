/*
 * Tests how chat members, profiles, group capabilities and the group management view are decoded
 * from JSON, and what they give when encoded again. Two kinds of bad input are kept apart
 * throughout: text, flag and section fields of the wrong type fall back to a default, while a
 * wrong type in a sequence, epoch or version field throws ImWireTypeError and takes the enclosing
 * list or view with it. Values derived from a member, such as its label and whether it can be
 * mentioned, have their own table. The helpers js, dumped, checkFieldRule and checkReencodes come
 * from the shared test support header.
 */
#include "records/im/im_group_records.h"
#include "records/im/im_member_records.h"

#include "im_record_test_support.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Serves as both input and expected output of memberRoundTrip(), so it may hold only values that
// decoding leaves as they are: a signature without outer spaces and whole numbers, for example.
const char* const kFullMember =
    R"({"principal":"agent:quote-bot","role":"agent","presence":"online","status":0,
    "membership_epoch":2,"join_seq":10,"leave_seq":null,"display_name_snapshot":"报价助手",
    "avatar_url":"cdn.example/a.png","signature":"随时报价","agent_avatar_customized":true,
    "agent_profile_version":4})";

// The capabilities include can_rename but neither can_manage_agent_avatar nor can_recall_others.
// The round trip thus also shows that flags missing from the input stay missing.
const char* const kFullView = R"({"schema_version":1,"room_id":"g1","room_type":"group","phase":"active",
    "ownership":{"owner_principal":"staff:1","owner_version":3},
    "caller":{"principal":"staff:2","group_role":"admin","membership_epoch":5},
    "capabilities":{"can_view_members":true,"can_add_members":true,"can_remove_members":false,
      "can_promote_admin":false,"can_demote_admin":false,"can_transfer_owner":false,"can_leave":true,
      "can_disband":false,"can_rename":true},
    "members":[{"principal":"staff:1","display_name_snapshot":"张三","avatar_snapshot":"","group_role":"owner",
      "membership_epoch":1,"join_seq":1,"leave_seq":null,
      "actions":{"can_promote":false,"can_demote":false,"can_remove":false}}]})";

} // namespace

class TestImMemberRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void memberDerivedValues_data();
    void memberDerivedValues();
    void memberFieldRules_data();
    void memberFieldRules();
    void memberRoundTrip();
    void memberList_data();
    void memberList();
    void profile_data();
    void profile();
    void capabilities_data();
    void capabilities();
    void managementView_data();
    void managementView();
    void managementViewRoundTrip();
};

void TestImMemberRecords::memberDerivedValues_data()
{
    // One member per row; "status" and "epoch" are JSON texts, empty for an absent key.
    QTest::addColumn<QString>("principal");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("epoch");
    // Compared through orNull(), so kNull in this column means that the member has no agent id.
    QTest::addColumn<QString>("agentId");
    QTest::addColumn<QString>("shortLabel");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("canMention");

    // The baseline for mentioning: role agent, an id after "agent:", integer status 0 and an epoch
    // above zero. The rows that follow mostly break one of these.
    QTest::newRow("active agent") << "agent:a1"
                                  << "agent"
                                  << ""
                                  << "0"
                                  << "3"
                                  << "a1"
                                  << "a1" << true << true;
    // A display name wins over the principal and is trimmed first. Epoch 1 is already enough for a
    // mention.
    QTest::newRow("agent named") << "agent:a1"
                                 << "agent"
                                 << " 报价助手 "
                                 << "0"
                                 << "1"
                                 << "a1"
                                 << "报价助手" << true << true;
    // Nothing follows the colon, so there is no agent id, and the label falls back to the whole
    // principal instead of being empty. The member is active but cannot be mentioned.
    QTest::newRow("agent prefix only") << "agent:"
                                       << "agent"
                                       << ""
                                       << "0"
                                       << "3" << kNull << "agent:" << true << false;
    // An agent id needs both the agent role and the agent prefix. The label does not depend on the
    // role and is still cut after the colon.
    QTest::newRow("team role with agent principal") << "agent:a1"
                                                    << "team"
                                                    << ""
                                                    << "0"
                                                    << "3" << kNull << "a1" << true << false;
    QTest::newRow("capitalised role") << "agent:a1"
                                      << "Agent"
                                      << ""
                                      << "0"
                                      << "3" << kNull << "a1" << true << false;
    // The prefix is matched by exact case for the agent id, while the label splits at the colon
    // whatever stands before it.
    QTest::newRow("capitalised prefix") << "Agent:a1"
                                        << "agent"
                                        << ""
                                        << "0"
                                        << "3" << kNull << "a1" << true << false;
    // A missing, null or zero epoch rules out a mention only; the agent id and the active state do
    // not depend on it.
    QTest::newRow("epoch null") << "agent:a1"
                                << "agent"
                                << ""
                                << "0"
                                << "null"
                                << "a1"
                                << "a1" << true << false;
    QTest::newRow("epoch absent") << "agent:a1"
                                  << "agent"
                                  << ""
                                  << "0"
                                  << ""
                                  << "a1"
                                  << "a1" << true << false;
    QTest::newRow("epoch zero") << "agent:a1"
                                << "agent"
                                << ""
                                << "0"
                                << "0"
                                << "a1"
                                << "a1" << true << false;
    // Active means the JSON integer 0. The real number 0.0 does not count, so a comparison that
    // converts between number types would be too loose.
    QTest::newRow("status real zero") << "agent:a1"
                                      << "agent"
                                      << ""
                                      << "0.0"
                                      << "3"
                                      << "a1"
                                      << "a1" << false << false;
    QTest::newRow("status text zero") << "agent:a1"
                                      << "agent"
                                      << ""
                                      << R"("0")"
                                      << "3"
                                      << "a1"
                                      << "a1" << false << false;
    // A missing status is not taken as 0, so a member without one is inactive.
    QTest::newRow("status absent") << "agent:a1"
                                   << "agent"
                                   << ""
                                   << ""
                                   << "3"
                                   << "a1"
                                   << "a1" << false << false;
    QTest::newRow("status left") << "agent:a1"
                                 << "agent"
                                 << ""
                                 << "1"
                                 << "3"
                                 << "a1"
                                 << "a1" << false << false;
    // A name of blanks and a tab is empty once trimmed, so the label comes from the principal.
    QTest::newRow("staff blank name") << "staff:42"
                                      << "team"
                                      << " \t "
                                      << "0"
                                      << "1" << kNull << "42" << true << false;
    QTest::newRow("no colon") << "requester7"
                              << "requester"
                              << ""
                              << "0"
                              << "1" << kNull << "requester7" << true << false;
    QTest::newRow("only colon at the end") << "staff:"
                                           << "team"
                                           << ""
                                           << "0"
                                           << "1" << kNull << "staff:" << true << false;
    // The split is at the first colon, which gives "crm:7"; splitting at the last would give "7".
    QTest::newRow("first colon splits") << "svc:crm:7"
                                        << "team"
                                        << ""
                                        << "0"
                                        << "1" << kNull << "crm:7" << true << false;
}

void TestImMemberRecords::memberDerivedValues()
{
    QFETCH(QString, principal);
    QFETCH(QString, role);
    QFETCH(QString, displayName);
    QFETCH(QString, status);
    QFETCH(QString, epoch);
    QFETCH(QString, agentId);
    QFETCH(QString, shortLabel);
    QFETCH(bool, active);
    QFETCH(bool, canMention);

    Json object = Json::object();
    object["principal"] = principal.toStdString();
    object["role"] = role.toStdString();
    object["display_name_snapshot"] = displayName.toStdString();
    // An empty cell leaves the key out altogether, which is a different case from a cell holding
    // the JSON text null.
    if (!status.isEmpty())
        object["status"] = js(status);
    // The cell is parsed as JSON and not stored as a string, so null, 0 and 3 arrive with their
    // real types.
    if (!epoch.isEmpty())
        object["membership_epoch"] = js(epoch);

    const ImMember member = ImMember::fromJson(object);
    QCOMPARE(orNull(member.agentId()), agentId);
    QCOMPARE(member.shortLabel(), shortLabel);
    QCOMPARE(member.isActive(), active);
    QCOMPARE(member.canMentionAgent(), canMention);
}

void TestImMemberRecords::memberFieldRules_data()
{
    QTest::addColumn<QString>("json");
    // The one key whose value is looked at after the member has been decoded and encoded again.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("encoded");

    // The key is written even when it was absent, with null as its value.
    QTest::newRow("status absent") << "{}"
                                   << "status"
                                   << "null";
    // The status is carried through as received, whatever its JSON type. Only isActive() judges
    // it, so an unexpected form is not lost on the way.
    QTest::newRow("status kept as text") << R"({"status":"0"})"
                                         << "status"
                                         << R"("0")";
    QTest::newRow("status kept as object") << R"({"status":{"code":0}})"
                                           << "status"
                                           << R"({"code":0})";
    // The flag has three states: true, false and unknown. Text is not converted and ends up
    // unknown, while a real false in the next row is kept.
    QTest::newRow("customised as text") << R"({"agent_avatar_customized":"true"})"
                                        << "agent_avatar_customized"
                                        << "null";
    QTest::newRow("customised false") << R"({"agent_avatar_customized":false})"
                                      << "agent_avatar_customized"
                                      << "false";
    // The \t is a JSON escape here, so the decoded signature really starts with a tab.
    QTest::newRow("signature trimmed") << R"({"signature":"\t在线 "})"
                                       << "signature"
                                       << R"("在线")";
    // Nothing is left after trimming, and that is stored as no signature, not as an empty one.
    QTest::newRow("blank signature") << R"({"signature":"  "})"
                                     << "signature"
                                     << "null";
    // A real number is accepted for a sequence and loses its fraction, where text would throw.
    QTest::newRow("join real") << R"({"join_seq":12.8})"
                               << "join_seq"
                               << "12";
    // A wrong type in an optional text field is read as absent and does not throw.
    QTest::newRow("avatar as number") << R"({"avatar_url":1})"
                                      << "avatar_url"
                                      << "null";
}

void TestImMemberRecords::memberFieldRules()
{
    QFETCH(QString, json);
    QFETCH(QString, key);
    QFETCH(QString, encoded);
    checkFieldRule<ImMember>(json, key, encoded, 12);
}

void TestImMemberRecords::memberRoundTrip()
{
    const Json source = js(kFullMember);
    const ImMember member = ImMember::fromJson(source);
    checkReencodes(member, dumped(source));
    // A failed check inside a helper only returns from that helper, so this slot has to stop by
    // itself before using the member further.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(member.roleKind(), RoleKind::agent);
    // kFullMember meets every condition for a mention: agent role and prefix, status 0 and epoch
    // 2.
    QVERIFY(member.canMentionAgent());
}

void TestImMemberRecords::memberList_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("principals");
    QTest::addColumn<bool>("fails");

    // Entries that are not objects are skipped, and the others keep their order.
    QTest::newRow("array with non-objects")
        << R"([1,{"principal":"staff:1"},"x",null,{"principal":"agent:a"}])"
        << QStringList{"staff:1", "agent:a"} << false;
    // The reply must be an array. An object gives an empty list and no error, even when it has a
    // members key.
    QTest::newRow("object reply") << R"({"members":[{"principal":"staff:1"}]})" << QStringList() << false;
    QTest::newRow("empty array") << "[]" << QStringList() << false;
    // Each of these number fields alone must fail the list. The first member is valid, which shows
    // that one bad entry discards the good ones too.
    for (const char* key : {"membership_epoch", "join_seq", "leave_seq", "agent_profile_version"}) {
        QTest::addRow("text %s fails the list", key)
            << QStringLiteral(R"([{"principal":"staff:1"},{"%1":"3"}])").arg(QLatin1String(key))
            << QStringList() << true;
    }
}

void TestImMemberRecords::memberList()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, principals);
    QFETCH(bool, fails);
    // The throwing rows return here, because their expected list says nothing about the result.
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(ImWireTypeError, ImMember::listFromJson(js(reply)));
        return;
    }
    QStringList found;
    for (const ImMember& member : ImMember::listFromJson(js(reply)))
        found << member.principal;
    QCOMPARE(found, principals);
}

void TestImMemberRecords::profile_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("full")
        << R"({"principal":"staff:2","avatar_url":"cdn.example/2.png","signature":" 专注面料 "})"
        << R"({"principal":"staff:2","avatar_url":"cdn.example/2.png","signature":"专注面料"})";
    // The principal defaults to an empty string, while the two optional texts become null.
    QTest::newRow("empty") << "{}"
                           << R"({"principal":"","avatar_url":null,"signature":null})";
    // Wrong types end in the same result as missing keys, without an exception.
    QTest::newRow("wrong types") << R"({"principal":2,"avatar_url":false,"signature":["a"]})"
                                 << R"({"principal":"","avatar_url":null,"signature":null})";
}

void TestImMemberRecords::profile()
{
    QFETCH(QString, json);
    QFETCH(QString, encoded);
    const ImProfile profile = ImProfile::fromJson(js(json));
    checkReencodes(profile, encoded);
}

void TestImMemberRecords::capabilities_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("encoded");

    // These eight flags are written for any input, in this order. The other three appear only if
    // their key was in the input.
    const QString eightFalse = QStringLiteral(
        R"("can_view_members":false,"can_add_members":false,"can_remove_members":false,"can_promote_admin":false,)"
        R"("can_demote_admin":false,"can_transfer_owner":false,"can_leave":false,"can_disband":false)");
    QTest::newRow("empty object") << "{}"
                                  << "{" + eightFalse + "}";
    QTest::newRow("not an object") << "[true]"
                                   << "{" + eightFalse + "}";
    // An explicit false has to stay visible, since leaving the key out would make it look as if it
    // had never been sent.
    QTest::newRow("rename false is kept") << R"({"can_rename":false})"
                                          << "{" + eightFalse + R"(,"can_rename":false})";
    // Presence and value are tracked apart: the key was there, so it is written back, but text is
    // no boolean and reads as false.
    QTest::newRow("recall as text is written back false")
        << R"({"can_recall_others":"yes"})"
        << "{" + eightFalse + R"(,"can_recall_others":false})";
    // Null counts as present too, so the key returns with false.
    QTest::newRow("avatar null is present") << R"({"can_manage_agent_avatar":null})"
                                            << "{" + eightFalse + R"(,"can_manage_agent_avatar":false})";
    // The input lists the keys in exactly the reverse of the expected order, so the output order
    // must come from the encoder and not from the input.
    QTest::newRow("all true")
        << R"({"can_recall_others":true,"can_manage_agent_avatar":true,"can_rename":true,"can_disband":true,"can_leave":true,"can_transfer_owner":true,"can_demote_admin":true,"can_promote_admin":true,"can_remove_members":true,"can_add_members":true,"can_view_members":true})"
        << R"({"can_view_members":true,"can_add_members":true,"can_remove_members":true,"can_promote_admin":true,"can_demote_admin":true,"can_transfer_owner":true,"can_leave":true,"can_disband":true,"can_rename":true,"can_manage_agent_avatar":true,"can_recall_others":true})";
    // Neither 1 nor "true" is converted; only a JSON boolean can grant a capability.
    QTest::newRow("flags as numbers") << R"({"can_view_members":1,"can_leave":"true"})"
                                      << "{" + eightFalse + "}";
}

void TestImMemberRecords::capabilities()
{
    QFETCH(QString, json);
    QFETCH(QString, encoded);
    const ImGroupCapabilities capabilities = ImGroupCapabilities::fromJson(js(json));
    checkReencodes(capabilities, encoded);
}

void TestImMemberRecords::managementView_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<qint64>("ownerVersion");
    QTest::addColumn<qint64>("callerEpoch");
    QTest::addColumn<bool>("fails");

    // The text between the members is skipped, and the caller's epoch of 4.9 is cut to 4.
    QTest::newRow("text between members")
        << R"({"members":[{"principal":"staff:1","join_seq":1},"x",{"principal":"staff:2"}],"caller":{"membership_epoch":4.9}})"
        << QStringList{"staff:1", "staff:2"} << "" << qint64(0) << qint64(4) << false;
    // A section that is not an object is read like an empty one and does not throw.
    QTest::newRow("ownership as number") << R"({"ownership":7,"caller":"me","capabilities":null})"
                                         << QStringList() << "" << qint64(0) << qint64(0) << false;
    QTest::newRow("owner kept") << R"({"ownership":{"owner_principal":"staff:9","owner_version":12}})"
                                << QStringList() << "staff:9" << qint64(12) << qint64(0) << false;
    // Inside a section that is an object the number rule applies again, so text throws even if it
    // holds only digits.
    QTest::newRow("text owner version")
        << R"({"ownership":{"owner_version":"12"}})" << QStringList() << "" << qint64(0) << qint64(0) << true;
    QTest::newRow("text caller epoch")
        << R"({"caller":{"membership_epoch":"1"}})" << QStringList() << "" << qint64(0) << qint64(0) << true;
    // One bad member fails the whole view; it is not skipped like the plain text in the first row.
    QTest::newRow("member with text join seq") << R"({"members":[{"principal":"staff:1","join_seq":"1"}]})"
                                               << QStringList() << "" << qint64(0) << qint64(0) << true;
    // A boolean is not accepted as a number either. A null leave_seq is fine, as kFullView shows.
    QTest::newRow("member with bool leave seq") << R"({"members":[{"principal":"staff:1","leave_seq":true}]})"
                                                << QStringList() << "" << qint64(0) << qint64(0) << true;
    QTest::newRow("text schema version")
        << R"({"schema_version":"1"})" << QStringList() << "" << qint64(0) << qint64(0) << true;
}

void TestImMemberRecords::managementView()
{
    QFETCH(QString, json);
    QFETCH(QStringList, members);
    QFETCH(QString, owner);
    QFETCH(qint64, ownerVersion);
    QFETCH(qint64, callerEpoch);
    QFETCH(bool, fails);

    // In these rows the other expected columns are fillers, so the slot returns before comparing
    // them.
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(ImWireTypeError, ImGroupManagementView::fromJson(js(json)));
        return;
    }
    const ImGroupManagementView view = ImGroupManagementView::fromJson(js(json));
    QStringList found;
    for (const ImGroupManagementMember& member : view.members)
        found << member.principal;
    QCOMPARE(found, members);
    QCOMPARE(view.ownership.ownerPrincipal, owner);
    QCOMPARE(view.ownership.ownerVersion, ownerVersion);
    QCOMPARE(view.caller.membershipEpoch, callerEpoch);
    // No row grants this capability, so it must be false both for missing capabilities and for
    // null.
    QVERIFY(!view.capabilities.canViewMembers);
}

void TestImMemberRecords::managementViewRoundTrip()
{
    const Json source = js(kFullView);
    const ImGroupManagementView view = ImGroupManagementView::fromJson(source);
    // The view must come back as it went in, including the nested caller, ownership, member and
    // action objects.
    checkReencodes(view, dumped(source));
    if (QTest::currentTestFailed())
        return;
    // The value and the presence of can_rename are separate fields, and both must be set after
    // decoding.
    QVERIFY(view.capabilities.canRename);
    QVERIFY(view.capabilities.hasCanRename);
    // The key is absent from kFullView, so its presence flag must stay false; otherwise encoding
    // would add a key that was never received.
    QVERIFY(!view.capabilities.hasCanRecallOthers);
    QCOMPARE(view.members.first().groupRole, QStringLiteral("owner"));
    // A null leave_seq becomes an empty optional and not 0, which would read as a real sequence
    // number.
    QVERIFY(!view.members.first().leaveSeq.has_value());
}

QTEST_GUILESS_MAIN(TestImMemberRecords)
#include "tst_im_member_records.moc"
