#pragma once

// Work that would block the UI thread (decoding a large reply, an fsynced write) runs on Qt's
// global thread pool and is awaited through QCoro; only plain values cross back.

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vandrel {

namespace detail {

// What one piece of pooled work ended with: its value or what it threw.
template <typename Result> struct ThreadPoolOutcome {
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
    std::exception_ptr error;
};

} // namespace detail

// Runs `work` on Qt's global thread pool and answers its result on the awaiting thread; what
// `work` throws is thrown there again. `work` must own copies of everything it reads (Qt's
// implicitly shared values are fine) and touch no QObject, the clock or the log: those belong
// to the UI thread.
template <typename Work> QCoro::Task<std::invoke_result_t<Work>> onThreadPool(Work work)
{
    using Result = std::invoke_result_t<Work>;
    using Outcome = detail::ThreadPoolOutcome<Result>;
    QFuture<Outcome> running = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                outcome.value = true;
            } else {
                outcome.value.emplace(work());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await running;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome.value);
}

} // namespace vandrel
