#include "fuzz_support.h"
#include "records/hub/hub_config.h"

#include <QFile>
#include <QTemporaryDir>

#include <exception>

using namespace vandrel;

// The local hub configuration file. Its decoder only reads a private file (mode 0600), so the
// bytes go to one in a temporary folder first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("hub.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(fuzz::bytes(data, size).toByteArray());
    file.close();
    try {
        HubConfig::loadLocalFile(path);
    } catch (const std::exception&) {
    }
    return 0;
}
