#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace vandrel {

// Which download addresses the client will ever fetch for a file message: the registered
// domains of the document service's download hosts and the VOD playback domain. They are
// build values (override with the VANDREL_IM_DOCUMENT_DOMAINS, comma-separated, and
// VANDREL_IM_VOD_PLAYBACK_DOMAIN compile definitions); tests install their own. Videos play
// from port 443 only; a development build may name another (VANDREL_IM_VOD_PLAYBACK_PORT), the
// one its local stand-in services listen on.
class ImUrlAllowLists {
public:
    ImUrlAllowLists(QStringList documentDomains, QString vodPlaybackDomain, int vodPlaybackPort = 443);

    // The values this build was made with.
    static const ImUrlAllowLists& buildDefaults();
    // The lists in force: the build's unless a test installed others.
    static const ImUrlAllowLists& instance();
    // Installs `lists` (nullptr restores the build's); the caller keeps it alive.
    static void setInstance(const ImUrlAllowLists* lists);

    const QStringList& documentDomains() const { return m_documentDomains; }
    const QString& vodPlaybackDomain() const { return m_vodPlaybackDomain; }
    int vodPlaybackPort() const { return m_vodPlaybackPort; }

    // An https URL without user information whose host is a document domain or one of its
    // subdomains (one trailing "." tolerated). Ports, paths and queries are not restricted.
    bool allowsFileUrl(const QString& url) const;
    // An https URL on the VOD playback domain or a subdomain: no user information, no "@" in
    // the authority, no query or fragment (not even an empty one), on the playback port (443:
    // absent or 443; any other: written out) and no trailing "." on the host. Never raises.
    bool allowsVodUrl(const QString& url) const;

private:
    QStringList m_documentDomains; // lower case
    QString m_vodPlaybackDomain;   // lower case
    int m_vodPlaybackPort = 443;
};

// A file message's download address as the allow-lists read it, and so as it is fetched:
// parsed leniently, since servers list file names with unencoded spaces, "|", "{}", "^" or a
// lone "%", which this encodes. A parse that refused them would leave a file listed as allowed
// that never downloads.
QUrl parseImFileUrl(const QString& url);

// The same tests against ImUrlAllowLists::instance().
bool isImFileUrlAllowed(const QString& url);
bool isImVodUrlAllowed(const QString& url);

// Where a redirect of a file download goes: its "Location" value resolved against the address
// that answered, when the result is a valid address that `allowed` accepts (a file address of
// the lists in force unless given); none when the redirect is to be refused. Every hop is
// checked, so a trusted host cannot hand the download on to one that is not.
std::optional<QUrl>
imFileRedirectTarget(const QUrl& current, const QByteArray& location,
                     const std::function<bool(const QString& url)>& allowed = isImFileUrlAllowed);

// The raw-text port test: the authority (behind the first "://" up to "/", "?", "#" or the
// end) must be non-empty and end in exactly one ":<port>", or, for port 443 only, hold no ":".
// Independent of URL parsing, so a parser's leniency can't smuggle another port through.
bool hasAllowedImVodRawPort(const QString& url, int port = 443);

} // namespace vandrel
