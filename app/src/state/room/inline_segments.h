#pragma once

#include "records/im/im_message.h"
#include "records/im/local_file.h"

#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vandrel {

// A composer document on its way to the room: the composer splits its text into ordered runs
// of text and single images (each image stands in the text as one U+FFFC), and the room's send
// path walks them in order. Plain values; the composer owns them while it holds the content.

// What makes one placed image that image and no other. Never shared between attachments: the
// same picture pasted twice is two attachments, uploaded twice.
struct InlineAttachmentIdentity {};
using InlineAttachmentKey = std::shared_ptr<const InlineAttachmentIdentity>;

// One image placed in composer text.
struct InlineAttachment {
    LocalFile file;
    // Width over height, for the thumbnail's layout.
    double aspectRatio = 1.6;
    InlineAttachmentKey identity = std::make_shared<const InlineAttachmentIdentity>();

    // A new attachment of `file`, with an identity of its own.
    static InlineAttachment of(LocalFile file, double aspectRatio = 1.6);

    // "InlineAttachment(<name>, aspect=<ratio>)".
    QString toString() const;
};

// One run of text between images, trimmed; the composer makes none for a blank run.
struct InlineTextSegment {
    QString text;
    // Where the run starts in the composer text, before trimming.
    qsizetype offset = 0;
    // The mentions still written in the run as "@" and their display name, in span order.
    QList<ImMention> mentions;

    // "InlineTextSegment("<text>" @<offset>, <n> mentions)".
    QString toString() const;
};

// One image, at the position of its placeholder in the composer text.
struct InlineImageSegment {
    InlineAttachment attachment;
    qsizetype offset = 0;

    // "InlineImageSegment(<name> @<offset>)".
    QString toString() const;
};

using InlineSegment = std::variant<InlineTextSegment, InlineImageSegment>;

QString inlineSegmentText(const InlineSegment& segment);

// What the document service handed back for one uploaded image.
struct InlineImageUpload {
    QString docId;
    QString url;

    friend bool operator==(const InlineImageUpload&, const InlineImageUpload&) = default;
};

// The images of one composer content that are uploaded already, by attachment identity. The
// caller keeps it across attempts at sending the same content, so a second attempt uploads
// only what the first did not, and drops it once the content was sent. The map holds the
// identities alive, so a key can never come to name another attachment.
using InlineUploadedImages = std::map<InlineAttachmentKey, InlineImageUpload>;

// The answer of an inline send.
struct ImInlineSendOutcome {
    // Every segment was handed to the send path.
    bool sent = false;
    // The 1-based ordinal, among the document's images, of the image that stopped the send.
    std::optional<int> failedImageOrdinal;
    // Why, in the words the user sees.
    std::optional<QString> message;

    static ImInlineSendOutcome success() { return ImInlineSendOutcome{.sent = true}; }
    // The room was closed before or while the content went out.
    static ImInlineSendOutcome closed();
    static ImInlineSendOutcome refused(QString message);
    static ImInlineSendOutcome imageFailed(int ordinal, QString message);

    friend bool operator==(const ImInlineSendOutcome&, const ImInlineSendOutcome&) = default;
};

inline const QString kInlineRoomClosedText = QStringLiteral("会话已关闭");
inline const QString kInlineImageFailedText = QStringLiteral("图片上传失败");

} // namespace vandrel
