#pragma once

#include <QString>
#include <QtGlobal>

namespace vandrel {

// Catches what the UI framework reports as going wrong in the views (QML errors and
// warnings, script errors) and logs it at E under "crash" with the prefix "qt: ", then
// hands the message on to the handler that was there before, so it is still shown as usual.
// What the channel library reports goes to the log at W under "channels" instead of to the
// earlier handler, so none of it reaches the console unredacted. The logged copy loses the user information,
// query and fragment of every address in it (an image's signed address, say) and goes through the redactor
// like every line.
class FrameworkErrorHook {
public:
    // Installs the hook once; later calls do nothing.
    static void install();
    // Whether a message of this kind from this place is a framework error for the log.
    static bool isFrameworkError(QtMsgType type, const char* category, const char* file);
    // Whether a message comes from the channel library.
    static bool isChannelMessage(const char* category);
    // The message that goes to the log for a framework error, addresses cut down.
    static QString logMessage(const QString& description);

    // Puts the previous handler back (tests only).
    static void uninstallForTesting();
};

} // namespace vandrel
