// The room composer's sends. Against scripted outcomes: what a sent draft clears, what a failed
// one keeps (text, images, files and what was uploaded), the notices, a send that throws, one
// send at a time, the files of a page that went meanwhile. Against a real room over the loopback
// IM service: an image the room cannot send after its upload keeps the draft; a send shows once
// (its pending row becomes the server's message) and is never lost (a failed one keeps its row
// with "重发", whose tap sends it again).
#include "base/app_paths.h"
#include "net/im/im_client.h"
#include "records/json_input.h"
#include "room_page_fixture.h"
#include "ui/room/room_composer_session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;

Q_DECLARE_METATYPE(vandrel::ImInlineSendOutcome)

namespace {

// One scripted inline send: what the session handed over, and the outcome the test gives back.
struct SendingCall {
    std::vector<InlineSegment> segments;
    std::shared_ptr<InlineUploadedImages> uploaded;
    std::optional<ImInlineSendOutcome> outcome;
    bool fail = false;
};

class SendingScript : public QObject {
    Q_OBJECT
public:
    QList<std::shared_ptr<SendingCall>> calls;

    // Ends the last call: its outcome, or an exception where `fail` is set.
    void answer(ImInlineSendOutcome outcome)
    {
        calls.last()->outcome = std::move(outcome);
        Q_EMIT answered();
        drainEvents();
    }
    void failLast()
    {
        calls.last()->fail = true;
        Q_EMIT answered();
        drainEvents();
    }

Q_SIGNALS:
    void answered();
};

QCoro::Task<ImInlineSendOutcome> sendingScripted(SendingScript* script, std::shared_ptr<SendingCall> call)
{
    while (!call->outcome && !call->fail)
        co_await qCoro(script, &SendingScript::answered);
    if (call->fail)
        throw std::runtime_error("send exploded");
    co_return *call->outcome;
}

// A session over a scripted send, its images real files of a private folder.
struct SendingFixture {
    QTemporaryDir dir;
    SendingScript script;
    QStringList notices;
    RoomComposerSession session{[this](const QString& text) { notices.append(text); }, nullptr};

    SendingFixture()
    {
        session.setInlineSendForTesting([this](std::vector<InlineSegment> segments,
                                               std::optional<ImReplyDraft>,
                                               std::shared_ptr<InlineUploadedImages> uploaded) {
            auto call = std::make_shared<SendingCall>();
            call->segments = std::move(segments);
            call->uploaded = std::move(uploaded);
            script.calls.append(call);
            return sendingScripted(&script, call);
        });
    }

    InlineImageController* input() { return session.input(); }

    // An image file of the draft, placed at the caret.
    QString addImage(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(QByteArray(64, 'x'));
        file.close();
        const LocalFile local{.path = path, .name = name, .size = 64, .mime = QStringLiteral("image/png")};
        return input()->insertAttachmentAtCursor(InlineAttachment::of(local)) ? path : QString();
    }
    void type(const QString& text) { input()->insertEmoji(text); }
};

QString sendingSegmentsText(const std::vector<InlineSegment>& segments)
{
    QStringList parts;
    for (const InlineSegment& segment : segments) {
        if (const auto* text = std::get_if<InlineTextSegment>(&segment))
            parts.append(text->text);
        else
            parts.append(std::get<InlineImageSegment>(segment).attachment.file.name);
    }
    return parts.join(QLatin1Char('|'));
}

// A text field of a frame the client sent.
QString sendingFrameField(const QString& frame, const char* key)
{
    const std::optional<Json> json = parseOutsideJson(frame.toUtf8());
    if (!json || !json->contains(key) || !(*json)[key].is_string())
        return {};
    return QString::fromStdString((*json)[key].get<std::string>());
}

// The room over the loopback service, its images uploaded at once by the document service.
QCoro::Task<InlineImageUpload> sendingDocUpload(QString, QString fileName, QString, RoomUploadLegs::Progress,
                                                std::optional<ImUploadCancelToken>)
{
    co_return InlineImageUpload{.docId = QStringLiteral("doc-") + fileName.left(8),
                                .url = QStringLiteral("https://docs.example/d/1")};
}

struct SendingPageFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    QTemporaryDir home;
    PageHistoryService history;
    std::unique_ptr<PageRoom> room;
    std::unique_ptr<PageView> view;

    SendingPageFixture()
    {
        Log::resetForTesting();
        AppPaths::setRootOverride(home.path());
        history.fill(3);
        history.service.http.setFallback(
            "POST", QStringLiteral("/im/ws.ticket"),
            FakeHttpServer::Reply::json(200, Json{{"ticket", "t-page"}, {"expires_in_seconds", 600}}));
        room = std::make_unique<PageRoom>(history, QStringLiteral("面料采购群"),
                                          RoomUploadLegs{.docUpload = sendingDocUpload});
    }
    ~SendingPageFixture()
    {
        view.reset();
        room.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        AppPaths::setRootOverride(QString());
        Log::resetForTesting();
    }

    [[nodiscard]] bool open()
    {
        room->attachAll();
        if (!waitFor([&] { return room->controller->connected(); }))
            return false;
        view = std::make_unique<PageView>();
        if (!view->state)
            return false;
        view->show(room->controller.get());
        return QTest::qWaitForWindowExposed(&view->scene.window());
    }
    RoomComposerSession* composer() const { return view->state->composer(); }
    QStringList rowKeys() const
    {
        QStringList keys;
        const RoomMessageListModel* rows = view->state->rows();
        for (int i = 0; i < rows->rowCount(); ++i)
            keys.append(rows->data(rows->index(i), RoomMessageListModel::RowKeyRole).toString());
        return keys;
    }
};

} // namespace

class TstRoomPageSending : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSentDraftIsClearedAndItsImagesDeleted();
    void aFailedSendKeepsTheDraft_data();
    void aFailedSendKeepsTheDraft();
    void aFailedImageIsUploadedAgainAloneOnTheNextSend();
    void aSendThatThrowsKeepsTheDraft();
    void oneSendAtATimeAndNothingToSend();
    void aPageThatWentDeletesTheFilesOfItsSend();
    void imagesTakenOutAndAnotherRoomDeleteTheirFiles();
    void anImageTheRoomCannotSendKeepsTheDraft();
    void aSendShowsOnceAndAFailedOneKeepsItsRow();
    void theDesktopCardHeightIsKeptForTheNextPage();
    void sendingWaitsForALiveRoom();
    void aTappedThumbnailShowsItsImage();
};

void TstRoomPageSending::aSentDraftIsClearedAndItsImagesDeleted()
{
    SendingFixture f;
    f.type(QStringLiteral("看下这两张 "));
    const QString first = f.addImage(QStringLiteral("a.png"));
    f.type(QStringLiteral(" 和 "));
    const QString second = f.addImage(QStringLiteral("b.png"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    f.session.send();
    QVERIFY(f.session.sending());
    QCOMPARE(f.script.calls.size(), 1);
    QCOMPARE(sendingSegmentsText(f.script.calls.first()->segments),
             QStringLiteral("看下这两张|a.png|和|b.png"));
    // Nothing cleans up the files a send still reads.
    QCOMPARE(f.session.inFlightFiles(), (QSet<QString>{first, second}));

    f.script.calls.first()->uploaded->insert({f.input()->attachments().front().identity,
                                              InlineImageUpload{QStringLiteral("d1"), QStringLiteral("u1")}});
    f.script.answer(ImInlineSendOutcome::success());
    QVERIFY(!f.session.sending());
    QCOMPARE(f.input()->text(), QString());
    QCOMPARE(f.input()->attachmentCount(), 0);
    QVERIFY(!QFile::exists(first));
    QVERIFY(!QFile::exists(second));
    QVERIFY(f.session.uploaded().empty());
    QVERIFY(f.session.inFlightFiles().isEmpty());
    QVERIFY(f.notices.isEmpty());
}

void TstRoomPageSending::aFailedSendKeepsTheDraft_data()
{
    QTest::addColumn<ImInlineSendOutcome>("outcome");
    QTest::addColumn<QString>("notice");
    QTest::newRow("second image") << ImInlineSendOutcome::imageFailed(2, QStringLiteral("网络不稳定"))
                                  << QStringLiteral("第 2 张图发送失败：网络不稳定");
    QTest::newRow("an image without a reason")
        << ImInlineSendOutcome::imageFailed(1, QString()) << QStringLiteral("第 1 张图发送失败：请重试");
    QTest::newRow("room closed") << ImInlineSendOutcome::closed() << QStringLiteral("会话已关闭");
    QTest::newRow("refused") << ImInlineSendOutcome::refused(QStringLiteral("你已不在这个房间"))
                             << QStringLiteral("你已不在这个房间");
    QTest::newRow("no reason") << ImInlineSendOutcome{} << QStringLiteral("发送失败");
}

void TstRoomPageSending::aFailedSendKeepsTheDraft()
{
    QFETCH(ImInlineSendOutcome, outcome);
    QFETCH(QString, notice);
    SendingFixture f;
    f.type(QStringLiteral("样品"));
    const QString first = f.addImage(QStringLiteral("a.png"));
    const QString second = f.addImage(QStringLiteral("b.png"));
    const QString text = f.input()->text();

    f.session.send();
    f.script.answer(outcome);
    QCOMPARE(f.notices, QStringList{notice});
    QVERIFY(!f.session.sending());
    QCOMPARE(f.input()->text(), text);
    QCOMPARE(f.input()->attachmentCount(), 2);
    QVERIFY(QFile::exists(first));
    QVERIFY(QFile::exists(second));
    QVERIFY(f.session.inFlightFiles().isEmpty());
}

void TstRoomPageSending::aFailedImageIsUploadedAgainAloneOnTheNextSend()
{
    SendingFixture f;
    f.addImage(QStringLiteral("a.png"));
    f.addImage(QStringLiteral("b.png"));
    f.addImage(QStringLiteral("c.png"));
    const InlineAttachmentKey firstKey = f.input()->attachments().at(0).identity;
    const InlineAttachmentKey thirdKey = f.input()->attachments().at(2).identity;

    f.session.send();
    // The room uploaded the first and third and failed on the second.
    f.script.calls.last()->uploaded->insert(
        {firstKey, InlineImageUpload{QStringLiteral("d1"), QStringLiteral("u1")}});
    f.script.calls.last()->uploaded->insert(
        {thirdKey, InlineImageUpload{QStringLiteral("d3"), QStringLiteral("u3")}});
    f.script.answer(ImInlineSendOutcome::imageFailed(2, QStringLiteral("上传超时")));
    QCOMPARE(f.notices, QStringList{QStringLiteral("第 2 张图发送失败：上传超时")});

    f.session.send();
    QCOMPARE(f.script.calls.size(), 2);
    // The same record goes with the next send, so only the second image is uploaded again.
    const InlineUploadedImages& kept = *f.script.calls.last()->uploaded;
    QCOMPARE(kept.size(), std::size_t(2));
    QVERIFY(kept.contains(firstKey) && kept.contains(thirdKey));
    f.script.answer(ImInlineSendOutcome::success());
    QCOMPARE(f.input()->attachmentCount(), 0);
}

void TstRoomPageSending::aSendThatThrowsKeepsTheDraft()
{
    SendingFixture f;
    f.type(QStringLiteral("报价单"));
    const QString image = f.addImage(QStringLiteral("a.png"));
    QCoro::Task<> sending = f.session.sendDraft();
    QVERIFY(f.session.sending());
    f.script.failLast();
    // The error goes on to whoever started the send.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(std::move(sending)));
    QVERIFY(!f.session.sending());
    QVERIFY(f.session.inFlightFiles().isEmpty());
    QCOMPARE(f.input()->attachmentCount(), 1);
    QVERIFY(f.input()->text().startsWith(QStringLiteral("报价单")));
    QVERIFY(QFile::exists(image));
    QVERIFY(f.notices.isEmpty());
}

void TstRoomPageSending::oneSendAtATimeAndNothingToSend()
{
    SendingFixture f;
    f.type(QStringLiteral("  \n "));
    f.session.send();
    QVERIFY(f.script.calls.isEmpty());

    f.type(QStringLiteral("好"));
    f.session.setImageDropBusy(true);
    QVERIFY(!f.session.sendEnabled());
    f.session.send();
    QVERIFY(f.script.calls.isEmpty());

    f.session.setImageDropBusy(false);
    QVERIFY(f.session.sendEnabled());
    f.session.send();
    f.session.send();
    QCOMPARE(f.script.calls.size(), 1);
    QCOMPARE(sendingSegmentsText(f.script.calls.first()->segments), QStringLiteral("好"));
    f.script.answer(ImInlineSendOutcome::success());
    QCOMPARE(f.input()->text(), QString());
}

void TstRoomPageSending::aPageThatWentDeletesTheFilesOfItsSend()
{
    SendingFixture f;
    const QString sent = f.addImage(QStringLiteral("a.png"));
    f.session.send();
    // An image added while the send runs is not part of it.
    const QString later = f.addImage(QStringLiteral("b.png"));
    f.session.dispose();
    // The page's end leaves the files the send still reads.
    QVERIFY(QFile::exists(sent));
    QVERIFY(!QFile::exists(later));
    f.script.answer(ImInlineSendOutcome::imageFailed(1, QStringLiteral("x")));
    QVERIFY(!QFile::exists(sent));
    QVERIFY(f.notices.isEmpty());
}

void TstRoomPageSending::imagesTakenOutAndAnotherRoomDeleteTheirFiles()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    SendingFixture f;
    f.type(QStringLiteral("ab"));
    const QString first = f.addImage(QStringLiteral("a.png"));
    const QString second = f.addImage(QStringLiteral("b.png"));
    f.session.send();
    f.script.calls.last()->uploaded->insert({f.input()->attachments().at(0).identity,
                                             InlineImageUpload{QStringLiteral("d1"), QStringLiteral("u1")}});
    f.script.answer(ImInlineSendOutcome::imageFailed(2, QString()));

    // A secondary tap on the first thumbnail takes it out: its file and its upload go.
    Q_EMIT f.input()->attachmentSecondaryTapped(0);
    QCOMPARE(f.input()->attachmentCount(), 1);
    QVERIFY(!QFile::exists(first));
    QVERIFY(f.session.uploaded().empty());
    QVERIFY(QFile::exists(second));

    // The room opened again (a new controller of the same room) goes on with the draft; another
    // room on the same page starts from nothing.
    PageHistoryService history;
    PageRoom one(history);
    PageRoom reopened(history);
    PageRoom other(history, QStringLiteral("另一个群"), RoomUploadLegs{},
                   [](RoomChatSetup& setup) { setup.roomId = QStringLiteral("r2"); });
    f.session.setController(one.controller.get());
    QVERIFY(QFile::exists(second));
    f.session.setController(reopened.controller.get());
    QVERIFY(QFile::exists(second));
    QCOMPARE(f.input()->attachmentCount(), 1);
    f.session.setController(other.controller.get());
    QVERIFY(!QFile::exists(second));
    QCOMPARE(f.input()->text(), QString());
    QCOMPARE(f.input()->attachmentCount(), 0);
}

void TstRoomPageSending::anImageTheRoomCannotSendKeepsTheDraft()
{
    SendingPageFixture f;
    QVERIFY(f.open());
    QVERIFY(f.composer()->sendEnabled());
    const QString path = f.home.filePath(QStringLiteral("shot.png"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, 'x'));
    }
    // A name so long that the message's file metadata would pass what receivers take.
    const QString longName = QString(3000, QChar(u'长')) + QStringLiteral(".png");
    InlineImageController* input = f.composer()->input();
    input->insertEmoji(QStringLiteral("截图 "));
    QVERIFY(input->insertAttachmentAtCursor(InlineAttachment::of(
        LocalFile{.path = path, .name = longName, .size = 64, .mime = QStringLiteral("image/png")})));
    const QString text = input->text();

    awaitTask(f.composer()->sendDraft());
    QCOMPARE(f.view->state->notice(), QStringLiteral("第 1 张图发送失败：") + kRoomFileNameTooLongText);
    // Nothing went out, and nothing of the draft was lost.
    QVERIFY(f.history.service.sendFrames().isEmpty());
    QCOMPARE(input->text(), text);
    QCOMPARE(input->attachmentCount(), 1);
    QVERIFY(QFile::exists(path));
    QCOMPARE(f.composer()->uploaded().size(), std::size_t(1));
}

void TstRoomPageSending::aSendShowsOnceAndAFailedOneKeepsItsRow()
{
    SendingPageFixture f;
    QVERIFY(f.open());
    InlineImageController* input = f.composer()->input();

    input->insertEmoji(QStringLiteral("样衣今天寄出"));
    f.view->click(QStringLiteral("composer-send"));
    QVERIFY(waitFor([&] { return f.history.service.sendFrames().size() == 1; }));
    QCOMPARE(input->text(), QString());
    const QString clientId = sendingFrameField(f.history.service.sendFrames().first(), "corr_id");
    QCOMPARE(f.rowKeys().first(), QStringLiteral("room-pending-") + clientId);
    QVERIFY(waitFor([&] { return f.view->item(QStringLiteral("room-pending-") + clientId) != nullptr; }));

    // The server's copy replaces the pending row: one row for the send.
    Json copy = pageMessageJson(4, pageMorning(), "staff:me", "text", "样衣今天寄出");
    copy["corr_id"] = clientId.toStdString();
    f.history.service.ws.sendText(pageLiveFrame(copy));
    QVERIFY(waitFor([&] { return f.rowKeys().first() == QLatin1String("room-msg-4"); }));
    QCOMPARE(f.rowKeys().count(QStringLiteral("room-msg-4")), 1);
    QVERIFY(!f.rowKeys().join(QLatin1Char(',')).contains(QStringLiteral("room-pending-")));

    // A send the server never answers fails, and keeps its row with "重发".
    input->insertEmoji(QStringLiteral("到了吗"));
    f.view->click(QStringLiteral("composer-send"));
    QVERIFY(waitFor([&] { return f.history.service.sendFrames().size() == 2; }));
    const QString unanswered = sendingFrameField(f.history.service.sendFrames().last(), "corr_id");
    f.clock.advance(RoomChatController::echoTimeout);
    const QString retryKey = QStringLiteral("room-retry-") + unanswered;
    QVERIFY(waitFor([&] { return f.view->item(retryKey) != nullptr; }));
    QCOMPARE(f.rowKeys().first(), QStringLiteral("room-pending-") + unanswered);
    QCOMPARE(f.room->controller->rows().last().state, RoomRowState::failed);
    QCOMPARE(f.room->controller->rows().last().text, QStringLiteral("到了吗"));

    // The room's channel may have been replaced while the clock moved on. Its next attempt waits on
    // the test's clock, and on a busy machine the socket may close only after the advance ended:
    // move the clock on by a whole backoff while no attempt has connected for a second.
    QElapsedTimer sinceNudge;
    sinceNudge.start();
    QVERIFY(waitFor(
        [&] {
            if (f.room->controller->connected())
                return true;
            if (sinceNudge.hasExpired(1000)) {
                f.clock.advance(ImClient::kMaxBackoff);
                sinceNudge.restart();
            }
            return f.room->controller->connected();
        },
        std::chrono::seconds(30)));
    f.view->click(retryKey);
    QVERIFY(waitFor([&] { return f.history.service.sendFrames().size() == 3; }));
    QCOMPARE(sendingFrameField(f.history.service.sendFrames().last(), "text"), QStringLiteral("到了吗"));
    // Sent again as a new send: still one row for it.
    QCOMPARE(f.room->controller->rows().size(), 5);
}

void TstRoomPageSending::theDesktopCardHeightIsKeptForTheNextPage()
{
    SendingPageFixture f;
    QVERIFY(f.open());
    QCOMPARE(f.composer()->desktopHeight(), QVariant());
    const QString file = AppPaths::documents() + QStringLiteral("/composer_height.json");
    QVERIFY(!QFile::exists(file));

    // The card's handle chose a height: shown at once and stored.
    QObject* composerState =
        f.view->item(QStringLiteral("room-composer"))->property("composerState").value<QObject*>();
    QVERIFY(composerState);
    QMetaObject::invokeMethod(composerState, "desktopHeightChosen", Q_ARG(QVariant, QVariant(320.0)));
    QCOMPARE(f.composer()->desktopHeight(), QVariant(320.0));
    QVERIFY(waitFor([&] { return QFile::exists(file); }));

    // The next page starts with it.
    f.view = std::make_unique<PageView>();
    QVERIFY(f.view->state);
    f.view->show(f.room->controller.get());
    QVERIFY(waitFor([&] { return f.composer()->desktopHeight() == QVariant(320.0); }));
    QCOMPARE(f.view->item(QStringLiteral("desktop-chat-composer"))->height(), 320.0);

    // Back to the default: the stored height goes.
    f.composer()->chooseDesktopHeight(QVariant());
    QCOMPARE(f.composer()->desktopHeight(), QVariant());
    QVERIFY(waitFor([&] { return !QFile::exists(file); }));
}

void TstRoomPageSending::sendingWaitsForALiveRoom()
{
    SendingPageFixture f;
    f.view = std::make_unique<PageView>();
    QVERIFY(f.view->state);
    // Shown before the room's channel connects: nothing may be sent yet.
    f.view->show(f.room->controller.get());
    QVERIFY(QTest::qWaitForWindowExposed(&f.view->scene.window()));
    f.composer()->input()->insertEmoji(QStringLiteral("在吗"));
    QVERIFY(!f.composer()->sendEnabled());
    QVERIFY(!f.view->item(QStringLiteral("composer-send"))->isEnabled());
    f.view->click(QStringLiteral("composer-send"));
    drainEvents();
    QVERIFY(f.history.service.sendFrames().isEmpty());
    QCOMPARE(f.composer()->input()->text(), QStringLiteral("在吗"));

    f.room->attachAll();
    QVERIFY(waitFor([&] { return f.composer()->sendEnabled(); }));
    QVERIFY(waitFor([&] { return f.view->item(QStringLiteral("composer-send"))->isEnabled(); }));
    f.view->click(QStringLiteral("composer-send"));
    QVERIFY(waitFor([&] { return f.history.service.sendFrames().size() == 1; }));
}

// A click on an inline thumbnail in the page's composer shows that image over the window;
// closing it gives the composer its focus and caret back. A right click takes the image out.
void TstRoomPageSending::aTappedThumbnailShowsItsImage()
{
    SendingPageFixture f;
    QVERIFY(f.open());
    const QString path = f.home.filePath(QStringLiteral("swatch.png"));
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(0xc2, 0x5e, 0x3f));
    QVERIFY(picture.save(path));
    InlineImageController* input = f.composer()->input();
    QVERIFY(
        input->insertAttachmentAtCursor(InlineAttachment::of(LocalFile{.path = path,
                                                                       .name = QStringLiteral("swatch.png"),
                                                                       .size = QFileInfo(path).size(),
                                                                       .mime = QStringLiteral("image/png")},
                                                             1.6)));
    input->insertEmoji(QStringLiteral(" 面料颜色"));
    QQuickItem* editor = f.view->item(QStringLiteral("composer-text-edit"));
    QVERIFY(editor);
    QQuickWindow* window = &f.view->scene.window();
    window->requestActivate();
    editor->forceActiveFocus();
    // Where the thumbnail is drawn in the editor.
    QPointF onImage(-1, -1);
    QVERIFY(waitFor([&] {
        for (int y = 0; y < 60 && onImage.x() < 0; y += 2) {
            for (int x = 0; x < 120 && onImage.x() < 0; x += 2) {
                if (input->attachmentAt(x, y) == 0)
                    onImage = QPointF(x + 4, y + 4);
            }
        }
        return onImage.x() >= 0;
    }));
    QCOMPARE(input->attachmentAt(onImage.x(), onImage.y()), 0);

    QTest::mouseClick(window, Qt::LeftButton, {}, editor->mapToScene(onImage).toPoint());
    QQuickItem* preview = nullptr;
    QVERIFY(waitFor([&] {
        preview = PageView::visibleItem(window->contentItem(), QStringLiteral("image-preview-viewport"));
        return preview && preview->property("phase").toString() == QLatin1String("ready");
    }));
    QQuickItem* shown = PageView::visibleItem(preview, QStringLiteral("image-preview-file-image"));
    QVERIFY(shown);
    QCOMPARE(shown->property("sourceSize").toSize().isValid(), true);
    QCOMPARE(input->attachmentCount(), 1);
    const qsizetype caret = input->selectionStart();

    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(waitFor([&] {
        return !PageView::visibleItem(window->contentItem(), QStringLiteral("image-preview-viewport"));
    }));
    QVERIFY(waitFor([&] { return editor->hasActiveFocus(); }));
    QCOMPARE(input->selectionStart(), caret);
    QCOMPARE(input->attachmentCount(), 1);
    QVERIFY(QFile::exists(path));

    // The right button takes the image out, its file with it.
    QTest::mouseClick(window, Qt::RightButton, {}, editor->mapToScene(onImage).toPoint());
    QVERIFY(waitFor([&] { return input->attachmentCount() == 0; }));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!PageView::visibleItem(window->contentItem(), QStringLiteral("image-preview-viewport")));
}

QTEST_MAIN(TstRoomPageSending)
#include "tst_room_page_sending.moc"
