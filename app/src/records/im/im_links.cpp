#include "records/im/im_links.h"

#include "records/wire_rules.h"

#include <array>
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
        if (i + 2 >= n || !isHexDigit(text.at(i + 1)) || !isHexDigit(text.at(i + 2)))
            return true;
        i += 2;
    }
    return false;
}

// Every whitespace and control character lies in the Basic Multilingual Plane, so the UTF-16
// units are looked at as they stand (a surrogate is neither), up to the first one found.
bool hasWhitespaceOrControl(QStringView text)
{
    for (const QChar c : text) {
        if (isImWhitespaceOrControl(c.unicode()))
            return true;
    }
    return false;
}

// Chinese punctuation that ends a link written without a space behind it.
bool isStopCharacter(char16_t c)
{
    switch (c) {
    case 0x3001: // 、
    case 0x3002: // 。
    case 0xFF0C: // ，
    case 0xFF1B: // ；
    case 0xFF1A: // ：
    case 0xFF01: // ！
    case 0xFF1F: // ？
    case 0x2018: // ‘
    case 0x2019: // ’
    case 0x201C: // “
    case 0x201D: // ”
    case 0x300C: // 「
    case 0x300D: // 」
    case 0x300E: // 『
    case 0x300F: // 』
        return true;
    default:
        return false;
    }
}

// Punctuation that closes a sentence rather than a link when it trails one.
bool isTrailingPunctuation(char16_t c)
{
    switch (c) {
    case u',':
    case u'.':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u'"':
    case u'\'':
    case 0x3001:
    case 0x3002:
    case 0xFF0C:
    case 0xFF1B:
    case 0xFF1A:
    case 0xFF01:
    case 0xFF1F:
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x300D:
    case 0x300F:
        return true;
    default:
        return false;
    }
}

struct BracketPair {
    char16_t open;
    char16_t close;
};

constexpr std::array<BracketPair, 7> kBrackets = {{
    {u'(', u')'},
    {u'[', u']'},
    {u'{', u'}'},
    {0x3008, 0x3009}, // 〈 〉
    {0x300A, 0x300B}, // 《 》
    {0x3010, 0x3011}, // 【 】
    {0xFF08, 0xFF09}, // （ ）
}};

int closingBracketIndex(char16_t c)
{
    for (size_t i = 0; i < kBrackets.size(); ++i) {
        if (kBrackets[i].close == c)
            return static_cast<int>(i);
    }
    return -1;
}

bool isAsciiAlphanumeric(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Only A-Z fold to a-z; a pattern that would run past the end does not match.
bool matchesAsciiInsensitive(const QString& text, qsizetype at, QLatin1StringView pattern)
{
    if (at + pattern.size() > text.size())
        return false;
    for (qsizetype k = 0; k < pattern.size(); ++k) {
        char16_t c = text.at(at + k).unicode();
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<unsigned char>(pattern.at(k).toLatin1()))
            return false;
    }
    return true;
}

bool endsCandidate(char16_t c) { return c < 32 || c == 127 || isImWhiteSpace(c) || isStopCharacter(c); }

// Drops trailing sentence punctuation and closing brackets that have no partner inside the
// link, so "(see https://x.cn/a)." links "https://x.cn/a" but "https://x.cn/a_(b)" stays whole.
qsizetype trimInlineLinkEnd(const QString& text, qsizetype start, qsizetype end)
{
    std::array<int, kBrackets.size()> unmatched{};
    for (qsizetype k = start; k < end; ++k) {
        const char16_t c = text.at(k).unicode();
        for (size_t b = 0; b < kBrackets.size(); ++b) {
            if (c == kBrackets[b].close)
                ++unmatched[b];
            else if (c == kBrackets[b].open)
                --unmatched[b];
        }
    }
    while (end > start) {
        const char16_t last = text.at(end - 1).unicode();
        const int bracket = closingBracketIndex(last);
        if (bracket >= 0) {
            if (unmatched[static_cast<size_t>(bracket)] < 1)
                break;
            --unmatched[static_cast<size_t>(bracket)];
            --end;
        } else if (isTrailingPunctuation(last)) {
            --end;
        } else {
            break;
        }
    }
    return end;
}

// The text with the port of its authority taken out, when that port is all digits but beyond
// what QUrl holds (65535). A port is any run of digits, so such a text is still one link;
// null when the text has no such port.
std::optional<QString> withoutOversizedPort(const QString& text)
{
    const qsizetype marker = text.indexOf(QLatin1String("://"));
    if (marker < 0)
        return std::nullopt;
    const qsizetype begin = marker + 3;
    qsizetype end = begin;
    while (end < text.size() && text.at(end) != u'/' && text.at(end) != u'?' && text.at(end) != u'#')
        ++end;
    const qsizetype colon = end > begin ? text.lastIndexOf(u':', end - 1) : -1;
    if (colon < begin || colon + 1 >= end)
        return std::nullopt;
    bool beyondRange = false;
    qsizetype significant = 0;
    quint32 value = 0;
    for (qsizetype k = colon + 1; k < end; ++k) {
        const char16_t c = text.at(k).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (significant == 0 && c == u'0')
            continue;
        ++significant;
        value = significant > 5 ? 65536 : value * 10 + (c - u'0');
        beyondRange = value > 65535;
    }
    if (!beyondRange)
        return std::nullopt;
    return QString(text).remove(colon, end - colon);
}

} // namespace

bool isImWhitespaceOrControl(char32_t c) { return c < 32 || c == 127 || isImWhiteSpace(c); }

std::optional<ImLinkPresentation> ImLinkPresentation::tryParse(const QString& text)
{
    // Every text message is asked whether it is one link: a long one is turned down at its
    // first inner space or at its start, before anything of it is copied or parsed.
    const QStringView inner = imTrimmedView(text);
    if (inner.isEmpty() || hasWhitespaceOrControl(inner)
        || !(inner.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)
             || inner.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)))
        return std::nullopt;
    QString trimmed = inner.size() == text.size() ? text : inner.toString();
    if (hasInvalidPercentEscape(trimmed))
        return std::nullopt;
    QUrl uri(trimmed, QUrl::TolerantMode);
    // QUrl holds no port beyond 65535; the text is still one link. Its scheme and host are read
    // without that port, and it has no address to open: no server listens there.
    QUrl checked = uri;
    if (!uri.isValid()) {
        const std::optional<QString> portless = withoutOversizedPort(trimmed);
        if (!portless)
            return std::nullopt;
        checked = QUrl(*portless, QUrl::TolerantMode);
        uri = QUrl();
    }
    if (!checked.isValid())
        return std::nullopt;
    const QString scheme = checked.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    QString host = checked.host();
    if (host.isEmpty())
        return std::nullopt;
    return ImLinkPresentation{std::move(trimmed), std::move(uri), std::move(host)};
}

std::optional<ImLinkPresentation> projectImLink(bool hasMentions, const QString& msgType, bool recalled,
                                                bool restricted, const QString& displayText)
{
    if (restricted || recalled || hasMentions || msgType != QLatin1String("text"))
        return std::nullopt;
    return ImLinkPresentation::tryParse(displayText);
}

QList<ImInlineLinkRange> scanImInlineLinks(const QString& text)
{
    static constexpr QLatin1StringView kHttps("https://");
    static constexpr QLatin1StringView kHttp("http://");

    QList<ImInlineLinkRange> ranges;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype prefix = 0;
        if (matchesAsciiInsensitive(text, i, kHttps))
            prefix = kHttps.size();
        else if (matchesAsciiInsensitive(text, i, kHttp))
            prefix = kHttp.size();
        // A scheme glued to a word ("xhttps://") is part of that word, not a link.
        if (prefix == 0 || (i > 0 && isAsciiAlphanumeric(text.at(i - 1).unicode()))) {
            ++i;
            continue;
        }
        qsizetype j = i + prefix;
        while (j < n && !endsCandidate(text.at(j).unicode()))
            ++j;
        const qsizetype e = trimInlineLinkEnd(text, i, j);
        if (e > i + prefix) {
            if (auto link = ImLinkPresentation::tryParse(text.mid(i, e - i)))
                ranges.append(ImInlineLinkRange{i, e, std::move(*link)});
        }
        i = j;
    }
    return ranges;
}

} // namespace vandrel
