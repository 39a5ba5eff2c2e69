#include "app/framework_error_hook.h"

#include "base/log/log.h"
#include "base/log/log_redactor.h"

#include <QLoggingCategory>

#include <cstring>

namespace vandrel {

namespace {

QtMessageHandler g_previous = nullptr;
bool g_installed = false;
// Logging may itself print a Qt message; that one must not come back into the log.
thread_local bool t_inHook = false;

bool endsWith(const char* text, const char* suffix)
{
    const std::size_t n = std::strlen(text);
    const std::size_t m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!t_inHook && FrameworkErrorHook::isChannelMessage(context.category)) {
        // The channel library sits below the log facade and reports through Qt; its lines
        // name channels and failures that may carry payload text, so they take the log's
        // road (and its redactor) instead of going to the console as they are.
        t_inHook = true;
        try {
            Log::w(QStringLiteral("channels"), message);
        } catch (...) {
        }
        t_inHook = false;
        return;
    }
    if (!t_inHook && FrameworkErrorHook::isFrameworkError(type, context.category, context.file)) {
        t_inHook = true;
        try {
            QString where;
            if (context.file && *context.file) {
                where = QStringLiteral("at %1:%2")
                            .arg(LogRedactor::stripAddressDetails(QString::fromUtf8(context.file)))
                            .arg(context.line);
            }
            // A binding or script warning of a view is a fault of that view, not a crash: it
            // keeps the log's "crash" lines for what really ended something.
            if (type == QtWarningMsg)
                Log::w(QStringLiteral("qml"), FrameworkErrorHook::logMessage(message)
                                                  + (where.isEmpty() ? QString() : u' ' + where));
            else
                Log::e(QStringLiteral("crash"), FrameworkErrorHook::logMessage(message), {}, where);
        } catch (...) {
            // The hook must never turn a warning into a crash.
        }
        t_inHook = false;
    }
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

void FrameworkErrorHook::install()
{
    if (g_installed)
        return;
    g_installed = true;
    // Qt answers its own default handler when none was installed, so there is always one
    // to hand the message on to.
    g_previous = qInstallMessageHandler(&handleMessage);
}

bool FrameworkErrorHook::isFrameworkError(QtMsgType type, const char* category, const char* file)
{
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg)
        return false;
    if (category
        && (std::strcmp(category, "qml") == 0 || std::strcmp(category, "js") == 0
            || std::strncmp(category, "qt.qml", 6) == 0))
        return true;
    // The QML engine reports component and binding errors under the default category with
    // the document's URL as the file.
    return file && (endsWith(file, ".qml") || endsWith(file, ".js") || endsWith(file, ".mjs"));
}

bool FrameworkErrorHook::isChannelMessage(const char* category)
{
    return category && std::strcmp(category, "vandrel.channels") == 0;
}

QString FrameworkErrorHook::logMessage(const QString& description)
{
    return QStringLiteral("qt: ") + LogRedactor::stripAddressDetails(description);
}

void FrameworkErrorHook::uninstallForTesting()
{
    if (!g_installed)
        return;
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    g_installed = false;
}

} // namespace vandrel
