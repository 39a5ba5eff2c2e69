#pragma once

#include "records/artifact/artifact_descriptor.h"
#include "records/im/im_artifact_envelope.h"
#include "records/im/im_file_meta.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// One message inside a forwarded chat bundle.
class ImBundleItem {
public:
    ImBundleItem() = default;
    ImBundleItem(qint64 ordinal, QString senderDisplayName, QString sentAt, QString renderType,
                 std::optional<QString> text, Json fileMeta);

    // Raises ImWireTypeError for a non-numeric "ordinal".
    static ImBundleItem fromJson(const Json& object);
    // "ordinal", "sender_display_name", "sent_at", "render_type", then "text" and
    // "file_meta" (as received) only when not null.
    Json toJson() const;

    qint64 ordinal() const { return m_ordinal; }
    const QString& senderDisplayName() const { return m_senderDisplayName; }
    const QString& sentAt() const { return m_sentAt; }
    // The viewer shows "text" and "file" items; anything else as unsupported.
    const QString& renderType() const { return m_renderType; }
    const std::optional<QString>& text() const { return m_text; }
    // The raw "file_meta" value: a file content object, its JSON text, or JSON null.
    const Json& rawFileMeta() const { return m_fileMeta; }

    // The file of a "file" item, checked like any received file content (size bound, URL
    // allow-lists, safe name); null when it fails.
    std::optional<ImFileMeta> fileMeta() const;
    std::optional<ImArtifactEnvelope> artifactEnvelope() const;
    std::optional<ArtifactDescriptorV1> artifactDescriptor() const;

    friend bool operator==(const ImBundleItem&, const ImBundleItem&) = default;

private:
    // The file content as text: an object is encoded compactly, a string taken as is.
    std::optional<QString> fileMetaText() const;

    qint64 m_ordinal = 0;
    QString m_senderDisplayName;
    QString m_sentAt;
    QString m_renderType;
    std::optional<QString> m_text;
    Json m_fileMeta;
};

// The content of a forwarded chat bundle, the reply of "/message.forward.bundle.detail".
class ImBundleDetail {
public:
    ImBundleDetail() = default;
    ImBundleDetail(QString title, qint64 count, QList<ImBundleItem> items);

    // Raises ImWireTypeError for a non-numeric "count" or item "ordinal".
    static ImBundleDetail fromJson(const Json& object);
    // {"title", "count", "items"}
    Json toJson() const;

    const QString& title() const { return m_title; }
    // The number of messages in the bundle.
    qint64 count() const { return m_count; }
    const QList<ImBundleItem>& items() const { return m_items; }

    friend bool operator==(const ImBundleDetail&, const ImBundleDetail&) = default;

private:
    QString m_title;
    qint64 m_count = 0;
    QList<ImBundleItem> m_items;
};

} // namespace vandrel
