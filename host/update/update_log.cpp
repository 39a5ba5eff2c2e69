/*
 * Writes each message to Qt's info log, unquoted, behind a fixed prefix.
 */
#include "host/update/update_log.h"

#include <QLoggingCategory>

namespace vandrel {

void updateLog(const QString& message) { qInfo().noquote() << QStringLiteral("[VandUpdate] ") + message; }

} // namespace vandrel
