// The room page's link handlers: every tap is checked against the message as it stands now
// (recalled, changed, link gone, selection on), then opened through the one launcher; a link the
// system does not take shows "无法打开链接" whose "复制链接" copies the link as the message now
// holds it; copies show their toast for 1800 ms, a clipboard failure its notice.
#include "base/clock.h"
#include "fake_clock.h"
#include "records/praxen/praxen_login_link.h"
#include "ui/links/link_launcher.h"
#include "ui/room/room_link_actions.h"
#include "ui/room/room_row_rules.h"

#include <QTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;

namespace {

class LinkActionsLauncher final : public LinkLauncher {
public:
    bool openExternally(const QUrl& url) override
    {
        // Recorded before the answer is given, so an address the system then declines is still in
        // the list.
        opened.append(url.toString());
        return answer;
    }
    QStringList opened;
    // False plays a system that takes no link, which is what brings up the failure notice.
    bool answer = true;
};

// Builds a text message as the room would hold it. The msgId is derived from seq (seq 2 gives 20),
// so rows with different seq never share either number.
RoomChatRow linkActionsRow(qint64 seq, const QString& text, RoleKind role = RoleKind::team,
                           const QList<ImMention>& mentions = {})
{
    RoomChatRow row{.seq = seq,
                    .msgId = seq * 10,
                    .text = text,
                    .roleKind = role,
                    .mentions = mentions,
                    .msgType = QStringLiteral("text")};
    row.senderPrincipal = role == RoleKind::agent ? QStringLiteral("agent:a1") : QStringLiteral("staff:2");
    // The card link is worked out once, from the text given here. Changing a row's text, type or
    // mentions later does not update it, so a test that wants the card link gone has to reset it
    // itself.
    row.link = projectImLink(!mentions.isEmpty(), row.msgType, false, false, text);
    return row;
}

// A page whose rows the test changes between drawing and tapping.
struct LinkActionsPage {
    // The callbacks capture this page's address, so a page must stay where it was built; moved
    // elsewhere, its actions would still read the old object.
    LinkActionsPage()
    {
        // Two views of the rows are handed over: the ones on screen, and a lookup that finds a
        // drawn row's present state in the current list. The gap between the two is what the tests
        // play with.
        actions = std::make_unique<RoomLinkActions>(RoomLinkActions::Page{
            .rows = [this] { return drawn; },
            .freshRow = [this](const RoomChatRow& row) { return roomFreshRow(current, row); },
            .staffId = [this] { return staffId; },
            .multiSelecting = [this] { return selecting; },
            .showNotice = [this](const QString& text) { notices.append(text); },
        });
        // A failing write returns before storing, so the clipboard string keeps what it held and
        // the actions see false.
        actions->setClipboardWriter([this](const QString& text) {
            if (!clipboardWorks)
                return false;
            clipboard = text;
            return true;
        });
    }

    // Both lists start equal. QList shares its data until written to, so a later change through
    // current leaves the drawn rows as they were.
    void draw(const QList<RoomChatRow>& rows)
    {
        drawn = rows;
        current = rows;
    }

    QList<RoomChatRow> drawn;
    QList<RoomChatRow> current;
    // Stays unset except where a login link is tested, which needs to know whose session this is.
    std::optional<QString> staffId;
    bool selecting = false;
    bool clipboardWorks = true;
    QString clipboard;
    QStringList notices;
    // Declared last and so destroyed first, while the fields its callbacks read still exist.
    std::unique_ptr<RoomLinkActions> actions;
};

const QString kLinkActionsCard = QStringLiteral("https://example.com/share?id=9");
// The first link covers 4-25 and the second 32-53, both 21 characters long; the tests add 21 to a
// start to get the end they pass.
const QString kLinkActionsText =
    QStringLiteral("看这个 https://example.com/a 和 @张三 https://b.example.com");

} // namespace

// Holds no fields: each test builds its own clock and page, so no toast, notice or clipboard text
// carries over to the next.
class TestRoomLinkActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cardOpensAndCopies();
    // Qt Test pairs a _data slot with its test by name and runs the test once per row, so both
    // names must change together.
    void tapsAreCheckedAgainstTheMessage_data();
    void tapsAreCheckedAgainstTheMessage();
    void failureOffersCopy();
    void copyOfAFailedCardWhileSelecting();
    void clipboardFailureShowsItsNotice();
    void refusedLoginLink();
    void toastRestartsOnASecondCopy();
    void markdownLinksOfAgents_data();
    void markdownLinksOfAgents();
};

void TestRoomLinkActions::cardOpensAndCopies()
{
    FakeClock clock;
    // Put in place before the page is built and, being declared earlier, removed after the page is
    // gone, so the actions live wholly on the fake clock.
    ScopedClock scoped(clock);
    LinkActionsLauncher launcher;
    ScopedLinkLauncher launcherScope(&launcher);
    LinkActionsPage page;
    const RoomChatRow card = linkActionsRow(1, kLinkActionsCard);
    page.draw({card});
    const QString key = roomMessageIdentityKey(card);

    page.actions->openCard(key);
    QCOMPARE(launcher.opened, QStringList{kLinkActionsCard});
    QVERIFY(!page.actions->failureShown());

    page.actions->copyCard(key);
    QCOMPARE(page.clipboard, kLinkActionsCard);
    QCOMPARE(page.actions->copyToast(), RoomLinkActions::kCardCopiedText);
    // The toast is still up at 1799 ms and gone at exactly 1800 ms, which pins the end of its time
    // from both sides.
    clock.advance(1799ms);
    QCOMPARE(page.actions->copyToast(), RoomLinkActions::kCardCopiedText);
    clock.advance(1ms);
    QCOMPARE(page.actions->copyToast(), QString());

    // An unknown row does nothing.
    page.actions->openCard(QStringLiteral("room-message-identity:seq:99"));
    // Still the single opening from the first tap.
    QCOMPARE(launcher.opened.size(), 1);
}

// Each change is a name the test turns into an edit made after drawing. It has to stop both the
// inline tap and the card tap, since one flag covers the two.
void TestRoomLinkActions::tapsAreCheckedAgainstTheMessage_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("opens");
    QTest::newRow("as drawn") << "" << true;
    QTest::newRow("recalled since") << "recall" << false;
    QTest::newRow("withheld since") << "restrict" << false;
    QTest::newRow("text changed") << "text" << false;
    QTest::newRow("gone") << "remove" << false;
    QTest::newRow("selecting") << "select" << false;
    QTest::newRow("offsets moved") << "offsets" << false;
    QTest::newRow("a file message") << "file" << false;
    QTest::newRow("an agent without mentions") << "agentPlain" << false;
}

void TestRoomLinkActions::tapsAreCheckedAgainstTheMessage()
{
    QFETCH(QString, change);
    QFETCH(bool, opens);
    FakeClock clock;
    ScopedClock scoped(clock);
    LinkActionsLauncher launcher;
    ScopedLinkLauncher launcherScope(&launcher);
    LinkActionsPage page;
    const QList<ImMention> mentions{ImMention{.kind = QStringLiteral("person"),
                                              .id = QStringLiteral("staff:3"),
                                              .display = QStringLiteral("张三")}};
    // The mention matters here: the row for an agent without mentions takes it away again, and
    // that alone with the role must be enough to refuse the inline tap.
    const RoomChatRow text = linkActionsRow(2, kLinkActionsText, RoleKind::team, mentions);
    const RoomChatRow card = linkActionsRow(3, kLinkActionsCard);
    page.draw({text, card});
    const qsizetype start = kLinkActionsText.indexOf(QStringLiteral("https://example.com/a"));
    int tapStart = int(start);
    // Taking this reference detaches the current list from the drawn one. It must not be used once
    // the list is cleared, as the "remove" branch does.
    RoomChatRow& now = page.current[0];
    if (change == QLatin1String("recall")) {
        // An empty recall record already counts; its presence marks the message as recalled, not
        // its contents.
        now.recall = ImRecallInfo{};
        page.current[1].recall = ImRecallInfo{};
    } else if (change == QLatin1String("restrict")) {
        now.restricted = true;
        page.current[1].restricted = true;
    } else if (change == QLatin1String("text")) {
        // The new text keeps the same link at the same place, 4-25, so matching offsets and
        // address are not enough: any change to the text since drawing refuses the tap.
        now.text = QStringLiteral("改过了 https://example.com/a");
        // The edit above concerns inline links, so the card loses its link by hand to make its tap
        // fail too. The offsets, file and agent branches do the same.
        page.current[1].link.reset();
    } else if (change == QLatin1String("remove")) {
        page.current.clear();
    } else if (change == QLatin1String("select")) {
        page.selecting = true;
    } else if (change == QLatin1String("offsets")) {
        // The tap now claims 5-25 while the link's run is 4-25. The address still matches, but the
        // range does not.
        tapStart += 1;
        page.current[1].link.reset();
    } else if (change == QLatin1String("file")) {
        now.msgType = QStringLiteral("file");
        page.current[1].link.reset();
    } else if (change == QLatin1String("agentPlain")) {
        now.roleKind = RoleKind::agent;
        now.agentText = true;
        now.mentions.clear();
        page.current[1].link.reset();
    }
    // The keys come from the rows as drawn, as they would from a bubble already on screen. The
    // inline tap goes first, which fixes the order of the expected list.
    page.actions->openInline(roomMessageIdentityKey(text), tapStart, int(start + 21),
                             QStringLiteral("https://example.com/a"));
    page.actions->openCard(roomMessageIdentityKey(card));
    const QStringList expected =
        opens ? QStringList{QStringLiteral("https://example.com/a"), kLinkActionsCard} : QStringList{};
    QCOMPARE(launcher.opened, expected);
    // A tap that opens nothing shows nothing.
    QVERIFY(!page.actions->failureShown());
    QVERIFY(page.notices.isEmpty());
}

void TestRoomLinkActions::failureOffersCopy()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    LinkActionsLauncher launcher;
    launcher.answer = false;
    ScopedLinkLauncher launcherScope(&launcher);
    LinkActionsPage page;
    const RoomChatRow text = linkActionsRow(2, kLinkActionsText);
    page.draw({text});
    // Start 32, end 53: the second link, so the copy below also shows that the tapped link is
    // remembered and not simply the first in the text.
    const int start = int(kLinkActionsText.indexOf(QStringLiteral("https://b.example.com")));
    page.actions->openInline(roomMessageIdentityKey(text), start, start + 21,
                             QStringLiteral("https://b.example.com"));
    QVERIFY(page.actions->failureShown());
    page.actions->copyFailed();
    // Copying uses up the failure, so the notice closes along with it.
    QVERIFY(!page.actions->failureShown());
    QCOMPARE(page.clipboard, QStringLiteral("https://b.example.com"));
    QCOMPARE(page.actions->copyToast(), RoomLinkActions::kCopiedText);

    // Failed again, then the message is recalled before "复制链接": nothing is copied or shown.
    page.clipboard.clear();
    // Two seconds outlast the first copy's 1800 ms toast. Without this the empty toast checked
    // below could not be told from the old one.
    clock.advance(2s);
    page.actions->openInline(roomMessageIdentityKey(text), start, start + 21,
                             QStringLiteral("https://b.example.com"));
    QVERIFY(page.actions->failureShown());
    // Changed after the notice appeared: copying looks the message up again and does not rely on
    // the check made at the tap.
    page.current[0].recall = ImRecallInfo{};
    page.actions->copyFailed();
    QCOMPARE(page.clipboard, QString());
    QCOMPARE(page.actions->copyToast(), QString());
    QVERIFY(page.notices.isEmpty());

    // Dismissed, the notice goes without copying.
    page.current = page.drawn;
    // The rows were put back first, so this tap fails at the launcher again and raises a new
    // notice instead of being turned away as recalled.
    page.actions->openInline(roomMessageIdentityKey(text), start, start + 21,
                             QStringLiteral("https://b.example.com"));
    page.actions->dismissFailure();
    QVERIFY(!page.actions->failureShown());
    // With the failure dismissed there is no link left to copy, though the message itself is
    // intact again.
    page.actions->copyFailed();
    QCOMPARE(page.clipboard, QString());
}

void TestRoomLinkActions::copyOfAFailedCardWhileSelecting()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    LinkActionsLauncher launcher;
    launcher.answer = false;
    ScopedLinkLauncher launcherScope(&launcher);
    LinkActionsPage page;
    const RoomChatRow card = linkActionsRow(3, kLinkActionsCard);
    const RoomChatRow text = linkActionsRow(4, kLinkActionsText);
    page.draw({card, text});
    page.actions->openCard(roomMessageIdentityKey(card));
    QVERIFY(page.actions->failureShown());
    // A card's link still copies once selection began; an inline link's does not.
    page.selecting = true;
    page.actions->copyFailed();
    QCOMPARE(page.clipboard, kLinkActionsCard);

    // Selection has to be off for the next tap, because a tap made while selecting is turned away
    // before the launcher and would raise no failure to copy from.
    page.selecting = false;
    page.clipboard.clear();
    const int start = int(kLinkActionsText.indexOf(QStringLiteral("https://example.com/a")));
    page.actions->openInline(roomMessageIdentityKey(text), start, start + 21,
                             QStringLiteral("https://example.com/a"));
    QVERIFY(page.actions->failureShown());
    page.selecting = true;
    page.actions->copyFailed();
    QCOMPARE(page.clipboard, QString());
    // Nor does a card copy while selecting.
    page.actions->copyCard(roomMessageIdentityKey(card));
    QCOMPARE(page.clipboard, QString());
}

// No launcher is put in place, as nothing is opened here. A failed write must give the notice in
// place of the toast, never both.
void TestRoomLinkActions::clipboardFailureShowsItsNotice()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    LinkActionsPage page;
    page.clipboardWorks = false;
    const RoomChatRow card = linkActionsRow(3, kLinkActionsCard);
    page.draw({card});
    page.actions->copyCard(roomMessageIdentityKey(card));
    QCOMPARE(page.notices, QStringList{RoomLinkActions::kCopyFailedText});
    QCOMPARE(page.actions->copyToast(), QString());
}

void TestRoomLinkActions::refusedLoginLink()
{
    // The link below is built from this host; with none there is no login address to try, so the
    // test ends here as skipped.
    if (praxenWebHost().isEmpty())
        QSKIP("this build names no Praxen host");
    FakeClock clock;
    ScopedClock scoped(clock);
    LinkActionsLauncher launcher;
    ScopedLinkLauncher launcherScope(&launcher);
    LinkActionsPage page;
    // The link asks for 43 while 42 is signed in, and that mismatch is what brings the refusal.
    page.staffId = QStringLiteral("42");
    const QString link = QStringLiteral("https://") + praxenWebHost() + QStringLiteral("/login?for=43");
    const RoomChatRow card = linkActionsRow(5, link);
    page.draw({card});
    page.actions->openCard(roomMessageIdentityKey(card));
    // The launcher would have answered true, so an empty list shows the link was stopped before
    // reaching it.
    QVERIFY(launcher.opened.isEmpty());
    QCOMPARE(page.actions->refusalText(), kPraxenLoginNotYoursText);
    // Handled: no failure notice.
    QVERIFY(!page.actions->failureShown());
    page.actions->closeRefusal();
    QCOMPARE(page.actions->refusalText(), QString());
}

// The second copy comes at 1500 ms. At 3000 ms its toast is 1500 ms old and still up; at 3300 ms
// it reaches 1800 ms and goes. Were the first copy's timer left running, the toast would vanish at
// 1800 ms, only 300 ms after the second copy.
void TestRoomLinkActions::toastRestartsOnASecondCopy()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    LinkActionsPage page;
    const RoomChatRow card = linkActionsRow(3, kLinkActionsCard);
    page.draw({card});
    page.actions->copyCard(roomMessageIdentityKey(card));
    clock.advance(1500ms);
    page.actions->copyCard(roomMessageIdentityKey(card));
    clock.advance(1500ms);
    QCOMPARE(page.actions->copyToast(), RoomLinkActions::kCardCopiedText);
    clock.advance(300ms);
    QCOMPARE(page.actions->copyToast(), QString());
}

void TestRoomLinkActions::markdownLinksOfAgents_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("url");
    // True for an address written out in the text, false for one behind a label such as [规格](…).
    // The tap must name the right kind as well as the right address.
    QTest::addColumn<bool>("bare");
    QTest::addColumn<bool>("opens");
    QTest::newRow("explicit") << ""
                              << "https://example.com/sheet" << false << true;
    QTest::newRow("bare") << ""
                          << "https://b.example.com" << true << true;
    // The address is in the message, but behind a label, so a tap calling it bare matches nothing.
    QTest::newRow("kind differs") << ""
                                  << "https://example.com/sheet" << true << false;
    QTest::newRow("not in the text") << ""
                                     << "https://evil.example.com" << false << false;
    // This address does stand in the text as a labelled link, so it is refused for its scheme and
    // not for being absent.
    QTest::newRow("mail link is never listed") << ""
                                               << "mailto:a@example.com" << false << false;
    QTest::newRow("text changed") << "text"
                                  << "https://example.com/sheet" << false << false;
    QTest::newRow("now mentions someone") << "mentions"
                                          << "https://example.com/sheet" << false << false;
    QTest::newRow("a person's message") << "person"
                                        << "https://example.com/sheet" << false << false;
    QTest::newRow("recalled") << "recall"
                              << "https://example.com/sheet" << false << false;
    QTest::newRow("selecting") << "select"
                               << "https://example.com/sheet" << false << false;
}

void TestRoomLinkActions::markdownLinksOfAgents()
{
    QFETCH(QString, change);
    QFETCH(QString, url);
    QFETCH(bool, bare);
    QFETCH(bool, opens);
    FakeClock clock;
    ScopedClock scoped(clock);
    LinkActionsLauncher launcher;
    ScopedLinkLauncher launcherScope(&launcher);
    LinkActionsPage page;
    // Holds one labelled web link, one bare web link and one labelled mail link, so each row of
    // the table differs from a real link in a single respect.
    const QString text =
        QStringLiteral("**报价** 见 [规格](https://example.com/sheet)，备用 https://b.example.com\n"
                       "[邮件](mailto:a@example.com)");
    RoomChatRow answer = linkActionsRow(6, text, RoleKind::agent);
    // Set before drawing, so the drawn and current rows agree on being agent text and the row's
    // change is the sole difference between them.
    answer.agentText = true;
    answer.msgType = QStringLiteral("agent");
    page.draw({answer});
    RoomChatRow& now = page.current[0];
    // Only a full stop is added at the very end, leaving both web links untouched; the tap is
    // still refused because the text is no longer the one drawn.
    if (change == QLatin1String("text"))
        now.text += QStringLiteral("。");
    else if (change == QLatin1String("mentions"))
        now.mentions = {ImMention{.kind = QStringLiteral("person"),
                                  .id = QStringLiteral("staff:2"),
                                  .display = QStringLiteral("王")}};
    else if (change == QLatin1String("person"))
        now.roleKind = RoleKind::team;
    else if (change == QLatin1String("recall"))
        now.recall = ImRecallInfo{};
    else if (change == QLatin1String("select"))
        page.selecting = true;
    // Unlike an inline tap this passes no offsets: the link is found again by its address and kind
    // in the message's markdown.
    page.actions->openMarkdown(roomMessageIdentityKey(answer), url, bare);
    QCOMPARE(launcher.opened, opens ? QStringList{url} : QStringList{});
}

QTEST_MAIN(TestRoomLinkActions)
#include "tst_room_link_actions.moc"
