#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QEvent>
#include <QTest>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Waiting in tests that talk to real loopback sockets, where FakeClock::advance() cannot
// make things happen: the kernel has to move the bytes. The time-outs here are bounds
// against a hanging test, never measurements; speed belongs in bench/.
namespace vandrel::testing {

inline constexpr std::chrono::milliseconds kDefaultWaitBound{10000};

// Runs the event loop, deferred deletions included, until `predicate` holds. False when the
// bound passed first.
template <typename Predicate>
[[nodiscard]] bool waitFor(Predicate predicate, std::chrono::milliseconds bound = kDefaultWaitBound)
{
    return QTest::qWaitFor(std::move(predicate), int(bound.count()));
}

// Runs whatever is queued now (posted events, deferred deletions, resumed coroutines) without
// waiting for anything new.
inline void drainEvents()
{
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

namespace detail {

template <typename T> struct TaskOutcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> collectOutcome(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace(true);
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

// Runs the event loop until `task` has finished and gives its result (or rethrows its
// exception). Throws std::runtime_error when the bound passes first, which Qt Test reports
// as a failure of the running test function.
template <typename T> T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds bound = kDefaultWaitBound)
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::collectOutcome(std::move(task), outcome);
    if (!waitFor([&outcome] { return outcome->done; }, bound))
        throw std::runtime_error("the awaited task did not finish within its bound");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace vandrel::testing
