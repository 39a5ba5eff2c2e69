#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace vandrel {

// The pool let go of the work without running it: it was being destroyed.
class ThreadPoolWorkDropped : public std::runtime_error {
public:
    ThreadPoolWorkDropped()
        : std::runtime_error("the thread pool dropped the work")
    {
    }
};

// Starts `work` on `pool` (Qt's global pool when none); its future holds what the work returns,
// or what it throws. Only plain values cross back: the work captures copies and shared
// ownership, never the caller's objects.
template <typename Work>
QFuture<std::invoke_result_t<Work&>> startOnThreadPool(Work work, QThreadPool* pool = nullptr)
{
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<Result>, "the work hands back a value");
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    (pool ? pool : QThreadPool::globalInstance())->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// Runs `work` on `pool` and completes, on the awaiting thread, with what it returns; what it
// throws is rethrown there.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> onThreadPool(Work work, QThreadPool* pool = nullptr)
{
    const auto future = startOnThreadPool(std::move(work), pool);
    // Awaited without its value first: a future the pool dropped has none to give.
    co_await QFuture<void>(future);
    if (future.resultCount() == 0)
        throw ThreadPoolWorkDropped();
    co_return future.result();
}

} // namespace vandrel
