#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace vandrel {

// The guarded zone. Qt cannot unwind through its event loop, so every entry from Qt into
// our code (slots, timers, socket callbacks, QML calls) and every piece of fire-and-forget
// work goes through one of the helpers below. An error that escapes is logged at E under
// the tag "crash" with the message "zone", the error's type and a short note of where it
// was caught; then the process goes on. The error's own message is never logged: it carries
// server text and the values of offending arguments, which may be secrets.
//
// `site`, where given, names the entry point in that note ("im.refresh-timer"); C++
// exceptions carry no stack trace, so it is the best pointer to where the error came from.
// It is kept by pointer for the life of the work: pass a string literal.

// Logs the error held by `error` as having escaped guarded work. Never throws.
void reportEscapedError(std::exception_ptr error, const char* kind, const char* site = nullptr) noexcept;

// The last stop of an error nothing caught, for the terminate handler: logs at E under
// "crash" the message "uncaught" with the error's type (none: "no exception"), written to
// the day file at once by the calling thread, whichever it is, since the process ends
// right after. Never throws.
void reportUncaughtError(std::exception_ptr error) noexcept;

// Takes ownership of `task` and lets it run to its end; an exception it throws is reported.
// The task has already started (tasks run eagerly up to their first suspension), so a
// failure before that point is reported too.
void guardedStart(QCoro::Task<> task, const char* site = nullptr);

namespace detail {

template <typename T> QCoro::Task<> awaitDiscardingResult(QCoro::Task<T> task) { co_await std::move(task); }

template <typename T> struct IsTask : std::false_type {
};
template <typename T> struct IsTask<QCoro::Task<T>> : std::true_type {
};

} // namespace detail

// The same for a task with a result nobody wants.
template <typename T> void guardedStart(QCoro::Task<T> task, const char* site = nullptr)
{
    guardedStart(detail::awaitDiscardingResult(std::move(task)), site);
}

// Runs a synchronous callback. An escaping exception is reported and swallowed; a callable
// that returns a value gives std::optional (empty after a failure); a callable that returns
// a task has that task started guarded, so a coroutine slot cannot lose its errors either.
template <typename F> auto guardedCall(F&& callable, const char* site = nullptr) noexcept
{
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        try {
            std::invoke(callable);
        } catch (...) {
            reportEscapedError(std::current_exception(), "callback", site);
        }
    } else if constexpr (detail::IsTask<R>::value) {
        try {
            guardedStart(std::invoke(callable), site);
        } catch (...) {
            reportEscapedError(std::current_exception(), "callback", site);
        }
    } else {
        static_assert(!std::is_reference_v<R>, "a guarded call returns values, not references");
        try {
            return std::optional<R>(std::invoke(callable));
        } catch (...) {
            reportEscapedError(std::current_exception(), "callback", site);
        }
        return std::optional<R>();
    }
}

namespace detail {

// Takes only argument lists the callable accepts, so Qt's connect() finds on its own how
// many of a signal's arguments to pass (none, some, or all).
template <typename F> class GuardedCallable {
public:
    GuardedCallable(F callable, const char* site)
        : m_callable(std::move(callable))
        , m_site(site)
    {
    }

    template <typename... Args>
    requires std::is_invocable_v<F&, Args&&...>
    void operator()(Args&&... args) noexcept
    {
        guardedCall([&]() { return std::invoke(m_callable, std::forward<Args>(args)...); }, m_site);
    }

private:
    F m_callable;
    const char* m_site;
};

} // namespace detail

// Wraps a callable for QObject::connect and the like, running it guarded.
//     connect(timer, &Timer::timeout, this, guarded([this] { refresh(); }, "im.refresh-timer"));
template <typename F> detail::GuardedCallable<F> guarded(F callable, const char* site = nullptr)
{
    return detail::GuardedCallable<F>(std::move(callable), site);
}

} // namespace vandrel
