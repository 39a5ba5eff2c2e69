// The forwarded-bundle viewer as it shows, under both scene graphs: the desktop dialog with its
// messages under date separators (text, a file, an unsupported item), the loading spinner and
// the unavailable notice.
#include "../../state/picker/picker_test_kit.h"
#include "scene_graph_run.h"
#include "scoped_im_url_allow_lists.h"
#include "ui/room/room_bundle_detail_model.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include "../qml_scene.h"

#include <QAccessible>
#include <QtTest>

#include <ctime>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// The model property starts out null and BundleView::open() fills it, so the dialog has to bear
// having no model, both before opening and after the fixture clears it again.
const QByteArray kBundleViewScene = R"(
import QtQuick
import Vandrel
Item {
    id: scene
    property RoomBundleDetailModel detailModel: null
    anchors.fill: parent
    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }
    RoomBundleDetailDialog {
        detailModel: scene.detailModel
    }
}
)";

// Sender, type and text are spelled out for each message here; only the file metadata may be left
// out, which makes it null.
ImBundleItem bundleViewItem(qint64 ordinal, const QString& sender, const QString& sentAt, const QString& type,
                            std::optional<QString> text, Json fileMeta = Json(nullptr))
{
    return ImBundleItem{.ordinal = ordinal,
                        .senderDisplayName = sender,
                        .sentAt = sentAt,
                        .renderType = type,
                        .text = std::move(text),
                        .rawFileMeta = std::move(fileMeta)};
}

// A record that reaches each kind of row: texts, a file (3) and a voice item (4) that has no view
// of its own and a blank sender. Items 2 and 1 come in the wrong order. In Shanghai time 1 to 3
// fall on 7 March and 4 and 5 on 8 March, which gives two separators.
ImBundleDetail bundleViewRecord()
{
    Json file = Json::object();
    file["doc_id"] = "doc-price";
    file["url"] = "https://vdocs.test/files/doc-price";
    file["name"] = "春季报价单.pdf";
    file["size"] = 245760;
    file["mime"] = "application/pdf";
    return ImBundleDetail{
        .title = QStringLiteral("聊天记录"),
        .count = 5,
        .items = {bundleViewItem(2, QStringLiteral("林晓"), QStringLiteral("2025-03-07T01:12:00Z"),
                                 QStringLiteral("text"), QStringLiteral("收到，这款棉麻的起订量是多少？")),
                  bundleViewItem(1, QStringLiteral("周敏"), QStringLiteral("2025-03-07T01:05:00Z"),
                                 QStringLiteral("text"), QStringLiteral("林经理，春季新款的报价单发您了")),
                  bundleViewItem(3, QStringLiteral("周敏"), QStringLiteral("2025-03-07T01:13:00Z"),
                                 QStringLiteral("file"), std::nullopt, Json(file.dump())),
                  bundleViewItem(4, QStringLiteral("  "), QStringLiteral("2025-03-08T02:00:00Z"),
                                 QStringLiteral("voice"), std::nullopt),
                  bundleViewItem(5, QStringLiteral("陈刚"), QStringLiteral("2025-03-08T02:30:00Z"),
                                 QStringLiteral("text"),
                                 QStringLiteral("三百米起订，现货两周内发，面料小样明天寄出。"))}};
}

// Searches the visual tree breadth first, starting at the window's content item, and returns null
// when nothing visible bears the name. The tests rely on that null to tell that a part is not
// shown.
QQuickItem* bundleViewItemNamed(QQuickWindow& window, const QString& name)
{
    QList<QQuickItem*> queue{window.contentItem()};
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.takeFirst();
        // Skipping a hidden item drops its children too, since they cannot be visible under it.
        if (!item->isVisible())
            continue;
        if (item->objectName() == name)
            return item;
        queue.append(item->childItems());
    }
    return nullptr;
}

// Members are destroyed in reverse order, so the scene goes before the model it shows, and the
// model before the scripted calls its loader uses. The clock and the allow lists are in place
// before the scene is built and outlast it.
struct BundleView {
    FakeClock clock;
    ScopedClock scoped{clock};
    ScopedImUrlAllowLists lists{ScopedImUrlAllowLists::sample()};
    ScriptedCalls<ImBundleDetail, int> loads;
    std::unique_ptr<RoomBundleDetailModel> model;
    QmlScene scene{kBundleViewScene, QSize(1100, 860)};

    // Takes the model out of the scene while all members still live, so no binding reads it during
    // the teardown.
    ~BundleView() { scene.root()->setProperty("detailModel", QVariant()); }

    // The model begins loading as it is built, so the dialog meets it in its loading state. The
    // loader captures this, so the fixture has to stay where it is.
    void open()
    {
        model = std::make_unique<RoomBundleDetailModel>([this] { return loads.call(0); }, true);
        scene.root()->setProperty("detailModel", QVariant::fromValue(model.get()));
    }
    QQuickItem* item(const QString& name) { return bundleViewItemNamed(scene.window(), name); }
    // Saves a screenshot and tells whether that worked; it compares nothing. An empty path counts
    // as failure.
    [[nodiscard]] bool saved(const QString& name)
    {
        // The pointer is moved to the window's corner and the scene settles before the grab, so
        // that no hover state is left in the picture.
        QTest::mouseMove(&scene.window(), QPoint(2, 2));
        FakeClock::settle();
        const QImage image = scene.window().grabWindow();
        const QString path = SceneGraphRun::screenshotPath(scene.window(), name);
        return !path.isEmpty() && image.save(path);
    }
};

} // namespace

class TestRoomBundleDetailView : public QObject {
    Q_OBJECT

public:
    // Qt Test calls this before it creates the application, early enough for the zone and the
    // scene graph settings to hold from the start.
    static void initMain()
    {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        SceneGraphRun::prepare();
    }

private Q_SLOTS:
    void theRecordUnderItsDates()
    {
        BundleView view;
        view.open();
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QVERIFY(SceneGraphRun::drawsAsRequested(view.scene.window()));
        // The scripted load is still unanswered, so the spinner shows and there is no count yet.
        QTRY_VERIFY(view.item(QStringLiteral("room-bundle-detail-loading")));
        QVERIFY(!view.item(QStringLiteral("room-bundle-detail-count")));

        view.loads.answerLast(bundleViewRecord());
        QTRY_VERIFY(view.item(QStringLiteral("room-bundle-detail-list")));
        QCOMPARE(view.item(QStringLiteral("room-bundle-detail-surface"))->size(), QSizeF(680, 720));
        QCOMPARE(view.item(QStringLiteral("room-bundle-detail-count"))->property("text").toString(),
                 QStringLiteral("5 条消息"));
        // The rows may appear some frames after the list itself, hence the wait for the last one.
        QTRY_VERIFY(view.item(QStringLiteral("room-bundle-detail-item:5")));
        // Each message is told with who sent it and when.
        QAccessibleInterface* row =
            QAccessible::queryAccessibleInterface(view.item(QStringLiteral("room-bundle-detail-item:5")));
        QVERIFY(row);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QVERIFY2(row->text(QAccessible::Name).startsWith(QStringLiteral("陈刚，")),
                 qPrintable(row->text(QAccessible::Name)));
        // Item 5 was sent at 02:30 UTC, which is 10:30 in Shanghai.
        QVERIFY2(row->text(QAccessible::Name).contains(QStringLiteral("10:30")),
                 qPrintable(row->text(QAccessible::Name)));
        // A separator is named after the first message below it: 1 opens 7 March and 4 opens 8
        // March, while 2 shares the day of 1 and has none.
        QVERIFY(view.item(QStringLiteral("room-bundle-detail-date:1")));
        QVERIFY(view.item(QStringLiteral("room-bundle-detail-date:4")));
        QVERIFY(!view.item(QStringLiteral("room-bundle-detail-date:2")));
        // No file cache here: the file shows as the read-only card.
        QVERIFY(view.item(QStringLiteral("room-bundle-detail-file")));
        // Item 4, the voice message, is the one shown this way.
        QVERIFY(view.item(QStringLiteral("room-bundle-detail-unsupported")));
        QVERIFY(!view.item(QStringLiteral("room-bundle-detail-loading")));
        QVERIFY(view.saved(QStringLiteral("room-bundle-detail.png")));

        QTest::keyClick(&view.scene.window(), Qt::Key_Escape);
        FakeClock::settle();
        QVERIFY(view.model->closed());
        // The model closes at once, but the surface may take longer to vanish, so this check
        // waits.
        QTRY_VERIFY(!view.item(QStringLiteral("room-bundle-detail-surface")));
    }

    void theUnavailableNotice()
    {
        BundleView view;
        view.open();
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        // A plain exception, not one of the IM service's own, has to lead to the same notice.
        view.loads.failLast(std::runtime_error("refused"));
        QTRY_VERIFY(view.item(QStringLiteral("room-bundle-detail-error")));
        QVERIFY(!view.item(QStringLiteral("room-bundle-detail-count")));
        QVERIFY(!view.item(QStringLiteral("room-bundle-detail-list")));
        // Finding the lock item does not prove that its picture is drawn, so this waits until the
        // hint colour shows up in its area. The item is looked up anew on each try.
        QVERIFY(waitFor([&] {
            return test::sceneShowsColour(
                view.scene.window(), view.item(QStringLiteral("room-bundle-detail-lock")), Theme::hintText());
        }));
        QVERIFY(view.saved(QStringLiteral("room-bundle-detail-error.png")));

        QQuickItem* close = view.item(QStringLiteral("room-bundle-detail-close"));
        QVERIFY(close);
        // The click needs window coordinates, so the button's centre is mapped out of its own.
        QTest::mouseClick(&view.scene.window(), Qt::LeftButton, {},
                          close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
        FakeClock::settle();
        QVERIFY(view.model->closed());
    }
};

// The scene needs a window, so this runs with a full GUI application.
QTEST_MAIN(TestRoomBundleDetailView)
#include "tst_room_bundle_detail_view.moc"
