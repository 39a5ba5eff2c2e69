#pragma once

#include "base/platform/guarded_start.h"

#include <QObject>

#include <QCoroSignal>
#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace vandrel {

// How a raced piece of assistant work ended first.
enum class AssistantRaceEnd { none, workEnded, timedOut, cancelled };

// The finish line of one race: the first end() wins and is kept; later ones do nothing. The
// work, a time-out and a cancellation all report here.
class AssistantRaceGate : public QObject {
    Q_OBJECT
public:
    AssistantRaceEnd firstEnd() const { return m_first; }
    bool hasEnded() const { return m_first != AssistantRaceEnd::none; }
    void end(AssistantRaceEnd how);

Q_SIGNALS:
    void ended();

private:
    AssistantRaceEnd m_first = AssistantRaceEnd::none;
};

template <typename T> struct AssistantRaceOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

namespace detail {

// Runs the work to its end whoever still waits for it, and reports at the gate.
template <typename T>
QCoro::Task<> runAssistantRacedWork(QCoro::Task<T> work, std::shared_ptr<AssistantRaceOutcome<T>> outcome,
                                    std::shared_ptr<AssistantRaceGate> gate)
{
    try {
        outcome->value.emplace(co_await std::move(work));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    gate->end(AssistantRaceEnd::workEnded);
}

} // namespace detail

// Waits until `gate` ends: by the work finishing, or by whatever else the caller wired to it (a
// timer, a cancellation). The outcome holds the work's value or error only when the work ended
// first. The work is not stopped when it loses; it runs on and its outcome is dropped.
template <typename T>
QCoro::Task<AssistantRaceOutcome<T>> raceAssistantWork(QCoro::Task<T> work,
                                                       std::shared_ptr<AssistantRaceGate> gate)
{
    auto outcome = std::make_shared<AssistantRaceOutcome<T>>();
    if (!gate->hasEnded())
        guardedStart(detail::runAssistantRacedWork<T>(std::move(work), outcome, gate), "assistant.race");
    if (!gate->hasEnded())
        co_await qCoro(gate.get(), &AssistantRaceGate::ended);
    if (gate->firstEnd() != AssistantRaceEnd::workEnded)
        co_return AssistantRaceOutcome<T>{};
    co_return std::move(*outcome);
}

// A task without a value, as a task of `true`, so it can be raced like the others.
QCoro::Task<bool> assistantWorkAsBool(QCoro::Task<> work);

} // namespace vandrel
