// An artifact message of a room, under both scene graphs: its bubble holds the artifact's file
// card, read from the desktop shell's file preview (saved and looked at), and a tap on the card
// opens the shell's file preview pane; without a file preview the bubble keeps its placeholder.
#include "room_page_fixture.h"
#include "scene_graph_run.h"

#include "base/app_paths.h"
#include "state/artifact/artifact_transfer_test_support.h"
#include "ui/desktop/desktop_file_preview.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;
using vandrel::test::SceneGraphRun;

namespace {

// The body of the artifact message. The preview case compares the card's text with the name given
// here, so the two must change together, and artifact_id is the key by which the preview's lookup
// finds the row.
const char* const kCardDescriptor =
    R"({"schema_version":1,"artifact_id":"art_1","name":"春季面料成本分析.pdf","mime":"application/pdf","size":482133,"sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","render_type":"pdf","capabilities":["download","preview"]})";

struct CardFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    QTemporaryDir home;
    PageHistoryService history;
    std::unique_ptr<PageRoom> room;
    std::shared_ptr<FakeTransferArtifactAccess> access = std::make_shared<FakeTransferArtifactAccess>();
    std::unique_ptr<DesktopFilePreview> preview;
    std::unique_ptr<PageView> view;

    CardFixture()
    {
        Log::resetForTesting();
        AppPaths::setRootOverride(home.path());
        history.fill(4);
        // The fill comes first, so this message follows the four plain ones as number 5, the row
        // both cases ask for with row(5).
        history.messages.push_back(
            pageMessageJson(5, pageMorning() - 60, "staff:21", "file", kCardDescriptor));
        room = std::make_unique<PageRoom>(history);
        // A resolve is answered with a default terminal result, so the cases can rely on the pane
        // being shown but not on content loaded into it.
        access->handler = [](const ArtifactResolveRequestV1&) {
            return ResolveResultV1{.outcome = ArtifactTerminalResult{}};
        };
    }
    ~CardFixture()
    {
        // Users go before what they use: the view holds bare pointers to the preview and the
        // controller, and the preview's lookup holds the controller that the room owns.
        view.reset();
        preview.reset();
        room.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        AppPaths::setRootOverride(QString());
        Log::resetForTesting();
    }

    [[nodiscard]] bool open(bool withPreview)
    {
        room->attachAll();
        if (withPreview) {
            preview = std::make_unique<DesktopFilePreview>();
            preview->setMessageArtifactClient(access);
            RoomChatController* controller = room->controller.get();
            // The lookup scans the rows anew on each call, so it finds messages that arrived after
            // it was set. It captures the bare controller pointer and must not be called once the
            // room is gone.
            preview->setMessageArtifactLookup(
                [controller](const QString& id) -> std::optional<ArtifactDescriptorV1> {
                    for (const RoomChatRow& row : controller->rows()) {
                        if (row.artifact && row.artifact->artifactId == id)
                            return row.artifact;
                    }
                    return std::nullopt;
                });
        }
        view = std::make_unique<PageView>(QSize(1200, 760));
        if (!view->state)
            return false;
        view->scene.root()->setProperty("offersVoiceMessages", false);
        // Set before show() hands over the controller, so that the rows are built with the preview
        // in place. Without a preview the property stays untouched, which is what the placeholder
        // case needs.
        if (preview)
            view->scene.root()->setProperty("filePreview", QVariant::fromValue(preview.get()));
        view->show(room->controller.get());
        return QTest::qWaitForWindowExposed(&view->scene.window());
    }
};

} // namespace

class TstRoomArtifactCard : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain() before it constructs the application, the last point at which
    // the scene graph can still be chosen through the environment.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void theCardOpensTheShellsPreview();
    void withoutAPreviewThePlaceholderStays();
};

void TstRoomArtifactCard::theCardOpensTheShellsPreview()
{
    CardFixture f;
    QVERIFY(f.open(true));
    QQuickItem* row = nullptr;
    QVERIFY(waitFor([&] { return (row = f.view->row(5)) != nullptr; }));
    QQuickItem* name = nullptr;
    QVERIFY(
        waitFor([&] { return (name = PageView::visibleItem(row, QStringLiteral("artifact-file-name"))); }));
    QCOMPARE(name->property("text").toString(), QStringLiteral("春季面料成本分析.pdf"));
    QVERIFY(!PageView::visibleItem(row, QStringLiteral("room-body-placeholder")));

    const QString path =
        SceneGraphRun::screenshotPath(f.view->scene.window(), QStringLiteral("room-artifact-card"));
    QVERIFY(!path.isEmpty());
    QVERIFY(f.view->scene.window().grabWindow().save(path));

    // Checked before the click, so that the wait at the end can only be met by the click.
    QVERIFY(!f.preview->paneShown());
    QQuickItem* target = PageView::visibleItem(row, QStringLiteral("artifact-file-preview-target"));
    QVERIFY(target);
    // Mouse events take window coordinates, so the item's centre is mapped to the scene first: an
    // item of 200 by 40 is clicked at its own (100, 20).
    QTest::mouseClick(&f.view->scene.window(), Qt::LeftButton, {},
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    QVERIFY(waitFor([&] { return f.preview->paneShown(); }));
}

void TstRoomArtifactCard::withoutAPreviewThePlaceholderStays()
{
    CardFixture f;
    QVERIFY(f.open(false));
    QQuickItem* row = nullptr;
    QVERIFY(waitFor([&] { return (row = f.view->row(5)) != nullptr; }));
    QVERIFY(PageView::visibleItem(row, QStringLiteral("room-body-placeholder")));
    QVERIFY(!PageView::visibleItem(row, QStringLiteral("artifact-file-name")));
}

QTEST_MAIN(TstRoomArtifactCard)
#include "tst_room_artifact_card.moc"
