/*
 * Drives the tenant selection page and its two models through Qt Test, from plain model calls up
 * to mouse and keyboard input on a live QML scene. Page tests build a PageFixture, which loads the
 * scene, hands the tenants to the model declared inside it and draws a frame, so that items can be
 * looked up by object name and measured in scene coordinates. User actions come back as the
 * model's selectRequested and signOutRequested signals, which QSignalSpy records. A change made
 * through the model after that needs settle() before geometry or visibility is read again. Tenants
 * from threeTenants() are listed as 11, 12, 21 but shown as 21, 11, 12, and many expected indexes
 * follow from that difference.
 */
#include "ui/signin/customer_tenant_selection_page_model.h"
#include "ui/signin/customer_tenant_tile_row_model.h"

#include "qml_scene.h"
#include "scene_graph_run.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;
using vandrel::test::evaluateQml;
using vandrel::test::QmlScene;

// Lets a CustomerTenant travel inside a QVariant, which the data columns, QFETCH and the
// value<CustomerTenant>() calls on recorded signal arguments all depend on.
Q_DECLARE_METATYPE(vandrel::CustomerTenant)

namespace {

// The model is created by the QML itself and bound to the page through pageModel. Both carry an
// objectName; the fixture fetches the model by the name "model", so renaming it here leaves
// PageFixture::model null.
const QByteArray kPageScene = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    CustomerTenantSelectionPageModel { id: tenantModel; objectName: "model" }
    CustomerTenantSelectionPage { objectName: "page"; anchors.fill: parent; pageModel: tenantModel }
}
)";

const QString kDiaryUnavailable = QStringLiteral("Dovetta助手登录暂不可用，请稍后再试");

// Builds a tenant by way of CustomerTenant::create() rather than using the aggregate directly. In
// these tests type 2 ends up in the pellumWholesale section and type 8 in dovettaDiary. A name
// left out stays nullopt, which is how the subtitle cases express "no name".
CustomerTenant tenant(qint64 id, qint64 type, const QString& sn, std::optional<QString> snName = std::nullopt,
                      std::optional<QString> fullName = std::nullopt,
                      std::optional<QString> shortName = std::nullopt)
{
    return CustomerTenant::create(CustomerTenant{.tenantId = id,
                                                 .enterpriseSn = sn,
                                                 .snName = std::move(snName),
                                                 .bizProductType = type,
                                                 .fullName = std::move(fullName),
                                                 .shortName = std::move(shortName)});
}

// Two wholesale account sets and one shop diary, the diary listed last.
QList<CustomerTenant> threeTenants()
{
    // Tests index into this list: 0 is tenant 11, 1 is tenant 12, 2 is the diary 21. Tenant 11 has
    // a deliberately long full name, which narrowPageStacksEverything() needs in order to see a
    // label cut off.
    return {
        tenant(11, 2, QStringLiteral("E1001"), QStringLiteral("杭州织里服饰集团"),
               QStringLiteral("杭州织里服饰集团 · 批发一部（四季青市场童装档口总账套）")),
        tenant(12, 2, QStringLiteral("E1002"), QStringLiteral("星河制衣"), std::nullopt,
               QStringLiteral("星河制衣")),
        tenant(21, 8, QStringLiteral("D3001"), QStringLiteral("街角小店"), std::nullopt,
               QStringLiteral("街角小店 · 日记")),
    };
}

// Items made by a Repeater have no object parent, so look-ups walk the visual tree.
QQuickItem* findItem(QQuickItem* parent, const QString& name)
{
    // A null parent gives null, so a look-up inside a tile that was not found yields null again
    // instead of crashing here.
    if (!parent)
        return nullptr;
    // Depth first: a child is compared before its own subtree, and the first match wins. Hidden
    // items are found too, so finding an item says nothing about whether it is shown.
    for (QQuickItem* child : parent->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    // Null also covers items that the list has not built because their row is off screen.
    return nullptr;
}

QQuickItem* findItem(QQuickItem* parent, const char* name)
{
    // Names are read as Latin-1, so this overload suits the plain ASCII object names; the
    // recursion then runs in the QString overload.
    return findItem(parent, QString::fromLatin1(name));
}

// A page shown at `size` with `tenants`, laid out and drawn once.
struct PageFixture {
    // Tenants are set after the scene has been loaded, so the page reaches its state through the
    // model's change notifications, as it would when running. If the model isn't found the pointer
    // stays null and the tenants are skipped, leaving it to the test to report that.
    explicit PageFixture(QSize size, const QList<CustomerTenant>& tenants = threeTenants())
        : scene(kPageScene, size)
    {
        model = scene.find<CustomerTenantSelectionPageModel>("model");
        if (model)
            model->setTenants(tenants);
        settle();
    }

    void settle()
    {
        // The first pass delivers pending events, grabWindow() then forces a frame and with it the
        // pending layout, and the second pass delivers what that frame queued. Without the frame,
        // positions and sizes could still be those from before the change.
        QCoreApplication::processEvents();
        scene.window().grabWindow();
        QCoreApplication::processEvents();
    }

    QQuickItem* item(const QString& name) const { return findItem(scene.root(), name); }
    QQuickItem* tile(qint64 tenantId) const
    {
        // Tiles take their object name from the tenant id, for example 12 gives
        // "customer-tenant-12". The result is null while the tile isn't built.
        return item(CustomerTenantSelectionPageModel::customerTenantKey(tenantId));
    }
    // The text of the named child of `parent` (a tile's label or subtitle, a section's title).
    static QString textOf(QQuickItem* parent, const char* name)
    {
        QQuickItem* text = findItem(parent, name);
        // The marker makes a missing item fail a comparison visibly, where an empty string could
        // pass for an item with empty text.
        return text ? text->property("text").toString() : QStringLiteral("<missing>");
    }
    bool shows(const QString& name) const
    {
        QQuickItem* found = item(name);
        // isVisible() is the effective state, so an item under a hidden parent counts as not
        // shown. An item that doesn't exist counts as not shown as well.
        return found && found->isVisible();
    }
    QRectF sceneRect(QQuickItem* target) const
    {
        // Scene coordinates give items with different parents a common base, so their edges can be
        // subtracted. The target must not be null.
        return target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    }
    void click(QQuickItem* target)
    {
        // The click is sent to the window at the item's centre, not to the item, so it passes
        // through normal hit testing. The item must therefore lie within the window and not be
        // covered at that point.
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, sceneRect(target).center().toPoint());
        QCoreApplication::processEvents();
    }

    // The scene holds the QML objects, among them the one `model` points to, so the pointer is
    // good only as long as the fixture lives.
    QmlScene scene;
    CustomerTenantSelectionPageModel* model = nullptr;
};

} // namespace

// Qt Test runs each private slot as a test function. A slot ending in _data fills the table for
// the function of the same name, which then runs once per row.
class TestCustomerTenantSelectionPage : public QObject {
    Q_OBJECT

public:
    // Before the application object: it takes the scene graph of this run.
    static void initMain() { vandrel::test::SceneGraphRun::prepare(); }

private Q_SLOTS:
    // Runs once before the first test function, so the type is registered before any spy has to
    // store it as a signal argument.
    void initTestCase() { qRegisterMetaType<CustomerTenant>(); }

    void sectionsGroupDiaryBeforeWholesale()
    {
        CustomerTenantSelectionPageModel model;
        // Attached before the tenants are set, so it watches each later change and turns
        // inconsistent rows or signals into test failures.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setTenants(threeTenants());

        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.tenantCount(), 3);
        QCOMPARE(model.countText(), QStringLiteral("3 个可登录项"));
        // Reads the model afresh on each call, so the same helper still serves after setTenants()
        // has replaced the rows.
        const auto at = [&model](int row, int role) { return model.data(model.index(row), role); };
        using Role = CustomerTenantSelectionPageModel::Role;
        // The diary was listed last and still takes row 0: section order comes from the product,
        // not from the list.
        QCOMPARE(at(0, Role::ProductRole).toString(), QStringLiteral("dovettaDiary"));
        QCOMPARE(at(0, Role::TitleRole).toString(), QStringLiteral("Dovetta日记"));
        QCOMPARE(at(0, Role::CountRole).toInt(), 1);
        QCOMPARE(at(1, Role::ProductRole).toString(), QStringLiteral("pellumWholesale"));
        QCOMPARE(at(1, Role::TitleRole).toString(), QStringLiteral("Pellum批发版"));
        QCOMPARE(at(1, Role::CountRole).toInt(), 2);

        // Tiles are numbered in the order they are shown, which is what select() takes.
        const QVariantList wholesale = at(1, Role::TilesRole).toList();
        QCOMPARE(wholesale.size(), 2);
        // Numbering runs on across sections: tenant 21 is tile 0, so the first wholesale tile,
        // tenant 11, is 1 and tenant 12 is 2.
        QCOMPARE(wholesale.at(0).toMap().value("index").toInt(), 1);
        QCOMPARE(wholesale.at(1).toMap().value("tenantId").toLongLong(), 12);
        QCOMPARE(wholesale.at(1).toMap().value("key").toString(), QStringLiteral("customer-tenant-12"));
        QCOMPARE(wholesale.at(1).toMap().value("accessibleName").toString(), QStringLiteral("进入星河制衣"));
        QSignalSpy requested(&model, &CustomerTenantSelectionPageModel::selectRequested);
        // With three tiles the valid range is 0 to 2. Tile 0 is tenant 21; 3 is one past the end
        // and -1 lies before the start, and both are ignored, so one signal is recorded in all.
        model.select(0);
        model.select(3);
        model.select(-1);
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested.at(0).at(0).value<CustomerTenant>().tenantId, 21);

        // One product alone gives one section; an empty list none.
        model.setTenants({threeTenants().at(0)});
        // Entry 0 is wholesale tenant 11, so the wholesale section moves up to row 0 and no empty
        // diary section is left in front of it.
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(at(0, Role::ProductRole).toString(), QStringLiteral("pellumWholesale"));
        model.setTenants({});
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.countText(), QStringLiteral("0 个可登录项"));
    }

    void tileSubtitleNamesTheEnterpriseOnlyWhenItAddsSomething_data()
    {
        QTest::addColumn<CustomerTenant>("tenant");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("subtitle");
        // Without an enterprise name the subtitle has nothing but the number to show.
        QTest::newRow("no enterprise name")
            << tenant(1, 2, QStringLiteral("E9"), std::nullopt, QStringLiteral("全称")) << "全称"
            << "企业编号 E9";
        // Full name and enterprise name are equal, so repeating the name under the label would add
        // nothing.
        QTest::newRow("enterprise name is the label")
            << tenant(1, 2, QStringLiteral("E9"), QStringLiteral("织里"), QStringLiteral("织里")) << "织里"
            << "企业编号 E9";
        // With no full name the label itself is the enterprise name, which again leaves just the
        // number.
        QTest::newRow("label from the enterprise name")
            << tenant(1, 2, QStringLiteral("E9"), QStringLiteral("织里")) << "织里"
            << "企业编号 E9";
        // The full name wins as label. The enterprise name differs from it, so it is put in front
        // of the number, joined by a middle dot.
        QTest::newRow("enterprise name besides a full name")
            << tenant(1, 2, QStringLiteral("E9"), QStringLiteral("织里"), QStringLiteral("织里一部"))
            << "织里一部"
            << "织里 · 企业编号 E9";
        // With no name at all the label is made from the enterprise number, so a tile is not left
        // blank.
        QTest::newRow("without any name") << tenant(1, 8, QStringLiteral("E9")) << "企业 E9"
                                          << "企业编号 E9";
    }

    void tileSubtitleNamesTheEnterpriseOnlyWhenItAddsSomething()
    {
        QFETCH(CustomerTenant, tenant);
        QFETCH(QString, label);
        QFETCH(QString, subtitle);
        // Checks the rule on its own first, so a failure here points at the model and one further
        // down at the page.
        QCOMPARE(CustomerTenantSelectionPageModel::tileSubtitle(tenant), subtitle);

        // And the page shows exactly these texts.
        PageFixture page(QSize(800, 600), {tenant});
        QQuickItem* tile = page.tile(tenant.tenantId);
        QVERIFY(tile);
        QCOMPARE(PageFixture::textOf(tile, "tile-label"), label);
        QCOMPARE(PageFixture::textOf(tile, "tile-subtitle"), subtitle);
        // Accessible is an attached property and can't be read with property(), so it is evaluated
        // as a QML expression on the tile.
        QCOMPARE(evaluateQml(tile, QStringLiteral("Accessible.name")).toString(),
                 QStringLiteral("进入") + label);
        QCOMPARE(evaluateQml(tile, QStringLiteral("Accessible.role")).toInt(), int(QAccessible::Button));
    }

    void pageShowsSectionsInOrderWithTheirCounts()
    {
        PageFixture page(QSize(1100, 800));
        // The fixture leaves the pointer null when the look-up fails; stopping here gives a clear
        // failure.
        QVERIFY(page.model);
        QVERIFY(page.shows(QStringLiteral("customer-tenant-bar")));
        QCOMPARE(PageFixture::textOf(page.scene.root(), "customer-tenant-title"), QStringLiteral("选择企业"));
        QVERIFY(!page.shows(QStringLiteral("customer-tenant-empty")));
        QVERIFY(!page.shows(QStringLiteral("customer-tenant-error")));

        QQuickItem* diary = page.item(QStringLiteral("customer-tenant-section-dovettaDiary"));
        QQuickItem* wholesale = page.item(QStringLiteral("customer-tenant-section-pellumWholesale"));
        QVERIFY(diary && wholesale);
        // Strictly below: the bottom of the diary header must lie above the top of the wholesale
        // header.
        QVERIFY(page.sceneRect(diary).bottom() < page.sceneRect(wholesale).top());
        QCOMPARE(PageFixture::textOf(diary, "section-title"), QStringLiteral("Dovetta日记"));
        QCOMPARE(PageFixture::textOf(diary, "section-count"), QStringLiteral("1"));
        QCOMPARE(PageFixture::textOf(wholesale, "section-title"), QStringLiteral("Pellum批发版"));
        QCOMPARE(PageFixture::textOf(wholesale, "section-count"), QStringLiteral("2"));
        QCOMPARE(PageFixture::textOf(page.scene.root(), "customer-tenant-count-text"),
                 QStringLiteral("3 个可登录项"));
        // Each section's tiles stand under its header: 12 below it, and 24 above the next one.
        const QRectF diaryTile = page.sceneRect(page.tile(21));
        QCOMPARE(diaryTile.top() - page.sceneRect(diary).bottom(), 12.0);
        QCOMPARE(page.sceneRect(wholesale).top() - diaryTile.bottom(), 24.0);
        QCOMPARE(page.sceneRect(page.tile(11)).top() - page.sceneRect(wholesale).bottom(), 12.0);
        // The item directly around a tile carries the product of its section, which shows that the
        // tile sits in a row of the right one and not merely at the right height.
        QCOMPARE(page.tile(21)->parentItem()->property("product").toString(), QStringLiteral("dovettaDiary"));
        QCOMPARE(page.tile(12)->parentItem()->property("product").toString(),
                 QStringLiteral("pellumWholesale"));
    }

    void tileRowsFollowTheColumns_data()
    {
        QTest::addColumn<int>("columns");
        // Per row: "h" for a section header, else the tenant ids of its tiles.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<int>>("rowOfEachTile");
        QTest::addColumn<QList<int>>("columnOfEachTile");
        // Tiles are 0 for tenant 21, 1 for 11 and 2 for 12. Rows 0 and 2 are headers, so tile 0 is
        // in row 1 and tiles 1 and 2 share row 3 in columns 0 and 1. The fourth entry asks for
        // tile 3, which doesn't exist, and expects -1.
        QTest::newRow("two columns") << 2 << QStringList{"h", "21", "h", "11 12"} << QList<int>{1, 3, 3, -1}
                                     << QList<int>{0, 0, 1, -1};
        // One column gives tenant 12 a row of its own, so tile 2 moves from row 3 to row 4 and
        // each tile is in column 0.
        QTest::newRow("one column") << 1 << QStringList{"h", "21", "h", "11", "12"} << QList<int>{1, 3, 4, -1}
                                    << QList<int>{0, 0, 0, -1};
    }

    void tileRowsFollowTheColumns()
    {
        QFETCH(int, columns);
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, rowOfEachTile);
        QFETCH(QList<int>, columnOfEachTile);
        CustomerTenantSelectionPageModel pageModel;
        CustomerTenantTileRowModel tileRows;
        QAbstractItemModelTester tester(&tileRows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The page model is attached while still empty and filled only after the columns are set,
        // so the rows must come from following its changes, not from a single read at attachment.
        tileRows.setPageModel(&pageModel);
        QCOMPARE(tileRows.rowCount(), 0);
        tileRows.setColumns(columns);
        pageModel.setTenants(threeTenants());

        using Role = CustomerTenantTileRowModel::Role;
        QStringList got;
        for (int row = 0; row < tileRows.rowCount(); ++row) {
            const QModelIndex index = tileRows.index(row);
            if (tileRows.data(index, Role::KindRole).toString() == QStringLiteral("header")) {
                // A header row carries no tiles, so nothing that draws tiles from this role draws
                // any for a header.
                QVERIFY(tileRows.data(index, Role::TilesRole).toList().isEmpty());
                got << QStringLiteral("h");
                continue;
            }
            QStringList ids;
            for (const QVariant& tile : tileRows.data(index, Role::TilesRole).toList())
                ids << tile.toMap().value("tenantId").toString();
            // Ids in a row are joined by a space to match the data: tenants 11 and 12 side by side
            // become "11 12".
            got << ids.join(u' ');
        }
        QCOMPARE(got, rows);
        // Row 2 is the wholesale header with either column count, since the diary takes rows 0 and
        // 1.
        QCOMPARE(tileRows.data(tileRows.index(2), Role::ProductRole).toString(),
                 QStringLiteral("pellumWholesale"));
        // The count belongs to the section, so it is 2 even when the tiles are spread over two
        // rows.
        QCOMPARE(tileRows.data(tileRows.index(2), Role::CountRole).toInt(), 2);
        // Row 3 is a tile row, yet it still answers with the title of the section it belongs to.
        QCOMPARE(tileRows.data(tileRows.index(3), Role::TitleRole).toString(),
                 QStringLiteral("Pellum批发版"));
        // The expected lists are one entry longer than the tiles, so the last pass checks an index
        // past the end.
        for (int tile = 0; tile < rowOfEachTile.size(); ++tile) {
            QCOMPARE(tileRows.rowOfTile(tile), rowOfEachTile.at(tile));
            QCOMPARE(tileRows.columnOfTile(tile), columnOfEachTile.at(tile));
        }

        // The rows follow the page model's tenants and go with it.
        pageModel.setTenants({threeTenants().at(2)});
        // The diary alone leaves its header and one tile row.
        QCOMPARE(tileRows.rowCount(), 2);
        pageModel.setTenants({});
        QCOMPARE(tileRows.rowCount(), 0);
    }

    // Thousands of tenants: the list builds the rows on screen only, and the keyboard still
    // walks every tile in order, the list following it.
    void manyTenantsBuildOnlyTheRowsOnScreen()
    {
        QList<CustomerTenant> many;
        // Odd ids become diaries and even ids wholesale, 4000 of each, so the order shown differs
        // from the order in the list.
        for (int i = 1; i <= 8000; ++i)
            many.append(
                tenant(i, i % 2 == 0 ? 2 : 8, QStringLiteral("E%1").arg(i), QStringLiteral("织里%1").arg(i)));
        PageFixture page(QSize(1100, 800), many);
        // Taken once, since the viewport stays put while the rows move through it.
        const QRectF view = page.sceneRect(page.item(QStringLiteral("customer-tenant-scroller")));
        // Walks the visual tree with an explicit stack. The name prefix alone would also match the
        // bar, the sections and the buttons, so an item counts as a tile only if it has a valid
        // modelData as well.
        const auto builtTiles = [&page] {
            int count = 0;
            QList<QQuickItem*> pending{page.scene.root()};
            while (!pending.isEmpty()) {
                QQuickItem* item = pending.takeLast();
                if (item->objectName().startsWith(QStringLiteral("customer-tenant-"))
                    && item->property("modelData").isValid())
                    ++count;
                pending.append(item->childItems());
            }
            return count;
        };
        const int firstScreen = builtTiles();
        // The lower bound keeps the check from passing on a page that drew nothing. The upper one
        // is loose, but far below 8000.
        QVERIFY2(firstScreen > 0 && firstScreen < 60, qPrintable(QString::number(firstScreen)));

        QQuickWindow& window = page.scene.window();
        window.requestActivate();
        // Key events reach the focused item only in an active window, so the test waits for that
        // before typing.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QList<CustomerTenant> order = page.model->tilesInOrder();
        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(window.activeFocusItem()->objectName(), QStringLiteral("customer-tenant-sign-out"));
        // True when the focus is on the expected tile, the tile lies wholly inside the viewport,
        // and its accessible name is that of the same tenant. The last part confirms that the
        // tile's contents match as well as its object name.
        const auto focusedTileIsSeen = [&page, &window, &view](const CustomerTenant& expected) {
            QQuickItem* focused = window.activeFocusItem();
            if (!focused
                || focused->objectName()
                       != CustomerTenantSelectionPageModel::customerTenantKey(expected.tenantId))
                return false;
            return view.contains(page.sceneRect(focused))
                   && evaluateQml(focused, QStringLiteral("Accessible.name")).toString()
                          == CustomerTenantSelectionPageModel::tileAccessibleName(expected);
        };
        // Focus starts on the sign-out button, so the first Tab lands on tile 0 and the thirtieth
        // on tile 29. The list must scroll along for the later ones to be seen.
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(&window, Qt::Key_Tab);
            QVERIFY2(focusedTileIsSeen(order.at(i)), qPrintable(QString::number(i)));
        }
        QTest::keyClick(&window, Qt::Key_Backtab);
        // One step back from tile 29 is tile 28.
        QVERIFY(focusedTileIsSeen(order.at(28)));

        // Past the first tile backwards lies the sign-out button, and before it the last tile.
        for (int i = 0; i < 29; ++i)
            QTest::keyClick(&window, Qt::Key_Backtab);
        QCOMPARE(window.activeFocusItem()->objectName(), QStringLiteral("customer-tenant-sign-out"));
        QTest::keyClick(&window, Qt::Key_Backtab);
        // This step jumps from the top of the list to its far end, so the page is settled before
        // the last tile is measured.
        page.settle();
        QVERIFY(focusedTileIsSeen(order.last()));
        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(window.activeFocusItem()->objectName(), QStringLiteral("customer-tenant-sign-out"));
        // Counted again after the walk and the jump, so tiles left behind by scrolling must not
        // pile up.
        QVERIFY2(builtTiles() < 60, qPrintable(QString::number(builtTiles())));
    }

    void layoutFollowsTheAvailableWidth_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<qreal>("contentWidth");
        QTest::addColumn<bool>("twoColumns");
        QTest::addColumn<bool>("badgeBeside");
        // The content keeps 24 on each side and grows to 960 at most.
        QTest::newRow("wide") << 1100 << 960.0 << true << true;
        // The thresholds apply to the content, not the window: 768 - 48 = 720 still has two
        // columns, while 767 - 48 = 719 has one.
        QTest::newRow("two columns from 720") << 768 << 720.0 << true << true;
        QTest::newRow("one column below 720") << 767 << 719.0 << false << true;
        // The same kind of pair for the badge: 568 - 48 = 520 keeps it beside the text, and 567 -
        // 48 = 519 puts it below.
        QTest::newRow("badge beside from 520") << 568 << 520.0 << false << true;
        QTest::newRow("badge below under 520") << 567 << 519.0 << false << false;
        QTest::newRow("narrow") << 480 << 432.0 << false << false;
    }

    void layoutFollowsTheAvailableWidth()
    {
        QFETCH(int, windowWidth);
        QFETCH(qreal, contentWidth);
        QFETCH(bool, twoColumns);
        QFETCH(bool, badgeBeside);
        PageFixture page(QSize(windowWidth, 800));
        QQuickItem* content = page.item(QStringLiteral("customer-tenant-content"));
        QVERIFY(content);
        QCOMPARE(content->width(), contentWidth);
        // Centred in the page.
        QCOMPARE(page.sceneRect(content).center().x(), windowWidth / 2.0);

        const QRectF first = page.sceneRect(page.tile(11));
        const QRectF second = page.sceneRect(page.tile(12));
        if (twoColumns) {
            QCOMPARE(first.top(), second.top());
            QCOMPARE(second.left() - first.right(), 12.0);
            // Two tiles share the width left after the gap of 12, rounded down to whole pixels:
            // (960 - 12) / 2 = 474, and (720 - 12) / 2 = 354.
            QCOMPARE(first.width(), std::floor((contentWidth - 12) / 2));
        } else {
            QCOMPARE(first.left(), second.left());
            QCOMPARE(second.top() - first.bottom(), 12.0);
            QCOMPARE(first.width(), contentWidth);
        }

        const QRectF intro = page.sceneRect(page.item(QStringLiteral("customer-tenant-intro")));
        const QRectF badge = page.sceneRect(page.item(QStringLiteral("customer-tenant-count-badge")));
        if (badgeBeside) {
            QCOMPARE(badge.right(), intro.right());
            // Beside the text the badge must stay within the intro's height. qFuzzyCompare lets
            // the edges coincide despite rounding.
            QVERIFY(badge.top() > intro.top() || qFuzzyCompare(badge.top(), intro.top()));
            QVERIFY(badge.bottom() < intro.bottom() || qFuzzyCompare(badge.bottom(), intro.bottom()));
        } else {
            // Below the text the badge starts at the left edge and is the last thing in the intro,
            // so their bottoms meet.
            QCOMPARE(badge.left(), intro.left());
            QCOMPARE(badge.bottom(), intro.bottom());
        }
    }

    void tapsSelectOnlyWhileNothingIsBeingSelected()
    {
        PageFixture page(QSize(1100, 800));
        QSignalSpy requested(page.model, &CustomerTenantSelectionPageModel::selectRequested);
        QSignalSpy signedOut(page.model, &CustomerTenantSelectionPageModel::signOutRequested);

        page.click(page.tile(12));
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested.at(0).at(0).value<CustomerTenant>(), threeTenants().at(1));
        // A request alone changes nothing on the tile; the arrow gives way to a spinner only once
        // setSelectingTenantId() is called.
        QVERIFY(findItem(page.tile(12), "tile-arrow")->isVisible());

        page.model->setSelectingTenantId(12);
        page.settle();
        // Just the tile being selected swaps its arrow for the spinner, but all three tiles must
        // ignore the click, so the count of requests stays at 1.
        for (const qint64 id : {11, 12, 21}) {
            QQuickItem* tile = page.tile(id);
            QCOMPARE(findItem(tile, "tile-spinner")->isVisible(), id == 12);
            QCOMPARE(findItem(tile, "tile-arrow")->isVisible(), id != 12);
            page.click(tile);
        }
        QCOMPARE(requested.size(), 1);
        // Asking the model directly does nothing either.
        page.model->select(0);
        QCOMPARE(requested.size(), 1);

        // Signing out still works.
        page.click(page.item(QStringLiteral("customer-tenant-sign-out")));
        QCOMPARE(signedOut.size(), 1);

        // Clearing the id ends the selection: the spinner goes and tiles take clicks again, which
        // the second request proves.
        page.model->setSelectingTenantId(std::nullopt);
        page.settle();
        QVERIFY(!findItem(page.tile(12), "tile-spinner")->isVisible());
        page.click(page.tile(21));
        QCOMPARE(requested.size(), 2);
        QCOMPARE(requested.at(1).at(0).value<CustomerTenant>().tenantId, 21);
    }

    void keyboardMovesBetweenTilesAndSignOut()
    {
        PageFixture page(QSize(1100, 800));
        QSignalSpy requested(page.model, &CustomerTenantSelectionPageModel::selectRequested);
        QSignalSpy signedOut(page.model, &CustomerTenantSelectionPageModel::signOutRequested);
        QQuickWindow& window = page.scene.window();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QStringList order;
        // An empty entry stands for no focused item, so a lost focus shows up in the comparison as
        // a wrong order rather than a crash.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(&window, Qt::Key_Tab);
            order << (window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString());
        }
        // The extra parentheses keep the commas of the list from being read as further macro
        // arguments.
        QCOMPARE(order, (QStringList{"customer-tenant-sign-out", "customer-tenant-21", "customer-tenant-11",
                                     "customer-tenant-12"}));

        // Focus is on tenant 12 after four Tabs. Return and Space each send a request; the second
        // isn't blocked, as requesting does not itself put the model into the selecting state.
        QTest::keyClick(&window, Qt::Key_Return);
        QTest::keyClick(&window, Qt::Key_Space);
        QCOMPARE(requested.size(), 2);
        QCOMPARE(requested.at(0).at(0).value<CustomerTenant>().tenantId, 12);

        // Tab goes round from the last tile to the sign-out button.
        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(window.activeFocusItem()->objectName(), QStringLiteral("customer-tenant-sign-out"));
        QTest::keyClick(&window, Qt::Key_Enter);
        QCOMPARE(signedOut.size(), 1);

        // While a selection runs the tiles take no focus; the sign-out button keeps it.
        page.model->setSelectingTenantId(11);
        page.settle();
        // With the tiles out of the focus chain, Tab finds no other stop and comes back to the
        // button, which Space then still triggers.
        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(window.activeFocusItem()->objectName(), QStringLiteral("customer-tenant-sign-out"));
        QTest::keyClick(&window, Qt::Key_Space);
        QCOMPARE(signedOut.size(), 2);
        QCOMPARE(requested.size(), 2);
    }

    void errorBoxStandsBetweenIntroAndSections()
    {
        PageFixture page(QSize(1100, 800));
        page.model->setErrorMessage(kDiaryUnavailable);
        page.settle();
        QVERIFY(page.shows(QStringLiteral("customer-tenant-error")));
        QCOMPARE(PageFixture::textOf(page.scene.root(), "customer-tenant-error-text"), kDiaryUnavailable);
        const QRectF intro = page.sceneRect(page.item(QStringLiteral("customer-tenant-intro")));
        const QRectF error = page.sceneRect(page.item(QStringLiteral("customer-tenant-error")));
        const QRectF first =
            page.sceneRect(page.item(QStringLiteral("customer-tenant-section-dovettaDiary")));
        QVERIFY(intro.bottom() < error.top());
        QVERIFY(error.bottom() < first.top());
        // Saving is part of the check: a screenshot that can't be written fails the test.
        QVERIFY(page.scene.window().grabWindow().save(vandrel::test::SceneGraphRun::screenshotPath(
            page.scene.window(), QStringLiteral("tenant-page-wide.png"))));

        // An empty message hides the box. The first section must then move up into the freed
        // space, to no lower than where the box began, with 1 pixel of tolerance; `error` still
        // holds the box's old place.
        page.model->setErrorMessage(QString());
        page.settle();
        QVERIFY(!page.shows(QStringLiteral("customer-tenant-error")));
        QVERIFY(page.sceneRect(page.item(QStringLiteral("customer-tenant-section-dovettaDiary"))).top()
                < error.top() + 1);
    }

    void narrowPageStacksEverything()
    {
        // At 480 the content is 432 wide, so this has one column with the badge below. Error and
        // running selection are added to put all of it into one picture.
        PageFixture page(QSize(480, 800));
        page.model->setErrorMessage(kDiaryUnavailable);
        page.model->setSelectingTenantId(11);
        page.settle();
        QVERIFY(page.scene.window().grabWindow().save(vandrel::test::SceneGraphRun::screenshotPath(
            page.scene.window(), QStringLiteral("tenant-page-narrow.png"))));
        // Long names are cut on one line rather than wrapped.
        QQuickItem* label = findItem(page.tile(11), "tile-label");
        // Tenant 11 has the long full name from threeTenants(), which doesn't fit at this width.
        QVERIFY(label->property("truncated").toBool());
        QCOMPARE(label->property("lineCount").toInt(), 1);
    }

    void emptyListShowsOnlyTheBarAndTheEmptyState()
    {
        // The explicit empty braces replace the default argument, so the page gets no tenants
        // instead of the usual three.
        PageFixture page(QSize(800, 600), {});
        QVERIFY(page.shows(QStringLiteral("customer-tenant-bar")));
        QVERIFY(page.shows(QStringLiteral("customer-tenant-sign-out")));
        QVERIFY(page.shows(QStringLiteral("customer-tenant-empty")));
        QVERIFY(!page.shows(QStringLiteral("customer-tenant-scroller")));
        QVERIFY(!page.shows(QStringLiteral("customer-tenant-intro")));
        QStringList texts;
        for (QQuickItem* child : page.item(QStringLiteral("customer-tenant-empty"))->childItems())
            texts << child->property("text").toString();
        // Children are compared in order and in full: the first has no text to give and yields an
        // empty string, then come the title and the hint. Adding or reordering a child changes
        // this list.
        QCOMPARE(texts,
                 (QStringList{QString(), "当前账号没有可登录企业", "请联系企业管理员完成Vandrel授权"}));
        QVERIFY(page.scene.window().grabWindow().save(vandrel::test::SceneGraphRun::screenshotPath(
            page.scene.window(), QStringLiteral("tenant-page-empty.png"))));

        QSignalSpy signedOut(page.model, &CustomerTenantSelectionPageModel::signOutRequested);
        // Signing out must stay possible here, as there is no tile to go on with.
        page.click(page.item(QStringLiteral("customer-tenant-sign-out")));
        QCOMPARE(signedOut.size(), 1);
    }
};

// Calls initMain() before it creates the application, then runs the slots. The class is defined in
// a source file, so the generated moc code has to be included after it.
QTEST_MAIN(TestCustomerTenantSelectionPage)
#include "tst_customer_tenant_selection_page.moc"
