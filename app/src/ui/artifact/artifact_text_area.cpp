#include "ui/artifact/artifact_text_area.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickWindow>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <mutex>

namespace vandrel {

namespace {

// Characters, words and sentences are found within this much text around the offset: a file may
// be one line of megabytes.
constexpr int kUnitWindow = 4096;

class ArtifactTextAccessible final : public QAccessibleObject, public QAccessibleTextInterface {
public:
    explicit ArtifactTextAccessible(ArtifactTextArea* area)
        : QAccessibleObject(area)
    {
    }

    bool isValid() const override { return QAccessibleObject::isValid() && area(); }
    QWindow* window() const override { return area() ? area()->window() : nullptr; }

    QAccessibleInterface* parent() const override
    {
        ArtifactTextArea* item = area();
        if (!item)
            return nullptr;
        // The nearest item above with an interface of its own; the window's above its content.
        for (QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
            if (item->window() && above == item->window()->contentItem())
                break;
            if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(above))
                return face;
        }
        return item->window() ? QAccessible::queryAccessibleInterface(item->window()) : nullptr;
    }

    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text type) const override
    {
        return type == QAccessible::Name && area() ? area()->accessibleName() : QString();
    }

    QRect rect() const override
    {
        const ArtifactTextArea* item = area();
        if (!item || !item->window())
            return {};
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRect(item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    QAccessible::Role role() const override { return QAccessible::EditableText; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const ArtifactTextArea* item = area();
        if (!item)
            return state;
        state.focusable = true;
        state.focused = item->hasActiveFocus();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        state.invisible = !item->isVisible();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const ArtifactTextSelection* chosen = area() ? area()->selection() : nullptr;
        if (selectionIndex != 0 || !chosen || !chosen->hasSelection())
            return;
        *startOffset = std::min(chosen->anchor(), chosen->cursor());
        *endOffset = std::max(chosen->anchor(), chosen->cursor());
    }

    int selectionCount() const override
    {
        const ArtifactTextSelection* chosen = area() ? area()->selection() : nullptr;
        return chosen && chosen->hasSelection() ? 1 : 0;
    }

    // One selection at most: adding one replaces it.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }

    void removeSelection(int selectionIndex) override
    {
        ArtifactTextSelection* chosen = area() ? area()->selection() : nullptr;
        if (selectionIndex == 0 && chosen)
            chosen->clear();
    }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        ArtifactTextSelection* chosen = area() ? area()->selection() : nullptr;
        if (selectionIndex != 0 || !chosen)
            return;
        chosen->press(startOffset);
        chosen->extendTo(endOffset);
    }

    int cursorPosition() const override
    {
        const ArtifactTextSelection* chosen = area() ? area()->selection() : nullptr;
        return chosen && chosen->cursor() >= 0 ? chosen->cursor() : 0;
    }

    void setCursorPosition(int position) override
    {
        if (ArtifactTextSelection* chosen = area() ? area()->selection() : nullptr)
            chosen->press(position);
    }

    QString text(int startOffset, int endOffset) const override
    {
        const ArtifactTextSource* source = area() ? area()->source() : nullptr;
        if (!source)
            return {};
        if (endOffset < 0)
            endOffset = source->textLength();
        return source->textBetween(startOffset, endOffset);
    }

    int characterCount() const override
    {
        const ArtifactTextSource* source = area() ? area()->source() : nullptr;
        return source ? source->textLength() : 0;
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override
    {
        *startOffset = *endOffset = -1;
        if (!area() || !area()->source())
            return {};
        const std::pair<int, int> unit = unitAt(offset, type);
        *startOffset = unit.first;
        *endOffset = unit.second;
        return text(unit.first, unit.second);
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override
    {
        *startOffset = *endOffset = -1;
        if (!area() || !area()->source())
            return {};
        const std::pair<int, int> unit = unitAt(offset, type);
        if (unit.first <= 0)
            return {};
        return textAtOffset(unit.first - 1, type, startOffset, endOffset);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override
    {
        *startOffset = *endOffset = -1;
        if (!area() || !area()->source())
            return {};
        const std::pair<int, int> unit = unitAt(offset, type);
        if (unit.second >= characterCount() || unit.second <= unit.first)
            return {};
        return textAtOffset(unit.second, type, startOffset, endOffset);
    }

    // The places of characters on the screen are the pieces' own, which come and go as the list
    // scrolls; none is told.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}

    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        // No attributes of its own: the whole text is one run of them.
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    ArtifactTextArea* area() const { return static_cast<ArtifactTextArea*>(object()); }

    // The unit of `type` that `offset` lies in, as [start, end): a line takes the line feed
    // that ends it.
    std::pair<int, int> unitAt(int offset, QAccessible::TextBoundaryType type) const
    {
        const QString whole = area()->source()->text();
        const int count = int(whole.size());
        offset = std::clamp(offset, 0, count);
        if (type == QAccessible::NoBoundary)
            return {0, count};
        const int lineStart = offset == 0 ? 0 : int(whole.lastIndexOf(u'\n', offset - 1)) + 1;
        const qsizetype feed = whole.indexOf(u'\n', offset);
        const int lineEnd = feed < 0 ? count : int(feed) + 1;
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
            return {lineStart, lineEnd};
        const int from = std::max(lineStart, offset - kUnitWindow);
        const int to = std::min(lineEnd, offset + kUnitWindow);
        if (offset >= to)
            return {offset, offset};
        QTextBoundaryFinder finder(type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                                   : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                       : QTextBoundaryFinder::Sentence,
                                   QStringView(whole).sliced(from, to - from));
        finder.setPosition(offset - from);
        qsizetype start = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        if (start < 0)
            start = 0;
        finder.setPosition(start);
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = to - from;
        return {from + int(start), from + int(end)};
    }
};

QAccessibleInterface* artifactTextFactory(const QString& className, QObject* object)
{
    // Asked for each class of the object's hierarchy, most derived first: answered at the first.
    auto* area = qobject_cast<ArtifactTextArea*>(object);
    if (!area || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new ArtifactTextAccessible(area);
}

} // namespace

void installArtifactTextAccessibility()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&artifactTextFactory); });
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
