// The room page by keyboard and screen reader, with real key and pointer events sent to the
// window: opening the room puts the keyboard in its composer, and Tab reaches the composer from
// the header; while the room's information covers the page the conversation is out of the Tab
// order and out of the accessibility tree, and closing the panel gives the focus back to its
// button; each selection mark is named after its message and toggled with Space; a message's
// text is selected with the pointer and copied. Where a change hides the control that holds the
// keyboard ("取消回复", a forward sent from the room picker) the keyboard goes on to the composer
// or the list, never to nothing; Tab into the list tells the row its ring marks. The emoji
// panel, made only when first opened, works from its first opening by keyboard and pointer.
#include "../accessible_focus_target.h"
#include "room_page_fixture.h"
#include "ui/shell/focus_chain.h"
#include "ui/shell/quick_item_accessible.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;

namespace {

struct KeyboardRoom {
    FakeClock clock;
    ScopedClock scoped{clock};
    PageHistoryService history;
    std::unique_ptr<PageRoom> room;
    std::unique_ptr<PageView> view;

    explicit KeyboardRoom(qint64 messages = 12)
    {
        Log::resetForTesting();
        history.fill(messages);
        // Forwarding is wired: messages can be selected.
        room = std::make_unique<PageRoom>(
            history, QStringLiteral("面料采购群"), RoomUploadLegs{}, [](RoomChatSetup& setup) {
                setup.apis.forwardApi = std::dynamic_pointer_cast<ImForwardApi>(setup.apis.api);
            });
        room->attachAll();
    }
    ~KeyboardRoom()
    {
        view.reset();
        room.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        Log::resetForTesting();
    }

    [[nodiscard]] bool open(qint64 newest = 12)
    {
        view = std::make_unique<PageView>(QSize(960, 760));
        if (!view->state)
            return false;
        view->state->setForwardTargets([] {
            return std::optional(QList<RoomForwardTarget>{
                RoomForwardTarget{.roomId = QStringLiteral("r2"), .title = QStringLiteral("周敏")}});
        });
        view->show(room->controller.get());
        return QTest::qWaitForWindowExposed(&view->scene.window())
               && waitFor([this, newest] { return view->row(newest) != nullptr; });
    }

    QQuickWindow& window() { return view->scene.window(); }
    QQuickItem* focused() { return window().activeFocusItem(); }
    QQuickItem* field() const
    {
        auto* composer = view->item(QStringLiteral("room-composer"));
        return composer ? composer->property("composerState")
                              .value<QObject*>()
                              ->property("field")
                              .value<QQuickItem*>()
                        : nullptr;
    }
    QQuickItem* currentRow() const { return view->list->property("currentItem").value<QQuickItem*>(); }
    // The keyboard on the list: the view keeps the focus it takes on its current row.
    bool onTheList()
    {
        QQuickItem* focus = focused();
        return focus && (focus == view->list || focus == currentRow());
    }
    bool holds(const QQuickItem* holder, const QQuickItem* item) const
    {
        for (const QQuickItem* at = item; at; at = at->parentItem()) {
            if (at == holder)
                return true;
        }
        return false;
    }
    // Whether all of `item` lies within the list's rectangle.
    bool wholeInView(const QQuickItem* item) const
    {
        const QRectF area =
            view->list->mapRectToScene(QRectF(0, 0, view->list->width(), view->list->height()));
        const QRectF shape = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return shape.top() >= area.top() - 0.5 && shape.bottom() <= area.bottom() + 0.5;
    }
    // Where the focus stands, for a failure's message.
    QString focusText()
    {
        QQuickItem* focus = focused();
        if (!focus)
            return QStringLiteral("nothing");
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(focus);
        const QRectF shape = focus->mapRectToScene(QRectF(0, 0, focus->width(), focus->height()));
        return QStringLiteral("%1 \"%2\" at y %3")
            .arg(focus->metaObject()->className(), face ? face->text(QAccessible::Name) : focus->objectName())
            .arg(shape.top());
    }
    // The list has the keyboard, its ring drawn on its current row, shown.
    [[nodiscard]] bool listHoldsTheKeyboard()
    {
        QQuickItem* row = currentRow();
        QQuickItem* ring = row ? PageView::visibleItem(row, QStringLiteral("room-row-focus")) : nullptr;
        return view->list->hasActiveFocus() && ring != nullptr && view->onScreen(row);
    }
    bool inside(const QQuickItem* item, const QString& holderName) const
    {
        for (const QQuickItem* at = item; at; at = at->parentItem()) {
            if (at->objectName() == holderName)
                return true;
        }
        return false;
    }
};

// The item called `name` among `from`'s descendants, shown or not.
QQuickItem* roomKbAnyItem(QQuickItem* from, const QString& name)
{
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = roomKbAnyItem(child, name))
            return found;
    }
    return nullptr;
}

void roomKbNames(QAccessibleInterface* face, QStringList& names, int depth = 0)
{
    if (!face || depth > 80)
        return;
    names.append(face->text(QAccessible::Name));
    for (int i = 0; i < face->childCount(); ++i)
        roomKbNames(face->child(i), names, depth + 1);
}

} // namespace

class TstRoomPageKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { installQuickItemAccessibility(); }
    void openingTheRoomFocusesItsComposer();
    void tabReachesTheComposer();
    void infoPanelTakesTheConversationOutOfReach();
    void infoPanelPageTakesTheKeyboard();
    void selectionMarksAreNamedAndToggledBySpace();
    void everyRoundOfTabReachesTheSameRows();
    void tabGoesThroughTheRowTheRingMarks_data();
    void tabGoesThroughTheRowTheRingMarks();
    void theRingComesBackIntoViewWhenTheListIsScrolled();
    void arrowsOnARowControlTakeTheKeyboardBackToTheList();
    void quotingPutsTheKeyboardInTheComposer();
    void cancellingTheReplyPutsTheKeyboardInTheComposer_data();
    void cancellingTheReplyPutsTheKeyboardInTheComposer();
    void aSentForwardGivesTheKeyboardBack_data();
    void aSentForwardGivesTheKeyboardBack();
    void tabIntoTheListTellsItsCurrentRow();
    void messageTextSelectsAndCopies();
    void theEmojiPanelIsMadeWhenFirstOpened_data();
    void theEmojiPanelIsMadeWhenFirstOpened();
    void rowViewsMakeTheirMarksWhenSelectingStarts();
};

void TstRoomPageKeyboard::openingTheRoomFocusesItsComposer()
{
    KeyboardRoom r;
    QVERIFY(r.open());
    QVERIFY(r.field());
    QVERIFY(waitFor([&] { return r.field()->hasActiveFocus(); }));
    // What is typed next goes into the draft.
    QTest::keyClick(&r.window(), Qt::Key_A);
    QCOMPARE(r.view->state->composer()->input()->text(), QStringLiteral("a"));
}

void TstRoomPageKeyboard::tabReachesTheComposer()
{
    KeyboardRoom r;
    QVERIFY(r.open());
    QQuickItem* info = r.view->item(QStringLiteral("room-info-button"));
    QVERIFY(info);
    info->forceActiveFocus(Qt::TabFocusReason);
    bool reached = false;
    for (int press = 0; press < 40 && !reached; ++press) {
        QTest::keyClick(&r.window(), Qt::Key_Tab);
        reached = r.field()->hasActiveFocus();
    }
    QVERIFY(reached);
    // And Tab leaves it again, typing nothing.
    QTest::keyClick(&r.window(), Qt::Key_Tab);
    QVERIFY(!r.field()->hasActiveFocus());
    QCOMPARE(r.view->state->composer()->input()->text(), QString());
}

void TstRoomPageKeyboard::infoPanelTakesTheConversationOutOfReach()
{
    KeyboardRoom r;
    QVERIFY(r.open());
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&r.window());
    QStringList names;
    roomKbNames(window, names);
    QVERIFY2(names.contains(QStringLiteral("发消息…")), qPrintable(names.join(u',')));

    // Opened from its button by the keyboard.
    QQuickItem* info = r.view->item(QStringLiteral("room-info-button"));
    info->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&r.window(), Qt::Key_Return);
    QVERIFY(waitFor([&] {
        return PageView::visibleItem(r.window().contentItem(), QStringLiteral("desktop-room-info-panel"))
               != nullptr;
    }));
    names.clear();
    roomKbNames(window, names);
    QVERIFY2(!names.contains(QStringLiteral("发消息…")), qPrintable(names.join(u',')));
    QVERIFY2(!names.contains(QStringLiteral("选择表情")), qPrintable(names.join(u',')));
    QVERIFY2(names.contains(QStringLiteral("关闭聊天信息")), qPrintable(names.join(u',')));
    // Tab goes round the panel's controls and never into the conversation beside it.
    for (int press = 0; press < 30; ++press) {
        QTest::keyClick(&r.window(), Qt::Key_Tab);
        QQuickItem* focus = r.focused();
        QVERIFY2(!focus || !r.inside(focus, QStringLiteral("room-conversation")),
                 qPrintable(focus->objectName()));
    }

    // Escape closes it; the focus goes back to the button that opened it.
    QTest::keyClick(&r.window(), Qt::Key_Escape);
    QVERIFY(waitFor([&] { return !r.view->state->infoOpen(); }));
    QVERIFY(waitFor([&] { return info->hasActiveFocus(); }));
    names.clear();
    roomKbNames(window, names);
    QVERIFY2(names.contains(QStringLiteral("发消息…")), qPrintable(names.join(u',')));
}

// A page opened inside the information panel takes the keyboard: Tab goes on from its top and
// Escape, the panel's, closes the panel and gives the focus back to the button that opened it.
void TstRoomPageKeyboard::infoPanelPageTakesTheKeyboard()
{
    KeyboardRoom r;
    QVERIFY(r.open());
    QQuickItem* info = r.view->item(QStringLiteral("room-info-button"));
    QVERIFY(info);
    info->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&r.window(), Qt::Key_Return);
    QQuickItem* allMembers = nullptr;
    QVERIFY(waitFor([&] {
        allMembers = PageView::visibleItem(r.window().contentItem(), QStringLiteral("room-all-members"));
        return allMembers != nullptr && r.focused()
               && r.inside(r.focused(), QStringLiteral("desktop-room-info-panel"));
    }));
    allMembers->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&r.window(), Qt::Key_Return);
    QVERIFY(waitFor([&] {
        return PageView::visibleItem(r.window().contentItem(), QStringLiteral("all-members-page")) != nullptr;
    }));
    // At its first control, once the page stands, and kept there.
    QQuickItem* stack = PageView::visibleItem(r.window().contentItem(), QStringLiteral("room-info-stack"));
    QVERIFY(stack);
    QVERIFY(waitFor([&] { return !stack->property("busy").toBool(); }));
    drainEvents();
    QVERIFY2(r.focused() && r.inside(r.focused(), QStringLiteral("all-members-page")),
             qPrintable(r.focused() ? r.focused()->objectName() : QStringLiteral("nothing")));
    QCOMPARE(QAccessible::queryAccessibleInterface(r.focused())->text(QAccessible::Name),
             QStringLiteral("返回"));

    // Back on the details, the keyboard is on the row that opened the page again.
    QTest::keyClick(&r.window(), Qt::Key_Return);
    QVERIFY(waitFor([&] { return allMembers->hasActiveFocus(); }));
    QTest::keyClick(&r.window(), Qt::Key_Return);
    QVERIFY(waitFor([&] {
        return PageView::visibleItem(r.window().contentItem(), QStringLiteral("all-members-page")) != nullptr
               && r.focused() && r.inside(r.focused(), QStringLiteral("all-members-page"));
    }));

    QTest::keyClick(&r.window(), Qt::Key_Escape);
    QVERIFY(waitFor([&] { return !r.view->state->infoOpen(); }));
    QVERIFY(waitFor([&] { return info->hasActiveFocus(); }));
}

void TstRoomPageKeyboard::selectionMarksAreNamedAndToggledBySpace()
{
    KeyboardRoom r;
    QVERIFY(r.open());
    r.view->state->enterMultiSelection(120);
    QQuickItem* mark = nullptr;
    QVERIFY(waitFor([&] {
        mark = PageView::visibleItem(r.view->list, QStringLiteral("room-select-check-11"));
        return mark != nullptr;
    }));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(mark);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::CheckBox);
    // Message 11 came from staff:22, whom the directory does not know; its text is "消息 11".
    QVERIFY2(face->text(QAccessible::Name).startsWith(QStringLiteral("选择消息：")),
             qPrintable(face->text(QAccessible::Name)));
    QVERIFY2(face->text(QAccessible::Name).endsWith(QStringLiteral("消息 11")),
             qPrintable(face->text(QAccessible::Name)));
    QVERIFY(!r.view->state->selection()->isSelected(11));
    QVERIFY(mark->property("activeFocusOnTab").toBool());
    mark->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&r.window(), Qt::Key_Space);
    QVERIFY(r.view->state->selection()->isSelected(11));
    QVERIFY(face->state().checked);
    QTest::keyClick(&r.window(), Qt::Key_Space);
    QVERIFY(!r.view->state->selection()->isSelected(11));
    // The reader's toggle action does the same.
    QAccessibleActionInterface* actions = face->actionInterface();
    QVERIFY(actions);
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(r.view->state->selection()->isSelected(11));
}

// The message list is a focus scope: once Tab had been through its rows, the next time round
// went back to the row control that had the focus last and on from there, passing the rows
// before it. Each round goes through the list and the mark of the row its ring is on, the
// same each time; the arrows take the next round to another row's mark.
void TstRoomPageKeyboard::everyRoundOfTabReachesTheSameRows()
{
    KeyboardRoom r;
    QVERIFY(r.open());
    FocusChain::installOn(&r.window());
    r.view->state->enterMultiSelection(120);
    QVERIFY(
        waitFor([&] { return PageView::visibleItem(r.view->list, QStringLiteral("room-select-check-11")); }));
    QQuickItem* info = r.view->item(QStringLiteral("room-info-button"));
    info->forceActiveFocus(Qt::TabFocusReason);
    const auto round = [&r, info]() {
        QSet<QString> marks;
        for (int press = 0; press < 80; ++press) {
            QTest::keyClick(&r.window(), Qt::Key_Tab);
            QQuickItem* focus = r.focused();
            if (!focus || focus == info)
                break;
            if (focus->objectName().startsWith(QStringLiteral("room-select-check-")))
                marks.insert(focus->objectName());
        }
        return marks;
    };
    const QSet<QString> first = round();
    QCOMPARE(first, QSet<QString>{QStringLiteral("room-select-check-12")});
    QCOMPARE(round(), first);

    // Two rows up, the next round reaches that row's mark instead.
    r.view->list->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&r.window(), Qt::Key_Up);
    QTest::keyClick(&r.window(), Qt::Key_Up);
    info->forceActiveFocus(Qt::TabFocusReason);
    QCOMPARE(round(), QSet<QString>{QStringLiteral("room-select-check-10")});
}

// A room three times longer than its list. Tab from the list goes through the controls of the
// row its ring is on, each of them shown whole and the ring on their row, then out of the list;
// Shift+Tab comes back the same way to the list. Controls of rows scrolled out of view were
// reached while the ring stood on another row.
void TstRoomPageKeyboard::tabGoesThroughTheRowTheRingMarks_data()
{
    QTest::addColumn<int>("ups");
    QTest::newRow("my newest message") << 0;
    QTest::newRow("someone's message under it") << 1;
    QTest::newRow("three screens up") << 30;
}

void TstRoomPageKeyboard::tabGoesThroughTheRowTheRingMarks()
{
    QFETCH(int, ups);
    KeyboardRoom r(60);
    QVERIFY(r.open(60));
    QQuickItem* list = r.view->list;
    list->forceActiveFocus(Qt::TabFocusReason);
    for (int up = 0; up < ups; ++up)
        QTest::keyClick(&r.window(), Qt::Key_Up);
    QQuickItem* row = r.currentRow();
    QVERIFY(row);
    QCOMPARE(row->property("index").toInt(), ups);
    QVERIFY(waitFor([&] { return r.listHoldsTheKeyboard(); }));

    QList<QQuickItem*> stops;
    for (int press = 0; press < 12; ++press) {
        QTest::keyClick(&r.window(), Qt::Key_Tab);
        QQuickItem* focus = r.focused();
        if (!focus || !r.holds(list, focus))
            break;
        QVERIFY2(r.holds(row, focus), qPrintable(r.focusText()));
        QVERIFY2(r.wholeInView(focus), qPrintable(r.focusText()));
        QCOMPARE(r.currentRow(), row);
        QVERIFY(r.listHoldsTheKeyboard());
        stops.append(focus);
    }
    QVERIFY2(r.focused() && !r.holds(list, r.focused()), qPrintable(r.focusText()));
    // Each row's avatar at least.
    QVERIFY(!stops.isEmpty());

    for (qsizetype stop = stops.size() - 1; stop >= 0; --stop) {
        QTest::keyClick(&r.window(), Qt::Key_Backtab);
        QVERIFY2(r.focused() == stops[stop], qPrintable(r.focusText()));
    }
    QTest::keyClick(&r.window(), Qt::Key_Backtab);
    QVERIFY2(r.onTheList(), qPrintable(r.focusText()));
    QCOMPARE(r.currentRow(), row);
    QVERIFY(r.listHoldsTheKeyboard());
}

// The list is scrolled away from the row its ring is on while it has the keyboard (by the wheel,
// the scroll bar, a jump): the ring goes to a row shown, and Tab reaches that row's controls.
void TstRoomPageKeyboard::theRingComesBackIntoViewWhenTheListIsScrolled()
{
    KeyboardRoom r(60);
    QVERIFY(r.open(60));
    QQuickItem* list = r.view->list;
    list->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(waitFor([&] { return r.listHoldsTheKeyboard(); }));
    QQuickItem* newest = r.currentRow();
    r.view->scrollToOffset(3 * list->height());
    QVERIFY(waitFor([&] { return !r.view->onScreen(newest); }));
    QVERIFY(waitFor([&] { return r.currentRow() != newest && r.listHoldsTheKeyboard(); }));
    QQuickItem* row = r.currentRow();
    QVERIFY2(r.wholeInView(row), qPrintable(row->objectName()));
    int inside = 0;
    for (int press = 0; press < 12; ++press) {
        QTest::keyClick(&r.window(), Qt::Key_Tab);
        QQuickItem* focus = r.focused();
        if (!focus || !r.holds(list, focus))
            break;
        QVERIFY2(r.holds(row, focus) && r.wholeInView(focus), qPrintable(r.focusText()));
        ++inside;
    }
    QVERIFY(inside > 0);
}

// Up or Down pressed on a control of a row reaches the list and moves its ring: the focus goes
// back to the list with it, rather than stay on a row the ring has left.
void TstRoomPageKeyboard::arrowsOnARowControlTakeTheKeyboardBackToTheList()
{
    KeyboardRoom r(60);
    QVERIFY(r.open(60));
    QQuickItem* list = r.view->list;
    list->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&r.window(), Qt::Key_Up);
    QQuickItem* row = r.currentRow();
    QTest::keyClick(&r.window(), Qt::Key_Tab);
    QVERIFY2(!r.onTheList() && r.holds(row, r.focused()), qPrintable(r.focusText()));
    QTest::keyClick(&r.window(), Qt::Key_Up);
    QCOMPARE(r.currentRow()->property("index").toInt(), 2);
    QVERIFY2(r.onTheList(), qPrintable(r.focusText()));
    QVERIFY(waitFor([&] { return r.listHoldsTheKeyboard(); }));
}

// "引用" chosen by the keyboard from a message's menu: the reply shows over the composer and the
// keyboard is in the composer, where the reply is written, not back on the list.
void TstRoomPageKeyboard::quotingPutsTheKeyboardInTheComposer()
{
    KeyboardRoom r;
    QVERIFY(r.open());
    r.view->list->forceActiveFocus(Qt::TabFocusReason);
    // Message 11, someone else's.
    QTest::keyClick(&r.window(), Qt::Key_Up);
    QCOMPARE(r.currentRow()->objectName(), QStringLiteral("room-msg-11"));
    QTest::keyClick(&r.window(), Qt::Key_Menu);
    QQuickItem* quote = nullptr;
    QVERIFY(waitFor([&] {
        quote = PageView::visibleItem(r.window().contentItem(), QStringLiteral("room-menu-reply"));
        return quote != nullptr;
    }));
    for (int press = 0; press < 8 && !quote->property("current").toBool(); ++press)
        QTest::keyClick(&r.window(), Qt::Key_Down);
    QVERIFY(quote->property("current").toBool());
    QTest::keyClick(&r.window(), Qt::Key_Return);
    QVERIFY(waitFor([&] { return r.view->state->composer()->replyShown(); }));
    QVERIFY2(waitFor([&] { return r.field()->hasActiveFocus(); }), qPrintable(r.focusText()));
    const QString before = r.view->state->composer()->input()->text();
    QTest::keyClick(&r.window(), Qt::Key_A);
    QCOMPARE(r.view->state->composer()->input()->text(), before + QStringLiteral("a"));
}

void TstRoomPageKeyboard::cancellingTheReplyPutsTheKeyboardInTheComposer_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Enter") << QStringLiteral("enter");
    QTest::newRow("Space") << QStringLiteral("space");
    QTest::newRow("a click, the keyboard on the list") << QStringLiteral("click");
}

// "取消回复" hides the bar with the button: the keyboard goes to the composer, where the message
// is still being written, rather than to nothing (or stay on the list for a click).
void TstRoomPageKeyboard::cancellingTheReplyPutsTheKeyboardInTheComposer()
{
    QFETCH(QString, how);
    KeyboardRoom r;
    QVERIFY(r.open());
    QQuickItem* row = r.view->row(11);
    QVERIFY(row);
    r.view->state->startReply(row->property("identityKey").toString());
    QVERIFY(r.view->state->composer()->replyShown());
    QQuickItem* cancel = nullptr;
    QVERIFY(waitFor([&] {
        cancel = PageView::visibleItem(r.view->scene.root(), QStringLiteral("room-reply-cancel"));
        return cancel != nullptr;
    }));
    if (how == QLatin1String("click")) {
        r.view->list->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(waitFor([&] { return r.listHoldsTheKeyboard(); }));
        QTest::mouseClick(&r.window(), Qt::LeftButton, {},
                          cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
    } else {
        cancel->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(cancel->hasActiveFocus());
        QTest::keyClick(&r.window(), how == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Space);
    }
    QVERIFY(waitFor([&] { return !r.view->state->composer()->replyShown(); }));
    QVERIFY2(waitFor([&] { return r.field()->hasActiveFocus(); }), qPrintable(r.focusText()));
    // What is typed next goes into the draft.
    const QString before = r.view->state->composer()->input()->text();
    QTest::keyClick(&r.window(), Qt::Key_B);
    QCOMPARE(r.view->state->composer()->input()->text(), before + QStringLiteral("b"));
}

void TstRoomPageKeyboard::aSentForwardGivesTheKeyboardBack_data()
{
    QTest::addColumn<bool>("bundle");
    QTest::newRow("one message, from its menu") << false;
    QTest::newRow("the selection as a bundle, from the selection bar") << true;
}

// The picker closes once the forward is sent. The keyboard goes back to what opened it, and where
// that has gone with the selection it ended (the selection bar's button), to the message list's
// current row: the keyboard stands somewhere the user can tell, and the ring marks it.
void TstRoomPageKeyboard::aSentForwardGivesTheKeyboardBack()
{
    QFETCH(bool, bundle);
    KeyboardRoom r;
    QVERIFY(r.open());
    QQuickWindow& window = r.window();
    if (bundle) {
        QVERIFY(r.view->state->enterMultiSelectionWithSeqs({9, 10, 11}));
        QQuickItem* button = nullptr;
        QVERIFY(waitFor([&] {
            button = PageView::visibleItem(r.view->scene.root(), QStringLiteral("room-forward-bundle"));
            return button != nullptr && button->isEnabled();
        }));
        button->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(button->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_Return);
    } else {
        r.view->list->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Up);
        QCOMPARE(r.currentRow()->objectName(), QStringLiteral("room-msg-11"));
        QTest::keyClick(&window, Qt::Key_Menu);
        QQuickItem* forward = nullptr;
        QVERIFY(waitFor([&] {
            forward = PageView::visibleItem(window.contentItem(), QStringLiteral("room-menu-forward"));
            return forward != nullptr;
        }));
        for (int press = 0; press < 10 && !forward->property("current").toBool(); ++press)
            QTest::keyClick(&window, Qt::Key_Down);
        QVERIFY(forward->property("current").toBool());
        QTest::keyClick(&window, Qt::Key_Return);
    }
    QVERIFY(waitFor([&] { return r.view->state->roomPicker()->current() != nullptr; }));
    QQuickItem* target = nullptr;
    QVERIFY(waitFor([&] {
        target = PageView::visibleItem(window.contentItem(), QStringLiteral("room-picker-row:r2"));
        return target != nullptr;
    }));
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    const QString endpoint =
        bundle ? QStringLiteral("/message.forward.bundle") : QStringLiteral("/message.forward");
    r.history.service.enqueuePost(endpoint,
                                  Json{{"target_message_id", 9}, {"room_seq", 3}, {"replayed", false}});
    QQuickItem* confirm = PageView::visibleItem(window.contentItem(), QStringLiteral("room-picker-confirm"));
    QVERIFY(confirm);
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
    QVERIFY(waitFor([&] { return r.view->state->roomPicker()->current() == nullptr; }));
    QCOMPARE(r.view->state->notice(), QStringLiteral("已转发"));
    QCOMPARE(r.view->state->selection()->active(), false);
    QVERIFY2(waitFor([&] { return r.listHoldsTheKeyboard(); }), qPrintable(r.focusText()));
    QVERIFY2(r.focused() == r.currentRow(), qPrintable(r.focusText()));
    // The arrows go on from there.
    const QQuickItem* before = r.currentRow();
    QTest::keyClick(&window, Qt::Key_Up);
    QVERIFY(waitFor([&] { return r.currentRow() != before && r.listHoldsTheKeyboard(); }));
}

// Tab from the control before the list, the list standing on its newest row (as it does when the
// room opens): the focus lands on that row, and it is the row a screen reader is told, not the
// list around it. Headless, Qt hands this focus on to the row by itself; in the running program
// the list itself took it and was told, which the keyboard walk scenario checks on the reader.
void TstRoomPageKeyboard::tabIntoTheListTellsItsCurrentRow()
{
    KeyboardRoom r;
    QVERIFY(r.open());
    FocusChain::installOn(&r.window());
    QQuickItem* list = r.view->list;
    // The list has had the keyboard once, and let it go.
    list->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(waitFor([&] { return r.listHoldsTheKeyboard(); }));
    QCOMPARE(r.currentRow()->objectName(), QStringLiteral("room-msg-12"));
    QQuickItem* info = r.view->item(QStringLiteral("room-info-button"));
    QVERIFY(info);
    info->forceActiveFocus(Qt::TabFocusReason);
    for (int press = 0; press < 40 && !list->hasActiveFocus(); ++press)
        QTest::keyClick(&r.window(), Qt::Key_Tab);
    QVERIFY2(list->hasActiveFocus(), qPrintable(r.focusText()));
    QQuickItem* row = r.currentRow();
    QCOMPARE(row->objectName(), QStringLiteral("room-msg-12"));
    QVERIFY2(r.focused() == row, qPrintable(r.focusText()));
    QVERIFY2(test::accessibleFocusTarget(r.window()) == row,
             qPrintable(test::accessibleFocusText(r.window())));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::ListItem);
    QVERIFY2(face->text(QAccessible::Name).endsWith(QStringLiteral("消息 12")),
             qPrintable(face->text(QAccessible::Name)));
    QVERIFY(face->state().focused);
    // Up from there moves the ring, and the focus with it.
    QTest::keyClick(&r.window(), Qt::Key_Up);
    QVERIFY(waitFor([&] { return r.currentRow() != row && r.focused() == r.currentRow(); }));
}

void TstRoomPageKeyboard::messageTextSelectsAndCopies()
{
    KeyboardRoom r;
    QVERIFY(r.open());
    QQuickItem* row = r.view->row(12);
    QVERIFY(row);
    QQuickItem* whole = PageView::visibleItem(row, QStringLiteral("room-message-text"));
    QVERIFY(whole);
    QQuickItem* text = PageView::visibleItem(whole, QStringLiteral("room-message-text-piece"));
    QVERIFY(text);
    QGuiApplication::clipboard()->clear();
    const qreal y = text->height() / 2;
    QTest::mousePress(&r.window(), Qt::LeftButton, {}, text->mapToScene(QPointF(1, y)).toPoint());
    for (qreal x = 8; x < text->width(); x += 8)
        QTest::mouseMove(&r.window(), text->mapToScene(QPointF(x, y)).toPoint());
    QTest::mouseRelease(&r.window(), Qt::LeftButton, {},
                        text->mapToScene(QPointF(text->width() - 1, y)).toPoint());
    QCOMPARE(text->property("selectedText").toString(), QStringLiteral("消息 12"));
    QTest::keyClick(&r.window(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("消息 12"));
}

QTEST_MAIN(TstRoomPageKeyboard)
#include "tst_room_page_keyboard.moc"

void TstRoomPageKeyboard::theEmojiPanelIsMadeWhenFirstOpened_data()
{
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("opened with the pointer") << false;
    QTest::newRow("opened from the keyboard") << true;
}

// The panel is made on its first opening, not with the page; from that first opening it is
// named for a screen reader, takes the keyboard when opened from it, puts the emoji picked in
// the draft and closes back to where the user was, and it is the same panel when opened again.
void TstRoomPageKeyboard::theEmojiPanelIsMadeWhenFirstOpened()
{
    QFETCH(bool, byKeyboard);
    KeyboardRoom r;
    QVERIFY(r.open());
    QVERIFY(waitFor([&] { return r.field() && r.field()->hasActiveFocus(); }));
    QVERIFY(!r.view->item(QStringLiteral("composer-emoji-panel")));
    QVERIFY(!r.view->item(QStringLiteral("composer-emoji-panel-inline")));
    QQuickItem* button = r.view->item(QStringLiteral("composer-emoji"));
    QVERIFY(button);
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
             QStringLiteral("选择表情"));
    const auto openPanel = [&] {
        if (byKeyboard) {
            button->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&r.window(), Qt::Key_Return);
        } else {
            r.view->click(QStringLiteral("composer-emoji"));
        }
    };
    const auto shownPanel = [&] {
        return PageView::visibleItem(r.window().contentItem(), QStringLiteral("composer-emoji-panel"));
    };

    openPanel();
    QVERIFY(waitFor([&] { return shownPanel() != nullptr; }));
    QPointer<QQuickItem> panel = shownPanel();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(panel.data());
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::Pane);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("表情选择面板"));
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
             QStringLiteral("收起表情面板"));
    QString picked;
    if (byKeyboard) {
        // The keyboard lands on an emoji of the panel; Return puts it in and the keyboard goes
        // back to the draft.
        QQuickItem* cell = r.focused();
        QVERIFY2(cell && r.holds(panel, cell) && cell->objectName().startsWith(QLatin1String("emoji-cell-")),
                 qPrintable(r.focusText()));
        QCOMPARE(QAccessible::queryAccessibleInterface(cell)->role(), QAccessible::Button);
        picked = cell->objectName().mid(int(qstrlen("emoji-cell-")));
        QTest::keyClick(&r.window(), Qt::Key_Return);
        QVERIFY(waitFor([&] { return r.field()->hasActiveFocus(); }));
    } else {
        // The pointer leaves the keyboard in the draft; a click on an emoji puts it in.
        QVERIFY(r.field()->hasActiveFocus());
        QQuickItem* cell = PageView::visibleItem(panel, QStringLiteral("emoji-cell-😀"));
        QVERIFY(cell);
        QCOMPARE(QAccessible::queryAccessibleInterface(cell)->role(), QAccessible::Button);
        QCOMPARE(QAccessible::queryAccessibleInterface(cell)->text(QAccessible::Name), QStringLiteral("😀"));
        picked = QStringLiteral("😀");
        const QPoint centre = cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint();
        QVERIFY(QRect(QPoint(0, 0), r.window().size()).contains(centre));
        QTest::mouseClick(&r.window(), Qt::LeftButton, {}, centre);
    }
    QCOMPARE(r.view->state->composer()->input()->text(), picked);
    QVERIFY(waitFor([&] { return shownPanel() == nullptr; }));

    // Opened again it is the panel already made; Escape, or a press beside it, closes it.
    openPanel();
    QVERIFY(waitFor([&] { return shownPanel() != nullptr; }));
    QCOMPARE(shownPanel(), panel.data());
    if (byKeyboard) {
        QVERIFY(waitFor([&] { return r.focused() && r.holds(panel, r.focused()); }));
        QTest::keyClick(&r.window(), Qt::Key_Escape);
        QVERIFY(waitFor([&] { return shownPanel() == nullptr; }));
        QVERIFY(waitFor([&] { return button->hasActiveFocus(); }));
    } else {
        QTest::mouseClick(&r.window(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(waitFor([&] { return shownPanel() == nullptr; }));
    }
    QCOMPARE(r.view->state->composer()->input()->text(), picked);
}

// An ordinary message's view makes no selection mark, recall line or send controls until it
// shows one, so a room's first screen makes only what it shows. Selecting makes the marks, and
// the view keeps its mark once the selection ends.
void TstRoomPageKeyboard::rowViewsMakeTheirMarksWhenSelectingStarts()
{
    KeyboardRoom r;
    QVERIFY(r.open());
    QQuickItem* row = r.view->row(11);
    QVERIFY(row);
    for (const QString& name : {QStringLiteral("room-select-check-11"), QStringLiteral("room-recalled-11"),
                                QStringLiteral("room-re-edit-11"), QStringLiteral("room-pending-clock")})
        QVERIFY2(!roomKbAnyItem(row, name), qPrintable(name));
    r.view->state->enterMultiSelection(120);
    QVERIFY(waitFor(
        [&] { return PageView::visibleItem(row, QStringLiteral("room-select-check-11")) != nullptr; }));
    QQuickItem* mark = roomKbAnyItem(row, QStringLiteral("room-select-check-11"));
    QVERIFY(mark);
    QCOMPARE(QAccessible::queryAccessibleInterface(mark)->role(), QAccessible::CheckBox);
    r.view->state->exitMultiSelection();
    QVERIFY(waitFor(
        [&] { return PageView::visibleItem(row, QStringLiteral("room-select-check-11")) == nullptr; }));
    QCOMPARE(roomKbAnyItem(row, QStringLiteral("room-select-check-11")), mark);
}
