#pragma once

#include "base/log/log.h"
#include "home_identity_flow_fixture.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>
#include <variant>

// Shared by the home page's sign-in completion tests: a sign-in started and watched without
// being awaited, the login page's lease, and what a page with nothing installed looks like.
namespace vandrel::testing {

inline const QString kSignInMemoryLine =
    QStringLiteral("W [auth] provider=%1 secure session persistence unavailable; using memory-only session");

// How a sign-in that was started and not awaited ended.
struct SignInRun {
    bool done = false;
    std::optional<BusinessAuthException> authFailure;
    bool otherFailure = false;
};

inline QCoro::Task<> signInRunTo(QCoro::Task<> task, std::shared_ptr<SignInRun> run)
{
    try {
        co_await std::move(task);
    } catch (const BusinessAuthException& error) {
        run->authFailure = error;
    } catch (...) {
        run->otherFailure = true;
    }
    run->done = true;
}

inline std::shared_ptr<SignInRun> startSignIn(QCoro::Task<> task)
{
    auto run = std::make_shared<SignInRun>();
    signInRunTo(std::move(task), run);
    return run;
}

inline QStringList signInLogLines(const QString& text)
{
    QStringList found;
    for (const QString& line : Log::pendingLinesForTesting()) {
        if (line.contains(text))
            found << line;
    }
    return found;
}

// The login page of `code` after the provider's stored sign-in was found missing: the lease the
// page was built with.
inline ProviderRuntimeLease signInLoginPageLease(HomeIdentityFlowFixture& fixture, BusinessProviderCode code)
{
    const ProviderSessionResolution resolution = fixture.resolve(code);
    if (std::holds_alternative<ProviderSessionAuthenticated>(resolution) || !fixture.guard.currentLease())
        qFatal("the login page did not show");
    fixture.forgetSteps();
    return *fixture.guard.currentLease();
}

inline void signInExpectNothingInstalled(const HomeIdentityMembers& identity)
{
    QVERIFY(!identity.providerContext);
    QVERIFY(!identity.credentialSource);
    QVERIFY(!identity.me);
    QVERIFY(!identity.storedSession);
    QVERIFY(!identity.principalNamespace);
    QVERIFY(!identity.serviceTokens);
}

} // namespace vandrel::testing
