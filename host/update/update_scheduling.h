#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace vandrel {

// A pending timer run that can be called off. Cancelling runs `onCancel` once and forgets it.
class ScheduledCancellable {
public:
    std::function<void()> onCancel;

    void cancel()
    {
        if (std::function<void()> action = std::exchange(onCancel, {}))
            action();
    }
};

// Runs `action` once after `seconds` (or, for a repeating scheduler, every `seconds`) on the
// main thread; the answer calls it off.
using UpdateScheduler =
    std::function<std::shared_ptr<ScheduledCancellable>(double seconds, std::function<void()> action)>;

// The main event loop's timers: the default single-shot and repeating schedulers.
std::shared_ptr<ScheduledCancellable> mainQueueScheduler(double seconds, std::function<void()> action);
std::shared_ptr<ScheduledCancellable> mainQueueRepeatingScheduler(double seconds,
                                                                  std::function<void()> action);

} // namespace vandrel
