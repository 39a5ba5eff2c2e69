#include "ui/room/room_reply_logic.h"

#include "records/identity/directory_records.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace vandrel {

MentionInsertResult insertMentionToken(const QList<MentionSpan>& spans, const QString& text, qsizetype at,
                                       const ImMention& mention, std::optional<qsizetype> replaceLength)
{
    at = std::clamp<qsizetype>(at, 0, text.size());
    const QString token = QStringLiteral("@") + mention.display.value_or(QString());
    const qsizetype replaced = std::clamp<qsizetype>(replaceLength.value_or(0), 0, text.size() - at);
    MentionInsertResult result;
    result.text = text.left(at) + token + QLatin1Char(' ') + text.mid(at + replaced);
    const qsizetype shift = token.size() - replaced + 1;
    for (MentionSpan span : spans) {
        if (span.start >= at + replaced) {
            span.start += shift;
            span.end += shift;
        } else if (replaced > 0 && span.end > at) {
            // Its text was replaced: a span kept there would point into the new token.
            continue;
        }
        result.spans.append(span);
    }
    result.spans.append(MentionSpan{.start = at, .end = at + token.size(), .mention = mention});
    std::stable_sort(result.spans.begin(), result.spans.end(),
                     [](const MentionSpan& a, const MentionSpan& b) { return a.start < b.start; });
    result.caret = at + token.size() + 1;
    return result;
}

MentionEditOutcome applyMentionEdit(const QList<MentionSpan>& spans, const QString& previous,
                                    const QString& next)
{
    MentionEditOutcome outcome{.spans = spans};
    if (previous == next || spans.isEmpty())
        return outcome;
    const qsizetype shorter = std::min(previous.size(), next.size());
    qsizetype p = 0;
    while (p < shorter && previous[p] == next[p])
        ++p;
    qsizetype e = previous.size();
    qsizetype f = next.size();
    while (e > p && f > p && previous[e - 1] == next[f - 1]) {
        --e;
        --f;
    }

    if (e == p + 1 && f == p) {
        for (const MentionSpan& token : spans) {
            if (token.end != p + 1)
                continue;
            qsizetype removedEnd = token.end;
            if (removedEnd < previous.size() && previous[removedEnd] == QLatin1Char(' '))
                ++removedEnd;
            const qsizetype removed = removedEnd - token.start;
            QList<MentionSpan> kept;
            for (MentionSpan span : spans) {
                if (span.end <= token.start) {
                    kept.append(span);
                } else if (span.start >= removedEnd) {
                    span.start -= removed;
                    span.end -= removed;
                    kept.append(span);
                }
            }
            outcome.spans = kept;
            outcome.text = previous.left(token.start) + previous.mid(removedEnd);
            outcome.caret = token.start;
            return outcome;
        }
    }

    QList<MentionSpan> kept;
    const qsizetype delta = f - e;
    for (MentionSpan span : spans) {
        if (span.start >= e) {
            span.start += delta;
            span.end += delta;
            kept.append(span);
        } else if (span.end <= p) {
            kept.append(span);
        }
    }
    outcome.spans = kept;
    return outcome;
}

std::optional<QString> mentionQueryOf(const QString& text, qsizetype at, qsizetype caret)
{
    if (at < 0 || at >= text.size() || text[at] != QLatin1Char('@') || caret < at + 1 || caret > text.size())
        return std::nullopt;
    const QString query = text.mid(at + 1, caret - at - 1);
    if (query.size() > kMentionQueryLimit)
        return std::nullopt;
    for (const char32_t c : query.toUcs4()) {
        if (c == U'@' || QChar::isSpace(c))
            return std::nullopt;
    }
    return query;
}

qsizetype typedAtIndex(const QString& previous, const QString& next)
{
    if (next.size() != previous.size() + 1)
        return -1;
    qsizetype i = 0;
    while (i < previous.size() && previous[i] == next[i])
        ++i;
    if (next[i] != QLatin1Char('@'))
        return -1;
    return QStringView(next).mid(i + 1) == QStringView(previous).mid(i) ? i : -1;
}

MentionCandidate MentionCandidate::fromMember(const ImMember& member)
{
    const QString display = member.shortLabel();
    if (member.roleKind() == RoleKind::agent) {
        QString agentId;
        if (member.principal.startsWith(QLatin1String("agent:")))
            agentId = member.principal.mid(6);
        return MentionCandidate{
            .member = member,
            .mention = ImMention{.kind = ImMention::kAgentKind, .id = agentId, .display = display},
            .enabled = member.canMentionAgent()};
    }
    return MentionCandidate{
        .member = member,
        .mention = ImMention{.kind = kMentionPersonKind, .id = member.principal, .display = display},
        .enabled = true};
}

MentionCandidate MentionCandidate::all(int count)
{
    return MentionCandidate{
        .mention = ImMention{.kind = kMentionAllKind, .id = kMentionAllId, .display = kMentionAllDisplay},
        .audienceCount = count,
        .enabled = count > 0};
}

QString MentionCandidate::stableKey() const
{
    if (isAll())
        return kMentionAllId;
    return member ? member->principal : mention.id;
}

QList<MentionCandidate> filterMentionCandidateItems(const QList<MentionCandidate>& candidates,
                                                    const QString& query)
{
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return candidates;
    QList<MentionCandidate> matching;
    for (const MentionCandidate& candidate : candidates) {
        if (candidate.display().toLower().contains(needle))
            matching.append(candidate);
    }
    return matching;
}

int mentionAllAudienceCount(const QList<ImMember>& members, const QString& myPrincipal)
{
    int count = 0;
    for (const ImMember& member : members) {
        if (member.isActive() && member.principal != myPrincipal
            && isCanonicalStaffPrincipal(member.principal))
            ++count;
    }
    return count;
}

QList<MentionCandidate> roomMentionCandidates(const QList<ImMember>& members, bool allAllowed,
                                              const QString& myPrincipal,
                                              const QList<ImMention>& draftMentions)
{
    QList<MentionCandidate> candidates;
    const QString me = myPrincipal.trimmed();
    const bool draftHasAll =
        std::any_of(draftMentions.begin(), draftMentions.end(),
                    [](const ImMention& mention) { return mention.kind == kMentionAllKind; });
    if (allAllowed && isCanonicalStaffPrincipal(me) && !draftHasAll)
        candidates.append(MentionCandidate::all(mentionAllAudienceCount(members, me)));
    for (const ImMember& member : members)
        candidates.append(MentionCandidate::fromMember(member));
    return candidates;
}

namespace {

// The mention tokens of a text found in one pass (Aho-Corasick over the tokens), so a message
// of thousands of mentions costs its length and its hits, not the product of the two.
class MentionTokenAutomaton {
public:
    explicit MentionTokenAutomaton(const QStringList& tokens)
    {
        addNode();
        for (qsizetype t = 0; t < tokens.size(); ++t) {
            int node = 0;
            for (const QChar c : tokens.at(t)) {
                const int next = step(node, c.unicode());
                if (next >= 0) {
                    node = next;
                    continue;
                }
                const int added = addNode();
                m_edges.insert(edgeKey(node, c.unicode()), added);
                m_nextSibling[added] = m_firstChild[node];
                m_firstChild[node] = added;
                node = added;
            }
            m_token[node] = int(t);
        }
        link();
    }

    // Calls `hit(token, end)` for every occurrence of every token, in the order of their ends
    // (`end` exclusive).
    template <typename Hit> void scan(const QString& text, Hit hit) const
    {
        int node = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            int next = step(node, c);
            while (next < 0 && node != 0) {
                node = m_fail[node];
                next = step(node, c);
            }
            node = next < 0 ? 0 : next;
            for (int out = m_token[node] >= 0 ? node : m_output[node]; out > 0; out = m_output[out])
                hit(m_token[out], i + 1);
        }
    }

private:
    static quint64 edgeKey(int node, char16_t c) { return (quint64(quint32(node)) << 16) | c; }

    int addNode()
    {
        m_firstChild.push_back(-1);
        m_nextSibling.push_back(-1);
        m_fail.push_back(0);
        m_token.push_back(-1);
        m_output.push_back(-1);
        m_label.push_back(0);
        return int(m_fail.size() - 1);
    }

    int step(int node, char16_t c) const { return m_edges.value(edgeKey(node, c), -1); }

    // Breadth first: each node's failure link is the longest proper suffix of its path that is
    // a path too; its output link the nearest node on that chain that ends a token.
    void link()
    {
        for (const auto [key, child] : m_edges.asKeyValueRange())
            m_label[child] = char16_t(key & 0xFFFF);
        std::vector<int> queue;
        for (int child = m_firstChild[0]; child >= 0; child = m_nextSibling[child])
            queue.push_back(child);
        for (std::size_t at = 0; at < queue.size(); ++at) {
            const int node = queue[at];
            for (int child = m_firstChild[node]; child >= 0; child = m_nextSibling[child]) {
                const char16_t c = m_label[child];
                int fail = m_fail[node];
                int target = step(fail, c);
                while (target < 0 && fail != 0) {
                    fail = m_fail[fail];
                    target = step(fail, c);
                }
                m_fail[child] = target < 0 ? 0 : target;
                const int suffix = m_fail[child];
                m_output[child] = m_token[suffix] >= 0 ? suffix : m_output[suffix];
                queue.push_back(child);
            }
        }
    }

    QHash<quint64, int> m_edges;
    std::vector<int> m_firstChild;
    std::vector<int> m_nextSibling;
    std::vector<int> m_fail;
    std::vector<int> m_token;
    std::vector<int> m_output;
    std::vector<char16_t> m_label;
};

} // namespace

QList<std::pair<qsizetype, qsizetype>> mentionMatchRanges(const QString& text,
                                                          const QList<ImMention>& mentions)
{
    QStringList tokens;
    QSet<QString> seen;
    for (const ImMention& mention : mentions) {
        const QString display = mention.display.value_or(QString()).trimmed();
        if (display.isEmpty() || seen.contains(display))
            continue;
        seen.insert(display);
        tokens.append(QStringLiteral("@") + display);
    }
    if (tokens.isEmpty() || !text.contains(u'@'))
        return {};
    // Each token's own hits are those a search that goes on from the end of its previous hit
    // finds: an occurrence overlapping the one before it of the same token is passed over.
    std::vector<qsizetype> tokenEnd(std::size_t(tokens.size()), 0);
    QList<std::pair<qsizetype, qsizetype>> hits;
    const MentionTokenAutomaton automaton(tokens);
    automaton.scan(text, [&](int token, qsizetype end) {
        const qsizetype start = end - tokens.at(token).size();
        if (start < tokenEnd[std::size_t(token)])
            return;
        tokenEnd[std::size_t(token)] = end;
        hits.append({start, end});
    });
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    QList<std::pair<qsizetype, qsizetype>> kept;
    for (const auto& hit : std::as_const(hits)) {
        if (kept.isEmpty() || hit.first >= kept.last().second)
            kept.append(hit);
    }
    return kept;
}

QString replyExcerptOf(const QString& text)
{
    const QString collapsed = text.simplified();
    const QList<uint> points = collapsed.toUcs4();
    if (points.size() <= kReplyExcerptLimit)
        return collapsed;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), kReplyExcerptLimit)
           + QStringLiteral("…");
}

qsizetype indexOfSeq(const QList<RoomChatRow>& rows, qint64 seq)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].seq == seq)
            return i;
    }
    return -1;
}

} // namespace vandrel
