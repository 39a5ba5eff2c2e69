#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

// One piece of work, many waiters. run() starts the work when none is in flight and
// otherwise joins the flight already running; every waiter receives the same value (a
// copy each) or the same exception. Once a flight has ended, the next run() starts fresh.
//
// The flight's state is shared by the running work and by its waiters, not owned by the
// SharedFlight: when the owner is destroyed mid-flight, the work keeps running and the
// waiters still get its outcome. The work itself must check its own owner after every
// suspension (it usually is a member coroutine of that owner).
//
// Usage (a member coroutine as the work, never a capturing coroutine lambda):
//     QCoro::Task<Token> TokenCache::token() { return m_flight.run([this] { return fetch(m_audience); }); }
template <typename T> class SharedFlight {
    static_assert(std::is_void_v<T> || std::is_copy_constructible_v<T>,
                  "every waiter gets its own copy of the result");

public:
    SharedFlight()
        : m_core(std::make_shared<Core>())
    {
    }
    SharedFlight(const SharedFlight&) = delete;
    SharedFlight& operator=(const SharedFlight&) = delete;

    // `starter` is called synchronously, and only when no flight is running; it returns the
    // QCoro::Task<T> of the work. The returned task completes when the flight does.
    template <typename Starter> QCoro::Task<T> run(Starter&& starter)
    {
        if (std::shared_ptr<Flight> running = m_core->current)
            return join(std::move(running));

        auto flight = std::make_shared<Flight>();
        // Published before the work starts so that anything the work calls synchronously
        // joins this flight instead of starting a second one.
        m_core->current = flight;
        std::optional<QCoro::Task<T>> work;
        try {
            work.emplace(std::forward<Starter>(starter)());
        } catch (...) {
            // A starter that throws before producing its task fails this flight like a
            // task that throws.
            flight->error = std::current_exception();
            finish(flight, m_core);
            return join(std::move(flight));
        }
        drive(flight, std::move(*work), m_core);
        return join(std::move(flight));
    }

    // Whether a flight is running now.
    bool isRunning() const { return m_core->current != nullptr; }

private:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct Flight {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Core {
        std::shared_ptr<Flight> current;
    };

    // Holds a plain pointer: the awaiting frame keeps the flight alive, and GCC 12 mishandles
    // the destruction of awaiter temporaries that own resources.
    struct FlightAwaiter {
        Flight* flight;
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> waiter) { flight->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    // Awaits the work and settles the flight. Runs detached: its task object is dropped
    // at once and the frame frees itself when the work has ended.
    static QCoro::Task<> drive(std::shared_ptr<Flight> flight, QCoro::Task<T> work, std::weak_ptr<Core> core)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(work);
                flight->value.emplace();
            } else {
                flight->value.emplace(co_await std::move(work));
            }
        } catch (...) {
            flight->error = std::current_exception();
        }
        finish(flight, core.lock());
    }

    static void finish(const std::shared_ptr<Flight>& flight, const std::shared_ptr<Core>& core)
    {
        flight->done = true;
        // Detach before anyone resumes, so a waiter that calls run() again starts afresh.
        if (core && core->current == flight)
            core->current.reset();
        std::vector<std::coroutine_handle<>> waiters = std::exchange(flight->waiters, {});
        for (std::coroutine_handle<> waiter : waiters)
            waiter.resume();
    }

    static QCoro::Task<T> join(std::shared_ptr<Flight> flight)
    {
        co_await FlightAwaiter{flight.get()};
        if (flight->error)
            std::rethrow_exception(flight->error);
        // A copy, never a move: QCoro's return_value moves from any non-const lvalue, and
        // every other waiter still reads this value.
        if constexpr (!std::is_void_v<T>)
            co_return T(std::as_const(*flight->value));
    }

    std::shared_ptr<Core> m_core;
};

} // namespace vandrel
