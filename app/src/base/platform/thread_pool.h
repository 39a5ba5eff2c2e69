#pragma once

// Blocking work (fsynced writes, large encodes and decodes, folder listings) runs on Qt's global
// thread pool and is awaited here, so the UI thread keeps answering its event loop meanwhile.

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

template <typename T> struct ThreadPoolOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

} // namespace detail

// Runs `work` on Qt's global thread pool and resumes the caller on its own thread (which must
// run an event loop) with the value `work` returned; an exception `work` throws is rethrown to
// the caller as it was.
//
// `work` gets everything it uses by value and hands back a plain value: it touches no QObject
// and nothing the caller's thread may change meanwhile. Implicitly shared Qt values (QString,
// QByteArray, QList of records) are fine: their sharing is thread-safe.
template <typename Work, typename T = std::invoke_result_t<Work&>> QCoro::Task<T> runOnThreadPool(Work work)
{
    static_assert(!std::is_void_v<T>, "the work hands back a value, even if only a flag");
    QFuture<detail::ThreadPoolOutcome<T>> future =
        QtConcurrent::run([work = std::move(work)]() mutable noexcept {
            detail::ThreadPoolOutcome<T> outcome;
            try {
                outcome.value.emplace(work());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
    detail::ThreadPoolOutcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace vandrel
