#include "ui/artifact/artifact_text_area.h"

#include "ui/accessibility/read_only_text_accessible.h"

#include <QAccessible>

#include <algorithm>

namespace vandrel {

namespace {

// Characters, words and sentences are found within this much text around the offset: a file may
// be one line of megabytes.
constexpr int kUnitWindow = 4096;

// The text comes from the area's source, the selection and the cursor from its selection. The
// places of characters on the screen are the pieces' own, which come and go as the list
// scrolls; none is told.
class ArtifactTextAccessible final : public ReadOnlyTextAccessible {
public:
    explicit ArtifactTextAccessible(ArtifactTextArea* area)
        : ReadOnlyTextAccessible(area)
    {
    }

protected:
    QString accessibleName() const override { return area()->accessibleName(); }
    bool hasText() const override { return area()->source() != nullptr; }
    QString wholeText() const override { return area()->source()->text(); }
    int textLength() const override { return area()->source()->textLength(); }
    QString textBetween(int start, int end) const override
    {
        return area()->source()->textBetween(start, end);
    }

    // Lines and paragraphs are what the line feeds make of the text.
    std::pair<int, int> stretchAt(int offset, QAccessible::TextBoundaryType type) const override
    {
        const QString whole = wholeText();
        const int lineStart = offset == 0 ? 0 : int(whole.lastIndexOf(u'\n', offset - 1)) + 1;
        const qsizetype feed = whole.indexOf(u'\n', offset);
        const int lineEnd = feed < 0 ? int(whole.size()) : int(feed) + 1;
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
            return {lineStart, lineEnd};
        return {std::max(lineStart, offset - kUnitWindow), std::min(lineEnd, offset + kUnitWindow)};
    }

    std::optional<std::pair<int, int>> selectedRange() const override
    {
        const ArtifactTextSelection* chosen = area()->selection();
        if (!chosen || !chosen->hasSelection())
            return std::nullopt;
        return std::pair(std::min(chosen->anchor(), chosen->cursor()),
                         std::max(chosen->anchor(), chosen->cursor()));
    }

    void select(int start, int end) override
    {
        if (ArtifactTextSelection* chosen = area()->selection()) {
            chosen->press(start);
            chosen->extendTo(end);
        }
    }

    void clearSelection() override
    {
        if (ArtifactTextSelection* chosen = area()->selection())
            chosen->clear();
    }

    int cursor() const override
    {
        const ArtifactTextSelection* chosen = area()->selection();
        return chosen && chosen->cursor() >= 0 ? chosen->cursor() : 0;
    }

    void moveCursor(int position) override
    {
        if (ArtifactTextSelection* chosen = area()->selection())
            chosen->press(position);
    }

private:
    ArtifactTextArea* area() const { return static_cast<ArtifactTextArea*>(item()); }
};

} // namespace

void installArtifactTextAccessibility()
{
    installReadOnlyTextFactory<ArtifactTextArea, ArtifactTextAccessible>();
}

ArtifactTextArea::ArtifactTextArea(QQuickItem* parent)
    : QQuickItem(parent)
{
    installArtifactTextAccessibility();
    setActiveFocusOnTab(true);
}

void ArtifactTextArea::setSource(ArtifactTextSource* source)
{
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
}

void ArtifactTextArea::setSelection(ArtifactTextSelection* selection)
{
    if (selection == m_selection)
        return;
    disconnect(m_selectionConnection);
    m_selection = selection;
    // Screen readers follow the selection and the cursor as the pointer or the keys move them.
    if (selection)
        m_selectionConnection = connect(selection, &ArtifactTextSelection::changed, this, [this] {
            if (!QAccessible::isActive() || !m_selection)
                return;
            QAccessibleTextCursorEvent moved(this, std::max(0, m_selection->cursor()));
            QAccessible::updateAccessibility(&moved);
        });
    Q_EMIT selectionChanged();
}

void ArtifactTextArea::setAccessibleName(const QString& name)
{
    if (name == m_accessibleName)
        return;
    m_accessibleName = name;
    Q_EMIT accessibleNameChanged();
}

} // namespace vandrel
