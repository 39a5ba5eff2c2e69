#pragma once

#include <QString>

namespace vandrel {

// The identity service address a sign-in hands back: an absolute http(s) URL with a host whose
// path ends in "/api.do", without user information, query or fragment. The text must already be
// trimmed; padding counts as a broken address.
bool isValidIdentityApiUrl(const QString& url);

} // namespace vandrel
