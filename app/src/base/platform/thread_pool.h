#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vandrel {

namespace detail {

template <typename T> struct ThreadPoolWorkOutcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

// Resumes the awaiting coroutine from the event loop of its own thread once the future has
// finished, even when it finished before the await: the caller never runs on past the await
// synchronously, whatever the pool's timing.
//
// Holds a plain pointer (the future lives in the awaiting frame): GCC 12 mishandles the
// destruction of awaiter temporaries that own resources.
template <typename T> struct ThreadPoolWorkAwaiter {
    QFuture<T>* future;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto* watcher = new QFutureWatcher<T>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, awaiting] {
            watcher->deleteLater();
            awaiting.resume();
        });
        watcher->setFuture(*future);
    }
    // The one result is moved out, not copied: a decoded reply of ten thousand rooms would
    // otherwise be copied on the UI thread, and a move-only result could not come back at all.
    T await_resume() const { return future->takeResult(); }
};

} // namespace detail

// Runs `work` on Qt's global thread pool and resumes the awaiting coroutine on a later turn of
// its own thread's event loop with what `work` returned or threw. For blocking work (fsynced
// writes, large encodes and decodes, copies, folder listings, clean-ups) that must not stall the
// UI thread.
//
// `work` must be self-contained: it takes plain values (paths, limits, lists), returns a plain
// value (moved back, so it may be move-only) and touches no QObject of the calling thread, nor
// anything its caller may free meanwhile. The caller checks its own object after the co_await
// like after any other.
template <typename Work, typename T = std::invoke_result_t<Work&>> QCoro::Task<T> runOnThreadPool(Work work)
{
    using Outcome = detail::ThreadPoolWorkOutcome<T>;
    // Exceptions travel in the outcome: QtConcurrent carries only QException subclasses.
    QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                outcome.value.emplace(true);
            } else {
                outcome.value.emplace(work());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await detail::ThreadPoolWorkAwaiter<Outcome>{&future};
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome.value);
}

} // namespace vandrel
