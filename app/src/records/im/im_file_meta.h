#pragma once

#include "records/im/im_url_allow_lists.h"
#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The file a "file" message carries: a document-service file or a VOD video, with its
// download URL, display name, size, MIME type and media facts. A received one exists only
// when its URL passed the allow-list of its storage kind, so holders may fetch it.
class ImFileMeta {
public:
    ImFileMeta(QString docId, std::optional<QString> vodFileId, QString url, QString name, qint64 size, QString mime,
               std::optional<qint64> width = std::nullopt, std::optional<qint64> height = std::nullopt,
               std::optional<QString> kind = std::nullopt, std::optional<qint64> durationMs = std::nullopt);

    // The validated record, or null for anything unsafe or malformed. Never raises.
    static std::optional<ImFileMeta> fromContent(const QString& content,
                                                 const ImUrlAllowLists& allowLists = ImUrlAllowLists::instance());
    // The same over content already parsed (and size-checked) by the caller.
    static std::optional<ImFileMeta> fromObject(const Json& object, const ImUrlAllowLists& allowLists);

    // The compact JSON text for the message content, keys in the wire order. Raises
    // std::logic_error "file metadata requires exactly one resource id" unless exactly one
    // of the ids is set, and "file metadata exceeds 4096 bytes" when receivers would refuse
    // the result.
    QString encode() const;

    const QString& docId() const { return m_docId; }
    const std::optional<QString>& vodFileId() const { return m_vodFileId; }
    const QString& url() const { return m_url; }
    const QString& name() const { return m_name; }
    qint64 size() const { return m_size; }
    const QString& mime() const { return m_mime; }
    std::optional<qint64> width() const { return m_width; }
    std::optional<qint64> height() const { return m_height; }
    const std::optional<QString>& kind() const { return m_kind; }
    std::optional<qint64> durationMs() const { return m_durationMs; }

    // doc_id when not blank, else vod_file_id, else empty; the file cache's key.
    QString resourceId() const;
    bool isVod() const;
    bool isImage() const;
    bool isVoice() const;
    // "1023 B", "1.5 KB", "10 KB", "2048 GB"; empty below 1 byte.
    QString sizeLabel() const;

    friend bool operator==(const ImFileMeta&, const ImFileMeta&) = default;

private:
    QString m_docId;
    std::optional<QString> m_vodFileId;
    QString m_url;
    QString m_name;
    qint64 m_size = 0;
    QString m_mime;
    std::optional<qint64> m_width;
    std::optional<qint64> m_height;
    std::optional<QString> m_kind;
    std::optional<qint64> m_durationMs;
};

// The file-card size label of a byte count (see ImFileMeta::sizeLabel).
QString imFileSizeLabel(qint64 size);

} // namespace vandrel
