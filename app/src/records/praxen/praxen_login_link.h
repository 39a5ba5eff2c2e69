#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vandrel {

// Messages may carry a personal sign-in link of the Praxen web page, meant for one staff
// member ("https://<praxen host>/login?for=<staff id>"). The link opener asks here first and
// opens no such link that is meant for somebody else.

inline const QString kPraxenLoginNotYoursText = QStringLiteral("这不是你的登录链接");

// Whether `uri` is a personal sign-in link: its host is the Praxen service's (the host of the
// built-in Praxen Hub address), compared without case, and its path is "/login". The path is
// compared without case too and with its trailing slashes ignored ("/Login/" is the same page
// to the web server), so no spelling of the page slips past the check.
bool isPraxenPersonalLoginUri(const QUrl& uri, const QString& praxenHost = {});

// Why the link must not be opened for the signed-in staff member `staffId` (none when nobody
// is signed in), or none: a personal sign-in link whose trimmed "for" is not empty and differs
// from the staff id gives kPraxenLoginNotYoursText.
std::optional<QString> praxenLoginOpenDeniedReason(const QUrl& uri, const std::optional<QString>& staffId,
                                                   const QString& praxenHost = {});

// The host of the Praxen web page: that of the built-in Praxen Hub address, in lower case.
QString praxenWebHost();

} // namespace vandrel
