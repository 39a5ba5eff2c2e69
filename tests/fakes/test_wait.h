#pragma once

#include "guarded_test_object.h"
#include "wait_bounds.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEvent>
#include <QTest>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

// Waiting in tests that talk to real loopback sockets, where FakeClock::advance() cannot
// make things happen: the kernel has to move the bytes. The bounds (wait_bounds.h) guard
// against a hanging test, never measure it; speed belongs in bench/.
namespace vandrel::testing {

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
// exception). When the (scaled) bound passes first, the running test function fails there,
// at the caller's file and line, and ends; the test program goes on with its next case.
template <typename T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds bound = kDefaultWaitBound,
            const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::collectOutcome(std::move(task), outcome);
    if (!waitFor([&outcome] { return outcome->done; }, bound)) {
        const std::string message =
            "the awaited task did not finish within " + std::to_string(scaledBound(bound).count()) + " ms";
        abandonTest(message.c_str(), file, line);
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace vandrel::testing
