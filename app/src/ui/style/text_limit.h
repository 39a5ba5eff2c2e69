#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// Length limits of text fields counted in characters (Unicode code points), as their counters
// and the rules behind them count: Qt's own maximumLength counts UTF-16 units, so an emoji
// would use two of the places, and a cut could leave half of one.
class TextLimit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The number of code points of `text` (a lone surrogate counts as one).
    Q_INVOKABLE static int codePoints(const QString& text);
    // The first `limit` code points of `text`.
    Q_INVOKABLE static QString cut(const QString& text, int limit);
    // `next` (the field's text after an edit of `previous`) within `limit` code points: what
    // the edit inserted is cut to the room left, as a field with a maximum length cuts a paste;
    // a text that is over the limit without an edit (set as a whole) keeps its start. The map
    // holds "text" and "cursor" (where the caret goes; -1 when nothing was cut).
    Q_INVOKABLE static QVariantMap fit(const QString& previous, const QString& next, int limit);
};

} // namespace vandrel
