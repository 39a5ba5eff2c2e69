/*
 * Runs the module's generated QML type registration exactly once per process, whichever thread
 * asks first.
 */
#include "ui/qml_types.h"

#include <QtQml/qqmlextensionplugin.h>

#include <mutex>

void qml_register_types_Vandrel();

namespace vandrel {

void registerQmlTypes()
{
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Vandrel(); });
}

} // namespace vandrel
