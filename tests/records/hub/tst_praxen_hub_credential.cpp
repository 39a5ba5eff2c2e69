/*
 * Checks what a Praxen Hub credential accepts when it is built from fields, read back from a
 * stored record, or taken from one of two bootstrap file forms. Rows typically alter one field of
 * a valid fixture, so the expected message tells which rule answered. create() reports a bad field
 * by throwing FormatError, while the decoders return no value, and the two bootstrap decoders also
 * fill in a problem text. The caller hands the bootstrap decoders a staff id, which the file must
 * match, and an instance id, which the file cannot change.
 */
#include "base/errors.h"
#include "records/hub/praxen_hub_credential.h"

#include <QTest>

using namespace vandrel;

namespace {

const QString kPraxenHub = QStringLiteral("wss://praxen.example.com/ws");
const QString kInstance = QStringLiteral("vandrel-0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kStaff = QStringLiteral("42");

// Only the token can vary here. create() throws on a bad field, so an unsuitable token ends the
// calling test with an exception instead of giving it a half-built credential.
PraxenHubCredential credentialOf(const QString& token = QStringLiteral("tok-1"))
{
    return PraxenHubCredential::create(kPraxenHub, QStringLiteral("helper-7"), token, kInstance, kStaff);
}

// The error create() throws for these fields, or the empty text when it accepts them.
QString createError(const QString& hubUrl, const QString& clientId, const QString& token,
                    const QString& instanceId, const QString& staffId)
{
    try {
        PraxenHubCredential::create(hubUrl, clientId, token, instanceId, staffId);
    } catch (const FormatError& error) {
        // The message tells which rule refused the fields, so the tests compare its exact wording.
        // An exception of another type is not caught here and fails the calling test.
        return error.message();
    }
    // A null QString compares equal to an empty one, so this matches the "" that the tables hold
    // for accepted input.
    return {};
}

// A "wss" hub URL of exactly `bytes` bytes, its host made of 60-character labels.
QString hubUrlOfBytes(int bytes)
{
    QString host;
    // Dots fall at indexes 59, 119, 179 and so on, which keeps every label below the 63 characters
    // DNS allows. One unbroken run would give the URL a second reason to be refused, and the
    // length rows would no longer test length alone.
    while (host.size() < bytes - 9)
        host += host.size() % 60 == 59 ? QLatin1Char('.') : QLatin1Char('h');
    return QStringLiteral("wss://") + host + QStringLiteral("/ws");
}

QString text(const Json& json) { return QString::fromStdString(json.dump()); }

// Its instance_id differs from kInstance, which lets currentBootstrapFile() tell the caller's id
// from the file's. With equal values that check would pass for either source.
const Json kCurrentFile = {{"hub_url", "wss://praxen.example.com:8443/ws"},
                           {"client_id", "helper-7"},
                           {"token", "tok-1"},
                           {"instance_id", "helper-instance"},
                           {"user_id", "u-9"},
                           {"staff_id", "42"}};

// This form has six members too, so the names tell the two forms apart and the count does not. It
// holds neither hub_url nor instance_id, and the decoder has to take both from elsewhere.
const Json kLegacyFile = {{"base_url", "https://old.example.com"},
                          {"client_id", "helper-7"},
                          {"token", "tok-1"},
                          {"user_id", "u-9"},
                          {"staff_id", "42"},
                          {"identity_path", "/home/u/.lumadeck/praxen/identity"}};

// Works on a copy, so the shared fixtures stay unchanged and rows cannot affect one another. A
// present key is replaced and an absent one is added: setting "base_url" on kCurrentFile gives
// seven members, setting "staff_id" leaves six.
Json with(Json json, const char* key, Json value)
{
    json[key] = std::move(value);
    return json;
}

Json without(Json json, const char* key)
{
    json.erase(key);
    return json;
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name plus _data adds. The
// pairing goes by name alone, so both must be renamed together.
class TestPraxenHubCredential : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hubUrlRules_data();
    void hubUrlRules();
    void staffIdRules_data();
    void staffIdRules();
    void opaqueFieldRules_data();
    void opaqueFieldRules();
    void textFormNeverShowsTheToken();
    void storedRecordRoundTrips();
    void storedRecordIsReadStrictly_data();
    void storedRecordIsReadStrictly();
    void currentBootstrapFile_data();
    void currentBootstrapFile();
    void legacyBootstrapFile_data();
    void legacyBootstrapFile();
};

void TestPraxenHubCredential::hubUrlRules_data()
{
    QTest::addColumn<QString>("hubUrl");
    QTest::addColumn<QString>("error");
    const QString url = QStringLiteral("invalid Praxen Hub URL");
    QTest::newRow("wss") << "wss://praxen.example.com/ws"
                         << "";
    QTest::newRow("wss with port") << "wss://praxen.example.com:8443/ws"
                                   << "";
    QTest::newRow("wss to an IP address") << "wss://10.0.0.8/ws"
                                          << "";
    QTest::newRow("ws to localhost, any port") << "ws://localhost:54321/ws"
                                               << "";
    QTest::newRow("ws to 127.0.0.1") << "ws://127.0.0.1:8080/ws"
                                     << "";
    QTest::newRow("ws to ::1") << "ws://[::1]:8080/ws"
                               << "";
    QTest::newRow("ws to another host") << "ws://praxen.example.com/ws" << url;
    QTest::newRow("ws to a LAN address") << "ws://192.168.1.5/ws" << url;
    // The final dot makes this another host text than "localhost", so the loopback match has to be
    // exact and not a test of how the name begins.
    QTest::newRow("ws to localhost. (a DNS name)") << "ws://localhost./ws" << url;
    QTest::newRow("https") << "https://praxen.example.com/ws" << url;
    QTest::newRow("no host") << "wss:///ws" << url;
    QTest::newRow("user info") << "wss://user@praxen.example.com/ws" << url;
    // Nothing stands before the @, so a check that only looks for a non-empty user name would miss
    // it. The bare ? below does the same to a check for a non-empty query.
    QTest::newRow("empty user info") << "wss://@praxen.example.com/ws" << url;
    QTest::newRow("query") << "wss://praxen.example.com/ws?a=1" << url;
    QTest::newRow("empty query") << "wss://praxen.example.com/ws?" << url;
    QTest::newRow("fragment") << "wss://praxen.example.com/ws#x" << url;
    QTest::newRow("trailing slash") << "wss://praxen.example.com/ws/" << url;
    QTest::newRow("other path") << "wss://praxen.example.com/socket" << url;
    QTest::newRow("no path") << "wss://praxen.example.com" << url;
    QTest::newRow("path in capitals") << "wss://praxen.example.com/WS" << url;
    QTest::newRow("port out of range") << "wss://praxen.example.com:70000/ws" << url;
    QTest::newRow("not a URL") << "praxen" << url;
    // The opaque rule comes first and names the field.
    QTest::newRow("padded") << " wss://praxen.example.com/ws"
                            << "invalid hubUrl";
    QTest::newRow("empty") << ""
                           << "invalid hubUrl";
    // The two lengths sit on either side of the limit. At 2049 the expected message is that of the
    // plain text rule, "invalid hubUrl", which shows that the length was refused and not the form
    // of the URL.
    QTest::newRow("2048 bytes") << hubUrlOfBytes(2048) << "";
    QTest::newRow("2049 bytes") << hubUrlOfBytes(2049) << "invalid hubUrl";
}

void TestPraxenHubCredential::hubUrlRules()
{
    QFETCH(QString, hubUrl);
    QFETCH(QString, error);
    // The other fields are valid, so only the hub URL can be the cause of an error.
    QCOMPARE(createError(hubUrl, QStringLiteral("c"), QStringLiteral("t"), kInstance, kStaff), error);
}

void TestPraxenHubCredential::staffIdRules_data()
{
    QTest::addColumn<QString>("staffId");
    QTest::addColumn<bool>("valid");
    QTest::newRow("one digit") << "7" << true;
    // 32 nines are far more than a 64-bit integer holds, so a check that parsed the id into one
    // would fail this row.
    QTest::newRow("32 digits") << QString(32, QLatin1Char('9')) << true;
    QTest::newRow("33 digits") << QString(33, QLatin1Char('9')) << false;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("leading zero") << "042" << false;
    QTest::newRow("negative") << "-42" << false;
    QTest::newRow("plus sign") << "+42" << false;
    QTest::newRow("padded") << " 42" << false;
    QTest::newRow("letters") << "42a" << false;
    // QChar::isDigit() is true for these digits and for the Arabic-Indic ones below, so a check
    // built on it would accept both. The id takes ASCII digits only.
    QTest::newRow("fullwidth digits") << QStringLiteral("４２") << false;
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("٤٢") << false;
    QTest::newRow("empty") << "" << false;
}

void TestPraxenHubCredential::staffIdRules()
{
    QFETCH(QString, staffId);
    QFETCH(bool, valid);
    if (valid) {
        // There is nothing to compare: the call passes by not throwing, and an exception would
        // fail the test. create() is then asked as well, so the free function and the credential
        // cannot drift apart in what they accept.
        requirePraxenStaffId(staffId);
        QCOMPARE(createError(kPraxenHub, QStringLiteral("c"), QStringLiteral("t"), kInstance, staffId),
                 QString());
        return;
    }
    QVERIFY_THROWS_EXCEPTION(FormatError, requirePraxenStaffId(staffId));
    QCOMPARE(createError(kPraxenHub, QStringLiteral("c"), QStringLiteral("t"), kInstance, staffId),
             QStringLiteral("invalid staffId"));
}

void TestPraxenHubCredential::opaqueFieldRules_data()
{
    QTest::addColumn<int>("field"); // 0 clientId, 1 token, 2 instanceId
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");
    // The client id may take 128 bytes and the token 4096. Rows stand at each limit and one byte
    // past it, so an off-by-one shows in either direction.
    QTest::newRow("client id at 128 bytes") << 0 << QString(128, QLatin1Char('c')) << "";
    QTest::newRow("client id at 129 bytes") << 0 << QString(129, QLatin1Char('c')) << "invalid clientId";
    // Counted in UTF-8 bytes: 43 three-byte characters are 129 bytes.
    QTest::newRow("client id of 129 UTF-8 bytes") << 0 << QString(43, QChar(0x5BA2)) << "invalid clientId";
    QTest::newRow("client id of 126 UTF-8 bytes") << 0 << QString(42, QChar(0x5BA2)) << "";
    QTest::newRow("token at 4096 bytes") << 1 << QString(4096, QLatin1Char('t')) << "";
    QTest::newRow("token at 4097 bytes") << 1 << QString(4097, QLatin1Char('t')) << "invalid token";
    QTest::newRow("token with a line break") << 1 << "tok\n1"
                                             << "invalid token";
    QTest::newRow("token with a trailing blank") << 1 << "tok-1 "
                                                 << "invalid token";
    QTest::newRow("token with an ideographic space") << 1 << QStringLiteral("tok-1\u3000") << "invalid token";
    QTest::newRow("token with DEL") << 1 << "tok\x7f"
                                    << "invalid token";
    QTest::newRow("token with a tab inside") << 1 << "tok\t1"
                                             << "invalid token";
    // A plain blank is allowed between other characters, although the row with one at the end is
    // refused. The tab above is refused in this same position, so the inner rule is not about
    // whitespace as such.
    QTest::newRow("token with a blank inside") << 1 << "tok 1"
                                               << "";
    QTest::newRow("empty token") << 1 << ""
                                 << "invalid token";
    QTest::newRow("instance id at 129 bytes") << 2 << QString(129, QLatin1Char('i')) << "invalid instanceId";
    QTest::newRow("blank instance id") << 2 << " "
                                       << "invalid instanceId";
}

void TestPraxenHubCredential::opaqueFieldRules()
{
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QString, error);
    // The order must match the numbers in the field column. A row with field 1 replaces "t" and
    // leaves both ids valid, so the message has to be the token's.
    QString fields[] = {QStringLiteral("c"), QStringLiteral("t"), kInstance};
    fields[field] = value;
    QCOMPARE(createError(kPraxenHub, fields[0], fields[1], fields[2], kStaff), error);
}

void TestPraxenHubCredential::textFormNeverShowsTheToken()
{
    const PraxenHubCredential credential = credentialOf(QStringLiteral("secret-token-value"));
    // Comparing the whole text, and not just searching it for the token, also catches a part of
    // the token or an added field.
    QCOMPARE(credential.toString(),
             QStringLiteral("PraxenHubCredential(hubUrl: wss://praxen.example.com/ws, clientId: helper-7, "
                            "instanceId: %1, staffId: 42, token: <redacted>)")
                 .arg(kInstance));
}

void TestPraxenHubCredential::storedRecordRoundTrips()
{
    const PraxenHubCredential credential = credentialOf();
    const QString record = praxenHubCredentialRecordText(credential);
    // The literal fixes the member order as well as the values. The order is not alphabetical, so
    // a JSON type that sorts its keys would fail here.
    QCOMPARE(record, QStringLiteral(R"({"hub_url":"wss://praxen.example.com/ws","client_id":"helper-7",)"
                                    R"("token":"tok-1","instance_id":"%1","staff_id":"42"})")
                         .arg(kInstance));
    QCOMPARE(decodePraxenHubCredentialRecord(record), credential);

    // The quote and the backslash need JSON escapes and the Chinese text must survive the way
    // through UTF-8, so a record built by joining plain strings would not read back equal.
    const PraxenHubCredential chinese = PraxenHubCredential::create(
        kPraxenHub, QStringLiteral("客户端"), QStringLiteral("令牌\"\\"), kInstance, kStaff);
    QCOMPARE(decodePraxenHubCredentialRecord(praxenHubCredentialRecordText(chinese)), chinese);
}

void TestPraxenHubCredential::storedRecordIsReadStrictly_data()
{
    QTest::addColumn<QString>("stored");
    // Starting from the encoder's own output means that a changed row differs from a readable
    // record in one member only.
    const Json record = praxenHubCredentialRecordJson(credentialOf());
    QTest::newRow("sixth member") << text(with(record, "user_id", "u"));
    QTest::newRow("member missing") << text(without(record, "instance_id"));
    QTest::newRow("staff id as a number") << text(with(record, "staff_id", 42));
    QTest::newRow("token null") << text(with(record, "token", nullptr));
    QTest::newRow("ws URL to another host") << text(with(record, "hub_url", "ws://praxen.example.com/ws"));
    QTest::newRow("token with a line break") << text(with(record, "token", "a\nb"));
    // The values would all be acceptable, so it is the key names that get this record refused.
    QTest::newRow("camel-case keys")
        << QStringLiteral(R"({"hubUrl":"%1","clientId":"c","token":"t","instanceId":"i","staffId":"42"})")
               .arg(kPraxenHub);
    QTest::newRow("array") << "[]";
    QTest::newRow("not JSON") << "{\"hub_url\":";
    QTest::newRow("empty") << "";
}

void TestPraxenHubCredential::storedRecordIsReadStrictly()
{
    QFETCH(QString, stored);
    // This decoder has no problem argument, so a wrong member, a wrong type and broken JSON all
    // look alike to its caller. An exception escaping from it would fail the row.
    QCOMPARE(decodePraxenHubCredentialRecord(stored), std::nullopt);
}

void TestPraxenHubCredential::currentBootstrapFile_data()
{
    QTest::addColumn<QString>("file");
    // An empty problem means the file is accepted, "*" means it is refused with some message whose
    // wording is left open, and other text must match exactly.
    QTest::addColumn<QString>("problem");
    QTest::newRow("valid") << text(kCurrentFile) << "";
    QTest::newRow("seventh member") << text(with(kCurrentFile, "base_url", "https://x")) << "*";
    QTest::newRow("user_id missing") << text(without(kCurrentFile, "user_id")) << "*";
    QTest::newRow("user_id null") << text(with(kCurrentFile, "user_id", nullptr))
                                  << "user_id must be a string";
    QTest::newRow("user_id blank") << text(with(kCurrentFile, "user_id", " ")) << "invalid userId";
    QTest::newRow("user_id of 257 bytes")
        << text(with(kCurrentFile, "user_id", std::string(257, 'u'))) << "invalid userId";
    // The file's instance id is checked even though the credential does not take it over.
    QTest::newRow("file instance id padded")
        << text(with(kCurrentFile, "instance_id", "helper ")) << "invalid helperInstanceId";
    // "042" also differs from the requested "42", yet the message is about its form, so form is
    // judged before the match. "43" below is well formed and gets the mismatch message.
    QTest::newRow("staff id with a leading zero")
        << text(with(kCurrentFile, "staff_id", "042")) << "invalid staffId";
    QTest::newRow("staff id of 33 digits")
        << text(with(kCurrentFile, "staff_id", std::string(33, '4'))) << "invalid staffId";
    QTest::newRow("another staff id")
        << text(with(kCurrentFile, "staff_id", "43")) << "staffId is not the requested one";
    QTest::newRow("ws hub to another host")
        << text(with(kCurrentFile, "hub_url", "ws://praxen.example.com/ws")) << "invalid Praxen Hub URL";
    QTest::newRow("ws hub to localhost") << text(with(kCurrentFile, "hub_url", "ws://localhost:9/ws")) << "";
    QTest::newRow("token with a trailing blank")
        << text(with(kCurrentFile, "token", "tok ")) << "invalid token";
    QTest::newRow("legacy form") << text(kLegacyFile) << "*";
    QTest::newRow("not JSON") << "hub_url=x"
                              << "*";
}

void TestPraxenHubCredential::currentBootstrapFile()
{
    QFETCH(QString, file);
    QFETCH(QString, problem);
    QString reported;
    const std::optional<PraxenHubCredential> credential =
        decodePraxenHubBootstrapConfig(file, kStaff, kInstance, &reported);
    if (!problem.isEmpty()) {
        QCOMPARE(credential, std::nullopt);
        // A refusal has to come with a reason, also in the "*" rows.
        QVERIFY(!reported.isEmpty());
        if (problem != QLatin1String("*"))
            QCOMPARE(reported, problem);
        return;
    }
    QVERIFY(credential);
    // The localhost row is valid with a different hub URL, so the expected one is read from the
    // row's own JSON and not from a constant.
    const Json json = Json::parse(file.toStdString());
    QCOMPARE(credential->hubUrl(), QString::fromStdString(json["hub_url"]));
    QCOMPARE(credential->clientId(), QStringLiteral("helper-7"));
    QCOMPARE(credential->token(), QStringLiteral("tok-1"));
    QCOMPARE(credential->staffId(), kStaff);
    // The installation's id, never the one the file names.
    QCOMPARE(credential->instanceId(), kInstance);
}

void TestPraxenHubCredential::legacyBootstrapFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("problem");
    QTest::newRow("valid") << text(kLegacyFile) << "";
    // identity_path may be null or absent, but when it has a value, that must have the right type:
    // the number below is refused.
    QTest::newRow("identity_path null") << text(with(kLegacyFile, "identity_path", nullptr)) << "";
    QTest::newRow("identity_path absent") << text(without(kLegacyFile, "identity_path")) << "";
    QTest::newRow("identity_path a number") << text(with(kLegacyFile, "identity_path", 1)) << "*";
    // The value is a good hub URL, and the member is refused all the same, so a file cannot mix
    // the two forms.
    QTest::newRow("unknown member") << text(with(kLegacyFile, "hub_url", kPraxenHub.toStdString())) << "*";
    // base_url has to be a string although the credential does not use it. Leaving it out is
    // reported in the same words as a null.
    QTest::newRow("base_url null") << text(with(kLegacyFile, "base_url", nullptr))
                                   << "base_url must be a string";
    QTest::newRow("base_url absent") << text(without(kLegacyFile, "base_url")) << "base_url must be a string";
    QTest::newRow("token null") << text(with(kLegacyFile, "token", nullptr)) << "token must be a string";
    QTest::newRow("client_id absent")
        << text(without(kLegacyFile, "client_id")) << "client_id must be a string";
    QTest::newRow("user_id of 257 bytes")
        << text(with(kLegacyFile, "user_id", std::string(257, 'u'))) << "invalid userId";
    QTest::newRow("another staff id")
        << text(with(kLegacyFile, "staff_id", "43")) << "staffId is not the requested one";
    QTest::newRow("staff id with a leading zero")
        << text(with(kLegacyFile, "staff_id", "042")) << "invalid staffId";
    QTest::newRow("token with a line break") << text(with(kLegacyFile, "token", "a\nb")) << "invalid token";
}

void TestPraxenHubCredential::legacyBootstrapFile()
{
    QFETCH(QString, file);
    QFETCH(QString, problem);
    QString reported;
    const std::optional<PraxenHubCredential> credential =
        decodeLegacyPraxenConfig(file, kStaff, kInstance, &reported);
    if (!problem.isEmpty()) {
        QCOMPARE(credential, std::nullopt);
        QVERIFY(!reported.isEmpty());
        if (problem != QLatin1String("*"))
            QCOMPARE(reported, problem);
        return;
    }
    QVERIFY(credential);
    // The legacy file names no hub: the built-in address is used, and its base_url is not.
    QCOMPARE(credential->hubUrl(), builtInPraxenHubUrl());
    QCOMPARE(credential->clientId(), QStringLiteral("helper-7"));
    QCOMPARE(credential->token(), QStringLiteral("tok-1"));
    // The legacy form has no instance id, so the caller's argument is the only source for this
    // one.
    QCOMPARE(credential->instanceId(), kInstance);
    QCOMPARE(credential->staffId(), kStaff);
}

// Runs under QCoreApplication, so no display is needed. The include below is required because a
// Q_OBJECT class declared in a .cpp needs its moc output in the same translation unit.
QTEST_GUILESS_MAIN(TestPraxenHubCredential)
#include "tst_praxen_hub_credential.moc"
