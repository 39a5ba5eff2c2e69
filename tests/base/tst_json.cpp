/*
 * Runs the same operations on the indexed JSON object and on nlohmann's ordered_json and demands
 * the same outcome from both. A data row names an operation and a starting size; both objects are
 * built from the same keys, changed by one shared template, then compared by their dumps, which
 * show member order, and by keyed lookups, which show whether the index still leads to the right
 * members. The remaining tests pin down when the index exists, which kinds of key a lookup takes,
 * and that equality depends on the members and their order but not on the index.
 */
#include "base/json.h"

#include <QTest>

#include <string>
#include <string_view>

using namespace vandrel;

namespace {

// nlohmann's own insertion-ordered JSON is the model: every operation must leave our object
// with the same members in the same order, and every key findable through the index.
using Model = nlohmann::ordered_json;

// A new value needs a case in apply() and a row in matchesTheOrderedModel_data(); without the row
// it is never run.
enum class Operation {
    subscriptAppends,
    emplaceKeepsFirst,
    eraseFirstKey,
    eraseMiddleKey,
    eraseLastKey,
    eraseAbsentKey,
    eraseByIterator,
    eraseRange,
    clearAndRefill,
    copyThenChangeCopy,
    moveAway,
    swapWithSmall,
    updateOverlapping,
    insertRange,
    constructFromRange,
    objectFromPairs,
};

// Different numbers must give different keys, since the tests count members by them. The special
// keys sit at 3, 5 and 7 so that even the smallest object, with 8 members, contains all of them.
std::string keyOf(int i)
{
    // A few keys that are not plain words: empty, multi-byte, one with a NUL inside.
    switch (i) {
    case 3:
        return "";
    case 5:
        return "名字";
    case 7:
        // The explicit length keeps the NUL and the letter after it; without it the string would
        // end at "a".
        return std::string("a\0b", 3);
    default:
        return "k" + std::to_string(i);
    }
}

// The offset marks where a value came from: with 1000, the member "k4" holds 1004 instead of 4, so
// a merge shows which side won.
template <class J> J objectOfKeys(int count, int valueOffset = 0)
{
    J object = J::object();
    for (int i = 0; i < count; ++i)
        object[keyOf(i)] = i + valueOffset;
    return object;
}

// Applies `operation` to `object` and returns what the operation yields besides the object.
template <class J> J apply(Operation operation, J& object, int count)
{
    switch (operation) {
    case Operation::subscriptAppends:
        // Forty new keys take an object that starts at or below the threshold and just under it
        // past the point where the index is built, while it is being written to.
        for (int i = count; i < count + 40; ++i)
            object[keyOf(i)] = -i;
        return J(object.size());
    case Operation::emplaceKeepsFirst: {
        // The key is already there, so emplace must leave its value alone. With 8 members the key
        // is "k4", and the result is inserted = false and value = 4. The value is copied out
        // before the next emplace, which may move the members and invalidate the iterator.
        const auto [it, inserted] = object.emplace(keyOf(count / 2), "replacement");
        const J found = *it;
        object.emplace("fresh", true);
        return J{{"inserted", inserted}, {"value", found}};
    }
    case Operation::eraseFirstKey:
        return J(object.erase(keyOf(0)));
    case Operation::eraseMiddleKey:
        return J(object.erase(keyOf(count / 2)));
    case Operation::eraseLastKey:
        return J(object.erase(keyOf(count - 1)));
    case Operation::eraseAbsentKey:
        return J(object.erase("absent"));
    case Operation::eraseByIterator: {
        // Yields the key after the erased one, which shows that the returned iterator is right.
        // With 8 members "k2" goes and the next key is the empty string of keyOf(3).
        const auto next = object.erase(object.find(keyOf(count / 3)));
        return next == object.end() ? J("end") : J(next.key());
    }
    case Operation::eraseRange:
        // Keeps only the first and the last member: of 8, those at positions 1 to 6 go and 2
        // remain. The survivor at the end changes position, so an index that kept old positions
        // would miss it.
        object.erase(std::next(object.begin(), 1), std::next(object.begin(), count - 1));
        return J(object.size());
    case Operation::clearAndRefill:
        object.clear();
        // Refills from the highest number down, so the new order is the reverse of the old one,
        // and an entry left over from before clear() would point at the wrong place.
        for (int i = count; i > 0; --i)
            object[keyOf(i)] = i;
        return J(object.size());
    case Operation::copyThenChangeCopy: {
        // The copy must have an index of its own: erasing from it and adding to it may not disturb
        // lookups in the source. The copy is then nested in the source, which also covers an
        // object as a member value.
        J copy = object;
        copy.erase(keyOf(1));
        copy["added"] = 1;
        object["original"] = copy;
        return copy;
    }
    case Operation::moveAway: {
        // A moved-from nlohmann value is null, so the source is made an object again before it is
        // written to. Both sides are then changed, to show that neither still uses the other's
        // index.
        J moved = std::move(object);
        object = J::object();
        object["after"] = 1;
        moved["more"] = 2;
        return moved;
    }
    case Operation::swapWithSmall: {
        J other = objectOfKeys<J>(3, 100);
        // Swaps the object containers themselves, so each index has to travel with its members.
        // Afterwards `object` has the 3 small members plus "y", and `other` has the original ones
        // plus "x".
        object.swap(other.template get_ref<typename J::object_t&>());
        other["x"] = 1;
        object["y"] = 2;
        return other;
    }
    case Operation::updateOverlapping:
        // update() overwrites: the existing keys keep their places but take values from 1000 up,
        // and 20 keys are appended. Starting from 8 members, the size becomes 28.
        object.update(objectOfKeys<J>(count + 20, 1000));
        return J(object.size());
    case Operation::insertRange: {
        const J source = objectOfKeys<J>(count + 30, 500);
        // Unlike update(), inserting a range keeps the values already present, so only the 30 new
        // keys bring values from 500 up. Starting from 8 members, the size becomes 38.
        object.insert(source.begin(), source.end());
        return J(object.size());
    }
    case Operation::constructFromRange: {
        // Built from everything but the first member, so each position is one lower than in the
        // source. The part is complete before it replaces the object its iterators came from.
        const J part(std::next(object.begin(), 1), object.end());
        object = part;
        return J(object.size());
    }
    case Operation::objectFromPairs:
        // "b" appears twice but may become only one member, so the size is 3.
        object = J{{"b", 1}, {"a", 2}, {"b", 3}, {keyOf(5), 4}};
        return J(object.size());
    }
    return J();
}

// Where keyed lookups of `value` disagree with the model, or empty: every member must be found
// where it stands, and keys the model lacks must not be found.
QString lookupMismatch(const Json& value, const Model& model, int count)
{
    // Many operations yield a number or a string, which has no members to look up.
    if (!value.is_object())
        return {};
    // The index must exist exactly when there are more than kIndexedFrom members; a leftover index
    // is as wrong as a missing one.
    if (value.get_ref<const Json::object_t&>().isIndexed() != (value.size() > Json::object_t::kIndexedFrom))
        return QStringLiteral("index in use does not follow the size");
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Compares positions and not just presence, because a stale index could find some other
        // member and still seem to succeed.
        if (value.find(it.key()) != it)
            return QStringLiteral("member not found in place: ") + QString::fromStdString(it.key());
    }
    for (int i = 0; i < count + 50; ++i) {
        // Goes 50 past the starting count, which covers the keys that the appending operations
        // add, and also probes keys that were erased.
        if (value.contains(keyOf(i)) != model.contains(keyOf(i)))
            return QStringLiteral("presence differs: ") + QString::fromStdString(keyOf(i));
    }
    if (value.contains("never"))
        return QStringLiteral("found a key never written");
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Operation)

class TestJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesTheOrderedModel_data();
    void matchesTheOrderedModel();
    void indexFollowsTheSize();
    void keyedAccessOnObjects();
    void equalityIgnoresTheIndex();
};

void TestJson::matchesTheOrderedModel_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<int>("count");

    const struct {
        const char* name;
        Operation operation;
    } operations[] = {
        {"subscript appends", Operation::subscriptAppends},
        {"emplace keeps the first", Operation::emplaceKeepsFirst},
        {"erase the first key", Operation::eraseFirstKey},
        {"erase a middle key", Operation::eraseMiddleKey},
        {"erase the last key", Operation::eraseLastKey},
        {"erase an absent key", Operation::eraseAbsentKey},
        {"erase by iterator", Operation::eraseByIterator},
        {"erase a range", Operation::eraseRange},
        {"clear and refill", Operation::clearAndRefill},
        {"copy, then change the copy", Operation::copyThenChangeCopy},
        {"move away", Operation::moveAway},
        {"swap with a small object", Operation::swapWithSmall},
        {"update with overlapping keys", Operation::updateOverlapping},
        {"insert a range", Operation::insertRange},
        {"construct from a range", Operation::constructFromRange},
        {"object from pairs", Operation::objectFromPairs},
    };
    // Below, at and just past the size where the index is built, and well past it.
    for (const auto& entry : operations) {
        // Converted to int so that the sizes in the list below share one type, as its deduction
        // requires.
        const int indexedFrom = int(Json::object_t::kIndexedFrom);
        for (int count : {8, indexedFrom, indexedFrom + 1, indexedFrom + 2, 300})
            QTest::addRow("%s, %d keys", entry.name, count) << entry.operation << count;
    }
}

void TestJson::matchesTheOrderedModel()
{
    QFETCH(Operation, operation);
    QFETCH(int, count);

    Json object = objectOfKeys<Json>(count);
    Model model = objectOfKeys<Model>(count);
    // apply() changes its argument in place, so the dumps below show the state after the
    // operation.
    const Json yielded = apply(operation, object, count);
    const Model modelYielded = apply(operation, model, count);

    QCOMPARE(QString::fromStdString(object.dump()), QString::fromStdString(model.dump()));
    QCOMPARE(QString::fromStdString(yielded.dump()), QString::fromStdString(modelYielded.dump()));
    QCOMPARE(lookupMismatch(object, model, count), QString());
    QCOMPARE(lookupMismatch(yielded, modelYielded, count), QString());
}

void TestJson::indexFollowsTheSize()
{
    Json object = Json::object();
    // This reference stays valid through the whole test because the object is changed in place and
    // never assigned anew.
    auto& members = object.get_ref<Json::object_t&>();
    for (int i = 0; i < int(Json::object_t::kIndexedFrom); ++i)
        object[keyOf(i)] = i;
    QVERIFY(!members.isIndexed());
    // One member above the threshold must build the index, and erasing it again must drop the
    // index, so the boundary is checked in both directions.
    object["one more"] = 0;
    QVERIFY(members.isIndexed());
    object.erase("one more");
    QVERIFY(!members.isIndexed());
    for (int i = 0; i < int(Json::object_t::kIndexedFrom); ++i)
        QCOMPARE(object.at(keyOf(i)).get<int>(), i);
    object.clear();
    QVERIFY(!members.isIndexed());
    QVERIFY(object.empty());
}

void TestJson::keyedAccessOnObjects()
{
    Json object = objectOfKeys<Json>(200);
    const Json& constant = object;
    auto& members = object.get_ref<Json::object_t&>();

    // Every kind of key nlohmann hands the object: std::string, C strings, views.
    QCOMPARE(constant.at("k150").get<int>(), 150);
    QCOMPARE(constant.at(std::string_view("k151")).get<int>(), 151);
    QCOMPARE(constant.at(std::string("k152")).get<int>(), 152);
    QCOMPARE(constant.count("k199"), size_t(1));
    QCOMPARE(constant.count("k200"), size_t(0));
    QCOMPARE(members.count(keyOf(7)), size_t(1));
    QCOMPARE(members.at(keyOf(5)).get<int>(), 5);
    // The container throws the standard exception, while the JSON value around it throws
    // nlohmann's own type, which does not derive from the standard one. Callers have to catch the
    // one that fits the level they use.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, members.at(std::string("k200")));
    QVERIFY_THROWS_EXCEPTION(nlohmann::json::out_of_range, constant.at("k200"));
    QCOMPARE(constant.value("k10", -1), 10);
    QCOMPARE(constant.value("k999", -1), -1);
    // operator[] on a present key must not add anything; the size check at the end would notice an
    // extra member.
    QCOMPARE(members["k20"].get<int>(), 20);
    const auto& constMembers = members;
    QCOMPARE(constMembers["k21"].get<int>(), 21);
    QVERIFY(members.find(std::string("k22")) != members.end());
    QVERIFY(constMembers.find(std::string("k999")) == constMembers.end());
    // A key already present is refused. The next insert is the only one that adds, so the new
    // member is last, with value 0, and the size goes from 200 to 201.
    QVERIFY(members.insert({"k23", 0}).second == false);
    QVERIFY(members.insert({"k23 new", 0}).second);
    QCOMPARE(object.back().get<int>(), 0);
    QCOMPARE(object.size(), size_t(201));
}

void TestJson::equalityIgnoresTheIndex()
{
    // The same members compare equal whether or not one side has built its index.
    const Json big = objectOfKeys<Json>(40);
    Json shrunk = objectOfKeys<Json>(60);
    // Erasing members 40 to 59 leaves the same keys and values as in `big`, reached by way of a
    // larger object.
    for (int i = 40; i < 60; ++i)
        shrunk.erase(keyOf(i));
    QVERIFY(shrunk == big);
    // The same 40 members in reverse order are not equal: order is part of the value.
    Json reordered = Json::object();
    for (int i = 39; i >= 0; --i)
        reordered[keyOf(i)] = i;
    QVERIFY(reordered != big);
}

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
