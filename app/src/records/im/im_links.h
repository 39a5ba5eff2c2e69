#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vandrel {

// The links a message text holds: a text that is one link becomes a link card, bare links
// inside a longer text become tappable ranges.

// A text that is exactly one shareable http(s) link: shown as a link card (host on the
// first line, the link as written on the second) and previewed as "分享链接". Built by
// tryParse, which derives the address and host from the text.
struct ImLinkPresentation {
    // The link as written, trimmed.
    QString text;
    // What opens when the user taps the link; empty (invalid) when the link's port is beyond
    // 65535, which no connection can reach.
    QUrl uri;
    QString host;

    // The trimmed text when it is one http or https link with a host; null otherwise
    // (inner white space or control characters, a broken percent escape, another scheme).
    static std::optional<ImLinkPresentation> tryParse(const QString& text);

    // Two links are the same link when they are written the same way.
    friend bool operator==(const ImLinkPresentation& a, const ImLinkPresentation& b)
    {
        return a.text == b.text;
    }
    friend size_t qHash(const ImLinkPresentation& link, size_t seed = 0) noexcept
    {
        return qHash(link.text, seed);
    }
};

// A code point below 32, DEL, or white space as the IM records trim it: none of these
// may appear inside a link.
bool isImWhitespaceOrControl(char32_t c);

// The link card of a message: only a "text" message without mentions, neither recalled nor
// restricted, whose whole display text is one link.
std::optional<ImLinkPresentation> projectImLink(bool hasMentions, const QString& msgType, bool recalled,
                                                bool restricted, const QString& displayText);

// One bare link inside a longer text, as UTF-16 offsets into that text (`end` exclusive).
struct ImInlineLinkRange {
    qsizetype start = 0;
    qsizetype end = 0;
    ImLinkPresentation presentation;

    friend bool operator==(const ImInlineLinkRange&, const ImInlineLinkRange&) = default;
};

// The bare http(s) links of a text, in text order and not overlapping, for the text
// renderers to make tappable. A link ends at white space, a control character or a Chinese
// stop mark; trailing punctuation and unbalanced closing brackets are not part of it.
QList<ImInlineLinkRange> scanImInlineLinks(const QString& text);

} // namespace vandrel
