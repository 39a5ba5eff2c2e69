#pragma once

#include <QAbstractItemModel>
#include <QtQml/qqml.h>

namespace vandrel {

// Qt's item model base, made known to the QML tools through this module: the models the
// views declare derive from it, and no module of Qt's describes it to qmllint.
struct QmlAbstractItemModelForeign {
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};

} // namespace vandrel
