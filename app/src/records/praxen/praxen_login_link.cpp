/*
 * Decides whether a link may be opened. praxenLoginOpenDeniedReason first asks
 * isPraxenPersonalLoginUri whether the link is a sign-in page at all, and only then compares its
 * "for" value with the staff id.
 */
#include "records/praxen/praxen_login_link.h"

#include "records/hub/praxen_hub_credential.h"

#include <QUrlQuery>

namespace vandrel {

QString praxenWebHost() { return QUrl(builtInPraxenHubUrl()).host().toLower(); }

bool isPraxenPersonalLoginUri(const QUrl& uri, const QString& praxenHost)
{
    const QString host = praxenHost.isEmpty() ? praxenWebHost() : praxenHost.toLower();
    if (!uri.isValid() || host.isEmpty() || uri.host().toLower() != host)
        return false;
    QString path = uri.path(QUrl::FullyDecoded);
    // The size test keeps the path "/" from being chopped to nothing; "/login//" becomes "/login".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path.compare(QStringLiteral("/login"), Qt::CaseInsensitive) == 0;
}

std::optional<QString> praxenLoginOpenDeniedReason(const QUrl& uri, const std::optional<QString>& staffId,
                                                   const QString& praxenHost)
{
    if (!isPraxenPersonalLoginUri(uri, praxenHost))
        return std::nullopt;
    const QString meantFor =
        QUrlQuery(uri).queryItemValue(QStringLiteral("for"), QUrl::FullyDecoded).trimmed();
    if (meantFor.isEmpty())
        return std::nullopt;
    // With no staff id, every non-empty "for" is refused.
    if (!staffId || meantFor != *staffId)
        return kPraxenLoginNotYoursText;
    return std::nullopt;
}

} // namespace vandrel
