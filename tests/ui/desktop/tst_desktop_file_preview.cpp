// The desktop shell's file preview: opening an assistant's or a message's artifact in the pane,
// the rules that close it (the close action, Escape before the messaging search, a mode change,
// another conversation, another room or workspace), the width it takes, the cards' values, and
// the download-and-save with the save dialog's outcomes, also when the dialog outlives the shell
// and for a message's artifact in its room.
#include "base/log/log.h"
#include "desktop_shell_test_support.h"
#include "net/artifact/io_artifact_content_transport.h"
#include "state/artifact/artifact_cache_test_support.h"
#include "state/artifact/artifact_transfer_test_support.h"
#include "state/assistant/assistant_doc_download_controller.h"
#include "state/filecache/im_file_actions.h"

#include "fake_https_server.h"
#include "scoped_im_url_allow_lists.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::shell;

namespace {

// Drives a real desktop shell state through its file preview and checks the panel, cards, notices
// and saved bytes that follow. A kit wires the shell to fake access clients, a loopback HTTPS
// server, a fault-prone cache disk and a scripted save dialog, then plants one assistant answer
// with two artifacts and a document. A download runs from the access client's resolve answer to
// bytes fetched from the server, through the cache to the dialog's path, and ends in a notice.
// Results arrive asynchronously, so tests wait for a phase, a counter or a notice before they
// compare.
const QByteArray kPaneBytes = QByteArray("artifact-bytes-").repeated(40);
// 19 bytes of header text plus 2000 of filler make 2019 bytes; 2019 / 1024 is about 1.97, which
// the document card is expected to show as "2.0 KB".
const QByteArray kPaneDocBytes = QByteArray("PK\x03\x04 weekly report ") + QByteArray(2000, 'w');

// Lets a held save dialog answer.
class PaneDialogGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Carries no value: the waiting coroutine reads `answer` itself after it resumes. An emission
    // while nothing waits is lost, so a test must first see `asked` rise.
    void opened();
};

// The desktop's services as the file actions see them: the save dialog answers `answer`, at
// once or, while held, once the test lets it go.
class PaneSaveDesktop final : public ImFileDesktop {
public:
    // An empty optional means the dialog was cancelled. It is read when the dialog finishes and
    // not when it opens, so changing it while a dialog is held changes that dialog's result.
    std::optional<QString> answer;
    bool hold = false;
    // Counts dialogs opened, while `answered` counts dialogs finished; a held dialog is the gap
    // between the two, for example asked 2 and answered 1.
    int asked = 0;
    int answered = 0;
    QStringList opened;
    QString suggested;
    PaneDialogGate gate;

    // A coroutine that runs straight through when `hold` is false. When held, it has already
    // raised `asked` and stored the suggested name before it suspends, so a test that sees the new
    // count can inspect the name and then call release(). It touches members after resuming, so
    // this object must outlive the wait.
    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString suggestedName) override
    {
        ++asked;
        suggested = suggestedName;
        if (hold)
            co_await qCoro(&gate, &PaneDialogGate::opened);
        ++answered;
        co_return answer;
    }
    bool openUrl(const QUrl& url) override
    {
        // Keeps the local path and not the URL, so a test can compare it directly with the path
        // the dialog returned.
        opened.append(url.toLocalFile());
        return true;
    }
    QCoro::Task<bool> showInFileManager(QString) override { co_return true; }
    // Resumes a dialog that is waiting at this moment; it does not clear `hold`, so the next
    // dialog waits again.
    void release() { Q_EMIT gate.opened(); }
};

// Builds the shell with its surroundings and leaves it ready with an answered conversation.
// Declaration order matters: the access clients, server, disk and desktop come before `kit`, so
// they exist when it is built and are destroyed after it. Lambdas made in the constructor capture
// `this`, so an instance must stay where it was built.
struct FilePreviewPaneKit {
    // "localhost" is the trusted document host of these tests.
    ScopedImUrlAllowLists domains{
        ImUrlAllowLists({QStringLiteral("localhost")}, QStringLiteral("vod.example-cdn.test"))};
    QTemporaryDir privateTemp;
    ScopedArtifactDocuments documents;
    FakeHttpsServer server;
    std::shared_ptr<FakeTransferArtifactAccess> access = std::make_shared<FakeTransferArtifactAccess>();
    // Kept apart from `access` so that the two request lists show which client, the room's or the
    // assistant's, was asked to resolve an artifact.
    std::shared_ptr<FakeTransferArtifactAccess> roomAccess = std::make_shared<FakeTransferArtifactAccess>();
    std::shared_ptr<PaneSaveDesktop> desktop = std::make_shared<PaneSaveDesktop>();
    // Read at the time of each resolve request, so a test can set it after construction and affect
    // the requests that follow.
    bool failResolve = false;
    // The disk under the artifact cache: the local one with a fault a test may set.
    std::shared_ptr<FaultyArtifactDisk> disk = std::make_shared<FaultyArtifactDisk>();
    ShellKit kit;
    ArtifactDescriptorV1 previewable = transferTestDescriptor(
        QStringLiteral("art_a"), kPaneBytes, ArtifactRenderType::image,
        {ArtifactCapability::download, ArtifactCapability::preview}, QStringLiteral("款式图.png"));
    ArtifactDescriptorV1 downloadOnly = transferTestDescriptor(
        QStringLiteral("art_b"), kPaneBytes, ArtifactRenderType::image, {ArtifactCapability::download},
        QStringLiteral("quarterly_sales_report_final_version.png"));
    // Names no file, so it takes the helper's default; the room test expects the dialog to be
    // offered "chart.png".
    ArtifactDescriptorV1 roomArtifact = transferTestDescriptor(QStringLiteral("art_r"), kPaneBytes);
    // The digest and size are computed from the same bytes the server sends, so the description
    // and the download agree. The URL needs the server's port, which is why `server` is declared
    // earlier.
    AssistantDocFileV1 document = AssistantDocFileV1::create(
        QStringLiteral("doc_1"), QStringLiteral("周报.xlsx"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
        kPaneDocBytes.size(),
        QString::fromLatin1(QCryptographicHash::hash(kPaneDocBytes, QCryptographicHash::Sha256).toHex()),
        QUrl(QStringLiteral("https://localhost:%1/d/weekly").arg(server.port())));

    // `heldNegotiation`: the assistant's access settles its contract only when the test says so.
    explicit FilePreviewPaneKit(qreal width = 1280, bool withWorkspace = true,
                                std::shared_ptr<ArtifactCancellationSignal> heldNegotiation = {})
        : access(paneAccess(std::move(heldNegotiation)))
        , kit(width, withWorkspace, false, access)
    {
        // One address serves both access clients, so the bytes alone cannot tell whose request led
        // to them; tests compare the recorded resolve requests instead.
        const QUrl url = server.url(QStringLiteral("/artifact/content/tok_a"));
        server.setFallback("GET", QStringLiteral("/artifact/content/tok_a"),
                           FakeHttpServer::Reply::text(200, kPaneBytes, "image/png"));
        server.setFallback("GET", QStringLiteral("/d/weekly"),
                           FakeHttpServer::Reply::text(200, kPaneDocBytes, "application/octet-stream"));
        for (FakeTransferArtifactAccess* each : {access.get(), roomAccess.get()}) {
            // Echoes the requested purpose, so preview and download requests both get a matching
            // answer, and declares 600 bytes: the 15-character text repeated 40 times.
            each->handler = [this, url](const ArtifactResolveRequestV1& request) -> ResolveResultV1 {
                if (failResolve)
                    throw ArtifactAccessException(ArtifactTransportErrorKind::revoked, false);
                return transferTestReady(url, request.purpose, kPaneBytes.size());
            };
        }
        // Installed before the inputs are given and the shell starts, so the controllers built
        // from then on use the loopback server and the test's disk.
        kit.state->setFilePreviewFactories(
            [this](ArtifactPreviewController::AccessProvider accessProvider,
                   ArtifactPreviewController::ContextProvider contextProvider) {
                return std::make_unique<ArtifactPreviewController>(
                    std::move(accessProvider), std::move(contextProvider),
                    [disk = disk] { return ManagedArtifactCache::open(disk); },
                    [this](std::shared_ptr<ArtifactAccess> a, std::shared_ptr<ManagedArtifactCache> cache,
                           ArtifactTransferContext c) {
                        // Shares the assistant's registry with the shell and takes its TLS
                        // settings from the fake server, whose client configuration is what lets
                        // the HTTPS connection succeed.
                        return std::make_unique<ArtifactTransferController>(
                            std::move(a), kit.assistant.registry, std::move(cache), std::move(c),
                            std::make_shared<IoArtifactContentTransport>(server.clientConfiguration()));
                    });
            },
            [this](QString principalNamespace) {
                // Copied out first so that the inner lambda holds a plain string and does not
                // depend on this kit when it is called later.
                const QString temporary = privateTemp.path();
                return std::make_unique<AssistantDocDownloadController>(
                    kit.assistant.registry, std::move(principalNamespace),
                    std::make_shared<IoAssistantDocTransport>(
                        IoAssistantDocTransport::Options{.tls = server.clientConfiguration()}),
                    [temporary] { return temporary; });
            });
        // The inputs must be in place before the shell starts, and the shell must run before the
        // answer is planted, because answerWithArtifacts() ends by looking the artifact up through
        // the preview.
        kit.give(values());
        kit.startShell();
        answerWithArtifacts();
    }

    // Starts from the shell kit's own inputs and replaces just the room client and the file
    // desktop. Tests call it again to change one input or to restore the original set.
    DesktopShellInputs::Values values() const
    {
        DesktopShellInputs::Values given = kit.values();
        given.messageArtifactClient = roomAccess;
        given.fileDesktop = desktop;
        return given;
    }

    // The current conversation gets an answer carrying both artifacts.
    void answerWithArtifacts()
    {
        // The queued hang keeps the request open after sending, so its generated message id can be
        // read and put into the reply that releases it.
        kit.assistant.service->enqueueHang();
        const auto sent = kit.assistant.begin(kit.assistant.controller->send(QStringLiteral("本周销售")));
        // Checked before last() is called, which needs a non-empty list. A failed QVERIFY here
        // leaves this helper and marks the test failed, but does not stop the calling test.
        QVERIFY(!kit.assistant.service->requests().isEmpty());
        const QString id = kit.assistant.service->requests().last().clientMessageId;
        QVERIFY(kit.assistant.service->releaseReply(
            id, AssistantReply::create(id, QStringLiteral("见附件"), AssistantResultState::success, 0, {},
                                       {previewable, downloadOnly}, {document})));
        QVERIFY(waitFor([sent] { return sent->done; }));
        kit.settle();
        // Proves the shell has taken in the answer; without this, later openArtifact() calls could
        // fail for want of the artifact and not for the reason under test.
        QVERIFY(kit.state->filePreview()->assistantArtifact(QStringLiteral("art_a")).has_value());
    }

    // Static because it runs in the constructor's initializer list, before `kit` and the other
    // later members exist. A null signal is stored as it is and holds nothing back.
    static std::shared_ptr<FakeTransferArtifactAccess>
    paneAccess(std::shared_ptr<ArtifactCancellationSignal> heldNegotiation)
    {
        auto made = std::make_shared<FakeTransferArtifactAccess>();
        made->heldNegotiation = std::move(heldNegotiation);
        return made;
    }

    // Looks the preview up on each call and dereferences the shell state, so it must not be called
    // after a test has reset `kit.state`.
    DesktopFilePreview& preview() const { return *kit.state->filePreview(); }
    // Polls the controller's snapshot and returns false if the phase is not reached before
    // waitFor() gives up, so the result has to be checked with QVERIFY.
    [[nodiscard]] bool waitForPhase(ArtifactPreviewController* controller, ArtifactPreviewPhase phase)
    {
        return waitFor([controller, phase] { return controller->selectedPreviewSnapshot().phase == phase; });
    }
};

} // namespace

// Each test builds its own FilePreviewPaneKit, so no shell, disk fault or dialog answer carries
// over from one test to the next. Qt Test pairs a slot with the one of the same name ending in
// `_data` and runs it once per row.
class TestDesktopFilePreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openShowsThePaneAndReservesItsWidth_data();
    void openShowsThePaneAndReservesItsWidth();
    void escapeClosesThePreviewBeforeTheSearch();
    void modeChangeClosesAndDropsTheBinding();
    void conversationChangeClosesOnlyAnAssistantPreview();
    void messageArtifactClosesTheAssistantPreviewFirst();
    void aMessagesArtifactShowsAndSavesInItsRoom();
    void anotherWorkspaceClosesAMessagePreview();
    void withoutAMessagingClientNoMessageArtifacts();
    void cardsFollowTheControllers();
    void cardsGainTheirActionsOnceTheContractIsSettled();
    void downloadAndSave_data();
    void downloadAndSave();
    void saveDialogOutlivingTheShell();
    void documentTapsDownloadSaveAndOpen();
    void aFullDiskIsNamedAndTheShellGoesOn();
};

void TestDesktopFilePreview::openShowsThePaneAndReservesItsWidth_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("pane");
    // The two rows sit on either side of the width step: 1280 itself already gets the wide pane of
    // 360, and 1279.9 still gets 320.
    QTest::newRow("1280") << qreal(1280) << qreal(360);
    QTest::newRow("1279.9") << qreal(1279.9) << qreal(320);
}

void TestDesktopFilePreview::openShowsThePaneAndReservesItsWidth()
{
    QFETCH(qreal, width);
    QFETCH(qreal, pane);
    FilePreviewPaneKit pk(width);
    DesktopShellState& state = *pk.kit.state;
    // Attached before opening so that the count shows opening announces the panel change exactly
    // once.
    QSignalSpy panels(&state, &DesktopShellState::contextPanelChanged);
    QCOMPARE(state.reservedWidth(), 0.0);
    // Taken while nothing is reserved, as the baseline for the sidebar's limit once the pane takes
    // its share.
    const qreal maximumBefore = state.sidebarMaxWidth();

    pk.preview().openArtifact(QStringLiteral("art_a"));
    QCOMPARE(state.contextPanel(), QStringLiteral("filePreview"));
    QCOMPARE(panels.count(), 1);
    QVERIFY(pk.preview().paneShown());
    QCOMPARE(state.filePreviewWidth(), pane);
    // The extra unit is the divider beside the pane, so a window of 1280 reserves 361 and one of
    // 1279.9 reserves 321.
    QCOMPARE(state.reservedWidth(), pane + 1);
    // Compared with <= because an open pane must not widen the sidebar's limit, though the limit
    // may stay the same.
    QVERIFY(state.sidebarMaxWidth() <= maximumBefore);
    QCOMPARE(pk.preview().binding()->fileName(), QStringLiteral("款式图.png"));
    // The local path is checked after this wait because the file comes from an asynchronous
    // download.
    QVERIFY(pk.waitForPhase(pk.preview().assistantPreview(), ArtifactPreviewPhase::directReady));
    QVERIFY(QFile::exists(pk.preview().binding()->localPath()));

    // The close button.
    pk.preview().closeFilePreview();
    QCOMPARE(state.contextPanel(), QStringLiteral("none"));
    QVERIFY(!pk.preview().paneShown());
    QVERIFY(!pk.preview().assistantPreview()->selected());
    QCOMPARE(state.reservedWidth(), 0.0);
    // An artifact without the preview capability does not open.
    pk.preview().openArtifact(QStringLiteral("art_b"));
    QCOMPARE(state.contextPanel(), QStringLiteral("none"));
}

void TestDesktopFilePreview::escapeClosesThePreviewBeforeTheSearch()
{
    FilePreviewPaneKit pk;
    DesktopShellState& state = *pk.kit.state;
    state.selectMode(QStringLiteral("messages"));
    // The search is opened and filled before the preview, so both have a claim on Escape and the
    // test can tell which one gives way first.
    state.openImSearch();
    state.setImSearchText(QStringLiteral("王"));
    pk.preview().openMessageArtifactDescriptor(pk.roomArtifact);
    QVERIFY(state.escapeBound());
    state.handleEscape();
    QCOMPARE(state.contextPanel(), QStringLiteral("none"));
    QVERIFY(!pk.preview().messagePreview()->selected());
    // The first Escape was used up by the pane: the text is untouched and Escape stays bound for
    // the search.
    QCOMPARE(state.imSearchText(), QStringLiteral("王"));
    QVERIFY(state.escapeBound());
    state.handleEscape();
    QCOMPARE(state.imSearchText(), QString());
    // The second Escape clears the text but leaves the search itself open.
    QVERIFY(state.imSearchOpen());
}

void TestDesktopFilePreview::modeChangeClosesAndDropsTheBinding()
{
    FilePreviewPaneKit pk;
    DesktopShellState& state = *pk.kit.state;
    pk.preview().openArtifact(QStringLiteral("art_a"));
    QVERIFY(pk.waitForPhase(pk.preview().assistantPreview(), ArtifactPreviewPhase::directReady));
    // Establishes that a transfer controller exists; otherwise finding none after the mode change
    // would prove nothing.
    QVERIFY(pk.preview().assistantPreview()->transferController());
    state.selectMode(QStringLiteral("analysis"));
    QCOMPARE(state.contextPanel(), QStringLiteral("none"));
    QVERIFY(!pk.preview().showsMessageArtifact());
    QVERIFY(!pk.preview().assistantPreview()->selected());
    // Its transfers are cancelled and their cache scope let go.
    QVERIFY(!pk.preview().assistantPreview()->transferController());
    QVERIFY(!state.escapeBound());
}

void TestDesktopFilePreview::conversationChangeClosesOnlyAnAssistantPreview()
{
    FilePreviewPaneKit pk;
    DesktopShellState& state = *pk.kit.state;
    pk.preview().openArtifact(QStringLiteral("art_a"));
    // A new conversation takes away the one the artifact belongs to, so its preview has to go with
    // it.
    state.startNewConversation();
    pk.kit.settle();
    QCOMPARE(state.contextPanel(), QStringLiteral("none"));
    QVERIFY(!pk.preview().assistantPreview()->selected());

    pk.preview().openMessageArtifactDescriptor(pk.roomArtifact);
    QVERIFY(pk.preview().paneShown());
    // The same step as before, now with a room's artifact shown, which does not depend on the
    // assistant's conversation and so stays open and bound.
    state.startNewConversation();
    pk.kit.settle();
    QCOMPARE(state.contextPanel(), QStringLiteral("filePreview"));
    QVERIFY(pk.preview().showsMessageArtifact());
    QCOMPARE(pk.preview().binding()->artifactId(), QStringLiteral("art_r"));
}

void TestDesktopFilePreview::messageArtifactClosesTheAssistantPreviewFirst()
{
    FilePreviewPaneKit pk;
    pk.preview().openArtifact(QStringLiteral("art_a"));
    QVERIFY(pk.preview().assistantPreview()->selected());
    pk.preview().openMessageArtifactDescriptor(pk.roomArtifact);
    // Both controllers exist side by side, so opening one must deselect the other; activePreview()
    // then points at the message controller.
    QVERIFY(!pk.preview().assistantPreview()->selected());
    QVERIFY(pk.preview().showsMessageArtifact());
    QCOMPARE(pk.preview().activePreview(), pk.preview().messagePreview());
    // No room is selected: the message controller has no binding and shows denied.
    QVERIFY(pk.waitForPhase(pk.preview().messagePreview(), ArtifactPreviewPhase::denied));
    QCOMPARE(pk.preview().binding()->phase(), QStringLiteral("denied"));
}

// With a room chosen, a message's artifact is asked for in that room, shows in the pane and
// is saved where the save dialog says, through the message controller, not the assistant's.
void TestDesktopFilePreview::aMessagesArtifactShowsAndSavesInItsRoom()
{
    FilePreviewPaneKit pk;
    ImRoomSummary room;
    room.roomId = QStringLiteral("r_fabric");
    room.title = QStringLiteral("面料采购群");
    // The room has to be chosen before the artifact is opened, since the resolve request carries
    // the room as its scope; with none chosen the phase would be denied.
    awaitTask(pk.kit.workspace->selectRoom(room));
    pk.kit.settle();
    QTemporaryDir target;
    const QString savedPath = target.filePath(QStringLiteral("room.png"));
    pk.desktop->answer = savedPath;
    QSignalSpy notices(&pk.preview(), &DesktopFilePreview::noticeRequested);

    pk.preview().openMessageArtifactDescriptor(pk.roomArtifact);
    QVERIFY(pk.preview().paneShown());
    QVERIFY(pk.waitForPhase(pk.preview().messagePreview(), ArtifactPreviewPhase::directReady));
    QCOMPARE(pk.preview().binding()->phase(), QStringLiteral("directReady"));
    QVERIFY(QFile::exists(pk.preview().binding()->localPath()));
    QVERIFY(!pk.roomAccess->resolveRequests.isEmpty());
    QCOMPARE(pk.roomAccess->resolveRequests.first().scope, ArtifactScope::room(QStringLiteral("r_fabric")));
    QCOMPARE(pk.roomAccess->resolveRequests.first().artifactId, QStringLiteral("art_r"));
    // Remembers how often the assistant's client has been asked, so the unchanged count after the
    // download shows that it took no part.
    const qsizetype assistantAsked = pk.access->resolveRequests.size();

    pk.preview().downloadShown();
    QVERIFY(waitFor([&notices] { return !notices.isEmpty(); }));
    QCOMPARE(notices.first().first().toString(), QStringLiteral("文件已保存"));
    QCOMPARE(pk.desktop->suggested, QStringLiteral("chart.png"));
    // Saving resolves the artifact anew for the download purpose and does not rest on the earlier
    // preview request.
    QCOMPARE(pk.roomAccess->resolveRequests.last().purpose, ArtifactPurpose::download);
    QCOMPARE(pk.access->resolveRequests.size(), assistantAsked);
    QFile saved(savedPath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), kPaneBytes);
}

void TestDesktopFilePreview::anotherWorkspaceClosesAMessagePreview()
{
    FilePreviewPaneKit pk;
    pk.preview().openMessageArtifactDescriptor(pk.roomArtifact);
    QVERIFY(pk.preview().paneShown());
    // Declared after the kit, so it is destroyed first; the inputs must therefore stop pointing at
    // it before the test ends.
    const std::unique_ptr<DesktopImWorkspaceController> other = emptyShellWorkspace(&pk.kit.fence);
    DesktopShellInputs::Values given = pk.values();
    given.imWorkspace = other.get();
    pk.kit.give(given);
    QCOMPARE(pk.kit.state->contextPanel(), QStringLiteral("none"));
    QVERIFY(!pk.preview().messagePreview()->selected());
    // Puts the original workspace back while `other` is still alive, so the shell is not left with
    // a dangling pointer during teardown.
    pk.kit.give(pk.values());
}

void TestDesktopFilePreview::withoutAMessagingClientNoMessageArtifacts()
{
    // values() still hands over the room client here, so the missing workspace is the one thing
    // that makes message artifacts unavailable.
    FilePreviewPaneKit pk(1280, false);
    // Without a workspace the messaging client is not taken.
    QVERIFY(!pk.preview().messageCardsAvailable());
    pk.preview().openMessageArtifactDescriptor(pk.roomArtifact);
    QCOMPARE(pk.kit.state->contextPanel(), QStringLiteral("none"));
    QVERIFY(
        !pk.preview().messageArtifactCard(QStringLiteral("art_r")).value(QStringLiteral("found")).toBool());
}

void TestDesktopFilePreview::cardsFollowTheControllers()
{
    FilePreviewPaneKit pk;
    // The card is a map returned by value, a picture of one moment; it has to be fetched again to
    // see a later state.
    QVariantMap card = pk.preview().artifactCard(QStringLiteral("art_a"));
    QVERIFY(card.value(QStringLiteral("found")).toBool());
    QCOMPARE(card.value(QStringLiteral("key")).toString(), QStringLiteral("artifact-file-card-art_a"));
    QCOMPARE(card.value(QStringLiteral("status")).toString(), QStringLiteral("可预览"));
    QVERIFY(card.value(QStringLiteral("previewEnabled")).toBool());
    QVERIFY(card.value(QStringLiteral("downloadEnabled")).toBool());
    card = pk.preview().artifactCard(QStringLiteral("art_b"));
    QCOMPARE(card.value(QStringLiteral("status")).toString(), QStringLiteral("仅支持下载原件"));
    QVERIFY(!card.value(QStringLiteral("previewEnabled")).toBool());
    // The 40-character name is shortened to 32: the first 16 characters, an ellipsis and the last
    // 15, which keeps the extension visible.
    QCOMPARE(card.value(QStringLiteral("shortName")).toString(),
             QStringLiteral("quarterly_sales_…nal_version.png"));
    // An unknown id yields a card marked as not found, so callers must check `found` before using
    // the other values.
    QVERIFY(!pk.preview().artifactCard(QStringLiteral("art_x")).value(QStringLiteral("found")).toBool());

    QSignalSpy changes(&pk.preview(), &DesktopFilePreview::changed);
    // Read before opening, because the revision must grow and `changed` must fire for views to
    // know that their card values are stale.
    const int revision = pk.preview().revision();
    pk.preview().openArtifact(QStringLiteral("art_a"));
    QVERIFY(pk.waitForPhase(pk.preview().assistantPreview(), ArtifactPreviewPhase::directReady));
    QVERIFY(pk.preview().revision() > revision);
    QVERIFY(!changes.isEmpty());
    QCOMPARE(pk.preview().artifactCard(QStringLiteral("art_a")).value(QStringLiteral("status")).toString(),
             QStringLiteral("可直接预览"));
    // Only the selected artifact shows a preview phase.
    QCOMPARE(pk.preview().artifactCard(QStringLiteral("art_b")).value(QStringLiteral("status")).toString(),
             QStringLiteral("仅支持下载原件"));
}

void TestDesktopFilePreview::cardsGainTheirActionsOnceTheContractIsSettled()
{
    // Despite its type's name, the signal serves here as a gate: cancel() lets the held contract
    // negotiation finish and does not abandon it.
    auto negotiation = std::make_shared<ArtifactCancellationSignal>();
    FilePreviewPaneKit pk(1280, true, negotiation);
    QVariantMap card = pk.preview().artifactCard(QStringLiteral("art_a"));
    // The artifact is already known while the contract is open, but neither action is offered
    // until the terms are settled.
    QVERIFY(card.value(QStringLiteral("found")).toBool());
    QVERIFY(!card.value(QStringLiteral("previewEnabled")).toBool());
    QVERIFY(!card.value(QStringLiteral("downloadEnabled")).toBool());

    QSignalSpy changes(&pk.preview(), &DesktopFilePreview::changed);
    const int revision = pk.preview().revision();
    negotiation->cancel();
    pk.kit.settle();
    QVERIFY(!changes.isEmpty());
    QVERIFY(pk.preview().revision() > revision);
    card = pk.preview().artifactCard(QStringLiteral("art_a"));
    QCOMPARE(card.value(QStringLiteral("status")).toString(), QStringLiteral("可预览"));
    QVERIFY(card.value(QStringLiteral("previewEnabled")).toBool());
    QVERIFY(card.value(QStringLiteral("downloadEnabled")).toBool());
    // Opens the artifact to show that the enabled action really works and is not just displayed.
    pk.preview().openArtifact(QStringLiteral("art_a"));
    QVERIFY(pk.waitForPhase(pk.preview().assistantPreview(), ArtifactPreviewPhase::directReady));
}

void TestDesktopFilePreview::downloadAndSave_data()
{
    using Fault = FaultyArtifactDisk::Fault;
    QTest::addColumn<bool>("failResolve");
    QTest::addColumn<Fault>("diskFault");
    QTest::addColumn<bool>("chooses");
    QTest::addColumn<QString>("notice");
    QTest::newRow("saved") << false << Fault::none << true << "文件已保存";
    QTest::newRow("dialog cancelled") << false << Fault::none << false << "未保存文件";
    // The dialog is set to accept in the failing rows too, so a count of zero dialogs there shows
    // that the failure kept it from opening and not a missing choice.
    QTest::newRow("download failed") << true << Fault::none << true << "下载失败，请检查权限或网络后重试";
    // The disk, not the network, is named when the bytes cannot be kept.
    QTest::newRow("full disk") << false << Fault::fullWhileBytesArrive << true
                               << "磁盘空间不足，文件未能下载";
    QTest::newRow("read-only disk") << false << Fault::readOnlyForNewFiles << true
                                    << "无法写入本机文件，文件未能下载";
}

void TestDesktopFilePreview::downloadAndSave()
{
    QFETCH(bool, failResolve);
    QFETCH(FaultyArtifactDisk::Fault, diskFault);
    QFETCH(bool, chooses);
    QFETCH(QString, notice);
    FilePreviewPaneKit pk;
    QTemporaryDir target;
    const QString savedPath = target.filePath(QStringLiteral("saved.png"));
    // Both faults are set after the kit is built, so its own setup runs undisturbed and the
    // failure falls on the download.
    pk.failResolve = failResolve;
    pk.disk->fault = diskFault;
    // Derived from the row: "full disk" has failResolve false but a fault set, giving false, so no
    // dialog and no file are expected. "dialog cancelled" gives true, so one dialog is expected
    // but still no file.
    const bool downloaded = !failResolve && diskFault == FaultyArtifactDisk::Fault::none;
    pk.desktop->answer = chooses ? std::optional(savedPath) : std::nullopt;
    QSignalSpy notices(&pk.preview(), &DesktopFilePreview::noticeRequested);

    pk.preview().downloadArtifact(QStringLiteral("art_a"));
    QVERIFY(waitFor([&notices] { return !notices.isEmpty(); }));
    // Success, cancellation and failure each end in a single notice, so a second one would be a
    // duplicate report.
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.first().first().toString(), notice);
    QCOMPARE(pk.desktop->asked, downloaded ? 1 : 0);
    if (downloaded)
        QCOMPARE(pk.desktop->suggested, QStringLiteral("款式图.png"));
    QFile saved(savedPath);
    // A file may appear at the target only when the download succeeded and a path was chosen; a
    // failed download must not leave a partial file there.
    QCOMPARE(saved.exists(), downloaded && chooses);
    if (saved.exists()) {
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), kPaneBytes);
    }
}

void TestDesktopFilePreview::saveDialogOutlivingTheShell()
{
    // Declared before the kit so that the target directory is removed after the shell and its
    // pending saves are gone.
    QTemporaryDir target;
    FilePreviewPaneKit pk;
    pk.desktop->hold = true;
    pk.desktop->answer = target.filePath(QStringLiteral("kept.png"));
    QSignalSpy notices(&pk.preview(), &DesktopFilePreview::noticeRequested);

    // The pane closes while its dialog is open: the save goes on and is told.
    pk.preview().openArtifact(QStringLiteral("art_a"));
    pk.preview().downloadShown();
    // Waits until the dialog has really opened; releasing earlier would emit to nobody and leave
    // the save waiting.
    QVERIFY(waitFor([&pk] { return pk.desktop->asked == 1; }));
    pk.preview().closeFilePreview();
    pk.desktop->release();
    QVERIFY(waitFor([&notices] { return !notices.isEmpty(); }));
    QCOMPARE(notices.first().first().toString(), QStringLiteral("文件已保存"));
    QVERIFY(QFile::exists(target.filePath(QStringLiteral("kept.png"))));

    // The shell goes while a dialog is open: its answer reaches nothing that is gone.
    pk.desktop->answer = target.filePath(QStringLiteral("late.png"));
    pk.preview().downloadArtifact(QStringLiteral("art_a"));
    QVERIFY(waitFor([&pk] { return pk.desktop->asked == 2; }));
    // Destroys the shell while the save coroutine is suspended. The desktop lives on in the kit,
    // so the dialog itself can still finish, but pk.preview() may not be used from here on.
    pk.kit.state.reset();
    pk.kit.settle();
    pk.desktop->release();
    // Waiting for `answered` proves the dialog resumed, and settling afterwards gives any
    // continuation a chance to run. The count staying at 1 then shows that no notice came from the
    // destroyed shell.
    QVERIFY(waitFor([&pk] { return pk.desktop->answered == 2; }));
    pk.kit.settle();
    QCOMPARE(notices.count(), 1);
}

void TestDesktopFilePreview::documentTapsDownloadSaveAndOpen()
{
    FilePreviewPaneKit pk;
    QTemporaryDir target;
    const QString savedPath = target.filePath(QStringLiteral("周报.xlsx"));
    QSignalSpy notices(&pk.preview(), &DesktopFilePreview::noticeRequested);
    // Fetches the card afresh on each call, so the comparisons follow the document's current phase
    // and not a stored copy.
    const auto phase = [&pk] {
        return pk.preview().documentCard(QStringLiteral("doc_1")).value(QStringLiteral("phase")).toString();
    };
    QCOMPARE(phase(), QStringLiteral("idle"));
    QCOMPARE(pk.preview().documentCard(QStringLiteral("doc_1")).value(QStringLiteral("sizeText")).toString(),
             QStringLiteral("2.0 KB"));

    // The dialog is cancelled: the downloaded copy goes, so the next tap downloads again.
    pk.desktop->answer = std::nullopt;
    // First of three taps: cancelled, saved, then opened. The dialog count runs 1, 2, 2, because
    // the last tap finds the document ready and needs no dialog.
    pk.preview().tapDocument(QStringLiteral("doc_1"));
    QVERIFY(waitFor([&notices] { return notices.count() == 1; }));
    QCOMPARE(notices.last().first().toString(), QStringLiteral("未保存文件"));
    QCOMPARE(phase(), QStringLiteral("idle"));
    QCOMPARE(pk.desktop->suggested, QStringLiteral("周报.xlsx"));

    // Saved: the notice offers the folder, and the next tap opens the saved copy.
    pk.desktop->answer = savedPath;
    pk.preview().tapDocument(QStringLiteral("doc_1"));
    QVERIFY(waitFor([&notices] { return notices.count() == 2; }));
    QCOMPARE(notices.last().first().toString(), QStringLiteral("文件已保存"));
    // The notice's second argument is the saved path, which is what lets the shell offer to reveal
    // the file.
    QCOMPARE(notices.last().at(1).toString(), savedPath);
    QCOMPARE(phase(), QStringLiteral("ready"));
    QCOMPARE(pk.desktop->asked, 2);
    pk.preview().tapDocument(QStringLiteral("doc_1"));
    QVERIFY(waitFor([&pk] { return !pk.desktop->opened.isEmpty(); }));
    QCOMPARE(pk.desktop->opened, QStringList{savedPath});
    QCOMPARE(pk.desktop->asked, 2);
    // Opening the saved copy raises no notice of its own, so the count stays at two.
    QCOMPARE(notices.count(), 2);
}

// On a full disk the pane and the card name the disk, not the network, and a conversation
// change whose purge the disk refuses is no crash: the next preview still opens.
void TestDesktopFilePreview::aFullDiskIsNamedAndTheShellGoesOn()
{
    // Clears the log before the kit is built, so the lines examined at the end come from this
    // test.
    Log::resetForTesting();
    FilePreviewPaneKit pk;
    DesktopShellState& state = *pk.kit.state;
    pk.preview().openArtifact(QStringLiteral("art_a"));
    // The first preview must succeed on a working disk, so that there is a cache scope to purge
    // when the conversation changes.
    QVERIFY(pk.waitForPhase(pk.preview().assistantPreview(), ArtifactPreviewPhase::directReady));

    // Set before the conversation change, so the purge it causes meets the full disk.
    pk.disk->fault = FaultyArtifactDisk::Fault::fullForRecords;
    state.startNewConversation();
    pk.kit.settle();
    // The transfer controller is let go even though its purge was refused.
    QVERIFY(!pk.preview().assistantPreview()->transferController());
    // The new conversation starts without artifacts, so the same answer is planted again before
    // art_a can be opened.
    pk.answerWithArtifacts();
    pk.preview().openArtifact(QStringLiteral("art_a"));
    QVERIFY(pk.waitForPhase(pk.preview().assistantPreview(), ArtifactPreviewPhase::noSpace));
    // The pane stays bound to the artifact after the failure, so it can name the full disk for
    // that file.
    QCOMPARE(pk.preview().binding()->artifactId(), QStringLiteral("art_a"));
    const QVariantMap card = pk.preview().artifactCard(QStringLiteral("art_a"));
    QCOMPARE(card.value(QStringLiteral("status")).toString(),
             QStringLiteral("磁盘空间不足，无法保存预览文件"));

    QStringList crashes;
    QStringList purgeLines;
    for (const QString& line : Log::pendingLinesForTesting()) {
        if (line.contains(QStringLiteral("[crash]")))
            crashes.append(line);
        if (line.contains(QStringLiteral("artifact cache scope not purged: no space")))
            purgeLines.append(line);
    }
    QVERIFY2(crashes.isEmpty(), qPrintable(crashes.join(u'\n')));
    // Finding the purge line matters as much as finding no crash: it proves the disk did refuse
    // the purge, so the survival shown above was really put to the test.
    QVERIFY(!purgeLines.isEmpty());
}

// Supplies main() with an application object and runs the slots. The moc output follows at the end
// because the Q_OBJECT classes are defined in this .cpp and must be complete before it is
// included.
QTEST_MAIN(TestDesktopFilePreview)
#include "tst_desktop_file_preview.moc"
