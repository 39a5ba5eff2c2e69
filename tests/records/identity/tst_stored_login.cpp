/*
 * Checks how stored login texts become typed records: an app session from three optional texts
 * (session, address, identity JSON) and a hub credential from six. The two decoding tests are
 * table driven: a slot ending in _data fills rows, and the slot of the same name runs once per row
 * and fetches the columns by name. The two plain slots cover what a table shows badly, namely that
 * a decoded session survives encoding and decoding again, and which differences make two sessions
 * unequal. The session tests build their identities from one shared sample, so inputs and expected
 * values can't drift apart.
 */
#include "records/identity/stored_login.h"

#include "test_metatypes.h"

#include <QTest>

#include <optional>

using namespace vandrel;

using OptionalText = std::optional<QString>;
// Table columns and QFETCH carry values through QVariant, which needs the type known to Qt's
// metatype system. The macro specializes a Qt template, so it has to stay at global scope, outside
// the namespace below.
Q_DECLARE_METATYPE(AppSessionLoadStatus)
namespace {

// The rows expected to be valid depend on the ending api.do; an address ending in plain /api is
// expected to be invalid.
const QString kUrl = QStringLiteral("https://id.example.com/quorlin/api.do");

// Builds a new object on each call, so a test may change its copy without touching other rows. The
// spaces in the ASR token matter: a later test relies on them surviving the strict parse.
Json teamIdentity()
{
    return Json{
        {"principal",
         {{"sub", "staff:12"}, {"principal_type", "staff"}, {"staff_id", 12}, {"lumadeck_user_id", "u-7"}}},
        {"roles", Json::array({"staff", "team_member"})},
        {"capabilities", {{"im", true}, {"lumadeck", true}}},
        {"asr_token", " asr "}};
}

// Compact dump without added whitespace, so comparing two results is exact, down to key order and
// spaces inside strings.
QString text(const Json& json) { return QString::fromStdString(json.dump()); }

} // namespace

// Qt Test pairs a test with its table through the _data suffix, so both names have to be changed
// together.
class TestStoredLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appSessionDecoding_data();
    void appSessionDecoding();
    void aValidSessionKeepsItsValues();
    void sameAppSessionComparesTheIdentityText();
    void hubCredentialDecoding_data();
    void hubCredentialDecoding();
};

// The table separates "nothing stored" from "stored but unusable": absent is expected when all
// three texts are missing, while a partial set or a bad text gives invalid.
void TestStoredLogin::appSessionDecoding_data()
{
    // Column names and types have to match the QFETCH lines of the test slot exactly, since the
    // lookup is by name at run time.
    QTest::addColumn<OptionalText>("session");
    QTest::addColumn<OptionalText>("url");
    QTest::addColumn<OptionalText>("me");
    QTest::addColumn<AppSessionLoadStatus>("expected");

    // No value at all, unlike OptionalText(QString()) further down, which is a stored text that
    // happens to be empty.
    const OptionalText none;
    const OptionalText session = QStringLiteral("app-sess-1");
    const OptionalText url = kUrl;
    const OptionalText me = text(teamIdentity());
    QTest::newRow("all absent") << none << none << none << AppSessionLoadStatus::absent;
    QTest::newRow("complete") << session << url << me << AppSessionLoadStatus::valid;
    QTest::newRow("session only") << session << none << none << AppSessionLoadStatus::invalid;
    QTest::newRow("identity missing") << session << url << none << AppSessionLoadStatus::invalid;
    QTest::newRow("session missing") << none << url << me << AppSessionLoadStatus::invalid;
    QTest::newRow("empty session") << OptionalText(QString()) << url << me << AppSessionLoadStatus::invalid;
    QTest::newRow("blank session") << OptionalText(QStringLiteral(" \t")) << url << me
                                   << AppSessionLoadStatus::invalid;
    QTest::newRow("empty address") << session << OptionalText(QString()) << me
                                   << AppSessionLoadStatus::invalid;
    QTest::newRow("address not ending in api.do")
        << session << OptionalText(QStringLiteral("https://id.example.com/api")) << me
        << AppSessionLoadStatus::invalid;
    // The raw text ends in a space, not in api.do, so the row passes only if trimming comes before
    // the check of the ending.
    QTest::newRow("padded address is trimmed")
        << session << OptionalText(" " + kUrl + " ") << me << AppSessionLoadStatus::valid;
    QTest::newRow("identity empty text")
        << session << url << OptionalText(QString()) << AppSessionLoadStatus::invalid;
    QTest::newRow("identity not JSON")
        << session << url << OptionalText(QStringLiteral("{")) << AppSessionLoadStatus::invalid;
    QTest::newRow("identity a string")
        << session << url << OptionalText(QStringLiteral("\"me\"")) << AppSessionLoadStatus::invalid;
    // Dropping team_member is the sole change from the identity of the "complete" row, so the
    // missing role alone must turn the result invalid.
    Json noTeamRole = teamIdentity();
    noTeamRole["roles"] = Json::array({"staff"});
    QTest::newRow("identity breaks a strict rule")
        << session << url << OptionalText(text(noTeamRole)) << AppSessionLoadStatus::invalid;
    // A hundred arrays inside one another with matching brackets: the syntax is correct, so a
    // parse error over unbalanced text can't explain the refusal.
    QTest::newRow("identity nested too deep")
        << session << url << OptionalText(QString(100, u'[') + QString(100, u']'))
        << AppSessionLoadStatus::invalid;
}

void TestStoredLogin::appSessionDecoding()
{
    QFETCH(OptionalText, session);
    QFETCH(OptionalText, url);
    QFETCH(OptionalText, me);
    QFETCH(AppSessionLoadStatus, expected);
    const AppSessionLoadResult result = decodeStoredAppSession(session, url, me);
    // Comparing the names instead of the enum values makes a failure message readable.
    QCOMPARE(toString(result.status), toString(expected));
    // The decoder's contract: a session is present exactly when the status is valid.
    QCOMPARE(result.session.has_value(), expected == AppSessionLoadStatus::valid);
}

void TestStoredLogin::aValidSessionKeepsItsValues()
{
    // The session text is padded with a space and a newline to show that the stored value comes
    // out trimmed.
    const AppSessionLoadResult result =
        decodeStoredAppSession(QStringLiteral(" app-sess-1\n"), kUrl, text(teamIdentity()));
    // QCOMPARE leaves the function on a mismatch, so the dereferences of result.session below are
    // reached only with a valid status.
    QCOMPARE(toString(result.status), QStringLiteral("valid"));
    QCOMPARE(result.session->appSession, QStringLiteral("app-sess-1"));
    QCOMPARE(result.session->identityApiUrl, kUrl);
    QCOMPARE(result.session->me, Me::fromJsonStrict(teamIdentity()));
    // The identity is written back as the same text, so a moved session compares equal.
    QCOMPARE(storedMeJsonText(result.session->me), text(Me::fromJsonStrict(teamIdentity()).toJson()));
    // Feeding the decoded values back in has to give an equal result, which shows that trimming
    // and strict parsing change nothing the second time.
    QCOMPARE(decodeStoredAppSession(result.session->appSession, result.session->identityApiUrl,
                                    storedMeJsonText(result.session->me)),
             result);
}

// Each copy differs from base in a single field, so a failing check points at the field the
// comparison overlooks.
void TestStoredLogin::sameAppSessionComparesTheIdentityText()
{
    const StoredAppSession base{QStringLiteral("s"), kUrl, Me::fromJsonStrict(teamIdentity())};
    QVERIFY(sameAppSession(base, base));
    StoredAppSession otherToken = base;
    otherToken.appSession = QStringLiteral("t");
    QVERIFY(!sameAppSession(base, otherToken));
    StoredAppSession otherUrl = base;
    otherUrl.identityApiUrl = QStringLiteral("https://other.example.com/api.do");
    QVERIFY(!sameAppSession(base, otherUrl));
    // The base token is " asr " with its spaces, so this differs in padding alone. If parsing or
    // comparing trimmed it, the two sessions would count as equal.
    StoredAppSession otherAsr = base;
    otherAsr.me.asrToken = QStringLiteral("asr");
    QVERIFY(!sameAppSession(base, otherAsr));
}

// Hub URL and token are required, and a missing or empty one gives no credential. The ASR texts
// are optional and fall back to an empty token and a base address derived from the hub URL.
void TestStoredLogin::hubCredentialDecoding_data()
{
    QTest::addColumn<OptionalText>("hubUrl");
    QTest::addColumn<OptionalText>("token");
    QTest::addColumn<OptionalText>("asrToken");
    QTest::addColumn<OptionalText>("asrBaseUrl");
    QTest::addColumn<std::optional<HubConfig>>("expected");

    const OptionalText none;
    const OptionalText hub = QStringLiteral("ws://hub.example.com:8080/ws");
    const OptionalText token = QStringLiteral("tok");
    // Client id, user id and token are fixed here and have to match the literals in
    // hubCredentialDecoding() and the token column above.
    const auto config = [](QString hubUrl, QString asrToken, QString asrBase) {
        return std::optional<HubConfig>(HubConfig{.hubUrl = hubUrl,
                                                  .clientId = QStringLiteral("c"),
                                                  .token = QStringLiteral("tok"),
                                                  .userId = QStringLiteral("u"),
                                                  .asrToken = asrToken,
                                                  .asrBaseUrl = asrBase});
    };
    QTest::newRow("complete") << hub << token << OptionalText(QStringLiteral("a"))
                              << OptionalText(QStringLiteral("https://asr"))
                              << config(*hub, "a", "https://asr");
    QTest::newRow("ASR absent") << hub << token << none << none
                                << config(*hub, "", "http://hub.example.com:8080");
    // An empty stored base counts as absent and is derived too, while the stored ASR token is
    // kept.
    QTest::newRow("ASR base empty") << hub << token << OptionalText(QStringLiteral("a"))
                                    << OptionalText(QString())
                                    << config(*hub, "a", "http://hub.example.com:8080");
    // "hub" has no host to derive a base from. That leaves the base empty but doesn't invalidate
    // the credential.
    QTest::newRow("hub URL without host: base stays empty")
        << OptionalText(QStringLiteral("hub")) << token << none << none << config("hub", "", "");
    QTest::newRow("token absent") << hub << none << none << none << std::optional<HubConfig>();
    QTest::newRow("token empty") << hub << OptionalText(QString()) << none << none
                                 << std::optional<HubConfig>();
    QTest::newRow("hub URL empty") << OptionalText(QString()) << token << none << none
                                   << std::optional<HubConfig>();
}

void TestStoredLogin::hubCredentialDecoding()
{
    QFETCH(OptionalText, hubUrl);
    QFETCH(OptionalText, token);
    QFETCH(OptionalText, asrToken);
    QFETCH(OptionalText, asrBaseUrl);
    QFETCH(std::optional<HubConfig>, expected);
    QCOMPARE(decodeStoredHubCredential(StoredHubCredentialTexts{.hubUrl = hubUrl,
                                                                .clientId = QStringLiteral("c"),
                                                                .userId = QStringLiteral("u"),
                                                                .token = token,
                                                                .asrToken = asrToken,
                                                                .asrBaseUrl = asrBaseUrl}),
             expected);
}

// Runs without a GUI application object. The moc include below is needed because the Q_OBJECT
// class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestStoredLogin)
#include "tst_stored_login.moc"
