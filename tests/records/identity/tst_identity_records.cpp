/*
 * Checks which identity JSON the strict parser accepts, what an accepted identity holds and how a
 * login result wraps it. Helpers build a valid staff, team or review document, then change one
 * place in a copy, and the parser's answer is turned into text that a table row can compare. Later
 * tests parse, write and parse again, pass the same documents to LoginResult::v2 with a session
 * and an address, and build a legacy result straight from a hub credential. Documents are built
 * afresh on each call, so the tests share no state and can run in any order.
 */
#include "records/identity/login_result.h"
#include "records/identity/me.h"

#include <QTest>

using namespace vandrel;

namespace {

// With no arguments this is the smallest plain staff identity the table accepts. The first
// argument is merged into the principal, while the other two replace the whole capabilities object
// or roles array.
Json staff(Json principalExtra = Json::object(), Json capabilities = Json{{"im", true}, {"lumadeck", false}},
           Json roles = Json::array({"staff"}))
{
    Json principal = {{"sub", "staff:12"}, {"principal_type", "staff"}, {"staff_id", 12}};
    // Extras are written last, so they add a key or overwrite one of the three defaults. For
    // example, {"name", 5} leaves sub, principal_type and staff_id valid and makes the name the
    // one fault.
    for (const auto& item : principalExtra.items())
        principal[item.key()] = item.value();
    return Json{{"principal", principal}, {"roles", roles}, {"capabilities", capabilities}};
}

// A hub identity needs three things together: lumadeck set to true, the team_member role and a
// non-empty lumadeck_user_id. The "hub ..." rows below start here and take away one of the two
// that go with the capability.
Json team()
{
    return staff(Json{{"lumadeck_user_id", "u-7"}}, Json{{"im", true}, {"lumadeck", true}},
                 Json::array({"staff", "team_member"}));
}

// Unlike a staff identity, the number in sub need not equal staff_id: review:7 with staff_id 3 is
// accepted. Tests that change one of them therefore need not change the other.
Json review()
{
    return Json{{"principal", {{"sub", "review:7"}, {"principal_type", "app_review"}, {"staff_id", 3}}},
                {"roles", Json::array({"app_review"})},
                {"capabilities", {{"im", true}, {"lumadeck", false}}}};
}

// The document is taken by value, so the caller's copy stays as it was and calls can be nested to
// break two places at once.
Json with(Json json, const Json::json_pointer& at, Json value)
{
    // A JSON pointer index on a non-const document creates a missing key, which is why the same
    // helper can both replace /roles and add /extra.
    json[at] = std::move(value);
    return json;
}

// Removes the key completely, which is a different case from setting it to null. The pointer must
// name a key, because the root pointer has no last part to erase.
Json without(Json json, const Json::json_pointer& at)
{
    // For /principal/sub the parent is /principal and the key is sub. For /roles the parent is the
    // root, so the key goes from the top level.
    json[at.parent_pointer()].erase(at.back());
    return json;
}

// Folds both outcomes into one string, so accepted and refused rows share a single expected
// column.
QString failureOf(const Json& json)
{
    // Just IdentityFormatError counts as a refusal. Another exception, such as a type error from
    // the JSON library, escapes and cannot be mistaken for the parser's own answer.
    try {
        Me::fromJsonStrict(json);
    } catch (const IdentityFormatError& error) {
        return error.message();
    }
    return QStringLiteral("<accepted>");
}

// The pointer's constructor from a string is explicit, so a bare literal would not convert by
// itself. A non-empty path has to start with a slash.
const Json::json_pointer P(const char* path) { return Json::json_pointer(path); }

} // namespace

// Qt Test pairs a slot with the one of the same name plus _data: the _data slot fills the table,
// then the test slot runs once per row. The names must stay in step.
class TestIdentityRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void strictParserReportsFirstBrokenRule_data();
    void strictParserReportsFirstBrokenRule();
    void acceptedIdentitiesKeepTheirFields();
    void acceptedIdentitiesRoundTrip_data();
    void acceptedIdentitiesRoundTrip();
    void v2ResultChecksSessionAndAddress_data();
    void v2ResultChecksSessionAndAddress();
    void v2ResultKeepsHubConfigOnlyForHubIdentities();
    void legacyTeamResultIsBuiltFromTheCredential();
};

// Rows are grouped by the message they expect. Most break one rule in a valid document, and a few
// break two at once to fix which message wins, so changing the parser's order of checks shows up
// here.
void TestIdentityRecords::strictParserReportsFirstBrokenRule_data()
{
    QTest::addColumn<Json>("json");
    QTest::addColumn<QString>("expected");
    const QString accepted = QStringLiteral("<accepted>");

    QTest::newRow("staff") << staff() << accepted;
    QTest::newRow("not an object") << Json::array() << "me shape is invalid";
    QTest::newRow("missing roles") << without(staff(), P("/roles")) << "me shape is invalid";
    // Having the key is not enough, since the value must be an object as well.
    QTest::newRow("principal is a string")
        << with(staff(), P("/principal"), "staff:12") << "me shape is invalid";
    QTest::newRow("capabilities array")
        << with(staff(), P("/capabilities"), Json::array()) << "me shape is invalid";
    // Shape is checked before roles even when both are broken.
    QTest::newRow("shape before roles")
        << with(with(staff(), P("/roles"), Json::array({1})), P("/capabilities"), 5) << "me shape is invalid";

    QTest::newRow("role not a string")
        << with(staff(), P("/roles"), Json::array({"staff", 3})) << "me roles are invalid";
    // A team_member role does not stand in for staff; the list must hold staff too.
    QTest::newRow("no staff role") << with(staff(), P("/roles"), Json::array({"team_member"}))
                                   << "me roles are invalid";
    // Both the empty role list and the empty sub are wrong here, and the roles message has to win.
    QTest::newRow("roles before principal")
        << with(with(staff(), P("/roles"), Json::array()), P("/principal/sub"), "") << "me roles are invalid";

    // Read as a number, 012 is still 12 and would match staff_id. The row makes sure sub is held
    // to the exact text staff:12.
    QTest::newRow("leading zero sub")
        << with(staff(), P("/principal/sub"), "staff:012") << "me principal is invalid";
    // 12.0 equals 12 in value, but the JSON library stores it as a floating-point number, and the
    // id must be an integer.
    QTest::newRow("real staff id") << with(staff(), P("/principal/staff_id"), 12.0)
                                   << "me principal is invalid";
    QTest::newRow("string staff id") << with(staff(), P("/principal/staff_id"), "12")
                                     << "me principal is invalid";
    // The sub is changed along with the id, so the two agree and zero itself is what gets refused.
    QTest::newRow("zero staff id") << with(with(staff(), P("/principal/staff_id"), 0), P("/principal/sub"),
                                           "staff:0")
                                   << "me principal is invalid";
    // This is the largest unsigned 64-bit value, above the qint64 maximum of 9223372036854775807.
    // A plain cast would wrap it to -1, so it must be refused before it is stored in staffId.
    QTest::newRow("huge staff id") << with(with(staff(), P("/principal/staff_id"), 18446744073709551615ULL),
                                           P("/principal/sub"), "staff:18446744073709551615")
                                   << "me principal is invalid";
    QTest::newRow("missing type") << without(staff(), P("/principal/principal_type"))
                                  << "me principal is invalid";
    QTest::newRow("other type") << with(staff(), P("/principal/principal_type"), "bot")
                                << "me principal is invalid";
    QTest::newRow("sub of other id") << with(staff(), P("/principal/sub"), "staff:13")
                                     << "me principal is invalid";
    QTest::newRow("missing sub") << without(staff(), P("/principal/sub")) << "me principal is invalid";

    // The optional texts have a message of their own. A string, null or a missing key will do, but
    // another JSON type is not converted.
    QTest::newRow("name number") << staff(Json{{"name", 5}}) << "me principal field is invalid";
    QTest::newRow("dep name bool") << staff(Json{{"dep_name", true}}) << "me principal field is invalid";
    QTest::newRow("null fields") << staff(Json{{"name", nullptr}, {"dep_name", nullptr}}) << accepted;

    // The value is a proper boolean and is still refused: im has to be true.
    QTest::newRow("im false") << with(team(), P("/capabilities/im"), false) << "me capabilities are invalid";
    QTest::newRow("lumadeck missing")
        << without(staff(), P("/capabilities/lumadeck")) << "me capabilities are invalid";
    // The number 1 does not pass for true; the flags must be JSON booleans.
    QTest::newRow("im as number") << with(staff(), P("/capabilities/im"), 1) << "me capabilities are invalid";

    // From here lumadeck stays true while the role or the user id is taken away, which gives the
    // team message instead of the roles or principal one.
    QTest::newRow("hub without team role")
        << with(team(), P("/roles"), Json::array({"staff"})) << "team identity is invalid";
    QTest::newRow("hub without user id")
        << without(team(), P("/principal/lumadeck_user_id")) << "team identity is invalid";
    QTest::newRow("hub with empty user id")
        << with(team(), P("/principal/lumadeck_user_id"), "") << "team identity is invalid";
    QTest::newRow("team") << team() << accepted;

    // A token made up of blanks is refused, while " tok " below passes, so blanks matter only when
    // nothing else is there. Null is treated like a missing token.
    QTest::newRow("blank asr") << with(staff(), P("/asr_token"), "   ") << "me asr_token is invalid";
    QTest::newRow("numeric asr") << with(staff(), P("/asr_token"), 5) << "me asr_token is invalid";
    QTest::newRow("padded asr") << with(staff(), P("/asr_token"), " tok ") << accepted;
    QTest::newRow("null asr") << with(staff(), P("/asr_token"), nullptr) << accepted;
    // A staff document may carry unknown top-level keys. The review rows below are stricter about
    // extra content.
    QTest::newRow("foreign key ignored") << with(staff(), P("/extra"), 1) << accepted;

    // Review identities have their own messages: the shape one for extra keys, roles or
    // capabilities, the identity one for wrong values under the right keys.
    QTest::newRow("review") << review() << accepted;
    QTest::newRow("review with asr") << with(review(), P("/asr_token"), "t") << "app review shape is invalid";
    // The same key is optional in a staff principal, but a review principal may not have it,
    // whatever its value.
    QTest::newRow("review with foreign principal key")
        << with(review(), P("/principal/lumadeck_user_id"), "u") << "app review shape is invalid";
    QTest::newRow("review with two roles")
        << with(review(), P("/roles"), Json::array({"app_review", "staff"})) << "app review shape is invalid";
    QTest::newRow("review with third capability")
        << with(review(), P("/capabilities/extra"), true) << "app review shape is invalid";
    QTest::newRow("review sub leading zero")
        << with(review(), P("/principal/sub"), "review:07") << "app review identity is invalid";
    // Many number parsers take +7 as 7, so this row holds the part after review: to plain digits.
    QTest::newRow("review sub signed")
        << with(review(), P("/principal/sub"), "review:+7") << "app review identity is invalid";
    QTest::newRow("review real staff id")
        << with(review(), P("/principal/staff_id"), 3.0) << "app review identity is invalid";
    // A review identity must have lumadeck set to false, so it cannot be a hub identity as well.
    QTest::newRow("review with hub") << with(review(), P("/capabilities/lumadeck"), true)
                                     << "app review identity is invalid";
    // The type and role still say app_review, so the document is judged by the review rules and
    // then fails on the staff: prefix, even though staff:3 fits its staff_id.
    QTest::newRow("review by type only")
        << with(review(), P("/principal/sub"), "staff:3") << "app review identity is invalid";
    QTest::newRow("review name number")
        << with(review(), P("/principal/name"), 1) << "app review principal field is invalid";
    // An otherwise valid staff identity that carries the review role is judged as a review one.
    QTest::newRow("staff with review role")
        << with(staff(), P("/roles"), Json::array({"staff", "app_review"})) << "app review shape is invalid";
}

void TestIdentityRecords::strictParserReportsFirstBrokenRule()
{
    QFETCH(Json, json);
    QFETCH(QString, expected);
    QCOMPARE(failureOf(json), expected);
}

// The strict parser tests for blanks but does not trim: the user id " u-7 " and the token " tok "
// must come out with their spaces. The user id is also kept for a staff identity whose lumadeck is
// false.
void TestIdentityRecords::acceptedIdentitiesKeepTheirFields()
{
    const Me me = Me::fromJsonStrict(
        with(staff(Json{{"name", "王五"}, {"lumadeck_user_id", " u-7 "}}), P("/asr_token"), " tok "));
    QCOMPARE(me.principal.sub, QStringLiteral("staff:12"));
    QCOMPARE(me.principal.staffId, std::optional<qint64>(12));
    QCOMPARE(me.principal.name, std::optional<QString>(QStringLiteral("王五")));
    // A key that was not sent becomes an empty optional, not an empty string.
    QCOMPARE(me.principal.depName, std::nullopt);
    QCOMPARE(me.principal.lumadeckUserId, std::optional<QString>(QStringLiteral(" u-7 ")));
    QCOMPARE(me.roles, QStringList{QStringLiteral("staff")});
    QVERIFY(me.capabilities.im);
    QVERIFY(!me.capabilities.lumadeck);
    QCOMPARE(me.asrToken, std::optional<QString>(QStringLiteral(" tok ")));

    const Me reviewer = Me::fromJsonStrict(with(review(), P("/principal/name"), "审核"));
    QCOMPARE(reviewer.principal.principalType, QStringLiteral("app_review"));
    QCOMPARE(reviewer.principal.staffId, std::optional<qint64>(3));
    QCOMPARE(reviewer.roles, QStringList{QStringLiteral("app_review")});
    QCOMPARE(reviewer.asrToken, std::nullopt);
}

// The rows cover a null field, both optional staff texts, a hub identity and a review one, so the
// writer is tried on each kind of identity.
void TestIdentityRecords::acceptedIdentitiesRoundTrip_data()
{
    QTest::addColumn<Json>("json");
    QTest::newRow("staff") << staff();
    QTest::newRow("staff with details")
        << with(staff(Json{{"name", "A"}, {"dep_name", nullptr}}), P("/asr_token"), "x");
    QTest::newRow("team") << team();
    QTest::newRow("review") << with(review(), P("/principal/dep_name"), "审核部");
}

void TestIdentityRecords::acceptedIdentitiesRoundTrip()
{
    QFETCH(Json, json);
    const Me me = Me::fromJsonStrict(json);
    const Json written = me.toJson();
    // Records are compared, not JSON texts. A null dep_name may thus be written in whatever form
    // reads back as the same record.
    QCOMPARE(Me::fromJsonStrict(written), me);
    // Keys go out in the record's own order.
    std::vector<std::string> keys;
    for (const auto& item : written.items())
        keys.push_back(item.key());
    // An object sorted by key would start with capabilities, so this also fails if the JSON type
    // stops keeping insertion order. Later keys, such as asr_token, are not checked.
    QCOMPARE(keys.at(0), std::string("principal"));
    QCOMPARE(keys.at(1), std::string("roles"));
    QCOMPARE(keys.at(2), std::string("capabilities"));
    QCOMPARE(written["principal"].begin().key(), std::string("sub"));
}

// The session must hold more than blanks. The address must be http or https with a host, end in
// /api.do, and have no query, fragment or user info.
void TestIdentityRecords::v2ResultChecksSessionAndAddress_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    const QString ok = QStringLiteral("<accepted>");
    QTest::newRow("https") << "s"
                           << "https://id.example.com/quorlin/api.do" << ok;
    // Blanks around both values are allowed because they are trimmed off, and a numeric host with
    // a port is accepted too.
    QTest::newRow("http with port, padded") << " s "
                                            << " http://10.0.0.2:8080/api.do " << ok;
    QTest::newRow("blank session") << "  "
                                   << "https://h/api.do"
                                   << "app_session is missing";
    QTest::newRow("query") << "s"
                           << "https://h/api.do?x=1"
                           << "identity_api_url is invalid";
    // A lone question mark counts as a query although nothing follows it, so checking for a
    // non-empty query text would not be enough.
    QTest::newRow("empty query") << "s"
                                 << "https://h/api.do?"
                                 << "identity_api_url is invalid";
    QTest::newRow("fragment") << "s"
                              << "https://h/api.do#f"
                              << "identity_api_url is invalid";
    QTest::newRow("trailing slash") << "s"
                                    << "https://h/api.do/"
                                    << "identity_api_url is invalid";
    QTest::newRow("user info") << "s"
                               << "https://u:p@h/api.do"
                               << "identity_api_url is invalid";
    QTest::newRow("user name only") << "s"
                                    << "https://u@h/api.do"
                                    << "identity_api_url is invalid";
    // The user name and password are both empty here, so the row passes only if the @ in the
    // authority is itself noticed.
    QTest::newRow("empty user info") << "s"
                                     << "https://@h/api.do"
                                     << "identity_api_url is invalid";
    QTest::newRow("user info before a port") << "s"
                                             << "https://u@h:8443/api.do"
                                             << "identity_api_url is invalid";
    // "@" is an ordinary path character: only the authority may not carry one.
    QTest::newRow("at sign in the path") << "s"
                                         << "https://h/team@cn/api.do" << ok;
    QTest::newRow("at sign in a path with a port") << "s"
                                                   << "http://10.0.0.2:8080/@me/api.do" << ok;
    QTest::newRow("ftp") << "s"
                         << "ftp://h/api.do"
                         << "identity_api_url is invalid";
    // Three slashes leave the host empty; api.do belongs to the path.
    QTest::newRow("no host") << "s"
                             << "https:///api.do"
                             << "identity_api_url is invalid";
    QTest::newRow("relative") << "s"
                              << "/api.do"
                              << "identity_api_url is invalid";
    QTest::newRow("other path") << "s"
                                << "https://h/api.json"
                                << "identity_api_url is invalid";
}

void TestIdentityRecords::v2ResultChecksSessionAndAddress()
{
    QFETCH(QString, session);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    try {
        const LoginResult result = LoginResult::v2(session, url, staff());
        // A row that should have been refused stops here, because a failed QCOMPARE returns from
        // the test. The checks below therefore run just for rows marked as accepted.
        QCOMPARE(QStringLiteral("<accepted>"), expected);
        QVERIFY(result.isV2());
        // The result holds the trimmed texts, not the ones passed in: " s " is stored as "s".
        QCOMPARE(result.appSession, std::optional<QString>(session.trimmed()));
        QCOMPARE(result.identityApiUrl, std::optional<QString>(url.trimmed()));
    } catch (const IdentityFormatError& error) {
        QCOMPARE(error.message(), expected);
    }
}

// A hub config handed in with a plain staff identity is dropped without an error, while a team
// identity keeps it. The identity's lumadeck capability decides, not the presence of the config.
void TestIdentityRecords::v2ResultKeepsHubConfigOnlyForHubIdentities()
{
    const HubConfig hub{QStringLiteral("wss://h/ws"), QStringLiteral("c"), QStringLiteral("t"),
                        QStringLiteral("u-7"),        QString(),           QStringLiteral("https://h")};
    const LoginResult plain =
        LoginResult::v2(QStringLiteral("s"), QStringLiteral("https://h/api.do"), staff(), hub);
    QCOMPARE(plain.hubConfig, std::nullopt);
    const LoginResult withHub =
        LoginResult::v2(QStringLiteral("s"), QStringLiteral("https://h/api.do"), team(), hub);
    QCOMPARE(withHub.hubConfig, std::optional<HubConfig>(hub));
    // The identity's own failure passes through unchanged.
    try {
        // The session and address are valid, so the empty identity is the one thing left to
        // refuse.
        LoginResult::v2(QStringLiteral("s"), QStringLiteral("https://h/api.do"), Json::object());
        QFAIL("accepted an empty identity");
    } catch (const IdentityFormatError& error) {
        QCOMPARE(error.message(), QStringLiteral("me shape is invalid"));
    }
}

// The identity is filled from the hub credential alone: the user id u-9 serves as both sub and
// lumadeckUserId. It has no staff id, and its sub lacks the staff: prefix that the strict parser's
// rows use.
void TestIdentityRecords::legacyTeamResultIsBuiltFromTheCredential()
{
    const HubConfig hub{QStringLiteral("wss://h/ws"), QStringLiteral("c"),   QStringLiteral("t"),
                        QStringLiteral("u-9"),        QStringLiteral("asr"), QStringLiteral("https://h")};
    const LoginResult result = LoginResult::legacyTeam(hub);
    QVERIFY(!result.isV2());
    QCOMPARE(result.appSession, std::nullopt);
    QCOMPARE(result.identityApiUrl, std::nullopt);
    QCOMPARE(result.hubConfig, std::optional<HubConfig>(hub));
    const Me& me = result.me;
    QCOMPARE(me.principal.sub, QStringLiteral("u-9"));
    QCOMPARE(me.principal.lumadeckUserId, std::optional<QString>(QStringLiteral("u-9")));
    QCOMPARE(me.principal.principalType, QStringLiteral("staff"));
    QCOMPARE(me.principal.staffId, std::nullopt);
    QCOMPARE(me.roles, (QStringList{QStringLiteral("staff"), QStringLiteral("team_member")}));
    QCOMPARE(me.capabilities, (Capabilities{false, true}));
    // The credential has "asr" as its fifth value, yet the identity's own token stays empty.
    QCOMPARE(me.asrToken, std::nullopt);
}

// The guiless main starts no GUI application, so the test runs without a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestIdentityRecords)
#include "test_metatypes.h"
#include "tst_identity_records.moc"
