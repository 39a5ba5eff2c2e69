// The messaging sidebar's rules, by tables: which rows the filters and the search keep and in
// what order, the pin zone, what stands in the list's place, the empty text, the badge and the
// mention marker.
#include "ui/desktop/desktop_im_sidebar_rules.h"

#include <QTest>

using namespace vandrel;

namespace {

// A small list: two pinned rooms, group and direct rooms with and without unread messages, a
// hidden room, and titles and previews the search can find.
QList<ConversationRow> sidebarRulesRows()
{
    const auto row = [](const char* room, const char* title, qint64 time, bool group) {
        return ConversationRow{.id = QStringLiteral("im:") + QLatin1String(room),
                               .title = QString::fromUtf8(title),
                               .time = time,
                               .isGroup = group};
    };
    ConversationRow fabric = row("fabric", "面料采购群", 500, true);
    fabric.preview = QStringLiteral("陈刚：这周的布料到货了");
    fabric.unread = 3;
    ConversationRow zhou = row("zhou", "周敏", 900, false);
    zhou.preview = QStringLiteral("样衣明天寄出");
    zhou.unread = 1;
    ConversationRow pinnedOld = row("pin-old", "Pinned Old", 10, true);
    pinnedOld.pinned = true;
    ConversationRow pinnedNew = row("pin-new", "置顶客户", 20, false);
    pinnedNew.pinned = true;
    pinnedNew.unread = 120;
    ConversationRow hidden = row("hidden", "ABC 旧群", 950, true);
    hidden.hidden = true;
    ConversationRow chen = row("chen", "陈刚", 700, false);
    chen.preview = QStringLiteral("abc 报价单");
    ConversationRow twin = row("a-twin", "同时", 700, true);
    return {fabric, zhou, pinnedOld, pinnedNew, hidden, chen, twin};
}

QStringList sidebarRuleIds(const QList<ConversationRow>& rows)
{
    QStringList ids;
    for (const ConversationRow& row : rows)
        ids.append(row.id.mid(3));
    return ids;
}

} // namespace

class TestDesktopImSidebarRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void visibleRows_data();
    void visibleRows();
    void pinZone_data();
    void pinZone();
    void content_data();
    void content();
    void filterEmptyText_data();
    void filterEmptyText();
    void badgeText_data();
    void badgeText();
    void mentionMarker_data();
    void mentionMarker();
};

void TestDesktopImSidebarRules::visibleRows_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("read");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");

    const int all = int(ConversationFilter::all);
    const int direct = int(ConversationFilter::direct);
    const int group = int(ConversationFilter::group);
    const int anyRead = int(ConversationReadFilter::all);
    const int unread = int(ConversationReadFilter::unread);
    // Pinned first (the newer pin first), then the newest; equal times by row id.
    QTest::newRow("everything but the hidden room")
        << all << anyRead << QString()
        << QStringList{"pin-new", "pin-old", "zhou", "a-twin", "chen", "fabric"};
    QTest::newRow("blank query is no query")
        << all << anyRead << QStringLiteral("   ")
        << QStringList{"pin-new", "pin-old", "zhou", "a-twin", "chen", "fabric"};
    QTest::newRow("groups") << group << anyRead << QString() << QStringList{"pin-old", "a-twin", "fabric"};
    QTest::newRow("direct") << direct << anyRead << QString() << QStringList{"pin-new", "zhou", "chen"};
    QTest::newRow("unread") << all << unread << QString() << QStringList{"pin-new", "zhou", "fabric"};
    QTest::newRow("unread groups") << group << unread << QString() << QStringList{"fabric"};
    // The query is trimmed and folded; it finds a hidden room and matches previews too.
    QTest::newRow("search finds hidden and previews")
        << all << anyRead << QStringLiteral("  AbC ") << QStringList{"hidden", "chen"};
    QTest::newRow("search by title") << all << anyRead << QStringLiteral("面料") << QStringList{"fabric"};
    QTest::newRow("search within the filters")
        << direct << anyRead << QStringLiteral("abc") << QStringList{"chen"};
    QTest::newRow("search and unread match nothing")
        << all << unread << QStringLiteral("abc") << QStringList{};
}

void TestDesktopImSidebarRules::visibleRows()
{
    QFETCH(int, group);
    QFETCH(int, read);
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    const DesktopImListFilters filters{
        .group = ConversationFilter(group), .read = ConversationReadFilter(read), .query = query};
    QCOMPARE(sidebarRuleIds(desktopImVisibleRows(sidebarRulesRows(), filters)), ids);
}

void TestDesktopImSidebarRules::pinZone_data()
{
    QTest::addColumn<QList<bool>>("pinned");
    QTest::addColumn<qsizetype>("length");

    QTest::newRow("none pinned") << QList<bool>{false, false} << qsizetype(0);
    QTest::newRow("leading run") << QList<bool>{true, true, false} << qsizetype(2);
    QTest::newRow("every row pinned") << QList<bool>{true, true, true} << qsizetype(3);
    QTest::newRow("only the leading run counts") << QList<bool>{true, false, true} << qsizetype(1);
    QTest::newRow("no rows") << QList<bool>{} << qsizetype(0);
}

void TestDesktopImSidebarRules::pinZone()
{
    QFETCH(QList<bool>, pinned);
    QFETCH(qsizetype, length);
    QList<ConversationRow> rows;
    for (qsizetype i = 0; i < pinned.size(); ++i)
        rows.append(ConversationRow{.id = QStringLiteral("im:%1").arg(i), .pinned = pinned.at(i)});
    QCOMPARE(desktopImPinZoneLength(rows), length);
}

void TestDesktopImSidebarRules::content_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<int>("imRows");
    QTest::addColumn<int>("visible");
    QTest::addColumn<int>("content");

    QTest::newRow("an error hides the rows") << true << false << 5 << 5 << int(DesktopImListContent::error);
    QTest::newRow("an error wins over loading") << true << true << 0 << 0 << int(DesktopImListContent::error);
    QTest::newRow("loading without rows") << false << true << 0 << 0 << int(DesktopImListContent::loading);
    QTest::newRow("rows while loading are listed")
        << false << true << 2 << 2 << int(DesktopImListContent::list);
    QTest::newRow("no conversations") << false << false << 0 << 0 << int(DesktopImListContent::empty);
    QTest::newRow("nothing passes") << false << false << 4 << 0 << int(DesktopImListContent::filterEmpty);
    QTest::newRow("the list") << false << false << 4 << 1 << int(DesktopImListContent::list);
}

void TestDesktopImSidebarRules::content()
{
    QFETCH(bool, error);
    QFETCH(bool, loading);
    QFETCH(int, imRows);
    QFETCH(int, visible);
    QFETCH(int, content);
    QCOMPARE(int(desktopImListContent(error, loading, imRows, visible)), content);
}

void TestDesktopImSidebarRules::filterEmptyText_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("text");

    const int unread = int(ConversationReadFilter::unread);
    const int anyRead = int(ConversationReadFilter::all);
    QTest::newRow("a query wins over every filter")
        << QStringLiteral("a") << unread << int(ConversationFilter::group)
        << QStringLiteral("没有找到相关会话");
    QTest::newRow("a blank query is none")
        << QStringLiteral("  ") << unread << int(ConversationFilter::all) << QStringLiteral("没有未读消息");
    QTest::newRow("unread wins over the group filter")
        << QString() << unread << int(ConversationFilter::direct) << QStringLiteral("没有未读消息");
    QTest::newRow("groups") << QString() << anyRead << int(ConversationFilter::group)
                            << QStringLiteral("还没有群聊");
    QTest::newRow("direct") << QString() << anyRead << int(ConversationFilter::direct)
                            << QStringLiteral("还没有个人会话");
    QTest::newRow("all") << QString() << anyRead << int(ConversationFilter::all)
                         << QStringLiteral("还没有会话");
}

void TestDesktopImSidebarRules::filterEmptyText()
{
    QFETCH(QString, query);
    QFETCH(int, read);
    QFETCH(int, group);
    QFETCH(QString, text);
    QCOMPARE(desktopImFilterEmptyText(query, ConversationReadFilter(read), ConversationFilter(group)), text);
}

void TestDesktopImSidebarRules::badgeText_data()
{
    QTest::addColumn<qint64>("unread");
    QTest::addColumn<QString>("text");

    QTest::newRow("none") << qint64(0) << QString();
    QTest::newRow("negative") << qint64(-3) << QString();
    QTest::newRow("one") << qint64(1) << QStringLiteral("1");
    QTest::newRow("99") << qint64(99) << QStringLiteral("99");
    QTest::newRow("100") << qint64(100) << QStringLiteral("99+");
    QTest::newRow("very many") << qint64(123456789012) << QStringLiteral("99+");
}

void TestDesktopImSidebarRules::badgeText()
{
    QFETCH(qint64, unread);
    QFETCH(QString, text);
    QCOMPARE(desktopImUnreadBadgeText(unread), text);
}

void TestDesktopImSidebarRules::mentionMarker_data()
{
    QTest::addColumn<bool>("me");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("marker");

    QTest::newRow("me wins over all") << true << true << QStringLiteral("[有人@我]");
    QTest::newRow("me") << true << false << QStringLiteral("[有人@我]");
    QTest::newRow("all") << false << true << QStringLiteral("[@所有人]");
    QTest::newRow("none") << false << false << QString();
}

void TestDesktopImSidebarRules::mentionMarker()
{
    QFETCH(bool, me);
    QFETCH(bool, all);
    QFETCH(QString, marker);
    QCOMPARE(desktopImMentionMarker(me, all), marker);
}

QTEST_MAIN(TestDesktopImSidebarRules)
#include "tst_desktop_im_sidebar_rules.moc"
