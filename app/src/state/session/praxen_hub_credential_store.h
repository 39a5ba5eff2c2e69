#pragma once

#include "base/platform/secure_storage.h"
#include "records/hub/praxen_hub_credential.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// Makes the credential the CRM assistant opens the Praxen Hub with, and keeps credentials per
// staff id in secure storage together with the stable instance id of this installation.
//
// Two roads: around the token of a Praxen Hub ticket (fromServiceTicket), or, for an identity
// without a service-token cache, from a local bootstrap file or a credential stored earlier
// (loadOrBootstrap). Only a malformed staff id fails outward (FormatError "invalid staffId");
// every storage, file or format problem reads as no credential.
//
// Stored entries and the instance-id step run one at a time in call order, so two bootstraps at
// once still make one instance id. The store may be destroyed while its actions wait: they still
// run, on the state they share.
class PraxenHubCredentialStore {
public:
    static inline const QString kStaffKeyPrefix = QStringLiteral("vandrel:praxen-hub:crm:staff:");
    static inline const QString kInstanceIdKey =
        QStringLiteral("vandrel:praxen-hub:crm:installation_instance_id");

    // A directory path, looked up when needed (it may be empty or unusable).
    using DirectoryLookup = std::function<QString()>;
    // `count` bytes from a secure random source.
    using RandomBytes = std::function<QByteArray(int count)>;

    struct Environment {
        // Application support; AppPaths by default.
        DirectoryLookup applicationSupport;
        // The user's home directory; $HOME by default.
        DirectoryLookup home;
        // QRandomGenerator::system() by default.
        RandomBytes randomBytes;
    };

    explicit PraxenHubCredentialStore(std::shared_ptr<SecureStorage> storage, Environment environment = {});
    ~PraxenHubCredentialStore();
    PraxenHubCredentialStore(const PraxenHubCredentialStore&) = delete;
    PraxenHubCredentialStore& operator=(const PraxenHubCredentialStore&) = delete;

    // The credential of `staffId` from the first of: the bootstrap file in application support,
    // the stored credential, the current and then the legacy bootstrap file in the home
    // directory. A credential from a file is stored (a failed save still gives it).
    QCoro::Task<std::optional<PraxenHubCredential>> loadOrBootstrap(QString staffId);
    // A credential around a Praxen Hub ticket's token, with the built-in hub address. Carries the
    // installation's instance id, or, when storage cannot keep one, an id made for this store's
    // life. Stores nothing. None when the token breaks the credential's rules.
    QCoro::Task<std::optional<PraxenHubCredential>> fromServiceTicket(QString staffId, QString token);
    // The stored credential of `staffId`; none when absent, unreadable or not that staff id's.
    QCoro::Task<std::optional<PraxenHubCredential>> load(QString staffId);
    // Writes `credential` under its staff id; false when storage failed.
    QCoro::Task<bool> save(PraxenHubCredential credential);

    // The current and legacy bootstrap files in the home directory; empty without a usable one.
    QStringList defaultDesktopBootstrapPaths() const;

    static QString storageKeyFor(const QString& staffId) { return kStaffKeyPrefix + staffId; }

private:
    struct State;

    static QCoro::Task<std::optional<PraxenHubCredential>> loadOrBootstrapIn(std::shared_ptr<State> state,
                                                                             QString staffId);
    static QCoro::Task<std::optional<PraxenHubCredential>>
    fromServiceTicketIn(std::shared_ptr<State> state, QString staffId, QString token);
    static QCoro::Task<std::optional<PraxenHubCredential>>
    loadDesktopBootstrap(std::shared_ptr<State> state, QString path, QString staffId);
    static QCoro::Task<std::optional<PraxenHubCredential>> loadQueued(std::shared_ptr<State> state,
                                                                      QString staffId);
    // Not coroutines: each hands its action to the chain at once and returns the chain's task.
    static QCoro::Task<std::optional<PraxenHubCredential>> queueRecordRead(State& state, QString staffId);
    static QCoro::Task<bool> saveQueued(State& state, PraxenHubCredential credential);
    static QCoro::Task<std::optional<QString>> stableInstanceIdQueued(State& state);

    static QCoro::Task<std::optional<PraxenHubCredential>> readRecord(std::shared_ptr<SecureStorage> storage,
                                                                      QString staffId);
    static QCoro::Task<bool> writeRecord(std::shared_ptr<SecureStorage> storage,
                                         PraxenHubCredential credential);
    static QCoro::Task<std::optional<QString>> stableInstanceId(std::shared_ptr<SecureStorage> storage,
                                                                RandomBytes randomBytes);

    static std::optional<QString> bootstrapPathInApplicationSupport(const State& state);
    static QStringList homeBootstrapPaths(const State& state);

    std::shared_ptr<State> m_state;
};

} // namespace vandrel
