#pragma once

#include <QString>

#include <vector>

namespace vandrel {

// The platform services the application library uses, registered with the engine in a
// fixed order (the alphabetical order of their keys). On Linux each is served by Qt or a
// system library directly, so registering one means making it known at start-up; two of
// them (media libraries, PDF rendering) only ask for a registrar and register nothing.
class PluginRegistrant {
public:
    struct Plugin {
        QString key;
        QString service; // what serves it on this platform
        bool registrarOnly = false;
    };

    static const std::vector<Plugin>& plugins();

    // Registers every plug-in in order and writes the list to the start-up notes once per
    // process. Answers the keys in registration order.
    static QStringList registerGeneratedPlugins();
};

} // namespace vandrel
