#pragma once

// One-at-a-time execution of asynchronous actions in call order. The credential stores keep
// one chain each, so that a save and its read-back can never interleave with a clear or a
// second save of the same entry.

#include <QObject>
#include <QPointer>

#include <QCoroSignal>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <utility>

namespace vandrel {

// Opens once, when the action it belongs to has ended; the next action waits for it.
class SerialChainGate : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return m_open; }
    // Opens the gate. The waiting action resumes from the event loop, not inside this call, so
    // a long chain of actions that end at once does not nest one resumption in the other.
    void open();

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

// An action's answer given at once, without waiting on a chain: for calls a store refuses or
// answers before anything is queued.
template <typename T> QCoro::Task<T> readyTask(T value) { co_return value; }

class SerialChain {
public:
    SerialChain() = default;
    SerialChain(const SerialChain&) = delete;
    SerialChain& operator=(const SerialChain&) = delete;

    // Runs `action` once every action started earlier on this chain has ended, successfully or
    // not. Its result or its exception goes to this caller alone; a failing action does not
    // hold up the later ones. The chain may be destroyed while actions wait: they still run.
    template <typename T> QCoro::Task<T> run(std::function<QCoro::Task<T>()> action)
    {
        std::shared_ptr<SerialChainGate> previous = std::move(m_tail);
        auto mine = std::make_shared<SerialChainGate>();
        m_tail = mine;
        return runAfter<T>(std::move(previous), std::move(mine), std::move(action));
    }

private:
    struct OpenOnExit {
        std::shared_ptr<SerialChainGate> gate;
        ~OpenOnExit() { gate->open(); }
    };

    template <typename T>
    static QCoro::Task<T> runAfter(std::shared_ptr<SerialChainGate> previous,
                                   std::shared_ptr<SerialChainGate> mine,
                                   std::function<QCoro::Task<T>()> action)
    {
        const OpenOnExit release{std::move(mine)};
        if (previous && !previous->isOpen())
            co_await qCoro(previous.get(), &SerialChainGate::opened);
        previous.reset();
        co_return co_await action();
    }

    std::shared_ptr<SerialChainGate> m_tail;
};

} // namespace vandrel
