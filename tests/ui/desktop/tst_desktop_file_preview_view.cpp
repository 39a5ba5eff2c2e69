// The shell with its file preview pane open, under both scene graphs: the pane and its divider
// at the right edge, 360 wide from a window of 1280 and 320 below; the pane's close button and
// Escape close it, and the workspace takes the width back.
#include "desktop_shell_test_support.h"
#include "scene_graph_run.h"
#include "state/artifact/artifact_transfer_test_support.h"
#include "ui/style/theme.h"

#include "../qml_scene.h"

#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::shell;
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

} // namespace

class TestDesktopFilePreviewView : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void paneAtTheRightEdge_data();
    void paneAtTheRightEdge();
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
    QTest::keyClick(&view.scene.window(), Qt::Key_Escape);
    QVERIFY(waitFor([pane] { return !pane->isVisible(); }));
    QCOMPARE(view.state->contextPanel(), QStringLiteral("none"));
    QCOMPARE(stack->x() + stack->width(), qreal(size.width()));
    view.state->filePreview()->openMessageArtifactDescriptor(descriptor);
    QVERIFY(waitFor([pane] { return pane->isVisible(); }));
    QQuickItem* close = view.item("desktop-file-preview-close");
    QTest::mouseClick(&view.scene.window(), Qt::LeftButton, {},
                      close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    QVERIFY(waitFor([pane] { return !pane->isVisible(); }));
}

QTEST_MAIN(TestDesktopFilePreviewView)
#include "tst_desktop_file_preview_view.moc"
