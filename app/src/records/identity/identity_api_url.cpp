#include "records/identity/identity_api_url.h"

#include <QUrl>

namespace vandrel {

bool isValidIdentityApiUrl(const QString& text)
{
    if (text.isEmpty() || text != text.trimmed())
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty()
        && url.path(QUrl::FullyEncoded).endsWith(QLatin1String("/api.do")) && url.userInfo().isEmpty()
        && !text.contains(QLatin1Char('@')) && !url.hasQuery() && !url.hasFragment();
}

} // namespace vandrel
