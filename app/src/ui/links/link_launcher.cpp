/*
 * Answers which launcher is in force from one process-wide pointer: null means the system's, and
 * scoped installs must end in reverse order of their creation, since each puts back the pointer it
 * saved.
 */
#include "ui/links/link_launcher.h"

#include <QDesktopServices>

namespace vandrel {

namespace {

class SystemLinkLauncher final : public LinkLauncher {
public:
    bool openExternally(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

LinkLauncher* g_installedLinkLauncher = nullptr;

} // namespace

LinkLauncher& linkLauncher()
{
    static SystemLinkLauncher system;
    return g_installedLinkLauncher ? *g_installedLinkLauncher : system;
}

ScopedLinkLauncher::ScopedLinkLauncher(LinkLauncher* launcher)
    : m_previous(g_installedLinkLauncher)
{
    g_installedLinkLauncher = launcher;
}

ScopedLinkLauncher::~ScopedLinkLauncher() { g_installedLinkLauncher = m_previous; }

} // namespace vandrel
