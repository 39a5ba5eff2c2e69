#pragma once

#include "ui/artifact/artifact_text_source.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The one selection of a plain text artifact's view, in offsets of the whole text. The view lays
// the text out in pieces (a piece of megabytes would hold the UI thread for seconds), so no
// piece's own selection could run into the next: the pointer sets this selection instead, each
// piece shows its part of it, and a copy takes the text between its ends from the source,
// the line breaks between pieces included.
class ArtifactTextSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vandrel::ArtifactTextSource* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int anchor READ anchor NOTIFY changed)
    Q_PROPERTY(int cursor READ cursor NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)

public:
    explicit ArtifactTextSelection(QObject* parent = nullptr);

    ArtifactTextSource* source() const { return m_source; }
    void setSource(ArtifactTextSource* source);
    int anchor() const { return m_anchor; }
    int cursor() const { return m_cursor; }
    bool hasSelection() const { return m_anchor >= 0 && m_anchor != m_cursor; }

    // A press at `offset` starts a selection there; a move extends it to `offset`.
    Q_INVOKABLE void press(int offset);
    Q_INVOKABLE void extendTo(int offset);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clear();
    // The part of the selection within the piece that starts at `blockStart` and is
    // `blockLength` long, in the piece's own offsets; -1 for both when none falls in it.
    Q_INVOKABLE int startWithin(int blockStart, int blockLength) const;
    Q_INVOKABLE int endWithin(int blockStart, int blockLength) const;
    Q_INVOKABLE QString selectedText() const;
    // Puts the selected text on the clipboard; nothing without a selection.
    Q_INVOKABLE void copy() const;

Q_SIGNALS:
    void sourceChanged();
    void changed();

private:
    int clamped(int offset) const;
    void set(int anchor, int cursor);

    QPointer<ArtifactTextSource> m_source;
    QMetaObject::Connection m_sourceConnection;
    int m_anchor = -1;
    int m_cursor = -1;
};

} // namespace vandrel
