#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The size text and the middle ellipsis of file names for views that are given plain values
// (the download-only card, attachment chips).
class ArtifactText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString formatBytes(qreal bytes);
    Q_INVOKABLE static QString middleEllipsize(const QString& name, int maxRunes);
};

} // namespace vandrel
