/*
 * Keeps one selection as an anchor and a cursor in whole-text offsets and maps it onto the pieces
 * of a view. The pair is -1, -1 without a selection, and equal ends are a bare cursor. Changes go
 * through set(), which emits only when an end moved.
 */
#include "ui/artifact/artifact_text_selection.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace vandrel {

ArtifactTextSelection::ArtifactTextSelection(QObject* parent)
    : QObject(parent)
{
}

void ArtifactTextSelection::setSource(ArtifactTextSource* source)
{
    if (source == m_source)
        return;
    disconnect(m_sourceConnection);
    m_source = source;
    // Another text: what was selected in the old one means nothing in it.
    if (source)
        m_sourceConnection = connect(source, &ArtifactTextSource::statusChanged, this, [this] { clear(); });
    // Runs for a null source too, so no offsets outlive their text.
    clear();
    Q_EMIT sourceChanged();
}

int ArtifactTextSelection::clamped(int offset) const
{
    return std::clamp(offset, 0, m_source ? m_source->textLength() : 0);
}

void ArtifactTextSelection::set(int anchor, int cursor)
{
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    m_anchor = anchor;
    m_cursor = cursor;
    Q_EMIT changed();
}

void ArtifactTextSelection::press(int offset)
{
    const int at = clamped(offset);
    set(at, at);
}

void ArtifactTextSelection::extendTo(int offset)
{
    // Without an earlier press there is no anchor to extend from.
    if (m_anchor < 0)
        return;
    set(m_anchor, clamped(offset));
}

void ArtifactTextSelection::selectAll() { set(0, m_source ? m_source->textLength() : 0); }

void ArtifactTextSelection::clear() { set(-1, -1); }

int ArtifactTextSelection::startWithin(int blockStart, int blockLength) const
{
    if (!hasSelection())
        return -1;
    const int from = std::min(m_anchor, m_cursor);
    const int to = std::max(m_anchor, m_cursor);
    // Ranges are half-open: a selection ending at 10 leaves a piece starting at 10 untouched.
    // Selection 5 to 12 gives 5 and 10 in piece 0 to 10, then 0 and 2 in piece 10 to 20.
    if (to <= blockStart || from >= blockStart + blockLength)
        return -1;
    return std::max(from, blockStart) - blockStart;
}

int ArtifactTextSelection::endWithin(int blockStart, int blockLength) const
{
    if (startWithin(blockStart, blockLength) < 0)
        return -1;
    return std::min(std::max(m_anchor, m_cursor), blockStart + blockLength) - blockStart;
}

QString ArtifactTextSelection::selectedText() const
{
    if (!hasSelection() || !m_source)
        return {};
    // The ends may be in either order after a backward drag; textBetween() sorts them.
    return m_source->textBetween(m_anchor, m_cursor);
}

void ArtifactTextSelection::copy() const
{
    const QString text = selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

} // namespace vandrel
