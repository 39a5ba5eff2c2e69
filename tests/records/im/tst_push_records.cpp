// What the host's push calls and the stored revoke journal turn into: the notification target,
// the platform status, and the journal read back leniently.

#include "records/im/push_lease_journal.h"
#include "records/im/push_platform.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;

namespace {

// A valid lease has 43 characters. The second one mixes a letter, a hyphen, an underscore and
// digits (3 + 40 = 43), so tests that use it also cover the characters other than capitals.
const QString kPushLeaseA = QString(43, QLatin1Char('A'));
const QString kPushLeaseB = QStringLiteral("b-_") + QString(40, QLatin1Char('9'));
// Keys of journal entries have the form of a SHA-256 in hex: 64 characters, here in small letters
// or digits. The two differ in their only character, so they can never be the same entry.
const QString kPushHashOne = QString(64, QLatin1Char('a'));
const QString kPushHashTwo = QString(64, QLatin1Char('0'));

// Starts from a payload that is valid in full and changes only what a row names, so a refusal can
// be traced to that one field. A null override removes the key: {"room_seq", nullptr} tests a
// missing field and not a field that holds null.
Json pushPayload(Json overrides)
{
    Json payload{{"event_id", "ev-1"},
                 {"room_id", "r1"},
                 {"event_type", "message"},
                 {"message_id", 10},
                 {"room_seq", 3}};
    for (const auto& item : overrides.items()) {
        if (item.value().is_null())
            payload.erase(item.key());
        else
            payload[item.key()] = item.value();
    }
    return payload;
}

QString pushStoredJournal(const Json& json) { return QString::fromStdString(json.dump()); }

} // namespace

class TestPushRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void notificationIntentAcceptsAndRefuses_data();
    void notificationIntentAcceptsAndRefuses();
    void statusMapGivesSnapshot_data();
    void statusMapGivesSnapshot();
    void journalIsReadLeniently_data();
    void journalIsReadLeniently();
    void journalWritesItsKeysInOrder();
    void identityHashIsSha256Hex();
};

// A row has to supply every column, so refused rows carry placeholder values that the test never
// compares. The qint64 casts are needed because a plain int would not match the type of the
// column.
void TestPushRecords::notificationIntentAcceptsAndRefuses_data()
{
    QTest::addColumn<Json>("payload");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("eventId");
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<qint64>("messageId");
    QTest::addColumn<qint64>("roomSeq");
    const QString e = QStringLiteral("ev-1");
    const QString r = QStringLiteral("r1");
    QTest::newRow("all fields") << pushPayload(Json::object()) << true << e << r << qint64(10) << qint64(3);
    QTest::newRow("texts trimmed") << pushPayload(Json{{"event_id", " ev-1\t"}, {"room_id", "\nr1 "}}) << true
                                   << e << r << qint64(10) << qint64(3);
    // Numbers may arrive as text and may have blanks around them: " 42 " is read as 42. Text with
    // other characters, such as "12a", is refused below.
    QTest::newRow("numbers as text") << pushPayload(Json{{"message_id", " 42 "}, {"room_seq", "7"}}) << true
                                     << e << r << qint64(42) << qint64(7);
    QTest::newRow("smallest numbers") << pushPayload(Json{{"message_id", 1}, {"room_seq", "1"}}) << true << e
                                      << r << qint64(1) << qint64(1);
    QTest::newRow("not an object") << Json::array({1}) << false << e << r << qint64(0) << qint64(0);
    QTest::newRow("event id missing")
        << pushPayload(Json{{"event_id", nullptr}}) << false << e << r << qint64(0) << qint64(0);
    QTest::newRow("event id blank") << pushPayload(Json{{"event_id", "  "}}) << false << e << r << qint64(0)
                                    << qint64(0);
    QTest::newRow("room id number") << pushPayload(Json{{"room_id", 5}}) << false << e << r << qint64(0)
                                    << qint64(0);
    QTest::newRow("event type missing")
        << pushPayload(Json{{"event_type", nullptr}}) << false << e << r << qint64(0) << qint64(0);
    QTest::newRow("event type blank")
        << pushPayload(Json{{"event_type", ""}}) << false << e << r << qint64(0) << qint64(0);
    QTest::newRow("message id zero") << pushPayload(Json{{"message_id", 0}}) << false << e << r << qint64(0)
                                     << qint64(0);
    // The value is whole but is stored as a floating-point number, and that type is refused. The
    // same goes for true further down, which is not taken as 1.
    QTest::newRow("message id real") << pushPayload(Json{{"message_id", 10.0}}) << false << e << r
                                     << qint64(0) << qint64(0);
    QTest::newRow("message id negative text")
        << pushPayload(Json{{"message_id", "-3"}}) << false << e << r << qint64(0) << qint64(0);
    QTest::newRow("message id not a number")
        << pushPayload(Json{{"message_id", "12a"}}) << false << e << r << qint64(0) << qint64(0);
    QTest::newRow("message id bool") << pushPayload(Json{{"message_id", true}}) << false << e << r
                                     << qint64(0) << qint64(0);
    QTest::newRow("room seq missing")
        << pushPayload(Json{{"room_seq", nullptr}}) << false << e << r << qint64(0) << qint64(0);
    // Twenty nines exceed the largest qint64, 9223372036854775807, which has 19 digits. The
    // payload is refused instead of the number being wrapped or cut to the limit.
    QTest::newRow("room seq too large text") << pushPayload(Json{{"room_seq", "99999999999999999999"}})
                                             << false << e << r << qint64(0) << qint64(0);
    QTest::newRow("room seq blank text")
        << pushPayload(Json{{"room_seq", " "}}) << false << e << r << qint64(0) << qint64(0);
}

void TestPushRecords::notificationIntentAcceptsAndRefuses()
{
    QFETCH(Json, payload);
    QFETCH(bool, accepted);
    const std::optional<NotificationIntent> intent = NotificationIntent::tryParse(payload);
    QCOMPARE(intent.has_value(), accepted);
    // A refused payload leaves the optional empty, and reading fields through it would be
    // undefined behaviour.
    if (!accepted)
        return;
    QTEST(intent->eventId, "eventId");
    QTEST(intent->roomId, "roomId");
    QTEST(intent->messageId, "messageId");
    QTEST(intent->roomSeq, "roomSeq");
}

// Parsing a status never fails: whatever is missing, blank or of the wrong type falls back to a
// default. The first row shows all of these defaults together, and later rows change single values
// to show what is taken over. The permission is compared as an int so that the column has a plain
// type.
void TestPushRecords::statusMapGivesSnapshot_data()
{
    QTest::addColumn<Json>("status");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("packageId");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<int>("permission");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<std::optional<QString>>("token");
    using P = PushPermissionState;
    QTest::newRow("empty") << Json::object() << "macos"
                           << ""
                           << "production" << int(P::unavailable) << false << std::optional<QString>();
    QTest::newRow("full") << Json{{"platform", " macos "},   {"provider", "apns"},
                                  {"package_id", "com.x"},   {"environment", "development"},
                                  {"permission", "granted"}, {"configured", true},
                                  {"token", " abc "}}
                          << "macos"
                          << "com.x"
                          << "development" << int(P::granted) << true
                          << std::optional<QString>(QStringLiteral("abc"));
    QTest::newRow("configured as text")
        << Json{{"configured", "true"}} << "macos"
        << ""
        << "production" << int(P::unavailable) << false << std::optional<QString>();
    // Permission names are matched exactly, so a capital letter makes a known name unknown and the
    // result is unavailable. In the same strict way, the text "true" above does not count as the
    // boolean true.
    QTest::newRow("permission capitalised")
        << Json{{"permission", "Granted"}} << "macos"
        << ""
        << "production" << int(P::unavailable) << false << std::optional<QString>();
    QTest::newRow("denied") << Json{{"permission", "denied"}} << "macos"
                            << ""
                            << "production" << int(P::denied) << false << std::optional<QString>();
    QTest::newRow("not determined") << Json{{"permission", "not_determined"}} << "macos"
                                    << ""
                                    << "production" << int(P::notDetermined) << false
                                    << std::optional<QString>();
    // Each value fails for a different reason: blank text, a number, empty text and null. An empty
    // token must come out as no token at all, not as a token with empty text.
    QTest::newRow("blank and mistyped values keep defaults")
        << Json{{"platform", "  "}, {"environment", 3}, {"token", ""}, {"package_id", nullptr}} << "macos"
        << ""
        << "production" << int(P::unavailable) << false << std::optional<QString>();
    QTest::newRow("not an object") << Json("granted") << "macos"
                                   << ""
                                   << "production" << int(P::unavailable) << false
                                   << std::optional<QString>();
}

void TestPushRecords::statusMapGivesSnapshot()
{
    QFETCH(Json, status);
    const PushDeviceSnapshot snapshot = PushDeviceSnapshot::fromStatusMap(status);
    QTEST(snapshot.platform, "platform");
    // No column is needed, since the result is the same whether the status names this provider or
    // leaves it out.
    QCOMPARE(snapshot.provider, QStringLiteral("apns"));
    QTEST(snapshot.packageId, "packageId");
    QTEST(snapshot.environment, "environment");
    QTEST(int(snapshot.permission), "permission");
    QTEST(snapshot.configured, "configured");
    QTEST(snapshot.token, "token");
}

// Expected values are built with put() and turned into text by toStoredText(), so a row states
// which entries survive reading without spelling out the JSON. Bad input is never reported: it
// yields fewer entries or an empty journal.
void TestPushRecords::journalIsReadLeniently_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    const Json confirmed{
        {"version", 3},
        {"entries", {{kPushHashOne.toStdString(), {{"leases", {kPushLeaseA.toStdString()}}}}}}};
    PushLeaseJournal one;
    one.put(kPushHashOne, PushLeaseJournalEntry{.candidateLeases = {kPushLeaseA}});
    const QString empty = PushLeaseJournal().toStoredText();
    QTest::newRow("nothing stored") << QString() << empty;
    QTest::newRow("not json") << QStringLiteral("{") << empty;
    QTest::newRow("confirmed entry") << pushStoredJournal(confirmed) << one.toStoredText();
    // The entries are the valid ones from the row before, so the version number alone causes them
    // to be discarded.
    QTest::newRow("version 2") << pushStoredJournal(Json{{"version", 2}, {"entries", confirmed["entries"]}})
                               << empty;
    QTest::newRow("entries an array")
        << pushStoredJournal(Json{{"version", 3}, {"entries", Json::array()}}) << empty;
    // The lease is valid here and only the key is wrong, so the whole entry goes because of its
    // key.
    QTest::newRow("key not a hash") << pushStoredJournal(
        Json{{"version", 3}, {"entries", {{"ABC", {{"leases", {kPushLeaseA.toStdString()}}}}}}})
                                    << empty;
    // left(42) makes the lease one character too short, and 5 is not text. With both dropped the
    // entry has neither a lease nor a pending generation, so it is removed too.
    QTest::newRow("short lease and number dropped") << pushStoredJournal(Json{
        {"version", 3},
        {"entries", {{kPushHashOne.toStdString(), {{"leases", {kPushLeaseA.left(42).toStdString(), 5}}}}}}})
                                                    << empty;
    QTest::newRow("only an invalid prepared lease") << pushStoredJournal(
        Json{{"version", 3}, {"entries", {{kPushHashOne.toStdString(), {{"prepared_lease", "x"}}}}}})
                                                    << empty;

    // The stored list names lease A twice and the prepared lease B separately. Reading keeps A
    // once and appends B, so the candidates become A, B and contain the prepared lease.
    PushLeaseJournal prepared;
    prepared.put(kPushHashOne, PushLeaseJournalEntry{.candidateLeases = {kPushLeaseA, kPushLeaseB},
                                                     .preparedLease = kPushLeaseB});
    QTest::newRow("prepared lease joins the candidates")
        << pushStoredJournal(Json{{"version", 3},
                                  {"entries",
                                   {{kPushHashOne.toStdString(),
                                     {{"leases", {kPushLeaseA.toStdString(), kPushLeaseA.toStdString()}},
                                      {"prepared_lease", kPushLeaseB.toStdString()}}}}}})
        << prepared.toStoredText();

    // A pending generation is reason enough to keep an entry without leases, and "leases" holding
    // text instead of a list is read as no leases. An empty generation counts as none, so the
    // first entry has nothing left and disappears.
    PushLeaseJournal pending;
    pending.put(kPushHashTwo, PushLeaseJournalEntry{.pendingGeneration = QStringLiteral("g1")});
    QTest::newRow("pending without leases kept, empty generation dropped") << pushStoredJournal(
        Json{{"version", 3},
             {"entries",
              {{kPushHashOne.toStdString(), {{"pending_generation", ""}}},
               {kPushHashTwo.toStdString(), {{"leases", "no"}, {"pending_generation", "g1"}}}}}})
                                                                           << pending.toStoredText();
}

void TestPushRecords::journalIsReadLeniently()
{
    QFETCH(QString, stored);
    QTEST(PushLeaseJournal::fromStoredText(stored).toStoredText(), "expected");
}

// The text is compared in full, so the order of keys is part of the stored format. It is not
// alphabetical: "version" comes before "entries", and "prepared_lease" before
// "pending_generation".
void TestPushRecords::journalWritesItsKeysInOrder()
{
    PushLeaseJournal journal;
    journal.put(kPushHashTwo, PushLeaseJournalEntry{.candidateLeases = {kPushLeaseA},
                                                    .preparedLease = kPushLeaseA,
                                                    .pendingGeneration = QStringLiteral("gen")});
    journal.put(kPushHashOne,
                PushLeaseJournalEntry{.candidateLeases = {}, .pendingGeneration = QStringLiteral("g")});
    // %2 occurs twice because lease A is both the candidate and the prepared lease. In the second
    // entry an empty lease list is still written, while the absent prepared lease gets no key.
    const QString expected =
        QStringLiteral(R"({"version":3,"entries":{"%1":{"leases":["%2"],"prepared_lease":"%2",)"
                       R"("pending_generation":"gen"},"%3":{"leases":[],"pending_generation":"g"}}})")
            .arg(kPushHashTwo, kPushLeaseA, kPushHashOne);
    QCOMPARE(journal.toStoredText(), expected);
    // Reading the expected text must give back an equal journal, so nothing is lost between
    // writing and reading.
    QCOMPARE(PushLeaseJournal::fromStoredText(expected), journal);
}

void TestPushRecords::identityHashIsSha256Hex()
{
    // This is the well-known SHA-256 test value for "abc", so hashing the wrong bytes or writing
    // capital hex digits would show here.
    QCOMPARE(pushIdentityHash(QStringLiteral("abc")),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // A computed hash must have the very form that is demanded of a key, or entries stored under
    // it would be dropped on reading.
    QVERIFY(isPushIdentityHash(pushIdentityHash(QStringLiteral("ns-1"))));
}

QTEST_MAIN(TestPushRecords)
#include "tst_push_records.moc"
