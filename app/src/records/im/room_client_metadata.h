#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace vandrel {

// Which client build is speaking to the IM service: sent with every request and every room
// channel handshake as five "X-Room-*" headers. Immutable and valid by construction.
class RoomClientMetadata {
public:
    static inline const QString kClient = QStringLiteral("vandrel");
    static constexpr int kProtocolVersion = 2;
    static constexpr int kMaxCapabilities = 16;
    static inline const QString kManagedFileReadV2 = QStringLiteral("managed-file-read-v2");
    static inline const QString kManagedFileUploadV2 = QStringLiteral("managed-file-upload-v2");

    // Throws RoomClientMetadataError when a rule is broken. Capabilities are de-duplicated
    // and sorted before they are checked.
    RoomClientMetadata(qint64 build, const QStringList& capabilities, const QString& version);

    // Start-up's factory: `buildNumber` is the package's build number as text; text that is
    // not a decimal integer counts as 0, which the constructor refuses.
    static RoomClientMetadata package(const QString& buildNumber, const QString& version);

    // What start-up runs with when the package information is unusable. Built without
    // the checks (its values are known to be good).
    static RoomClientMetadata fallback();

    // Whole text of 1 to 64 characters out of [a-z0-9._-].
    static bool isToken(const QString& text);
    // Optional sign and decimal digits only; anything else (or an overflow) is 0.
    static qint64 parseBuildNumber(const QString& text);

    const QString& client() const { return m_client; }
    const QString& version() const { return m_version; }
    qint64 build() const { return m_build; }
    int protocolVersion() const { return m_protocolVersion; }
    const QStringList& capabilities() const { return m_capabilities; }

    // The five request headers, in the order they are sent.
    QList<std::pair<QString, QString>> headers() const;

    bool canReadManaged() const { return m_capabilities.contains(kManagedFileReadV2); }
    bool canUploadManaged() const { return m_capabilities.contains(kManagedFileUploadV2); }

    friend bool operator==(const RoomClientMetadata&, const RoomClientMetadata&) = default;

private:
    struct Unchecked {};
    RoomClientMetadata(Unchecked, qint64 build, const QStringList& capabilities, const QString& version);

    QString m_client;
    QString m_version;
    qint64 m_build = 0;
    int m_protocolVersion = kProtocolVersion;
    QStringList m_capabilities;
};

} // namespace vandrel
