#pragma once

#include <QString>

namespace vandrel {

// Where the application keeps its files. Application support is the platform's app-data
// location; documents is a folder inside it (never the user's own Documents folder);
// temporary files live in a private 0700 folder created exclusively for this process.
// Tests point everything at a scratch folder with setRootOverride().
class AppPaths {
public:
    // Empty when the platform offers no such location; so is documents() then.
    static QString applicationSupport();
    static QString documents();
    // Created on first use; empty when no private folder could be made.
    static QString temporary();

    // Roots application support (and with it the other two) at `dir`; empty restores
    // the platform locations.
    static void setRootOverride(const QString& dir);
};

} // namespace vandrel
