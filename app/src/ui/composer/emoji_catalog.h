#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The emoji panel's fixed set, for the views.
class EmojiCatalog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // The 184 built-in emoji in panel order.
    Q_PROPERTY(QStringList builtin READ builtin CONSTANT)

public:
    explicit EmojiCatalog(QObject* parent = nullptr);

    static QStringList builtin();
};

} // namespace vandrel
