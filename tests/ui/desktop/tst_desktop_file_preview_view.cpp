// The shell with its file preview pane open, under both scene graphs: the pane and its divider
// at the right edge, 360 wide from a window of 1280 and 320 below; the pane's close button and
// Escape close it, and the workspace takes the width back. And the assistant's conversation with
// its file cards: an answer's artifact opens in the pane, an answer's document is tapped to save.
// The bar of a saved file never stands over a notice that came after it.
#include "desktop_shell_test_support.h"
#include "net/artifact/io_artifact_content_transport.h"
#include "net/assistant/assistant_doc_transport.h"
#include "scene_graph_run.h"
#include "state/artifact/artifact_cache_test_support.h"
#include "state/artifact/artifact_transfer_test_support.h"
#include "state/assistant/assistant_doc_download_controller.h"
#include "state/filecache/im_file_actions.h"
#include "ui/assistant/assistant_pane_state.h"
#include "ui/style/theme.h"

#include "../qml_scene.h"
#include "fake_https_server.h"
#include "scoped_im_url_allow_lists.h"

#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::shell;
using vandrel::test::evaluateQml;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

const QByteArray kFilePreviewShellScene = R"(
import QtQuick
import Vandrel
DesktopAssistantShell {
    anchors.fill: parent
}
)";

struct PaneShellView {
    std::shared_ptr<FakeTransferArtifactAccess> roomAccess = std::make_shared<FakeTransferArtifactAccess>();
    ShellKit kit;
    QmlScene scene;
    DesktopShellState* state = nullptr;

    explicit PaneShellView(QSize size)
        : kit(size.width(), true, false)
        , scene(kFilePreviewShellScene, size)
    {
        kit.state.reset();
        if (!scene.root())
            return;
        DesktopShellInputs::Values given = kit.values();
        given.messageArtifactClient = roomAccess;
        kit.give(given);
        state = scene.find<DesktopShellState>("desktop-shell-state");
        scene.root()->setProperty("inputs", QVariant::fromValue(&kit.inputs));
        kit.settle();
    }

    QQuickItem* item(const char* name) const { return scene.find(name); }
};

// Items by name through the item tree: the rows of lists and repeaters are not QObject children.
QList<QQuickItem*> cardsFindAll(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    QList<QQuickItem*> queue{root};
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.takeFirst();
        if (!item)
            continue;
        if (item->objectName() == name)
            found.append(item);
        queue.append(item->childItems());
    }
    return found;
}

const QByteArray kCardsCsvBytes = QStringLiteral("面料,克重,适合季节\n亚麻,160,夏\n天丝,120,夏\n").toUtf8();
const QByteArray kCardsDocBytes = QByteArray("PK\x03\x04 weekly report ") + QByteArray(2000, 'w');

// The save dialog, answered at once: cancelled unless the test names a path.
class CardsSaveDesktop final : public ImFileDesktop {
public:
    std::optional<QString> answer;
    int asked = 0;

    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString) override
    {
        ++asked;
        co_return answer;
    }
    bool openUrl(const QUrl&) override { return true; }
    QCoro::Task<bool> showInFileManager(QString) override { co_return true; }
};

// The shell as QML makes it, over previews whose bytes come from a loopback artifact host and
// document server; the assistant's conversation holds a question and answer of each kind.
struct CardsShellView {
    ScopedImUrlAllowLists domains{
        ImUrlAllowLists({QStringLiteral("localhost")}, QStringLiteral("vod.example-cdn.test"))};
    QTemporaryDir privateTemp;
    ScopedArtifactDocuments documents;
    FakeHttpsServer server;
    std::shared_ptr<FakeTransferArtifactAccess> access = std::make_shared<FakeTransferArtifactAccess>();
    std::shared_ptr<CardsSaveDesktop> desktop = std::make_shared<CardsSaveDesktop>();
    ShellKit kit;
    std::unique_ptr<QmlScene> scene;
    DesktopShellState* state = nullptr;
    ArtifactDescriptorV1 table = ArtifactDescriptorV1::create(
        QStringLiteral("art_csv"), QStringLiteral("夏季面料对比.csv"), QStringLiteral("text/csv"),
        kCardsCsvBytes.size(), transferTestSha(kCardsCsvBytes), ArtifactRenderType::spreadsheet,
        {ArtifactCapability::download, ArtifactCapability::preview});
    AssistantDocFileV1 document = AssistantDocFileV1::create(
        QStringLiteral("doc_1"), QStringLiteral("周报.xlsx"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
        kCardsDocBytes.size(), transferTestSha(kCardsDocBytes),
        QUrl(QStringLiteral("https://localhost:%1/d/weekly").arg(server.port())));
    std::shared_ptr<vandrel::testing::detail::TaskOutcome<bool>> pending;

    CardsShellView()
        : kit(1280, false, false, access)
    {
        const QUrl url = server.url(QStringLiteral("/artifact/content/tok_csv"));
        server.setFallback("GET", QStringLiteral("/artifact/content/tok_csv"),
                           FakeHttpServer::Reply::text(200, kCardsCsvBytes, "text/csv"));
        server.setFallback("GET", QStringLiteral("/d/weekly"),
                           FakeHttpServer::Reply::text(200, kCardsDocBytes, "application/octet-stream"));
        // A spreadsheet is previewed through the server's converted rendition, here its CSV.
        access->handler = [url, size = kCardsCsvBytes.size()](const ArtifactResolveRequestV1& request) {
            return transferTestReady(url, request.purpose, size, false, QStringLiteral("text/csv"),
                                     request.purpose == ArtifactPurpose::preview
                                         ? ArtifactRepresentation::preview
                                         : ArtifactRepresentation::original);
        };
        DesktopFilePreview::setDefaultFactoriesForTesting(
            [this](ArtifactPreviewController::AccessProvider accessProvider,
                   ArtifactPreviewController::ContextProvider contextProvider) {
                return std::make_unique<ArtifactPreviewController>(
                    std::move(accessProvider), std::move(contextProvider),
                    ArtifactPreviewController::CacheOpener(),
                    [this](std::shared_ptr<ArtifactAccess> a, std::shared_ptr<ManagedArtifactCache> cache,
                           ArtifactTransferContext c) {
                        return std::make_unique<ArtifactTransferController>(
                            std::move(a), kit.assistant.registry, std::move(cache), std::move(c),
                            std::make_shared<IoArtifactContentTransport>(server.clientConfiguration()));
                    });
            },
            [this](QString principalNamespace) {
                const QString temporary = privateTemp.path();
                return std::make_unique<AssistantDocDownloadController>(
                    kit.assistant.registry, std::move(principalNamespace),
                    std::make_shared<IoAssistantDocTransport>(
                        IoAssistantDocTransport::Options{.tls = server.clientConfiguration()}),
                    [temporary] { return temporary; });
            });
        kit.state.reset();
        // Tall enough that every message of the conversation stands in the list at once.
        scene = std::make_unique<QmlScene>(kFilePreviewShellScene, QSize(1280, 1040));
        if (!scene->root())
            return;
        DesktopShellInputs::Values given = kit.values();
        given.fileDesktop = desktop;
        kit.give(given);
        state = scene->find<DesktopShellState>("desktop-shell-state");
        scene->root()->setProperty("inputs", QVariant::fromValue(&kit.inputs));
        kit.settle();
    }
    ~CardsShellView()
    {
        scene.reset();
        kit.settle();
        DesktopFilePreview::setDefaultFactoriesForTesting({}, {});
    }

    // Asks `question`; the answer comes as `reply` or `failure`, or not at all when neither.
    bool ask(const QString& question, std::optional<AssistantReply> reply,
             std::optional<AssistantException> failure = std::nullopt)
    {
        kit.assistant.service->enqueueHang();
        auto sent = kit.assistant.begin(kit.assistant.controller->send(question));
        if (kit.assistant.service->requests().isEmpty())
            return false;
        const QString id = kit.assistant.service->requests().last().clientMessageId;
        if (!reply && !failure) {
            pending = sent;
            return true;
        }
        const bool released = reply ? kit.assistant.service->releaseReply(
                                  id, AssistantReply::create(id, reply->markdown, reply->resultState, 0, {},
                                                             reply->artifacts, reply->assistantFiles))
                                    : kit.assistant.service->releaseFailure(id, *failure);
        if (!released || !waitFor([sent] { return sent->done; }))
            return false;
        kit.settle();
        return true;
    }

    QQuickItem* item(const QString& name) const
    {
        const QList<QQuickItem*> found = cardsFindAll(scene->root(), name);
        return found.isEmpty() ? nullptr : found.first();
    }
    void click(QQuickItem* target) const
    {
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    bool save(const QString& name) const
    {
        return scene->window().grabWindow().save(SceneGraphRun::screenshotPath(scene->window(), name));
    }
};

QString cardsTextOf(QQuickItem* card, const char* name)
{
    const QList<QQuickItem*> texts =
        card ? cardsFindAll(card, QString::fromLatin1(name)) : QList<QQuickItem*>();
    return texts.isEmpty() ? QString() : texts.first()->property("text").toString();
}

} // namespace

class TestDesktopFilePreviewView : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void paneAtTheRightEdge_data();
    void paneAtTheRightEdge();
    void conversationCardsOpenThePaneAndSave();
    void aLaterNoticeIsNotHiddenBehindTheSavedBar_data();
    void aLaterNoticeIsNotHiddenBehindTheSavedBar();
};

void TestDesktopFilePreviewView::paneAtTheRightEdge_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("paneWidth");
    QTest::newRow("1280") << QSize(1280, 760) << qreal(360);
    QTest::newRow("1200") << QSize(1200, 760) << qreal(320);
}

void TestDesktopFilePreviewView::paneAtTheRightEdge()
{
    QFETCH(QSize, size);
    QFETCH(qreal, paneWidth);
    PaneShellView view(size);
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QQuickItem* stack = view.item("desktop-pane-stack");
    QQuickItem* pane = view.item("desktop-file-preview-pane");
    QVERIFY(stack && pane);
    QVERIFY(!pane->isVisible());
    QCOMPARE(stack->x() + stack->width(), qreal(size.width()));

    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(
        QStringLiteral("art_v"), QByteArray("bytes"), ArtifactRenderType::pdf,
        {ArtifactCapability::download, ArtifactCapability::preview}, QStringLiteral("门店库存周转分析.pdf"));
    // The control that had the keyboard when the pane opened gets it back when it closes.
    QQuickItem* opener = view.item("desktop-assistant-new-conversation");
    QVERIFY(opener);
    opener->forceActiveFocus();
    QVERIFY(opener->hasActiveFocus());
    view.state->filePreview()->openMessageArtifactDescriptor(descriptor);
    QVERIFY(waitFor([pane] { return pane->isVisible(); }));
    QCOMPARE(pane->width(), paneWidth);
    QCOMPARE(pane->x() + pane->width(), qreal(size.width()));
    QCOMPARE(stack->x() + stack->width() + 1, pane->x());
    QVERIFY(view.item("desktop-file-preview-divider")->isVisible());
    // No room is chosen, so the message's artifact has no binding: the pane says so.
    QVERIFY(waitFor([&view] {
        return view.item("artifact-preview-state-text")->property("text").toString()
               == QStringLiteral("无权访问此文件");
    }));
    QVERIFY(SceneGraphRun::waitForMarks(view.scene.window(), view.scene.root(),
                                        QStringLiteral("artifact-preview-state-symbol"),
                                        Theme::pageBackground()));
    QVERIFY(view.scene.window().grabWindow().save(SceneGraphRun::screenshotPath(
        view.scene.window(), QStringLiteral("desktop-shell-file-preview-%1.png").arg(size.width()))));

    // Escape closes it; the close button closes the next one.
    view.item("desktop-file-preview-close")->forceActiveFocus();
    QTest::keyClick(&view.scene.window(), Qt::Key_Escape);
    QVERIFY(waitFor([pane] { return !pane->isVisible(); }));
    QCOMPARE(view.state->contextPanel(), QStringLiteral("none"));
    QVERIFY(waitFor([opener] { return opener->hasActiveFocus(); }));
    QCOMPARE(stack->x() + stack->width(), qreal(size.width()));
    view.state->filePreview()->openMessageArtifactDescriptor(descriptor);
    QVERIFY(waitFor([pane] { return pane->isVisible(); }));
    QQuickItem* close = view.item("desktop-file-preview-close");
    QTest::mouseClick(&view.scene.window(), Qt::LeftButton, {},
                      close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    QVERIFY(waitFor([pane] { return !pane->isVisible(); }));
}

// A conversation with a question and an answer in every state: the answer's artifact is the
// shared file card, which opens the file in the pane beside the conversation; the document of
// another answer is the download-only card, whose tap downloads and asks where to save it.
void TestDesktopFilePreviewView::conversationCardsOpenThePaneAndSave()
{
    CardsShellView view;
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene->window()));
    QVERIFY(waitFor([&view] { return !view.kit.assistant.controller->sendingDisabled(); }));
    AssistantReply tableReply;
    tableReply.markdown = QStringLiteral("夏季面料首选亚麻和天丝，透气吸湿。附表列出各面料的克重。");
    tableReply.resultState = AssistantResultState::success;
    tableReply.artifacts = {view.table};
    QVERIFY(view.ask(QStringLiteral("夏季面料怎么选"), tableReply));
    AssistantReply documentReply;
    documentReply.markdown = QStringLiteral("本周周报已生成，点开即可保存。");
    documentReply.resultState = AssistantResultState::success;
    // The document wins over the artifact: an answer with both shows only the document.
    documentReply.artifacts = {transferTestDescriptor(QStringLiteral("art_hidden"), kCardsCsvBytes)};
    documentReply.assistantFiles = {view.document};
    QVERIFY(view.ask(QStringLiteral("生成本周周报"), documentReply));
    QVERIFY(view.ask(QStringLiteral("对比上个月"), std::nullopt,
                     AssistantException(AssistantErrorKind::timeout, true)));
    QVERIFY(view.ask(QStringLiteral("哪些款要补货？"), std::nullopt));

    QQuickItem* tableCard = nullptr;
    QVERIFY(waitFor([&view, &tableCard] {
        tableCard = view.item(QStringLiteral("artifact-file-card-art_csv"));
        return tableCard && tableCard->isVisible() && tableCard->width() > 0;
    }));
    QQuickItem* documentCard = view.item(QStringLiteral("assistant-doc-file-card-doc_1"));
    QVERIFY(documentCard && documentCard->isVisible());
    QVERIFY(!view.item(QStringLiteral("artifact-file-card-art_hidden")));
    QCOMPARE(cardsTextOf(tableCard, "artifact-file-status"), QStringLiteral("57 B · 可预览"));
    QCOMPARE(cardsTextOf(documentCard, "artifact-download-only-status"), QStringLiteral("2.0 KB · 点击下载"));
    QCOMPARE(documentCard->property("typeLabel").toString(), QStringLiteral("XLSX"));
    QCOMPARE(evaluateQml(documentCard, QStringLiteral("Accessible.name")).toString(),
             QStringLiteral("2.0 KB · 点击下载：周报.xlsx"));
    QQuickItem* target = cardsFindAll(tableCard, QStringLiteral("artifact-file-preview-target")).value(0);
    QVERIFY(target);
    QCOMPARE(evaluateQml(target, QStringLiteral("Accessible.name")).toString(),
             QStringLiteral("预览 夏季面料对比.csv"));
    QVERIFY(view.item(QStringLiteral("assistant-failure-card-")
                      + view.kit.assistant.controller->currentMessages().at(5).id)
                ->isVisible());
    QVERIFY(SceneGraphRun::waitForMarks(view.scene->window(), view.scene->root(),
                                        QStringLiteral("artifact-download-only-action"),
                                        Theme::background()));
    QVERIFY(view.save(QStringLiteral("desktop-assistant-file-cards.png")));

    // The artifact opens in the pane; the pane shows the table's lines, and the card tells.
    QQuickItem* pane = view.item(QStringLiteral("desktop-file-preview-pane"));
    QVERIFY(pane && !pane->isVisible());
    view.click(target);
    QVERIFY(waitFor([pane] { return pane->isVisible(); }));
    QCOMPARE(pane->width(), 360.0);
    QVERIFY(waitFor([&view] {
        const QList<QQuickItem*> lines =
            cardsFindAll(view.scene->root(), QStringLiteral("artifact-csv-line"));
        for (const QQuickItem* line : lines) {
            if (line->isVisible() && line->property("text").toString() == QStringLiteral("亚麻,160,夏"))
                return true;
        }
        return false;
    }));
    QCOMPARE(view.item(QStringLiteral("desktop-file-preview-title"))->property("text").toString(),
             QStringLiteral("夏季面料对比.csv"));
    QVERIFY(waitFor([tableCard] {
        return cardsTextOf(tableCard, "artifact-file-status") == QStringLiteral("57 B · 预览已就绪");
    }));
    QVERIFY(SceneGraphRun::waitForMarks(view.scene->window(), view.scene->root(),
                                        QStringLiteral("artifact-csv-list"), Theme::pageBackground()));
    QVERIFY(view.save(QStringLiteral("desktop-assistant-file-preview.png")));

    // The document's tap downloads it and asks where to save it; a cancelled dialog says so and
    // leaves the card as it was.
    QSignalSpy notices(view.state->filePreview(), &DesktopFilePreview::noticeRequested);
    view.click(documentCard);
    QVERIFY(waitFor([&notices] { return !notices.isEmpty(); }));
    QCOMPARE(view.desktop->asked, 1);
    QCOMPARE(notices.first().first().toString(), QStringLiteral("未保存文件"));
    QVERIFY(waitFor([documentCard] {
        return cardsTextOf(documentCard, "artifact-download-only-status")
               == QStringLiteral("2.0 KB · 点击下载");
    }));

    QVERIFY(view.kit.assistant.service->releaseFailure(
        view.kit.assistant.service->requests().last().clientMessageId,
        AssistantException(AssistantErrorKind::unavailable, false)));
    QVERIFY(waitFor([&view] { return view.pending->done; }));
}

void TestDesktopFilePreviewView::aLaterNoticeIsNotHiddenBehindTheSavedBar_data()
{
    // What comes after the bar of a saved document, which stays until it is dismissed.
    QTest::addColumn<QString>("later");
    QTest::newRow("the assistant's notice") << "assistant";
    QTest::newRow("the messages") << "messages";
    QTest::newRow("another file notice") << "file";
}

void TestDesktopFilePreviewView::aLaterNoticeIsNotHiddenBehindTheSavedBar()
{
    QFETCH(QString, later);
    PaneShellView view(QSize(1280, 760));
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    DesktopFilePreview* preview = view.state->filePreview();
    QQuickItem* bar = view.item("desktop-file-notice");
    QQuickItem* reveal = view.item("desktop-file-notice-reveal");
    QVERIFY(bar && reveal);
    Q_EMIT preview->noticeRequested(QStringLiteral("文件已保存"), QStringLiteral("/tmp/周报.xlsx"));
    QVERIFY(waitFor([bar, reveal] { return bar->isVisible() && reveal->isVisible(); }));

    if (later == QLatin1String("assistant")) {
        auto* pane = view.scene.find<AssistantPaneState>("assistant-pane-state");
        QQuickItem* snack = view.item("assistant-pane-notice");
        QVERIFY(pane && snack);
        Q_EMIT pane->noticeShown(QStringLiteral("文件超过 100MB 限制"));
        QVERIFY(waitFor([snack] { return snack->isVisible(); }));
        // The bar gave way for good: the newer notice going does not bring it back.
        QVERIFY(!bar->isVisible());
        QVERIFY(view.scene.window().grabWindow().save(SceneGraphRun::screenshotPath(
            view.scene.window(), QStringLiteral("desktop-notice-over-saved.png"))));
        QVERIFY(waitFor([snack] { return !snack->isVisible(); }));
        QVERIFY(!bar->isVisible());
    } else if (later == QLatin1String("messages")) {
        // The rooms tell their own news at the foot of the window: the bar stays out of their
        // way, and is there again back in the assistant.
        view.state->selectMode(QStringLiteral("messages"));
        QVERIFY(waitFor([bar] { return !bar->isVisible(); }));
        view.state->selectMode(QStringLiteral("assistant"));
        QVERIFY(waitFor([bar] { return bar->isVisible(); }));
        QVERIFY(reveal->isVisible());
    } else {
        Q_EMIT preview->noticeRequested(QStringLiteral("未保存文件"), QString());
        QVERIFY(waitFor([reveal] { return !reveal->isVisible(); }));
        QVERIFY(bar->isVisible());
        QCOMPARE(view.item("desktop-file-notice-text")->property("text").toString(),
                 QStringLiteral("未保存文件"));
    }
}

QTEST_MAIN(TestDesktopFilePreviewView)
#include "tst_desktop_file_preview_view.moc"
