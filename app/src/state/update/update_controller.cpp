/*
 * Keeps the latest update snapshot for the user interface. Pushes from the source, answers to
 * refresh() and failed requests all end in set(), which stores the snapshot and emits changed().
 * The source is shared and can outlive the controller, so the listener and the coroutines check a
 * QPointer before they touch it.
 */
#include "state/update/update_controller.h"

#include <QPointer>

namespace vandrel {

namespace {

// Becomes null by itself when the controller is destroyed, so processController() does not return
// a dangling pointer.
QPointer<UpdateController> g_processUpdateController;

} // namespace

UpdateController::UpdateController(std::shared_ptr<UpdateStateSource> source, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
{
    if (!m_source)
        return;
    const QPointer<UpdateController> self(this);
    m_source->setStateListener([self](const UpdateSnapshot& snapshot) {
        if (self)
            self->set(snapshot);
    });
}

UpdateController::~UpdateController()
{
    if (m_source)
        m_source->setStateListener({});
}

QCoro::Task<> UpdateController::refresh()
{
    if (!m_source)
        co_return;
    const QPointer<UpdateController> self(this);
    // A reference of the coroutine's own: the controller, and m_source with it, may be destroyed
    // during the wait.
    const std::shared_ptr<UpdateStateSource> source = m_source;
    UpdateSnapshot snapshot = co_await source->getState();
    if (self)
        self->set(std::move(snapshot));
}

QCoro::Task<UpdateNowResult> UpdateController::updateNow()
{
    if (!m_source)
        co_return UpdateNowResult::error;
    const QPointer<UpdateController> self(this);
    const std::shared_ptr<UpdateStateSource> source = m_source;
    const UpdateNowResult result = co_await source->updateNow();
    // m_snapshot is read after the wait, so the failure is put on top of whatever was pushed
    // meanwhile.
    if (result == UpdateNowResult::error && self)
        self->set(self->m_snapshot.withState(UpdateAvailability::available, UpdateState::checkFailed));
    co_return result;
}

void UpdateController::set(UpdateSnapshot snapshot)
{
    m_snapshot = std::move(snapshot);
    Q_EMIT changed();
}

UpdateController* UpdateController::processController() { return g_processUpdateController; }

void UpdateController::setProcessController(UpdateController* controller)
{
    g_processUpdateController = controller;
}

} // namespace vandrel
