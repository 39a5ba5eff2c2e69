/*
 * Builds ready-made JSON objects, messages and conversations for tests that need a valid record to
 * start from. Doc URLs, the domain list and the digest fit together, so the doc sample decodes
 * once those domains are in force and a test can then spoil a single field. Times are plain
 * microsecond counts, and the message builder is reused by the conversation builder. Everything is
 * inline because several test programs include the header.
 */
#pragma once

// Sample assistant records shared by the record tests of this folder.

#include "base/json.h"
#include "records/assistant/assistant_doc_file.h"
#include "records/assistant/assistant_models.h"
#include "records/im/im_url_allow_lists.h"

#include <QString>

#include <string>

namespace vandrel::testing {

// The 64 hex digits are lower case on purpose: a doc file test upper-cases this text to get a
// refused digest.
inline const char* const kAssistantSampleSha =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Document domains no deployment uses; the sample URLs live on them.
inline ImUrlAllowLists assistantSampleDocDomains()
{
    // The doc domains go in the list and the single host is a separate argument. The sample URLs
    // use a subdomain of vdocs.test.
    return ImUrlAllowLists({QStringLiteral("vdocs.test"), QStringLiteral("files.example.com")},
                           QStringLiteral("vod.example-cdn.test"));
}

inline Json assistantSampleDocJson(const std::string& docId = "doc_01")
{
    // Keep the keys in this order, since a test compares the dump of an encoded record with the
    // dump of this object.
    Json object = Json::object();
    object["schema_version"] = 1;
    object["storage"] = "doc";
    object["doc_id"] = docId;
    object["name"] = "三月销售汇总.xlsx";
    object["mime"] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    object["size"] = 48213;
    object["sha256"] = kAssistantSampleSha;
    object["url"] = "https://dl.vdocs.test/d/" + docId;
    return object;
}

inline Json assistantSampleArtifactJson(const std::string& id = "art_1")
{
    Json object = Json::object();
    object["schema_version"] = 1;
    object["artifact_id"] = id;
    object["name"] = "chart.png";
    object["mime"] = "image/png";
    object["size"] = 2048;
    object["sha256"] = kAssistantSampleSha;
    object["render_type"] = "image";
    object["capabilities"] = Json::array({"download", "preview"});
    return object;
}

// Microseconds of 2026-03-14T02:00:00Z plus `offsetMicros`.
inline qint64 assistantSampleTime(qint64 offsetMicros = 0) { return 1773453600000000LL + offsetMicros; }

inline AssistantMessage
assistantSampleMessage(const QString& conversationId, const QString& id, AssistantMessageRole role,
                       qint64 createdAt, AssistantMessageStatus status = AssistantMessageStatus::completed)
{
    AssistantMessage message{.id = id,
                             .conversationId = conversationId,
                             .role = role,
                             .markdown = role == AssistantMessageRole::user ? QStringLiteral("本月销量多少？")
                                                                            : QStringLiteral("共 **128** 件"),
                             .status = status,
                             .createdAt = createdAt};
    // A failed message needs a failure to describe, so one is filled in; other statuses leave
    // failureMeta as it was initialised.
    if (status == AssistantMessageStatus::failed)
        message.failureMeta = AssistantFailureMeta{AssistantErrorKind::timeout, true};
    return message;
}

// A conversation of one question and its answer, updated at `updatedAt`.
inline AssistantConversation assistantSampleConversation(const QString& id, qint64 updatedAt)
{
    // All times derive from updatedAt: 1000 gives a conversation created at 990, a question at 998
    // and an answer at 999. The question therefore precedes its answer, and both lie between
    // creation and update.
    return AssistantConversation::withMessages(
        id, QStringLiteral("本月销量"), updatedAt - 10, updatedAt,
        {assistantSampleMessage(id, id + QStringLiteral("-q"), AssistantMessageRole::user, updatedAt - 2),
         assistantSampleMessage(id, id + QStringLiteral("-a"), AssistantMessageRole::assistant,
                                updatedAt - 1)});
}

} // namespace vandrel::testing
