/*
 * Turns the assistant controller's conversations into rows for the desktop sidebar and runs
 * rename, archive and restore through that controller. Data flows one way: the inputs name a
 * controller, followController subscribes to it, and rebuild derives the rows and announces them
 * only if they differ. The archived dialog stands apart from this flow, with its own copy of the
 * list and a generation number that ties a pending restore to the opening it came from. Archive
 * and restore are coroutines, so the object, the controller or the dialog may have changed by the
 * time they resume.
 */
#include "ui/desktop/desktop_assistant_history.h"

#include "base/platform/guarded_start.h"
#include "ui/style/text_limit.h"

#include <QDateTime>
#include <QTextBoundaryFinder>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {

QDateTime desktopHistoryLocalTime(qint64 micros)
{
    // Integer division rounds toward zero, so times before 1970 need a step down to land in the
    // right millisecond: -1500 gives -1 with a remainder, then -2.
    qint64 ms = micros / 1000;
    if (micros % 1000 != 0 && micros < 0)
        --ms;
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

QVariantMap desktopHistoryLabel(const QString& title)
{
    // A label carries the same keys as a tile, so a view can read any row the same way.
    return QVariantMap{{QStringLiteral("kind"), QStringLiteral("label")},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("conversationId"), QString()},
                       {QStringLiteral("dateText"), QString()},
                       {QStringLiteral("selected"), false}};
}

} // namespace

DesktopAssistantHistory::DesktopAssistantHistory(QObject* parent)
    : QObject(parent)
{
    connect(&m_notice, &TransientNotice::changed, this, &DesktopAssistantHistory::toastChanged);
}

DesktopAssistantHistory::~DesktopAssistantHistory()
{
    // Both sources are cut off first, so no change from them starts a rebuild during destruction.
    disconnect(m_inputsConnection);
    disconnect(m_controllerConnection);
    m_notice.dispose();
}

void DesktopAssistantHistory::setInputs(DesktopShellInputs* inputs)
{
    if (m_inputs == inputs)
        return;
    disconnect(m_inputsConnection);
    m_inputs = inputs;
    if (inputs)
        m_inputsConnection =
            connect(inputs, &DesktopShellInputs::changed, this,
                    guarded([this] { followController(); }, "DesktopAssistantHistory.inputs"));
    // Runs before the signal, so a listener to inputsChanged already finds the new controller's
    // rows.
    followController();
    Q_EMIT inputsChanged();
}

AssistantController* DesktopAssistantHistory::controller() const
{
    // A disposed controller counts as none even while its object still exists.
    return m_controller && !m_controller->isDisposed() ? m_controller.data() : nullptr;
}

void DesktopAssistantHistory::followController()
{
    AssistantController* next = m_inputs ? m_inputs->assistantController() : nullptr;
    // The inputs can report a change that leaves the controller as it was; the subscription and an
    // open dialog are then kept, and only the rows are checked again.
    if (next != m_controller) {
        disconnect(m_controllerConnection);
        m_controller = next;
        if (next)
            m_controllerConnection =
                connect(next, &AssistantController::changed, this,
                        guarded([this] { rebuild(); }, "DesktopAssistantHistory.changed"));
        // Another identity: its archived conversations are not the ones the dialog listed.
        if (m_archivedDialogOpen)
            closeArchivedDialog();
    }
    rebuild();
}

bool DesktopAssistantHistory::loading() const
{
    // Having no controller counts as loading, which keeps empty false until there is a history to
    // judge.
    const AssistantController* held = controller();
    return !held || held->isHistoryLoading();
}

bool DesktopAssistantHistory::empty() const { return !loading() && m_empty; }

// Builds the complete row list first and compares it with the stored one afterwards. Two
// conversations today and one earlier give five rows: label, tile, tile, label, tile. Without a
// controller the list is empty and the archived count 0.
void DesktopAssistantHistory::rebuild()
{
    QVariantList rows;
    int archivedCount = 0;
    bool empty = true;
    if (const AssistantController* held = controller()) {
        const AssistantHistoryGroups groups = held->groupedHistory();
        const QString& openId = held->currentConversationId();
        const std::pair<AssistantHistoryGroup, QString> order[] = {
            {AssistantHistoryGroup::today, QStringLiteral("今天")},
            {AssistantHistoryGroup::recent, QStringLiteral("近 7 天")},
            {AssistantHistoryGroup::earlier, QStringLiteral("更早")},
        };
        // The array fixes the order shown, and a group without conversations gets no label.
        for (const auto& [group, label] : order) {
            const QList<AssistantConversation>& conversations = groups.at(group);
            if (conversations.isEmpty())
                continue;
            empty = false;
            rows.append(desktopHistoryLabel(label));
            for (const AssistantConversation& conversation : conversations) {
                rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("tile")},
                                        {QStringLiteral("title"), conversation.title},
                                        {QStringLiteral("conversationId"), conversation.id},
                                        {QStringLiteral("dateText"), shortTime(conversation.updatedAt)},
                                        {QStringLiteral("selected"), conversation.id == openId}});
            }
        }
        archivedCount = int(held->archivedConversations().size());
    }
    // The controller notifies on every step of a streamed answer; the tiles are made again only
    // when what they show changed, so hover, focus and scrolling survive the stream.
    const bool loadingNow = loading();
    if (rows == m_rows && archivedCount == m_archivedCount && empty == m_empty && loadingNow == m_loading)
        return;
    // All four values are stored before the signal, since the properties it announces read them.
    m_rows = std::move(rows);
    m_archivedCount = archivedCount;
    m_empty = empty;
    m_loading = loadingNow;
    Q_EMIT historyChanged();
}

QString DesktopAssistantHistory::shortTime(qint64 micros)
{
    return desktopHistoryLocalTime(micros).toString(QStringLiteral("MM-dd"));
}

QString DesktopAssistantHistory::archiveTime(qint64 micros)
{
    const QDateTime local = desktopHistoryLocalTime(micros);
    const QDate date = local.date();
    return QStringLiteral("%1年%2月%3日 %4")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(local.time().toString(QStringLiteral("HH:mm")));
}

qreal DesktopAssistantHistory::archivedFrameHeightFor(qsizetype count)
{
    if (count <= 0)
        return kArchivedFrameEmpty;
    // Each row takes 75 and each gap between rows 1: three rows need 225 + 2 = 227, while six
    // would need 455 and are held at 420.
    return std::min(kArchivedFrameMax, qreal(count) * kArchivedRowHeight + qreal(count - 1));
}

bool DesktopAssistantHistory::archivedListScrolls(qsizetype count)
{
    // Must use the same sum as archivedFrameHeightFor, or the list would scroll in a frame that
    // fits it. Five rows need 379 and do not scroll; six need 455 and do.
    return count > 0 && qreal(count) * kArchivedRowHeight + qreal(count - 1) > kArchivedFrameMax;
}

QString DesktopAssistantHistory::initialOf(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // Cutting at a grapheme boundary keeps a letter with its combining marks, or an emoji made of
    // several code units, in one piece.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = graphemes.toNextBoundary();
    return end > 0 ? trimmed.left(end) : trimmed.left(1);
}

QString DesktopAssistantHistory::renameResult(const QString& text)
{
    // Trimming comes after the cut, so a space left at the cut's end goes too. Text of spaces
    // alone gives an empty result.
    return TextLimit::cut(text, kRenameMaxLength).trimmed();
}

void DesktopAssistantHistory::rename(const QString& conversationId, const QString& title)
{
    // The limit is applied here as well, so it holds whatever text the caller passes. An empty
    // result leaves the old title.
    const QString result = renameResult(title);
    AssistantController* held = controller();
    if (!held || result.isEmpty())
        return;
    guardedStart(held->renameConversation(conversationId, result), "DesktopAssistantHistory.rename");
}

void DesktopAssistantHistory::archive(const QString& conversationId)
{
    guardedStart(archiveNow(conversationId), "DesktopAssistantHistory.archive");
}

// The id is taken by value because the coroutine needs it after the wait, when a caller's string
// may be gone.
QCoro::Task<> DesktopAssistantHistory::archiveNow(QString conversationId)
{
    const QPointer<DesktopAssistantHistory> self(this);
    const QPointer<AssistantController> held(controller());
    // Ends without the toast and without archiveFinished, as nothing was asked of a controller.
    if (!held)
        co_return;
    co_await held->archiveConversation(conversationId);
    if (!self)
        co_return;
    // Shown however the archive ended: a failure is told by the controller's own notice.
    m_notice.show(kArchivedToastText);
    Q_EMIT archiveFinished(conversationId);
}

void DesktopAssistantHistory::openArchivedDialog()
{
    const AssistantController* held = controller();
    m_archivedCopy = held ? held->archivedConversations() : QList<AssistantConversation>();
    m_archivedDialogOpen = true;
    // The number grows on each opening and is left alone by closing, where the open flag already
    // tells a late restore to stop.
    ++m_archivedDialogGeneration;
    Q_EMIT archivedDialogChanged();
}

void DesktopAssistantHistory::closeArchivedDialog()
{
    m_archivedDialogOpen = false;
    m_archivedCopy.clear();
    Q_EMIT archivedDialogChanged();
}

QVariantList DesktopAssistantHistory::archivedEntries() const
{
    QVariantList entries;
    for (const AssistantConversation& conversation : m_archivedCopy) {
        // A conversation without an archive time shows the time of its last update instead.
        entries.append(QVariantMap{{QStringLiteral("conversationId"), conversation.id},
                                   {QStringLiteral("title"), conversation.title},
                                   {QStringLiteral("timeText"),
                                    archiveTime(conversation.archivedAt.value_or(conversation.updatedAt))}});
    }
    return entries;
}

void DesktopAssistantHistory::restore(const QString& conversationId)
{
    guardedStart(restoreNow(conversationId), "DesktopAssistantHistory.restore");
}

QCoro::Task<> DesktopAssistantHistory::restoreNow(QString conversationId)
{
    const QPointer<DesktopAssistantHistory> self(this);
    const QPointer<AssistantController> held(controller());
    // Remembered before the wait: if the dialog was at opening 3 and has since been closed and
    // reopened as 4, the numbers differ and the new copy is not touched.
    const quint64 generation = m_archivedDialogGeneration;
    if (held)
        co_await held->unarchiveConversation(conversationId);
    // The object is tested first, because the other two conditions read its members.
    if (!self || !m_archivedDialogOpen || generation != m_archivedDialogGeneration)
        co_return;
    // The row is found by its id rather than by a position, since another restore may have
    // shortened the copy during the wait.
    m_archivedCopy.removeIf([&conversationId](const AssistantConversation& conversation) {
        return conversation.id == conversationId;
    });
    Q_EMIT archivedDialogChanged();
}

} // namespace vandrel
