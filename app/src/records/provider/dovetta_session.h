#pragma once

#include "base/json.h"

#include <QString>

#include <optional>

namespace vandrel {

// A signed-in shop-diary identity: the two service addresses, the account and the two session
// ids the SIM login hands back. Built only through create(), which checks every field, so a
// session in hand is a usable one. The two ids are secrets: no text form shows them, and they
// are kept only in secure storage.
struct DovettaBusinessSession {
    // The shop-diary service address the user signed in at.
    QString apiBaseUrl;
    // The wholesale system address the login answered with.
    QString erpBaseUrl;
    QString account;
    QString sessionId;
    QString simSessionId;

    // Trims every field and checks them in this order: apiBaseUrl, erpBaseUrl (not blank, an
    // http(s) URL with a host), then account, sessionId, simSessionId (not blank). The first
    // broken rule throws FormatError "<field> must not be blank" or "<field> must be an http(s)
    // URL".
    static DovettaBusinessSession create(const QString& account, const QString& apiBaseUrl,
                                         const QString& erpBaseUrl, const QString& sessionId,
                                         const QString& simSessionId);

    // Names the identity for its per-identity namespace: one account on two wholesale systems
    // is two identities. "erp-account:<erpBaseUrl>:<account>".
    QString stableSubject() const;

    // The stored record: {"version":1,"apiBaseUrl":…,"erpBaseUrl":…,"account":…,"sessionId":…,
    // "simSessionId":…}, keys in that order.
    Json toJson() const;
    // Reads a stored record strictly: an object of exactly those six keys (in any order),
    // "version" the number 1, the other five strings that create() accepts. Throws FormatError
    // for the first broken rule.
    static DovettaBusinessSession fromJson(const Json& json);

    friend bool operator==(const DovettaBusinessSession&, const DovettaBusinessSession&) = default;
};

// Whether `text` is an absolute http or https URL with a host, written without padding.
bool isDovettaServiceUrl(const QString& text);

enum class DovettaSessionLoadStatus { absent, invalid, valid };

// What a load of the stored session found. `session` is present exactly when `valid`.
struct DovettaSessionLoadResult {
    DovettaSessionLoadStatus status = DovettaSessionLoadStatus::absent;
    std::optional<DovettaBusinessSession> session;

    static DovettaSessionLoadResult absent();
    static DovettaSessionLoadResult invalid();
    static DovettaSessionLoadResult valid(DovettaBusinessSession session);

    friend bool operator==(const DovettaSessionLoadResult&, const DovettaSessionLoadResult&) = default;
};

// The text kept in secure storage for `session`.
QString dovettaSessionRecordText(const DovettaBusinessSession& session);
// Reads the text kept in secure storage: `valid` with the session, or `invalid` for anything
// that is not a well-formed record (never `absent`, never throws).
DovettaSessionLoadResult decodeDovettaSessionRecord(const QString& text);

} // namespace vandrel
