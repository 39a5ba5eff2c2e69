#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace vandrel {

// Cancels one upload. The messaging state creates it; the upload clients listen to it. A
// token is a handle: copies share one state, so it can be passed by value into the tasks
// that run the upload. It goes from active to cancelled once and never back.
class ImUploadCancelToken {
public:
    using Listener = std::function<void()>;
    // Takes a listener off the token; does nothing once the token was cancelled or the
    // listener removed.
    using Remover = std::function<void()>;

    ImUploadCancelToken();

    bool isCancelled() const;
    // Marks the token cancelled and calls every listener once, in registration order. A
    // listener's failure is swallowed and the others still run. A second call does nothing.
    void cancel();
    // On a cancelled token the listener runs at once and the remover does nothing.
    Remover addListener(Listener listener);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vandrel
