// The mention and reply part of the room's composer session: the tokens of the draft, the panel
// a typed "@" opens, its keys, and the reply draft with its bar.
#include "base/platform/guarded_start.h"
#include "state/room/room_chat_controller.h"
#include "ui/composer/composer_key_event.h"
#include "ui/room/room_composer_session.h"
#include "ui/room/room_message_list_model.h"

#include <QVariantMap>

namespace vandrel {

namespace {

QString roomMentionDisplayOf(const ImMention& mention) { return mention.display.value_or(QString()); }

} // namespace

// Candidates are computed on demand from these two flags, so there is no cached list to rebuild.
// The signal is needed only while the panel shows, to make the view read the title and the items
// again.
void RoomComposerSession::setRoomKind(bool isGroup, bool chatScene)
{
    if (isGroup == m_isGroup && chatScene == m_chatScene)
        return;
    m_isGroup = isGroup;
    m_chatScene = chatScene;
    if (m_panelShown)
        Q_EMIT mentionChanged();
}

QString RoomComposerSession::mentionPanelTitle() const
{
    return m_isGroup ? QStringLiteral("群成员") : QStringLiteral("选择 Agent");
}

// Built afresh on each call from the controller's present members and the present text, so no copy
// can go stale. The entry for the whole room needs a group, a chat scene and loaded members
// together. Without a controller the list is empty, which also keeps a typed "@" from opening the
// panel.
QList<MentionCandidate> RoomComposerSession::mentionCandidates() const
{
    if (!m_controller)
        return {};
    const QList<ImMember> members =
        m_isGroup ? m_controller->mentionableMembers() : m_controller->mentionableAgents();
    const bool allAllowed = m_isGroup && m_chatScene && m_controller->membersLoaded();
    return roomMentionCandidates(members, allAllowed, m_controller->myPrincipal().value_or(QString()),
                                 collectMentions(m_spans, m_input->text()));
}

QList<MentionCandidate> RoomComposerSession::visibleMentionCandidates() const
{
    return filterMentionCandidateItems(mentionCandidates(), m_query);
}

QVariantList RoomComposerSession::mentionItems() const
{
    if (!m_panelShown)
        return {};
    QVariantList items;
    for (const MentionCandidate& candidate : visibleMentionCandidates()) {
        const QString display = candidate.display();
        QString subtitle;
        QString accessibleName = display;
        if (candidate.isAll()) {
            // A missing audience count reads as 0.
            const int count = candidate.audienceCount.value_or(0);
            subtitle = candidate.enabled ? QStringLiteral("提醒群内其他 %1 位成员").arg(count)
                                         : QStringLiteral("暂无其他可提醒成员");
            accessibleName = display + QStringLiteral("，提醒群内其他 %1 位成员").arg(count);
        }
        items.append(QVariantMap{
            {QStringLiteral("key"), candidate.isAll()
                                        ? QStringLiteral("room-mention-all-item")
                                        : QStringLiteral("room-mention-item-") + candidate.stableKey()},
            {QStringLiteral("display"), display},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("accessibleName"), accessibleName},
            {QStringLiteral("enabled"), candidate.enabled},
            {QStringLiteral("isAll"), candidate.isAll()},
            {QStringLiteral("agent"), candidate.mention.kind == ImMention::kAgentKind},
            {QStringLiteral("avatarUrl"),
             candidate.member ? candidate.member->avatarUrl.value_or(QString()) : QString()},
        });
    }
    return items;
}

// A negative selection end counts as a caret at the end of the text, so the query can still be
// measured.
qsizetype RoomComposerSession::caret() const
{
    const qsizetype end = m_input->selectionEnd();
    return end >= 0 ? end : m_input->text().size();
}

// Compares the field's text with the text last seen here and carries the mention spans across the
// difference. The panel follows in a fixed order: a fresh "@" opens it, or moves its anchor if it
// is already open, and only then is the edit read as a change of the query.
void RoomComposerSession::onInputChanged()
{
    if (m_programmaticEdit)
        return;
    const QString previous = m_lastSynced;
    const QString current = m_input->text();
    if (previous == current)
        return;
    const MentionEditOutcome outcome = applyMentionEdit(m_spans, previous, current);
    m_spans = outcome.spans;
    if (outcome.text) {
        // The rest of a token whose last character went: the text lost exactly that, at the
        // token's start.
        const qsizetype removed = current.size() - outcome.text->size();
        // Take a draft "hi @Ann" cut to "hi @An": if the outcome's text is "hi " with caret 3,
        // removed is 6 - 3 = 3 and the range [3, 6) goes. The write itself updates m_lastSynced,
        // so this branch can return early.
        writeProgrammatically(outcome.caret, outcome.caret + removed, QString());
        hideMentionPanel();
        return;
    }
    m_lastSynced = current;
    const qsizetype typed = typedAtIndex(previous, current);
    if (typed >= 0 && !mentionCandidates().isEmpty()) {
        showMentionPanel(typed);
        return;
    }
    if (!m_panelShown)
        return;
    // No query means the caret or the text no longer belongs to the "@" at the anchor, so the
    // panel closes. A changed query gives another list, hence the highlight goes back to the first
    // row.
    const std::optional<QString> query = mentionQueryOf(current, m_anchor, caret());
    if (!query) {
        hideMentionPanel();
        return;
    }
    m_query = *query;
    m_highlight = 0;
    Q_EMIT mentionChanged();
}

void RoomComposerSession::showMentionPanel(qsizetype anchor)
{
    m_anchor = anchor;
    m_query.clear();
    m_highlight = 0;
    m_panelShown = true;
    Q_EMIT mentionChanged();
}

void RoomComposerSession::hideMentionPanel()
{
    if (!m_panelShown)
        return;
    m_panelShown = false;
    m_query.clear();
    m_highlight = 0;
    Q_EMIT mentionChanged();
}

void RoomComposerSession::handleMentionKey(ComposerKeyEvent* event)
{
    if (event && handleMentionKey(event->key(), event->phase()))
        event->setAccepted(true);
}

// With no visible candidate only a pressed Escape is taken; Enter and the arrows stay with the
// composer. Otherwise the arrows act on press and on repeat, while a repeated Enter or Escape is
// taken without acting. Key releases are never taken.
bool RoomComposerSession::handleMentionKey(int key, const QString& phase)
{
    if (!m_panelShown)
        return false;
    const bool down = phase == QLatin1String("down");
    const bool repeat = phase == QLatin1String("repeat");
    const QList<MentionCandidate> visible = visibleMentionCandidates();
    if (visible.isEmpty()) {
        if (key == Qt::Key_Escape && down) {
            hideMentionPanel();
            return true;
        }
        return false;
    }
    if (!down && !repeat)
        return false;
    const int count = int(visible.size());
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        // The remainder of a negative number is negative in C++, so count is added before the
        // second remainder. With three rows, Up from 0 gives (-1 + 3) % 3 = 2, and Down from 2
        // gives 0.
        m_highlight = ((m_highlight + (key == Qt::Key_Down ? 1 : -1)) % count + count) % count;
        Q_EMIT mentionChanged();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Members can change after the highlight was set and leave it past the end of a shorter
        // list; the clamp keeps the access in range.
        if (down)
            selectMentionCandidate(visible.at(std::clamp(m_highlight, 0, count - 1)));
        return true;
    case Qt::Key_Escape:
        if (down)
            hideMentionPanel();
        return true;
    default:
        return false;
    }
}

// The index refers to the filtered list as it stands at this call; one that no longer fits is
// ignored.
void RoomComposerSession::selectMention(int index)
{
    const QList<MentionCandidate> visible = visibleMentionCandidates();
    if (index < 0 || index >= visible.size())
        return;
    selectMentionCandidate(visible.at(index));
}

// Swaps the "@" and the query typed after it for the candidate's token. A disabled candidate
// changes nothing and leaves the panel open; if the anchor no longer points at an "@", the panel
// just closes.
void RoomComposerSession::selectMentionCandidate(const MentionCandidate& candidate)
{
    const QString text = m_input->text();
    if (m_anchor >= 0 && m_anchor < text.size() && text.at(m_anchor) == QLatin1Char('@')) {
        if (!candidate.enabled)
            return;
        // The extra 1 is the "@" itself, and the cap stops the range at the end of the text. For
        // "hi @an" with anchor 3 and query "an", min(3, 6 - 3) = 3, so [3, 6) is replaced.
        const qsizetype replaced = std::min<qsizetype>(m_query.size() + 1, text.size() - m_anchor);
        const MentionInsertResult result =
            insertMentionToken(m_spans, text, m_anchor, candidate.mention, m_query.size() + 1);
        // The spans already describe the text after the insertion, so the write below must make
        // exactly the same change to the field.
        m_spans = result.spans;
        writeProgrammatically(m_anchor, m_anchor + replaced,
                              QStringLiteral("@") + roomMentionDisplayOf(candidate.mention)
                                  + QLatin1Char(' '));
    }
    hideMentionPanel();
}

// The flag makes onInputChanged ignore the edit, since the caller has already set the spans and
// they must not be shifted twice. Reading the text back afterwards makes the next typed edit
// compare against what the field really holds.
void RoomComposerSession::writeProgrammatically(qsizetype start, qsizetype end, const QString& text)
{
    m_programmaticEdit = true;
    m_input->replaceTextRange(start, end, text);
    m_programmaticEdit = false;
    m_lastSynced = m_input->text();
}

void RoomComposerSession::resetMentions()
{
    m_spans.clear();
    m_lastSynced = m_input->text();
    hideMentionPanel();
}

// Replaces any earlier reply draft, then, in a group, puts a mention of the sender at the front of
// the text. Each return after the signal skips only the mention; the reply stands. A row without a
// sequence number or message id cannot be replied to.
void RoomComposerSession::startReply(const RoomChatRow& row, const QString& senderName)
{
    if (!row.seq || !row.msgId)
        return;
    m_reply = ImReplyDraft{.messageId = *row.msgId,
                           .roomSeq = *row.seq,
                           .senderPrincipal = row.senderPrincipal.value_or(QString()),
                           .senderDisplayName = senderName,
                           .excerpt = replyExcerptOf(RoomMessageListModel::placeholderTextOf(row))};
    Q_EMIT replyChanged();

    const QString sender = row.senderPrincipal.value_or(QString());
    if (!m_isGroup || row.mine || sender.isEmpty() || senderName.isEmpty())
        return;
    ImMention mention{.kind = kMentionPersonKind, .id = sender, .display = senderName};
    if (row.roleKind == RoleKind::agent) {
        // "agent:" is six characters, so a principal of that length or less has no id behind it.
        // "agent:42" becomes the id "42".
        if (!sender.startsWith(QLatin1String("agent:")) || sender.size() <= 6)
            return;
        mention.kind = ImMention::kAgentKind;
        mention.id = sender.mid(6);
    }
    const QString text = m_input->text();
    for (const ImMention& present : collectMentions(m_spans, text)) {
        // A sender already mentioned anywhere in the draft is not added again.
        if (present.id == mention.id)
            return;
    }
    const MentionInsertResult result = insertMentionToken(m_spans, text, 0, mention);
    m_spans = result.spans;
    writeProgrammatically(0, 0, QStringLiteral("@") + senderName + QLatin1Char(' '));
    // The token went in at the start, so the caret is moved to the end, where typing continues
    // after the existing draft.
    const qsizetype end = m_input->text().size();
    m_input->select(end, end);
}

// Only the reply goes; a mention that startReply put into the text stays there.
void RoomComposerSession::cancelReply()
{
    if (!m_reply)
        return;
    m_reply.reset();
    Q_EMIT replyChanged();
}

void RoomComposerSession::dropReplyTo(qint64 messageId)
{
    if (m_reply && m_reply->messageId == messageId)
        cancelReply();
}

QString RoomComposerSession::replyText() const
{
    if (!m_reply)
        return {};
    QString name = m_reply->senderDisplayName;
    if (name.isEmpty()) {
        // Without a colon indexOf gives -1, so mid(0) keeps the whole principal; "agent:42" shows
        // as "42".
        const qsizetype colon = m_reply->senderPrincipal.indexOf(QLatin1Char(':'));
        name = m_reply->senderPrincipal.mid(colon + 1);
    }
    return QStringLiteral("回复 ") + name + QStringLiteral(": ") + m_reply->excerpt;
}

} // namespace vandrel
