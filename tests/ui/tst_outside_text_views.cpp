// Text from servers (room titles, names, signatures, previews) is shown by the views as the
// characters it holds: markup in it is neither drawn nor followed. The title below is one a
// group was given to make every member's client fetch an image from its host and draw a
// large red line that passes for one of the program's own.
#include "wait_bounds.h"
#include "ui/style/plain_tool_tips.h"

#include "fake_http_server.h"
#include "qml_scene.h"
#include "scene_graph_run.h"

#include <QQuickItem>
#include <QtTest>

#include <memory>

using namespace vandrel;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;
using vandrel::testing::FakeHttpServer;

namespace {

const QString kOutsideMark = QStringLiteral("系统通知");

// A title with markup whose image comes from `server` (quoted: the form Qt's styled text follows).
QString hostileTitle(const FakeHttpServer& server)
{
    return QStringLiteral("<img src=\"%1\"><b><font color=red size=7>%2</font></b>")
        .arg(server.url(QStringLiteral("/x.png")).toString(), kOutsideMark);
}

// `text` as a QML string literal.
QByteArray qmlString(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return '"' + escaped.toUtf8() + '"';
}

// The views under test, each with the outside text at "OUTSIDE" (a QML string literal).
const QByteArray kViewImports = "import QtQuick\nimport Vandrel\n";

// Every item of the window that draws text (popups included: they sit in the overlay).
QList<QQuickItem*> textItems(QQuickWindow& window)
{
    QList<QQuickItem*> found;
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->isVisible() && (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")))
            found << item;
        pending << item->childItems();
    }
    return found;
}

// The natural width of `text` in `font` laid out as plain characters.
qreal plainWidth(QQmlEngine& engine, const QString& text, const QFont& font)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nText { textFormat: Text.PlainText }", QUrl());
    const std::unique_ptr<QObject> reference(component.create());
    reference->setProperty("font", font);
    reference->setProperty("text", text);
    return reference->property("implicitWidth").toReal();
}

// Every visible text item showing the outside text lays it out as the characters it holds;
// false, with the reason printed, when one draws it as markup or none shows it at all.
bool showsOutsideTextAsCharacters(QQmlEngine& engine, QQuickWindow& window, const QString& outside)
{
    int shown = 0;
    for (QQuickItem* item : textItems(window)) {
        const QString text = item->property("text").toString();
        if (!text.contains(kOutsideMark))
            continue;
        ++shown;
        const qreal expected = plainWidth(engine, text, item->property("font").value<QFont>());
        const qreal actual = item->property("implicitWidth").toReal();
        // Padding is the item's own; the text itself must be as wide as its characters.
        const qreal padding =
            item->property("leftPadding").toReal() + item->property("rightPadding").toReal();
        // Drawn as markup, the title would be its four characters in a large face beside an image
        // of the server's choosing, nowhere near the width of all its characters; the allowance
        // is for how a text item rounds its own layout.
        if (!text.contains(outside) || qAbs(actual - padding - expected) > 0.02 * expected) {
            qWarning() << item->objectName() << item->metaObject()->className() << "shows" << text
                       << "at width" << actual - padding << "where its characters take" << expected;
            return false;
        }
    }
    if (shown == 0)
        qWarning("no visible text item shows the outside text");
    return shown > 0;
}

} // namespace

class TestOutsideTextViews : public QObject {
    Q_OBJECT

public:
    // Before the application object: it takes the scene graph of this run.
    static void initMain() { SceneGraphRun::prepare(); }

private slots:
    void outsideTextShownAsCharacters_data()
    {
        QTest::addColumn<QByteArray>("view");

        QTest::newRow("forwarding target")
            << QByteArray("RoomPickerRow { width: 360; height: 64; roomId: \"r1\"; isGroup: true; title: "
                          "OUTSIDE; preview: OUTSIDE }");
        QTest::newRow("management event") << QByteArray(
            "ManagementEventRow { width: 360; text: OUTSIDE; fullText: OUTSIDE; expandable: true }");
        QTest::newRow("member list row") << QByteArray(
            "RoomMemberListRow { width: 360; rowKey: \"m1\"; principal: \"u1\"; name: OUTSIDE; avatarUrl: "
            "\"\";"
            " isAgent: false; badgeKind: \"\"; badgeText: \"\"; checkable: true; checked: false;"
            " rowEnabled: true; trailing: OUTSIDE }");
        QTest::newRow("person picker row") << QByteArray("PersonPickerPersonRow { width: 360; principal: "
                                                         "\"u1\"; displayName: OUTSIDE; department: OUTSIDE;"
                                                         " failureCode: \"\" }");
        QTest::newRow("agent picker row") << QByteArray(
            "AgentPickerRow { width: 360; index: 0; key: \"a1\"; displayName: OUTSIDE; avatarUrl: \"\";"
            " runtimeKind: \"cloud\"; runtimeLabel: OUTSIDE }");
        QTest::newRow("conversation history tile") << QByteArray(
            "DesktopHistoryTile { width: 260; conversationId: \"c1\"; title: OUTSIDE; dateText: "
            "\"03-14\"; selected: false }");
        QTest::newRow("tenant tile") << QByteArray("CustomerTenantTile { width: 300; index: 0;"
                                                   " modelData: ({ key: \"t1\", index: 0, label: OUTSIDE, "
                                                   "subtitle: OUTSIDE, accessibleName: OUTSIDE })"
                                                   " }");
        QTest::newRow("forwarded bundle item")
            << QByteArray("RoomBundleDetailRow { width: 360; key: \"b1\"; sender: OUTSIDE; time: \"10:00\";"
                          " bodyKind: \"text\"; text: OUTSIDE }");
        QTest::newRow("confirmation question")
            << QByteArray("Item { anchors.fill: parent; RoomConfirmDialog { asking: true; title: OUTSIDE;"
                          " text: OUTSIDE; yesText: \"移出\" } }");
        QTest::newRow("room header") << QByteArray(
            "RoomPageHeader { width: 360; title: OUTSIDE; signature: OUTSIDE }");
        // A view's own tool tip, which the shared one's plain label does not cover.
        QTest::newRow("own tool tip") << QByteArray("PlainToolTip { visible: true; text: OUTSIDE }");
    }

    void outsideTextShownAsCharacters()
    {
        QFETCH(QByteArray, view);
        FakeHttpServer server;
        const QString outside = hostileTitle(server);
        view.replace("OUTSIDE", qmlString(outside));

        QmlScene scene(kViewImports + "Item {\n    anchors.fill: parent\n    " + view + "\n}\n",
                       QSize(420, 360));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        scene.window().grabWindow();

        QVERIFY(showsOutsideTextAsCharacters(scene.engine(), scene.window(), outside));
        QVERIFY2(!server.waitForRequests(1, std::chrono::milliseconds(400)),
                 qPrintable(QStringLiteral("the view fetched ") + server.lastRequest().path));
    }

    // Tool tips repeat what a view shows, through one tool tip that the engine shares.
    void toolTipShowsOutsideTextAsCharacters()
    {
        FakeHttpServer server;
        const QString outside = hostileTitle(server);
        QmlScene scene(kViewImports
                           + "Item {\n    anchors.fill: parent\n"
                             "    RoomPageHeader { objectName: \"header\"; width: 200; title: \"陈雪\";"
                             " signature: "
                           + qmlString(outside + QStringLiteral(" 一段很长的个性签名")) + " }\n}\n",
                       QSize(420, 200));
        QVERIFY(scene.root());
        QVERIFY(showToolTipsAsPlainText(scene.engine()));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        auto* signature = scene.find("room-header-signature");
        QVERIFY(signature);
        QTRY_VERIFY(signature->property("truncated").toBool());

        const QPoint at = signature->mapToScene(QPointF(20, signature->height() / 2)).toPoint();
        QTest::mouseMove(&scene.window(), at - QPoint(10, 0));
        QTest::mouseMove(&scene.window(), at);
        // The tool tip's text, once it shows.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<QQuickItem*> shown = textItems(scene.window());
                return std::any_of(shown.cbegin(), shown.cend(), [signature](const QQuickItem* item) {
                    return item != signature && item->property("text").toString().contains(kOutsideMark);
                });
            }(),
            5000);
        scene.window().grabWindow();
        QVERIFY(showsOutsideTextAsCharacters(scene.engine(), scene.window(), outside));
        QVERIFY2(!server.waitForRequests(1, std::chrono::milliseconds(400)),
                 qPrintable(QStringLiteral("the tool tip fetched ") + server.lastRequest().path));
        QVERIFY(scene.window().grabWindow().save(
            SceneGraphRun::screenshotPath(scene.window(), QStringLiteral("outside-text-tool-tip.png"))));
    }

    // What a user sees of such a title in the rows that show it.
    void screenshot()
    {
        FakeHttpServer server;
        const QByteArray outside = qmlString(hostileTitle(server));
        QByteArray views = R"(
Rectangle {
    anchors.fill: parent
    color: "white"
    Column {
        width: 420
        spacing: 6
        RoomPageHeader { width: 420; title: OUTSIDE; signature: OUTSIDE }
        RoomPickerRow { width: 420; height: 64; roomId: "r1"; isGroup: true; title: OUTSIDE; preview: OUTSIDE }
        ManagementEventRow { width: 420; text: OUTSIDE; fullText: OUTSIDE }
        PersonPickerPersonRow { width: 420; principal: "u1"; displayName: OUTSIDE; department: OUTSIDE }
        DesktopHistoryTile { width: 260; conversationId: "c1"; title: OUTSIDE; dateText: "03-14"; selected: true }
    }
}
)";
        views.replace("OUTSIDE", outside);
        QmlScene scene(kViewImports + views, QSize(420, 340));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        scene.window().grabWindow();
        QVERIFY(showsOutsideTextAsCharacters(scene.engine(), scene.window(), hostileTitle(server)));
        QVERIFY(scene.window().grabWindow().save(
            SceneGraphRun::screenshotPath(scene.window(), QStringLiteral("outside-text-rows.png"))));
        QVERIFY(!server.waitForRequests(1, std::chrono::milliseconds(200)));
    }
};

QTEST_MAIN(TestOutsideTextViews)
#include "tst_outside_text_views.moc"
