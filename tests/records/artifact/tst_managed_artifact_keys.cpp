/*
 * Checks the keys, metadata records and tombstones that go with cached artifacts. One sample scope
 * supplies both the keys and the values in the JSON texts, so a scope built in code can be
 * compared with one recovered from text. The key and tombstone functions refuse input by throwing
 * ArtifactFormatException, which two helpers turn into plain strings for the data tables, whereas
 * metadata decoding answers with an empty optional. Canonical JSON sorts its members before it is
 * digested, while stored metadata keeps a fixed order of its own.
 */
#include "records/artifact/managed_artifact_keys.h"

#include "records/json_input.h"

#include <QTest>

using namespace vandrel;

namespace {

// kGoodMetadata and the tombstone rows that expect a key spell out these same values. Changing one
// here without the others breaks the belongsTo check, those rows and the fixed digests together.
ArtifactCacheScope managedKeysScope()
{
    return ArtifactCacheScope::create(BusinessProviderCode::crm, QStringLiteral("ns-1"),
                                      ArtifactScope::conversation(QStringLiteral("c_abc")));
}

QString managedKeyReason(const QString& artifactId, const QString& contentVersion)
{
    // The created key is dropped because only acceptance or refusal matters. Exceptions of other
    // types are not caught, so they surface as a failure rather than as a reason string.
    try {
        ManagedArtifactCacheKey::create(managedKeysScope(), artifactId, contentVersion,
                                        ArtifactPurpose::preview);
        return QStringLiteral("ok");
    } catch (const ArtifactFormatException& e) {
        return e.reason();
    }
}

QString tombstoneReason(const QByteArray& text)
{
    // Unparsable text gets an answer of its own, so a row with a typing slip in its JSON cannot
    // pass as an expected refusal.
    const std::optional<Json> json = parseOutsideJson(text);
    if (!json)
        return QStringLiteral("not json");
    try {
        const ArtifactCacheScope scope = managedArtifactScopeFromTombstone(*json);
        // Folding the recovered scope into its digest lets one string column hold either the key
        // or the refusal reason.
        return managedArtifactScopeKey(scope);
    } catch (const ArtifactFormatException& e) {
        return e.reason();
    }
}

// The raw pieces join into one line without spaces, because encode() is compared with it byte for
// byte. It has thirteen members, and their order is part of what the round trip checks.
const QByteArray kGoodMetadata =
    R"({"schema_version":1,"provider":"crm","principal":"ns-1","scope_kind":"conversation","scope_id":"c_abc",)"
    R"("artifact_id":"art_1","content_version":"v1","purpose":"preview","name":"a.png","mime":"image/png",)"
    R"("size":3,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",)"
    R"("saved_at":"2026-01-02T03:04:05.678Z"})";

} // namespace

class TestManagedArtifactKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysMatchIndependentDigests();
    void canonicalJsonSortsAndEscapes();
    void keyRules_data();
    void keyRules();
    void contentVersions();
    void metadataRoundTripAndOrder();
    void metadataRefusals_data();
    void metadataRefusals();
    void metadataBelongsOnlyToItsKey();
    void tombstones_data();
    void tombstones();
};

// The expected values must stay independent of the program. Pasting in whatever the code now
// returns would hide a change of the canonical text, and any such change alters the keys.
void TestManagedArtifactKeys::keysMatchIndependentDigests()
{
    // Digests computed outside the program with sha256sum over the canonical texts.
    QCOMPARE(managedArtifactScopeKey(managedKeysScope()),
             QStringLiteral("60491fb46236ac8a43b06bbbb89de70fcb6ce41c39bcce5c9a542b4de1eb8468"));
    const ManagedArtifactCacheKey key = ManagedArtifactCacheKey::create(
        managedKeysScope(), QStringLiteral("art_1"), QStringLiteral("v1"), ArtifactPurpose::preview);
    QCOMPARE(key.storageKey(),
             QStringLiteral("07d9de8fad52e9e33d8ad2b6bd82488d0c25156f57aac13b62528132dbaeed8f"));

    // A quote, a backslash, a newline and non-ASCII characters in the principal make this digest
    // depend on the escaping rules, and the room scope covers the other kind.
    const ArtifactCacheScope escaped =
        ArtifactCacheScope::create(BusinessProviderCode::pellum, QStringLiteral("店铺\"a\\b\nc"),
                                   ArtifactScope::room(QStringLiteral("room-9")));
    QCOMPARE(managedArtifactScopeKey(escaped),
             QStringLiteral("d0c95230725e66b74e834cc774f90bbcd238c67fa0a677ebe3d4de0e9e94e032"));
}

void TestManagedArtifactKeys::canonicalJsonSortsAndEscapes()
{
    // The members are deliberately given out of order, b before a.
    const ManagedArtifactMembers members = {
        {QStringLiteral("b"), QStringLiteral("x\u0001\t")},
        {QStringLiteral("a"), QStringLiteral("é/\u007f")},
    };
    QCOMPARE(managedArtifactCanonicalJson(members), QByteArray("{\"a\":\"é/\x7f\",\"b\":\"x\\u0001\\t\"}"));
    ManagedArtifactMembers reversed = members;
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(managedArtifactCanonicalJson(reversed), managedArtifactCanonicalJson(members));
}

// The result column holds "ok" or the exception's reason. Faults in the id and in the version
// share one reason, so each refused row keeps the other argument valid to show which one caused
// it.
void TestManagedArtifactKeys::keyRules_data()
{
    QTest::addColumn<QString>("artifactId");
    QTest::addColumn<QString>("contentVersion");
    QTest::addColumn<QString>("result");

    // The version limit is inclusive and counted in UTF-8 bytes: 512 ASCII letters pass and 513 do
    // not.
    QTest::newRow("512 bytes") << "a" << QString(512, u'v') << "ok";
    QTest::newRow("513 bytes") << "a" << QString(513, u'v') << "invalid:cache_key";
    // 171 three-byte characters are 513 UTF-8 bytes although only 171 code units.
    QTest::newRow("513 utf-8 bytes") << "a" << (QString(170, u'界') + QStringLiteral("vvv"))
                                     << "invalid:cache_key";
    QTest::newRow("empty version") << "a"
                                   << ""
                                   << "invalid:cache_key";
    QTest::newRow("dot in id") << "a.b"
                               << "v"
                               << "invalid:cache_key";
    // The id is bounded as well: 65 letters are refused and 64 pass.
    QTest::newRow("65 char id") << QString(65, u'a') << "v"
                                << "invalid:cache_key";
    QTest::newRow("64 char id") << QString(64, u'a') << "v"
                                << "ok";
}

void TestManagedArtifactKeys::keyRules()
{
    QFETCH(QString, artifactId);
    QFETCH(QString, contentVersion);
    QFETCH(QString, result);
    QCOMPARE(managedKeyReason(artifactId, contentVersion), result);
}

// A usable entity tag wins and yields "etag:" with 64 hex digits instead of the raw tag. Without
// one, the version is composed as sha:representation:mime, so the original and the preview of the
// same bytes get different versions.
void TestManagedArtifactKeys::contentVersions()
{
    const QString sha(64, u'a');
    QCOMPARE(managedArtifactContentVersion(QStringLiteral("  W/\"abc\" "), sha,
                                           ArtifactRepresentation::original, QStringLiteral("image/png")),
             QStringLiteral("etag:6212f2152be6ad0f9f4a3bd44cf7625514b872cd0e94bdf0e3226bd8baf16686"));
    // A tag of blanks alone counts as no tag and takes the same fallback as std::nullopt below.
    QCOMPARE(managedArtifactContentVersion(QStringLiteral("   "), sha, ArtifactRepresentation::preview,
                                           QStringLiteral("application/pdf")),
             sha + QStringLiteral(":preview:application/pdf"));
    QCOMPARE(managedArtifactContentVersion(std::nullopt, sha, ArtifactRepresentation::original,
                                           QStringLiteral("image/png")),
             sha + QStringLiteral(":original:image/png"));
}

void TestManagedArtifactKeys::metadataRoundTripAndOrder()
{
    const std::optional<ManagedArtifactMetadata> record = ManagedArtifactMetadata::decode(kGoodMetadata);
    QVERIFY(record.has_value());
    // Byte equality covers member order, compact spacing and the milliseconds of saved_at, none of
    // which a comparison of decoded fields would notice.
    QCOMPARE(record->encode(), kGoodMetadata);
    QCOMPARE(record->size, qint64(3));
    QCOMPARE(record->name, QStringLiteral("a.png"));
}

void TestManagedArtifactKeys::metadataRefusals_data()
{
    QTest::addColumn<QByteArray>("text");

    // Each row spoils the good record in one place. If a pattern no longer occurs in
    // kGoodMetadata, the text stays valid, decodes, and the row fails instead of passing
    // unnoticed.
    auto replaced = [](const char* from, const char* to) {
        return QByteArray(kGoodMetadata).replace(from, to);
    };
    QTest::newRow("fourteenth member") << replaced("{\"schema_version\"", "{\"extra\":1,\"schema_version\"");
    QTest::newRow("schema 2") << replaced("\"schema_version\":1", "\"schema_version\":2");
    QTest::newRow("size 0") << replaced("\"size\":3", "\"size\":0");
    // 104857601 is one byte more than 100 MiB (100 * 1024 * 1024 = 104857600).
    QTest::newRow("size too large") << replaced("\"size\":3", "\"size\":104857601");
    // The value equals 3, but a JSON real is refused where an integer is required.
    QTest::newRow("size as float") << replaced("\"size\":3", "\"size\":3.0");
    QTest::newRow("upper-case sha") << replaced("ba7816bf", "BA7816BF");
    QTest::newRow("name not text") << replaced("\"name\":\"a.png\"", "\"name\":7");
    // The leading comma goes too, so that the text is still valid JSON and the missing member is
    // the sole fault.
    QTest::newRow("missing saved_at") << replaced(",\"saved_at\":\"2026-01-02T03:04:05.678Z\"", "");
    QTest::newRow("not an object") << QByteArray("[1]");
    QTest::newRow("not json") << QByteArray("{\"schema_version\":1");
}

void TestManagedArtifactKeys::metadataRefusals()
{
    QFETCH(QByteArray, text);
    QVERIFY(!ManagedArtifactMetadata::decode(text).has_value());
}

void TestManagedArtifactKeys::metadataBelongsOnlyToItsKey()
{
    // The dereference relies on kGoodMetadata decoding, which metadataRoundTripAndOrder verifies.
    const ManagedArtifactMetadata record = *ManagedArtifactMetadata::decode(kGoodMetadata);
    const ManagedArtifactCacheKey key = ManagedArtifactCacheKey::create(
        managedKeysScope(), QStringLiteral("art_1"), QStringLiteral("v1"), ArtifactPurpose::preview);
    QVERIFY(record.belongsTo(key));
    // Starting again from key before each change keeps the difference to one field, so every
    // refusal is due to that field alone.
    ManagedArtifactCacheKey other = key;
    other.purpose = ArtifactPurpose::download;
    QVERIFY(!record.belongsTo(other));
    other = key;
    other.scope.provider = BusinessProviderCode::pellum;
    QVERIFY(!record.belongsTo(other));
    other = key;
    other.contentVersion = QStringLiteral("v2");
    QVERIFY(!record.belongsTo(other));
}

// Faults in the shape (a sixth member, another schema, a scope id that is not text) give the
// general invalid:tombstone. Faults in a value give a reason naming the field, such as
// invalid:provider for "CRM", which also shows that case matters.
void TestManagedArtifactKeys::tombstones_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("result");

    // The key is computed here because keysMatchIndependentDigests already pins it to a literal.
    const QString key = managedArtifactScopeKey(managedKeysScope());
    QTest::newRow("own encoding") << managedArtifactTombstoneBytes(managedKeysScope()) << key;
    QTest::newRow("fixed order text") << QByteArray(
        R"({"schema_version":1,"provider":"crm","principal":"ns-1","scope_kind":"conversation","scope_id":"c_abc"})")
                                      << key;
    QTest::newRow("sixth member") << QByteArray(
        R"({"schema_version":1,"provider":"crm","principal":"ns-1","scope_kind":"conversation","scope_id":"c","x":1})")
                                  << "invalid:tombstone";
    QTest::newRow("schema 2") << QByteArray(
        R"({"schema_version":2,"provider":"crm","principal":"ns-1","scope_kind":"conversation","scope_id":"c"})")
                              << "invalid:tombstone";
    QTest::newRow("id not text") << QByteArray(
        R"({"schema_version":1,"provider":"crm","principal":"ns-1","scope_kind":"conversation","scope_id":1})")
                                 << "invalid:tombstone";
    QTest::newRow("provider") << QByteArray(
        R"({"schema_version":1,"provider":"CRM","principal":"ns-1","scope_kind":"conversation","scope_id":"c"})")
                              << "invalid:provider";
    QTest::newRow("scope kind") << QByteArray(
        R"({"schema_version":1,"provider":"crm","principal":"ns-1","scope_kind":"chat","scope_id":"c"})")
                                << "invalid:scope_kind";
    QTest::newRow("room id") << QByteArray(
        R"({"schema_version":1,"provider":"crm","principal":"ns-1","scope_kind":"room","scope_id":"a b"})")
                             << "invalid:room_id";
    QTest::newRow("empty principal") << QByteArray(
        R"({"schema_version":1,"provider":"crm","principal":"","scope_kind":"conversation","scope_id":"c"})")
                                     << "invalid:principal_namespace";
}

void TestManagedArtifactKeys::tombstones()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, result);
    QCOMPARE(tombstoneReason(text), result);
}

// No window system is needed, so the guiless main suffices. The class lives in a .cpp file, so its
// moc output has to be included after it.
QTEST_GUILESS_MAIN(TestManagedArtifactKeys)
#include "tst_managed_artifact_keys.moc"
