#include "state/session/provider_selection_store.h"

#include "base/app_paths.h"
#include "base/log/log.h"
#include "base/platform/atomic_file.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"
#include "records/json_input.h"

#include <QFile>

#include <utility>

namespace vandrel {

namespace {

const QString kSelectionTag = QStringLiteral("provider");
// The file holds one short member; anything far larger is not ours and is not read.
constexpr qint64 kMaxSelectionFileBytes = 65536;

// Writes the choice through a sibling file renamed into place, so a crash never leaves half a
// file. The file is a few bytes, but the write waits for the disk: it runs on the thread pool.
bool writeProviderSelection(const QString& path, const QByteArray& bytes)
{
    return replaceFileAtomically(path, bytes);
}

QCoro::Task<> saveProviderSelection(QString path, BusinessProviderCode code)
{
    if (path.isEmpty()) {
        Log::w(kSelectionTag, QStringLiteral("provider selection not saved: no documents directory"));
        co_return;
    }
    Json object = Json::object();
    object["last_provider"] = wireCode(code).toStdString();
    // Made outside the co_await: GCC 12 destroys a lambda temporary inside one twice.
    QCoro::Task<bool> write = runOnThreadPool([path, bytes = QByteArray::fromStdString(object.dump())] {
        return writeProviderSelection(path, bytes);
    });
    const bool written = co_await std::move(write);
    if (!written)
        Log::w(kSelectionTag, QStringLiteral("provider selection could not be saved"));
}

} // namespace

ProviderSelectionStore::ProviderSelectionStore()
    : ProviderSelectionStore(AppPaths::documents())
{
}

ProviderSelectionStore::ProviderSelectionStore(QString documentsDirectory)
    : m_directory(std::move(documentsDirectory))
{
}

QString ProviderSelectionStore::filePath() const
{
    if (m_directory.isEmpty())
        return {};
    return m_directory + QLatin1Char('/') + kFileName;
}

QCoro::Task<> ProviderSelectionStore::save(BusinessProviderCode code)
{
    return m_chain.run<void>([path = filePath(), code] { return saveProviderSelection(path, code); });
}

std::optional<BusinessProviderCode> ProviderSelectionStore::load() const
{
    const QString path = filePath();
    if (path.isEmpty())
        return std::nullopt;
    // Read at start on the UI thread: anything but a regular file there (a FIFO would block the
    // start for good) reads as no stored choice.
    const StoredFileContent file = readStoredFile(path, kMaxSelectionFileBytes);
    if (file.status == StoredFileContent::Status::missing
        || file.status == StoredFileContent::Status::tooLarge)
        return std::nullopt;
    if (!file.ok()) {
        Log::w(kSelectionTag, QStringLiteral("provider selection could not be read"));
        return std::nullopt;
    }
    const std::optional<Json> json = parseOutsideJson(file.bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto member = json->find("last_provider");
    if (member == json->end() || !member->is_string())
        return std::nullopt;
    const QString wire = QString::fromStdString(member->get<std::string>());
    if (wire.isEmpty())
        return std::nullopt;
    return businessProviderFromWire(wire);
}

} // namespace vandrel
