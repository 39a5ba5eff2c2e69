// A screen reader's review of the window: one walk of the whole accessibility tree through the
// accessible interfaces, child by child and each node's name and state, as a reader (or the
// end-to-end tests through AT-SPI) reads it. Over the assistant's conversation with one answer of
// 200, 500 and 999 bullets (the most an answer's view lays out) beside a conversation of the same
// length kept unseen, as the pane keeps the one shown before; and over a room page of 200
// messages whose newest is an agent's answer of 1,000 bullets. Each is timed for the first walk
// of a view just shown (every interface made) and for a walk again of the same view; the counter
// `nodes` is the nodes reached.
#include "base/app_paths.h"
#include "base/json.h"
#include "bench_main.h"
#include "net/im/im_client.h"
#include "net/im/im_http_transport.h"
#include "net/im/im_request_pipeline.h"
#include "net/im/im_room_channel.h"
#include "records/assistant/assistant_models.h"
#include "state/room/room_chat_controller.h"
#include "ui/assistant/assistant_conversation_model.h"
#include "ui/qml_types.h"
#include "ui/shell/quick_item_accessible.h"

#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>

using namespace vandrel;

namespace {

// Two lists fill the same area, and only "shown" is visible. TreeConversation finds them by
// objectName and uses the result without a null check, so the names here and there must change
// together.
const QByteArray kTreeConversationScene = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    AssistantMessageList {
        objectName: "shown"
        anchors.fill: parent
        bubbleMaxWidth: 780
        header: AssistantConversationHeader {}
        footer: AssistantConversationFooter {}
        delegate: AssistantMessageRow {}
    }
    AssistantMessageList {
        objectName: "kept"
        anchors.fill: parent
        visible: false
        bubbleMaxWidth: 780
        header: AssistantConversationHeader {}
        footer: AssistantConversationFooter {}
        delegate: AssistantMessageRow {}
    }
}
)";

// The page starts without a controller; TreeRoom sets that property once the scene has loaded.
const QByteArray kTreeRoomScene = R"(
import QtQuick
import Vandrel
RoomPage {
    title: "面料采购群"
    reducedMotion: true
}
)";

// Gives one opening line and `count` bullets numbered from 0: treeBullets(2) has items 0 and 1.
// The placeholder occurs twice in a bullet, and a single arg() call fills both places.
QString treeBullets(int count)
{
    QString text = QStringLiteral("本周需要跟进的事项如下：\n");
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("- 第%1项：核对 **款号** A-%1 的面料到货\n").arg(i);
    return text;
}

AssistantMessage treeAnswer(const QString& id, const QString& text)
{
    return AssistantMessage{.id = id,
                            .conversationId = QStringLiteral("bench"),
                            .role = AssistantMessageRole::assistant,
                            .markdown = text,
                            .status = AssistantMessageStatus::completed,
                            .createdAt = 1,
                            .requestId = QStringLiteral("r-") + id,
                            .replyMeta = AssistantReplyMeta{}};
}

// The walk a reader's review makes; the nodes reached.
int walkTree(QAccessibleInterface* face)
{
    // The results are unused, so DoNotOptimize keeps the compiler from dropping the reads, which
    // are the work being timed.
    benchmark::DoNotOptimize(face->text(QAccessible::Name));
    benchmark::DoNotOptimize(face->state());
    int nodes = 1;
    const int count = face->childCount();
    // Null children are skipped and not counted: a node with two child slots, one of them null and
    // the other a leaf, returns 2.
    for (int i = 0; i < count; ++i) {
        if (QAccessibleInterface* child = face->child(i))
            nodes += walkTree(child);
    }
    return nodes;
}

// A view in an offscreen window of the desktop's size, laid out and drawn once.
struct TreeView {
    // Loads the scene from memory and places it in the window. If the QML does not compile or its
    // root is no item, `root` stays null and the window is never shown, so users of the struct
    // must test `root` before they walk.
    explicit TreeView(const QByteArray& qml, QSize size = QSize(1000, 800))
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Tree.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        if (!root) {
            qWarning() << component.errors();
            return;
        }
        // Parented between beginCreate() and completeCreate(), so that bindings such as
        // `anchors.fill: parent` already have a parent when the component completes.
        root->setParentItem(window.contentItem());
        component.completeCreate();
        window.resize(size);
        window.show();
        // The sizes are set directly, so the layout doesn't depend on the window's resize event
        // having been delivered.
        window.contentItem()->setSize(QSizeF(size));
        root->setSize(QSizeF(size));
    }
    // grabWindow() polishes and renders the scene before it returns, so the items are laid out by
    // then without running the event loop.
    void frame() { benchmark::DoNotOptimize(window.grabWindow()); }
    // Qt caches the interface it makes for an object, which is why a second walk of the same view
    // costs less than the first.
    int walk() { return walkTree(QAccessible::queryAccessibleInterface(&window)); }

    QQmlEngine engine;
    QQuickWindow window;
    // Declared last so that it is destroyed first, while the window and the engine it belongs to
    // still exist.
    std::unique_ptr<QQuickItem> root;
};

struct TreeConversation : TreeView {
    explicit TreeConversation(int bullets)
        : TreeView(kTreeConversationScene)
    {
        if (!root)
            return;
        // Both conversations get the same number of bullets, so if the hidden one were walked as
        // well, it would show in the `nodes` counter.
        shown.setMessages({treeAnswer(QStringLiteral("a1"), treeBullets(bullets))});
        kept.setMessages({treeAnswer(QStringLiteral("k1"), treeBullets(bullets))});
        // The rows are passed as a QObject* because the list's `model` property is written through
        // a QVariant.
        root->findChild<QQuickItem*>(QStringLiteral("shown"))
            ->setProperty("model", QVariant::fromValue<QObject*>(shown.blockRows()));
        root->findChild<QQuickItem*>(QStringLiteral("kept"))
            ->setProperty("model", QVariant::fromValue<QObject*>(kept.blockRows()));
        frame();
    }
    AssistantConversationModel shown;
    AssistantConversationModel kept;
};

void BM_WalkAnswerFirst(benchmark::State& state)
{
    int nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new view for each iteration, since interfaces cached by an earlier walk would make
        // this one a repeat. Building and destroying it both happen while the timer is paused, so
        // only the walk counts.
        auto view = std::make_unique<TreeConversation>(int(state.range(0)));
        if (!view->root) {
            // SkipWithError() only marks the run as failed; the return is what keeps the walk from
            // going ahead.
            state.SkipWithError("the view did not load");
            return;
        }
        state.ResumeTiming();
        nodes = view->walk();
        state.PauseTiming();
        view.reset();
        // The timer has to be running again when the loop comes round, because the library stops
        // it itself after the last iteration.
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
}
// The iteration count is fixed because the setup is untimed but slow: left to itself, the library
// would repeat until the timed part alone filled its minimum time.
BENCHMARK(BM_WalkAnswerFirst)->Arg(200)->Arg(500)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WalkAnswerAgain(benchmark::State& state)
{
    TreeConversation view(int(state.range(0)));
    if (!view.root) {
        state.SkipWithError("the view did not load");
        return;
    }
    // This untimed walk makes the interfaces, so the loop below measures only repeats.
    int nodes = view.walk();
    for (auto _ : state)
        nodes = view.walk();
    state.counters["nodes"] = nodes;
}
BENCHMARK(BM_WalkAnswerAgain)->Arg(200)->Arg(500)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(3);

// The room's history without a network: 200 messages of staff, the newest an agent's answer.
constexpr qint64 kTreeRoomMessages = 200;

// Answers requests directly, without touching the network: the history path gets the canned page,
// other sends get an empty array with status 200, and uploads get 404.
class TreeRoomHistory final : public ImHttpTransport {
public:
    QCoro::Task<ImHttpResponse> send(QByteArray, QUrl url, Headers, std::optional<QByteArray>,
                                     std::chrono::milliseconds) override
    {
        if (!url.path().endsWith(QLatin1String("/history.paginate")))
            co_return ImHttpResponse{200, QStringLiteral("[]"), {}};
        Json page = Json::array();
        // A request without `before_seq` asks for the newest page and gets all 200 messages. One
        // with it asks for older messages and gets an empty page; has_more is false in both cases,
        // so paging ends.
        if (!QUrlQuery(url).hasQueryItem(QStringLiteral("before_seq"))) {
            for (qint64 seq = 1; seq <= kTreeRoomMessages; ++seq)
                page.push_back(message(seq));
        }
        co_return ImHttpResponse{
            200, QString::fromStdString(Json{{"messages", page}, {"has_more", false}}.dump()), {}};
    }
    QCoro::Task<ImHttpResponse> putBytes(QUrl, Headers, std::shared_ptr<QIODevice>, qint64,
                                         std::chrono::milliseconds) override
    {
        co_return ImHttpResponse{404, {}, {}};
    }

private:
    static Json message(qint64 seq)
    {
        const bool answer = seq == kTreeRoomMessages;
        // Senders rotate through four staff numbers: message 5 comes from staff:101 and message 6
        // from staff:102, so neighbours in the list differ. The agent's content is itself a JSON
        // object dumped to a string, hence the nested dump(). Times rise by 50 seconds with the
        // sequence, from 00:00:50 for message 1 to 02:46:40 UTC for message 200, all on one day.
        return Json{
            {"room_seq", seq},
            {"msg_id", seq * 10},
            {"room_id", "r_tree"},
            {"sender_principal", answer ? "agent:ops" : "staff:" + std::to_string(100 + seq % 4)},
            {"sender_role", answer ? "agent" : "team"},
            {"msg_type", answer ? "agent" : "text"},
            {"content", answer ? Json{{"text", treeBullets(1000).toStdString()}}.dump()
                               : std::string(seq % 2 == 0 ? "样衣已经打好了，明天寄过去给客户确认" : "收到")},
            {"created_at", QDateTime::fromSecsSinceEpoch(1773446400 + seq * 50, Qt::UTC)
                               .toString(Qt::ISODate)
                               .toStdString()}};
    }
};

// Reports itself as disconnected and refuses sends and acknowledgements, so it brings nothing new
// into the room while the tree is being walked.
class TreeRoomChannel final : public ImRoomChannel {
public:
    bool connected() const override { return false; }
    bool send(const QString&, const QString&, const QList<ImMention>&, const std::optional<QString>&,
              std::optional<qint64>) override
    {
        return false;
    }
    bool ack(qint64) override { return false; }
    QCoro::Task<> close() override { co_return; }
};

// The caller drops the returned task; a QCoro task starts at once and runs on without it. Both
// pointers must therefore stay valid until `done` is set.
QCoro::Task<> treeAttachRoom(RoomChatController* room, bool* done)
{
    co_await room->attach();
    *done = true;
}

// The room page at its newest end, over a controller of the canned history.
struct TreeRoom {
    TreeRoom()
    {
        ImRequestPipeline::Settings settings;
        // The host is never contacted, since TreeRoomHistory answers in place of a network
        // transport.
        settings.baseUrl = QStringLiteral("https://im.vandrel.invalid");
        settings.accessToken = QStringLiteral("bench-token");
        settings.transport = std::make_shared<TreeRoomHistory>();
        auto client = std::make_shared<ImClient>(std::make_shared<const ImRequestPipeline>(settings));
        RoomChatSetup setup;
        setup.apis.api = client;
        setup.apis.agentApi = client;
        setup.apis.agentProfileApi = client;
        setup.apis.recallApi = client;
        setup.roomId = QStringLiteral("r_tree");
        setup.title = QStringLiteral("面料采购群");
        // The same number as the read cursor below: with everything read up to message 200 and
        // nothing unread, the controller starts at the newest message.
        setup.lastSeq = kTreeRoomMessages;
        setup.myPrincipal = QStringLiteral("staff:7");
        setup.hooks.openChannel = [](QString, qint64, ImApi::MessageHandler, ImApi::FatalHandler) {
            return std::unique_ptr<ImRoomChannel>(std::make_unique<TreeRoomChannel>());
        };
        setup.hooks.readPosition = [] {
            return RoomReadPosition{.readCursor = kTreeRoomMessages, .unread = 0};
        };
        controller = std::make_unique<RoomChatController>(std::move(setup));
        bool attached = false;
        treeAttachRoom(controller.get(), &attached);
        // Runs the event loop until the attach has finished. The coroutine holds the address of
        // the local `attached`, so the constructor must not go on before then; there is no time
        // limit.
        while (!attached)
            QCoreApplication::processEvents();
        view = std::make_unique<TreeView>(kTreeRoomScene, QSize(1200, 760));
        if (!view->root)
            return;
        // Cast to QObject* so that the variant holds the base pointer type, which QML can assign
        // to an object property.
        view->root->setProperty("controller", QVariant::fromValue(static_cast<QObject*>(controller.get())));
        // The page may need several turns of events and drawing to create and lay out its rows, so
        // the walk starts only after 20 rounds.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            view->frame();
        }
    }
    // Takes the page down before the controller: the property is cleared, the view destroyed, and
    // queued events run while the controller still exists.
    ~TreeRoom()
    {
        if (view && view->root)
            view->root->setProperty("controller", QVariant());
        view.reset();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<RoomChatController> controller;
    std::unique_ptr<TreeView> view;
};

void BM_WalkRoomFirst(benchmark::State& state)
{
    int nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // As with the answers, each iteration gets a new room, so the timed walk finds no cached
        // interfaces; attaching and settling the page stay outside the timing.
        auto room = std::make_unique<TreeRoom>();
        if (!room->view->root) {
            state.SkipWithError("the page did not load");
            return;
        }
        state.ResumeTiming();
        nodes = room->view->walk();
        state.PauseTiming();
        room.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
}
BENCHMARK(BM_WalkRoomFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WalkRoomAgain(benchmark::State& state)
{
    TreeRoom room;
    if (!room.view->root) {
        state.SkipWithError("the page did not load");
        return;
    }
    // Makes the interfaces before the timing begins. The room is built once and serves all
    // iterations.
    int nodes = room.view->walk();
    for (auto _ : state)
        nodes = room.view->walk();
    state.counters["nodes"] = nodes;
}
BENCHMARK(BM_WalkRoomAgain)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to be chosen before the first window's scene graph starts. The software renderer lets
    // grabWindow() work without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    // The application's root points into a temporary folder for the run, and that folder is
    // removed when `home` goes out of scope.
    QTemporaryDir home;
    AppPaths::setRootOverride(home.path());
    registerQmlTypes();
    // Installed before the first window is queried, because Qt keeps using the interface it has
    // already made for an object.
    installQuickItemAccessibility();
    return runBenchmarks(argc, argv);
}
