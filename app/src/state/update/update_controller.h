#pragma once

#include "records/update/update_snapshot.h"

#include <QObject>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace vandrel {

// The library's end of the host's update channel, as the controller sees it. Neither call
// fails: a host that cannot be read answers the unavailable snapshot, a request that got no
// answer `error`.
class UpdateStateSource {
public:
    using StateListener = std::function<void(const UpdateSnapshot&)>;

    virtual ~UpdateStateSource() = default;
    virtual QCoro::Task<UpdateSnapshot> getState() = 0;
    virtual QCoro::Task<UpdateNowResult> updateNow() = 0;
    // The one listener of the host's state pushes; an empty one stops them.
    virtual void setStateListener(StateListener listener) = 0;
};

// The latest update state the host reported: what the software update dialog shows. It changes
// only by a refresh, a push from the host and a request that got no answer; pushes and answers
// are taken in the order they arrive, the last one wins, and every one of them is told (also
// when it equals the one before).
class UpdateController : public QObject {
    Q_OBJECT
public:
    // Becomes the source's state listener for as long as both exist.
    explicit UpdateController(std::shared_ptr<UpdateStateSource> source, QObject* parent = nullptr);
    ~UpdateController() override;

    const UpdateSnapshot& snapshot() const { return m_snapshot; }

    QCoro::Task<> refresh();
    // A request the host never answered is shown as a failed check of an available engine;
    // otherwise the host reports what follows through its pushes.
    QCoro::Task<UpdateNowResult> updateNow();

    // The process's controller, once the update channel is wired (none before, and in tests
    // that wire none).
    static UpdateController* processController();
    static void setProcessController(UpdateController* controller);

Q_SIGNALS:
    void changed();

private:
    void set(UpdateSnapshot snapshot);

    std::shared_ptr<UpdateStateSource> m_source;
    UpdateSnapshot m_snapshot = UpdateSnapshot::unavailable();
};

} // namespace vandrel
