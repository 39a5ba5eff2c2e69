/*
 * Decides whether a text is exactly one http or https link and, if so, turns it into a value
 * holding the text, the parsed URL and the host. projectImLink filters by message state first and
 * then calls tryParse, which checks the trimmed characters before QUrl sees them. The constructor
 * is private, so a link is built only once those checks have passed.
 */
#include "records/im/im_link_presentation.h"

#include "records/wire_rules.h"

#include <utility>

namespace vandrel {

namespace {

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Every "%" must start a complete two-digit hexadecimal escape; a URL parser would
// otherwise quietly re-encode the sign and open a different address than the one shown.
bool hasInvalidPercentEscape(const QString& text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) != u'%')
            continue;
        // For "%4", i is 0 and i + 2 equals the size 2, so the escape is cut short; the bound is
        // tested first to keep at() in range.
        if (i + 2 >= n || !isHexDigit(text.at(i + 1)) || !isHexDigit(text.at(i + 2)))
            return true;
        i += 2;
    }
    return false;
}

bool hasWhitespaceOrControl(const QString& text)
{
    // Converting to UCS-4 joins surrogate pairs, so the test sees whole code points.
    for (const char32_t c : text.toUcs4()) {
        if (isImWhitespaceOrControl(c))
            return true;
    }
    return false;
}

} // namespace

bool isImWhitespaceOrControl(char32_t c)
{
    return c < 32 || c == 127 || isImWhiteSpace(c);
}

ImLinkPresentation::ImLinkPresentation(QString text, QUrl uri, QString host)
    : m_text(std::move(text))
    , m_uri(std::move(uri))
    , m_host(std::move(host))
{
}

std::optional<ImLinkPresentation> ImLinkPresentation::tryParse(const QString& text)
{
    QString trimmed = imTrimmed(text);
    if (trimmed.isEmpty() || hasWhitespaceOrControl(trimmed) || hasInvalidPercentEscape(trimmed))
        return std::nullopt;
    QUrl uri(trimmed, QUrl::TolerantMode);
    if (!uri.isValid())
        return std::nullopt;
    const QString scheme = uri.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    QString host = uri.host();
    if (host.isEmpty())
        return std::nullopt;
    // The text stays as written while QUrl may normalise its copy, so equality and hash, which use
    // the text, can tell apart two links with the same address.
    return ImLinkPresentation(std::move(trimmed), std::move(uri), std::move(host));
}

std::optional<ImLinkPresentation> projectImLink(bool hasMentions, const QString& msgType, bool recalled,
                                                bool restricted, const QString& displayText)
{
    if (restricted || recalled || hasMentions || msgType != QLatin1String("text"))
        return std::nullopt;
    return ImLinkPresentation::tryParse(displayText);
}

} // namespace vandrel
