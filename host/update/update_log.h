#pragma once

#include <QString>

namespace vandrel {

// Every step of the host's update handling goes to the system log under one prefix, so a
// support session can follow a cycle with one filter.
void updateLog(const QString& message);

} // namespace vandrel
