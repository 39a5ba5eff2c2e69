/*
 * Checks an optional whose copies share one stored value until one of them is changed, while
 * otherwise reading like std::optional. The tests copy small records that hold such an optional,
 * change one copy through each way of writing, and look at what the other copies hold and whether
 * they still share. Reading and comparing are checked against a plain std::optional as the model.
 */
#include "base/shared_optional.h"

#include <QString>
#include <QTest>

#include <functional>
#include <optional>
#include <utility>

using namespace vandrel;

namespace {

struct Card {
    QString name;
    int size = 0;

    friend bool operator==(const Card&, const Card&) = default;
};

// A record as the room's rows are: copied from the room's state into its page's list, then one
// copy changed.
struct Row {
    // A plain number beside the shared member, so that Row's defaulted equality covers both kinds.
    int seq = 0;
    SharedOptional<Card> card;

    friend bool operator==(const Row&, const Row&) = default;
};

using Change = std::function<void(Row&)>;

} // namespace

// Lets the test rows carry a function and an optional as column values, which QFETCH looks up by
// type.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(std::optional<Card>)

class TestSharedOptional : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aChangeReachesOnlyTheChangedCopy_data();
    void aChangeReachesOnlyTheChangedCopy();
    void readsAsStdOptional_data();
    void readsAsStdOptional();
    void copiesShareUntilChanged();
    void equalityComparesValues_data();
    void equalityComparesValues();
};

void TestSharedOptional::aChangeReachesOnlyTheChangedCopy_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<std::optional<Card>>("expected");

    // Each row is one way to write. The card starts as size 3 with the original name, so a write
    // to one field must keep the other: here the name changes and the size stays 3.
    QTest::newRow("through ->") << Change([](Row& row) { row.card->name = QStringLiteral("新"); })
                                << std::optional<Card>(Card{QStringLiteral("新"), 3});
    QTest::newRow("through *") << Change([](Row& row) { (*row.card).size = 9; })
                               << std::optional<Card>(Card{QStringLiteral("报价单"), 9});
    QTest::newRow("through value()") << Change([](Row& row) { row.card.value().size = 7; })
                                     << std::optional<Card>(Card{QStringLiteral("报价单"), 7});
    QTest::newRow("assigned a value") << Change([](Row& row) {
        row.card = Card{QStringLiteral("样衣"), 1};
    }) << std::optional<Card>(Card{QStringLiteral("样衣"), 1});
    QTest::newRow("assigned an optional") << Change([](Row& row) {
        row.card = std::optional<Card>(Card{QStringLiteral("面料"), 2});
    }) << std::optional<Card>(Card{QStringLiteral("面料"), 2});
    QTest::newRow("emplaced") << Change([](Row& row) {
        row.card.emplace(Card{QStringLiteral("辅料"), 4});
    }) << std::optional<Card>(Card{QStringLiteral("辅料"), 4});
    // Emptying must let go of this copy's value only; the other holders keep theirs.
    QTest::newRow("reset") << Change([](Row& row) { row.card.reset(); }) << std::optional<Card>();
    QTest::newRow("assigned nullopt")
        << Change([](Row& row) { row.card = std::nullopt; }) << std::optional<Card>();
}

void TestSharedOptional::aChangeReachesOnlyTheChangedCopy()
{
    QFETCH(Change, change);
    QFETCH(std::optional<Card>, expected);

    const Card original{QStringLiteral("报价单"), 3};
    Row held{1, original};
    // Three holders now share one value, so the change below is made while two others still depend
    // on it.
    Row shown = held;
    Row third = shown;
    change(shown);

    QVERIFY(shown.card == expected);
    QCOMPARE(std::optional<Card>(held.card), std::optional<Card>(original));
    QCOMPARE(std::optional<Card>(third.card), std::optional<Card>(original));
    // The two untouched copies must still share with each other, which shows that the change gave
    // only the changed record a new value.
    QVERIFY(held.card.sharesWith(third.card));
    // Changed the other way round: the first holder's change leaves the copy as it was.
    Row again{1, original};
    const Row copy = again;
    // Now the record that first held the value is changed instead of a copy. It may not write in
    // place just because it was there first.
    change(again);
    QCOMPARE(std::optional<Card>(copy.card), std::optional<Card>(original));
}

void TestSharedOptional::readsAsStdOptional_data()
{
    QTest::addColumn<std::optional<Card>>("value");
    QTest::newRow("set") << std::optional<Card>(Card{QStringLiteral("图片"), 5});
    QTest::newRow("empty") << std::optional<Card>();
}

void TestSharedOptional::readsAsStdOptional()
{
    QFETCH(std::optional<Card>, value);

    const SharedOptional<Card> shared = value;
    QCOMPARE(shared.has_value(), value.has_value());
    QCOMPARE(bool(shared), value.has_value());
    QCOMPARE(std::optional<Card>(shared), value);
    // The fallback differs from the stored card, so the set row shows that it is ignored and the
    // empty row that it is returned.
    QCOMPARE(shared.value_or(Card{QStringLiteral("无"), 0}), value.value_or(Card{QStringLiteral("无"), 0}));
    QVERIFY(shared == value);
    QCOMPARE(shared == std::nullopt, !value.has_value());
    if (value) {
        QCOMPARE(shared->name, value->name);
        QCOMPARE((*shared).size, value->size);
        QCOMPARE(shared.value(), *value);
    } else {
        // Reading an empty one must throw the same exception type as std::optional, so that
        // existing handlers still catch it.
        QVERIFY_THROWS_EXCEPTION(std::bad_optional_access, shared.value());
    }
}

void TestSharedOptional::copiesShareUntilChanged()
{
    // A copy holds the very value, not a copy of it; a read through a non-const copy that
    // changes nothing still leaves the others alone.
    Row held{1, Card{QStringLiteral("报价单"), 3}};
    Row shown = held;
    QVERIFY(shown.card.sharesWith(held.card));
    // Reading through a const reference picks the const operator, which has no reason to separate
    // the copies.
    const Row& readOnly = shown;
    QCOMPARE(readOnly.card->size, 3);
    QVERIFY(shown.card.sharesWith(held.card));
    // The write goes through the non-const operator, which must give `shown` its own value first;
    // `held` keeps size 3.
    shown.card->size = 4;
    QVERIFY(!shown.card.sharesWith(held.card));
    QCOMPARE(held.card->size, 3);
    // A value no other record holds is changed where it lies.
    const Card* before = &*std::as_const(shown).card;
    // `shown` has been the only holder since the write above, so a second write must not allocate
    // again: the address stays the same.
    shown.card->size = 5;
    QCOMPARE(&*std::as_const(shown).card, before);
}

void TestSharedOptional::equalityComparesValues_data()
{
    QTest::addColumn<std::optional<Card>>("left");
    QTest::addColumn<std::optional<Card>>("right");
    QTest::addColumn<bool>("equal");

    const Card a{QStringLiteral("报价单"), 3};
    const Card b{QStringLiteral("报价单"), 4};
    // Both sides are built separately and share nothing, so they can be equal only by comparing
    // the cards.
    QTest::newRow("equal values apart") << std::optional<Card>(a) << std::optional<Card>(a) << true;
    QTest::newRow("different values") << std::optional<Card>(a) << std::optional<Card>(b) << false;
    QTest::newRow("one empty") << std::optional<Card>(a) << std::optional<Card>() << false;
    QTest::newRow("both empty") << std::optional<Card>() << std::optional<Card>() << true;
}

void TestSharedOptional::equalityComparesValues()
{
    QFETCH(std::optional<Card>, left);
    QFETCH(std::optional<Card>, right);
    QFETCH(bool, equal);

    // Both records have the same number, so the outcome depends on the card alone.
    const Row l{1, left};
    const Row r{1, right};
    QCOMPARE(l == r, equal);
    QCOMPARE(r == l, equal);
    // Also compares directly with a std::optional, without wrapping it first.
    QCOMPARE(l.card == right, equal);
}

QTEST_GUILESS_MAIN(TestSharedOptional)
#include "tst_shared_optional.moc"
