#pragma once

#include "ui/accessibility/read_only_text_accessible.h"

namespace vandrel {

class LargeTextReaderTextArea;

// The reader's text as assistive technology reads it: the text, cursor and selection are its
// model's. Character places are known for the blocks on the screen; lines are the lines on the
// screen, a block's text elsewhere. A closed reader only hides its window, so its text counts
// as off the screen then too.
class LargeTextReaderTextAccessible final : public ReadOnlyTextAccessible {
public:
    explicit LargeTextReaderTextAccessible(LargeTextReaderTextArea* area);

protected:
    QString accessibleName() const override;
    bool hasText() const override;
    QString wholeText() const override;
    int textLength() const override;
    QString textBetween(int start, int end) const override;
    std::pair<int, int> stretchAt(int offset, QAccessible::TextBoundaryType type) const override;
    std::optional<std::pair<int, int>> selectedRange() const override;
    void select(int start, int end) override;
    void clearSelection() override;
    int cursor() const override;
    void moveCursor(int position) override;
    QRectF characterBox(int offset) const override;
    int offsetAt(const QPointF& point) const override;
    void scrollTo(int offset) override;
    bool isShown() const override;

private:
    LargeTextReaderTextArea* area() const;
};

// Makes the reader's text area answer with the interface above. Once per process.
void installLargeTextReaderAccessibility();

} // namespace vandrel
