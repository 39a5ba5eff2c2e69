#pragma once

#include "base/platform/serial_chain.h"
#include "records/identity/principal_cache_namespace.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace vandrel {

// The sent-image folders an identity's cache may still hold from earlier versions: groups of
// copies of sent images, each group with an index of its sends. Nothing writes new sends any
// more; the store only drops records older than 14 days with their images, and the whole store
// when the identity's caches are purged. Steps run one at a time on one chain.
//
// Layout: <documents>/principal_cache/<namespace id>/sent_images/<A>/<B>/index.json beside the
// images that its records name.
class SentImageStore : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kRecordAgeLimitSeconds = 1209600;

    SentImageStore(QString documentsDir, PrincipalCacheNamespace principalNamespace,
                   QObject* parent = nullptr);

    // A store under the application's documents directory; creates no folder. Raises
    // StateError when the platform offers no documents directory.
    static std::unique_ptr<SentImageStore> open(const PrincipalCacheNamespace& principalNamespace);

    // The same file-name segment rule the file cache and the offline snapshots use.
    static QString safeSegment(const QString& text);

    QString root() const;
    bool isDisposed() const { return m_disposed; }

    // Drops expired records with their files; gives how many records were dropped. A folder whose
    // index cannot be read is left alone. Fails when listing, deleting or writing fails.
    QCoro::Task<int> cleanup();
    // Disposes of the store for good and deletes its folder; never fails.
    QCoro::Task<> clearAll();

private:
    QCoro::Task<int> cleanupStep();
    static QCoro::Task<> clearStep(QString storeRoot);
    int sweep() const;

    QString m_documentsDir;
    PrincipalCacheNamespace m_namespace;
    SerialChain m_chain;
    bool m_disposed = false;
};

} // namespace vandrel
