/*
 * Turns assistant messages and view measurements into plain values: row contents, lookup keys,
 * notice texts, scroll decisions and grid geometry. A message enters through assistantRowViewOf,
 * which branches on role and then on status; a completed answer goes on through
 * assistantFillCompleted, which picks the cards, strips the demo header and chooses the notice.
 * The scroll rules and the catalogue layout work from their arguments alone. No state is kept
 * between calls, so the functions may be called in any order.
 */
#include "ui/assistant/assistant_view_rules.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

QString assistantTwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

AssistantRowView assistantQuestionRow(const AssistantMessage& message)
{
    AssistantRowView row;
    row.form = AssistantRowForm::question;
    row.text = message.markdown;
    row.showText = !message.markdown.trimmed().isEmpty();
    row.accessibleLabel = row.showText ? message.markdown.trimmed() : QStringLiteral("我的问题");
    // A question lists its artifacts unfiltered, while an answer without assistant files takes
    // those from renderableArtifacts().
    for (const ArtifactDescriptorV1& artifact : message.artifacts)
        row.cards.append(
            AssistantFileCardView{false, artifact.artifactId, artifact.name, artifact.mime, artifact.size});
    return row;
}

QList<AssistantFileCardView> assistantAnswerCards(const AssistantMessage& message)
{
    QList<AssistantFileCardView> cards;
    // Assistant files replace the artifacts instead of joining them: a message with one file and
    // two artifacts gets one card.
    if (!message.assistantFiles.isEmpty()) {
        for (const AssistantDocFileV1& file : message.assistantFiles)
            cards.append(AssistantFileCardView{true, file.docId, file.name, file.mime, file.size});
        return cards;
    }
    for (const ArtifactDescriptorV1& artifact : message.renderableArtifacts())
        cards.append(
            AssistantFileCardView{false, artifact.artifactId, artifact.name, artifact.mime, artifact.size});
    return cards;
}

// Fills in the body only; the caller has already set the id, form and accessible label. Cards and
// the unshown-files line come first because they apply with or without reply metadata.
void assistantFillCompleted(AssistantRowView& row, const AssistantMessage& message)
{
    row.cards = assistantAnswerCards(message);
    row.unshownFilesText = assistantUnshownFilesText(message.unshownFiles);
    // Without metadata the result state is unknown, so the notice appears even above a readable
    // answer. The markdown is passed on unstripped, since the demo header can only be recognised
    // from the metadata.
    if (!message.replyMeta) {
        row.resultKey = QString::fromLatin1(kAssistantResultMissingKey);
        row.showNotice = true;
        row.noticeText = QString::fromUtf8(kAssistantMissingMetaText);
        row.text = message.markdown;
        row.showText = !message.markdown.trimmed().isEmpty();
        row.noticeTextGap = row.showText;
        row.cardsLeadGap = true;
        return;
    }
    const AssistantReplyMeta& meta = *message.replyMeta;
    row.resultKey = assistantResultStateKey(meta.resultState);
    row.text = stripKnownAssistantMetadataPrefix(message.markdown, meta);
    // Judged after stripping, so a demo reply that holds nothing but its header counts as having
    // no text.
    row.showText = !row.text.trimmed().isEmpty();
    if (meta.isMock) {
        row.showDemo = true;
        QStringList labels;
        // Blank labels are dropped before joining, so no separator is left dangling: " A ", "" and
        // "B" become "A · B".
        for (const QString& label : meta.sourceLabels) {
            const QString trimmed = label.trimmed();
            if (!trimmed.isEmpty())
                labels.append(trimmed);
        }
        row.demoSources = labels.join(QStringLiteral(" · "));
        QStringList lines{QString::fromUtf8(kAssistantDemoLine)};
        if (!row.demoSources.isEmpty())
            lines.append(QStringLiteral("数据来源：") + row.demoSources);
        row.demoAccessibleLabel = lines.join(QStringLiteral("；"));
    }
    const bool success = meta.resultState == AssistantResultState::success;
    if (!success) {
        row.showNotice = true;
        row.noticeSearchOff = meta.resultState == AssistantResultState::empty;
        row.noticeText = assistantResultStateText(meta.resultState);
        row.noticeTextGap = row.showText;
    } else if (!row.showText && !message.hasFileCards() && row.unshownFilesText.isEmpty()) {
        // A successful answer with no text, no file cards and no unshown-files line would
        // otherwise give the reader nothing to explain the gap. The text is hidden here, so
        // noticeTextGap stays false.
        row.showNotice = true;
        row.noticeText = QString::fromUtf8(kAssistantEmptyAnswerText);
    }
    // The empty-answer notice needs no gap after it, because it appears only when hasFileCards()
    // is false.
    row.cardsLeadGap = row.showText || !success;
}

} // namespace

QString assistantMessageKey(const QString& messageId)
{
    return QStringLiteral("assistant-message-") + messageId;
}

QString assistantUserBubbleKey(const QString& messageId)
{
    return QStringLiteral("assistant-user-bubble-") + messageId;
}

QString assistantFailureCardKey(const QString& messageId)
{
    return QStringLiteral("assistant-failure-card-") + messageId;
}

QString assistantResultStateKey(AssistantResultState state)
{
    return QStringLiteral("assistant-result-") + assistantEnumNameText(state);
}

QString assistantPromptCardKey(const QString& promptId)
{
    return QStringLiteral("assistant-prompt-") + promptId;
}

QString assistantPromptContentPaddingKey(const QString& promptId)
{
    return QStringLiteral("assistant-prompt-content-padding-") + promptId;
}

QString assistantPromptDescriptionKey(const QString& promptId)
{
    return QStringLiteral("assistant-prompt-description-") + promptId;
}

QString assistantDataAsOfLabel(qint64 micros)
{
    // Floor, so a time before the epoch does not round into the next millisecond.
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    // The eight hours are added to a UTC value whose fields are then read directly, so the
    // machine's zone plays no part. 0 gives 1970-01-01 08:00, and -1 gives 07:59 because of the
    // floor above.
    const QDateTime beijing = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).addSecs(8 * 3600);
    const QDate date = beijing.date();
    const QTime time = beijing.time();
    return QString::number(date.year()) + QLatin1Char('-') + assistantTwoDigits(date.month())
           + QLatin1Char('-') + assistantTwoDigits(date.day()) + QLatin1Char(' ')
           + assistantTwoDigits(time.hour()) + QLatin1Char(':') + assistantTwoDigits(time.minute())
           + QStringLiteral("（北京时间）");
}

QString stripKnownAssistantMetadataPrefix(const QString& text,
                                          const std::optional<AssistantReplyMeta>& replyMeta)
{
    if (!replyMeta || !replyMeta->isMock)
        return text;
    // The match is exact, so a change to the demo line or to the label's format also changes which
    // headers are removed. The label stops at minutes, so a header for another second of the same
    // minute still matches.
    const QString prefix = QStringLiteral("> **") + QString::fromUtf8(kAssistantDemoLine)
                           + QStringLiteral("**\n> 数据截止：") + assistantDataAsOfLabel(replyMeta->dataAsOf)
                           + QStringLiteral("\n\n");
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

QString assistantResultStateText(AssistantResultState state)
{
    switch (state) {
    case AssistantResultState::empty:
        return QStringLiteral("暂无符合条件的结果");
    case AssistantResultState::insufficient:
        return QStringLiteral("数据不足，暂时无法完成分析");
    case AssistantResultState::unavailable:
        return QStringLiteral("数据暂不可用，请稍后再试");
    // Success has no text of its own; assistantFillCompleted asks only for the other states.
    case AssistantResultState::success:
        break;
    }
    return QString();
}

QString assistantMessageFingerprint(const QList<AssistantMessage>& messages)
{
    QString fingerprint;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const AssistantMessage& message = messages.at(i);
        if (i > 0)
            fingerprint += QLatin1Char('|');
        fingerprint += message.id;
        fingerprint += QLatin1Char(':');
        fingerprint += assistantEnumNameText(message.status);
        fingerprint += QLatin1Char(':');
        // A missing request id leaves its field empty but keeps the colons, so the later fields
        // hold their places.
        fingerprint += message.requestId.value_or(QString());
        fingerprint += QLatin1Char(':');
        // The length stands in for the text: a streamed answer growing from 12 to 20 UTF-16 units
        // changes this field.
        fingerprint += QString::number(message.markdown.size());
        fingerprint += QLatin1Char(':');
        fingerprint +=
            message.replyMeta ? assistantEnumNameText(message.replyMeta->resultState) : QStringLiteral("~");
        fingerprint += QLatin1Char(':');
        for (qsizetype k = 0; k < message.artifacts.size(); ++k) {
            if (k > 0)
                fingerprint += QLatin1Char(',');
            fingerprint += message.artifacts.at(k).artifactId;
        }
    }
    return fingerprint;
}

QString assistantUnshownFilesText(int count)
{
    if (count <= 0)
        return {};
    return QStringLiteral("有 %1 个文件无法显示").arg(count);
}

AssistantRowView assistantRowViewOf(const AssistantMessage& message)
{
    // The role is tested first, so a user's message becomes a question row whatever its status.
    if (message.role == AssistantMessageRole::user) {
        AssistantRowView row = assistantQuestionRow(message);
        row.messageId = message.id;
        return row;
    }
    AssistantRowView row;
    row.messageId = message.id;
    switch (message.status) {
    case AssistantMessageStatus::pending:
        row.form = AssistantRowForm::pending;
        row.accessibleLabel = QStringLiteral("VandrelAI 正在分析");
        row.text = QStringLiteral("正在分析…");
        row.showText = true;
        // Streamed text goes beside the progress line, not in place of it; whitespace alone counts
        // as nothing streamed yet.
        if (!message.markdown.trimmed().isEmpty())
            row.streamedText = message.markdown;
        break;
    case AssistantMessageStatus::failed:
        row.form = AssistantRowForm::failed;
        row.accessibleLabel = QStringLiteral("VandrelAI 回答失败");
        row.text = message.markdown.trimmed().isEmpty() ? QString::fromUtf8(kAssistantFailureFallbackText)
                                                        : message.markdown;
        row.showText = true;
        // Retry needs failure metadata that allows it; a failure without metadata offers none.
        row.retryOffered = message.failureMeta && message.failureMeta->retriable;
        row.streamedText = assistantStoppedAnswerPartial(message.markdown);
        // Must follow the assignment of text above, which it overrides: once the partial answer is
        // in streamedText, the card carries the stopped notice instead of repeating that answer.
        if (!row.streamedText.isEmpty())
            row.text = assistantStoppedNotice();
        break;
    case AssistantMessageStatus::completed:
        row.form = AssistantRowForm::completed;
        row.accessibleLabel = QStringLiteral("VandrelAI 回答");
        assistantFillCompleted(row, message);
        break;
    }
    return row;
}

QString assistantRowFormName(AssistantRowForm form)
{
    switch (form) {
    case AssistantRowForm::question:
        return QStringLiteral("question");
    case AssistantRowForm::pending:
        return QStringLiteral("pending");
    case AssistantRowForm::failed:
        return QStringLiteral("failed");
    case AssistantRowForm::completed:
        return QStringLiteral("completed");
    }
    return QString();
}

bool assistantNearBottom(bool positionAttached, double distanceToEnd)
{
    // A list without an attached position counts as being at its end, and its distance is ignored.
    // A distance of exactly 80 is no longer near.
    return !positionAttached || distanceToEnd < kAssistantNearBottomDistance;
}

AssistantFollowDecision decideAssistantFollow(bool conversationChanged, bool contentChanged,
                                              bool loadingFinished, bool nearBottom)
{
    // Content that differs because another conversation was opened is not new to the reader, so by
    // itself it neither scrolls nor shows the button. A finished load scrolls in any case, even
    // when the button is also set.
    const bool newHere = contentChanged && !conversationChanged;
    AssistantFollowDecision decision;
    decision.showBackToBottom = newHere && !nearBottom;
    decision.follow = loadingFinished || (newHere && nearBottom);
    decision.refresh = !decision.follow;
    return decision;
}

bool assistantNeedsCatchUp(double remainingDistance)
{
    // Half a pixel or less counts as having arrived; both bounds are exclusive.
    return remainingDistance > 0.5 && remainingDistance < kAssistantCatchUpDistance;
}

int assistantPromptGridColumns(double width, std::optional<int> maxColumns, bool widePrimary)
{
    if (maxColumns) {
        // The cap counts only from 600 up, so a cap of 1 still gives 2 columns at width 450. The
        // floor of 1 keeps the column count usable as a divisor.
        if (width >= 600)
            return std::max(1, *maxColumns);
        return width >= 400 ? 2 : 1;
    }
    if (width >= 720)
        return widePrimary ? 3 : 2;
    return width >= 520 ? 2 : 1;
}

double assistantPromptCardWidth(double width, int columns)
{
    if (columns <= 1)
        return std::max(0.0, width);
    // Gaps lie only between columns: width 624 in 3 columns gives (624 - 24) / 3 = 200.
    return std::max(0.0, (width - (columns - 1) * kAssistantPromptGap) / columns);
}

AssistantCatalogLayout assistantCatalogLayout(double width, double height, int promptCount)
{
    constexpr double introHeight = 84;
    constexpr double heroGap = 20;
    constexpr double gridGap = 56;
    AssistantCatalogLayout layout;
    layout.columns = assistantPromptGridColumns(width, 3, false);
    const int count = std::max(0, promptCount);
    // Rounds up: 7 prompts in 3 columns need 3 rows, making the grid 3 * 92 + 2 * 12 = 300 high.
    // The check for zero rows below avoids a height of -12.
    layout.rows = (count + layout.columns - 1) / layout.columns;
    layout.gridHeight =
        layout.rows > 0 ? layout.rows * kAssistantCatalogCardHeight + (layout.rows - 1) * kAssistantPromptGap
                        : 0;
    // The hero takes what height is left, up to 140. For a 300 high grid, a box of 560 leaves 76,
    // and the 24 held back becomes 12 above and 12 below once centred.
    layout.heroHeight =
        std::clamp(height - introHeight - heroGap - gridGap - layout.gridHeight - 24, 0.0, 140.0);
    // Under 48 the hero and its gap take no space, though heroHeight keeps its value: a box of 520
    // gives 36, hidden.
    layout.heroShown = layout.heroHeight >= 48;
    const double heroBlock = layout.heroShown ? layout.heroHeight + heroGap : 0;
    // With that 300 grid in a box of 700, top is (700 - 160 - 84 - 56 - 300) / 2 = 50, the
    // introduction starts at 210 and the grid at 350. In a box too low for its parts top stays 0
    // and contentHeight exceeds the height.
    layout.top = std::max(0.0, (height - heroBlock - introHeight - gridGap - layout.gridHeight) / 2);
    layout.introY = layout.top + heroBlock;
    layout.gridY = layout.introY + introHeight + gridGap;
    layout.contentHeight = layout.gridY + layout.gridHeight;
    return layout;
}

} // namespace vandrel
