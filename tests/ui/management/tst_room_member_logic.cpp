// Member ordering of the group member lists: owner, administrators, then pinyin order, the
// search over names, principals and pinyin, the lettered sections, and the role pills.

#include "ui/room/room_member_logic.h"

#include <QTest>

using namespace vandrel;

namespace {

// "name|principal|role|governed" where role is owner, admin, member or agent.
RoomRosterMember logicMember(const QString& row)
{
    // A field the row leaves out comes back from value() as an empty string rather than failing,
    // so a short row still gives an entry.
    const QStringList parts = row.split(QLatin1Char('|'));
    RoomRosterMember entry;
    entry.displayName = parts.value(0);
    entry.principal = parts.value(1);
    const QString role = parts.value(2);
    // Only a literal "0" turns governance off; a missing or empty fourth field counts as governed.
    entry.governed = parts.value(3) != QLatin1String("0");
    // An agent's role goes into the ImMember attached to the entry, not into groupRole, and the
    // entry is ungoverned whatever the fourth field says.
    if (role == QLatin1String("agent")) {
        ImMember member;
        member.principal = entry.principal;
        member.role = QStringLiteral("agent");
        member.status = 0;
        entry.member = member;
        entry.governed = false;
    } else if (!role.isEmpty()) {
        // A row with an empty role, such as "张三|staff:3||1", keeps the default groupRole.
        entry.groupRole = role;
    }
    return entry;
}

// Keeps the rows' order, so a sorted result in a test comes from the logic under test and not from
// here.
QList<RoomRosterMember> logicMembers(const QStringList& rows)
{
    QList<RoomRosterMember> members;
    for (const QString& row : rows)
        members.append(logicMember(row));
    return members;
}

QStringList logicNames(const QList<RoomRosterMember>& members)
{
    QStringList names;
    for (const RoomRosterMember& member : members)
        names.append(member.displayName);
    return names;
}

// "title:name,name" per section.
QStringList logicSections(const QList<RoomMemberSection>& sections)
{
    // Names are written untrimmed, so a member whose name is two blanks still shows: "#:  ,3号仓库"
    // holds two members.
    QStringList out;
    for (const RoomMemberSection& section : sections)
        out.append(section.title + QLatin1Char(':') + logicNames(section.members).join(QLatin1Char(',')));
    return out;
}

// The order is deliberately not the sorted one: 王五 stands before 李四, and the owner comes sixth.
// The principals overlap as well: "staff:1" is the start of staff:11 and staff:12, which the
// search by principal relies on. A changed or added row shifts the expected lists of sortOrder,
// filter and sections together.
const QStringList kLogicGroup = {
    QStringLiteral("王五|staff:5|admin|1"),      QStringLiteral("张三|staff:3|member|1"),
    QStringLiteral("李四|staff:4|admin|1"),      QStringLiteral("林一|staff:11|member|1"),
    QStringLiteral("李|staff:12|member|1"),      QStringLiteral("陈总|staff:1|owner|1"),
    QStringLiteral("3号仓库|staff:30|member|1"), QStringLiteral("  |staff:31|member|1"),
    QStringLiteral("Amy|staff:40|member|1"),     QStringLiteral("周助手|agent:a1|agent|0"),
};

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot that has the same name plus
// "_data". The pairing goes by name, so the two need not stand next to each other.
class TestRoomMemberLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pinyinReadings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pinyin");
        QTest::newRow("two characters") << QStringLiteral("张三") << QStringLiteral("zhangsan");
        // The outer blanks go and the Latin letters are lower-cased, then the character's reading
        // is joined on without a separator: "  Amy王 " gives "amy" + "wang".
        QTest::newRow("trimmed, latin lower-cased")
            << QStringLiteral("  Amy王 ") << QStringLiteral("amywang");
        QTest::newRow("digits kept") << QStringLiteral("3号仓库") << QStringLiteral("3haocangku");
        QTest::newRow("toneless") << QStringLiteral("卢") << QStringLiteral("lu");
        // 吕 has to stay apart from 卢 in the row above: folding ü to u would give both the reading
        // "lu", and umlautReadings would no longer hold.
        QTest::newRow("toneless, ü kept") << QStringLiteral("吕") << QStringLiteral("lü");
        QTest::newRow("nü") << QStringLiteral("女工") << QStringLiteral("nügong");
        QTest::newRow("ü after j is written u") << QStringLiteral("居") << QStringLiteral("ju");
        QTest::newRow("no reading keeps the character") << QStringLiteral("ア") << QStringLiteral("ア");
        QTest::newRow("empty") << QString() << QString();
    }
    void pinyinReadings()
    {
        QFETCH(QString, name);
        QFETCH(QString, pinyin);
        QCOMPARE(roomMemberPinyin(name), pinyin);
    }

    void sortKeyAndLetter_data()
    {
        // The key is the pinyin, the trimmed name and the principal, parted by null characters.
        // The null sorts below every other character, so a shorter reading comes before a longer
        // one that begins with it: "li" + null for 李 precedes "linyi" for 林一. The name then parts
        // equal readings, and the principal parts equal names.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("letter");
        QTest::newRow("chinese") << QStringLiteral("张三|staff:3||1")
                                 << QStringLiteral("zhangsan") + QChar(0) + QStringLiteral("张三") + QChar(0)
                                        + QStringLiteral("staff:3")
                                 << QStringLiteral("Z");
        QTest::newRow("digit first") << QStringLiteral("3号仓库|staff:30||1")
                                     << QStringLiteral("3haocangku") + QChar(0) + QStringLiteral("3号仓库")
                                            + QChar(0) + QStringLiteral("staff:30")
                                     << QStringLiteral("#");
        // A name of blanks has no pinyin and trims to nothing, so the key is two nulls and the
        // principal. It therefore sorts ahead of every key that starts with a reading, while its
        // letter is still "#". The first null is wrapped in a QString so that + joins strings.
        QTest::newRow("blank name") << QStringLiteral("  |staff:31||1")
                                    << QString(QChar(0)) + QChar(0) + QStringLiteral("staff:31")
                                    << QStringLiteral("#");
        QTest::newRow("latin") << QStringLiteral("Amy|staff:40||1")
                               << QStringLiteral("amy") + QChar(0) + QStringLiteral("Amy") + QChar(0)
                                      + QStringLiteral("staff:40")
                               << QStringLiteral("A");
    }
    void sortKeyAndLetter()
    {
        QFETCH(QString, row);
        QFETCH(QString, key);
        QFETCH(QString, letter);
        const RoomRosterMember member = logicMember(row);
        QCOMPARE(roomMemberPinyinKey(member), key);
        QCOMPARE(roomMemberAlphabetGroup(member), letter);
    }

    void sortOrder_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("names");
        // The agent has no group role, so 周助手 takes its place among the plain members, where
        // "zhouzhushou" follows "zhangsan". The blank name leads the members because its key
        // starts with a null.
        QTest::newRow("owner, admins, then pinyin with li before lin")
            << kLogicGroup
            << QStringList{QStringLiteral("陈总"),  QStringLiteral("李四"),    QStringLiteral("王五"),
                           QStringLiteral("  "),    QStringLiteral("3号仓库"), QStringLiteral("Amy"),
                           QStringLiteral("李"),    QStringLiteral("林一"),    QStringLiteral("张三"),
                           QStringLiteral("周助手")};
        // Were the role taken without governance, 赵六 would come first as the owner. As a plain
        // member "zhaoliu" follows "zhangsan", since n comes before o in the fourth letter.
        QTest::newRow("an owner role without governance ranks as a member")
            << QStringList{QStringLiteral("张三|staff:3|member|1"), QStringLiteral("赵六|staff:6|owner|0")}
            << QStringList{QStringLiteral("张三"), QStringLiteral("赵六")};
        // Principals compare as text and not as numbers: "staff:10" goes before "staff:9" because
        // 1 sorts below 9.
        QTest::newRow("equal names fall back to the principal")
            << QStringList{QStringLiteral("张三|staff:9|member|1"), QStringLiteral("张三|staff:10|member|1")}
            << QStringList{QStringLiteral("张三"), QStringLiteral("张三")};
    }
    void sortOrder()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, names);
        const QList<RoomRosterMember> sorted = sortRoomMembers(logicMembers(rows));
        QCOMPARE(logicNames(sorted), names);
        // Both names in this row are 张三, so the list of names can't show which came first; the
        // principal does. The check is tied to the row's tag, which must keep beginning with
        // "equal names" for it to run.
        if (QByteArray(QTest::currentDataTag()).startsWith("equal names"))
            QCOMPARE(sorted.front().principal, QStringLiteral("staff:10"));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        // The query is trimmed and lower-cased to "wang", which is found in "wangwu".
        QTest::newRow("pinyin, blanks and case ignored")
            << QStringLiteral("  WANG ") << QStringList{QStringLiteral("王五")};
        // The match is on a part of the principal, so "staff:1" also finds staff:11 and staff:12,
        // but not staff:31. The matches come back in sorted order, the owner first and then "li"
        // before "linyi".
        QTest::newRow("by principal")
            << QStringLiteral("staff:1")
            << QStringList{QStringLiteral("陈总"), QStringLiteral("李"), QStringLiteral("林一")};
        QTest::newRow("full readings only: initials do not match") << QStringLiteral("zs") << QStringList{};
        // The readings are searched as one string, so a query may run over from one character into
        // the next: "zhangs" is found in "zhangsan".
        QTest::newRow("joined readings match")
            << QStringLiteral("zhangs") << QStringList{QStringLiteral("张三")};
        QTest::newRow("by the label") << QStringLiteral("仓库") << QStringList{QStringLiteral("3号仓库")};
        QTest::newRow("blank name found by its principal's tail")
            << QStringLiteral("31") << QStringList{QStringLiteral("  ")};
    }
    // 吕 and 卢 are two readings, lü and lu: each found by its own, 吕 also by the v a keyboard
    // writes for ü, and 吕 after every lu in the order.
    void umlautReadings_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        // An empty query returns everyone, sorted. 卢 and 路 share the reading "lu" and are ordered
        // by the characters themselves, U+5362 before U+8DEF. If ü were folded to u, 吕 (U+5415)
        // would fall between them instead of after both.
        QTest::newRow("everyone, lu before lü") << QString()
                                                << QStringList{QStringLiteral("卢"), QStringLiteral("路"),
                                                               QStringLiteral("吕"), QStringLiteral("女工")};
        QTest::newRow("lü") << QStringLiteral("lü") << QStringList{QStringLiteral("吕")};
        // The query is lower-cased first, then its v is matched against the ü of "lü".
        QTest::newRow("lv, as typed") << QStringLiteral("LV") << QStringList{QStringLiteral("吕")};
        QTest::newRow("lu") << QStringLiteral("lu")
                            << QStringList{QStringLiteral("卢"), QStringLiteral("路")};
        QTest::newRow("nv") << QStringLiteral("nv") << QStringList{QStringLiteral("女工")};
    }
    void umlautReadings()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        // None of the four stands at its sorted place, so input handed back unsorted fails the
        // first data row.
        const QStringList rows{
            QStringLiteral("吕|staff:50|member|1"), QStringLiteral("女工|staff:53|member|1"),
            QStringLiteral("路|staff:52|member|1"), QStringLiteral("卢|staff:51|member|1")};
        QCOMPARE(logicNames(filterRoomMembers(logicMembers(rows), query)), names);
    }

    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        QCOMPARE(logicNames(filterRoomMembers(logicMembers(kLogicGroup), query)), names);
    }

    void sections_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("sections");
        // The sections do not simply follow the sort order: the blank name and 3号仓库 sort first
        // among the members, yet their "#" section closes the list. The owner and the
        // administrators appear only under their roles, so 李四 is not repeated under L.
        QTest::newRow("whole group, # after the letters")
            << kLogicGroup << QString()
            << QStringList{QStringLiteral("群主:陈总"),     QStringLiteral("管理员:李四,王五"),
                           QStringLiteral("A:Amy"),         QStringLiteral("L:李,林一"),
                           QStringLiteral("Z:张三,周助手"), QStringLiteral("#:  ,3号仓库")};
        // "zh" is found in "zhangsan" and "zhouzhushou" alone. Sections left without a match are
        // dropped, not returned empty.
        QTest::newRow("no owner or admin among the matches starts with a letter")
            << kLogicGroup << QStringLiteral("zh") << QStringList{QStringLiteral("Z:张三,周助手")};
        QTest::newRow("empty list") << QStringList{} << QString() << QStringList{};
    }
    void sections()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, query);
        QFETCH(QStringList, sections);
        QCOMPARE(logicSections(groupRoomMembers(logicMembers(rows), query)), sections);
    }

    void badges_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("owner") << QStringLiteral("陈总|staff:1|owner|1") << QStringLiteral("owner")
                               << QStringLiteral("群主");
        QTest::newRow("admin") << QStringLiteral("李四|staff:4|admin|1") << QStringLiteral("admin")
                               << QStringLiteral("管理员");
        // Without governance the admin role earns no pill: the kind's name and the text are both
        // empty, as for a plain person.
        QTest::newRow("ungoverned admin") << QStringLiteral("李四|staff:4|admin|0") << QString() << QString();
        QTest::newRow("agent") << QStringLiteral("周助手|agent:a1|agent|0") << QStringLiteral("agent")
                               << QStringLiteral("Agent");
        // The role here is the plain "member", so the pill can only come from the principal's
        // prefix: "svc:" in this row and "team:" in the next, whose kind is named "group".
        QTest::newRow("service") << QStringLiteral("通知|svc:bot|member|0") << QStringLiteral("service")
                                 << QStringLiteral("服务");
        QTest::newRow("team") << QStringLiteral("采购部|team:7|member|0") << QStringLiteral("group")
                              << QStringLiteral("团队");
        QTest::newRow("person") << QStringLiteral("张三|staff:3|member|1") << QString() << QString();
    }
    void badges()
    {
        QFETCH(QString, row);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const RoomMemberBadge badge = roomMemberBadgeOf(logicMember(row));
        QCOMPARE(roomMemberBadgeKindName(badge.kind), kind);
        QCOMPARE(badge.text, text);
    }
};

// The logic needs no window, so the test runs on a core application without a display. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRoomMemberLogic)
#include "tst_room_member_logic.moc"
