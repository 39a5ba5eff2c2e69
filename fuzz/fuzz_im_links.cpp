#include "fuzz_support.h"
#include "records/im/im_links.h"
#include "records/wire_rules.h"

using namespace vandrel;

namespace {

bool startsWithHttpScheme(const QString& text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// A link card or a tappable range: the text as written, nothing inside it that could hide
// what opens, an http(s) address on a host, and read the same way a second time.
void checkLink(const ImLinkPresentation& link)
{
    if (link.text.isEmpty() || link.host.isEmpty())
        __builtin_trap();
    for (const char32_t c : link.text.toUcs4()) {
        if (isImWhitespaceOrControl(c))
            __builtin_trap();
    }
    if (!link.uri.isEmpty()) {
        const QString scheme = link.uri.scheme().toLower();
        if (!link.uri.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            __builtin_trap();
    }
    const std::optional<ImLinkPresentation> again = ImLinkPresentation::tryParse(link.text);
    if (!again || again->text != link.text || again->host != link.host || again->uri != link.uri)
        __builtin_trap();
}

} // namespace

// Links in message text: the text that is one link (the link card) and the bare links inside a
// longer text. A card is the trimmed text itself; ranges lie inside the text, in order, without
// overlapping, each its own link beginning with its scheme.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString utf8 = fuzz::text(data, size);
    // The same bytes read as UTF-16, lone surrogates and all.
    const QString utf16(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    for (const QString& text : {utf8, utf16}) {
        if (const std::optional<ImLinkPresentation> card = ImLinkPresentation::tryParse(text)) {
            if (card->text != imTrimmed(text))
                __builtin_trap();
            checkLink(*card);
        }
        if (projectImLink(false, QStringLiteral("text"), false, false, text).has_value()
            != ImLinkPresentation::tryParse(text).has_value())
            __builtin_trap();
        if (projectImLink(true, QStringLiteral("text"), false, false, text)
            || projectImLink(false, QStringLiteral("image"), false, false, text))
            __builtin_trap();

        qsizetype previousEnd = 0;
        for (const ImInlineLinkRange& range : scanImInlineLinks(text)) {
            if (range.start < previousEnd || range.end <= range.start || range.end > text.size())
                __builtin_trap();
            previousEnd = range.end;
            if (text.mid(range.start, range.end - range.start) != range.presentation.text
                || !startsWithHttpScheme(range.presentation.text))
                __builtin_trap();
            checkLink(range.presentation);
        }
    }
    return 0;
}
