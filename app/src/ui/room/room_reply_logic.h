#pragma once

#include "records/im/im_member_records.h"
#include "records/im/im_message.h"
#include "state/composer/inline_document.h"
#include "state/room/room_chat_rows.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The text rules of mentions and replies in a room's composer: mention tokens ("@" and a display
// name) that are removed whole, the query after a typed "@", the candidates the mention panel
// lists with the "所有人" entry, the excerpt of a reply, and where mentions stand in a message
// text. All offsets are UTF-16 indexes.
namespace vandrel {

inline const QString kMentionAllId = QStringLiteral("all");
inline const QString kMentionAllDisplay = QStringLiteral("所有人");
inline const QString kMentionPersonKind = QStringLiteral("person");
inline const QString kMentionAllKind = QStringLiteral("all");
// Longest query after "@" that keeps the panel open, in UTF-16 units.
inline constexpr qsizetype kMentionQueryLimit = 20;
// Code points of a reply excerpt before it is cut.
inline constexpr qsizetype kReplyExcerptLimit = 50;

struct MentionInsertResult {
    QString text;
    qsizetype caret = 0;
    QList<MentionSpan> spans;

    friend bool operator==(const MentionInsertResult&, const MentionInsertResult&) = default;
};

// Replaces `replaceLength` units at `at` (clamped to the text) by "@display" and one space;
// later spans move along, the caret goes after the space.
MentionInsertResult insertMentionToken(const QList<MentionSpan>& spans, const QString& text, qsizetype at,
                                       const ImMention& mention, std::optional<qsizetype> replaceLength = {});

struct MentionEditOutcome {
    QList<MentionSpan> spans;
    // Set only when the edit took a whole token away: the text without it and the caret.
    std::optional<QString> text;
    qsizetype caret = 0;
};

// How the spans follow an edit from `previous` to `next`. One character deleted at the end of a
// token removes the whole token (and one space after it); an edit inside a token makes it plain
// text.
MentionEditOutcome applyMentionEdit(const QList<MentionSpan>& spans, const QString& previous,
                                    const QString& next);

// The query typed after the "@" at `at` up to `caret`: none when there is no "@" there, or the
// query is longer than 20 units, or holds white space or another "@".
std::optional<QString> mentionQueryOf(const QString& text, qsizetype at, qsizetype caret);

// Where one "@" was typed into `previous` to give `next`; -1 for any other edit.
qsizetype typedAtIndex(const QString& previous, const QString& next);

// One entry of the mention panel.
struct MentionCandidate {
    std::optional<ImMember> member;
    ImMention mention;
    // The "所有人" entry only.
    std::optional<int> audienceCount;
    bool enabled = true;

    static MentionCandidate fromMember(const ImMember& member);
    static MentionCandidate all(int count);
    bool isAll() const { return mention.kind == kMentionAllKind; }
    QString display() const { return mention.display.value_or(QString()); }
    // "all", the member's principal, else the mention's id.
    QString stableKey() const;

    friend bool operator==(const MentionCandidate&, const MentionCandidate&) = default;
};

// Those whose display name holds the trimmed query, without regard to case; all for a blank one.
QList<MentionCandidate> filterMentionCandidateItems(const QList<MentionCandidate>& candidates,
                                                    const QString& query);

// The members "所有人" reaches: active staff members other than me.
int mentionAllAudienceCount(const QList<ImMember>& members, const QString& myPrincipal);

// What the panel lists, in order. `allAllowed`: a group room of scene "chat" whose member list
// has loaded; the entry also needs my principal to be a staff principal and no "all" mention in
// the draft yet.
QList<MentionCandidate> roomMentionCandidates(const QList<ImMember>& members, bool allAllowed,
                                              const QString& myPrincipal,
                                              const QList<ImMention>& draftMentions);

// Where the mentions of a message stand in its text: every "@display", longer first where two
// start together, never overlapping.
QList<std::pair<qsizetype, qsizetype>> mentionMatchRanges(const QString& text,
                                                          const QList<ImMention>& mentions);

// White space collapsed and trimmed, cut to 50 code points with "…".
QString replyExcerptOf(const QString& text);

// The position of the first row with `seq`; -1 when none.
qsizetype indexOfSeq(const QList<RoomChatRow>& rows, qint64 seq);

} // namespace vandrel
