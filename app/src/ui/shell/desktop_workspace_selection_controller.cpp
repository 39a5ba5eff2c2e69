/*
 * Counts the requests for the messages mode, so two in a row still differ in value.
 */
#include "ui/shell/desktop_workspace_selection_controller.h"

namespace vandrel {

DesktopWorkspaceSelectionController::DesktopWorkspaceSelectionController(QObject* parent)
    : QObject(parent)
{
}

void DesktopWorkspaceSelectionController::showMessages()
{
    ++m_requestCounter;
    Q_EMIT changed();
}

} // namespace vandrel
