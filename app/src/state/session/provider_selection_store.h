#pragma once

#include "base/platform/serial_chain.h"
#include "records/provider/business_provider.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vandrel {

// Remembers which business provider the user chose last, in "vandrel_provider_selection.json"
// of the documents directory, so that a build with a free choice starts with it again. Losing
// a write only means the next start falls back to the default provider, so nothing here fails
// towards the caller.
class ProviderSelectionStore {
public:
    static inline const QString kFileName = QStringLiteral("vandrel_provider_selection.json");

    // The documents directory of the application paths, as they are now.
    ProviderSelectionStore();
    explicit ProviderSelectionStore(QString documentsDirectory);
    ProviderSelectionStore(const ProviderSelectionStore&) = delete;
    ProviderSelectionStore& operator=(const ProviderSelectionStore&) = delete;

    // Empty when there is no documents directory; nothing is then read or written.
    QString filePath() const;

    // Replaces the file (creating the directory first) after every earlier save has ended, so
    // the last call wins. Completes normally whatever happens; callers need not wait for it.
    QCoro::Task<> save(BusinessProviderCode code);
    // The stored choice, or none when there is no file or it does not hold a known provider.
    // Does not wait for saves in flight.
    std::optional<BusinessProviderCode> load() const;

private:
    QString m_directory;
    SerialChain m_chain;
};

} // namespace vandrel
