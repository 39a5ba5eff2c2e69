#pragma once

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkReply;

namespace vandrel {

// One signal to await for several sources: a reply that moves, a timer that runs out, a cancel.
class ReplyActivityWake : public QObject {
    Q_OBJECT
public:
    void wake() { Q_EMIT woke(); }

Q_SIGNALS:
    void woke();
};

// Waits until `reply` has bytes, changes its head or finishes, `alsoWake` (when given) connects
// another source that wakes, or `limit` passes (none waits without limit). False when the time
// ran out. Streaming downloads wait here between chunks.
QCoro::Task<bool> waitForReplyActivity(QNetworkReply* reply, std::optional<std::chrono::milliseconds> limit,
                                       std::function<void(ReplyActivityWake&)> alsoWake = {});

} // namespace vandrel
