/*
 * Replaces the user centre's network calls with ones the test controls, so each step of a login
 * can be held, answered or failed on purpose. The coordinator calls the operations of
 * FakeUserCentre, which trace the call, create a PendingCall and return a task that ends when that
 * call is answered. Answers come from a queue scripted before the call, or later through
 * waiting(); logouts are settled by logoutMode instead. GarmentLoginFixture puts a real
 * coordinator on top and notes its phase at each changed signal, and outcomeOf() turns a finished
 * task into one line to compare.
 */
#pragma once

#include "state/garment/garment_login_coordinator.h"

#include "net/sign_in_test_setup.h"
#include "test_wait.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// Shared by the garment login coordinator's test files: a scripted user centre whose calls wait
// until the test answers them, and a coordinator over it.
namespace vandrel::testing::garment_login {

using Phase = GarmentLoginPhase;

inline CustomerSession customerSession(const QString& id, std::optional<qint64> tenantId = std::nullopt)
{
    // Only the session id and the tenant vary; guid and saasId are fixed, so two sessions built
    // with the same arguments have equal fields.
    return CustomerSession::create(
        CustomerSession{.sessionId = id, .guid = 7, .saasId = 29, .tenantId = tenantId});
}

inline CustomerTenant customerTenant(qint64 id, qint64 type)
{
    // The serial number follows from the id: tenant 3 gets "E3".
    return CustomerTenant::create(CustomerTenant{
        .tenantId = id, .enterpriseSn = QStringLiteral("E%1").arg(id), .bizProductType = type});
}

// Tenants numbered from 1 with the given product numbers.
inline QList<CustomerTenant> tenantsOf(const QList<qint64>& types)
{
    QList<CustomerTenant> tenants;
    for (int i = 0; i < types.size(); ++i)
        tenants.append(customerTenant(i + 1, types.at(i)));
    return tenants;
}

inline QList<qint64> idsOf(const QList<CustomerTenant>& tenants)
{
    QList<qint64> ids;
    for (const CustomerTenant& tenant : tenants)
        ids.append(tenant.tenantId);
    return ids;
}

inline std::exception_ptr failure(const QString& kind)
{
    static const QHash<QString, CustomerApiFailureKind> kinds = {
        {"unauthorized", CustomerApiFailureKind::unauthorized},
        {"unavailable", CustomerApiFailureKind::unavailable},
        {"rateLimited", CustomerApiFailureKind::rateLimited},
        {"badResponse", CustomerApiFailureKind::badResponse},
    };
    // The name must be one of the four above, because QHash::value() answers an unknown key with a
    // default value and not with an error.
    return std::make_exception_ptr(CustomerApiException(kinds.value(kind)));
}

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
        // Stored before finish(), because the signal can resume the waiting coroutine at once and
        // it reads the value straight away.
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
        // Set before the signal goes out: code resumed by it, or arriving later, must already see
        // the call as answered.
        done = true;
        Q_EMIT finished();
    }
};

inline QCoro::Task<> answerOf(QPointer<PendingCall> call)
{
    // An answered call has sent its signal already, and waiting for it now would never end.
    // Scripted answers and logouts take this path.
    if (!call->done)
        co_await qCoro(call.data(), &PendingCall::finished);
    // The error is checked after the wait and thrown into whoever awaits the task, as a failed
    // request would be.
    if (call->error)
        std::rethrow_exception(call->error);
}

inline QCoro::Task<CustomerSession> sessionAnswerOf(QPointer<PendingCall> call)
{
    co_await answerOf(call);
    // The call must have been answered with a session; the plain succeed() leaves this optional
    // empty.
    co_return *call->session;
}

inline QCoro::Task<QList<CustomerTenant>> tenantsAnswerOf(QPointer<PendingCall> call)
{
    co_await answerOf(call);
    // Here the plain succeed() is enough and stands for an empty list.
    co_return call->tenants;
}

// The user centre as the coordinator sees it. Every call is traced ("login", "listTenants
// s-1", "selectTenant s-1 2", "logout s-1", "sendCaptcha") and waits until the test answers it,
// unless an answer was scripted for its operation beforehand. Logouts succeed at once unless
// told otherwise.
class FakeUserCentre {
public:
    using Answer = std::function<void(PendingCall&)>;
    // With throwsAtOnce the exception leaves the logout call itself, before there is a task. The
    // two failing modes throw from the returned task instead, failsOtherwise with a type that is
    // not CustomerApiException.
    enum class LogoutMode { succeeds, throwsAtOnce, failsLater, failsOtherwise };

    void script(const QString& operation, Answer answer)
    {
        // Answers for one operation queue up and are used in order, one per call, so two logins
        // need two scripts.
        m_scripts[operation].push_back(std::move(answer));
    }

    GarmentLoginOperations operations()
    {
        // The lambdas keep a pointer to this object, so it has to stay at its address for as long
        // as the coordinator may call them.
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
                    // Traced before the mode is looked at, so even a logout that throws at once
                    // leaves its line.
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
                    // Logouts are owned like other calls but not entered in m_waiting, so
                    // waiting("logout") finds nothing.
                    QPointer<PendingCall> pointer(call.get());
                    m_calls.push_back(std::move(call));
                    return answerOf(pointer);
                },
        };
    }

    // The latest call of `operation` still waiting for its answer.
    PendingCall* waiting(const QString& operation) const
    {
        // Entries stay in the list after they are answered, so the search skips finished calls and
        // goes from the newest back. Of two open logins it returns the second.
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
            // Taken off the queue before it runs, so an answer that scripts another one for the
            // same operation does not disturb it.
            const Answer answer = std::move(scripted.front());
            scripted.pop_front();
            // The call is answered before start() returns, so the task built on it finds it done
            // and does not wait.
            answer(*pointer);
        }
        return pointer;
    }

    // Owns every call until the fake goes away, which keeps the plain pointers in m_waiting valid.
    // Growing the vector moves the owners, not the calls.
    std::vector<std::unique_ptr<PendingCall>> m_calls;
    std::vector<std::pair<QString, PendingCall*>> m_waiting;
    QHash<QString, std::deque<Answer>> m_scripts;
};

inline FakeUserCentre::Answer succeedWith(CustomerSession session)
{
    // The session is captured by copy, since the answer runs later, when the operation is called.
    return [session](PendingCall& call) { call.succeed(session); };
}

inline FakeUserCentre::Answer succeedWith(QList<CustomerTenant> tenants)
{
    return [tenants](PendingCall& call) { call.succeed(tenants); };
}

inline FakeUserCentre::Answer failWith(const QString& kind)
{
    return [kind](PendingCall& call) { call.fail(failure(kind)); };
}

// The outcome of a login or selection as one line: "selection required", "selected <tenant>
// <session>", "none", or "failed <kind>".
template <typename T> QString describe(const std::optional<T>& result)
{
    if (!result)
        return QStringLiteral("none");
    // Has to be decided at compile time: a GarmentLoginResult is a variant without tenant or
    // session members, so the other branch would not compile for it.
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
        // Only CustomerApiException becomes text. Any other exception passes through to the test,
        // so an unexpected failure is not mistaken for an outcome.
        return describe(awaitTask(std::move(task)));
    } catch (const CustomerApiException& error) {
        return QStringLiteral("failed ") + customerApiFailureKindName(error.kind());
    }
}

// A coordinator over a fake user centre, with every notification's phase on record.
struct GarmentLoginFixture {
    GarmentLoginFixture()
        : coordinator(GarmentLoginCoordinator::withOperations(centre.operations()))
    {
        // The coordinator is also the context object, so the connection ends with it. The lambda
        // holds the fixture's address, which means a fixture must not be moved or copied.
        QObject::connect(coordinator.get(), &GarmentLoginCoordinator::changed, coordinator.get(),
                         [this] { notified << coordinator->phaseName(); });
    }

    // A login that ends waiting for the user's choice among `types`.
    void loginToChoice(const QList<qint64>& types)
    {
        // Both answers are queued before login() is called, so the login runs through to the
        // choice without further help from the test.
        centre.script(QStringLiteral("login"), succeedWith(customerSession(QStringLiteral("s-1"))));
        centre.script(QStringLiteral("listTenants"), succeedWith(tenantsOf(types)));
        const QString outcome =
            outcomeOf(coordinator->login(QStringLiteral("13800138000"), QStringLiteral("1")));
        QCOMPARE(outcome, QStringLiteral("selection required"));
        // Cleared so that a test sees only the calls and phases that follow the login.
        centre.trace.clear();
        notified.clear();
    }

    QString sessionId() const
    {
        return coordinator->session() ? coordinator->session()->sessionId : QStringLiteral("none");
    }

    // Declared before the coordinator, so it is built first and destroyed last; the coordinator's
    // operations point into it.
    FakeUserCentre centre;
    std::unique_ptr<GarmentLoginCoordinator> coordinator;
    QStringList notified;
};

} // namespace vandrel::testing::garment_login
