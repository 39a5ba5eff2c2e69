#pragma once

#include "ui/artifact/artifact_text_selection.h"
#include "ui/artifact/artifact_text_source.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The content of a plain text artifact as one item, around the list that lays it out in pieces:
// the keyboard's one stop on the text (Ctrl+A and Ctrl+C act on the one selection), and what
// assistive technology reads, one read-only, multi-line text named `accessibleName` with the
// whole text, its cursor and its selection through the text interface. The pieces the list makes
// stay out of the tree.
class ArtifactTextArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vandrel::ArtifactTextSource* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(
        vandrel::ArtifactTextSelection* selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(
        QString accessibleName READ accessibleName WRITE setAccessibleName NOTIFY accessibleNameChanged)

public:
    explicit ArtifactTextArea(QQuickItem* parent = nullptr);

    ArtifactTextSource* source() const { return m_source; }
    void setSource(ArtifactTextSource* source);
    ArtifactTextSelection* selection() const { return m_selection; }
    void setSelection(ArtifactTextSelection* selection);
    QString accessibleName() const { return m_accessibleName; }
    void setAccessibleName(const QString& name);

Q_SIGNALS:
    void sourceChanged();
    void selectionChanged();
    void accessibleNameChanged();

private:
    QPointer<ArtifactTextSource> m_source;
    QPointer<ArtifactTextSelection> m_selection;
    QMetaObject::Connection m_selectionConnection;
    QString m_accessibleName;
};

// Makes ArtifactTextArea answer with its text interface. Once per process; the area installs it.
void installArtifactTextAccessibility();

} // namespace vandrel
