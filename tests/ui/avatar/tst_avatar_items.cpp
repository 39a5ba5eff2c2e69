// The avatar items as they draw, under both scene graphs: group grids of 1 to 12 members,
// initials, the group symbol and the agent glyphs in one screenshot; the grid's tiles where the
// rules put them; and photos loaded from the document service over HTTPS (only from allowed
// addresses), decoded at their drawn size, with the initial or the glyph while they load and
// when they fail.
#include "fake_https_server.h"
#include "scene_graph_run.h"
#include "scoped_im_url_allow_lists.h"
#include "test_wait.h"
#include "ui/avatar/avatar_geometry.h"
#include "ui/avatar/avatar_items.h"
#include "ui/avatar/avatar_photo_cache.h"

#include "../qml_scene.h"

#include <QBuffer>
#include <QPainter>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// Rows of avatars: grids of 1 to 12 tiles (each given with no group flag, as the messaging
// sidebar does), a one-tile group flagged as a group, initials, and the agent kinds.
const QByteArray kAvatarGallery = R"(
import QtQuick
import Vandrel
Rectangle {
    id: gallery
    color: "white"
    function tilesOf(n) {
        const names = ["王芳", "李娜", "张伟", "刘洋", "陈静", "杨磊", "赵敏", "黄强", "周婷", "吴斌", "徐丽", "孙浩"]
        const tiles = []
        for (let i = 0; i < n; ++i)
            tiles.push({ label: names[i], avatarUrl: undefined, isAgent: i === 2 })
        return tiles
    }
    Grid {
        x: 16; y: 16; columns: 6; spacing: 16
        %GRIDS%
        RoomAvatar { objectName: "group-one-tile"; width: 64; height: 64; title: "采购群"; isGroup: true
                     avatarTiles: [{ label: "王芳", isAgent: false }] }
        RoomAvatar { objectName: "initial-chinese"; width: 64; height: 64; title: " 王芳 " }
        RoomAvatar { objectName: "initial-blank"; width: 64; height: 64; title: "  " }
        RoomAvatar { objectName: "initial-emoji"; width: 64; height: 64; title: "\u{1F600}团队" }
        RoomAvatar { objectName: "direct-flag"; width: 64; height: 64; title: "李娜"; isGroup: false
                     avatarTiles: [{ label: "甲" }, { label: "乙" }] }
        RoomAvatar { objectName: "small-grid"; width: 40; height: 40; title: "九人群"
                     avatarTiles: gallery.tilesOf(9) }
        AgentAvatar { objectName: "agent-codex"; width: 64; height: 64; kind: "codex" }
        AgentAvatar { objectName: "agent-kimi"; width: 64; height: 64; kind: "kimi" }
        AgentAvatar { objectName: "agent-pi"; width: 64; height: 64; kind: "pi" }
        AgentAvatar { objectName: "agent-grok"; width: 64; height: 64; kind: "grok" }
        AgentAvatar { objectName: "agent-claude"; width: 64; height: 64; kind: "claude" }
        AgentAvatar { objectName: "agent-small"; width: 28; height: 28; kind: "Codex" }
    }
}
)";

// PNG keeps the exact colour, so a test can compare what the window shows with `colour`. The
// marker measures an eighth of each side: in a 400 x 300 photo it is 50 x 37, and the centred 300
// x 300 crop starts at x = 50, just past it.
QByteArray solidPng(QSize size, const QColor& colour)
{
    QImage image(size, QImage::Format_ARGB32);
    // The fill has to come first, since a QImage made from a size starts with undefined pixels.
    // The marker's painter is a temporary that ends with its own statement, so the image is free
    // again before it is saved.
    image.fill(colour);
    // A marker in the top-left corner, to see which part of a cropped photo shows.
    QPainter(&image).fillRect(QRect(0, 0, size.width() / 8, size.height() / 8), Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Compares channel by channel, limits included, and ignores alpha. Callers widen the tolerance
// where antialiasing or a gradient shifts the colour.
bool nearColour(const QColor& a, const QColor& b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// The colour the window shows at `point` of `item`.
QColor shownAt(QQuickWindow& window, QQuickItem* item, QPointF point)
{
    // Each call grabs the window anew, so polling this function sees photos that arrive between
    // two calls.
    const QImage image = window.grabWindow();
    const QPointF scene = item->mapToScene(point);
    // The item's coordinates are logical, the grabbed image's are device pixels. With the item at
    // x = 16 and a ratio of 2, point 0.5 becomes 16.5 * 2 = 33, a pixel inside the item; without
    // the factor the sample would land elsewhere in the window.
    return image.pixelColor(qFloor(scene.x() * image.devicePixelRatio()),
                            qFloor(scene.y() * image.devicePixelRatio()));
}

// A photo cache whose downloads go to the test's HTTPS server, installed for the scope.
struct PhotoKit {
    // The order of these members matters: the cache's initialiser reads the server's client
    // configuration, so the server must be built before it. Destruction runs the other way, and
    // the cache goes while the server and the lists still exist.
    FakeHttpsServer server;
    ScopedImUrlAllowLists lists{ImUrlAllowLists({QStringLiteral("127.0.0.1")}, QStringLiteral("vod.test"))};
    // The TLS options are worked out once, when the lambda is made, and reused for each download.
    // No redirect check is supplied.
    AvatarPhotoCache cache{
        [options = ImFileHttpClient::Options{.tls = server.clientConfiguration(), .redirectAllowed = {}}](
            QUrl url, bool follow) { return ImFileHttpClient::get(std::move(url), follow, options); }};

    // The installed pointer refers to a member of this object, so a test declares its kit before
    // its scene. The scene is then destroyed first, and its items do not outlive the cache they
    // draw from.
    PhotoKit() { AvatarPhotoCache::setInstance(&cache); }
    ~PhotoKit() { AvatarPhotoCache::setInstance(nullptr); }

    QString url(const QString& path) const
    {
        // An address that already starts with "https:" passes unchanged, because "http:" with its
        // colon does not occur in it.
        return server.url(path).toString().replace(QStringLiteral("http:"), QStringLiteral("https:"));
    }
};

} // namespace

// This makes the enum usable as a column type in the test data. It specialises a Qt template, so
// it has to stay outside the unnamed namespace and ahead of the functions that add or fetch such a
// column.
Q_DECLARE_METATYPE(vandrel::AvatarPhotoFit)

class TestAvatarItems : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, which is the last moment for
    // settings that the application reads as it starts.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void gallery();
    // Qt Test does not run a slot ending in _data as a test; it calls it for the rows and then
    // runs the slot of the same name once for each.
    void photoLoadsAtItsDrawnSize_data();
    void photoLoadsAtItsDrawnSize();
    void tilePhotosFillTheirTiles();
    void decodeNeverScalesUp();
    void decodedSizeIsBoundedWhateverTheShape_data();
    void decodedSizeIsBoundedWhateverTheShape();
};

// Builds one page, checks first which shape each item chose and then samples single pixels of the
// grabbed window. The shapes come first because a wrong one would make the colour checks
// misleading.
void TestAvatarItems::gallery()
{
    QByteArray grids;
    // arg() replaces every %1 in the line, so one number gives the object name, the title and the
    // tile count.
    for (int n = 1; n <= 12; ++n)
        grids +=
            QStringLiteral("RoomAvatar { objectName: \"grid-%1\"; width: 64; height: 64; title: \"群聊%1\"; "
                           "avatarTiles: gallery.tilesOf(%1) }\n")
                .arg(n)
                .toUtf8();
    // replace() edits in place, hence the copy of the constant. The width fits six columns
    // exactly: 16 + 6 * 64 + 5 * 16 + 16 = 496. The twelve grids and twelve further items fill
    // four rows, which need 336 of the 352 pixels with their margins.
    QmlScene scene(QByteArray(kAvatarGallery).replace("%GRIDS%", grids), QSize(496, 352));
    QVERIFY(scene.root());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    // A missing item gives "<missing>", so a mistyped name fails the comparison instead of passing
    // for an item with an empty shape.
    const auto shapeOf = [&scene](const char* name) {
        auto* item = scene.find<QQuickItem>(name);
        return item ? item->property("shape").toString() : QStringLiteral("<missing>");
    };
    QVERIFY(waitFor([&] { return shapeOf("grid-12") == QLatin1String("grid"); }));
    // One tile is not enough for a grid: without a group flag the item falls back to the initial,
    // while the same count flagged as a group shows the group symbol.
    QCOMPARE(shapeOf("grid-1"), QStringLiteral("initial"));
    for (const char* name : {"grid-2", "grid-7", "grid-9", "grid-12", "small-grid"})
        QCOMPARE(shapeOf(name), QStringLiteral("grid"));
    QCOMPARE(shapeOf("group-one-tile"), QStringLiteral("group"));
    // An explicit isGroup of false wins over the two tiles given.
    QCOMPARE(shapeOf("direct-flag"), QStringLiteral("initial"));
    QCOMPARE(shapeOf("initial-chinese"), QStringLiteral("initial"));
    // The outer agent item reports no shape of its own. Its drawing is done by an AgentAvatarFace
    // among its children, which is where the next checks look.
    QCOMPARE(shapeOf("agent-codex"), QString());
    auto* codex = scene.find<QQuickItem>("agent-codex")->findChild<AgentAvatarFace*>();
    QVERIFY(codex);
    QCOMPARE(codex->shape(), QStringLiteral("glyph"));
    QVERIFY(!codex->castsShadow());
    QVERIFY(scene.find<QQuickItem>("agent-claude")->findChild<AgentAvatarFace*>()->castsShadow());
    QVERIFY(!scene.find<QQuickItem>("agent-small")->findChild<AgentAvatarFace*>()->castsShadow());
    // isVisible() is also false when a parent is hidden, so this covers the whole chain above the
    // shadow item.
    QVERIFY(scene.find<QQuickItem>("agent-claude")
                ->findChild<QQuickItem*>(QStringLiteral("agent-avatar-shadow"))
                ->isVisible());

    QQuickWindow& window = scene.window();
    // Seven tiles: the first row holds one tile, centred; left of it lies the light face.
    auto* seven = scene.find<QQuickItem>("grid-7");
    // The sample points are derived from the tile rectangles for the same side and count, so they
    // follow the layout. They lie two or three pixels inside an edge, away from the letter in the
    // middle.
    const QList<QRectF> rects = avatarTileRects(64, 7);
    QVERIFY(nearColour(shownAt(window, seven, rects.at(0).topLeft() + QPointF(2, rects.at(0).height() - 3)),
                       avatarTileColour(QStringLiteral("王芳"))));
    QVERIFY(nearColour(shownAt(window, seven, QPointF(6, rects.at(0).center().y())), avatarLightFace()));
    // The third tile is an agent's: the accent face.
    QVERIFY(nearColour(shownAt(window, seven, rects.at(2).topLeft() + QPointF(2, 2)), avatarAgentTileFace()));
    // Twelve tiles show the first nine: the last tile is the ninth name's.
    auto* twelve = scene.find<QQuickItem>("grid-12");
    const QList<QRectF> nine = avatarTileRects(64, 12);
    // Checked before at(8) below, which needs a ninth rectangle. Index 8 is also the ninth entry
    // of the names in tilesOf.
    QCOMPARE(nine.size(), 9);
    QVERIFY(nearColour(shownAt(window, twelve, nine.at(8).topLeft() + QPointF(2, 2)),
                       avatarTileColour(QStringLiteral("周婷"))));
    // The corners are rounded: the page shows through.
    QVERIFY(nearColour(shownAt(window, twelve, QPointF(0.5, 0.5)), Qt::white, 20));
    // An initial sits on the light face; the codex square on its own.
    QVERIFY(nearColour(shownAt(window, scene.find<QQuickItem>("initial-chinese"), QPointF(10, 32)),
                       avatarLightFace()));
    QVERIFY(nearColour(shownAt(window, scene.find<QQuickItem>("agent-codex"), QPointF(6, 32)),
                       QColor::fromRgba(0xFFE7E9FF)));
    // The default look's gradient runs from the accent at the top left to its deep end.
    auto* claude = scene.find<QQuickItem>("agent-claude");
    // Both samples lie 8 pixels in from a corner, so each colour has already moved a little
    // towards the other, hence the wider tolerance. The two ends differ by 23, 25 and 24 in red,
    // green and blue, so 16 still tells them apart.
    QVERIFY(nearColour(shownAt(window, claude, QPointF(8, 8)), QColor::fromRgba(0xFFD97757), 16));
    QVERIFY(nearColour(shownAt(window, claude, QPointF(56, 56)), QColor::fromRgba(0xFFC25E3F), 16));

    // save() reports failure as false, so a screenshot that cannot be written fails the test.
    QVERIFY(window.grabWindow().save(
        SceneGraphRun::screenshotPath(window, QStringLiteral("avatar-gallery.png"))));
}

void TestAvatarItems::photoLoadsAtItsDrawnSize_data()
{
    // The values streamed into each row must match these columns in order and type. The shape is
    // the one expected of the person; where that is the initial, the agent is expected to show its
    // glyph.
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shape");
    QTest::newRow("an allowed address loads") << true << 200 << QStringLiteral("photo");
    QTest::newRow("a failing download keeps the initial") << true << 404 << QStringLiteral("initial");
    // The status stays 200 so that an error reply cannot be what keeps the initial.
    QTest::newRow("an address off the allow-list is never fetched")
        << false << 200 << QStringLiteral("initial");
}

// One address is shown by two items of different size and fit, which makes two downloads the
// expected count in every row. The success branch waits for the photo; the other has to show that
// nothing changes.
void TestAvatarItems::photoLoadsAtItsDrawnSize()
{
    QFETCH(bool, allowed);
    QFETCH(int, status);
    QFETCH(QString, shape);
    PhotoKit kit;
    const QByteArray png = solidPng(QSize(400, 300), QColor(0x20, 0x90, 0x40));
    kit.server.setFallback("GET", QStringLiteral("/avatar.png"),
                           status == 200 ? FakeHttpServer::Reply::text(200, png, "image/png")
                                         : FakeHttpServer::Reply::json(status, "{}"));
    const QString url = allowed ? kit.url(QStringLiteral("/avatar.png"))
                                : QStringLiteral("https://img.elsewhere.test/avatar.png");
    // The address is spliced into the QML between the quote that ends one raw string and the quote
    // that opens the next.
    QmlScene scene(QByteArray(R"(
import QtQuick
import Vandrel
Rectangle {
    color: "white"
    RoomAvatar { objectName: "person"; x: 10; y: 10; width: 64; height: 64; title: "王芳"; photoUrl: ")")
                       + url.toUtf8() + R"(" }
    AgentAvatar { objectName: "agent"; x: 100; y: 10; width: 48; height: 48; kind: "pi"; avatarUrl: ")"
                       + url.toUtf8() + R"(" }
}
)",
                   QSize(180, 90));
    QVERIFY(scene.root());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    auto* person = scene.find<RoomAvatar>("person");
    auto* agent = scene.find<QQuickItem>("agent")->findChild<AgentAvatarFace*>();
    QVERIFY(person && agent);
    if (shape == QLatin1String("photo")) {
        QVERIFY(waitFor([&] { return person->shape() == shape && agent->shape() == shape; }));
        // Cropped to fill: the centre shows the photo, and the marker of its corner is cut away
        // on the long side.
        QVERIFY(nearColour(shownAt(scene.window(), person, QPointF(32, 32)), QColor(0x20, 0x90, 0x40)));
        // Decoded once per drawn size: one download each for the 64 and the 48 pixel sides.
        const qreal ratio = scene.window().effectiveDevicePixelRatio();
        // These lookups must use the side the items asked for, rounded up to device pixels: 64 at
        // a ratio of 1.25 is 80. Another side could start a further download and upset the count
        // of two checked below.
        QVERIFY(!kit.cache.photo(url, int(std::ceil(64 * ratio)), AvatarPhotoFit::fillSquare).isNull());
        QCOMPARE(kit.cache.photo(url, int(std::ceil(64 * ratio)), AvatarPhotoFit::fillSquare).height(),
                 int(std::ceil(64 * ratio)));
        // By width, the 400 x 300 photo keeps its proportions, so at a ratio of 1 it is 48 x 36;
        // only the width is compared.
        QCOMPARE(kit.cache.photo(url, int(std::ceil(48 * ratio)), AvatarPhotoFit::width).width(),
                 int(std::ceil(48 * ratio)));
        QCOMPARE(kit.server.requestsTo("GET", QStringLiteral("/avatar.png")).size(), 2);
        QVERIFY(scene.window().grabWindow().save(
            SceneGraphRun::screenshotPath(scene.window(), QStringLiteral("avatar-photos.png"))));
    } else {
        // Only an allowed address reaches the server, so waiting for requests in the other row
        // would run into the timeout. The download count below reaches two in both rows, refused
        // addresses included.
        if (allowed)
            QVERIFY(kit.server.waitForRequests(2));
        QVERIFY(waitFor([&] { return kit.cache.downloadCount() == 2; }));
        drainEvents();
        // The absence of a change cannot be waited for, so a late result gets a short time to
        // arrive before the shapes are read.
        QTest::qWait(50);
        QCOMPARE(person->shape(), shape);
        QCOMPARE(agent->shape(), QStringLiteral("glyph"));
        QVERIFY(nearColour(shownAt(scene.window(), person, QPointF(8, 32)), avatarLightFace()));
        QVERIFY(nearColour(shownAt(scene.window(), agent, QPointF(6, 24)), QColor::fromRgba(0xFFCCFBF1)));
        // A failed address is not asked again at once.
        QVERIFY(kit.cache.photo(url, 64, AvatarPhotoFit::fillSquare).isNull());
        // The lookup above returned nothing and must not have started a third download.
        QCOMPARE(kit.cache.downloadCount(), 2);
        if (!allowed)
            QCOMPARE(kit.server.requestCount(), 0);
    }
}

// Mixes one tile that has a photo with two plain ones and an agent's, to show that a loaded photo
// changes its own tile and leaves the others as they were.
void TestAvatarItems::tilePhotosFillTheirTiles()
{
    PhotoKit kit;
    kit.server.setFallback(
        "GET", QStringLiteral("/a.png"),
        FakeHttpServer::Reply::text(200, solidPng(QSize(120, 120), QColor(0x30, 0x50, 0xD0)), "image/png"));
    QmlScene scene(QByteArray(R"(
import QtQuick
import Vandrel
Rectangle {
    color: "white"
    RoomAvatar { objectName: "group"; x: 8; y: 8; width: 80; height: 80; title: "群"
                 avatarTiles: [{ label: "甲", avatarUrl: ")")
                       + kit.url(QStringLiteral("/a.png")).toUtf8()
                       + R"(" }, { label: "乙" }, { label: "丙" },
                               { label: "丁", isAgent: true }] }
}
)",
                   QSize(100, 100));
    QVERIFY(scene.root());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    auto* group = scene.find<RoomAvatar>("group");
    const QList<QRectF> rects = avatarTileRects(80, 4);
    // Waits for the colour because the shape is no signal here: it is a grid with or without the
    // photo. The tile's centre is clear of the black marker, which covers only the top-left eighth
    // of each side.
    QVERIFY(waitFor([&] {
        return nearColour(shownAt(scene.window(), group, rects.at(0).center()), QColor(0x30, 0x50, 0xD0));
    }));
    QCOMPARE(group->shape(), QStringLiteral("grid"));
    QVERIFY(nearColour(shownAt(scene.window(), group, rects.at(1).topLeft() + QPointF(2, 2)),
                       avatarTileColour(QStringLiteral("乙"))));
    QVERIFY(nearColour(shownAt(scene.window(), group, rects.at(3).topLeft() + QPointF(2, 2)),
                       avatarAgentTileFace()));
}

void TestAvatarItems::decodeNeverScalesUp()
{
    // A 40 x 20 source: asked for 80 it stays as it is, asked for 10 by width it becomes 10 x 5,
    // and filling a square takes a 20 x 20 part down to 10 x 10.
    const QByteArray png = solidPng(QSize(40, 20), Qt::red);
    QCOMPARE(decodeAvatarPhoto(png, 80, AvatarPhotoFit::width).size(), QSize(40, 20));
    QCOMPARE(decodeAvatarPhoto(png, 10, AvatarPhotoFit::width).size(), QSize(10, 5));
    QCOMPARE(decodeAvatarPhoto(png, 10, AvatarPhotoFit::fillSquare).size(), QSize(10, 10));
    // Bytes that are no picture and a side of zero both give a null image, not an exception.
    QVERIFY(decodeAvatarPhoto(QByteArray("not a picture"), 10, AvatarPhotoFit::width).isNull());
    QVERIFY(decodeAvatarPhoto(png, 0, AvatarPhotoFit::width).isNull());
}

// A photo in three bands along its long side (red, blue in the middle, green): what a square
// face shows of it is blue.
QByteArray bandedPng(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A square counts as not tall, so its bands run from left to right.
    const bool tall = size.height() > size.width();
    const int length = tall ? size.height() : size.width();
    QPainter painter(&image);
    const QColor bands[] = {Qt::red, Qt::blue, Qt::green};
    for (int band = 0; band < 3; ++band) {
        // Each band ends where the next begins and the last ends exactly at `length`, so rounding
        // leaves no undefined pixels. A length of 400 splits at 133 and 266.
        const int from = length * band / 3;
        const int to = length * (band + 1) / 3;
        painter.fillRect(tall ? QRect(0, from, size.width(), to - from)
                              : QRect(from, 0, to - from, size.height()),
                         bands[band]);
    }
    // Unlike a temporary, this painter would live to the end of the function, so it is ended
    // before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void TestAvatarItems::decodedSizeIsBoundedWhateverTheShape_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<AvatarPhotoFit>("fit");
    QTest::addColumn<QSize>("decoded");

    const AvatarPhotoFit fill = AvatarPhotoFit::fillSquare;
    const AvatarPhotoFit width = AvatarPhotoFit::width;
    // Drawn at a side of 64 pixels.
    QTest::newRow("square, filled") << QSize(400, 400) << fill << QSize(64, 64);
    QTest::newRow("portrait, filled") << QSize(300, 3000) << fill << QSize(64, 64);
    // Scaling 300 down to 64 would make the height 640; the limit cuts it to 64, so the result
    // equals the filled one.
    QTest::newRow("portrait, by width") << QSize(300, 3000) << width << QSize(64, 64);
    // The short side of 8 is below 64 and is not enlarged, which leaves an 8 x 8 square out of
    // 60000 rows.
    QTest::newRow("tall strip, filled") << QSize(8, 60000) << fill << QSize(8, 8);
    QTest::newRow("tall strip, by width") << QSize(8, 60000) << width << QSize(8, 8);
    QTest::newRow("wide strip, filled") << QSize(60000, 8) << fill << QSize(8, 8);
    // Nothing is cropped here: 300 * 64 / 3000 is 6.4, decoded as 6 rows, with all three bands
    // still in view.
    QTest::newRow("landscape, by width") << QSize(3000, 300) << width << QSize(64, 6);
}

void TestAvatarItems::decodedSizeIsBoundedWhateverTheShape()
{
    QFETCH(QSize, source);
    QFETCH(AvatarPhotoFit, fit);
    QFETCH(QSize, decoded);

    const QImage image = decodeAvatarPhoto(bandedPng(source), 64, fit);
    QCOMPARE(image.size(), decoded);
    // The product is taken in 64 bits so that an oversized result fails the check instead of
    // overflowing.
    QVERIFY(qint64(image.width()) * image.height() <= 64 * 64);
    // What is decoded is the middle, which the face shows.
    if (source.width() != source.height() && image.width() == image.height()) {
        // Only crops are tested: the square source and the uncropped landscape are skipped by the
        // condition above. For 300 x 3000 the blue band covers rows 1000 to 2000 and the middle
        // square rows 1350 to 1650, so two opposite corners in blue show that the crop is centred.
        const QPoint corners[] = {{0, 0}, {image.width() - 1, image.height() - 1}};
        for (const QPoint corner : corners)
            QVERIFY2(nearColour(image.pixelColor(corner), Qt::blue),
                     qPrintable(image.pixelColor(corner).name()));
    }
}

// The class is declared in a .cpp file, so its generated meta-object code has to be included
// below; without it the Q_OBJECT class does not link.
QTEST_MAIN(TestAvatarItems)
#include "tst_avatar_items.moc"
