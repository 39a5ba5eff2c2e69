// How the room page names the room and its people, what its header and terminal bar say, and
// when its connection banner shows.
#include "fake_clock.h"
#include "ui/room/room_connection_banner_state.h"
#include "ui/room/room_header_rules.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Checks the room page's text functions against literal expected strings, then drives the
// connection banner's state on a fake clock. Each slot ending in _data fills a table whose rows Qt
// Test hands, one at a time, to the slot of the same name without that suffix. The name rows make
// sense only against the sources built here, since their principals are chosen by what the lookup
// and the member list say of them. The banner test is one sequence in which each step starts from
// the state the step before left.
RoomNameSources headerSources(bool isGroup)
{
    RoomNameSources sources;
    sources.isGroup = isGroup;
    sources.myPrincipal = QStringLiteral("staff:1");
    // Padded on purpose: the direct-room row of nameOf expects the title without its spaces.
    sources.title = QStringLiteral(" 王经理 ");
    // Gives the three outcomes a lookup can have: a padded name for staff:2, a blank one for
    // staff:3, and no entry for anyone else.
    sources.lookupName = [](const QString& principal) -> std::optional<QString> {
        if (principal == QLatin1String("staff:2"))
            return QStringLiteral(" 李四 ");
        if (principal == QLatin1String("staff:3"))
            return QStringLiteral("   ");
        return std::nullopt;
    };
    // staff:2 has a different name here than in the lookup, so a result shows which source won.
    // staff:4 is listed twice, blank first, to show that a later entry does not fill in for the
    // first.
    sources.memberNames = roomMemberNames({
        ImMember{.principal = QStringLiteral("staff:3"), .displayNameSnapshot = QStringLiteral(" 张三 ")},
        ImMember{.principal = QStringLiteral("staff:2"), .displayNameSnapshot = QStringLiteral("李老四")},
        ImMember{.principal = QStringLiteral("staff:4"), .displayNameSnapshot = QStringLiteral("  ")},
        ImMember{.principal = QStringLiteral("staff:4"), .displayNameSnapshot = QStringLiteral("后来的名字")},
    });
    return sources;
}

} // namespace

// Qt Test runs the private slots and pairs a table with its test by name alone, so renaming one
// without the other leaves QFETCH with no data.
class TstRoomHeaderRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void displayTitle_data();
    void displayTitle();
    void headerTitle_data();
    void headerTitle();
    void signature_data();
    void signature();
    void terminalText_data();
    void terminalText();
    void nameOf_data();
    void nameOf();
    void connectionBannerWaitsFiveSeconds();
};

void TstRoomHeaderRules::displayTitle_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("title");
    QTest::newRow("group with its own title")
        << true << QStringLiteral(" 项目组 ") << QStringLiteral("旧名") << QStringLiteral("项目组");
    // An own title of nothing but spaces counts as missing, so the list's title is used.
    QTest::newRow("group without one")
        << true << QStringLiteral("  ") << QStringLiteral("旧名") << QStringLiteral("旧名");
    // Both titles are filled in, which shows that a direct room passes over its own title even
    // when there is one.
    QTest::newRow("direct room") << false << QStringLiteral("项目组") << QStringLiteral("王经理")
                                 << QStringLiteral("王经理");
}

void TstRoomHeaderRules::displayTitle()
{
    QFETCH(bool, group);
    QFETCH(QString, own);
    QFETCH(QString, list);
    QFETCH(QString, title);
    QCOMPARE(roomDisplayTitle(group, own, list), title);
}

void TstRoomHeaderRules::headerTitle_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<QString>("title");
    QTest::newRow("group, mobile") << QStringLiteral("项目组") << true << 5 << false
                                   << QStringLiteral("项目组(5)");
    // Same input as the row above except for the desktop flag, which puts a space before the
    // bracket.
    QTest::newRow("group, desktop") << QStringLiteral("项目组") << true << 5 << true
                                    << QStringLiteral("项目组 (5)");
    // A count of 0 drops the brackets altogether instead of giving "(0)".
    QTest::newRow("group without members")
        << QStringLiteral("项目组") << true << 0 << true << QStringLiteral("项目组");
    QTest::newRow("direct room: no count")
        << QStringLiteral(" 王经理 ") << false << 2 << true << QStringLiteral("王经理");
    QTest::newRow("direct room without a title")
        << QString() << false << 2 << false << QStringLiteral("会话");
    QTest::newRow("blank group title")
        << QStringLiteral("  ") << true << 3 << true << QStringLiteral("会话 (3)");
}

void TstRoomHeaderRules::headerTitle()
{
    QFETCH(QString, display);
    QFETCH(bool, group);
    QFETCH(int, count);
    QFETCH(bool, desktop);
    QFETCH(QString, title);
    QCOMPARE(roomHeaderTitle(display, group, count, desktop), title);
}

void TstRoomHeaderRules::signature_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("fatal");
    // Each value streamed into a row must have exactly its column's type, which is why the rows
    // wrap plain strings in std::optional<QString>.
    QTest::addColumn<std::optional<QString>>("peer");
    QTest::addColumn<std::optional<QString>>("signature");
    QTest::addColumn<std::optional<QString>>("shown");
    const std::optional<QString> text = QStringLiteral("  专注针织面料  ");
    const std::optional<QString> trimmed = QStringLiteral("专注针织面料");
    const std::optional<QString> staff12 = QStringLiteral("staff:12");
    const std::optional<QString> none;
    QTest::newRow("direct peer") << false << false << false << staff12 << text << trimmed;
    // A number parser would read 0012 as 12, yet this spelling is not accepted as a staff
    // principal.
    QTest::newRow("leading zero") << false << false << false
                                  << std::optional<QString>(QStringLiteral("staff:0012")) << text << none;
    // This is 2^63, one more than a signed 64-bit integer holds; the next row uses 2^63 - 1, which
    // still passes.
    QTest::newRow("beyond 64 bits") << false << false << false
                                    << std::optional<QString>(QStringLiteral("staff:9223372036854775808"))
                                    << text << none;
    QTest::newRow("largest staff number")
        << false << false << false << std::optional<QString>(QStringLiteral("staff:9223372036854775807"))
        << text << trimmed;
    QTest::newRow("an agent") << false << false << false << std::optional<QString>(QStringLiteral("agent:a1"))
                              << text << none;
    // This row and the next two each change one flag of the "direct peer" row, so that flag alone
    // hides the signature.
    QTest::newRow("group") << true << false << false << staff12 << text << none;
    QTest::newRow("ended") << false << true << false << staff12 << text << none;
    QTest::newRow("stopped") << false << false << true << staff12 << text << none;
    // A blank signature must come back as no value, not as an empty string; comparing the
    // optionals tells the two apart.
    QTest::newRow("blank") << false << false << false << staff12
                           << std::optional<QString>(QStringLiteral("  ")) << none;
    QTest::newRow("none") << false << false << false << staff12 << none << none;
}

void TstRoomHeaderRules::signature()
{
    QFETCH(bool, group);
    QFETCH(bool, terminal);
    QFETCH(bool, fatal);
    QFETCH(std::optional<QString>, peer);
    QFETCH(std::optional<QString>, signature);
    QFETCH(std::optional<QString>, shown);
    QCOMPARE(roomHeaderSignature(group, terminal, fatal, peer, signature), shown);
}

void TstRoomHeaderRules::terminalText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("kicked") << QStringLiteral("kicked") << QStringLiteral("你已被移出群聊");
    QTest::newRow("disbanded") << QStringLiteral("disbanded") << QStringLiteral("该群聊已解散");
    QTest::newRow("left") << QStringLiteral("left") << QStringLiteral("你已退出群聊");
    // A kind without a text of its own gets the general sentence, as does an empty kind.
    QTest::newRow("other") << QStringLiteral("archived") << QStringLiteral("当前群聊已结束");
    QTest::newRow("empty") << QString() << QStringLiteral("当前群聊已结束");
}

void TstRoomHeaderRules::terminalText()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QCOMPARE(roomTerminalText(kind), text);
}

void TstRoomHeaderRules::nameOf_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("principal");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("name");
    QTest::newRow("the directory first")
        << true << QStringLiteral("staff:2") << QString() << QStringLiteral("李四");
    QTest::newRow("a blank directory name: the member list")
        << true << QStringLiteral("staff:3") << QString() << QStringLiteral("张三");
    // The lookup has no staff:4 and its first member entry is blank, so the fallback is used;
    // "后来的名字" here would mean the second entry had been read.
    QTest::newRow("the first member entry decides")
        << true << QStringLiteral("staff:4") << QStringLiteral("备用") << QStringLiteral("备用");
    // The tail is what follows the colon: "staff:7" gives "7".
    QTest::newRow("nothing known in a group: the tail")
        << true << QStringLiteral("staff:7") << QString() << QStringLiteral("7");
    QTest::newRow("the other person of a direct room: the title")
        << false << QStringLiteral("staff:7") << QString() << QStringLiteral("王经理");
    // The title names the other person, so it must not be given to staff:1, who is myPrincipal in
    // these sources.
    QTest::newRow("myself in a direct room: the tail")
        << false << QStringLiteral("staff:1") << QString() << QStringLiteral("1");
    QTest::newRow("the fallback before the tail")
        << true << QStringLiteral("staff:7") << QStringLiteral("老七") << QStringLiteral("老七");
    QTest::newRow("no colon: the principal")
        << true << QStringLiteral("robot") << QString() << QStringLiteral("robot");
    QTest::newRow("nothing at all") << true << QString() << QString() << QString();
}

void TstRoomHeaderRules::nameOf()
{
    QFETCH(bool, group);
    QFETCH(QString, principal);
    QFETCH(QString, fallback);
    QFETCH(QString, name);
    QCOMPARE(roomNameOf(headerSources(group), principal, fallback), name);
}

void TstRoomHeaderRules::connectionBannerWaitsFiveSeconds()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    RoomConnectionBannerState banner;
    // Connected before the spy exists, so a signal from this first call stays out of the count at
    // the end.
    banner.setConnected(true);
    QSignalSpy shown(&banner, &RoomConnectionBannerState::shownChanged);

    // Lost for 4.9 s: never shown.
    banner.setConnected(false);
    clock.advance(4900ms);
    banner.setConnected(true);
    // Now 5.9 s after the loss: a wait that the reconnection had not cancelled would have run out
    // by here.
    clock.advance(1s);
    QVERIFY(!banner.shown());
    QCOMPARE(shown.count(), 0);

    // Each new loss waits 5 s again.
    banner.setConnected(false);
    // 4999 ms and then 1 ms put the check on both sides of the 5 s limit.
    clock.advance(4999ms);
    QVERIFY(!banner.shown());
    clock.advance(1ms);
    QVERIFY(banner.shown());

    // A fatal error hides it at once, and the room coming back keeps it hidden.
    banner.setFatal(true);
    QVERIFY(!banner.shown());
    QVERIFY(!banner.delayRunning());
    // Twice the delay, with the connection still lost, so a wait started during the fatal error
    // would show itself.
    clock.advance(10s);
    QVERIFY(!banner.shown());
    // The connection has been down since the second loss, so the banner returns without another
    // setConnected(false).
    banner.setFatal(false);
    clock.advance(5s);
    QVERIFY(banner.shown());
    banner.setConnected(true);
    QVERIFY(!banner.shown());
    // Shown after the second loss, hidden by the fatal error, shown again, hidden on reconnecting:
    // 4 changes, and no signal for a call that changed nothing.
    QCOMPARE(shown.count(), 4);
}

// The .moc include has to stay below, because the Q_OBJECT class is defined in this .cpp and not
// in a header.
QTEST_MAIN(TstRoomHeaderRules)
#include "tst_room_header_rules.moc"
