#pragma once

#include "base/json.h"
#include "records/artifact/artifact_records.h"
#include "records/assistant/assistant_contract.h"
#include "records/assistant/assistant_models.h"
#include "records/provider/pellum_session.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The https address of the Pellum AI service (the wholesale system's assistant), without a
// path. Packaging passes it with -DVANDREL_PELLUM_AI_BASE_URL=...
#ifndef VANDREL_PELLUM_AI_BASE_URL
#define VANDREL_PELLUM_AI_BASE_URL "https://pellum-ai.vandrel.example"
#endif

namespace vandrel {

QString pellumAiServiceBaseUrl();

// The markdown table of one query result ({"type": "query_result", "data": {"columns",
// "rows", "truncated"?}}), at most 50 rows; none when the value is no such result.
std::optional<QString> pellumQueryResultMarkdown(const Json& value);

// The chat request of one question, keys in the order the service reads them.
Json pellumChatRequestBody(const PellumBusinessSession& session, const AssistantRequest& request);

// Splits a byte stream into lines as it arrives: a line feed, a carriage return and the pair
// each end one line, also when the pair is split between two pieces.
class PellumStreamLineSplitter {
public:
    // The longest line kept; a longer one is a broken stream, not an answer.
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    // The lines that `piece` completes. Raises AssistantException badResponse past the bound.
    QList<QByteArray> feed(QByteArrayView piece);
    // The unterminated rest, once the stream ended.
    std::optional<QByteArray> finish();

private:
    QByteArray m_line;
    bool m_afterCarriageReturn = false;
};

// Reads the "data:" lines of one streamed answer and builds the reply. Every failure is an
// AssistantException of the kind the assistant reports for it. What the answer holds is bounded:
// a stream that passes a bound fails at that line, not when it ends.
class PellumStreamAnswer {
public:
    // The answer's text, in UTF-8 bytes as the deltas bring it: far more than any answer a
    // reader scrolls through, far less than what a runaway stream could pile up.
    static constexpr qsizetype kMaxTextBytes = 2 * 1024 * 1024;

    // One line without its line end. Lines that carry no event are skipped. Raises
    // badResponse once the text passes kMaxTextBytes or a fourth distinct artifact arrives
    // (a reply holds at most three, so such an answer can only fail).
    void readLine(QByteArrayView line);
    bool isDone() const { return m_done; }
    // The text the deltas brought so far, as they brought it.
    const QString& text() const { return m_text; }
    // The reply once the stream ended; `dataAsOf` is the answer's time in microseconds.
    AssistantReply finish(const QString& clientMessageId, qint64 dataAsOf) const;

private:
    void readEvent(const Json& event);

    void keepArtifact(const ArtifactDescriptorV1& descriptor);
    // Keeps the dropped entry `index` of an event's artifact list in m_unshownArtifacts.
    void noteUnshownArtifact(const Json& list, int index);

    QString m_text;
    qsizetype m_textBytes = 0;
    std::optional<QString> m_toolMarkdown;
    // Insertion-ordered by artifact id: a later descriptor of an id replaces the earlier one in
    // its first place.
    QList<ArtifactDescriptorV1> m_artifacts;
    QHash<QString, qsizetype> m_artifactPositions;
    // The artifact entries dropped (refused, or past three in one event), by a hash of their text.
    QSet<size_t> m_unshownArtifacts;
    bool m_done = false;
};

// The failure an "error" event stands for.
AssistantException pellumStreamErrorEvent(const Json& event);

// The result state of an answer from its text and its table.
AssistantResultState pellumAnswerResultState(const std::optional<QString>& text,
                                             const std::optional<QString>& toolMarkdown);

} // namespace vandrel
