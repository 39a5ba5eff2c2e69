/*
 * Keeps what the software update dialog shows in step with an UpdateController. A new controller
 * or a changed snapshot leads to rebuild(), which recomputes m_view and emits the one changed()
 * signal that the QML properties share. pressPrimary() records the user's request, which feeds
 * into the view until onControllerChanged() sees the engine at rest. The reduced-motion value
 * follows the desktop separately, and a process-wide flag admits one dialog at a time.
 */
#include "ui/update/software_update_dialog_state.h"

#include "base/platform/guarded_start.h"
#include "state/update/update_controller.h"
#include "ui/update/reduced_motion_setting.h"

namespace vandrel {

namespace {

bool g_softwareUpdateDialogOpen = false;

QCoro::Task<> requestUpdateNow(QPointer<UpdateController> controller)
{
    if (controller)
        co_await controller->updateNow();
}

} // namespace

SoftwareUpdateDialogState::SoftwareUpdateDialogState(QObject* parent)
    : QObject(parent)
{
    ReducedMotionSetting& motion = ReducedMotionSetting::instance();
    m_reduceAnimations = motion.reduced();
    // Capturing `motion` by reference works because the shared setting is never destroyed, and the
    // `this` context drops the connection together with the dialog state.
    connect(&motion, &ReducedMotionSetting::changed, this, [this, &motion]() {
        if (m_reduceAnimationsWritten || m_reduceAnimations == motion.reduced())
            return;
        m_reduceAnimations = motion.reduced();
        Q_EMIT changed();
    });
    rebuild();
}

SoftwareUpdateDialogState::~SoftwareUpdateDialogState() { disconnect(m_controllerConnection); }

void SoftwareUpdateDialogState::componentComplete()
{
    if (!m_controller)
        setController(UpdateController::processController());
}

QObject* SoftwareUpdateDialogState::controllerObject() const { return m_controller.data(); }

void SoftwareUpdateDialogState::setControllerObject(QObject* controller)
{
    // An object of another type casts to null, which detaches the current controller and shows the
    // unavailable view.
    setController(qobject_cast<UpdateController*>(controller));
}

void SoftwareUpdateDialogState::setController(UpdateController* controller)
{
    if (m_controller == controller)
        return;
    // Without this the previous controller's changes would go on rebuilding the dialog.
    disconnect(m_controllerConnection);
    m_controller = controller;
    if (controller) {
        m_controllerConnection = connect(controller, &UpdateController::changed, this,
                                         &SoftwareUpdateDialogState::onControllerChanged);
    }
    rebuild();
}

void SoftwareUpdateDialogState::setReduceAnimations(bool reduce)
{
    // Marked before the comparison, so writing the value already held still stops the dialog from
    // following the desktop.
    m_reduceAnimationsWritten = true;
    if (m_reduceAnimations == reduce)
        return;
    m_reduceAnimations = reduce;
    Q_EMIT changed();
}

void SoftwareUpdateDialogState::onControllerChanged()
{
    if (m_controller) {
        // Only resting states clear the request. A press in idle thus survives checking, found and
        // downloading, and readyToInstall then reads as an install under way.
        switch (m_controller->snapshot().state) {
        case UpdateState::idle:
        case UpdateState::latest:
        case UpdateState::checkFailed:
        case UpdateState::verifyFailed:
            // The engine came to rest: a later prepared update asks for a press of its own.
            m_updateRequested = false;
            break;
        default:
            break;
        }
    }
    rebuild();
}

void SoftwareUpdateDialogState::rebuild()
{
    const UpdateSnapshot snapshot = m_controller ? m_controller->snapshot() : UpdateSnapshot::unavailable();
    m_view = buildSoftwareUpdateView(snapshot, m_updateRequested);
    Q_EMIT changed();
}

QString SoftwareUpdateDialogState::currentVersionText() const
{
    const QString version = m_controller ? m_controller->snapshot().currentVersion : QString();
    return version.isEmpty() ? QStringLiteral("—") : version;
}

QString SoftwareUpdateDialogState::checkTimeText() const
{
    if (!m_controller || !m_controller->snapshot().lastSuccessfulCheckAt)
        return QStringLiteral("尚无");
    return formatUpdateCheckTime(*m_controller->snapshot().lastSuccessfulCheckAt);
}

bool SoftwareUpdateDialogState::progressVisible() const
{
    return m_controller && m_controller->snapshot().state == UpdateState::downloading
           && m_controller->snapshot().progress.has_value();
}

qreal SoftwareUpdateDialogState::progress() const
{
    // progressVisible() has checked both the controller and the optional, which is what allows the
    // dereference.
    return progressVisible() ? *m_controller->snapshot().progress : 0.0;
}

void SoftwareUpdateDialogState::pressPrimary()
{
    if (m_view.buttonMode != SoftwareUpdateButtonMode::enabled)
        return;
    // Noted and rebuilt before the controller is asked: a prepared update turns its button to
    // disabled at once, so the guard above drops a second press.
    m_updateRequested = true;
    rebuild();
    guardedStart(requestUpdateNow(m_controller), "ui.update-now");
}

bool SoftwareUpdateDialogState::claimOpenDialog()
{
    if (g_softwareUpdateDialogOpen)
        return false;
    g_softwareUpdateDialogOpen = true;
    return true;
}

// Clears the flag whoever calls, so only the dialog whose claim returned true may release it.
void SoftwareUpdateDialogState::releaseOpenDialog() { g_softwareUpdateDialogOpen = false; }

bool SoftwareUpdateDialogState::dialogOpen() { return g_softwareUpdateDialogOpen; }

} // namespace vandrel
