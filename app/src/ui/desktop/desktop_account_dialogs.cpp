/*
 * Keeps the open state of the software update dialog and the profile card for one window. Opening
 * the update dialog also takes a claim shared by the whole process, which closing it or destroying
 * this object gives back. The profile card instead depends on the current inputs and is closed
 * when they stop offering it. State changes are announced through the single changed signal, after
 * the fields are set.
 */
#include "ui/desktop/desktop_account_dialogs.h"

#include "state/update/update_controller.h"
#include "ui/desktop/desktop_shell_inputs.h"
#include "ui/update/software_update_dialog_state.h"

namespace vandrel {

DesktopAccountDialogs::DesktopAccountDialogs(QObject* parent)
    : QObject(parent)
{
}

DesktopAccountDialogs::~DesktopAccountDialogs()
{
    // The process's claim on the update dialog goes with the window that held it.
    if (m_softwareUpdateOpen)
        SoftwareUpdateDialogState::releaseOpenDialog();
}

void DesktopAccountDialogs::setInputs(DesktopShellInputs* inputs)
{
    if (m_inputs == inputs)
        return;
    disconnect(m_inputsConnection);
    m_inputs = inputs;
    if (inputs) {
        m_inputsConnection = connect(inputs, &DesktopShellInputs::profileChanged, this, [this]() {
            // A card of an identity that lost its messaging client closes.
            if (m_profileCardOpen && !profileCardAvailable())
                m_profileCardOpen = false;
            Q_EMIT changed();
        });
    }
    // The new inputs may not offer a card that the previous ones did, and null inputs offer none.
    if (m_profileCardOpen && !profileCardAvailable())
        m_profileCardOpen = false;
    Q_EMIT changed();
}

void DesktopAccountDialogs::setUpdateController(UpdateController* controller)
{
    m_updateController = controller;
    Q_EMIT changed();
}

bool DesktopAccountDialogs::profileCardAvailable() const
{
    return m_inputs && m_inputs->profileCardAvailable();
}

QObject* DesktopAccountDialogs::updateControllerObject() const
{
    // The guarded pointer also reads null after a given controller is destroyed, so the process's
    // own takes over then too.
    return m_updateController ? m_updateController.data() : UpdateController::processController();
}

void DesktopAccountDialogs::openSoftwareUpdate()
{
    // The own flag is tested first, so the claim is requested only when this window does not hold
    // it. Each successful claim thus matches one release.
    if (m_softwareUpdateOpen || !SoftwareUpdateDialogState::claimOpenDialog())
        return;
    m_softwareUpdateOpen = true;
    Q_EMIT changed();
}

void DesktopAccountDialogs::closeSoftwareUpdate()
{
    if (!m_softwareUpdateOpen)
        return;
    m_softwareUpdateOpen = false;
    SoftwareUpdateDialogState::releaseOpenDialog();
    Q_EMIT changed();
}

void DesktopAccountDialogs::openProfileCard()
{
    if (m_profileCardOpen || !profileCardAvailable())
        return;
    m_profileCardOpen = true;
    Q_EMIT changed();
}

void DesktopAccountDialogs::closeProfileCard()
{
    if (!m_profileCardOpen)
        return;
    m_profileCardOpen = false;
    Q_EMIT changed();
}

} // namespace vandrel
