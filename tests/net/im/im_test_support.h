#pragma once

#include "base/log/log.h"
#include "net/token/service_token_cache.h"
#include "records/identity/service_token.h"
#include "records/im/im_errors.h"
#include "test_wait.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// Shared pieces of the IM client tests: a token source that hands out numbered tokens at once,
// and small probes for failures and log lines.
namespace vandrel::testing {

// Hands out "tok-1", "tok-2", ... for any audience, valid for an hour; or fails when told to.
class CountingTokenFetcher final : public ServiceTokenFetcher {
public:
    QCoro::Task<ServiceToken> fetch(QString audience) override
    {
        ++exchanges;
        if (failWith)
            throw std::runtime_error("token exchange refused");
        co_return ServiceToken{
            QStringLiteral("tok-%1").arg(exchanges), audience, 3600, {QStringLiteral("im.read")}};
    }

    int exchanges = 0;
    bool failWith = false;
};

// The ImApiException a task fails with; fails the running test when it succeeds or fails
// otherwise.
template <typename T> std::optional<ImApiException> imFailureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const ImApiException& error) {
        return error;
    } catch (const std::exception& error) {
        qWarning("unexpected failure: %s", error.what());
        return std::nullopt;
    }
    qWarning("the call succeeded");
    return std::nullopt;
}

// The logged lines holding `needle` (timestamps dropped: "W [im] message").
inline QStringList loggedLines(const QString& needle = {})
{
    QStringList found;
    for (const QString& line : Log::pendingLinesForTesting()) {
        const qsizetype start = line.indexOf(QLatin1Char(' '));
        const QString bare = start < 0 ? line : line.mid(start + 1);
        if (bare.contains(needle))
            found.append(bare);
    }
    return found;
}

} // namespace vandrel::testing
