#pragma once

#include "records/im/im_bundle_preview.h"
#include "records/im/im_management_event.h"
#include "records/im/im_mention.h"
#include "records/im/im_recall_info.h"
#include "records/im/im_reply_ref.h"
#include "records/im/im_system_projections.h"
#include "records/im/im_voice_transcript.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// The stored fields of one room message, in the order the wire form writes them. Decoding
// fills them from a frame or page; the conversation state builds them for local echoes.
struct ImMessageFields {
    qint64 roomSeq = 0;
    // "requester", "team", "agent" or another word.
    QString senderRole;
    // "text", "file", "agent", "forward_bundle"; other values pass through unchanged.
    QString msgType;
    // ISO 8601.
    QString createdAt;
    std::optional<qint64> msgId;
    std::optional<QString> roomId;
    std::optional<QString> senderPrincipal;
    // Plain text, a file content object, an agent envelope or a forwarded-bundle text.
    std::optional<QString> content;
    std::optional<QString> sensitivity;
    std::optional<QString> source;
    std::optional<qint64> sourceTs;
    std::optional<qint64> sourceSeq;
    QList<ImMention> mentions;
    // Only on an unrestricted "forward_bundle" message; at most three.
    QList<ImBundlePreview> bundlePreview;
    std::optional<ImManagementEvent> managementEvent;
    std::optional<ImReplyRef> reply;
    ImSystemProjections system;
    // This very message was recalled.
    std::optional<ImRecallInfo> recalled;
    std::optional<ImVoiceTranscript> voiceTranscript;
    // Whether the signed-in user has listened to a voice message; null when unknown.
    std::optional<bool> listened;
    // The correlation id of a message this client sent.
    std::optional<QString> corrId;
    // The server withheld the content from this user.
    bool restricted = false;
    QString policyVersion;

    // Whether the decoded object held these keys at all, so they are written back exactly
    // when they were received.
    bool hasManagementEventKey = false;
    bool hasRecalledKey = false;
    bool hasSystemKey = false;

    friend bool operator==(const ImMessageFields&, const ImMessageFields&) = default;
};

} // namespace vandrel
