#include "net/identity/quorlin_identity_api.h"
#include "net/im/im_client.h"
#include "net/signin/crm_sign_in_client.h"
#include "net/token/service_token_cache.h"
#include "records/identity/login_result.h"
#include "records/im/im_agent_records.h"
#include "records/im/im_room_records.h"
#include "standin_services.h"
#include "test_wait.h"

#include <QFile>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vandrel;
using vandrel::standin::StandinServices;
using vandrel::testing::awaitTask;

// The company directory and the conversations the people picker starts, as the program's own
// identity and IM clients meet them at the stand-ins: every answer decodes with the records
// the program reads from real servers.
class TestStandinDirectory : public QObject {
    Q_OBJECT

private:
    // Declared first and so destroyed last: the folder with ca.pem outlives the services that were
    // given its path.
    QTemporaryDir m_dir;
    std::unique_ptr<StandinServices> m_services;
    // Empty until the sign-in in initTestCase succeeds; identity() dereferences it unchecked,
    // which holds because Qt Test skips the test slots when initTestCase fails.
    std::optional<StoredAppSession> m_session;
    // Must outlive m_im, which is handed a raw pointer to it; the declaration order keeps that
    // even when cleanupTestCase has not run.
    std::unique_ptr<ServiceTokenCache> m_tokens;
    std::shared_ptr<ImClient> m_im;

    QuorlinIdentityApi identity() const
    {
        return QuorlinIdentityApi(m_session->appSession, m_session->identityApiUrl);
    }

    static QStringList namesOf(const QList<DirectoryDepartment>& departments)
    {
        QStringList names;
        for (const DirectoryDepartment& department : departments)
            names.append(department.name);
        return names;
    }

    // Turns a refusal into a comparable value: the directory code of the exception, or nullopt
    // when the task completes. A selection that wrongly succeeds therefore fails the comparison,
    // while other exceptions pass through to the caller.
    static std::optional<QString> directoryCodeOf(QCoro::Task<DirectorySelectionSnapshot> task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const IdentityApiException& error) {
            return error.directoryCode();
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The port is not fixed here, so later code asks origin() for the address instead of
        // assuming one.
        m_services = std::make_unique<StandinServices>(
            StandinServices::Options{.port = 0, .caFile = m_dir.filePath(QStringLiteral("ca.pem"))});
        QString error;
        QVERIFY2(m_services->start(&error), qPrintable(error));
        QFile ca(m_dir.filePath(QStringLiteral("ca.pem")));
        QVERIFY(ca.open(QIODevice::ReadOnly));
        // This has to precede the first client, since only connections made afterwards pick up the
        // new default. setCaCertificates replaces the list, so the system's roots no longer count
        // in this process.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(configuration);

        const CrmSignInClient client(m_services->origin());
        // The captcha is requested before the login and for the same number; the code passed to
        // login is a fixed one, so nothing has to be read from a message.
        awaitTask(client.sendCaptcha(QStringLiteral("13900000001")));
        m_session = StoredAppSession::fromLoginResult(
            awaitTask(client.login(QStringLiteral("13900000001"), QStringLiteral("246810"))));
        // Stops the setup here when the login result yields no session, before the lines below
        // dereference it.
        QVERIFY(m_session.has_value());
        m_tokens = sharedServiceTokenCache(
            std::make_shared<const QuorlinIdentityApi>(m_session->appSession, m_session->identityApiUrl),
            m_session->me);
        // The client gets the cache as a plain pointer and does not own it.
        m_im = ImClient::bearer(m_services->origin() + QStringLiteral("/im"), RoomClientMetadata::fallback(),
                                m_tokens.get());
    }

    void cleanupTestCase()
    {
        // Users go before what they use: the IM client before the cache it points to, and the
        // services last, while nothing built here still needs them.
        m_im.reset();
        m_tokens.reset();
        m_services.reset();
    }

    // One search serves both kinds of text: a single character of a name finds staff 1006, a full
    // phone number finds its owner, and a text without a match gives an empty list, not an
    // exception.
    void peopleByNameOrPhone()
    {
        const QList<DirectoryPerson> byName = awaitTask(identity().directorySearch(QStringLiteral("赵")));
        QCOMPARE(byName.size(), 1);
        QCOMPARE(byName.front().staffId, 1006);
        QCOMPARE(byName.front().departmentName, QStringLiteral("设计中心"));
        const QList<DirectoryPerson> byPhone =
            awaitTask(identity().directorySearch(QStringLiteral("13900000003")));
        QCOMPARE(byPhone.size(), 1);
        QCOMPARE(byPhone.front().name, QStringLiteral("陈刚"));
        QVERIFY(awaitTask(identity().directorySearch(QStringLiteral("不存在"))).isEmpty());
    }

    // With neither text nor parent the search gives the root alone; with a parent id it gives that
    // department's children, in a fixed order; with a text it reaches deeper levels. Each path
    // runs from the root to the department itself, so 针织组 has three parts.
    void departmentsFromTheRootDown()
    {
        const DirectoryDepartmentPage root = awaitTask(identity().departmentSearch(
            DirectoryDepartmentSearchRequest::create(std::nullopt, std::nullopt)));
        QCOMPARE(namesOf(root.departments), QStringList{"演示服装行"});
        const DirectoryDepartmentPage company = awaitTask(identity().departmentSearch(
            DirectoryDepartmentSearchRequest::create(std::nullopt, QStringLiteral("d-company"))));
        QCOMPARE(namesOf(company.departments), (QStringList{"面料采购部", "设计中心", "仓储物流部"}));
        QCOMPARE(company.departments.front().path, (QStringList{"演示服装行", "面料采购部"}));
        const DirectoryDepartmentPage found = awaitTask(identity().departmentSearch(
            DirectoryDepartmentSearchRequest::create(QStringLiteral("针织"), std::nullopt)));
        QCOMPARE(found.departments.front().path, (QStringList{"演示服装行", "面料采购部", "针织组"}));
        // A call that returns normally runs on into QFAIL; the test passes only through the catch,
        // and only with this exact code.
        try {
            awaitTask(identity().departmentSearch(
                DirectoryDepartmentSearchRequest::create(std::nullopt, QStringLiteral("d-missing"))));
            QFAIL("an unknown department was listed");
        } catch (const IdentityApiException& error) {
            QCOMPARE(error.directoryCode(), QStringLiteral("DEPARTMENT_NOT_FOUND_OR_FORBIDDEN"));
        }
    }

    void selectionsResolveIntoMembers()
    {
        // The second list takes people out and the third adds them: staff:1003 is missing from the
        // result and staff:1009 is present, leaving 1002, 1004 and 1005 from the department.
        const DirectorySelectionSnapshot fabric =
            awaitTask(identity().selectionResolve(DirectorySelectionRequest::create(
                {DirectoryDepartmentSelection::create(QStringLiteral("d-fabric"), true)},
                {QStringLiteral("staff:1003")}, {QStringLiteral("staff:1009")})));
        QStringList principals;
        for (const DirectorySelectionMember& member : fabric.members)
            principals.append(member.principal);
        QCOMPARE(principals, (QStringList{"staff:1002", "staff:1004", "staff:1005", "staff:1009"}));
        // The same department with the flag false gives two people, fewer than the three that
        // remained above even after one exclusion, so the flag decides whether deeper levels
        // count.
        const DirectorySelectionSnapshot direct =
            awaitTask(identity().selectionResolve(DirectorySelectionRequest::create(
                {DirectoryDepartmentSelection::create(QStringLiteral("d-fabric"), false)}, {})));
        QCOMPARE(direct.uniqueTotal, 2);
        // Excluding staff:1009 leaves d-logistics with nobody, and that is answered with an error,
        // not with an empty snapshot.
        QCOMPARE(directoryCodeOf(identity().selectionResolve(DirectorySelectionRequest::create(
                     {DirectoryDepartmentSelection::create(QStringLiteral("d-logistics"), false)},
                     {QStringLiteral("staff:1009")}))),
                 QStringLiteral("EMPTY_SELECTION"));
    }

    void conversationsThePickerStarts()
    {
        // Ensuring is repeatable: the first call makes the room and says so, the second returns
        // the same id with created false. The first check needs a run in which no earlier step
        // opened a room with staff:1006.
        const ImDirectRoom made = awaitTask(m_im->directEnsure(QStringLiteral("staff:1006")));
        QVERIFY(made.created);
        const ImDirectRoom found = awaitTask(m_im->directEnsure(QStringLiteral("staff:1006")));
        QCOMPARE(found.roomId, made.roomId);
        QVERIFY(!found.created);

        const QStringList members{QStringLiteral("staff:1006"), QStringLiteral("staff:1007"),
                                  QStringLiteral("staff:1008")};
        const ImCreatedRoom group = awaitTask(
            m_im->roomCreateHumanGroup(QStringLiteral("req-1"), members, QStringLiteral("赵婷、孙磊、吴芳")));
        // Repeating the request id req-1 must give back the first group; without that, a retried
        // request would leave two groups.
        const ImCreatedRoom again = awaitTask(
            m_im->roomCreateHumanGroup(QStringLiteral("req-1"), members, QStringLiteral("赵婷、孙磊、吴芳")));
        QCOMPARE(again.roomId, group.roomId);

        // Reads back the rooms made above, so it has to come after them. The direct room appears
        // under the other person's name, the group under the title it was given.
        const ImRoomListV2 list = awaitTask(m_im->roomListV2());
        QStringList titles;
        for (const ImRoomSummaryV2& room : list.rooms)
            titles.append(room.title);
        QVERIFY2(titles.contains(QStringLiteral("赵婷")), qPrintable(titles.join(u',')));
        QVERIFY(titles.contains(QStringLiteral("赵婷、孙磊、吴芳")));

        const ImAgentPage agents = awaitTask(m_im->agentList(std::nullopt, 20, QString()));
        QCOMPARE(agents.agents.size(), 3);
        QVERIFY(agents.agents.front().shared);
        const ImAgentDirectResult agentRoom =
            awaitTask(m_im->agentDirectEnsure(QStringLiteral("quote-helper")));
        // The room id is predictable, ending in the agent's id, so it can be compared as a whole.
        QCOMPARE(agentRoom.room.roomId, QStringLiteral("room-agent-direct-quote-helper"));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TestStandinDirectory)
#include "tst_standin_directory.moc"
