#pragma once

// What the CRM assistant opens the Praxen Hub socket with, the one record in which it outlives a
// restart, and the local bootstrap files it may come from.

#include "base/json.h"

#include <QString>

#include <optional>

// The Praxen Hub's WebSocket address of this build; packaging passes the real one with
// -DVANDREL_PRAXEN_HUB_URL=... It must be a "wss" URL whose path is "/ws".
#ifndef VANDREL_PRAXEN_HUB_URL
#define VANDREL_PRAXEN_HUB_URL "wss://praxen.vandrel.example/ws"
#endif

namespace vandrel {

QString builtInPraxenHubUrl();

// The hub address, the client id, the token, this installation's instance id and the user's
// staff id. Built only through create(), which checks every field, so a credential in hand is
// one the hub client may use. The token is a secret: toString() never shows it and nothing
// logs it.
class PraxenHubCredential {
public:
    // Checks the fields in this order and throws FormatError for the first broken rule:
    // - `hubUrl`: opaque text of at most 2048 UTF-8 bytes ("invalid hubUrl"), then a "wss" URL,
    //   or a "ws" URL to "localhost", "127.0.0.1" or "::1", with a host, no user info, the path
    //   exactly "/ws", no query and no fragment, any port ("invalid Praxen Hub URL");
    // - `clientId` opaque of at most 128 bytes, `token` of at most 4096, `instanceId` of at most
    //   128 ("invalid clientId", ...);
    // - `staffId` a staff id ("invalid staffId").
    static PraxenHubCredential create(const QString& hubUrl, const QString& clientId, const QString& token,
                                      const QString& instanceId, const QString& staffId);

    const QString& hubUrl() const { return m_hubUrl; }
    const QString& clientId() const { return m_clientId; }
    const QString& token() const { return m_token; }
    const QString& instanceId() const { return m_instanceId; }
    const QString& staffId() const { return m_staffId; }

    // "PraxenHubCredential(hubUrl: h, clientId: c, instanceId: i, staffId: s, token: <redacted>)"
    QString toString() const;

    friend bool operator==(const PraxenHubCredential&, const PraxenHubCredential&) = default;

private:
    PraxenHubCredential() = default;

    QString m_hubUrl;
    QString m_clientId;
    QString m_token;
    QString m_instanceId;
    QString m_staffId;
};

// Opaque text: not empty, not padded with white space, at most `maxBytes` UTF-8 bytes, no control
// character (below U+0020, or U+007F). Throws FormatError "invalid <name>" otherwise.
void requirePraxenOpaque(const QString& value, const char* name, qsizetype maxBytes);
// A staff id: opaque of at most 32 bytes and a positive decimal number without leading zeros.
// Throws FormatError "invalid staffId" otherwise.
void requirePraxenStaffId(const QString& value);
// The URL rules of `hubUrl` past the opaque rule (see create()).
bool isPraxenHubUrl(const QString& text);

// The stored record: {"hub_url", "client_id", "token", "instance_id", "staff_id"}, all strings,
// written in that order.
Json praxenHubCredentialRecordJson(const PraxenHubCredential& credential);
QString praxenHubCredentialRecordText(const PraxenHubCredential& credential);
// Reads a stored record back: an object of exactly those five keys, string values, that makes a
// valid credential. None for anything else; never throws.
std::optional<PraxenHubCredential> decodePraxenHubCredentialRecord(const QString& text);

// The current form of a local bootstrap file: an object of exactly "hub_url", "client_id", "token",
// "instance_id", "user_id" and "staff_id", all strings; "user_id" and "instance_id" must be
// opaque (256 and 128 bytes) but are not kept, and "staff_id" must be `staffId`. The credential
// carries `instanceId`, this installation's id, never the file's. None for anything else, with
// the broken rule in `problem` when asked for (never a value from the file); never throws.
std::optional<PraxenHubCredential> decodePraxenHubBootstrapConfig(const QString& text, const QString& staffId,
                                                                  const QString& instanceId,
                                                                  QString* problem = nullptr);
// The legacy form: an object whose members are all among "base_url", "client_id", "token",
// "user_id", "staff_id" and "identity_path", each a string or null; all but "identity_path" must
// be strings, "user_id" opaque of at most 256 bytes, "staff_id" equal to `staffId`. The file
// names no hub, so the credential gets `hubUrl` (the built-in address) and `instanceId`.
std::optional<PraxenHubCredential> decodeLegacyPraxenConfig(const QString& text, const QString& staffId,
                                                            const QString& instanceId,
                                                            QString* problem = nullptr,
                                                            const QString& hubUrl = builtInPraxenHubUrl());

} // namespace vandrel
