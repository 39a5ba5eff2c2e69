/*
 * Turns each operation handed to a picker into a coroutine that a test finishes by hand. The
 * function given out stores its arguments in a list and returns a task waiting at a gate; answer
 * and fail put the value or error in place first and settle the gate second, which resumes the
 * task to return or throw. The stored entry and the waiting task share these parts through shared
 * pointers. The functions hold the address of their ScriptedCalls, so that object must outlive
 * whoever calls them. PickerScripts bundles one such object per operation.
 */
#pragma once

// Operations a picker is handed, answered by the test: every call is recorded with its
// arguments and waits until the test answers or fails it, so late and out-of-order answers can
// be played exactly.

#include "base/platform/guarded_start.h"
#include "fake_clock.h"
#include "state/picker/person_picker_session.h"
#include "test_wait.h"

#include <QList>
#include <QObject>
#include <QTest>

#include <QCoroSignal>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

namespace vandrel::testing {

// Kept outside the template below because Q_OBJECT does not work in class templates.
class PickerCallGate : public QObject {
    Q_OBJECT
public:
    bool isSettled() const { return m_settled; }
    void settle()
    {
        // Set before the signal, so code resumed by it already finds the gate settled. The flag
        // also serves a wait that begins later, since a signal is not remembered.
        m_settled = true;
        Q_EMIT settled();
    }

Q_SIGNALS:
    void settled();

private:
    bool m_settled = false;
};

template <typename Result, typename... Args> class ScriptedCalls {
public:
    ScriptedCalls() = default;
    ScriptedCalls(const ScriptedCalls&) = delete;
    ScriptedCalls& operator=(const ScriptedCalls&) = delete;
    // Calls nobody answered fail, so no waiting coroutine outlives the test; what they resume
    // finds its owner gone.
    ~ScriptedCalls()
    {
        // Walking the list as const keeps it from detaching. The entries can still be failed,
        // because the error and the gate are reached through shared pointers.
        for (const Call& entry : std::as_const(m_calls)) {
            if (entry.gate->isSettled())
                continue;
            *entry.error = std::make_exception_ptr(std::runtime_error("the test ended"));
            entry.gate->settle();
        }
        drainEvents();
    }

    // Copies of a Call share one gate, value and error; only a newly built Call gets its own.
    struct Call {
        std::tuple<Args...> arguments;
        std::shared_ptr<PickerCallGate> gate = std::make_shared<PickerCallGate>();
        std::shared_ptr<std::optional<Result>> value = std::make_shared<std::optional<Result>>();
        std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    };

    std::function<QCoro::Task<Result>(Args...)> function()
    {
        return [this](Args... arguments) { return call(std::move(arguments)...); };
    }

    // Not a coroutine itself: the call is in the list by the time the task is returned, so count
    // and arguments are right even while the caller has yet to wait for it.
    QCoro::Task<Result> call(Args... arguments)
    {
        Call entry;
        entry.arguments = std::make_tuple(std::move(arguments)...);
        m_calls.append(entry);
        return wait(entry.gate, entry.value, entry.error);
    }

    qsizetype count() const { return m_calls.size(); }
    // The reference points into the list, so it holds only until another call is recorded.
    const std::tuple<Args...>& arguments(qsizetype index) const { return m_calls.at(index).arguments; }
    // The first argument of call `index`.
    const auto& argument(qsizetype index) const { return std::get<0>(m_calls.at(index).arguments); }
    bool isSettled(qsizetype index) const { return m_calls.at(index).gate->isSettled(); }

    // Answers call `index` and lets everything it resumes run.
    void answer(qsizetype index, Result value)
    {
        const Call& entry = m_calls.at(index);
        *entry.value = std::move(value);
        // The entry must not be used after this: resumed code may record another call, which can
        // move the list's storage.
        entry.gate->settle();
        FakeClock::settle();
    }
    void fail(qsizetype index, std::exception_ptr error)
    {
        const Call& entry = m_calls.at(index);
        *entry.error = std::move(error);
        entry.gate->settle();
        FakeClock::settle();
    }
    template <typename E> void fail(qsizetype index, E error)
    {
        // A ready exception pointer picks the overload above, other errors come here and are
        // wrapped first.
        fail(index, std::make_exception_ptr(std::move(error)));
    }
    // The last call.
    void answerLast(Result value) { answer(m_calls.size() - 1, std::move(value)); }
    template <typename E> void failLast(E error) { fail(m_calls.size() - 1, std::move(error)); }

private:
    // Static and given its own shared pointers, so a waiting coroutine needs nothing from the
    // ScriptedCalls object.
    static QCoro::Task<Result> wait(std::shared_ptr<PickerCallGate> gate,
                                    std::shared_ptr<std::optional<Result>> value,
                                    std::shared_ptr<std::exception_ptr> error)
    {
        if (!gate->isSettled())
            co_await qCoro(gate.get(), &PickerCallGate::settled);
        // Checked before the value, which stays empty for a failed call and could not be read.
        if (*error)
            std::rethrow_exception(*error);
        co_return **value;
    }

    QList<Call> m_calls;
};

// Every operation a people picker may be handed, scripted.
struct PickerScripts {
    // The first type is the answer, and the others are the arguments of the operation.
    ScriptedCalls<QList<ImPersonOption>, QString> searches;
    ScriptedCalls<ImPeoplePage, std::optional<QString>, int> recents;
    ScriptedCalls<QString, ImPersonOption> directs;
    ScriptedCalls<ImAgentPage, std::optional<QString>, int, QString> agentPages;
    ScriptedCalls<QString, ImAgent> agentChats;
    ScriptedCalls<QString, QString, QList<ImPersonOption>> groups;
    ScriptedCalls<PersonPickerSubmissionOutcome, QList<ImPersonOption>> submits;
    ScriptedCalls<DirectoryDepartmentPage, DirectoryDepartmentSearchRequest> departments;
    ScriptedCalls<DirectorySelectionSnapshot, DirectorySelectionRequest> resolves;

    // The search, starts, group creation and member adding always; the rest as asked.
    PersonPickerSources pickerSources(bool recent, bool directory, bool agents)
    {
        PersonPickerSources sources;
        sources.searchPeople = searches.function();
        if (recent)
            sources.browseRecentPeople = recents.function();
        sources.startDirectChat = directs.function();
        if (agents) {
            sources.listAgents = agentPages.function();
            sources.startAgentChat = agentChats.function();
        }
        sources.createGroupChat = groups.function();
        sources.submitMembers = submits.function();
        if (directory) {
            sources.searchDepartments = departments.function();
            sources.resolveSelection = resolves.function();
        }
        return sources;
    }
};

} // namespace vandrel::testing
