#include "state/garment/garment_login_coordinator.h"

#include "net/customer/customer_user_center_client.h"
#include "net/sign_in_test_setup.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <functional>
#include <memory>

using Phase = GarmentLoginPhase;

namespace {

CustomerSession customerSession(const QString& id, std::optional<qint64> tenantId = std::nullopt)
{
    return CustomerSession::create(
        CustomerSession{.sessionId = id, .guid = 7, .saasId = 29, .tenantId = tenantId});
}

CustomerTenant customerTenant(qint64 id, qint64 type)
{
    return CustomerTenant::create(CustomerTenant{
        .tenantId = id, .enterpriseSn = QStringLiteral("E%1").arg(id), .bizProductType = type});
}

// Tenants numbered from 1 with the given product numbers.
QList<CustomerTenant> tenantsOf(const QList<qint64>& types)
{
    QList<CustomerTenant> tenants;
    for (int i = 0; i < types.size(); ++i)
        tenants.append(customerTenant(i + 1, types.at(i)));
    return tenants;
}

QList<qint64> idsOf(const QList<CustomerTenant>& tenants)
{
    QList<qint64> ids;
    for (const CustomerTenant& tenant : tenants)
        ids.append(tenant.tenantId);
    return ids;
}

std::exception_ptr failure(const QString& kind)
{
    static const QHash<QString, CustomerApiFailureKind> kinds = {
        {"unauthorized", CustomerApiFailureKind::unauthorized},
        {"unavailable", CustomerApiFailureKind::unavailable},
        {"rateLimited", CustomerApiFailureKind::rateLimited},
        {"badResponse", CustomerApiFailureKind::badResponse},
    };
    return std::make_exception_ptr(CustomerApiException(kinds.value(kind)));
}

} // namespace

// One call the coordinator made to the user centre, answered when the test says so.
class PendingCall : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::exception_ptr error;
    std::optional<CustomerSession> session;
    QList<CustomerTenant> tenants;

    void succeed() { finish(); }
    void succeed(const CustomerSession& value)
    {
        session = value;
        finish();
    }
    void succeed(const QList<CustomerTenant>& value)
    {
        tenants = value;
        finish();
    }
    void fail(std::exception_ptr value)
    {
        error = std::move(value);
        finish();
    }

Q_SIGNALS:
    void finished();

private:
    void finish()
    {
        done = true;
        Q_EMIT finished();
    }
};

namespace {

QCoro::Task<> answerOf(QPointer<PendingCall> call)
{
    if (!call->done)
        co_await qCoro(call.data(), &PendingCall::finished);
    if (call->error)
        std::rethrow_exception(call->error);
}

QCoro::Task<CustomerSession> sessionAnswerOf(QPointer<PendingCall> call)
{
    co_await answerOf(call);
    co_return *call->session;
}

QCoro::Task<QList<CustomerTenant>> tenantsAnswerOf(QPointer<PendingCall> call)
{
    co_await answerOf(call);
    co_return call->tenants;
}

// The user centre as the coordinator sees it. Every call is traced ("login", "listTenants
// s-1", "selectTenant s-1 2", "logout s-1", "sendCaptcha") and waits until the test answers it,
// unless an answer was scripted for its operation beforehand. Logouts succeed at once unless
// told otherwise.
class FakeUserCentre {
public:
    using Answer = std::function<void(PendingCall&)>;
    enum class LogoutMode { succeeds, throwsAtOnce, failsLater, failsOtherwise };

    void script(const QString& operation, Answer answer)
    {
        m_scripts[operation].push_back(std::move(answer));
    }

    GarmentLoginOperations operations()
    {
        return GarmentLoginOperations{
            .sendCaptcha = [this](QString) { return answerOf(start(QStringLiteral("sendCaptcha"))); },
            .login = [this](QString, QString) { return sessionAnswerOf(start(QStringLiteral("login"))); },
            .listTenants =
                [this](CustomerSession session) {
                    return tenantsAnswerOf(start(QStringLiteral("listTenants"), session.sessionId));
                },
            .selectTenant =
                [this](CustomerSession session, qint64 tenantId) {
                    return sessionAnswerOf(
                        start(QStringLiteral("selectTenant"),
                              session.sessionId + QLatin1Char(' ') + QString::number(tenantId)));
                },
            .logout =
                [this](CustomerSession session) {
                    trace << QStringLiteral("logout ") + session.sessionId;
                    if (logoutMode == LogoutMode::throwsAtOnce)
                        throw CustomerApiException(CustomerApiFailureKind::unavailable);
                    auto call = std::make_unique<PendingCall>();
                    if (logoutMode == LogoutMode::failsLater)
                        call->fail(failure("unavailable"));
                    else if (logoutMode == LogoutMode::failsOtherwise)
                        call->fail(std::make_exception_ptr(std::runtime_error("socket gone")));
                    else
                        call->succeed();
                    QPointer<PendingCall> pointer(call.get());
                    m_calls.push_back(std::move(call));
                    return answerOf(pointer);
                },
        };
    }

    // The latest call of `operation` still waiting for its answer.
    PendingCall* waiting(const QString& operation) const
    {
        for (auto it = m_waiting.rbegin(); it != m_waiting.rend(); ++it) {
            if (it->first == operation && !it->second->done)
                return it->second;
        }
        return nullptr;
    }

    QStringList trace;
    LogoutMode logoutMode = LogoutMode::succeeds;

private:
    QPointer<PendingCall> start(const QString& operation, const QString& argument = {})
    {
        trace << (argument.isEmpty() ? operation : operation + QLatin1Char(' ') + argument);
        auto call = std::make_unique<PendingCall>();
        QPointer<PendingCall> pointer(call.get());
        m_waiting.push_back({operation, call.get()});
        m_calls.push_back(std::move(call));
        std::deque<Answer>& scripted = m_scripts[operation];
        if (!scripted.empty()) {
            const Answer answer = std::move(scripted.front());
            scripted.pop_front();
            answer(*pointer);
        }
        return pointer;
    }

    std::vector<std::unique_ptr<PendingCall>> m_calls;
    std::vector<std::pair<QString, PendingCall*>> m_waiting;
    QHash<QString, std::deque<Answer>> m_scripts;
};

FakeUserCentre::Answer succeedWith(CustomerSession session)
{
    return [session](PendingCall& call) { call.succeed(session); };
}

FakeUserCentre::Answer succeedWith(QList<CustomerTenant> tenants)
{
    return [tenants](PendingCall& call) { call.succeed(tenants); };
}

FakeUserCentre::Answer failWith(const QString& kind)
{
    return [kind](PendingCall& call) { call.fail(failure(kind)); };
}

// The outcome of a login or selection as one line: "selection required", "selected <tenant>
// <session>", "none", or "failed <kind>".
template <typename T> QString describe(const std::optional<T>& result)
{
    if (!result)
        return QStringLiteral("none");
    if constexpr (std::is_same_v<T, GarmentLoginResult>) {
        if (std::holds_alternative<GarmentTenantSelectionRequired>(*result))
            return QStringLiteral("selection required");
        const auto& selected = std::get<GarmentLoginSelected>(*result);
        return QStringLiteral("selected %1 %2").arg(selected.tenant.tenantId).arg(selected.session.sessionId);
    } else {
        return QStringLiteral("selected %1 %2").arg(result->tenant.tenantId).arg(result->session.sessionId);
    }
}

template <typename T> QString outcomeOf(QCoro::Task<std::optional<T>> task)
{
    try {
        return describe(awaitTask(std::move(task)));
    } catch (const CustomerApiException& error) {
        return QStringLiteral("failed ") + customerApiFailureKindName(error.kind());
    }
}

// A coordinator over a fake user centre, with every notification's phase on record.
struct Fixture {
    Fixture()
        : coordinator(GarmentLoginCoordinator::withOperations(centre.operations()))
    {
        QObject::connect(coordinator.get(), &GarmentLoginCoordinator::changed, coordinator.get(),
                         [this] { notified << coordinator->phaseName(); });
    }

    // A login that ends waiting for the user's choice among `types`.
    void loginToChoice(const QList<qint64>& types)
    {
        centre.script(QStringLiteral("login"), succeedWith(customerSession(QStringLiteral("s-1"))));
        centre.script(QStringLiteral("listTenants"), succeedWith(tenantsOf(types)));
        const QString outcome =
            outcomeOf(coordinator->login(QStringLiteral("13800138000"), QStringLiteral("1")));
        QCOMPARE(outcome, QStringLiteral("selection required"));
        centre.trace.clear();
        notified.clear();
    }

    QString sessionId() const
    {
        return coordinator->session() ? coordinator->session()->sessionId : QStringLiteral("none");
    }

    FakeUserCentre centre;
    std::unique_ptr<GarmentLoginCoordinator> coordinator;
    QStringList notified;
};

} // namespace

class TestGarmentLoginCoordinator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { drainEvents(); }

    void loginOutcomes_data()
    {
        QTest::addColumn<QString>("loginFailure");
        QTest::addColumn<QString>("listingFailure");
        QTest::addColumn<QList<qint64>>("types");
        QTest::addColumn<QString>("selectFailure");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("notified");
        QTest::addColumn<QStringList>("trace");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QList<qint64>>("tenants");

        QTest::newRow("several eligible")
            << ""
            << "" << QList<qint64>{2, 8, 5} << ""
            << "selection required" << QStringList{"authenticating", "awaitingTenant"}
            << QStringList{"login", "listTenants s-1"} << "s-1" << QList<qint64>{1, 2};
        QTest::newRow("one eligible is selected at once")
            << ""
            << "" << QList<qint64>{5, 2} << ""
            << "selected 2 s-1b" << QStringList{"authenticating", "selectingTenant", "selected"}
            << QStringList{"login", "listTenants s-1", "selectTenant s-1 2"} << "s-1b" << QList<qint64>{2};
        QTest::newRow("nothing eligible")
            << ""
            << "" << QList<qint64>{5, 9} << ""
            << "failed unsupportedBusinessProduct" << QStringList{"authenticating", "idle"}
            << QStringList{"login", "listTenants s-1", "logout s-1"} << "none" << QList<qint64>{};
        QTest::newRow("no tenant at all")
            << ""
            << "" << QList<qint64>{} << ""
            << "failed unsupportedBusinessProduct" << QStringList{"authenticating", "idle"}
            << QStringList{"login", "listTenants s-1", "logout s-1"} << "none" << QList<qint64>{};
        QTest::newRow("login refused") << "unauthorized"
                                       << "" << QList<qint64>{} << ""
                                       << "failed unauthorized" << QStringList{"authenticating", "idle"}
                                       << QStringList{"login"} << "none" << QList<qint64>{};
        QTest::newRow("listing fails")
            << ""
            << "unavailable" << QList<qint64>{} << ""
            << "failed unavailable" << QStringList{"authenticating", "idle"}
            << QStringList{"login", "listTenants s-1", "logout s-1"} << "none" << QList<qint64>{};
        QTest::newRow("automatic selection fails")
            << ""
            << "" << QList<qint64>{8} << "rateLimited"
            << "failed rateLimited" << QStringList{"authenticating", "selectingTenant", "idle"}
            << QStringList{"login", "listTenants s-1", "selectTenant s-1 1", "logout s-1"} << "none"
            << QList<qint64>{};
    }

    void loginOutcomes()
    {
        QFETCH(QString, loginFailure);
        QFETCH(QString, listingFailure);
        QFETCH(QList<qint64>, types);
        QFETCH(QString, selectFailure);
        QFETCH(QString, outcome);
        QFETCH(QStringList, notified);
        QFETCH(QStringList, trace);
        QFETCH(QString, session);
        QFETCH(QList<qint64>, tenants);

        Fixture fixture;
        FakeUserCentre& centre = fixture.centre;
        centre.script("login",
                      loginFailure.isEmpty() ? succeedWith(customerSession("s-1")) : failWith(loginFailure));
        centre.script("listTenants",
                      listingFailure.isEmpty() ? succeedWith(tenantsOf(types)) : failWith(listingFailure));
        const qint64 only = types.contains(2) ? types.indexOf(2) + 1 : 1;
        centre.script("selectTenant", selectFailure.isEmpty() ? succeedWith(customerSession("s-1b", only))
                                                              : failWith(selectFailure));

        QCOMPARE(outcomeOf(fixture.coordinator->login("13800138000", "1")), outcome);
        QCOMPARE(fixture.notified, notified);
        QCOMPARE(centre.trace, trace);
        QCOMPARE(fixture.coordinator->phaseName(), notified.last());
        QCOMPARE(fixture.sessionId(), session);
        QCOMPARE(idsOf(fixture.coordinator->tenants()), tenants);
    }

    void loginDropsTheSessionHeldBeforeIt_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("logout succeeds") << int(FakeUserCentre::LogoutMode::succeeds);
        QTest::newRow("logout throws at once") << int(FakeUserCentre::LogoutMode::throwsAtOnce);
        QTest::newRow("logout fails later") << int(FakeUserCentre::LogoutMode::failsLater);
        QTest::newRow("logout fails otherwise") << int(FakeUserCentre::LogoutMode::failsOtherwise);
    }

    void loginDropsTheSessionHeldBeforeIt()
    {
        QFETCH(int, mode);
        Fixture fixture;
        fixture.centre.logoutMode = FakeUserCentre::LogoutMode(mode);
        fixture.centre.script("login", succeedWith(customerSession("s-1")));
        fixture.centre.script("listTenants", succeedWith(tenantsOf({2})));
        fixture.centre.script("selectTenant", succeedWith(customerSession("s-1b", 1)));
        QCOMPARE(outcomeOf(fixture.coordinator->login("13800138000", "1")),
                 QStringLiteral("selected 1 s-1b"));
        // The bound session stays held until the next login.
        QCOMPARE(fixture.sessionId(), QStringLiteral("s-1b"));

        fixture.centre.trace.clear();
        fixture.notified.clear();
        fixture.centre.script("login", succeedWith(customerSession("s-2")));
        fixture.centre.script("listTenants", succeedWith(tenantsOf({2, 8})));
        QCOMPARE(outcomeOf(fixture.coordinator->login("13800138000", "1")),
                 QStringLiteral("selection required"));
        QCOMPARE(fixture.centre.trace, (QStringList{"logout s-1b", "login", "listTenants s-2"}));
        QCOMPARE(fixture.notified, (QStringList{"authenticating", "awaitingTenant"}));
        QCOMPARE(fixture.sessionId(), QStringLiteral("s-2"));
    }

    void userSelectionSucceedsOrLetsTheUserPickAgain()
    {
        Fixture fixture;
        fixture.loginToChoice({2, 2, 8});

        // Any tenant object with a listed id stands for the listed tenant.
        CustomerTenant picked = customerTenant(2, 2);
        picked.fullName = QStringLiteral("not what was listed");
        QCoro::Task<std::optional<GarmentLoginSelected>> first = fixture.coordinator->selectTenant(picked);
        QCOMPARE(fixture.coordinator->phase(), Phase::selectingTenant);
        QCOMPARE(fixture.centre.trace, QStringList{"selectTenant s-1 2"});
        fixture.centre.waiting("selectTenant")->fail(failure("unavailable"));
        QCOMPARE(outcomeOf(std::move(first)), QStringLiteral("failed unavailable"));
        QCOMPARE(fixture.coordinator->phase(), Phase::awaitingTenant);
        QCOMPARE(fixture.sessionId(), QStringLiteral("s-1"));
        QCOMPARE(idsOf(fixture.coordinator->tenants()), (QList<qint64>{1, 2, 3}));
        QCOMPARE(fixture.notified, (QStringList{"selectingTenant", "awaitingTenant"}));

        fixture.centre.script("selectTenant", succeedWith(customerSession("s-1b", 3)));
        const std::optional<GarmentLoginSelected> selected =
            awaitTask(fixture.coordinator->selectTenant(customerTenant(3, 8)));
        QVERIFY(selected);
        QCOMPARE(selected->tenant, fixture.coordinator->tenants().at(2));
        QCOMPARE(selected->session, customerSession("s-1b", 3));
        QCOMPARE(fixture.coordinator->phase(), Phase::selected);
        QCOMPARE(fixture.sessionId(), QStringLiteral("s-1b"));
        QCOMPARE(fixture.centre.trace, (QStringList{"selectTenant s-1 2", "selectTenant s-1 3"}));
    }

    void selectionOutsideTheChoiceIsRefused_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<qint64>("tenantId");
        QTest::newRow("idle") << "idle" << qint64(1);
        QTest::newRow("tenant not listed") << "choice" << qint64(9);
        QTest::newRow("tenant of an unknown product") << "choice" << qint64(3);
        QTest::newRow("already selected") << "selected" << qint64(1);
        QTest::newRow("selection running") << "selecting" << qint64(1);
    }

    void selectionOutsideTheChoiceIsRefused()
    {
        QFETCH(QString, situation);
        QFETCH(qint64, tenantId);
        Fixture fixture;
        if (situation != "idle")
            fixture.loginToChoice({2, 8, 5});
        if (situation == "selected") {
            fixture.centre.script("selectTenant", succeedWith(customerSession("s-1b", 2)));
            QVERIFY(awaitTask(fixture.coordinator->selectTenant(customerTenant(2, 8))));
        }
        std::optional<QCoro::Task<std::optional<GarmentLoginSelected>>> running;
        if (situation == "selecting")
            running = fixture.coordinator->selectTenant(customerTenant(2, 8));
        const QString phase = fixture.coordinator->phaseName();
        const QString session = fixture.sessionId();
        const QStringList trace = fixture.centre.trace;
        fixture.notified.clear();

        QCOMPARE(outcomeOf(fixture.coordinator->selectTenant(customerTenant(tenantId, 2))),
                 QStringLiteral("failed unsupportedBusinessProduct"));
        QCOMPARE(fixture.coordinator->phaseName(), phase);
        QCOMPARE(fixture.sessionId(), session);
        QCOMPARE(fixture.centre.trace, trace);
        QVERIFY(fixture.notified.isEmpty());
        if (running) {
            fixture.centre.waiting("selectTenant")->succeed(customerSession("s-1b", 2));
            QCOMPARE(outcomeOf(std::move(*running)), QStringLiteral("selected 2 s-1b"));
        }
    }

    void resetAbandonsWhateverIsWaiting_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QStringList>("trace");
        QTest::addColumn<QString>("answer");
        QTest::newRow("login") << "login" << QStringList{"login", "logout s-1"} << "s-1";
        QTest::newRow("login failing") << "login" << QStringList{"login"} << "";
        QTest::newRow("listing") << "listTenants" << QStringList{"login", "listTenants s-1", "logout s-1"}
                                 << "tenants";
        QTest::newRow("listing failing")
            << "listTenants" << QStringList{"login", "listTenants s-1", "logout s-1"} << "";
        // The held session is logged out by the reset, the bound one when it arrives.
        QTest::newRow("automatic selection")
            << "automatic"
            << QStringList{"login", "listTenants s-1", "selectTenant s-1 1", "logout s-1", "logout s-1b"}
            << "s-1b";
        QTest::newRow("automatic selection failing")
            << "automatic" << QStringList{"login", "listTenants s-1", "selectTenant s-1 1", "logout s-1"}
            << "";
        QTest::newRow("user selection")
            << "user" << QStringList{"selectTenant s-1 2", "logout s-1", "logout s-1b"} << "s-1b";
    }

    void resetAbandonsWhateverIsWaiting()
    {
        QFETCH(QString, stage);
        QFETCH(QStringList, trace);
        QFETCH(QString, answer);
        Fixture fixture;
        QCoro::Task<std::optional<GarmentLoginResult>> login;
        QCoro::Task<std::optional<GarmentLoginSelected>> selection;
        QString waitingOn = QStringLiteral("selectTenant");
        if (stage == "user") {
            fixture.loginToChoice({2, 8});
            selection = fixture.coordinator->selectTenant(customerTenant(2, 8));
        } else {
            if (stage != "login")
                fixture.centre.script("login", succeedWith(customerSession("s-1")));
            if (stage == "automatic")
                fixture.centre.script("listTenants", succeedWith(tenantsOf({2})));
            else
                waitingOn = stage;
            login = fixture.coordinator->login("13800138000", "1");
        }
        PendingCall* waiting = fixture.centre.waiting(waitingOn);
        QVERIFY(waiting);
        fixture.notified.clear();

        awaitTask(fixture.coordinator->reset());
        QCOMPARE(fixture.coordinator->phase(), Phase::idle);
        QCOMPARE(fixture.notified, QStringList{"idle"});
        if (answer.isEmpty())
            waiting->fail(failure("unavailable"));
        else if (answer == "tenants")
            waiting->succeed(tenantsOf({2, 8}));
        else
            waiting->succeed(customerSession(
                answer, stage == "login" ? std::nullopt : std::optional<qint64>(stage == "user" ? 2 : 1)));

        // The abandoned call ends without a result, failures dropped, and touches nothing.
        const QString outcome =
            stage == "user" ? outcomeOf(std::move(selection)) : outcomeOf(std::move(login));
        QCOMPARE(outcome, QStringLiteral("none"));
        QCOMPARE(fixture.centre.trace, trace);
        QCOMPARE(fixture.coordinator->phase(), Phase::idle);
        QCOMPARE(fixture.sessionId(), QStringLiteral("none"));
        QVERIFY(fixture.coordinator->tenants().isEmpty());
        QCOMPARE(fixture.notified, QStringList{"idle"});
    }

    void sendingACodeSupersedesALogin()
    {
        Fixture fixture;
        fixture.centre.script("login", succeedWith(customerSession("s-1")));
        QCoro::Task<std::optional<GarmentLoginResult>> login = fixture.coordinator->login("13800138000", "1");
        fixture.centre.script("sendCaptcha", [](PendingCall& call) { call.succeed(); });
        awaitTask(fixture.coordinator->sendCaptcha("13800138000"));
        QCOMPARE(fixture.notified, (QStringList{"authenticating", "authenticating", "authenticating"}));

        fixture.centre.waiting("listTenants")->succeed(tenantsOf({2, 8}));
        QCOMPARE(outcomeOf(std::move(login)), QStringLiteral("none"));
        QCOMPARE(fixture.centre.trace,
                 (QStringList{"login", "listTenants s-1", "sendCaptcha", "logout s-1"}));
        // The code request changes no phase and the dropped login leaves it as it stands.
        QCOMPARE(fixture.coordinator->phase(), Phase::authenticating);
        QVERIFY(!fixture.coordinator->session());
        QVERIFY(fixture.coordinator->tenants().isEmpty());

        // A login failure that arrives after a code request is dropped too.
        QCoro::Task<std::optional<GarmentLoginResult>> refused =
            fixture.coordinator->login("13800138000", "2");
        fixture.centre.script("sendCaptcha", [](PendingCall& call) { call.succeed(); });
        awaitTask(fixture.coordinator->sendCaptcha("13800138000"));
        fixture.centre.waiting("login")->fail(failure("unauthorized"));
        QCOMPARE(outcomeOf(std::move(refused)), QStringLiteral("none"));
    }

    void codeRequestFailuresReachTheCallerUnlessSuperseded()
    {
        Fixture fixture;
        QCoro::Task<> current = fixture.coordinator->sendCaptcha("13800138000");
        QCOMPARE(fixture.notified, QStringList{"idle"});
        fixture.centre.waiting("sendCaptcha")->fail(failure("rateLimited"));
        try {
            awaitTask(std::move(current));
            QFAIL("the failure was not reported");
        } catch (const CustomerApiException& error) {
            QCOMPARE(error.kind(), CustomerApiFailureKind::rateLimited);
        }
        QCOMPARE(fixture.notified, (QStringList{"idle", "idle"}));

        QCoro::Task<> superseded = fixture.coordinator->sendCaptcha("13800138000");
        QCoro::Task<> newer = fixture.coordinator->sendCaptcha("13800138000");
        fixture.centre.waiting("sendCaptcha")->succeed();
        fixture.centre.waiting("sendCaptcha")->fail(failure("unavailable"));
        awaitTask(std::move(superseded));
        awaitTask(std::move(newer));
    }

    void aNewerLoginWinsOverAnOlderOne()
    {
        Fixture fixture;
        QCoro::Task<std::optional<GarmentLoginResult>> older = fixture.coordinator->login("13800138000", "1");
        PendingCall* olderLogin = fixture.centre.waiting("login");
        fixture.centre.script("login", succeedWith(customerSession("s-2")));
        fixture.centre.script("listTenants", succeedWith(tenantsOf({2, 8})));
        QCOMPARE(outcomeOf(fixture.coordinator->login("13800138000", "2")),
                 QStringLiteral("selection required"));

        olderLogin->succeed(customerSession("s-1"));
        QCOMPARE(outcomeOf(std::move(older)), QStringLiteral("none"));
        QCOMPARE(fixture.centre.trace, (QStringList{"login", "login", "listTenants s-2", "logout s-1"}));
        QCOMPARE(fixture.coordinator->phase(), Phase::awaitingTenant);
        QCOMPARE(fixture.sessionId(), QStringLiteral("s-2"));
    }

    void disposeEndsWorkInFlight()
    {
        Fixture fixture;
        fixture.centre.script("login", succeedWith(customerSession("s-1")));
        QCoro::Task<std::optional<GarmentLoginResult>> login = fixture.coordinator->login("13800138000", "1");
        fixture.notified.clear();
        fixture.coordinator->dispose();
        fixture.coordinator->dispose();
        QVERIFY(fixture.coordinator->isDisposed());

        fixture.centre.waiting("listTenants")->succeed(tenantsOf({2, 8}));
        QCOMPARE(outcomeOf(std::move(login)), QStringLiteral("none"));
        QCOMPARE(fixture.centre.trace, (QStringList{"login", "listTenants s-1", "logout s-1"}));

        // An ended coordinator calls nothing more and tells nobody.
        awaitTask(fixture.coordinator->sendCaptcha("13800138000"));
        QCOMPARE(outcomeOf(fixture.coordinator->login("13800138000", "1")), QStringLiteral("none"));
        awaitTask(fixture.coordinator->reset());
        QCOMPARE(fixture.centre.trace.size(), 3);
        QVERIFY(fixture.notified.isEmpty());
    }

    void aDestroyedCoordinatorStillLogsOutWhatArrives()
    {
        Fixture fixture;
        QCoro::Task<std::optional<GarmentLoginResult>> login = fixture.coordinator->login("13800138000", "1");
        fixture.coordinator.reset();
        fixture.centre.waiting("login")->succeed(customerSession("s-1"));
        QCOMPARE(outcomeOf(std::move(login)), QStringLiteral("none"));
        QCOMPARE(fixture.centre.trace, (QStringList{"login", "logout s-1"}));
    }

    void otherErrorsPassThroughAndLeaveTheState()
    {
        Fixture fixture;
        QCoro::Task<std::optional<GarmentLoginResult>> login = fixture.coordinator->login("13800138000", "1");
        fixture.centre.waiting("login")->fail(std::make_exception_ptr(std::logic_error("broken fake")));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, awaitTask(std::move(login)));
        QCOMPARE(fixture.coordinator->phase(), Phase::authenticating);
        QCOMPARE(fixture.notified, QStringList{"authenticating"});
        QCOMPARE(fixture.centre.trace, QStringList{"login"});
    }

    void drivesTheUserCentreClient()
    {
        FakeHttpServer server;
        server.setHandler([](const FakeHttpServer::Request& request) {
            const QString apiKey = request.formValue(QStringLiteral("apiKey"));
            Json data;
            if (apiKey == QLatin1String("nv-confc-nvUserAuthc-userCaptchaLogin")) {
                data = Json{{"guid", 7}, {"sessionId", "s-1"}, {"saasId", 29}};
            } else if (apiKey == QLatin1String("nv-confc-nvUserTenant-findAccessibleTenantsBySaas")) {
                Json entries = Json::array({Json{{"saasId", 29}, {"id", 11}, {"bizProductType", 8}},
                                            Json{{"saasId", 29}, {"id", 12}, {"bizProductType", 2}}});
                data = Json{{"count", 1},
                            {"total", 1},
                            {"rows", Json::array({Json{{"sn", "E1"}, {"nvTenants", entries}}})}};
            } else if (apiKey == QLatin1String("nv-confc-nvAuthc-selectTenant")) {
                data =
                    Json{{"guid", 7}, {"sessionId", "s-1"}, {"saasId", 29}, {"tenantId", 12}, {"_cid", "c"}};
            } else {
                return Reply::json(200, R"({"code":0})");
            }
            return Reply::json(200, Json{{"code", 0}, {"data", data}});
        });
        GarmentLoginCoordinator coordinator(CustomerUserCenterClient(server.url("/confc/").toString()));
        QSignalSpy changed(&coordinator, &GarmentLoginCoordinator::changed);
        const std::optional<GarmentLoginResult> login =
            awaitTask(coordinator.login(QStringLiteral("13800138000"), QStringLiteral("1234")));
        QVERIFY(login && std::holds_alternative<GarmentTenantSelectionRequired>(*login));
        QVERIFY(coordinator.isAwaitingTenant());
        QCOMPARE(coordinator.tenantCount(), 2);
        const std::optional<GarmentLoginSelected> selected =
            awaitTask(coordinator.selectTenant(coordinator.tenants().at(1)));
        QVERIFY(selected);
        QCOMPARE(selected->session.cid, std::optional<QString>(QStringLiteral("c")));
        QCOMPARE(coordinator.property("phase").value<Phase>(), Phase::selected);
        QCOMPARE(changed.size(), 4);
        awaitTask(coordinator.reset());

        QStringList apiKeys;
        for (const FakeHttpServer::Request& request : server.requests())
            apiKeys << request.formValue(QStringLiteral("apiKey"));
        QCOMPARE(apiKeys, (QStringList{"nv-confc-nvUserAuthc-userCaptchaLogin",
                                       "nv-confc-nvUserTenant-findAccessibleTenantsBySaas",
                                       "nv-confc-nvAuthc-selectTenant", "nv-confc-nvAuthc-logout"}));
    }
};

QTEST_GUILESS_MAIN(TestGarmentLoginCoordinator)
#include "tst_garment_login_coordinator.moc"
