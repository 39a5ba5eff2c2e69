// Each room's unsent draft waits for it while other rooms show. Through the room page over the
// drafts as the messages pane holds them, typed into with real key events: the text with its
// mention, the quote and a staged image come back with their room, the caret where it was, and
// a kept draft holds its draft lease as the composer on screen does. A send still under way
// when its room is left lands in the kept draft. The drafts alone: what is worth keeping, whose
// drafts they are, and that their files go with them.
#include "base/activity/activity_registry.h"
#include "room_page_fixture.h"
#include "scene_graph_run.h"
#include "ui/room/room_composer_session.h"
#include "ui/room/room_draft_shelf.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;
using vandrel::test::SceneGraphRun;

namespace {

const QString kOtherRoom = QStringLiteral("r2");

// The room page as the messages pane shows it: made anew for each room, over the pane's drafts,
// inside the application's activity registry scope.
const QByteArray kDraftsScene = R"(
import QtQuick
import Vandrel
ActivityRegistryScope {
    id: scope

    property QtObject controller
    readonly property RoomDraftShelf shelf: draftShelf
    readonly property Item page: loader.item

    anchors.fill: parent

    RoomDraftShelf {
        id: draftShelf

        registry: scope.registry
    }

    Loader {
        id: loader

        anchors.fill: parent
        active: false
        sourceComponent: RoomPage {
            title: "面料采购群"
            controller: scope.controller
            drafts: draftShelf
        }
    }

    onControllerChanged: {
        loader.active = false
        loader.active = scope.controller !== null
    }
}
)";

int openDrafts() { return ActivityRegistry::instance().snapshot().draftCount; }

// A small picture the application owns, as a pasted image would be.
LocalFile draftImage(const QString& path)
{
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(QColor(0x4A, 0x7B, 0x9D));
    image.save(path, "PNG");
    return LocalFile{.path = path,
                     .name = QFileInfo(path).fileName(),
                     .size = QFileInfo(path).size(),
                     .mime = QStringLiteral("image/png")};
}

struct DraftsFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    QTemporaryDir files;
    PageHistoryService history;
    std::unique_ptr<PageRoom> first;
    std::unique_ptr<PageRoom> second;
    std::unique_ptr<test::QmlScene> scene;

    DraftsFixture()
    {
        Log::resetForTesting();
        history.fill(12);
        first = std::make_unique<PageRoom>(history);
        second = std::make_unique<PageRoom>(history, QStringLiteral("仓库群"), RoomUploadLegs{},
                                            [](RoomChatSetup& setup) { setup.roomId = kOtherRoom; });
        scene = std::make_unique<test::QmlScene>(kDraftsScene, QSize(960, 760));
    }
    ~DraftsFixture()
    {
        scene.reset();
        first.reset();
        second.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        Log::resetForTesting();
    }

    RoomDraftShelf* shelf() const { return scene->root()->property("shelf").value<RoomDraftShelf*>(); }
    QQuickItem* page() const { return scene->root()->property("page").value<QQuickItem*>(); }
    RoomPageState* pageState() const
    {
        return page() ? page()->property("pageState").value<RoomPageState*>() : nullptr;
    }
    RoomComposerSession* composer() const { return pageState() ? pageState()->composer() : nullptr; }
    QQuickItem* field() const
    {
        return page() ? PageView::visibleItem(page(), QStringLiteral("composer-text-edit")) : nullptr;
    }
    QQuickItem* visible(const QString& name) const
    {
        return page() ? PageView::visibleItem(page(), name) : nullptr;
    }

    // Shows `room` as the pane does, the page of the room before gone.
    [[nodiscard]] bool show(PageRoom* room)
    {
        scene->root()->setProperty("controller", QVariant::fromValue(static_cast<QObject*>(
                                                     room ? room->controller.get() : nullptr)));
        drainEvents();
        if (!room)
            return page() == nullptr;
        return waitFor([this] { return field() != nullptr && field()->hasActiveFocus(); });
    }
    void click(QQuickItem* item)
    {
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, centre);
    }
    // Types `text` into whatever has the keyboard, one key at a time.
    void type(const QString& text)
    {
        for (const QChar c : text) {
            const char ascii = c.unicode() < 0x80 ? char(c.unicode()) : 0;
            const Qt::Key key = ascii ? Qt::Key(QTest::asciiToKey(ascii)) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, &scene->window(), key, QString(c), Qt::NoModifier);
        }
    }
    QString fieldText() const { return field() ? field()->property("text").toString() : QString(); }
    // An image staged in the composer at its caret; its path.
    QString stage(const QString& name)
    {
        const QString path = files.filePath(name);
        return composer()->input()->insertAttachmentAtCursor(InlineAttachment::of(draftImage(path)))
                   ? path
                   : QString();
    }
    [[nodiscard]] bool save(const QString& name)
    {
        const QString path = SceneGraphRun::screenshotPath(scene->window(), name);
        return !path.isEmpty() && scene->window().grabWindow().save(path);
    }
};

// One scripted send: it ends when the test says how.
class ScriptedSend : public QObject {
    Q_OBJECT
public:
    std::optional<ImInlineSendOutcome> outcome;
    int calls = 0;

    void answer(ImInlineSendOutcome given)
    {
        outcome = std::move(given);
        Q_EMIT answered();
        drainEvents();
    }

    RoomComposerSession::InlineSend send()
    {
        return [this](std::vector<InlineSegment>, std::optional<ImReplyDraft>,
                      std::shared_ptr<InlineUploadedImages>) {
            ++calls;
            return waitForAnswer(this);
        };
    }

Q_SIGNALS:
    void answered();

private:
    static QCoro::Task<ImInlineSendOutcome> waitForAnswer(ScriptedSend* script)
    {
        while (!script->outcome)
            co_await qCoro(script, &ScriptedSend::answered);
        co_return *script->outcome;
    }
};

// A row of someone else's message, as a reply starts from.
RoomChatRow draftReplyRow(bool mine)
{
    RoomChatRow row;
    row.seq = 9;
    row.msgId = 90;
    row.mine = mine;
    row.senderPrincipal = mine ? kPageMe : QStringLiteral("staff:21");
    row.text = QStringLiteral("样衣寄出了吗");
    row.msgType = QStringLiteral("text");
    return row;
}

} // namespace

class TstRoomDrafts : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void aRoomsDraftComesBackWithTheRoom();
    void aSendUnderWayLandsInTheKeptDraft_data();
    void aSendUnderWayLandsInTheKeptDraft();
    void aPageGivenItsDraftsLaterHandsTheFieldOver();
    void whatTheDraftsKeep_data();
    void whatTheDraftsKeep();
    void theDraftsBelongToWhoWroteThem_data();
    void theDraftsBelongToWhoWroteThem();
};

void TstRoomDrafts::aRoomsDraftComesBackWithTheRoom()
{
    DraftsFixture f;
    QCOMPARE(openDrafts(), 0);
    f.first->attachAll();
    QVERIFY(f.show(f.first.get()));

    // In the first room: a quote with its @-mention, typed words and a pasted picture.
    f.composer()->startReply(draftReplyRow(false), QStringLiteral("老李"));
    f.type(QStringLiteral("面料今天到 ok"));
    const QString image = f.stage(QStringLiteral("样衣.png"));
    QVERIFY(!image.isEmpty());
    const QString written = f.composer()->input()->text();
    QCOMPARE(written, QStringLiteral("@老李 面料今天到 ok") + QChar(0xFFFC));
    const QString quote = f.composer()->replyText();
    QCOMPARE(quote, QStringLiteral("回复 老李: 样衣寄出了吗"));
    QCOMPARE(f.composer()->mentionSpans().size(), 1);
    QCOMPARE(openDrafts(), 1);

    // Another room: an empty composer there; the first room's draft waits, its lease held.
    QVERIFY(f.show(f.second.get()));
    QVERIFY(f.shelf()->keeps(kPageRoom));
    QCOMPARE(f.composer()->input()->text(), QString());
    QVERIFY(!f.composer()->replyShown());
    QVERIFY(f.visible(QStringLiteral("room-reply-bar")) == nullptr);
    QVERIFY(QFile::exists(image));
    QCOMPARE(openDrafts(), 1);
    f.type(QStringLiteral("x"));
    QCOMPARE(f.composer()->input()->text(), QStringLiteral("x"));
    QCOMPARE(openDrafts(), 2);

    // Back in the first room: all of it, on screen, the caret after it.
    QVERIFY(f.show(f.first.get()));
    QVERIFY(!f.shelf()->keeps(kPageRoom));
    QVERIFY(f.shelf()->keeps(kOtherRoom));
    QCOMPARE(f.composer()->input()->text(), written);
    QCOMPARE(f.fieldText(), written);
    QCOMPARE(f.composer()->input()->attachmentCount(), 1);
    QCOMPARE(f.composer()->input()->attachments().front().file.path, image);
    QCOMPARE(f.composer()->replyText(), quote);
    QVERIFY(f.visible(QStringLiteral("room-reply-bar")) != nullptr);
    QCOMPARE(f.composer()->mentionSpans().size(), 1);
    QCOMPARE(openDrafts(), 2);
    f.type(QStringLiteral("!"));
    QCOMPARE(f.composer()->input()->text(), written + QStringLiteral("!"));
    f.scene->window().grabWindow();
    QVERIFY(f.save(QStringLiteral("room-draft-restored")));

    // Signed out: every draft goes, with its picture and its lease.
    f.shelf()->clear();
    QVERIFY(f.show(nullptr));
    drainEvents();
    QCOMPARE(f.shelf()->keptCount(), 0);
    QVERIFY(!QFile::exists(image));
    QCOMPARE(openDrafts(), 0);
}

void TstRoomDrafts::aSendUnderWayLandsInTheKeptDraft_data()
{
    QTest::addColumn<bool>("sent");
    QTest::newRow("it went: nothing is kept") << true;
    QTest::newRow("it failed: the draft waits") << false;
}

void TstRoomDrafts::aSendUnderWayLandsInTheKeptDraft()
{
    QFETCH(bool, sent);
    DraftsFixture f;
    QVERIFY(f.show(f.first.get()));
    ScriptedSend script;
    f.composer()->setInlineSendForTesting(script.send());
    f.type(QStringLiteral("sent later"));
    const QString image = f.stage(QStringLiteral("a.png"));
    f.composer()->send();
    QCOMPARE(script.calls, 1);
    QVERIFY(f.composer()->sending());

    // The room is left while its send runs: the draft waits with it.
    QVERIFY(f.show(f.second.get()));
    QVERIFY(f.shelf()->keeps(kPageRoom));
    QVERIFY(QFile::exists(image));

    script.answer(sent ? ImInlineSendOutcome::success()
                       : ImInlineSendOutcome::refused(QStringLiteral("网络不可用")));
    drainEvents();
    QCOMPARE(f.shelf()->keeps(kPageRoom), !sent);
    QCOMPARE(QFile::exists(image), !sent);
    QCOMPARE(openDrafts(), sent ? 0 : 1);

    QVERIFY(f.show(f.first.get()));
    QCOMPARE(f.composer()->input()->text(), sent ? QString() : QStringLiteral("sent later") + QChar(0xFFFC));
    QVERIFY(!f.composer()->sending());
    QVERIFY(f.show(nullptr));
}

void TstRoomDrafts::aPageGivenItsDraftsLaterHandsTheFieldOver()
{
    // A page shown before it has the drafts writes into its own composer; once given them, the
    // field edits the room's kept one alone.
    DraftsFixture f;
    PageView view;
    QVERIFY(view.state);
    view.show(f.first->controller.get());
    QQuickItem* field = view.item(QStringLiteral("composer-text-edit"));
    QVERIFY(field);
    view.click(QStringLiteral("composer-text-edit"));
    QVERIFY(waitFor([&] { return field->hasActiveFocus(); }));
    RoomComposerSession* own = view.state->composer();
    QTest::keyClick(&view.scene.window(), 'a');
    QCOMPARE(own->input()->text(), QStringLiteral("a"));

    RoomDraftShelf shelf;
    view.state->setDrafts(&shelf);
    RoomComposerSession* kept = view.state->composer();
    QVERIFY(kept != own);
    QCOMPARE(kept->input()->editor(), field);
    QCOMPARE(own->input()->editor(), nullptr);
    QTest::keyClick(&view.scene.window(), 'b');
    QCOMPARE(kept->input()->text(), QStringLiteral("b"));
    QCOMPARE(own->input()->text(), QStringLiteral("a"));

    // Without them again, the page's own composer comes back with what it had; the kept one
    // waits.
    view.state->setDrafts(nullptr);
    QCOMPARE(view.state->composer(), own);
    QVERIFY(shelf.keeps(kPageRoom));
    QCOMPARE(field->property("text").toString(), QStringLiteral("a"));
}

void TstRoomDrafts::whatTheDraftsKeep_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("reply");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("leased");

    QTest::newRow("nothing") << QString() << false << false << false << false;
    QTest::newRow("words") << QStringLiteral("明天发货") << false << false << true << true;
    QTest::newRow("a picture alone") << QString() << true << false << true << true;
    // Nothing to send yet, but what the user put there comes back.
    QTest::newRow("spaces and a line break") << QStringLiteral("  \n ") << false << false << true << false;
    QTest::newRow("a quote alone") << QString() << false << true << true << false;
}

void TstRoomDrafts::whatTheDraftsKeep()
{
    QFETCH(QString, text);
    QFETCH(bool, image);
    QFETCH(bool, reply);
    QFETCH(bool, kept);
    QFETCH(bool, leased);
    QTemporaryDir files;
    ActivityRegistry registry;
    RoomDraftShelf shelf;
    shelf.setRegistry(&registry);
    QObject page;

    RoomComposerSession* session = shelf.borrow(kPageRoom, kPageMe, &page);
    session->input()->replaceText(text);
    QString path;
    if (image) {
        path = files.filePath(QStringLiteral("a.png"));
        QVERIFY(session->input()->insertAttachmentAtCursor(InlineAttachment::of(draftImage(path))));
    }
    if (reply)
        session->startReply(draftReplyRow(true), QStringLiteral("我"));
    // Lent to a page, the composer's lease is the page's.
    QCOMPARE(shelf.leaseCount(), 0);

    QPointer<RoomComposerSession> given(session);
    shelf.giveBack(session, &page);
    drainEvents();
    QCOMPARE(shelf.keeps(kPageRoom), kept);
    QCOMPARE(shelf.keptCount(), kept ? 1 : 0);
    QCOMPARE(shelf.leaseCount(), leased ? 1 : 0);
    QCOMPARE(registry.snapshot().draftCount, leased ? 1 : 0);
    QCOMPARE(given.isNull(), !kept);

    // Borrowed again, it is the same composer, and its lease is the page's once more.
    QObject next;
    RoomComposerSession* again = shelf.borrow(kPageRoom, kPageMe, &next);
    QCOMPARE(again == given.data(), kept);
    QCOMPARE(again->input()->text(), kept ? text + (image ? QString(QChar(0xFFFC)) : QString()) : QString());
    QCOMPARE(again->replyShown(), kept && reply);
    QCOMPARE(registry.snapshot().draftCount, 0);
    if (image)
        QVERIFY(QFile::exists(path));
}

void TstRoomDrafts::theDraftsBelongToWhoWroteThem_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the same person opens another room") << QStringLiteral("same") << true;
    QTest::newRow("someone else signs in") << QStringLiteral("other") << false;
    QTest::newRow("messaging ends") << QStringLiteral("clear") << false;
    QTest::newRow("the drafts end") << QStringLiteral("end") << false;
}

void TstRoomDrafts::theDraftsBelongToWhoWroteThem()
{
    QFETCH(QString, how);
    QFETCH(bool, kept);
    QTemporaryDir files;
    ActivityRegistry registry;
    auto shelf = std::make_unique<RoomDraftShelf>();
    shelf->setRegistry(&registry);
    QObject page;
    RoomComposerSession* session = shelf->borrow(kPageRoom, kPageMe, &page);
    const QString path = files.filePath(QStringLiteral("a.png"));
    session->input()->replaceText(QStringLiteral("给王总的报价"));
    QVERIFY(session->input()->insertAttachmentAtCursor(InlineAttachment::of(draftImage(path))));
    shelf->giveBack(session, &page);
    QCOMPARE(registry.snapshot().draftCount, 1);

    QObject next;
    if (how == QLatin1String("same"))
        shelf->giveBack(shelf->borrow(kOtherRoom, kPageMe, &next), &next);
    else if (how == QLatin1String("other"))
        shelf->giveBack(shelf->borrow(kOtherRoom, QStringLiteral("staff:someone-else"), &next), &next);
    else if (how == QLatin1String("clear"))
        shelf->clear();
    else
        shelf.reset();
    drainEvents();

    if (shelf)
        QCOMPARE(shelf->keeps(kPageRoom), kept);
    QCOMPARE(QFile::exists(path), kept);
    QCOMPARE(registry.snapshot().draftCount, kept ? 1 : 0);
}

QTEST_MAIN(TstRoomDrafts)
#include "tst_room_drafts.moc"
