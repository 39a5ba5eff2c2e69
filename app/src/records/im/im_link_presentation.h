#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <optional>

namespace vandrel {

// A text that is exactly one shareable http(s) link: shown as a link card (host on the
// first line, the link as written on the second) and previewed as "分享链接".
class ImLinkPresentation {
public:
    // The trimmed text when it is one http or https link with a host; null otherwise
    // (inner white space or control characters, a broken percent escape, another scheme).
    static std::optional<ImLinkPresentation> tryParse(const QString& text);

    // The link as written, trimmed.
    const QString& text() const { return m_text; }
    // What opens when the user taps the link.
    const QUrl& uri() const { return m_uri; }
    const QString& host() const { return m_host; }

    // Two links are the same link when they are written the same way.
    friend bool operator==(const ImLinkPresentation& a, const ImLinkPresentation& b)
    {
        return a.m_text == b.m_text;
    }
    friend size_t qHash(const ImLinkPresentation& link, size_t seed = 0) noexcept
    {
        return qHash(link.m_text, seed);
    }

private:
    ImLinkPresentation(QString text, QUrl uri, QString host);

    QString m_text;
    QUrl m_uri;
    QString m_host;
};

// A code point below 32, DEL, or white space as the IM records trim it: none of these
// may appear inside a link.
bool isImWhitespaceOrControl(char32_t c);

// The link card of a message: only a "text" message without mentions, neither recalled nor
// restricted, whose whole display text is one link.
std::optional<ImLinkPresentation> projectImLink(bool hasMentions, const QString& msgType, bool recalled,
                                                bool restricted, const QString& displayText);

} // namespace vandrel
