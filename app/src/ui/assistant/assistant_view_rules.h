#pragma once

#include "records/assistant/assistant_contract.h"
#include "records/assistant/assistant_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel {

// The rules the assistant's conversation views follow, apart from any view so they can be
// tested as values: the keys views are found by, the texts of answers and their notices, what a
// message row shows, when the list follows new content, and where the analysis catalogue puts
// its parts.

// Keys of the message rows and their parts.
QString assistantMessageKey(const QString& messageId);
QString assistantUserBubbleKey(const QString& messageId);
QString assistantFailureCardKey(const QString& messageId);
// "assistant-result-" and the state's name ("success", "empty", ...).
QString assistantResultStateKey(AssistantResultState state);
inline constexpr char kAssistantResultMissingKey[] = "assistant-result-missing";

// Keys of a suggestion card: its tap region (also its focus label), content and question box.
QString assistantPromptCardKey(const QString& promptId);
QString assistantPromptContentPaddingKey(const QString& promptId);
QString assistantPromptDescriptionKey(const QString& promptId);

// "2024-03-05 09:07（北京时间）": the time (microseconds since the epoch) at UTC+8, whatever
// the machine's zone.
QString assistantDataAsOfLabel(qint64 micros);
// A demo reply's text without the quoted demo header its provider writes in front; any other
// text, or a header for another time, is left as it is.
QString stripKnownAssistantMetadataPrefix(const QString& text,
                                          const std::optional<AssistantReplyMeta>& replyMeta);
// What the notice of a completed answer says for a state other than success.
QString assistantResultStateText(AssistantResultState state);

inline constexpr char kAssistantFailureFallbackText[] = "回答失败，请稍后再试";
inline constexpr char kAssistantMissingMetaText[] = "回答信息不完整，暂时无法确认结果状态";
inline constexpr char kAssistantEmptyAnswerText[] = "回答内容暂不可用，请稍后再试";
inline constexpr char kAssistantDemoLine[] = "演示数据 · 非真实经营数据";

// One text over the message list that changes whenever something a reader would call new
// content changes: ids, states, request ids, text lengths, result states and artifact ids.
QString assistantMessageFingerprint(const QList<AssistantMessage>& messages);

// One file card of a message: an artifact or an assistant document, with what a card shows.
struct AssistantFileCardView {
    bool document = false;
    QString id;
    QString name;
    QString mime;
    qint64 size = 0;

    friend bool operator==(const AssistantFileCardView&, const AssistantFileCardView&) = default;
};

enum class AssistantRowForm { question, pending, failed, completed };

// What one message row shows. A question shows `text` (when `showText`) and the cards in its
// bubble; a failed answer `text` in its card; a completed answer, in this order, the demo
// panel, the notice, the text and the cards, with the gaps named here.
struct AssistantRowView {
    QString messageId;
    AssistantRowForm form = AssistantRowForm::question;
    QString accessibleLabel;
    QString text;
    bool showText = false;
    // Completed answers: the key of the body ("assistant-result-<state>" or the missing key).
    QString resultKey;
    bool showDemo = false;
    QString demoSources;
    QString demoAccessibleLabel;
    bool showNotice = false;
    bool noticeSearchOff = false;
    QString noticeText;
    // A 10 px gap between the notice and the text.
    bool noticeTextGap = false;
    bool cardsLeadGap = false;
    QList<AssistantFileCardView> cards;
    bool retryOffered = false;
    // Pending answers: the text streamed so far; stopped answers: the text they kept. Shown as
    // markdown-lite above the spinner or the failure card; empty when there is none.
    QString streamedText;
    // Completed answers: the line under the cards that says some files could not be shown;
    // empty when every file the answer named is shown.
    QString unshownFilesText;

    friend bool operator==(const AssistantRowView&, const AssistantRowView&) = default;
};

AssistantRowView assistantRowViewOf(const AssistantMessage& message);
// "有 2 个文件无法显示"; empty for none.
QString assistantUnshownFilesText(int count);
QString assistantRowFormName(AssistantRowForm form);

// The list follows new content only while its reader is at the end.
inline constexpr double kAssistantNearBottomDistance = 80;
bool assistantNearBottom(bool positionAttached, double distanceToEnd);

// What a change of the controller does to the list.
struct AssistantFollowDecision {
    // The back-to-bottom button is shown now.
    bool showBackToBottom = false;
    // The list scrolls to its end after the next frame.
    bool follow = false;
    // Otherwise the button is re-evaluated after the next frame.
    bool refresh = false;

    friend bool operator==(const AssistantFollowDecision&, const AssistantFollowDecision&) = default;
};

AssistantFollowDecision decideAssistantFollow(bool conversationChanged, bool contentChanged,
                                              bool loadingFinished, bool nearBottom);

// The second, shorter step of following applies only when the end moved by less than this.
inline constexpr double kAssistantCatchUpDistance = 240;
bool assistantNeedsCatchUp(double remainingDistance);

// Columns of a suggestion grid at `width`: with a column cap, the cap from 600, 2 from 400,
// else 1; without one 3 (wide primary) or 2 from 720, 2 from 520, else 1.
int assistantPromptGridColumns(double width, std::optional<int> maxColumns, bool widePrimary);
double assistantPromptCardWidth(double width, int columns);
inline constexpr double kAssistantPromptGap = 12;
inline constexpr double kAssistantCatalogCardHeight = 92;

// Where the analysis catalogue puts its hero, introduction and grid in a box of the given size.
struct AssistantCatalogLayout {
    int columns = 1;
    int rows = 0;
    double gridHeight = 0;
    double heroHeight = 0;
    bool heroShown = false;
    double top = 0;
    double introY = 0;
    double gridY = 0;
    // From the top of the box to the grid's end.
    double contentHeight = 0;

    friend bool operator==(const AssistantCatalogLayout&, const AssistantCatalogLayout&) = default;
};

AssistantCatalogLayout assistantCatalogLayout(double width, double height, int promptCount);

} // namespace vandrel
