#pragma once

// A signed-in Pellum identity (the wholesale retail system) and the account sets its user may
// enter, with the one record in which the session outlives a restart.

#include "base/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel {

// The configuration centre's session of one user in one account set, with the wholesale
// system's base addresses. Built only through create(), which checks every rule, so a value
// of this type is always a usable session. The session id is a credential: never logged.
class PellumBusinessSession {
public:
    // A deployment has a handful of wholesale lines; a list longer than this is a broken or
    // hostile reply, and only its first distinct addresses are read.
    static constexpr qsizetype kMaxBaseUrls = 64;

    // Checks and builds a session, the first broken rule deciding:
    // - `sessionId`, `userId`, `displayName` are kept trimmed; blank fails with FormatError
    //   "<field> must not be blank";
    // - `bizUnitId` of 0 or less fails with FormatError "bizUnitId must be positive";
    // - each base address is kept trimmed; blank fails with "pellumBaseUrl must not be blank",
    //   one that is not an http(s) URL with a host with "pellumBaseUrl must be an http(s) URL";
    //   repeats are dropped (the first kept); none left fails with "pellumBaseUrls is empty";
    //   once kMaxBaseUrls distinct addresses are kept, the rest of the list is not read;
    // - `selectedPellumBaseUrl` passes the same address rule, is kept trimmed and must be one
    //   of the addresses, else ArgumentError("selectedPellumBaseUrl", "must be one of
    //   pellumBaseUrls").
    // `bizTenantSn` is kept as given.
    static PellumBusinessSession create(const QString& sessionId, const QString& userId,
                                        const QString& displayName, qint64 bizUnitId,
                                        const std::optional<QString>& bizTenantSn,
                                        const QStringList& pellumBaseUrls,
                                        const QString& selectedPellumBaseUrl);

    const QString& sessionId() const { return m_sessionId; }
    const QString& userId() const { return m_userId; }
    const QString& displayName() const { return m_displayName; }
    qint64 bizUnitId() const { return m_bizUnitId; }
    const std::optional<QString>& bizTenantSn() const { return m_bizTenantSn; }
    const QStringList& pellumBaseUrls() const { return m_pellumBaseUrls; }
    const QString& selectedPellumBaseUrl() const { return m_selectedPellumBaseUrl; }

    friend bool operator==(const PellumBusinessSession&, const PellumBusinessSession&) = default;

private:
    PellumBusinessSession() = default;

    QString m_sessionId;
    QString m_userId;
    QString m_displayName;
    qint64 m_bizUnitId = 0;
    std::optional<QString> m_bizTenantSn;
    QStringList m_pellumBaseUrls;
    QString m_selectedPellumBaseUrl;
};

// One account set the user may enter. The server's whole row is kept, because choosing the
// account set sends it back unchanged.
class PellumAccessibleTenant {
public:
    // `bizUnitId` of 0 or less fails with FormatError "bizUnitId must be positive"; a label
    // that is blank once trimmed with "label must not be blank"; a row that is not a JSON
    // object with "raw must be an object". The label is kept trimmed.
    static PellumAccessibleTenant create(qint64 bizUnitId, const QString& label, const Json& raw);

    qint64 bizUnitId() const { return m_bizUnitId; }
    const QString& label() const { return m_label; }
    const Json& raw() const { return m_raw; }

    friend bool operator==(const PellumAccessibleTenant&, const PellumAccessibleTenant&) = default;

private:
    PellumAccessibleTenant() = default;

    qint64 m_bizUnitId = 0;
    QString m_label;
    Json m_raw;
};

// Whether `text` (already trimmed) is a base address a Pellum session accepts: an http or https
// URL with a host.
bool isPellumBaseUrl(const QString& text);

enum class PellumSessionLoadStatus { absent, invalid, valid };

struct PellumSessionLoadResult {
    PellumSessionLoadStatus status = PellumSessionLoadStatus::absent;
    // Present exactly when the status is `valid`.
    std::optional<PellumBusinessSession> session;

    friend bool operator==(const PellumSessionLoadResult&, const PellumSessionLoadResult&) = default;
};

// The stored form of a session: the JSON text of an object with exactly the keys "version" (1),
// "sessionId", "userId", "displayName", "bizUnitId", "bizTenantSn" (null when absent),
// "pellumBaseUrls" and "selectedPellumBaseUrl", written in that order.
Json pellumSessionRecordJson(const PellumBusinessSession& session);
QString pellumSessionRecordText(const PellumBusinessSession& session);

// Reads a stored record back: `valid` with the session, or `invalid` when the text is not JSON,
// not an object, has another key set, another version, a value of the wrong JSON type
// ("bizUnitId" must be a JSON integer, "bizTenantSn" a string or null, "pellumBaseUrls" an
// array of strings, the other four strings) or values that create() refuses. Never throws.
PellumSessionLoadResult decodePellumSessionRecord(const QString& text);

} // namespace vandrel
