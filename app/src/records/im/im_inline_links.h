#pragma once

#include "records/im/im_link_presentation.h"

#include <QList>
#include <QString>

namespace vandrel {

// One bare link inside a longer text, as UTF-16 offsets into that text (`end` exclusive).
class ImInlineLinkRange {
public:
    ImInlineLinkRange(qsizetype start, qsizetype end, ImLinkPresentation presentation);

    qsizetype start() const { return m_start; }
    qsizetype end() const { return m_end; }
    const ImLinkPresentation& presentation() const { return m_presentation; }

    friend bool operator==(const ImInlineLinkRange&, const ImInlineLinkRange&) = default;

private:
    qsizetype m_start = 0;
    qsizetype m_end = 0;
    ImLinkPresentation m_presentation;
};

// The bare http(s) links of a text, in text order and not overlapping, for the text
// renderers to make tappable. A link ends at white space, a control character or a Chinese
// stop mark; trailing punctuation and unbalanced closing brackets are not part of it.
QList<ImInlineLinkRange> scanImInlineLinks(const QString& text);

} // namespace vandrel
