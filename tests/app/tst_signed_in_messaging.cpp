// A signed-in CRM identity's messaging on the home page, through the real objects: the stored
// session is restored and confirmed by the loopback identity service, the messaging session
// starts against the loopback IM service, its unread count reaches the host over the real
// desktop-status channel, a room's socket opens, and the sign-out takes it all down again.

#include "app/desktop_channels.h"
#include "base/app_paths.h"
#include "base/log/log.h"
#include "records/identity/login_result.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/roomlist/im_read_cursor_store.h"
#include "state/roomlist/im_store.h"
#include "state/session/provider_credential_scope.h"
#include "state/session/provider_selection_store.h"
#include "ui/desktop/desktop_profile_card_state.h"
#include "ui/home/home_page_state.h"

#include "fake_im_service.h"
#include "in_memory_secure_storage.h"
#include "scoped_im_url_allow_lists.h"
#include "test_wait.h"

#include "channels/channel_hub.h"
#include "channels/method_channel.h"

#include "../net/upload/doc_upload_test_rig.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

using SignedInReply = FakeHttpServer::Reply;

// Four tests drive one real home page from a stored sign-in to the end of its messaging, each in
// its own way: sign-out, shell inputs, provider switch, page disposal. A fifth changes the profile
// through the same session. Each test builds a SignedInPage, which prepares files, loopback
// services and host channels before it creates the page, and then calls signInAndOpenARoom before
// looking at anything. Page and test meet at a shared ChannelHub: the page's bridges talk on the
// library end and the fixture records on the host end. What the page sends over HTTP and the
// socket is read back from the fake services.
const QString kSignedInIdentityPath = QStringLiteral("/quorlin/api.do");

// Serves twice, as the identity inside the stored login and as the service's answer to auth-me, so
// the confirmation agrees with what was restored. The sub "staff:7" is repeated in cursorFile(),
// and the two must stay equal.
Json signedInMe()
{
    return Json{
        {"principal", {{"sub", "staff:7"}, {"principal_type", "staff"}, {"staff_id", 7}, {"name", "张三"}}},
        {"roles", Json::array({"staff"})},
        {"capabilities", {{"im", true}, {"lumadeck", false}}}};
}

// The id doubles as the title. last_seq is fixed at 5, the position the tests pass to markRead to
// read a room to its end.
Json signedInRoom(const char* id, qint64 unread)
{
    return Json{{"room_id", id},
                {"title", id},
                {"direct_peer_principal", nullptr},
                {"direct_peer_avatar_url", nullptr},
                {"direct_peer_signature", nullptr},
                {"room_type", "group"},
                {"scene", "chat"},
                {"phase", "active"},
                {"group_role", nullptr},
                {"last_seq", 5},
                {"unread_message_count", unread},
                {"mention_me_unread_seq", nullptr},
                {"mention_all_unread_seq", nullptr},
                {"updated_at", "2026-03-14T09:00:00Z"},
                {"pinned_at", nullptr},
                {"muted", false},
                {"hidden", false},
                {"terminal", nullptr}};
}

// Taking the result by value keeps it in the coroutine's own frame. The handlers can then stay
// ordinary lambdas that do their recording before the task is made, with no captures used inside a
// coroutine.
QCoro::Task<channels::MethodResult> answerHostNow(channels::MethodResult result) { co_return result; }

// Finishes both calls at once with an empty snapshot, so push never holds up the start or the
// shutdown.
class QuietSignedInPushBridge final : public PushPlatformBridge {
public:
    QCoro::Task<PushDeviceSnapshot> prepare(bool) override { co_return PushDeviceSnapshot{}; }
    QCoro::Task<> dispose() override { co_return; }
};

void serveIdentityAndMessages(FakeImService& service)
{
    // Both identity operations post to the same path and are told apart only by the apiKey form
    // field.
    service.http.setHandler([](const FakeHttpServer::Request& request) {
        if (request.path != kSignedInIdentityPath)
            return SignedInReply::json(404, Json{{"error", "no"}});
        const QString operation = request.formValue(QStringLiteral("apiKey"));
        if (operation == QLatin1String("nv-quorlin-auth-me"))
            return SignedInReply::json(200, Json{{"code", 0}, {"data", signedInMe()}});
        if (operation == QLatin1String("nv-quorlin-auth-tokenExchange"))
            return SignedInReply::json(
                200, Json{{"code", 0},
                          {"data", Json{{"access_token", "room-token-1"},
                                        {"audience", "room-service"},
                                        {"expires_in", 3600},
                                        {"scope", "im.read im.write agent.discover agent.room.manage"}}}});
        // An unknown operation is refused in the body, with a code other than 0, while the HTTP
        // status stays 200.
        return SignedInReply::json(200, Json{{"code", 1}, {"msg", "unknown"}});
    });
    // The unread counts 2 and 3 add up to the 5 that the tests expect on the host badge and in the
    // shell's rows. Change them together. r1 comes first because a test expects it in the front
    // row.
    service.http.setFallback(
        "GET", QStringLiteral("/im/room.list.v2"),
        SignedInReply::json(200,
                            Json{{"schema_version", 2},
                                 {"server_time", "2026-03-14T10:00:00Z"},
                                 {"rooms", Json::array({signedInRoom("r1", 2), signedInRoom("r2", 3)})}}));
    service.http.setFallback("GET", QStringLiteral("/im/history.paginate"),
                             SignedInReply::json(200, R"({"messages":[],"has_more":false})"));
    service.http.setFallback("GET", QStringLiteral("/im/member.list"), SignedInReply::json(200, "[]"));
    service.http.setFallback("GET", QStringLiteral("/im/profile.get"),
                             SignedInReply::json(200, Json{{"principal", "staff:7"}}));
    service.http.setFallback("POST", QStringLiteral("/im/ws.ticket"),
                             SignedInReply::json(200, Json{{"ticket", "t-1"}, {"expires_in_seconds", 60}}));
}

// The signed-in page: everything above set up, the start run, the session loaded with room r1's
// socket open.
struct SignedInPage {
    // Members are destroyed in reverse order, so the directory, the services and the hub outlive
    // the page that uses them. Keep page below them.
    QTemporaryDir root;
    // Read while the members are initialised, before the constructor's body points HOME at the
    // temporary directory.
    QByteArray savedHome = qgetenv("HOME");
    FakeImService service;
    // The document service the profile card's avatar goes up to.
    FakeHttpServer documents;
    // Shared with the page's environment, so the page finds the login that the constructor saved
    // here.
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    channels::ChannelHub hub;
    // Counts in order of arrival; the tests look at the first, the last and whether a value ever
    // came.
    QList<qint64> hostCounts;
    int readerClears = 0;
    std::unique_ptr<channels::MethodChannel> status;
    std::unique_ptr<channels::MethodChannel> reader;
    std::unique_ptr<HomePageState> page;
    // Borrowed from page and gone after page.reset(). It is still read after page->dispose(), to
    // see that the store has been let go.
    HomeMessagingWiring* messaging = nullptr;

    // Leaves the page built but not started, so a test can still set up service replies before
    // signInAndOpenARoom runs.
    SignedInPage()
    {
        // Both redirections come before the first store is made, so that what the stores write
        // lands in the temporary directory and not in the home of whoever runs the tests.
        AppPaths::setRootOverride(root.path());
        qputenv("HOME", root.path().toUtf8());
        serveIdentityAndMessages(service);
        // The login carries the loopback service's address, which is how the restored session
        // comes to be confirmed there.
        const LoginResult stored = LoginResult::v2(
            QStringLiteral("app-session-7"), service.url(kSignedInIdentityPath).toString(), signedInMe());
        // A failed QVERIFY would only leave the constructor and let the test go on with a
        // half-built fixture, so this ends the process instead. The scope is a temporary that
        // lives until awaitTask has returned.
        if (!awaitTask(ProviderCredentialScope::create(BusinessProviderCode::crm, storage)
                           ->crmAppSessionStore()
                           .save(stored)))
            qFatal("the stored sign-in could not be written");
        // The build lets the user choose; the remembered choice is CRM.
        awaitTask(ProviderSelectionStore().save(BusinessProviderCode::crm));
        // The host's handlers are in place before the page exists, so even the first count it
        // sends is recorded.
        status = std::make_unique<channels::MethodChannel>(hub.hostEnd(),
                                                           MethodChannelDesktopStatusBridge::kChannelName);
        // Records the count of whatever call arrives on this channel, without looking at the
        // method's name.
        status->setMethodCallHandler([this](channels::MethodCall call) {
            hostCounts.append(call.arguments().toMap().value(QStringLiteral("unread_count")).toInt());
            return answerHostNow(channels::MethodResult::success());
        });
        reader = std::make_unique<channels::MethodChannel>(
            hub.hostEnd(), MethodChannelDesktopLargeTextReaderBridge::kChannelName);
        // Counts only "clear", but answers true to every call.
        reader->setMethodCallHandler([this](channels::MethodCall call) {
            if (call.method() == QLatin1String("clear"))
                ++readerClears;
            return answerHostNow(channels::MethodResult::success(channels::ChannelValue(true)));
        });

        HomePageEnvironment environment;
        environment.providerConfigRaw = QString();
        environment.secureStorage = storage;
        // The base address ends in /im, which is why the service's fallbacks are registered under
        // /im/.
        environment.imConfig =
            ImConfig{.baseUrl = service.url(QStringLiteral("/im")).toString(), .devSession = {}};
        environment.makePushBridge = []() { return std::make_unique<QuietSignedInPushBridge>(); };
        environment.makeDeviceHub = []() { return std::make_unique<InertHomeDeviceHub>(); };
        // Uses the library end of the hub whose host end the handlers above listen on. The
        // factories capture this, so the fixture must stay where it was built.
        environment.makeDesktopStatusBridge = [this]() {
            return std::make_unique<MethodChannelDesktopStatusBridge>(hub.libraryEnd());
        };
        environment.makeLargeTextReaderBridge = [this]() {
            return std::make_unique<MethodChannelDesktopLargeTextReaderBridge>(hub.libraryEnd());
        };
        environment.avatarUploadSettings = [this]() {
            DocUploadSettings settings;
            settings.baseUrls = {documents.url(QStringLiteral("/doc/")).toString()};
            return settings;
        };
        page = std::make_unique<HomePageState>(std::move(environment));
        messaging = page->messaging();
    }

    // The page is disposed of and destroyed first, and the events it leaves behind run while the
    // hub and services still exist. The log is reset before the root override goes and the
    // directory is removed. After thePagesEndClosesTheSession this is the second dispose() on the
    // same page, so dispose() has to bear being called twice.
    ~SignedInPage()
    {
        if (page)
            page->dispose();
        page.reset();
        drainEvents();
        Log::resetForTesting();
        qputenv("HOME", savedHome);
        AppPaths::setRootOverride({});
    }

    // The start restores the stored sign-in, the session loads and room r1's socket opens.
    void signInAndOpenARoom()
    {
        page->start();
        // There is no window here to draw a frame, so the page is told of one by hand.
        page->firstFrameShown();
        QVERIFY(messaging);
        // The store appears and the ready gate opens in the course of the start, so both are
        // waited for before the store is used.
        QVERIFY(waitFor([this]() { return messaging->store() && messaging->ready()->isOpen(); }));
        QCOMPARE(page->screen(), HomePageState::kSignedInScreen);
        // The summary is dereferenced, so r1 must already be in the store; the wait above has to
        // stay ahead of this line.
        awaitTask(messaging->workspace()->selectRoom(*messaging->store()->summaryOf(QStringLiteral("r1"))));
        awaitTask(messaging->workspace()->setActive(true));
        // The room's socket is connection 0, the index the tests later wait on to see it close.
        QVERIFY(service.ws.waitForConnections(1));
        QVERIFY(service.ws.isConnected(0));
    }

    // Builds a throwaway store only to ask for its path. The provider and principal must match the
    // signed-in identity, or the tests would watch a file that nobody writes.
    QString cursorFile() const
    {
        return ImReadCursorStore(
                   PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("staff:7")))
            .filePath();
    }
};

} // namespace

// The tests share no fixture, so they can run in any order or alone.
class TestSignedInMessaging : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messagingRunsUntilTheSignOut()
    {
        SignedInPage signedIn;
        signedIn.signInAndOpenARoom();
        QVERIFY(!signedIn.service.http.requestsTo("GET", QStringLiteral("/im/room.list.v2")).isEmpty());
        // The host starts with a clear badge and then shows the list's unread total.
        QVERIFY(waitFor([&signedIn]() { return signedIn.hostCounts.contains(5); }));
        // The 0 has to come before the 5: the badge is cleared at the start, not only at the
        // sign-out.
        QCOMPARE(signedIn.hostCounts.front(), 0);

        // The sign-out takes messaging down: the socket closes, the badge and the reader clear,
        // and the identity's read cursors stay for the user's next sign-in.
        const int clearsBefore = signedIn.readerClears;
        // clearIdentity wants the lease of the running identity, so it is taken while the user is
        // still signed in.
        const std::optional<ProviderRuntimeLease> lease = signedIn.page->leaseGuard().currentLease();
        QVERIFY(lease);
        awaitTask(signedIn.page->identityFlow()->clearIdentity(*lease,
                                                               AssistantIdentityLossReason::explicitLogout));
        // Store and client must be gone as soon as clearIdentity finishes. The socket's close and
        // the host's count are given time to arrive.
        QVERIFY(!signedIn.messaging->store());
        QVERIFY(!signedIn.messaging->client());
        QVERIFY(signedIn.service.ws.waitForDisconnected(0));
        QVERIFY(waitFor([&signedIn]() { return signedIn.hostCounts.last() == 0; }));
        // Compared with the count from just before the sign-out, so clears during the start don't
        // matter and a second one at sign-out would fail.
        QCOMPARE(signedIn.readerClears, clearsBefore + 1);
        QVERIFY(signedIn.messaging->readCursors());
        QVERIFY(waitFor([&signedIn]() { return signedIn.page->screen() == HomePageState::kLoginScreen; }));
    }

    // The desktop shell is given the messaging workspace, its rows and the identity while it is
    // signed in, and none of them after the sign-out.
    void theShellIsGivenTheMessagingSession()
    {
        SignedInPage signedIn;
        signedIn.signInAndOpenARoom();
        DesktopShellInputs* inputs = signedIn.page->shellInputs();
        QVERIFY(inputs);
        // Waits for the workspace and the rows together, since the checks below need both.
        QVERIFY(waitFor([&]() {
            return inputs->imWorkspace() == signedIn.messaging->workspace()
                   && !inputs->values().conversationRows.isEmpty();
        }));
        const DesktopShellInputs::Values& given = inputs->values();
        QVERIFY(given.assistantController);
        QCOMPARE(given.assistantSubtitle, QStringLiteral("AI 助手"));
        QVERIFY(!given.showQuickStarts);
        QVERIFY(!given.roomsLoading);
        QVERIFY(!given.roomsErrorText);
        // A row's id is the room id with "im:" in front.
        QCOMPARE(given.conversationRows.front().id, QStringLiteral("im:r1"));
        QCOMPARE(unreadMessageCount(given.conversationRows), 5);
        QCOMPARE(given.workspaceSelection.data(), signedIn.page->workspaceSelection());
        QCOMPARE(given.viewingFence.data(), signedIn.page->viewingFence());
        // QCOMPARE needs the same type on both sides, so the page's store is cast to the interface
        // the inputs hold.
        QCOMPARE(given.sidebarWidthStore, std::static_pointer_cast<DesktopSidebarWidthPersistence>(
                                              signedIn.page->sidebarWidthStore()));

        const std::optional<ProviderRuntimeLease> lease = signedIn.page->leaseGuard().currentLease();
        QVERIFY(lease);
        awaitTask(signedIn.page->identityFlow()->clearIdentity(*lease,
                                                               AssistantIdentityLossReason::explicitLogout));
        QVERIFY(waitFor([&signedIn]() { return signedIn.page->screen() == HomePageState::kLoginScreen; }));
        // Asked of inputs again, not of the values taken before the sign-out.
        QVERIFY(!inputs->imWorkspace());
        QVERIFY(!inputs->assistantController());
        QVERIFY(inputs->values().conversationRows.isEmpty());
        // The page's own objects stay for the next identity.
        QVERIFY(inputs->values().sidebarWidthStore);
    }

    // Switching to another provider ends the CRM identity's messaging and deletes its local
    // messaging data.
    void aProviderSwitchPurgesTheSession()
    {
        SignedInPage signedIn;
        signedIn.signInAndOpenARoom();
        awaitTask(signedIn.messaging->store()->markRead(QStringLiteral("r1"), 5));
        // The file must exist before the switch, or its absence afterwards would prove nothing.
        QVERIFY(waitFor([&signedIn]() { return QFileInfo::exists(signedIn.cursorFile()); }));
        const HomeProviderTransition transition =
            signedIn.page->identityFlow()->beginProviderTransition(BusinessProviderCode::pellum);
        // Once the transition has finished the purge is complete, so the file check below needs no
        // wait.
        awaitTask(waitHomeStep(transition.finished));
        QVERIFY(!signedIn.messaging->store());
        QVERIFY(signedIn.service.ws.waitForDisconnected(0));
        // Unlike after a sign-out, where the cursors stay, the cursor store itself is gone.
        QVERIFY(!signedIn.messaging->readCursors());
        QVERIFY(!QFileInfo::exists(signedIn.cursorFile()));
        QCOMPARE(signedIn.hostCounts.last(), 0);
    }

    // The page going away ends the session, keeping the identity's data.
    void thePagesEndClosesTheSession()
    {
        SignedInPage signedIn;
        signedIn.signInAndOpenARoom();
        awaitTask(signedIn.messaging->store()->markRead(QStringLiteral("r1"), 5));
        QVERIFY(waitFor([&signedIn]() { return QFileInfo::exists(signedIn.cursorFile()); }));
        signedIn.page->dispose();
        QVERIFY(signedIn.service.ws.waitForDisconnected(0));
        // The disposal is not awaited, so the test waits for the store to go. The file is checked
        // last, when a deletion tied to the session's end would already show.
        QVERIFY(waitFor([&signedIn]() { return !signedIn.messaging->store(); }));
        QVERIFY(QFileInfo::exists(signedIn.cursorFile()));
    }
    // The account menu's profile card over the page's own messaging session against the
    // loopback IM and document services: the signature rule holds before anything is sent, a
    // refused save keeps the editor with its text, a saved one is what the service stored, and
    // the avatar's 5 MiB gate lets exactly 5 MiB through and nothing above it.
    void theProfileCardChangesTheProfileThroughTheSession()
    {
        // Declared before the fixture, so the allow lists stay in force until the page has shut
        // down.
        const ScopedImUrlAllowLists allowLists{ScopedImUrlAllowLists::sample()};
        SignedInPage signedIn;
        // An avatar takes two requests: the upload path answers with a stored document, and any
        // other path with the document's resolved address.
        signedIn.documents.setHandler([](const FakeHttpServer::Request& request) {
            return request.path == kDocUploadPath ? docStoredReply("avatar-7") : docResolvedReply();
        });
        signedIn.signInAndOpenARoom();
        DesktopShellInputs* inputs = signedIn.page->shellInputs();
        QVERIFY(waitFor([inputs]() { return inputs->profileCardAvailable(); }));
        // Registry and fixture are declared before the card, so they outlive it.
        ActivityRegistry registry;
        DesktopProfileCardState card;
        card.setRegistry(&registry);
        card.setInputs(inputs);
        QVERIFY(card.canEditSignature());
        QVERIFY(card.canUploadAvatar());
        QCOMPARE(card.displayName(), QStringLiteral("张三"));

        const QString signaturePath = QStringLiteral("/profile.signature.set");
        // Sixty characters of three UTF-8 bytes each, 180 bytes in all, so a limit counted in
        // bytes would wrongly refuse it.
        const QString sixty(60, QChar(0x8863));
        card.startSignatureEdit();
        const QString tooLong = QStringLiteral("个性签名最多 60 个字符");
        const QString control = QStringLiteral("个性签名不能包含换行或控制字符");
        // The first text has 61 characters. The trailing newline must be refused although trimming
        // would remove it, so the check looks at the text as typed. U+2028 is a line separator but
        // not in Unicode's control category, so it needs a check of its own.
        const QList<std::pair<QString, QString>> refused{
            {sixty + QChar(0x8863), tooLong},
            {QStringLiteral("今日到货\n"), control},
            {QStringLiteral("今日\u0085到货"), control},
            {QStringLiteral("今日\u2028到货"), control},
        };
        // These refusals are decided on the spot: the message is there without a wait and no save
        // is under way.
        for (const auto& [text, message] : refused) {
            card.setSignatureText(text);
            card.saveSignature();
            QCOMPARE(card.shownEditorMessage(), message);
            QVERIFY(!card.saving());
            QVERIFY(card.editing());
        }
        // The last refused text is still in the editor: two characters, U+2028 and two more make
        // 5.
        QCOMPARE(card.counterText(), QStringLiteral("5/60"));
        // Lets any request that was queued after all go out before the service is asked whether it
        // got one.
        drainEvents();
        QVERIFY(signedIn.service.postedTo(signaturePath).isEmpty());

        // A refusal keeps the editor, its text and the draft lease.
        signedIn.service.enqueueRefusal("POST", signaturePath, 503, QStringLiteral("SERVICE_UNAVAILABLE"));
        // 62 characters as typed but 60 once trimmed, so the length limit applies to the trimmed
        // text.
        card.setSignatureText(QStringLiteral("  ") + sixty);
        QVERIFY(card.holdsDraftLease());
        card.saveSignature();
        // saving() is true as soon as the call returns, so the wait below cannot pass before the
        // save has begun.
        QVERIFY(card.saving());
        QVERIFY(waitFor([&card]() { return !card.saving(); }));
        QCOMPARE(card.shownEditorMessage(), QStringLiteral("保存失败，请稍后重试"));
        QVERIFY(card.editing());
        QCOMPARE(card.signatureText(), QStringLiteral("  ") + sixty);
        QVERIFY(card.holdsDraftLease());

        // Saved: the service gets the trimmed text and the card shows what it stored.
        signedIn.service.enqueueSignatureReply(Json{{"signature", sixty.toStdString()}});
        // Saves again without setting the text, relying on the editor having kept it through the
        // refusal.
        card.saveSignature();
        QVERIFY(waitFor([&card]() { return !card.saving(); }));
        QVERIFY(!card.editing());
        QCOMPARE(card.savedSignature(), sixty);
        QVERIFY(!card.holdsDraftLease());
        const QList<Json> sent = signedIn.service.postedTo(signaturePath);
        // The refused save and the accepted one; the four texts stopped by the card were never
        // posted.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(QString::fromStdString(sent.last().at("signature").get<std::string>()), sixty);
        // The session's own copy follows too, not only the card's.
        QCOMPARE(signedIn.messaging->profileSignature(), std::optional<QString>(sixty));

        // One byte over 5 MiB goes nowhere; exactly 5 MiB goes up and becomes the avatar.
        QTemporaryDir files;
        // resize gives the file its length without any image data, so only name and size matter
        // here. The lambda returns a QUrl, which QVERIFY's bare return would not allow, hence
        // qFatal. The file is closed when the lambda returns, before the card opens it.
        const auto imageOf = [&files](const QString& name, qint64 size) {
            QFile file(files.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
                qFatal("cannot write a test image");
            return QUrl::fromLocalFile(file.fileName());
        };
        card.chooseAvatarFile(
            imageOf(QStringLiteral("big.png"), DesktopProfileCardState::kMaxAvatarBytes + 1));
        QCOMPARE(card.notice(), QStringLiteral("图片过大（>5MB），请换一张"));
        QVERIFY(!card.uploading());
        // The card is expected to show the address from this reply, whereas the address it posts
        // is checked against kDocResolvedUrl below.
        signedIn.service.enqueuePost(QStringLiteral("/profile.avatar.set"),
                                     Json{{"avatar_url", "https://a.vdocs.test/avatar/7.png"}});
        card.chooseAvatarFile(imageOf(QStringLiteral("me.png"), DesktopProfileCardState::kMaxAvatarBytes));
        QVERIFY(card.uploading());
        // Longer than the default wait, because the whole file has to travel through the loopback
        // server.
        QVERIFY(waitFor([&card]() { return !card.uploading(); }, std::chrono::seconds(30)));
        QCOMPARE(card.avatarUrl(), QStringLiteral("https://a.vdocs.test/avatar/7.png"));
        const QList<FakeHttpServer::Request> uploads = signedIn.documents.requestsTo("POST", kDocUploadPath);
        // One upload only: the file over the limit never reached the document service.
        QCOMPARE(uploads.size(), 1);
        QVERIFY(uploads.front().body.contains("me.png"));
        const QList<Json> sets = signedIn.service.postedTo(QStringLiteral("/profile.avatar.set"));
        QCOMPARE(sets.size(), 1);
        QCOMPARE(QString::fromStdString(sets.front().at("avatar_url").get<std::string>()), kDocResolvedUrl);
        // Ends the card while the session and registry it was given are still alive.
        card.dispose();
    }
};

// The class has Q_OBJECT in a source file, so the generated moc file must be included below for
// its slots to be found and run.
QTEST_MAIN(TestSignedInMessaging)
#include "tst_signed_in_messaging.moc"
