#include "ui/links/im_link_opening.h"

#include "records/praxen/praxen_login_link.h"
#include "ui/links/link_launcher.h"

#include <QUrl>

namespace vandrel {

ImLinkOpenTarget imLinkOpenTargetFor(const ImLinkPresentation&) { return ImLinkOpenTarget::externalBrowser; }

ImLinkNavigationAction imLinkNavigationActionFor(bool isMainFrame, const QString& url)
{
    if (!isMainFrame)
        return ImLinkNavigationAction::navigate;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return ImLinkNavigationAction::block;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return ImLinkNavigationAction::navigate;
    if (scheme == QLatin1String("http"))
        return ImLinkNavigationAction::openExternal;
    return ImLinkNavigationAction::block;
}

bool openImLink(const ImLinkPresentation& presentation, const std::optional<QString>& staffId,
                const std::function<void(const QString& reason)>& refuse)
{
    if (const std::optional<QString> reason = praxenLoginOpenDeniedReason(presentation.uri, staffId)) {
        if (refuse)
            refuse(*reason);
        return true;
    }
    switch (imLinkOpenTargetFor(presentation)) {
    case ImLinkOpenTarget::externalBrowser:
    case ImLinkOpenTarget::inAppWebView:
        // The in-app page is not part of this desktop build; were it ever chosen, the browser
        // is still the safe place for the link.
        break;
    }
    // A link whose port no connection can reach has no address to open.
    if (!presentation.uri.isValid())
        return false;
    return linkLauncher().openExternally(presentation.uri);
}

} // namespace vandrel
