#pragma once

#include "records/im/im_links.h"

#include <QString>

#include <functional>
#include <optional>

namespace vandrel {

// Where a tapped link of a message opens, and what the in-app link page lets load.

enum class ImLinkOpenTarget { externalBrowser, inAppWebView };

// Every link opens in the default browser; the in-app page is never chosen.
ImLinkOpenTarget imLinkOpenTargetFor(const ImLinkPresentation& presentation);

// What the in-app link page does with one navigation request.
enum class ImLinkNavigationAction { navigate, openExternal, block };

// Frames inside a page load freely; a page of its own loads only over https, an http page goes
// to the browser, and anything else (another scheme, no host, no address at all) is blocked.
ImLinkNavigationAction imLinkNavigationActionFor(bool isMainFrame, const QString& url);

inline const QString kImLinkRefusalButtonText = QStringLiteral("好的");

// Opens the link a user tapped. A Praxen personal sign-in link made out for someone else (or
// for anyone while no staff id is known) is refused: `refuse` shows the reason, the link stays
// closed and the call counts as handled. Otherwise the link goes to the browser through the
// link launcher. True when handled; false when the system did not take the link. A launcher
// that throws passes its failure on.
bool openImLink(const ImLinkPresentation& presentation, const std::optional<QString>& staffId,
                const std::function<void(const QString& reason)>& refuse);

} // namespace vandrel
