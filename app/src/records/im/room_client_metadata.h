#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <utility>

namespace vandrel {

// Raised when client metadata breaks one of its rules. It names no field on purpose: the
// values come from packaging, and start-up answers any such failure with the fallback.
class RoomClientMetadataError : public std::runtime_error {
public:
    RoomClientMetadataError()
        : std::runtime_error("invalid Room client metadata")
    {
    }
};

// Which client build is speaking to the IM service: sent with every request and every room
// channel handshake as five "X-Room-*" headers. Built through create(), package() or
// fallback(), which hand out only values that keep the rules.
struct RoomClientMetadata {
    static inline const QString kClient = QStringLiteral("vandrel");
    static constexpr int kProtocolVersion = 2;
    static constexpr int kMaxCapabilities = 16;
    static inline const QString kManagedFileReadV2 = QStringLiteral("managed-file-read-v2");
    static inline const QString kManagedFileUploadV2 = QStringLiteral("managed-file-upload-v2");

    QString client = kClient;
    QString version;
    qint64 build = 0;
    int protocolVersion = kProtocolVersion;
    // De-duplicated and sorted.
    QStringList capabilities;

    // Throws RoomClientMetadataError when a rule is broken. Capabilities are de-duplicated
    // and sorted before they are checked.
    static RoomClientMetadata create(qint64 build, const QStringList& capabilities, const QString& version);

    // Start-up's factory: `buildNumber` is the package's build number as text; text that is
    // not a decimal integer counts as 0, which create() refuses.
    static RoomClientMetadata package(const QString& buildNumber, const QString& version);

    // What start-up runs with when the package information is unusable. Built without
    // the checks (its values are known to be good).
    static RoomClientMetadata fallback();

    // Whole text of 1 to 64 characters out of [a-z0-9._-].
    static bool isToken(const QString& text);
    // Optional sign and decimal digits only; anything else (or an overflow) is 0.
    static qint64 parseBuildNumber(const QString& text);

    // The five request headers, in the order they are sent.
    QList<std::pair<QString, QString>> headers() const;

    bool canReadManaged() const { return capabilities.contains(kManagedFileReadV2); }
    bool canUploadManaged() const { return capabilities.contains(kManagedFileUploadV2); }

    friend bool operator==(const RoomClientMetadata&, const RoomClientMetadata&) = default;
};

} // namespace vandrel
