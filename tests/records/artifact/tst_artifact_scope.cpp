/*
 * Checks the small value types behind artifact requests: ids tied to a room or conversation, the
 * cache key built on them, the mapping of error code text to error kinds, and the text names of
 * enums. In the scope table, valid input is compared by its JSON text and refused input by the
 * reason in ArtifactFormatException, which reads invalid: plus the field at fault. Two tables feed
 * their slots row by row; the other slots build their values themselves.
 */
#include "records/artifact/artifact_format.h"
#include "records/artifact/artifact_records.h"

#include <QTest>

using namespace vandrel;

namespace {

// Folds both outcomes into one string, so a single result column can hold either the JSON or the
// reason. An exception of another type is not caught here and fails the run.
QString scopeReason(const QString& id, ArtifactScopeKind kind)
{
    try {
        const ArtifactScope scope = ArtifactScope::create(id, kind);
        return QString::fromStdString(scope.toJson().dump());
    } catch (const ArtifactFormatException& e) {
        return e.reason();
    }
}

} // namespace

class TestArtifactScope : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scopes_data();
    void scopes();
    void scopeEquality();
    void cacheScope();
    void transportErrorFromCode_data();
    void transportErrorFromCode();
    void enumNames();
};

void TestArtifactScope::scopes_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("result");

    const int room = int(ArtifactScopeKind::room);
    const int conversation = int(ArtifactScopeKind::conversation);
    QTest::newRow("room") << "room_01-A" << room << R"({"room_id":"room_01-A"})";
    QTest::newRow("conversation with dot") << "conv.1" << conversation << R"({"conversation_id":"conv.1"})";
    // Length and emptiness faults are reported as scope_id, a character fault under the key of the
    // kind, here room_id. A dot is fine in a conversation id but not in a room id.
    QTest::newRow("room with dot") << "room.1" << room << "invalid:room_id";
    // Two characters of three UTF-8 bytes make 6, well under the room limit of 64, so what fails
    // is the character rule.
    QTest::newRow("room with CJK") << QString::fromUtf8("房间") << room << "invalid:room_id";
    QTest::newRow("empty room") << "" << room << "invalid:scope_id";
    QTest::newRow("empty conversation") << "" << conversation << "invalid:scope_id";
    QTest::newRow("room of 64 bytes")
        << QString(64, u'r') << room << QString(R"({"room_id":")") + QString(64, u'r') + "\"}";
    QTest::newRow("room of 65 bytes") << QString(65, u'r') << room << "invalid:scope_id";
    // A too long room id with bad characters reports the length first.
    QTest::newRow("room of 65 with dots") << QString(65, u'.') << room << "invalid:scope_id";
    // 191 bytes is the longest conversation id taken, against 64 for a room.
    QTest::newRow("conversation of 191 bytes")
        << QString(191, u'c') << conversation
        << QString(R"({"conversation_id":")") + QString(191, u'c') + "\"}";
    QTest::newRow("conversation of 192 bytes") << QString(192, u'c') << conversation << "invalid:scope_id";
    // 64 CJK characters are 192 UTF-8 bytes.
    QTest::newRow("conversation of 64 CJK")
        << QString(64, QChar(0x4F1A)) << conversation << "invalid:scope_id";
}

void TestArtifactScope::scopes()
{
    QFETCH(QString, id);
    QFETCH(int, kind);
    QFETCH(QString, result);
    QCOMPARE(scopeReason(id, ArtifactScopeKind(kind)), result);
}

void TestArtifactScope::scopeEquality()
{
    QCOMPARE(ArtifactScope::room("r1"), ArtifactScope::create("r1", ArtifactScopeKind::room));
    // The kind takes part in equality: the same id as a room and as a conversation gives two
    // different scopes. Equal scopes must also hash alike, or a QHash lookup would miss.
    QVERIFY(!(ArtifactScope::room("r1") == ArtifactScope::conversation("r1")));
    QCOMPARE(qHash(ArtifactScope::room("r1")), qHash(ArtifactScope::room("r1")));
    QCOMPARE(QString::fromLatin1(ArtifactScope::conversation("c").jsonKey()),
             QStringLiteral("conversation_id"));
}

void TestArtifactScope::cacheScope()
{
    // Provider, namespace and scope together form the key. Provider and namespace are changed one
    // at a time below, so each must count on its own.
    const ArtifactCacheScope a =
        ArtifactCacheScope::create(BusinessProviderCode::crm, "ns-1", ArtifactScope::room("r1"));
    QCOMPARE(a.provider, BusinessProviderCode::crm);
    QCOMPARE(a.principalNamespace, QStringLiteral("ns-1"));
    QCOMPARE(a.scope, ArtifactScope::room("r1"));
    QCOMPARE(a, ArtifactCacheScope::create(BusinessProviderCode::crm, "ns-1", ArtifactScope::room("r1")));
    QCOMPARE(qHash(a),
             qHash(ArtifactCacheScope::create(BusinessProviderCode::crm, "ns-1", ArtifactScope::room("r1"))));
    QVERIFY(
        !(a == ArtifactCacheScope::create(BusinessProviderCode::pellum, "ns-1", ArtifactScope::room("r1"))));
    QVERIFY(!(a == ArtifactCacheScope::create(BusinessProviderCode::crm, "ns-2", ArtifactScope::room("r1"))));
    // Without the QFAIL, a create that accepts the empty namespace would skip the catch block and
    // the slot would pass.
    try {
        ArtifactCacheScope::create(BusinessProviderCode::crm, QString(), ArtifactScope::room("r1"));
        QFAIL("an empty namespace was accepted");
    } catch (const ArtifactFormatException& e) {
        QCOMPARE(e.reason(), QStringLiteral("invalid:principal_namespace"));
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("invalid:principal_namespace"));
    }
}

void TestArtifactScope::transportErrorFromCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");
    using K = ArtifactTransportErrorKind;
    QTest::newRow("unavailable") << "ARTIFACT_UNAVAILABLE" << int(K::unavailable);
    // Case is ignored and blanks at both ends are dropped, including the ideographic space U+3000
    // and a line feed. The u literal is UTF-16, in which that space is a single code unit.
    QTest::newRow("expired lower with blanks")
        << QString::fromUtf16(u" access_expired\u3000\n") << int(K::expired);
    QTest::newRow("revoked") << "ARTIFACT_REVOKED" << int(K::revoked);
    QTest::newRow("origin missing") << "Origin_Missing" << int(K::originMissing);
    QTest::newRow("preview failed") << "PREVIEW_FAILED" << int(K::previewFailed);
    QTest::newRow("preview unsupported") << "PREVIEW_UNSUPPORTED" << int(K::previewUnsupported);
    QTest::newRow("oversize") << "oversize" << int(K::oversize);
    QTest::newRow("upgrade required") << "UPGRADE_REQUIRED" << int(K::upgradeRequired);
    QTest::newRow("conflict") << "ARTIFACT_CONFLICT" << int(K::conflict);
    QTest::newRow("empty") << "" << int(K::unavailable);
    QTest::newRow("unknown") << "TEAPOT" << int(K::unavailable);
    // Blanks inside are kept, so this does not equal ACCESS_EXPIRED and falls back to unavailable,
    // as empty and unknown codes do.
    QTest::newRow("inner space") << "ACCESS EXPIRED" << int(K::unavailable);
}

void TestArtifactScope::transportErrorFromCode()
{
    QFETCH(QString, code);
    QFETCH(int, kind);
    QCOMPARE(int(artifactTransportErrorFromCode(code)), kind);
}

void TestArtifactScope::enumNames()
{
    QCOMPARE(artifactEnumDebugText(ArtifactRenderType::pdf), QStringLiteral("ArtifactRenderType.pdf"));
    QCOMPARE(artifactEnumDebugText(ArtifactTransportErrorKind::originMissing),
             QStringLiteral("ArtifactTransportErrorKind.originMissing"));
    QCOMPARE(artifactEnumNameText(ArtifactPurpose::download), QStringLiteral("download"));
    QCOMPARE(artifactEnumNameText(ArtifactRepresentation::original), QStringLiteral("original"));
    QCOMPARE(artifactEnumFromName<ArtifactResolveState>("converting"), ArtifactResolveState::converting);
    // The lookup is case-sensitive, unlike that of the error codes: a wrong capital gives an empty
    // optional, not a fallback value.
    QVERIFY(!artifactEnumFromName<ArtifactResolveState>("Ready").has_value());
    QCOMPARE(artifactEnumFromName<ArtifactScopeKind>("room"), ArtifactScopeKind::room);
    // Each name maps back to its own value.
    for (int i = 0; i < 9; ++i) {
        // Relies on the enum running from 0 to 8 without gaps. The bound is written by hand and
        // must grow with the enum, or a new type goes unchecked.
        const auto type = ArtifactRenderType(i);
        QCOMPARE(artifactEnumFromName<ArtifactRenderType>(artifactEnumName(type)), type);
    }
}

QTEST_GUILESS_MAIN(TestArtifactScope)
#include "tst_artifact_scope.moc"
