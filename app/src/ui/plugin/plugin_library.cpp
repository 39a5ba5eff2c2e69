#include "ui/plugin/plugin_library.h"

#include "base/log/log.h"
#include "ui/plugin/multimedia_plugin.h"
#include "ui/plugin/pdf_plugin.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <dlfcn.h>

#include <atomic>

namespace vandrel {

namespace {

// A plug-in library, opened once.
struct PluginSlot {
    QMutex mutex;
    bool attempted = false;
    void* entry = nullptr;
    std::atomic<bool> loaded{false};
};

// Opened by our own call rather than through QLibrary: the dynamic loader then searches the
// run path of the object that asks (the application library, whose build gives it the
// plug-ins' folder), and, failing that, the folder that object was loaded from.
void* openPluginLibrary(const char* file, QString& why)
{
    if (void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL))
        return handle;
    why = QString::fromLocal8Bit(::dlerror());
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&openPluginLibrary), &self) && self.dli_fname) {
        const QString beside = QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath();
        for (const QString& folder : {beside + QStringLiteral("/plugins"), beside}) {
            const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(file));
            if (void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL))
                return handle;
        }
    }
    return nullptr;
}

void* pluginEntry(PluginSlot& slot, const char* file, const char* symbol)
{
    const QMutexLocker lock(&slot.mutex);
    if (slot.attempted)
        return slot.entry;
    slot.attempted = true;
    QString why;
    // Never closed: what it made may be held anywhere.
    void* handle = openPluginLibrary(file, why);
    if (!handle) {
        Log::w(QStringLiteral("app"), QStringLiteral("plug-in not loaded: ") + why);
        return nullptr;
    }
    slot.entry = ::dlsym(handle, symbol);
    if (!slot.entry)
        Log::w(QStringLiteral("app"), QStringLiteral("plug-in without its entry: ") + QLatin1String(file));
    else
        Log::i(QStringLiteral("app"), QStringLiteral("plug-in loaded: ") + QLatin1String(file));
    slot.loaded = slot.entry != nullptr;
    return slot.entry;
}

PluginSlot& multimediaSlot()
{
    static PluginSlot slot;
    return slot;
}

PluginSlot& pdfSlot()
{
    static PluginSlot slot;
    return slot;
}

template <typename Interface, typename Entry>
Interface* pluginInterface(PluginSlot& slot, const char* file, const char* symbol, int abi)
{
    void* entry = pluginEntry(slot, file, symbol);
    if (!entry)
        return nullptr;
    // The same answer every time: the entry hands out one static object.
    Interface* plugin = reinterpret_cast<Entry>(entry)(abi);
    if (!plugin) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            Log::w(QStringLiteral("app"),
                   QStringLiteral("plug-in of another interface: ") + QLatin1String(file));
    }
    return plugin;
}

} // namespace

MultimediaPlugin* multimediaPlugin()
{
    return pluginInterface<MultimediaPlugin, VandrelMultimediaPluginEntry>(
        multimediaSlot(), kMultimediaPluginFile, "vandrelMultimediaPlugin", kMultimediaPluginAbi);
}

PdfPlugin* pdfPlugin()
{
    return pluginInterface<PdfPlugin, VandrelPdfPluginEntry>(pdfSlot(), kPdfPluginFile, "vandrelPdfPlugin",
                                                             kPdfPluginAbi);
}

bool multimediaPluginLoaded() { return multimediaSlot().loaded; }

bool pdfPluginLoaded() { return pdfSlot().loaded; }

} // namespace vandrel
