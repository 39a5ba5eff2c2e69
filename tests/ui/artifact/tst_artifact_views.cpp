// The artifact views as they draw, under both scene graphs: the file cards in each state, the
// download-only card in each tone, the preview surface's status views, the preview page and the
// desktop's preview pane over a preview controller; with their keys, enabled targets, accessible
// names and the retry and download requests.
#include "base/activity/activity_registry.h"
#include "records/artifact/artifact_records.h"
#include "scene_graph_run.h"
#include "state/artifact/artifact_preview_controller.h"
#include "test_wait.h"
#include "ui/artifact/artifact_preview_binding.h"
#include "ui/style/theme.h"

#include "../qml_scene.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::evaluateQml;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// Loads inline QML scenes into a real window, clicks at item centres and reads back properties,
// pixels and signal counts. Each scene counts the requests its components emit in root properties,
// so a click is judged by the number it leaves behind. The cards and surfaces get their state as
// literals in the QML. The page and the pane instead read a binding over a controller whose
// previews are denied, and that has to be opened and bound before the scene shows it. Each test
// waits for exposure and for drawn marks before it clicks, and saves a screenshot along the way.
const QByteArray kCardsScene = R"(
import QtQuick
import Vandrel
Rectangle {
    property int previews: 0
    property int downloads: 0
    property int taps: 0
    anchors.fill: parent
    color: Theme.pageBackground
    Column {
        x: 16; y: 16
        spacing: 10
        ArtifactFileCard {
            objectName: "card-previewable"
            key: "artifact-file-card-a_1"
            badge: "SPRE"; name: "quarterly_sales_report_final_version.xlsx"
            shortName: ArtifactText.middleEllipsize(name, 32)
            sizeText: "1.5 MB"; status: "可预览"; statusLine: "1.5 MB · 可预览"
            previewEnabled: true; downloadEnabled: true
            onPreviewRequested: previews += 1
            onDownloadRequested: downloads += 1
        }
        ArtifactFileCard {
            objectName: "card-download-only"
            badge: "DOCU"; name: "合同草案.docx"; shortName: name
            sizeText: "2.0 KB"; status: "仅支持下载原件"; statusLine: "2.0 KB · 仅支持下载原件"
            previewEnabled: false; downloadEnabled: true
            onPreviewRequested: previews += 1
        }
        ArtifactFileCard {
            objectName: "card-downloading"
            badge: "PDF"; name: "库存周报.pdf"; shortName: name
            sizeText: "512 B"; status: "正在下载 37%"; statusLine: "512 B · 正在下载 37%"
            previewEnabled: true; downloadEnabled: false; downloading: true
            onDownloadRequested: downloads += 1
        }
        ArtifactFileCard {
            objectName: "card-failed"
            badge: "IMAG"; name: "款式图.png"; shortName: name
            sizeText: "1.0 MB"; status: "预览失败，可下载原件"; statusLine: "1.0 MB · 预览失败，可下载原件"
            previewEnabled: true; downloadEnabled: true
        }
        ArtifactDownloadOnlyCard {
            objectName: "doc-neutral"; name: "销售分析.xlsx"; typeLabel: "XLSX"; status: "2.0 KB · 点击下载"
            tone: "neutral"; tapEnabled: true
            onTapped: taps += 1
        }
        ArtifactDownloadOnlyCard {
            objectName: "doc-neutral-disabled"; name: "销售分析.xlsx"; typeLabel: "XLSX"; status: "2.0 KB · 点击下载"
            tone: "neutral"; tapEnabled: false
            onTapped: taps += 1
        }
        ArtifactDownloadOnlyCard {
            name: "客户名单.csv"; typeLabel: "CSV"; status: "2.0 KB · 正在下载 40%"; tone: "progress"; progress: 0.4; tapEnabled: true
        }
        ArtifactDownloadOnlyCard {
            name: "客户名单.csv"; typeLabel: "CSV"; status: "下载完成"; tone: "success"; tapEnabled: true
        }
        ArtifactDownloadOnlyCard {
            name: "客户名单.csv"; typeLabel: "CSV"; status: "无权下载此文件"; tone: "error"; tapEnabled: false
        }
    }
}
)";

// Nine surfaces, each fixed in one phase. Several phases that must not offer a retry still set
// retryAvailable to true, so the test can tell a button hidden by the phase from one that was
// never allowed.
const QByteArray kSurfacesScene = R"(
import QtQuick
import Vandrel
Rectangle {
    property int retries: 0
    anchors.fill: parent
    color: "#ffffff"
    Grid {
        columns: 3
        spacing: 1
        ArtifactPreviewSurface { objectName: "surface-checking"; width: 300; height: 220; phase: "checking"; reducedMotion: true }
        ArtifactPreviewSurface { objectName: "surface-converting"; width: 300; height: 220; phase: "converting"; receivedBytes: 512; totalBytes: 2048; retryAvailable: true }
        ArtifactPreviewSurface { objectName: "surface-failed"; width: 300; height: 220; phase: "failed"; retryAvailable: true; onRetryRequested: retries += 1 }
        ArtifactPreviewSurface { objectName: "surface-denied"; width: 300; height: 220; phase: "denied"; retryAvailable: true }
        ArtifactPreviewSurface { objectName: "surface-zip"; width: 300; height: 220; phase: "directReady"; localPath: "/cache/x"; contentType: "application/zip"; retryAvailable: true }
        ArtifactPreviewSurface { objectName: "surface-ready"; width: 300; height: 220; phase: "previewReady"; localPath: "/cache/x"; fileName: "库存周报.pdf"; mimeType: "application/pdf" }
        ArtifactPreviewSurface { objectName: "surface-expired"; width: 300; height: 220; phase: "expired"; retryAvailable: true }
        ArtifactPreviewSurface { objectName: "surface-offline"; width: 300; height: 220; phase: "offline" }
        ArtifactPreviewSurface { objectName: "surface-blocked"; width: 300; height: 220; phase: "blocked" }
    }
}
)";

// The page is the root item itself, so the test sets its binding and reads its close count on
// scene.root().
const QByteArray kPageScene = R"(
import QtQuick
import Vandrel
ArtifactPreviewPage {
    property int closes: 0
    anchors.fill: parent
    onCloseRequested: closes += 1
}
)";

// The pane sits at the right edge of a wider window, as a child of the root: the binding goes on
// the pane, while the close count stays on the root. In a 900 wide window it starts at x = 540.
const QByteArray kPaneScene = R"(
import QtQuick
import Vandrel
Rectangle {
    property int closes: 0
    anchors.fill: parent
    color: Theme.pageBackground
    DesktopArtifactPreviewPane {
        objectName: "pane"
        x: parent.width - 360
        width: 360
        height: parent.height
        onCloseRequested: closes += 1
    }
}
)";

// Only the capabilities and the name vary between tests; the id, type, size and hash are fixed,
// since no check here depends on them.
ArtifactDescriptorV1 viewDescriptor(QList<ArtifactCapability> caps, const QString& name)
{
    return ArtifactDescriptorV1::create(QStringLiteral("art_v1"), name, QStringLiteral("application/pdf"),
                                        4096, QString(64, u'b'), ArtifactRenderType::pdf, std::move(caps));
}

// Mouse events take window coordinates, so the item's own centre is mapped to the scene and
// rounded to a pixel. The result holds only for the current layout, so take it right before the
// click.
QPoint viewCentreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// A preview controller without a binding: every preview it opens is denied, which is all the
// page and the pane need to show a phase and to take a retry.
std::unique_ptr<ArtifactPreviewController> unboundPreview()
{
    // Both providers come back empty, a null access and no transfer context, so opening a preview
    // here needs neither a server nor a stored file.
    return std::make_unique<ArtifactPreviewController>(
        [] { return std::shared_ptr<ArtifactAccess>(); },
        [] { return std::optional<ArtifactTransferContext>(); });
}

// False when the picture cannot be saved, which includes an empty grab, so callers wrap it in
// QVERIFY. The path depends on the window as well as the name.
bool saveViewShot(QmlScene& scene, const QString& name)
{
    return scene.window().grabWindow().save(SceneGraphRun::screenshotPath(scene.window(), name));
}

} // namespace

class TestArtifactViews : public QObject {
    Q_OBJECT

public:
    // Qt Test calls initMain before it constructs the application, the last moment for settings
    // that must be in place before any window exists.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    // Qt Test runs each private slot as a test, in this order. Each one builds its own scene, so
    // no counts carry over from one to the next.
    void cardsInEachState();
    void previewSurfaces();
    void previewPage();
    void previewPane();
};

void TestArtifactViews::cardsInEachState()
{
    // The column starts at x = 16 and the cards are 360 wide, so they end at 376 and fit in 420. A
    // click on an item outside the window would not count.
    QmlScene scene(kCardsScene, QSize(420, 780));
    QVERIFY(scene.root());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    // An exposed window may not have drawn its icons yet, and the colour checks and the screenshot
    // below read pixels.
    QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(),
                                        QStringLiteral("artifact-file-download-icon"), QColor(Qt::white)));

    QQuickItem* previewable = scene.find("card-previewable");
    QVERIFY(previewable);
    QCOMPARE(previewable->width(), 360.0);
    QVERIFY(previewable->height() >= 68);
    auto* target = previewable->findChild<QQuickItem*>(QStringLiteral("artifact-file-preview-target"));
    auto* download = previewable->findChild<QQuickItem*>(QStringLiteral("artifact-file-download-target"));
    // findChild returns null for an unknown name, so this stops the test before the pointers are
    // used.
    QVERIFY(target && download);
    QVERIFY(target->isEnabled());
    // The accessible name carries the full file name, even though the card draws the shortened
    // one.
    QCOMPARE(evaluateQml(target, QStringLiteral("Accessible.name")).toString(),
             QStringLiteral("预览 quarterly_sales_report_final_version.xlsx"));
    auto* name = previewable->findChild<QQuickItem*>(QStringLiteral("artifact-file-name"));
    // The name has 41 characters and the limit is 32: the first 16, the ellipsis and the last 15
    // remain, which keeps the extension readable.
    QCOMPARE(name->property("text").toString(), QStringLiteral("quarterly_sales_…al_version.xlsx"));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, viewCentreOf(target));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, viewCentreOf(download));
    // Both counters are read after both clicks, so a download tap that also reached the preview
    // target would show as 2 previews.
    QCOMPARE(scene.root()->property("previews").toInt(), 1);
    QCOMPARE(scene.root()->property("downloads").toInt(), 1);

    // Disabled targets take no taps: the download-only card's preview, the running download.
    QQuickItem* downloadOnly = scene.find("card-download-only");
    auto* disabledTarget =
        downloadOnly->findChild<QQuickItem*>(QStringLiteral("artifact-file-preview-target"));
    QVERIFY(!disabledTarget->isEnabled());
    // A target that cannot preview says so in its accessible name instead of offering the action.
    QCOMPARE(evaluateQml(disabledTarget, QStringLiteral("Accessible.name")).toString(),
             QStringLiteral("合同草案.docx 暂不可预览"));
    // This card's handler adds to the same previews counter, so a tap that got through would
    // change the count checked further down.
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, viewCentreOf(disabledTarget));
    QQuickItem* downloading = scene.find("card-downloading");
    auto* runningDownload =
        downloading->findChild<QQuickItem*>(QStringLiteral("artifact-file-download-target"));
    QVERIFY(!runningDownload->isEnabled());
    // isVisible also takes the parents into account, so this proves that the spinner is really
    // shown. It replaces the icon while the download runs.
    QVERIFY(
        downloading->findChild<QQuickItem*>(QStringLiteral("artifact-file-download-spinner"))->isVisible());
    QVERIFY(!downloading->findChild<QQuickItem*>(QStringLiteral("artifact-file-download-icon"))->isVisible());
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, viewCentreOf(runningDownload));
    // Both counts still stand at 1 from the first card, so neither disabled target passed its
    // click on.
    QCOMPARE(scene.root()->property("previews").toInt(), 1);
    QCOMPARE(scene.root()->property("downloads").toInt(), 1);
    // The card as a whole is announced as name, size and status, joined by full-width commas.
    QCOMPARE(evaluateQml(downloading, QStringLiteral("Accessible.name")).toString(),
             QStringLiteral("文件 库存周报.pdf，512 B，正在下载 37%"));

    // The download-only card is one tap target, only with an action.
    QQuickItem* neutral = scene.find("doc-neutral");
    QQuickItem* inert = scene.find("doc-neutral-disabled");
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, viewCentreOf(neutral));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, viewCentreOf(inert));
    // Both cards count into taps and both were clicked, so 1 means that only the enabled one
    // answered.
    QCOMPARE(scene.root()->property("taps").toInt(), 1);
    QCOMPARE(evaluateQml(neutral, QStringLiteral("Accessible.name")).toString(),
             QStringLiteral("2.0 KB · 点击下载：销售分析.xlsx"));
    // The two cards differ only in tapEnabled, so the accent colour, present in one and absent
    // from the other, marks the card that can be tapped.
    QVERIFY(vandrel::test::sceneShowsColour(scene.window(), neutral, QColor(0xc2, 0x5e, 0x3f)));
    QVERIFY(!vandrel::test::sceneShowsColour(scene.window(), inert, QColor(0xc2, 0x5e, 0x3f)));

    QVERIFY(saveViewShot(scene, QStringLiteral("artifact-cards.png")));
}

void TestArtifactViews::previewSurfaces()
{
    // Three columns of 300 and three rows of 220, with gaps of 1 between them, give exactly 902 by
    // 662, so every surface is fully inside the window.
    QmlScene scene(kSurfacesScene, QSize(902, 662));
    QVERIFY(scene.root());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(),
                                        QStringLiteral("artifact-preview-state-symbol"),
                                        Theme::pageBackground()));

    // The button is found even while it is hidden, so the negative checks below test its
    // visibility and not its existence.
    const auto retryOf = [&scene](const char* name) {
        return scene.find(name)->findChild<QQuickItem*>(QStringLiteral("artifact-preview-retry"));
    };
    // Reads the message a surface shows for its phase, by the object name the surfaces share; the
    // lookup starts at the named surface so that it cannot return a neighbour's text.
    const auto textOf = [&scene](const char* name) {
        return scene.find(name)
            ->findChild<QQuickItem*>(QStringLiteral("artifact-preview-state-text"))
            ->property("text")
            .toString();
    };
    // Failed and expired show the retry they were given. Denied and converting hide it although
    // retryAvailable is true there, and offline was never given one.
    QVERIFY(retryOf("surface-failed")->isVisible());
    QVERIFY(retryOf("surface-expired")->isVisible());
    QVERIFY(!retryOf("surface-denied")->isVisible());
    QVERIFY(!retryOf("surface-converting")->isVisible());
    QVERIFY(!retryOf("surface-offline")->isVisible());
    // The file is local and the phase is directReady, but a zip has no renderer, so the surface
    // shows the unsupported message. Trying again would not help, hence no retry even with
    // retryAvailable set.
    QCOMPARE(textOf("surface-zip"), QStringLiteral("此格式暂不支持预览"));
    QVERIFY(!retryOf("surface-zip")->isVisible());
    QCOMPARE(textOf("surface-blocked"), QStringLiteral("文件已被安全策略拦截"));
    auto* spinner = scene.find("surface-converting")
                        ->findChild<QQuickItem*>(QStringLiteral("artifact-preview-state-spinner"));
    // 512 of 2048 bytes received gives 0.25. With a known total the spinner shows real progress
    // and is not indeterminate.
    QCOMPARE(spinner->property("value").toReal(), 0.25);
    QVERIFY(!spinner->property("indeterminate").toBool());
    // Reduced motion: a still indicator at 0.
    auto* still = scene.find("surface-checking")
                      ->findChild<QQuickItem*>(QStringLiteral("artifact-preview-state-spinner"));
    QVERIFY(!still->property("indeterminate").toBool());
    auto* ready =
        scene.find("surface-ready")->findChild<QQuickItem*>(QStringLiteral("artifact-preview-ready-content"));
    QVERIFY(ready->isVisible());
    // The content item holds its renderer in its item property; the cast gives null if nothing was
    // loaded.
    QQuickItem* renderer = qvariant_cast<QQuickItem*>(ready->property("item"));
    QVERIFY(renderer);
    // The path has no suffix, so the choice of the pdf renderer has to come from the file name or
    // the MIME type. Only properties are read here, so the path need not exist.
    QCOMPARE(renderer->property("rendererKind").toString(), QStringLiteral("pdf"));
    QCOMPARE(renderer->property("filePath").toString(), QStringLiteral("/cache/x"));

    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, viewCentreOf(retryOf("surface-failed")));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, viewCentreOf(retryOf("surface-failed")));
    // The scene only counts the requests and leaves the phase at failed, so the button stays up
    // and each click counts, making 2.
    QCOMPARE(scene.root()->property("retries").toInt(), 2);

    QVERIFY(saveViewShot(scene, QStringLiteral("artifact-preview-surfaces.png")));
}

void TestArtifactViews::previewPage()
{
    // The binding is given a raw pointer to the controller. Locals are destroyed in reverse order,
    // so the scene goes first, then the binding, and the controller last; keep this order of
    // declarations.
    const std::unique_ptr<ArtifactPreviewController> controller = unboundPreview();
    const ArtifactDescriptorV1 descriptor =
        viewDescriptor({ArtifactCapability::preview},
                       QStringLiteral("二〇二六年第一季度华东区域门店销售与库存周转分析报告.pdf"));
    // Waits until the open has finished, so the controller already stands at denied when the page
    // first reads it.
    awaitTask(controller->openPreview(descriptor));
    ArtifactPreviewBinding binding;
    binding.bind(controller.get(), descriptor);
    QSignalSpy downloads(&binding, &ArtifactPreviewBinding::downloadRequested);

    QmlScene scene(kPageScene, QSize(480, 640));
    QVERIFY(scene.root());
    // The page is created without a binding and receives it here, before the waits, so the marks
    // waited for below are those of the denied state.
    scene.root()->setProperty("binding", QVariant::fromValue(&binding));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    QCOMPARE(scene.root()->objectName(), QStringLiteral("artifact-preview-page"));
    QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(),
                                        QStringLiteral("artifact-preview-state-symbol"),
                                        Theme::pageBackground()));
    auto* title = scene.find("artifact-preview-title");
    // The name has 30 code points and the title 28, so it was shortened. Counting in UCS-4
    // measures characters rather than UTF-16 units.
    QCOMPARE(title->property("text").toString().toUcs4().size(), qsizetype(28));
    QVERIFY(title->property("text").toString().endsWith(QStringLiteral(".pdf")));
    // The full name stays available to assistive technology when the title is cut.
    QCOMPARE(evaluateQml(title, QStringLiteral("Accessible.description")).toString(), descriptor.name);
    // No download capability: the button stays disabled and asks nothing.
    auto* download = scene.find("artifact-preview-download");
    QVERIFY(!download->isEnabled());
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, viewCentreOf(download));
    // The spy listens on the binding, so this shows that the click went no further than the
    // disabled button.
    QCOMPARE(downloads.count(), 0);
    // Denied has its own message and, as on the bare surface, no retry.
    QCOMPARE(scene.find("artifact-preview-state-text")->property("text").toString(),
             QStringLiteral("无权访问此文件"));
    QVERIFY(!scene.find("artifact-preview-retry")->isVisible());
    QVERIFY(saveViewShot(scene, QStringLiteral("artifact-preview-page.png")));

    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, viewCentreOf(scene.find("artifact-preview-back")));
    QCOMPARE(scene.root()->property("closes").toInt(), 1);
}

void TestArtifactViews::previewPane()
{
    const std::unique_ptr<ArtifactPreviewController> controller = unboundPreview();
    // With the download capability the pane's button can be used, unlike the page's above.
    const ArtifactDescriptorV1 descriptor =
        viewDescriptor({ArtifactCapability::download, ArtifactCapability::preview},
                       QStringLiteral("quarterly_sales_report_final_version.pdf"));
    awaitTask(controller->openPreview(descriptor));
    ArtifactPreviewBinding binding;
    binding.bind(controller.get(), descriptor);
    QSignalSpy downloads(&binding, &ArtifactPreviewBinding::downloadRequested);

    QmlScene scene(kPaneScene, QSize(900, 600));
    QVERIFY(scene.root());
    QQuickItem* pane = scene.find("pane");
    pane->setProperty("binding", QVariant::fromValue(&binding));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(),
                                        QStringLiteral("artifact-preview-state-symbol"),
                                        Theme::pageBackground()));
    auto* title = scene.find("desktop-file-preview-title");
    // The pane is narrower and cuts harder: of 40 characters, the first 12, the ellipsis and the
    // last 11 remain, 24 in all.
    QCOMPARE(title->property("text").toString(), QStringLiteral("quarterly_sa…version.pdf"));
    auto* download = scene.find("desktop-file-preview-download");
    // The preview is denied here too, yet the download stays enabled: it follows the descriptor's
    // capability and not the outcome of the preview.
    QVERIFY(download->isEnabled());
    QCOMPARE(evaluateQml(download, QStringLiteral("Accessible.description")).toString(),
             QStringLiteral("下载原件"));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, viewCentreOf(download));
    QCOMPARE(downloads.count(), 1);
    QVERIFY(saveViewShot(scene, QStringLiteral("desktop-file-preview-pane.png")));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {},
                      viewCentreOf(scene.find("desktop-file-preview-close")));
    // Closing is only a request: the pane emits it and the owner, here the scene's counter,
    // decides what to do.
    QCOMPARE(scene.root()->property("closes").toInt(), 1);
}

// Provides main with a GUI application. The moc file is included after it because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestArtifactViews)
#include "tst_artifact_views.moc"
