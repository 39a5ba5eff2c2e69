#pragma once

#include "records/artifact/artifact_format.h"
#include "records/artifact/artifact_records.h"
#include "records/artifact/artifact_transfer_records.h"

#include <QIODevice>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vandrel {

// The failure of an artifact operation: what went wrong in the transport's terms, and whether
// trying again later may help.
class ArtifactAccessException : public std::runtime_error {
public:
    ArtifactAccessException(ArtifactTransportErrorKind kind, bool retriable);

    ArtifactTransportErrorKind kind() const { return m_kind; }
    bool retriable() const { return m_retriable; }
    // "ArtifactAccessException(kind: ArtifactTransportErrorKind.<kind>, retriable: <bool>)"
    QString toString() const;

private:
    ArtifactTransportErrorKind m_kind;
    bool m_retriable;
};

// What an artifact service offers, as negotiated: artifacts can be shown when it reports a
// revision; uploads can be offered when it also reports an upload byte limit.
struct ArtifactContractSnapshot {
    std::optional<qint64> revision;
    std::optional<qint64> maxUploadBytes;

    // Raises ArtifactFormatException "invalid:contract_revision" for a revision below 1 and
    // "invalid:max_bytes" for a limit outside 1..104857600.
    static ArtifactContractSnapshot create(std::optional<qint64> revision,
                                           std::optional<qint64> maxUploadBytes);
    // Neither value: the service offers no artifact operations.
    static const ArtifactContractSnapshot& empty();

    bool canPresentArtifacts() const { return revision.has_value(); }
    bool canUpload() const { return revision.has_value() && maxUploadBytes.has_value(); }

    friend bool operator==(const ArtifactContractSnapshot&, const ArtifactContractSnapshot&) = default;
};

// A one-shot cancel owned by whoever starts a transfer. Transfers connect to cancelled() to
// abort their request, and a byte upload looks at isCancelled() before each chunk.
class ArtifactCancellationSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCancelled() const { return m_cancelled; }
    // Emits cancelled() the first time; later calls do nothing.
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// What uploadBytes() writes: the file's bytes, exactly `size` of them, to the prepared write URL.
struct ArtifactUploadBytesRequest {
    using Progress = std::function<void(qint64 sent, qint64 size)>;

    // A fresh read stream of the file; the upload reads it from its current position.
    std::shared_ptr<QIODevice> stream;
    std::shared_ptr<ArtifactCancellationSignal> cancellation;
    qint64 size = 0;
    QString contentType;
    // Called after each chunk.
    Progress onProgress;
    ArtifactUploadPrepareResponseV1 prepared;
    // 64 lower-case hex digits.
    QString sha256;
};

// The one way the rest of the application reaches the artifacts of a service (the IM service's
// room files, the Praxen Hub's conversation files): what the service supports, resolving an
// artifact for preview or download, and uploading a file as an artifact.
//
// Every operation fails with ArtifactAccessException; a malformed answer of a service may
// also surface as ArtifactFormatException, so callers handle both.
class ArtifactAccess {
public:
    virtual ~ArtifactAccess() = default;

    virtual ArtifactContractSnapshot contract() const = 0;
    // Settles what the service offers before anything is asked of it, so that contract() is
    // known by the time cards are shown. Never raises: a failure leaves the contract as it was,
    // and a later call tries again. The access of a contract fixed at creation does nothing.
    virtual QCoro::Task<void> prepare();
    virtual QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1 request) = 0;
    virtual QCoro::Task<ArtifactUploadPrepareResponseV1>
    prepareUpload(ArtifactUploadPrepareRequestV1 request) = 0;
    virtual QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest request) = 0;
    virtual QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1 request) = 0;
    // Asks the service to drop an unfinished upload. No service supports it yet; callers
    // ignore the outcome.
    virtual QCoro::Task<void> discardDraftUpload() = 0;
    // Releases the transport; called once, when the owner of the access goes.
    virtual QCoro::Task<void> close() = 0;
};

// The access of a provider without an artifact service: it offers nothing, and every operation
// fails with upgradeRequired (not retriable).
class UnavailableArtifactAccess final : public ArtifactAccess {
public:
    // The one shared instance; it holds nothing.
    static std::shared_ptr<UnavailableArtifactAccess> instance();

    ArtifactContractSnapshot contract() const override { return ArtifactContractSnapshot::empty(); }
    QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1 request) override;
    QCoro::Task<ArtifactUploadPrepareResponseV1>
    prepareUpload(ArtifactUploadPrepareRequestV1 request) override;
    QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest request) override;
    QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1 request) override;
    QCoro::Task<void> discardDraftUpload() override;
    QCoro::Task<void> close() override;
};

// A provider's access, usable only while the provider session it was built for is current.
// The session check runs before and after every operation but close(): an operation whose
// session went stale, even while the inner one ran, fails with unavailable (not retriable);
// failures of the inner access pass through unchanged.
class SessionGuardedArtifactAccess final : public ArtifactAccess {
public:
    // Answers whether the provider session is still current (the provider lease check).
    using SessionCheck = std::function<bool()>;

    SessionGuardedArtifactAccess(std::shared_ptr<ArtifactAccess> inner, SessionCheck sessionCheck);

    const std::shared_ptr<ArtifactAccess>& inner() const { return m_inner; }

    // Throws at once when the session is stale.
    ArtifactContractSnapshot contract() const override;
    // Does nothing for a stale session.
    QCoro::Task<void> prepare() override;
    QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1 request) override;
    QCoro::Task<ArtifactUploadPrepareResponseV1>
    prepareUpload(ArtifactUploadPrepareRequestV1 request) override;
    QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest request) override;
    QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1 request) override;
    QCoro::Task<void> discardDraftUpload() override;
    // Forwarded without a check: a stale session's transport must still be released.
    QCoro::Task<void> close() override;

private:
    // Starts the inner operation; called only once the session check passed.
    template <typename T> using Start = std::function<QCoro::Task<T>()>;

    static void checkLease(const SessionCheck& check);
    template <typename T> static QCoro::Task<T> guarded(SessionCheck check, Start<T> start);
    static QCoro::Task<void> guardedVoid(SessionCheck check, Start<void> start);

    std::shared_ptr<ArtifactAccess> m_inner;
    SessionCheck m_sessionCheck;
};

} // namespace vandrel
