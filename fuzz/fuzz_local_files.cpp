#include "fuzz_support.h"
#include "records/hub/private_config_file.h"
#include "records/json_input.h"
#include "state/session/provider_selection_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <string>

using namespace vandrel;

namespace {

// The permissions a local file may be found with; only the first is a private file's.
const QFileDevice::Permissions kLocalFileModes[] = {
    QFileDevice::ReadOwner | QFileDevice::WriteOwner,
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther,
    QFileDevice::ReadOwner,
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner,
};

void writeLocalFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions mode)
{
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        __builtin_trap();
    file.close();
    if (!file.setPermissions(mode))
        __builtin_trap();
}

} // namespace

// The files the application reads back from the local disk at start, from any bytes: the
// provider choice, and a private configuration file (the local hub and Praxen bootstrap files),
// found with a mode the first byte picks. The choice read back is what the file names, and
// only from a file the store would write; a private file is taken only when it is private,
// 1 to 65536 bytes, and then exactly as written; a refusal says why.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QTemporaryDir folder;
    if (size < 1)
        return 0;
    const QFileDevice::Permissions mode = kLocalFileModes[data[0] % std::size(kLocalFileModes)];
    const QByteArray bytes = fuzz::bytes(data + 1, size - 1).toByteArray();

    const ProviderSelectionStore store(folder.path());
    writeLocalFile(store.filePath(), bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (const std::optional<BusinessProviderCode> choice = store.load()) {
        const std::optional<Json> json = parseOutsideJson(bytes);
        if (bytes.size() > 65536 || !json || !json->is_object())
            __builtin_trap();
        const auto member = json->find("last_provider");
        if (member == json->end() || !member->is_string()
            || member->get<std::string>() != wireCode(*choice).toStdString())
            __builtin_trap();
    }

    const QString privatePath = folder.filePath(QStringLiteral("private.json"));
    writeLocalFile(privatePath, bytes, mode);
    const PrivateConfigFile::Result file = PrivateConfigFile::read(privatePath);
    switch (file.status) {
    case PrivateConfigFile::Status::ok:
        if (mode != kLocalFileModes[0] || bytes.isEmpty() || bytes.size() > PrivateConfigFile::kMaxBytes
            || file.bytes != bytes)
            __builtin_trap();
        break;
    case PrivateConfigFile::Status::rejected:
        if (file.reason.isEmpty()
            || (mode == kLocalFileModes[0] && !bytes.isEmpty()
                && bytes.size() <= PrivateConfigFile::kMaxBytes))
            __builtin_trap();
        break;
    case PrivateConfigFile::Status::missing:
        __builtin_trap();
    }
    return 0;
}
