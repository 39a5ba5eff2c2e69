/*
 * Decides which addresses may be fetched as IM files or played as VOD, and where a file redirect
 * may lead. The free functions ask the installed lists, or the build defaults when none are
 * installed. File addresses are judged on the parsed URL, while VOD addresses must first pass
 * checks on the raw text, since parsing can normalise away what was written. Both end in
 * hostMatches, which expects lower-case input on both sides.
 */
#include "records/im/im_url_allow_lists.h"

#include "base/standin_ports.h"

#include <QUrl>

#ifndef VANDREL_IM_DOCUMENT_DOMAINS
#define VANDREL_IM_DOCUMENT_DOMAINS "norvane-docs.com,norvane.cn"
#endif
#ifndef VANDREL_IM_VOD_PLAYBACK_DOMAIN
#define VANDREL_IM_VOD_PLAYBACK_DOMAIN "vod2.myqcloud.com"
#endif
// Only a development build names another port (the build refuses it otherwise).
#ifndef VANDREL_IM_VOD_PLAYBACK_PORT
#define VANDREL_IM_VOD_PLAYBACK_PORT "443"
#endif

namespace vandrel {

namespace {

// Not owned: the installed lists must outlive their use here, and setting null brings the build
// defaults back.
const ImUrlAllowLists* g_installed = nullptr;

QStringView rawAuthority(const QString& url, bool* found)
{
    const qsizetype marker = url.indexOf(QLatin1String("://"));
    *found = marker >= 0;
    if (marker < 0)
        return {};
    const qsizetype begin = marker + 3;
    qsizetype end = begin;
    while (end < url.size()) {
        const QChar c = url.at(end);
        if (c == u'/' || c == u'?' || c == u'#')
            break;
        ++end;
    }
    return QStringView(url).mid(begin, end - begin);
}

// Accepts the domain itself or a subdomain, with a dot required just before the suffix. For
// "b.cn", "a.b.cn" passes because index 6-4-1=1 is a dot, while "xb.cn" fails because index 0 is
// 'x'. An empty domain matches nothing, so a blank playback domain closes VOD.
bool hostMatches(const QString& host, const QString& domain)
{
    if (domain.isEmpty())
        return false;
    return host == domain
           || (host.size() > domain.size() && host.endsWith(domain)
               && host.at(host.size() - domain.size() - 1) == u'.');
}

// The build's playback port; a value that is not a port leaves none open.
int buildVodPlaybackPort()
{
    bool ok = false;
    const int port = serviceSetting(QStringLiteral(VANDREL_IM_VOD_PLAYBACK_PORT)).toInt(&ok);
    // 0 is outside the range hasAllowedImVodRawPort accepts, so a bad setting makes it refuse
    // every VOD address.
    return ok && port > 0 && port <= 65535 ? port : 0;
}

} // namespace

// Every check below reads this parsed, normalised address, which is the one that is fetched.
QUrl parseImFileUrl(const QString& url) { return QUrl(url, QUrl::TolerantMode); }

ImUrlAllowLists::ImUrlAllowLists(QStringList documentDomains, QString vodPlaybackDomain, int vodPlaybackPort)
    : m_vodPlaybackDomain(vodPlaybackDomain.trimmed().toLower())
    , m_vodPlaybackPort(vodPlaybackPort)
{
    // Trimmed and lower-cased once here, because hostMatches compares case-sensitively; blank
    // entries are dropped.
    for (const QString& domain : documentDomains) {
        const QString normalized = domain.trimmed().toLower();
        if (!normalized.isEmpty())
            m_documentDomains.append(normalized);
    }
}

const ImUrlAllowLists& ImUrlAllowLists::buildDefaults()
{
    // Built on the first call and kept for the life of the process, so the settings are read once.
    static const ImUrlAllowLists defaults(
        QString::fromUtf8(VANDREL_IM_DOCUMENT_DOMAINS).split(u',', Qt::SkipEmptyParts),
        QString::fromUtf8(VANDREL_IM_VOD_PLAYBACK_DOMAIN), buildVodPlaybackPort());
    return defaults;
}

const ImUrlAllowLists& ImUrlAllowLists::instance()
{
    return g_installed != nullptr ? *g_installed : buildDefaults();
}

void ImUrlAllowLists::setInstance(const ImUrlAllowLists* lists) { g_installed = lists; }

bool ImUrlAllowLists::allowsFileUrl(const QString& url) const
{
    const QUrl parsed = parseImFileUrl(url);
    if (!parsed.isValid())
        return false;
    if (parsed.scheme().toLower() != QLatin1String("https"))
        return false;
    // The encoded form turns an international host name into its ASCII form, the one compared with
    // the lists.
    QString host = parsed.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || !parsed.userInfo().isEmpty())
        return false;
    // One trailing root dot is dropped, so "b.cn." counts as "b.cn"; allowsVodUrl refuses such a
    // host instead.
    if (host.endsWith(u'.'))
        host.chop(1);
    for (const QString& domain : m_documentDomains) {
        if (hostMatches(host, domain))
            return true;
    }
    return false;
}

bool ImUrlAllowLists::allowsVodUrl(const QString& url) const
{
    // Looks at the raw text, so even a bare trailing '?' or '#' is refused.
    if (url.contains(u'?') || url.contains(u'#'))
        return false;
    bool hasAuthority = false;
    if (rawAuthority(url, &hasAuthority).contains(u'@'))
        return false;
    // Also refuses an address without "://" or with nothing after it.
    if (!hasAllowedImVodRawPort(url, m_vodPlaybackPort))
        return false;
    const QUrl parsed = parseImFileUrl(url);
    if (!parsed.isValid())
        return false;
    if (parsed.scheme().toLower() != QLatin1String("https"))
        return false;
    const QString host = parsed.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || !parsed.userInfo().isEmpty() || parsed.authority().contains(u'@'))
        return false;
    if (parsed.hasQuery() || parsed.hasFragment())
        return false;
    // The parsed port must agree with the raw one; an address that names none counts as 443.
    if (parsed.port(443) != m_vodPlaybackPort)
        return false;
    if (host.endsWith(u'.'))
        return false;
    return hostMatches(host, m_vodPlaybackDomain);
}

bool isImFileUrlAllowed(const QString& url) { return ImUrlAllowLists::instance().allowsFileUrl(url); }

bool isImVodUrlAllowed(const QString& url) { return ImUrlAllowLists::instance().allowsVodUrl(url); }

std::optional<QUrl> imFileRedirectTarget(const QUrl& current, const QByteArray& location,
                                         const std::function<bool(const QString& url)>& allowed)
{
    // A relative location is resolved against the current address first, so the predicate judges
    // the full target. An empty predicate allows nothing.
    const QUrl target = current.resolved(QUrl::fromEncoded(location));
    if (!target.isValid() || !allowed || !allowed(target.toString(QUrl::FullyEncoded)))
        return std::nullopt;
    return target;
}

bool hasAllowedImVodRawPort(const QString& url, int port)
{
    bool found = false;
    const QStringView authority = rawAuthority(url, &found);
    if (!found || authority.isEmpty())
        return false;
    if (port < 1 || port > 65535)
        return false;
    // With no colon the port is the https default, which passes only when 443 is the allowed port.
    // More than one colon, as in an IPv6 literal, is refused.
    const qsizetype colons = authority.count(u':');
    if (colons == 0)
        return port == 443;
    if (colons > 1)
        return false;
    // Compared as text, not as a number: for port 443, ":443" passes while ":0443" and a lone ":"
    // fail.
    return authority.mid(authority.indexOf(u':')) == QStringLiteral(":%1").arg(port);
}

} // namespace vandrel
