#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vandrel {

// The platform services the application library relies on, in a fixed order (the
// alphabetical order of their keys), with what serves each of them on Linux. Every one is
// served by Qt or a system library directly, so the host has nothing to set up for them:
// the list goes into the start-up notes, so a log shows what this build relies on.
class PlatformServices {
public:
    struct Service {
        QString key;
        QString provider; // what serves it on this platform
        // Nothing but a native library the application library loads itself (media
        // libraries, PDF rendering): no part of it runs in the host.
        bool libraryOnly = false;
    };

    static const std::vector<Service>& list();

    // Writes the keys in order to the start-up notes, once per process, and answers them.
    static QStringList noteAtStartup();
};

} // namespace vandrel
