#pragma once

#include "records/artifact/artifact_enums.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>

namespace vandrel {

// An artifact an agent produced, as every reader sees it: it exists only after passing every
// rule, so holders never re-validate. Readers drop what fails; nothing is repaired.
class ArtifactDescriptorV1 {
public:
    static constexpr int kMaxListSize = 3;

    // Checks the fields in order and raises ArtifactFormatException at the first broken rule.
    ArtifactDescriptorV1(QString artifactId, QString name, QString mime, qint64 size, QString sha256,
                         ArtifactRenderType renderType, QList<ArtifactCapability> capabilities);

    // The strict parse: exact key set, exact JSON types; raises ArtifactFormatException.
    static ArtifactDescriptorV1 fromJson(const nlohmann::ordered_json& object);
    nlohmann::ordered_json toJson() const;

    using FailureReport = std::function<void(int index, ArtifactDecodeFailure failure)>;
    // At most three descriptors in array order; bad entries are reported and skipped.
    // Null gives an empty list silently, a non-array reports (-1, invalidList).
    static QList<ArtifactDescriptorV1> decodeList(const nlohmann::ordered_json& value,
                                                  const FailureReport& onFailure = {});

    const QString& artifactId() const { return m_artifactId; }
    const QString& name() const { return m_name; }
    const QString& mime() const { return m_mime; }
    qint64 size() const { return m_size; }
    const QString& sha256() const { return m_sha256; }
    ArtifactRenderType renderType() const { return m_renderType; }
    const QList<ArtifactCapability>& capabilities() const { return m_capabilities; }

    bool canDownload() const { return m_capabilities.contains(ArtifactCapability::download); }
    bool canPreview() const { return m_capabilities.contains(ArtifactCapability::preview); }

    friend bool operator==(const ArtifactDescriptorV1&, const ArtifactDescriptorV1&) = default;

private:
    QString m_artifactId;
    QString m_name;
    QString m_mime;
    qint64 m_size = 0;
    QString m_sha256;
    ArtifactRenderType m_renderType = ArtifactRenderType::unsupported;
    QList<ArtifactCapability> m_capabilities;
};

size_t qHash(const ArtifactDescriptorV1& descriptor, size_t seed = 0);

} // namespace vandrel
