/*
 * Checks, by tables of numbers, how a selection band dragged over a scrolling list is computed:
 * pointer positions turn into content coordinates, a drag counts once it passes a small distance,
 * a pointer near an edge scrolls the list, and the band then picks the targets it overlaps. Each
 * function under test gets all its input as arguments, so the slots share no state and can run in
 * any order. A function ending in _data fills the table, and Qt Test calls the slot of the same
 * name once for each row. The same axis values run through the tables, because an axis decides
 * both the mapping and the sign or order of a result.
 */
#include "ui/room/room_marquee_geometry.h"

#include <QTest>

#include <limits>

using namespace vandrel;
namespace geometry = vandrel::RoomMarqueeGeometry;

// Test columns travel through Qt's meta-type system, so the enum has to be known there for
// addColumn and QFETCH to carry it.
Q_DECLARE_METATYPE(RoomMarqueeAxis)

namespace {

// Left and width default to 0..100, so on a vertical list a test only has to state the top and
// height that matter. The last rectangle stays empty.
RoomMarqueeTarget marqueeTarget(qint64 seq, qreal top, qreal height, qreal left = 0, qreal width = 100)
{
    return RoomMarqueeTarget{seq, QRectF(left, top, width, height), QRectF()};
}

} // namespace

class TstRoomMarqueeGeometry : public QObject {
    Q_OBJECT
private slots:
    void pointMapping_data();
    void pointMapping();
    void rectToViewportIsNormalised();
    void activationSlop_data();
    void activationSlop();
    void edgeVelocity_data();
    void edgeVelocity();
    void hitTargets_data();
    void hitTargets();
    void hitsStopAtOneHundredVisuallyFirst();
    void layoutShift_data();
    void layoutShift();
};

void TstRoomMarqueeGeometry::pointMapping_data()
{
    // Along the list, up and left count back from the far end: content = offset + extent -
    // viewport, so 100 + 600 - 50 = 650. Down and right just add the offset: 100 + 50 = 150. The
    // other coordinate passes through unchanged.
    QTest::addColumn<RoomMarqueeAxis>("axis");
    QTest::addColumn<QPointF>("viewport");
    QTest::addColumn<QPointF>("content");
    // Offset 100, extent 600.
    QTest::newRow("up (reversed list)") << RoomMarqueeAxis::up << QPointF(30, 50) << QPointF(30, 650);
    QTest::newRow("up at the bottom edge") << RoomMarqueeAxis::up << QPointF(30, 600) << QPointF(30, 100);
    QTest::newRow("down") << RoomMarqueeAxis::down << QPointF(30, 50) << QPointF(30, 150);
    QTest::newRow("right") << RoomMarqueeAxis::right << QPointF(30, 50) << QPointF(130, 50);
    QTest::newRow("left") << RoomMarqueeAxis::left << QPointF(30, 50) << QPointF(670, 50);
}

void TstRoomMarqueeGeometry::pointMapping()
{
    QFETCH(RoomMarqueeAxis, axis);
    QFETCH(QPointF, viewport);
    QFETCH(QPointF, content);
    // One row checks both directions, so the two functions have to stay exact inverses of each
    // other.
    QCOMPARE(geometry::viewportPointToContent(axis, viewport, 100, 600), content);
    QCOMPARE(geometry::contentPointToViewport(axis, content, 100, 600), viewport);
}

void TstRoomMarqueeGeometry::rectToViewportIsNormalised()
{
    // On the reversed list the content's top edge is the viewport's bottom edge.
    const QRectF content(10, 200, 50, 100);
    // The content spans 200..300, which maps to 700 - 300 = 400 and 700 - 200 = 500. The corners
    // swap places, so the result has to be put in order again to keep a positive height of 100.
    QCOMPARE(geometry::contentRectToViewport(RoomMarqueeAxis::up, content, 100, 600),
             QRectF(10, 400, 50, 100));
    // The drag runs from right to left, 50 to 5; the smaller x becomes the left edge and the width
    // is 45.
    QCOMPARE(geometry::normalizedRect(QPointF(50, 10), QPointF(5, 40)), QRectF(5, 10, 45, 30));
}

void TstRoomMarqueeGeometry::activationSlop_data()
{
    QTest::addColumn<QPointF>("current");
    QTest::addColumn<bool>("active");
    // The limit is strict: exactly 6 px is still no drag.
    QTest::newRow("6 px") << QPointF(106, 100) << false;
    QTest::newRow("6.5 px") << QPointF(106.5, 100) << true;
    // The straight-line distance counts, not each axis alone: 4.3 is under 6 on both axes, yet
    // together they pass it.
    QTest::newRow("diagonal 4.3 each (6.08)") << QPointF(104.3, 104.3) << true;
    QTest::newRow("diagonal 4.2 each (5.94)") << QPointF(104.2, 104.2) << false;
}

void TstRoomMarqueeGeometry::activationSlop()
{
    QFETCH(QPointF, current);
    QFETCH(bool, active);
    QCOMPARE(geometry::exceedsActivationSlop(QPointF(100, 100), current), active);
}

void TstRoomMarqueeGeometry::edgeVelocity_data()
{
    QTest::addColumn<RoomMarqueeAxis>("axis");
    QTest::addColumn<qreal>("position");
    QTest::addColumn<qreal>("extent");
    QTest::addColumn<qreal>("velocity");
    // The speed falls in a straight line from 720 at the edge to 0 at 64 px: 10 px away gives 720
    // * (64 - 10) / 64 = 607.5. The sign says whether the offset grows or shrinks.
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const qreal inf = std::numeric_limits<qreal>::infinity();
    // Toward older messages on the reversed list: the offset grows.
    QTest::newRow("up, 10 px below the top") << RoomMarqueeAxis::up << 10.0 << 600.0 << 607.5;
    QTest::newRow("up, 10 px above the bottom") << RoomMarqueeAxis::up << 590.0 << 600.0 << -607.5;
    QTest::newRow("up, 64 px from the top") << RoomMarqueeAxis::up << 64.0 << 600.0 << 0.0;
    QTest::newRow("up, 64 px from the bottom") << RoomMarqueeAxis::up << 536.0 << 600.0 << 0.0;
    QTest::newRow("up, at the top") << RoomMarqueeAxis::up << 0.0 << 600.0 << 720.0;
    // A pointer outside the list is held at the full speed instead of growing with the distance.
    QTest::newRow("up, beyond the top") << RoomMarqueeAxis::up << -40.0 << 600.0 << 720.0;
    // The same position as in the first row, but on an unreversed list the top edge leads to
    // smaller offsets, so the sign flips.
    QTest::newRow("down, 10 px below the top") << RoomMarqueeAxis::down << 10.0 << 600.0 << -607.5;
    QTest::newRow("right, near the far edge") << RoomMarqueeAxis::right << 590.0 << 600.0 << 607.5;
    QTest::newRow("left, near the near edge") << RoomMarqueeAxis::left << 10.0 << 600.0 << 607.5;
    // A list 100 px high has a zone of 50 px: 25 px from the top is half speed.
    QTest::newRow("small list zone") << RoomMarqueeAxis::up << 25.0 << 100.0 << 360.0;
    // With the zone cut to half the extent the two edge zones meet in the middle but never
    // overlap, and there the speed is 0.
    QTest::newRow("small list middle") << RoomMarqueeAxis::up << 50.0 << 100.0 << 0.0;
    // An extent of zero, or a position or extent that is not finite, has to give a standstill
    // rather than reach the scroll offset as NaN.
    QTest::newRow("no extent") << RoomMarqueeAxis::up << 10.0 << 0.0 << 0.0;
    QTest::newRow("nan position") << RoomMarqueeAxis::up << nan << 600.0 << 0.0;
    QTest::newRow("infinite extent") << RoomMarqueeAxis::up << 10.0 << inf << 0.0;
}

void TstRoomMarqueeGeometry::edgeVelocity()
{
    QFETCH(RoomMarqueeAxis, axis);
    QFETCH(qreal, position);
    QFETCH(qreal, extent);
    QFETCH(qreal, velocity);
    // Adding 0.0 turns a negative zero into a positive one and leaves other values as they are.
    QCOMPARE(geometry::edgeVelocity(axis, position, extent) + 0.0, velocity);
}

void TstRoomMarqueeGeometry::hitTargets_data()
{
    // The bands at x 500 lie beside the targets, which span 0..100, and still hit them: on a
    // vertical list only the overlap along the list counts.
    QTest::addColumn<RoomMarqueeAxis>("axis");
    QTest::addColumn<QRectF>("band");
    QTest::addColumn<QList<qint64>>("seqs");
    // Content rects: 1 at 0..40, 2 at 50..90, 3 at 100..140 (two bubbles of seq 3: the first wins),
    // 4 at 150..190 cannot be selected.
    QTest::newRow("overlapping three, up: visually first (highest) first")
        << RoomMarqueeAxis::up << QRectF(500, 10, 20, 120) << QList<qint64>{3, 2, 1};
    QTest::newRow("down: ascending") << RoomMarqueeAxis::down << QRectF(500, 10, 20, 120)
                                     << QList<qint64>{1, 2, 3};
    QTest::newRow("touching edges do not overlap")
        << RoomMarqueeAxis::up << QRectF(0, 40, 10, 10) << QList<qint64>{};
    QTest::newRow("just inside") << RoomMarqueeAxis::up << QRectF(0, 39.5, 10, 11) << QList<qint64>{2, 1};
    QTest::newRow("unselectable left out")
        << RoomMarqueeAxis::up << QRectF(0, 120, 10, 60) << QList<qint64>{3};
    QTest::newRow("first bubble of a seq wins")
        << RoomMarqueeAxis::up << QRectF(0, 300, 10, 20) << QList<qint64>{};
}

void TstRoomMarqueeGeometry::hitTargets()
{
    QFETCH(RoomMarqueeAxis, axis);
    QFETCH(QRectF, band);
    QFETCH(QList<qint64>, seqs);
    // Seq 2 stands before seq 1, so a result in the expected order shows that the hits were
    // sorted. The second bubble of seq 3 at 290..330 lies under the band 300..320 of the last row,
    // which expects nothing, because only the first rectangle of a seq takes part.
    const QList<RoomMarqueeTarget> targets{marqueeTarget(2, 50, 40), marqueeTarget(1, 0, 40),
                                           marqueeTarget(3, 100, 40), marqueeTarget(3, 290, 40),
                                           marqueeTarget(4, 150, 40)};
    const RoomMarqueeHitResult hit = geometry::hitTargets(
        axis, [](qint64 seq) { return seq != 4; }, band, targets);
    QCOMPARE(hit.selectedSeqs(), seqs);
    QVERIFY(!hit.truncated);
}

void TstRoomMarqueeGeometry::hitsStopAtOneHundredVisuallyFirst()
{
    // The 120 targets start 50 apart, the last at 6000, and the band of 20000 covers them all,
    // together with the two added at 10000.
    QList<RoomMarqueeTarget> targets;
    for (qint64 seq = 1; seq <= 120; ++seq)
        targets.append(marqueeTarget(seq, qreal(seq) * 50, 40));
    // Two bubbles side by side at one height: the cross axis, then the seq, decide.
    targets.append(marqueeTarget(200, 10000, 40, 300));
    // Added after 200 but further left, so 201 has to come out ahead of it.
    targets.append(marqueeTarget(201, 10000, 40, 0));
    const RoomMarqueeHitResult hit = geometry::hitTargets(
        RoomMarqueeAxis::up, [](qint64) { return true; }, QRectF(0, 0, 10, 20000), targets);
    QVERIFY(hit.truncated);
    QCOMPARE(hit.targets.size(), 100);
    // On the reversed list the highest content rect is the visually first.
    QCOMPARE(hit.selectedSeqs().mid(0, 3), (QList<qint64>{201, 200, 120}));
    // Of the 100 places, 201 and 200 take two; the other 98 go to 120 down to 23.
    QCOMPARE(hit.selectedSeqs().last(), 23);
}

void TstRoomMarqueeGeometry::layoutShift_data()
{
    QTest::addColumn<QRectF>("after");
    QTest::addColumn<bool>("shifted");
    // All rows compare with the rectangle 10, 10, 100 × 40. A difference of up to and including 1
    // px is tolerated in position as in size, so rounding in the layout does not count as a shift.
    QTest::newRow("same") << QRectF(10, 10, 100, 40) << false;
    QTest::newRow("moved 1 px") << QRectF(11, 10, 100, 40) << false;
    QTest::newRow("moved 1.5 px") << QRectF(10, 11.5, 100, 40) << true;
    QTest::newRow("wider by 2") << QRectF(10, 10, 102, 40) << true;
    QTest::newRow("taller by 1") << QRectF(10, 10, 100, 41) << false;
}

void TstRoomMarqueeGeometry::layoutShift()
{
    QFETCH(QRectF, after);
    QFETCH(bool, shifted);
    QCOMPARE(geometry::layoutShifted(QRectF(10, 10, 100, 40), after), shifted);
}

QTEST_APPLESS_MAIN(TstRoomMarqueeGeometry)
#include "tst_room_marquee_geometry.moc"
