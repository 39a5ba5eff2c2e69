#pragma once

#include "records/im/im_url_allow_lists.h"
#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The file a "file" message carries, read twice over: the presentation facts that decide
// how its row looks, and the stricter metadata that lets the client fetch it.

// How a file message is presented, in this order.
enum class ImMediaPresentationKind { voice, image, video, file };

// The one-line summary of a media message for the room list and row summaries:
// "[语音]", "[图片]", "[视频]", or "[文件] " followed by the name (just "[文件]" when the
// name is not safe to show).
QString imMediaCompactSummary(ImMediaPresentationKind kind, const QString& name);

// Whether a file name sent by someone else may be shown (and later used as a file name):
// not blank, not "." or "..", no path separators, no "file:" prefix in any letter case.
bool isSafeImMediaDisplayName(const QString& name);

// The checks that the file message content and its presentation facts share.
namespace im_file_content {

inline constexpr qsizetype kMaxContentBytes = 4096;
inline constexpr qint64 kMaxFileBytes = 104857600; // 100 MiB
inline constexpr qint64 kMaxVoiceDurationMs = 60000;
inline constexpr qsizetype kMaxNameCodePoints = 255;

// The content as a JSON object, or null when it is empty, over 4096 UTF-8 bytes, not JSON
// or not an object. Never raises.
std::optional<Json> parseContentObject(const QString& content);

// A finite JSON number whose integer part is above 0 gives that part; anything else null.
std::optional<qint64> optDimension(const Json* value);

// A JSON integer (not a real) from 1 to 100 MiB, else null.
std::optional<qint64> fileSize(const Json* value);

// A name safe to display of at most 255 code points.
bool isAcceptableName(const QString& name);

// Equal to its trimmed and its lower-case form.
bool isCanonicalMime(const QString& mime);

// A voice claim is acceptable on a document with a canonical "audio/<subtype>" type and a
// duration from 1 to 60000 ms.
bool isAcceptableVoice(bool hasDoc, const QString& mime, std::optional<qint64> durationMs);

} // namespace im_file_content

// The file a "file" message carries: a document-service file or a VOD video, with its
// download URL, display name, size, MIME type and media facts. A received one exists only
// when its URL passed the allow-list of its storage kind, so holders may fetch it.
struct ImFileMeta {
    QString docId;
    std::optional<QString> vodFileId;
    QString url;
    QString name;
    qint64 size = 0;
    QString mime;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> kind;
    std::optional<qint64> durationMs;

    // The validated record, or null for anything unsafe or malformed. Never raises.
    static std::optional<ImFileMeta>
    fromContent(const QString& content, const ImUrlAllowLists& allowLists = ImUrlAllowLists::instance());
    // The same over content already parsed (and size-checked) by the caller.
    static std::optional<ImFileMeta> fromObject(const Json& object, const ImUrlAllowLists& allowLists);

    // The compact JSON text for the message content, keys in the wire order. Raises
    // std::logic_error "file metadata requires exactly one resource id" unless exactly one
    // of the ids is set, and "file metadata exceeds 4096 bytes" when receivers would refuse
    // the result.
    QString encode() const;

    // doc_id when not blank, else vod_file_id, else empty; the file cache's key.
    QString resourceId() const;
    bool isVod() const;
    bool isImage() const;
    bool isVoice() const;
    // "1023 B", "1.5 KB", "10 KB", "2048 GB"; empty below 1 byte.
    QString sizeLabel() const;

    friend bool operator==(const ImFileMeta&, const ImFileMeta&) = default;
};

// The file-card size label of a byte count (see ImFileMeta::sizeLabel).
QString imFileSizeLabel(qint64 size);

// How a file message looks (voice, image, video or file row) and the name it shows. It
// trusts no URL: a file outside the allow-lists is still listed, just never fetched.
struct ImFilePresentationFacts {
    ImMediaPresentationKind kind = ImMediaPresentationKind::file;
    // The display name as received.
    QString name;

    // Null for content that is oversized, malformed or unsafe to show. Never raises.
    static std::optional<ImFilePresentationFacts> fromContent(const QString& content);
    // The same over content already parsed (and size-checked) by the caller.
    static std::optional<ImFilePresentationFacts> fromObject(const Json& object);

    friend bool operator==(const ImFilePresentationFacts&, const ImFilePresentationFacts&) = default;
};

} // namespace vandrel
