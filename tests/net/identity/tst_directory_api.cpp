// The company directory over a loopback identity service: requests checked before sending, the
// wire form of each call, replies read strictly, and the directory's typed refusals.

#include "base/errors.h"
#include "net/identity/quorlin_identity_api.h"
#include "records/identity/directory_records.h"

#include "net/sign_in_test_setup.h"

#include <QTest>

#include <functional>

namespace {

// Used both for the prepared replies and for the API's address, so calls land on the reply that
// was set.
const QString kDirectoryPath = QStringLiteral("/quorlin/api.do");

// A loopback server and an API client pointed at it. The server must be declared before the
// client, since members are initialised in declaration order and the client's address comes from
// the server. The session given here, sess-1, shows up again as app_session in the expected
// parameters.
struct DirectoryService {
    FakeHttpServer server;
    QuorlinIdentityApi api{QStringLiteral("sess-1"), server.url(kDirectoryPath).toString()};

    // Wraps the data in a success envelope, code 0. A later call replaces the reply, which lets
    // one service answer several different calls in turn.
    void answerData(const Json& data)
    {
        server.setFallback("POST", kDirectoryPath, Reply::json(200, Json{{"code", 0}, {"data", data}}));
    }
    // Sends the envelope as given, still under HTTP status 200, so a refusal has to be recognised
    // from the envelope's code and not from the status.
    void answerEnvelope(const Json& envelope)
    {
        server.setFallback("POST", kDirectoryPath, Reply::json(200, envelope));
    }
    // Reads the JSON text back out of the jsonParam form field of the latest request.
    Json sentParameters() const
    {
        return Json::parse(server.lastRequest().formValue(QStringLiteral("jsonParam")).toStdString());
    }
};

// The failure a call ends with, or "<ok>".
template <typename T> QString directoryFailureOf(QCoro::Task<T> task)
{
    // Catches the one exception type that API calls are expected to end with; any other type
    // escapes and fails the test.
    try {
        awaitTask(std::move(task));
        return QStringLiteral("<ok>");
    } catch (const IdentityApiException& error) {
        return error.toString();
    }
}

QString argumentFailureOf(const std::function<void()>& build)
{
    // The range handler comes first and adds a prefix, so a row checks which error type was thrown
    // as well as its message.
    try {
        build();
        return QStringLiteral("<ok>");
    } catch (const ArgumentRangeError& error) {
        return QStringLiteral("range ") + error.toString();
    } catch (const ArgumentError& error) {
        return error.toString();
    }
}

// The text for a reply that breaks the agreed shape. It carries no action code, even when the
// envelope had one.
const QString kContract = QStringLiteral("IdentityApiException(kind: IdentityApiErrorKind.contract)");

// A valid row whose fields can be replaced or added to through extra. Because extra is applied
// last it wins, so a case can spoil one field and leave the others valid.
Json personRow(qint64 id, Json extra = Json::object())
{
    Json row{{"staff_id", id}, {"name", "张三"}, {"dep_name", nullptr}, {"is_team_member", false}};
    for (const auto& item : extra.items())
        row[item.key()] = item.value();
    return row;
}

// For a valid row the last element of path must equal name; the caller has to keep the two in
// step.
Json departmentRow(const char* id, const char* name, Json path)
{
    return Json{{"department_id", id},
                {"name", name},
                {"parent_department_id", nullptr},
                {"path", std::move(path)},
                {"has_children", true}};
}

// The principal is built from the same id as staff_id, so 3 gives staff:3 and the two agree unless
// extra overrides one.
Json memberRow(qint64 id, Json extra = Json::object())
{
    Json row{{"principal", "staff:" + std::to_string(id)},
             {"staff_id", id},
             {"name", "李四"},
             {"dep_name", ""},
             {"department_path", Json::array({"总部"})},
             {"is_team_member", true}};
    for (const auto& item : extra.items())
        row[item.key()] = item.value();
    return row;
}

// Builds a snapshot whose total matches its members unless extra says otherwise.
Json snapshotData(Json members, Json extra = Json::object())
{
    // The order of these entries matters: a braced list is evaluated left to right, so size() is
    // read before members is moved away.
    Json data{{"snapshot_id", "s-1"},
              {"generated_at", "2026-03-14T10:00:00Z"},
              {"unique_total", members.size()},
              {"members", std::move(members)}};
    for (const auto& item : extra.items())
        data[item.key()] = item.value();
    return data;
}

// The ids run d0, d1 and so on without repeats, so a list that is too long breaks the count rule
// alone.
QList<DirectoryDepartmentSelection> departmentsNamed(int count)
{
    QList<DirectoryDepartmentSelection> list;
    for (int index = 0; index < count; ++index)
        list.append(DirectoryDepartmentSelection::create(QStringLiteral("d%1").arg(index), true));
    return list;
}

// Numbering starts at 1 because staff:0 is not an accepted principal.
QStringList staffPrincipals(int count)
{
    QStringList list;
    for (int index = 1; index <= count; ++index)
        list.append(QStringLiteral("staff:%1").arg(index));
    return list;
}

} // namespace

Q_DECLARE_METATYPE(std::function<void()>)

class TestDirectoryApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { drainEvents(); }
    void requestsAreCheckedWhenBuilt_data();
    void requestsAreCheckedWhenBuilt();
    void callsCarryTheirWireForm();
    void peopleRepliesAreReadStrictly_data();
    void peopleRepliesAreReadStrictly();
    void departmentPagesAreReadStrictly_data();
    void departmentPagesAreReadStrictly();
    void selectionSnapshotsAreReadStrictly_data();
    void selectionSnapshotsAreReadStrictly();
    void directoryRefusalsAreTyped_data();
    void directoryRefusalsAreTyped();
};

void TestDirectoryApi::requestsAreCheckedWhenBuilt_data()
{
    // The column holds a callable, not a built request, so that the exception is thrown inside
    // argumentFailureOf and not while the table is being filled.
    QTest::addColumn<std::function<void()>>("build");
    QTest::addColumn<QString>("expected");
    using Search = DirectoryDepartmentSearchRequest;
    using Selection = DirectorySelectionRequest;
    const auto add = [](const char* name, std::function<void()> build, const char* expected) {
        QTest::newRow(name) << build << QString::fromUtf8(expected);
    };
    // Two blanks are accepted and leave the query unset. A QVERIFY that fails in here leaves just
    // the lambda, but the test is still recorded as failed.
    add(
        "blank query is no query", [] { QVERIFY(!Search::create(QStringLiteral("  "), std::nullopt).query); },
        "<ok>");
    // 129 is one past the limit of 128.
    add(
        "query too long", [] { Search::create(QString(129, QLatin1Char('x')), std::nullopt); },
        "Invalid argument (query): must be at most 128 code points");
    // Three characters are well within the limit, yet a line break is refused with the same
    // message as excess length.
    add(
        "query with line break", [] { Search::create(QStringLiteral("a\nb"), std::nullopt); },
        "Invalid argument (query): must be at most 128 code points");
    // A padded id is refused rather than trimmed, unlike a search query, whose outer blanks are
    // removed.
    add(
        "padded parent", [] { Search::create(std::nullopt, QStringLiteral(" d1")); },
        "Invalid argument (parentDepartmentId): must be a canonical opaque string");
    // The parentheses are empty because the fault lies in the combination and not in one argument.
    add(
        "query and parent", [] { Search::create(QStringLiteral("销售"), QStringLiteral("d1")); },
        "Invalid argument (): query and parentDepartmentId are mutually exclusive");
    // The letters themselves are fine; the length of 257 is what makes the id unacceptable.
    add(
        "department id not canonical",
        [] { DirectoryDepartmentSelection::create(QString(257, QLatin1Char('d')), false); },
        "Invalid argument (departmentId): must be a canonical opaque string");
    add(
        "21 departments", [] { Selection::create(departmentsNamed(21), {}); },
        "range Invalid argument (departments): not in inclusive range 0..20");
    // The arguments of create are departments, then excluded, then explicit principals; this row
    // fills the third.
    add(
        "51 explicit principals", [] { Selection::create({}, {}, staffPrincipals(51)); },
        "range Invalid argument (explicitPrincipals): not in inclusive range 0..50");
    // One department is included so that the rule against an empty selection does not come into
    // play.
    add(
        "51 excluded principals", [] { Selection::create(departmentsNamed(1), staffPrincipals(51)); },
        "range Invalid argument (excludedPrincipals): not in inclusive range 0..50");
    // An exclusion selects nobody, so it does not count as a selection by itself.
    add(
        "nothing selected", [] { Selection::create({}, staffPrincipals(1)); },
        "Invalid argument (): departments and explicitPrincipals cannot both be empty");
    // Both halves contain d0, which makes the joined list repeat it.
    add(
        "repeated department", [] { Selection::create(departmentsNamed(1) + departmentsNamed(1), {}); },
        "Invalid argument (departments): must not contain duplicate department ids");
    // Accepting staff:07 beside staff:7 would give one person two spellings and let a duplicate
    // slip by.
    add(
        "leading zero principal", [] { Selection::create({}, {}, {QStringLiteral("staff:07")}); },
        "Invalid argument (explicitPrincipals): must contain unique canonical staff principals");
    add(
        "zero principal", [] { Selection::create(departmentsNamed(1), {QStringLiteral("staff:0")}); },
        "Invalid argument (excludedPrincipals): must contain unique canonical staff principals");
    add(
        "repeated principal",
        [] {
            Selection::create({}, {}, {QStringLiteral("staff:3"), QStringLiteral("staff:3")});
        },
        "Invalid argument (explicitPrincipals): must contain unique canonical staff principals");
    // All three lists sit exactly on their inclusive limits. The two principal lists are
    // identical, so naming someone as both explicit and excluded is accepted when the request is
    // built.
    add(
        "largest lists",
        [] { Selection::create(departmentsNamed(20), staffPrincipals(50), staffPrincipals(50)); }, "<ok>");
}

void TestDirectoryApi::requestsAreCheckedWhenBuilt()
{
    QFETCH(std::function<void()>, build);
    // QTEST fetches the expected column itself, which is why that column has no QFETCH.
    QTEST(argumentFailureOf(build), "expected");
}

// Makes three calls through one service, each after setting its reply, and checks both the parsed
// result and the last request sent. The parameters are compared as dumped text, so key order
// counts as well as content.
void TestDirectoryApi::callsCarryTheirWireForm()
{
    DirectoryService service;
    service.answerData(Json{{"list", Json::array({personRow(5)})}, {"total", 1}});
    // The blanks around the query are gone in the parameters expected below.
    const QList<DirectoryPerson> people = awaitTask(service.api.directorySearch(QStringLiteral("  张 ")));
    // The fields not named here keep their defaults, which is how a null dep_name and a false team
    // flag are expected to come out.
    QCOMPARE(people, (QList<DirectoryPerson>{DirectoryPerson{.staffId = 5, .name = QStringLiteral("张三")}}));
    QCOMPARE(service.server.lastRequest().formValue(QStringLiteral("apiKey")),
             QStringLiteral("nv-quorlin-directory-search"));
    QCOMPARE(service.sentParameters().dump(), std::string(R"({"app_session":"sess-1","query":"张"})"));

    // There is no next_cursor in this reply, and the page is still accepted.
    service.answerData(
        Json{{"list", Json::array({departmentRow("d2", "销售", Json::array({"总部", "销售"}))})}});
    const DirectoryDepartmentPage page = awaitTask(service.api.departmentSearch(
        DirectoryDepartmentSearchRequest::create(std::nullopt, QStringLiteral("d1"))));
    QCOMPARE(page.departments.size(), 1);
    QCOMPARE(page.departments[0].path, (QStringList{QStringLiteral("总部"), QStringLiteral("销售")}));
    QCOMPARE(service.server.lastRequest().formValue(QStringLiteral("apiKey")),
             QStringLiteral("nv-quorlin-directory-departmentSearch"));
    // The unset query is left out instead of being sent as null, and a limit of 50 goes out
    // although the caller gave none.
    QCOMPARE(service.sentParameters().dump(),
             std::string(R"({"app_session":"sess-1","parent_department_id":"d1","limit":50})"));

    service.answerData(snapshotData(Json::array({memberRow(3), memberRow(8)})));
    // staff:9 is the excluded principal and staff:3 the explicit one, following the argument order
    // of create.
    const DirectorySelectionSnapshot snapshot = awaitTask(service.api.selectionResolve(
        DirectorySelectionRequest::create({DirectoryDepartmentSelection::create(QStringLiteral("d1"), true)},
                                          {QStringLiteral("staff:9")}, {QStringLiteral("staff:3")})));
    QCOMPARE(snapshot.uniqueTotal, 2);
    QCOMPARE(snapshot.members[1],
             (DirectorySelectionMember{QStringLiteral("staff:8"), QStringLiteral("李四"), QString()}));
    QCOMPARE(service.server.lastRequest().formValue(QStringLiteral("apiKey")),
             QStringLiteral("nv-quorlin-directory-selectionResolve"));
    // On the wire the explicit list comes before the excluded one, the reverse of create, so
    // swapped lists would show up here.
    QCOMPARE(
        service.sentParameters().dump(),
        std::string(
            R"({"app_session":"sess-1","departments":[{"department_id":"d1","include_descendants":true}],)"
            R"("explicit_principals":["staff:3"],"excluded_principals":["staff:9"],"max_members":50})"));
}

void TestDirectoryApi::peopleRepliesAreReadStrictly_data()
{
    QTest::addColumn<Json>("data");
    QTest::addColumn<QString>("expected");
    const QString ok = QStringLiteral("<ok>");
    // An unknown key beside list and total is tolerated here, while department pages refuse one.
    QTest::newRow("empty list") << Json{{"list", Json::array()}, {"total", 0}, {"extra", 1}} << ok;
    QTest::newRow("total disagrees") << Json{
        {"list", Json::array({personRow(1), personRow(2), personRow(3)})},
        {"total", 4}} << kContract;
    // The ids are distinct and the total says 51 too, so the number of rows is the one thing
    // wrong.
    Json many = Json::array();
    for (int id = 1; id <= 51; ++id)
        many.push_back(personRow(id));
    QTest::newRow("51 rows") << Json{{"list", many}, {"total", 51}} << kContract;
    // The total of 2 matches the row count, which leaves the repeated id as the reason.
    QTest::newRow("repeated staff id")
        << Json{{"list", Json::array({personRow(2), personRow(2)})}, {"total", 2}} << kContract;
    QTest::newRow("staff id zero") << Json{{"list", Json::array({personRow(0)})}, {"total", 1}} << kContract;
    // The flag has no default: leaving it out breaks the contract.
    QTest::newRow("team flag missing")
        << Json{{"list", Json::array({Json{{"staff_id", 1}, {"name", nullptr}, {"dep_name", nullptr}}})},
                {"total", 1}}
        << kContract;
    // A blank lumadeck_user_id is refused, whereas the next row leaves the key out and is
    // accepted.
    QTest::newRow("team member with blank im user") << Json{
        {"list", Json::array({personRow(1, Json{{"is_team_member", true}, {"lumadeck_user_id", " "}})})},
        {"total", 1}} << kContract;
    QTest::newRow("team member without im user")
        << Json{{"list", Json::array({personRow(1, Json{{"is_team_member", true}})})}, {"total", 1}} << ok;
    QTest::newRow("name a number") << Json{{"list", Json::array({personRow(1, Json{{"name", 3}})})},
                                           {"total", 1}}
                                   << kContract;
}

void TestDirectoryApi::peopleRepliesAreReadStrictly()
{
    QFETCH(Json, data);
    DirectoryService service;
    service.answerData(data);
    QTEST(directoryFailureOf(service.api.directorySearch(QStringLiteral("a"))), "expected");
}

void TestDirectoryApi::departmentPagesAreReadStrictly_data()
{
    QTest::addColumn<Json>("data");
    QTest::addColumn<QString>("expected");
    const QString ok = QStringLiteral("<ok>");
    // The valid row that the cases below copy and then change in one place.
    const Json good = departmentRow("d1", "销售", Json::array({"总部", "销售"}));
    QTest::newRow("page with cursor") << Json{{"list", Json::array({good})}, {"next_cursor", "c2"}} << ok;
    // A cursor promises further results, and a page with no rows may not carry one.
    QTest::newRow("empty page with cursor")
        << Json{{"list", Json::array()}, {"next_cursor", "c2"}} << kContract;
    // The key total belongs to people replies; here it is unknown and the whole page is refused.
    QTest::newRow("unknown page key") << Json{{"list", Json::array()}, {"total", 0}} << kContract;
    // The path ends in 财务 while the row is named 销售.
    QTest::newRow("path ends elsewhere")
        << Json{{"list", Json::array({departmentRow("d1", "销售", Json::array({"总部", "财务"}))})}}
        << kContract;
    QTest::newRow("empty path") << Json{{"list", Json::array({departmentRow("d1", "销售", Json::array())})}}
                                << kContract;
    QTest::newRow("duplicate id") << Json{{"list", Json::array({good, good})}} << kContract;
    Json extraKey = good;
    extraKey["level"] = 1;
    QTest::newRow("unknown row key") << Json{{"list", Json::array({extraKey})}} << kContract;
    // The path ends in the same padded name, so the path rule holds and the blank alone causes the
    // refusal.
    QTest::newRow("padded name")
        << Json{{"list", Json::array({departmentRow("d1", " 销售", Json::array({" 销售"}))})}} << kContract;
    // has_children is required, while the parent in the next case may be missing, null or a
    // string.
    Json noChildren = good;
    noChildren.erase("has_children");
    QTest::newRow("has_children missing") << Json{{"list", Json::array({noChildren})}} << kContract;
    Json noParent = good;
    noParent.erase("parent_department_id");
    QTest::newRow("parent missing") << Json{{"list", Json::array({noParent})}} << ok;
    Json namedParent = good;
    namedParent["parent_department_id"] = "d0";
    QTest::newRow("parent named") << Json{{"list", Json::array({namedParent})}} << ok;
    Json numericParent = good;
    numericParent["parent_department_id"] = 7;
    QTest::newRow("parent not a string") << Json{{"list", Json::array({numericParent})}} << kContract;
}

void TestDirectoryApi::departmentPagesAreReadStrictly()
{
    QFETCH(Json, data);
    DirectoryService service;
    service.answerData(data);
    // A request with neither query nor parent is valid, so the outcome depends on the reply alone.
    QTEST(directoryFailureOf(service.api.departmentSearch(
              DirectoryDepartmentSearchRequest::create(std::nullopt, std::nullopt))),
          "expected");
}

void TestDirectoryApi::selectionSnapshotsAreReadStrictly_data()
{
    QTest::addColumn<Json>("data");
    QTest::addColumn<QString>("expected");
    QTest::newRow("in order") << snapshotData(Json::array({memberRow(2), memberRow(3)}))
                              << QStringLiteral("<ok>");
    // Members must arrive in ascending order; the reader refuses a wrong order instead of sorting
    // it.
    QTest::newRow("out of order") << snapshotData(Json::array({memberRow(3), memberRow(2)})) << kContract;
    // The override replaces the computed total of 3 with 2.
    QTest::newRow("total two, three members")
        << snapshotData(Json::array({memberRow(1), memberRow(2), memberRow(3)}), Json{{"unique_total", 2}})
        << kContract;
    // The usual timestamp ends in Z; without a zone the moment would be ambiguous.
    QTest::newRow("no time zone") << snapshotData(Json::array({memberRow(1)}),
                                                  Json{{"generated_at", "2026-03-14T10:00:00"}})
                                  << kContract;
    // staff_id is still 4, but the principal's leading zero is refused in replies just as in
    // requests.
    QTest::newRow("not canonical principal")
        << snapshotData(Json::array({memberRow(4, Json{{"principal", "staff:04"}})})) << kContract;
    // The lambda is there because erase needs a named, changeable row before it goes into the
    // array.
    QTest::newRow("missing member key") << snapshotData(Json::array({[] {
        Json row = memberRow(1);
        row.erase("department_path");
        return row;
    }()})) << kContract;
    // Text is not converted to a boolean.
    QTest::newRow("team flag text") << snapshotData(
        Json::array({memberRow(1, Json{{"is_team_member", "yes"}})}))
                                    << kContract;
    // The total is 0 and agrees with the list, but a resolved selection may not be empty.
    QTest::newRow("zero members") << snapshotData(Json::array()) << kContract;
}

void TestDirectoryApi::selectionSnapshotsAreReadStrictly()
{
    QFETCH(Json, data);
    DirectoryService service;
    service.answerData(data);
    // The request just has to be valid. The accepted row returns staff 2 and 3 for a request
    // naming staff:1, so members are not matched against the request.
    QTEST(directoryFailureOf(service.api.selectionResolve(
              DirectorySelectionRequest::create({}, {}, {QStringLiteral("staff:1")}))),
          "expected");
}

void TestDirectoryApi::directoryRefusalsAreTyped_data()
{
    QTest::addColumn<Json>("envelope");
    QTest::addColumn<QString>("expected");
    // Completes the exception text for a refusal with a known directory code; each row supplies
    // the part after the kind.
    const auto rejected = [](const char* rest) {
        return QStringLiteral("IdentityApiException(kind: IdentityApiErrorKind.rejected, ")
               + QString::fromUtf8(rest) + QLatin1Char(')');
    };
    // This code must bring unique_total along, and the exception passes the number on.
    QTest::newRow("too large")
        << Json{{"code", 46005}, {"data", {{"unique_total", 73}}}}
        << rejected("actionCode: 46005, directoryCode: DIRECTORY_SELECTION_TOO_LARGE, uniqueTotal: 73");
    // The same code with its count under another key, or with no data as in the next row, is a
    // broken reply and not a typed refusal.
    QTest::newRow("too large with another key")
        << Json{{"code", 46005}, {"data", {{"total", 73}}}} << kContract;
    QTest::newRow("too large without data") << Json{{"code", 46005}} << kContract;
    // An empty object counts as no data for a code that carries none, and so does null in the next
    // row.
    QTest::newRow("empty selection") << Json{{"code", 46006}, {"data", Json::object()}}
                                     << rejected("actionCode: 46006, directoryCode: EMPTY_SELECTION");
    QTest::newRow("not found, null data")
        << Json{{"code", 46004}, {"data", nullptr}, {"success", false}}
        << rejected("actionCode: 46004, directoryCode: DEPARTMENT_NOT_FOUND_OR_FORBIDDEN");
    // Unexpected content in data turns even a known refusal code into a contract failure.
    QTest::newRow("error with data") << Json{{"code", 46002}, {"data", {{"why", "x"}}}} << kContract;
    // A code outside the known set is not reported as a refusal.
    QTest::newRow("unknown code") << Json{{"code", 1}} << kContract;
    // A rejected session has a kind of its own and no directoryCode, so callers can tell it from a
    // directory refusal.
    QTest::newRow("session rejected")
        << Json{{"code", 46101}}
        << QStringLiteral("IdentityApiException(kind: IdentityApiErrorKind.unauthorized, actionCode: 46101)");
}

void TestDirectoryApi::directoryRefusalsAreTyped()
{
    QFETCH(Json, envelope);
    DirectoryService service;
    // The envelope goes out unwrapped, because these rows set the code themselves.
    service.answerEnvelope(envelope);
    QTEST(directoryFailureOf(service.api.selectionResolve(
              DirectorySelectionRequest::create({}, {}, {QStringLiteral("staff:1")}))),
          "expected");
}

QTEST_MAIN(TestDirectoryApi)
#include "tst_directory_api.moc"
