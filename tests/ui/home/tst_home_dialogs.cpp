// The questions the home page asks (signing out, choosing a Pellum account book): their texts,
// answers and the dialogs that show them.
#include "ui/home/home_dialogs.h"
#include "ui/style/theme.h"

#include "../qml_scene.h"
#include "home_dialogs_fixture.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;

namespace {

// The expected wordings are spelled out here instead of being read from HomeDialogs, so a change
// of wording there fails these tests until it is repeated here. The first two each belong to one
// source; kDialogsOtherText is expected for local, for buildDefine and for no source at all.
const QString kDialogsStoreText = QStringLiteral("将清除本机登录凭据并断开连接，需重新登录。");
const QString kDialogsMemoryText =
    QStringLiteral("将退出当前登录并断开连接。本次会话仅保存在内存中，退出后需重新登录。");
const QString kDialogsOtherText =
    QStringLiteral("将退出当前登录并断开连接。外部开发凭据不会被删除，本次启动内不会再次自动登录。");

// The data rows name a source by text so that one of them can stand for "no source": the "none"
// row matches no branch and becomes nullopt. Any other unlisted name ends up the same way, without
// an error.
std::optional<CredSource> dialogsCredSource(const QString& name)
{
    if (name == QLatin1String("store"))
        return CredSource::store;
    if (name == QLatin1String("memory"))
        return CredSource::memory;
    if (name == QLatin1String("local"))
        return CredSource::local;
    if (name == QLatin1String("buildDefine"))
        return CredSource::buildDefine;
    return std::nullopt;
}

// The order and the ids both matter to the tests: chooseBook takes the position, the answer is the
// id. Position 1 therefore answers 202, and the option's item is named pellum-book-202.
QList<PellumAccessibleTenant> dialogsThreeBooks()
{
    return {
        PellumAccessibleTenant::create(101, QStringLiteral("杭州总店"), Json{{"bizUnitId", 101}}),
        PellumAccessibleTenant::create(202, QStringLiteral("广州分店"), Json{{"bizUnitId", 202}}),
        PellumAccessibleTenant::create(303, QStringLiteral("深圳批发部"), Json{{"bizUnitId", 303}}),
    };
}

// What a question's waiting step received, and whether it has received it yet.
struct DialogsOutcome {
    // Kept apart from the answer because an empty answer is a valid result: without this flag
    // "declined" and "still waiting" would look alike.
    bool done = false;
    // For a book question this is the chosen book's id. For a sign-out question it is 1 for yes
    // and empty for no.
    std::optional<qint64> answer;
};

// Both parameters are taken by value because this coroutine outlives the call that starts it. It
// suspends at co_await while the test goes on, and its own shared_ptr keeps the outcome alive even
// if a failed check ends the test first. Callers drop the returned task and watch `done` instead.
QCoro::Task<> dialogsCollectSignOut(QCoro::Task<bool> task, std::shared_ptr<DialogsOutcome> outcome)
{
    const bool yes = co_await std::move(task);
    // A refusal is stored as an empty answer, not as 0, so that both kinds of question can be
    // compared with the same "none" in answers().
    outcome->answer = yes ? std::optional<qint64>(1) : std::nullopt;
    // Set last, so that whoever sees `done` can read the final answer.
    outcome->done = true;
}

// The book counterpart of dialogsCollectSignOut, with the same lifetime rules. The id, or its
// absence, is passed on unchanged.
QCoro::Task<> dialogsCollectBook(QCoro::Task<std::optional<qint64>> task,
                                 std::shared_ptr<DialogsOutcome> outcome)
{
    outcome->answer = co_await std::move(task);
    outcome->done = true;
}

// Asks a question of `kind` ("signOut" or "book") and collects its answer.
std::shared_ptr<DialogsOutcome> dialogsAsk(HomeDialogs& dialogs, const QString& kind)
{
    auto outcome = std::make_shared<DialogsOutcome>();
    // Anything other than "signOut" asks the book question. The outcome is returned while the
    // question is still open; it fills in later, once the question has been answered and the event
    // loop has run.
    if (kind == QLatin1String("signOut"))
        dialogsCollectSignOut(dialogs.confirmSignOut(CredSource::store), outcome);
    else
        dialogsCollectBook(dialogs.choosePellumBook(dialogsThreeBooks()), outcome);
    return outcome;
}

// A colour `over` laid on `under` by its alpha, as the scene graph blends it.
QColor dialogsBlend(const QColor& over, const QColor& under)
{
    // Each channel is over * a + under * (1 - a). Black with an alpha of 0.25 on white gives 0 *
    // 0.25 + 1 * 0.75 = 0.75 per channel. The result is opaque, like a pixel of a window's
    // screenshot.
    const double a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a),
                            over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

// Allows a difference of 2 in each channel, since blending and rounding to 8 bits need not give
// the same number here and in the scene graph. A red of 100 matches 102 but not 103. Alpha is not
// compared.
bool dialogsNear(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

// Depth first, starting with `root` itself, so the first match in the order of the visual children
// wins. `root` must not be null; the result is null when no item has the name.
QQuickItem* dialogsFindItem(QQuickItem* root, const char* name)
{
    if (root->objectName() == QLatin1String(name))
        return root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = dialogsFindItem(child, name))
            return found;
    }
    return nullptr;
}

// Both dialogs are bound to the same HomeDialogs object, so a test asks its question in C++ and
// watches which dialog reacts. The root fills the window with the page colour, which is the colour
// the veil is blended with in the pixel checks.
const QByteArray kDialogsScene = R"(
import QtQuick
import Vandrel
Rectangle {
    anchors.fill: parent
    color: Theme.pageBackground
    HomeDialogs { id: questions; objectName: "home-dialogs" }
    SignOutDialog { dialogs: questions }
    PellumBookDialog { dialogs: questions }
}
)";

// The page's dialogs in a window, with the object that asks them.
struct DialogsScene {
    DialogsScene()
        : scene(kDialogsScene, QSize(720, 520))
    {
        // Each view test checks this pointer itself. A failed QVERIFY in here would leave only the
        // constructor, and the test would carry on.
        dialogs = scene.find<HomeDialogs>("home-dialogs");
    }

    // Items of a popup are shown on the window's overlay, and a repeater's items have no
    // object parent: looked for along the visual tree of the whole window.
    QQuickItem* overlayItem(const char* name) { return dialogsFindItem(scene.window().contentItem(), name); }
    // Searched along the object tree as a plain QObject, because a Qt Quick Controls popup is not
    // itself an item and so cannot be found by overlayItem().
    QObject* popup(const char* name) { return scene.root()->findChild<QObject*>(QString::fromLatin1(name)); }
    // A Qt Quick Controls popup counts as opened only when its enter transition has ended, and
    // stops counting as soon as the exit transition starts. Tests therefore wait for this value
    // instead of reading it right after a question. A popup that is not found counts as not shown.
    bool popupShown(const char* name)
    {
        QObject* found = popup(name);
        return found && found->property("opened").toBool();
    }
    void save(const QString& name)
    {
        // A failure here marks the test as failed but returns only from save(), so the remaining
        // steps of the test still run.
        QVERIFY(scene.window().grabWindow().save(dialogsScreenshotPath(scene.window(), name)));
    }

    // Has to be ready before the constructor's body looks for `dialogs`, which points to an object
    // inside this scene and is not deleted here.
    QmlScene scene;
    HomeDialogs* dialogs = nullptr;
};

} // namespace

// The first tests drive HomeDialogs directly, without a window; the view and gesture tests load
// kDialogsScene and use mouse and key events. The path is the same in both: a question returns a
// task, a collecting coroutine waits for it, an answer ends the question, and waitFor() runs the
// event loop until the outcome is done. Tests finish every question they open, so that no step is
// left waiting.
class TestHomeDialogs : public QObject {
    Q_OBJECT

public:
    // Before the application object: it takes the scene graph of this run.
    static void initMain() { vandrel::test::SceneGraphRun::prepare(); }

private Q_SLOTS:
    void signOutTextBySource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::newRow("store") << "store" << kDialogsStoreText;
        QTest::newRow("memory") << "memory" << kDialogsMemoryText;
        QTest::newRow("local") << "local" << kDialogsOtherText;
        QTest::newRow("buildDefine") << "buildDefine" << kDialogsOtherText;
        QTest::newRow("none") << "none" << kDialogsOtherText;
    }

    void signOutTextBySource()
    {
        QFETCH(QString, source);
        QFETCH(QString, text);
        HomeDialogs dialogs;
        // With no question open there is no text, which shows that the text checked below comes
        // from the question just asked.
        QCOMPARE(dialogs.signOutText(), QString());
        auto outcome = std::make_shared<DialogsOutcome>();
        dialogsCollectSignOut(dialogs.confirmSignOut(dialogsCredSource(source)), outcome);
        // The question is open as soon as confirmSignOut() has returned; no turn of the event loop
        // is needed.
        QVERIFY(dialogs.isSignOutOpen());
        QVERIFY(!dialogs.isBookChoiceOpen());
        QCOMPARE(dialogs.signOutText(), text);
        // The answer closes the question at once, while the waiting step gets it only later from
        // the event loop. Hence a direct check of the state, then a wait for the outcome.
        dialogs.answerSignOut(false);
        QVERIFY(!dialogs.isSignOutOpen());
        QVERIFY(waitFor([&outcome] { return outcome->done; }));
    }

    // Every way a question can end, and what its waiting step receives.
    void answers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<qint64>>("expected");
        // The value dialogsCollectSignOut stores for a yes. `none` covers every other ending:
        // declined, cancelled, dismissed, replaced or destroyed.
        const std::optional<qint64> yes = 1;
        const std::optional<qint64> none;
        QTest::newRow("sign-out: 退出") << "signOut"
                                        << "confirm" << yes;
        QTest::newRow("sign-out: 取消 or tap outside") << "signOut"
                                                       << "decline" << none;
        QTest::newRow("sign-out: a book's answer does not count") << "signOut"
                                                                  << "chooseFirstThenDecline" << none;
        QTest::newRow("sign-out: dismissAll") << "signOut"
                                              << "dismissAll" << none;
        QTest::newRow("sign-out: the dialogs go") << "signOut"
                                                  << "destroy" << none;
        // A newer question of either kind replaces the one on show, and the older one ends as if
        // it had been refused.
        QTest::newRow("sign-out: a newer sign-out question") << "signOut"
                                                             << "askSignOut" << none;
        QTest::newRow("sign-out: a newer book question") << "signOut"
                                                         << "askBook" << none;
        QTest::newRow("book: the second option") << "book"
                                                 << "chooseSecond" << std::optional<qint64>(202);
        QTest::newRow("book: the last option") << "book"
                                               << "chooseThird" << std::optional<qint64>(303);
        QTest::newRow("book: 取消") << "book"
                                    << "cancel" << none;
        QTest::newRow("book: a sign-out answer does not count") << "book"
                                                                << "confirmThenCancel" << none;
        // The ignored indexes come first and a valid one follows, so the expected 202 also shows
        // that the question survived them.
        QTest::newRow("book: an index out of range is ignored")
            << "book"
            << "chooseOutOfRangeThenSecond" << std::optional<qint64>(202);
        QTest::newRow("book: dismissAll") << "book"
                                          << "dismissAll" << none;
        QTest::newRow("book: the dialogs go") << "book"
                                              << "destroy" << none;
        QTest::newRow("book: a newer sign-out question") << "book"
                                                         << "askSignOut" << none;
        QTest::newRow("book: a newer book question") << "book"
                                                     << "askBook" << none;
    }

    void answers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, action);
        QFETCH(std::optional<qint64>, expected);

        // Held by pointer so that the "destroy" action can delete the object while its question is
        // still open.
        auto dialogs = std::make_unique<HomeDialogs>();
        QSignalSpy changes(dialogs.get(), &HomeDialogs::questionChanged);
        auto outcome = dialogsAsk(*dialogs, kind);
        // Stays null unless the action asks a second question. It has its own outcome, so the
        // tests can tell which of the two questions was answered.
        std::shared_ptr<DialogsOutcome> newer;

        if (action == QLatin1String("confirm")) {
            dialogs->answerSignOut(true);
        } else if (action == QLatin1String("decline")) {
            dialogs->answerSignOut(false);
        } else if (action == QLatin1String("chooseFirstThenDecline")) {
            // Index 0 would be valid for a list of books, but a sign-out question is open: it has
            // to stay open until its own kind of answer arrives.
            dialogs->chooseBook(0);
            QVERIFY(dialogs->isSignOutOpen());
            dialogs->answerSignOut(false);
        } else if (action == QLatin1String("dismissAll")) {
            dialogs->dismissAll();
        } else if (action == QLatin1String("destroy")) {
            // The step waiting on the task must still resume when the object goes away; otherwise
            // the wait for `done` below would run out.
            dialogs.reset();
        } else if (action == QLatin1String("askSignOut") || action == QLatin1String("askBook")) {
            newer = dialogsAsk(*dialogs, action == QLatin1String("askSignOut") ? QStringLiteral("signOut")
                                                                               : QStringLiteral("book"));
        } else if (action == QLatin1String("chooseSecond")) {
            dialogs->chooseBook(1);
        } else if (action == QLatin1String("chooseThird")) {
            dialogs->chooseBook(2);
        } else if (action == QLatin1String("cancel")) {
            dialogs->cancelBookChoice();
        } else if (action == QLatin1String("confirmThenCancel")) {
            // The reverse of the case above: a yes to signing out must neither close the list of
            // books nor count as a choice.
            dialogs->answerSignOut(true);
            QVERIFY(dialogs->isBookChoiceOpen());
            dialogs->cancelBookChoice();
        } else if (action == QLatin1String("chooseOutOfRangeThenSecond")) {
            // With three books the valid indexes are 0 to 2, so 3 is the first one past the end
            // and -1 the first one before the start. Both leave the question open, and index 1
            // then gives 202.
            dialogs->chooseBook(3);
            dialogs->chooseBook(-1);
            QVERIFY(dialogs->isBookChoiceOpen());
            dialogs->chooseBook(1);
        } else {
            // Stops a row whose action is misspelled, which would otherwise wait for an answer
            // nobody gives.
            QFAIL("unknown action");
        }

        // The step resumes from the event loop, never inside the call that answered.
        QVERIFY(!outcome->done);
        QVERIFY(waitFor([&outcome] { return outcome->done; }));
        QCOMPARE(outcome->answer, expected);

        // Null after "destroy": there is no state left to look at, and the outcome checked above
        // is all that counts.
        if (dialogs) {
            // The spy was connected before the question was asked, so asking counts as well. Only
            // a lower limit is checked; the tests do not fix how many signals one question sends.
            QVERIFY(changes.count() >= 1);
            if (newer) {
                // The newer question is the one on show, and still waits for its own answer.
                QCOMPARE(dialogs->isSignOutOpen(), action == QLatin1String("askSignOut"));
                QCOMPARE(dialogs->isBookChoiceOpen(), action == QLatin1String("askBook"));
                // Lets pending events run first. A newer question that had wrongly been ended with
                // the older one would otherwise still look unanswered here.
                drainEvents();
                QVERIFY(!newer->done);
                dialogs->dismissAll();
                QVERIFY(waitFor([&newer] { return newer->done; }));
                QCOMPARE(newer->answer, std::nullopt);
            }
            // However the question ended, nothing stays open and the options are empty again,
            // ready for the next question.
            QVERIFY(!dialogs->isSignOutOpen());
            QVERIFY(!dialogs->isBookChoiceOpen());
            QVERIFY(dialogs->bookOptions().isEmpty());
        }
    }

    // A second answer, of either kind, changes nothing that was already answered.
    void answersArriveOnce()
    {
        HomeDialogs dialogs;
        auto signOut = dialogsAsk(dialogs, QStringLiteral("signOut"));
        // The yes is followed by a no and a dismissal before the event loop runs. If a later
        // answer could replace a waiting one, the outcome would be empty instead of 1.
        dialogs.answerSignOut(true);
        dialogs.answerSignOut(false);
        dialogs.dismissAll();
        QVERIFY(waitFor([&signOut] { return signOut->done; }));
        QCOMPARE(signOut->answer, std::optional<qint64>(1));

        auto book = dialogsAsk(dialogs, QStringLiteral("book"));
        // The first choice, index 0, gives 101. Index 2 would have given 303 and the cancellation
        // an empty answer, so each possible overwrite would show. Asking on the same object also
        // shows that it can be used again after an answered question.
        dialogs.chooseBook(0);
        dialogs.chooseBook(2);
        dialogs.cancelBookChoice();
        QVERIFY(waitFor([&book] { return book->done; }));
        QCOMPARE(book->answer, std::optional<qint64>(101));
    }

    void bookOptionsFollowTheBooks()
    {
        HomeDialogs dialogs;
        QVERIFY(dialogs.bookOptions().isEmpty());
        auto book = dialogsAsk(dialogs, QStringLiteral("book"));
        const QVariantList options = dialogs.bookOptions();
        QCOMPARE(options.size(), 3);
        const QStringList labels{QStringLiteral("杭州总店"), QStringLiteral("广州分店"),
                                 QStringLiteral("深圳批发部")};
        // A key is "pellum-book-" followed by the book's id. pellumBookDialogView() finds the
        // options on screen by these same names.
        const QStringList keys{QStringLiteral("pellum-book-101"), QStringLiteral("pellum-book-202"),
                               QStringLiteral("pellum-book-303")};
        // For i = 1 the option has index 1, the label 广州分店 and the key pellum-book-202. The index
        // is the number chooseBook() expects, so it must follow the order of the books given.
        for (int i = 0; i < options.size(); ++i) {
            const QVariantMap option = options.at(i).toMap();
            QCOMPARE(option.value(QStringLiteral("index")).toInt(), i);
            QCOMPARE(option.value(QStringLiteral("label")).toString(), labels.at(i));
            QCOMPARE(option.value(QStringLiteral("key")).toString(), keys.at(i));
        }
        dialogs.dismissAll();
        QVERIFY(waitFor([&book] { return book->done; }));
    }

    // One row for each different text: buildDefine and a missing source share the text of "local",
    // and signOutTextBySource() covers them without a window.
    void signOutDialogView_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shot");
        QTest::newRow("store") << "store" << kDialogsStoreText << "home-sign-out-store.png";
        QTest::newRow("memory") << "memory" << kDialogsMemoryText << "home-sign-out-memory.png";
        QTest::newRow("local") << "local" << kDialogsOtherText << "home-sign-out-other.png";
    }

    void signOutDialogView()
    {
        QFETCH(QString, source);
        QFETCH(QString, text);
        QFETCH(QString, shot);
        DialogsScene f;
        QVERIFY(f.dialogs);
        // Input events and screenshots need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&f.scene.window()));
        QVERIFY(!f.popupShown("sign-out-dialog"));

        auto outcome = std::make_shared<DialogsOutcome>();
        dialogsCollectSignOut(f.dialogs->confirmSignOut(dialogsCredSource(source)), outcome);
        QVERIFY(waitFor([&f] { return f.popupShown("sign-out-dialog"); }));
        // Looked up only once the popup is open, because a popup's items join the window's visual
        // tree when it is shown.
        auto* title = f.overlayItem("sign-out-dialog-title");
        auto* body = f.overlayItem("sign-out-dialog-text");
        auto* cancel = f.overlayItem("sign-out-dialog-cancel");
        auto* confirm = f.overlayItem("sign-out-dialog-confirm");
        QVERIFY(title && body && cancel && confirm);
        QCOMPARE(title->property("text").toString(), QStringLiteral("退出登录"));
        QCOMPARE(body->property("text").toString(), text);
        QVERIFY(cancel->width() >= 76 && cancel->height() >= 44);
        QVERIFY(confirm->width() >= 76 && confirm->height() >= 44);
        // "取消" comes first, "退出" after it on the same line.
        QVERIFY(cancel->mapToScene(QPointF(0, 0)).x() < confirm->mapToScene(QPointF(0, 0)).x());
        QCOMPARE(cancel->mapToScene(QPointF(0, 0)).y(), confirm->mapToScene(QPointF(0, 0)).y());

        // One screenshot serves the three colour checks below, so they all describe the same
        // frame.
        const QImage image = f.scene.window().grabWindow();
        // The veil darkens the page by 32 % black; the confirming button is near black.
        QVERIFY(dialogsNear(image.pixelColor(4, 4), dialogsBlend(Theme::scrim(), Theme::pageBackground())));
        // A point 8 from the left edge at half height, which is (8, 22) in a button 44 high. It
        // samples the button's fill and keeps away from the label in the middle.
        const QPoint confirmCorner = confirm->mapToScene(QPointF(8, confirm->height() / 2)).toPoint();
        QVERIFY(dialogsNear(image.pixelColor(confirmCorner), Theme::inkFill()));
        const QPoint cancelCorner = cancel->mapToScene(QPointF(8, cancel->height() / 2)).toPoint();
        QVERIFY(dialogsNear(image.pixelColor(cancelCorner), Theme::background()));
        f.save(shot);

        // Under the pointer the outlined button turns light grey.
        QTest::mouseMove(&f.scene.window(), dialogsCentreOf(cancel));
        // A new screenshot is taken on each try, since the hover colour needs at least one more
        // frame. The pointer is at the centre, but the colour is still read at the corner, clear
        // of the label.
        QVERIFY(waitFor([&] {
            const QImage hovered = f.scene.window().grabWindow();
            return dialogsNear(hovered.pixelColor(cancelCorner), Theme::hoverFill());
        }));

        QTest::mouseClick(&f.scene.window(), Qt::LeftButton, {}, dialogsCentreOf(confirm));
        QVERIFY(waitFor([&outcome] { return outcome->done; }));
        QCOMPARE(outcome->answer, std::optional<qint64>(1));
        // The answer can arrive before the popup has closed, so its closing is waited for
        // separately.
        QVERIFY(waitFor([&f] { return !f.popupShown("sign-out-dialog"); }));
    }

    // Which gesture answers what, once the dialog is on show.
    void signOutDialogGestures_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("signOut");
        QTest::newRow("取消") << "cancel" << false;
        QTest::newRow("a tap outside") << "outside" << false;
        QTest::newRow("Esc") << "escape" << false;
        // The default action destroys nothing: Enter keeps the identity and its credentials.
        QTest::newRow("Enter") << "enter" << false;
        QTest::newRow("keypad Enter") << "keypadEnter" << false;
        // Reaching "退出" on purpose still signs out from the keyboard.
        QTest::newRow("Tab to 退出, then Enter") << "tabToConfirm" << true;
        QTest::newRow("退出") << "confirm" << true;
    }

    void signOutDialogGestures()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, signOut);
        DialogsScene f;
        QVERIFY(f.dialogs);
        QVERIFY(QTest::qWaitForWindowExposed(&f.scene.window()));
        auto outcome = std::make_shared<DialogsOutcome>();
        dialogsCollectSignOut(f.dialogs->confirmSignOut(CredSource::memory), outcome);
        QVERIFY(waitFor([&f] { return f.popupShown("sign-out-dialog"); }));
        QQuickWindow& window = f.scene.window();

        if (gesture == QLatin1String("cancel"))
            QTest::mouseClick(&window, Qt::LeftButton, {},
                              dialogsCentreOf(f.overlayItem("sign-out-dialog-cancel")));
        else if (gesture == QLatin1String("confirm"))
            QTest::mouseClick(&window, Qt::LeftButton, {},
                              dialogsCentreOf(f.overlayItem("sign-out-dialog-confirm")));
        else if (gesture == QLatin1String("outside"))
            QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(10, 10));
        else if (gesture == QLatin1String("escape"))
            QTest::keyClick(&window, Qt::Key_Escape);
        else if (gesture == QLatin1String("keypadEnter"))
            QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
        else if (gesture == QLatin1String("tabToConfirm")) {
            // The number of Tab presses is not fixed: the loop stops as soon as "退出" has the focus
            // and gives up after four. The comparison after it makes sure that Return is not sent
            // to some other item.
            QQuickItem* confirm = f.overlayItem("sign-out-dialog-confirm");
            for (int i = 0; i < 4 && window.activeFocusItem() != confirm; ++i)
                QTest::keyClick(&window, Qt::Key_Tab);
            QCOMPARE(window.activeFocusItem(), confirm);
            QTest::keyClick(&window, Qt::Key_Return);
        } else {
            // The "enter" row ends up here, as would any gesture not named above. Key_Return is
            // the main Enter key, Key_Enter the one on the keypad, and the two are tested
            // separately.
            QTest::keyClick(&window, Qt::Key_Return);
        }

        QVERIFY(waitFor([&outcome] { return outcome->done; }));
        // A refusal is an empty answer, so having a value at all means signing out.
        QCOMPARE(outcome->answer.has_value(), signOut);
        QVERIFY(!f.dialogs->isSignOutOpen());
        QVERIFY(waitFor([&f] { return !f.popupShown("sign-out-dialog"); }));

        // A later question shows the dialog again.
        auto again = std::make_shared<DialogsOutcome>();
        // Esc or a tap outside may close the popup from its own side. Asking again shows that the
        // dialog still follows the question afterwards.
        dialogsCollectSignOut(f.dialogs->confirmSignOut(CredSource::store), again);
        QVERIFY(waitFor([&f] { return f.popupShown("sign-out-dialog"); }));
        f.dialogs->dismissAll();
        QVERIFY(waitFor([&again] { return again->done; }));
    }

    void pellumBookDialogView()
    {
        DialogsScene f;
        QVERIFY(f.dialogs);
        QVERIFY(QTest::qWaitForWindowExposed(&f.scene.window()));
        auto outcome = std::make_shared<DialogsOutcome>();
        dialogsCollectBook(f.dialogs->choosePellumBook(dialogsThreeBooks()), outcome);
        QVERIFY(waitFor([&f] { return f.popupShown("pellum-book-dialog"); }));
        QVERIFY(!f.popupShown("sign-out-dialog"));
        auto* title = f.overlayItem("pellum-book-dialog-title");
        auto* cancel = f.overlayItem("pellum-book-dialog-cancel");
        QVERIFY(title && cancel);
        QCOMPARE(title->property("text").toString(), QStringLiteral("选择Pellum账套"));
        // The options are created from the list of books, so the last one is waited for before the
        // three are looked up.
        QVERIFY(waitFor([&f] { return f.overlayItem("pellum-book-303") != nullptr; }));
        QQuickItem* first = f.overlayItem("pellum-book-101");
        QQuickItem* second = f.overlayItem("pellum-book-202");
        QQuickItem* third = f.overlayItem("pellum-book-303");
        QVERIFY(first && second && third);
        // The books in their order, then "取消" below them.
        // (The column lays its options out at the next polish.)
        QVERIFY(waitFor([&] {
            return first->mapToScene(QPointF(0, 0)).y() < second->mapToScene(QPointF(0, 0)).y()
                   && second->mapToScene(QPointF(0, 0)).y() < third->mapToScene(QPointF(0, 0)).y();
        }));
        // The third option's lower edge, its top plus its height, may touch the top of "取消" but
        // not go past it.
        QVERIFY(third->mapToScene(QPointF(0, third->height())).y() <= cancel->mapToScene(QPointF(0, 0)).y());
        QVERIFY(cancel->width() >= 76 && cancel->height() >= 44);
        // Searched inside the third option, because the name carries no book id and a search of
        // the whole window would stop at the first match.
        QQuickItem* chevron = dialogsFindItem(third, "pellum-book-chevron");
        QVERIFY(chevron);
        QVERIFY(waitFor([&] {
            return vandrel::test::sceneShowsColour(f.scene.window(), chevron, Theme::textSecondary());
        }));
        const QImage image = f.scene.window().grabWindow();
        QVERIFY(dialogsNear(image.pixelColor(4, 4), dialogsBlend(Theme::scrim(), Theme::pageBackground())));
        f.save(QStringLiteral("home-pellum-books.png"));

        // A tap outside does not close it, nor does Enter pick a book the user did not choose.
        QTest::mouseClick(&f.scene.window(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::keyClick(&f.scene.window(), Qt::Key_Return);
        // Gives the tap and the key time to take effect; without it the three checks below could
        // pass before anything had happened.
        drainEvents();
        QVERIFY(!outcome->done);
        QVERIFY(f.popupShown("pellum-book-dialog"));
        QVERIFY(f.dialogs->isBookChoiceOpen());

        // The same dialog still takes a real choice after the ignored input: the second option
        // answers 202.
        QTest::mouseClick(&f.scene.window(), Qt::LeftButton, {}, dialogsCentreOf(second));
        QVERIFY(waitFor([&outcome] { return outcome->done; }));
        QCOMPARE(outcome->answer, std::optional<qint64>(202));
        QVERIFY(waitFor([&f] { return !f.popupShown("pellum-book-dialog"); }));

        // "取消" gives nothing.
        auto cancelled = std::make_shared<DialogsOutcome>();
        dialogsCollectBook(f.dialogs->choosePellumBook(dialogsThreeBooks()), cancelled);
        QVERIFY(waitFor([&f] { return f.popupShown("pellum-book-dialog"); }));
        // Looked up again for the second showing instead of relying on the item found during the
        // first.
        cancel = f.overlayItem("pellum-book-dialog-cancel");
        QVERIFY(cancel);
        QTest::mouseClick(&f.scene.window(), Qt::LeftButton, {}, dialogsCentreOf(cancel));
        QVERIFY(waitFor([&cancelled] { return cancelled->done; }));
        QCOMPARE(cancelled->answer, std::nullopt);
    }
};

// QTEST_MAIN finds initMain() by its name and calls it before it creates the application. As the
// class is declared in a .cpp file with Q_OBJECT, its moc output has to be included below.
QTEST_MAIN(TestHomeDialogs)
#include "tst_home_dialogs.moc"
