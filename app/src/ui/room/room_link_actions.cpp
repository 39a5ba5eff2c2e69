/*
 * Opens and copies the links of message rows. The view names a row by its identity key; drawnRow
 * finds it, and a resolver built on that copy looks the message up afresh when the link is opened
 * and again when it is copied after a failure, so what is used comes from the message as it stands
 * then. A failed opening keeps its resolver in m_failedLink until it is dismissed, copied,
 * replaced by a later failure or dropped by dispose; a refusal keeps its reason as text until
 * closeRefusal.
 */
#include "ui/room/room_link_actions.h"

#include "base/log/log.h"
#include "state/room/transient_notice.h"
#include "ui/links/im_link_opening.h"
#include "ui/room/room_reply_logic.h"
#include "ui/room/room_row_rules.h"

#include <QClipboard>
#include <QGuiApplication>

#include <exception>
#include <typeinfo>

namespace vandrel {

namespace {

// The clipboard call reports no result, so true means the text was handed over, and false that
// there is no clipboard.
bool writeSystemClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

// Ranges that merely touch do not overlap: a mention at [0, 4) leaves a link at [4, 20) alone.
bool roomLinkOverlapsMention(const QString& text, const QList<ImMention>& mentions, qsizetype start,
                             qsizetype end)
{
    for (const auto& [mentionStart, mentionEnd] : mentionMatchRanges(text, mentions)) {
        if (start < mentionEnd && mentionStart < end)
            return true;
    }
    return false;
}

} // namespace

RoomLinkActions::RoomLinkActions(Page page, QObject* parent)
    : QObject(parent)
    , m_page(std::move(page))
    , m_writeClipboard(writeSystemClipboard)
    , m_copyNotice(new TransientNotice(kCopyToastDuration, this))
{
    connect(m_copyNotice, &TransientNotice::changed, this, &RoomLinkActions::changed);
}

RoomLinkActions::~RoomLinkActions() { dispose(); }

// A second call does nothing, so the destructor can run it after an earlier dispose. The notice is
// a child of this object and is still alive then, since QObject deletes its children after this
// class's destructor body.
void RoomLinkActions::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_copyNotice->dispose();
    m_failedLink.reset();
}

QString RoomLinkActions::copyToast() const { return m_copyNotice->text(); }

void RoomLinkActions::setClipboardWriter(std::function<bool(const QString&)> writer)
{
    m_writeClipboard = std::move(writer);
}

// The row is returned as a copy, which the resolvers can keep after the page's list has changed.
std::optional<RoomChatRow> RoomLinkActions::drawnRow(const QString& identityKey) const
{
    if (!m_page.rows)
        return std::nullopt;
    for (const RoomChatRow& row : m_page.rows()) {
        if (roomMessageIdentityKey(row) == identityKey)
            return row;
    }
    return std::nullopt;
}

// The link comes from the fresh row, not the drawn one, so a card that has changed gives its
// present link.
std::optional<ImLinkPresentation> RoomLinkActions::resolveCard(const RoomChatRow& drawn) const
{
    const std::optional<RoomChatRow> fresh = m_page.freshRow(drawn);
    if (!fresh || !fresh->link)
        return std::nullopt;
    return fresh->link;
}

std::optional<ImLinkPresentation> RoomLinkActions::resolveInline(const RoomChatRow& drawn,
                                                                 const ImInlineLinkRange& tapped) const
{
    if (m_page.multiSelecting())
        return std::nullopt;
    const std::optional<RoomChatRow> fresh = m_page.freshRow(drawn);
    // The tapped offsets hold for the drawn text alone, so a changed text voids them.
    if (!fresh || fresh->text != drawn.text || fresh->link)
        return std::nullopt;
    if (fresh->msgType == QLatin1String("file") || fresh->msgType == QLatin1String("forward_bundle"))
        return std::nullopt;
    // Agent rows with mentions are handled here and those without in resolveMarkdown; the two
    // tests on mentions must stay opposite.
    if (fresh->roleKind == RoleKind::agent) {
        if (!fresh->agentText || fresh->mentions.isEmpty())
            return std::nullopt;
    } else if (fresh->msgType != QLatin1String("text")) {
        return std::nullopt;
    }
    if (roomLinkOverlapsMention(fresh->text, fresh->mentions, tapped.start, tapped.end))
        return std::nullopt;
    // A tap counts when its start, end and text all match a link found by scanning the message
    // again.
    for (const ImInlineLinkRange& range : scanImInlineLinks(fresh->text)) {
        if (range.start == tapped.start && range.end == tapped.end
            && range.presentation.text == tapped.presentation.text)
            return ImLinkPresentation::tryParse(tapped.presentation.text);
    }
    return std::nullopt;
}

std::optional<ImLinkPresentation> RoomLinkActions::resolveMarkdown(const RoomChatRow& drawn,
                                                                   const MarkdownLinkActivation& tapped) const
{
    if (m_page.multiSelecting())
        return std::nullopt;
    const std::optional<RoomChatRow> fresh = m_page.freshRow(drawn);
    if (!fresh || fresh->roleKind != RoleKind::agent || !fresh->agentText || fresh->text != drawn.text
        || !fresh->mentions.isEmpty() || fresh->link)
        return std::nullopt;
    // The url and kind come from the view, so together they must be among the links that the fresh
    // text yields.
    if (!markdownLinkActivations(fresh->text).contains(tapped))
        return std::nullopt;
    return ImLinkPresentation::tryParse(tapped.url);
}

void RoomLinkActions::openMarkdown(const QString& identityKey, const QString& url, bool bare)
{
    const std::optional<RoomChatRow> drawn = drawnRow(identityKey);
    if (!drawn)
        return;
    const MarkdownLinkActivation tapped{
        .url = url, .kind = bare ? MarkdownLinkKind::bare : MarkdownLinkKind::explicitLink};
    // The row is held by value because the resolver can outlive this call in m_failedLink.
    openResolved([this, row = *drawn, tapped] { return resolveMarkdown(row, tapped); });
}

void RoomLinkActions::openCard(const QString& identityKey)
{
    const std::optional<RoomChatRow> drawn = drawnRow(identityKey);
    if (!drawn)
        return;
    openResolved([this, row = *drawn] { return resolveCard(row); });
}

void RoomLinkActions::openInline(const QString& identityKey, int start, int end, const QString& url)
{
    const std::optional<RoomChatRow> drawn = drawnRow(identityKey);
    if (!drawn || start < 0 || end <= start)
        return;
    // Only the link text is taken from the view; what it opens comes from the message.
    const ImInlineLinkRange tapped{
        .start = start, .end = end, .presentation = ImLinkPresentation{.text = url}};
    openResolved([this, row = *drawn, tapped] { return resolveInline(row, tapped); });
}

void RoomLinkActions::openResolved(const Resolve& resolve)
{
    if (m_disposed || m_page.multiSelecting())
        return;
    const std::optional<ImLinkPresentation> link = resolve();
    // A link that no longer resolves ends quietly, without the failure state.
    if (!link)
        return;
    // Starts as false so that a caught exception leads to the same failure state as a false
    // answer.
    bool opened = false;
    try {
        opened = openImLink(*link, m_page.staffId(), [this](const QString& reason) {
            m_refusalText = reason;
            Q_EMIT changed();
        });
    } catch (const std::exception& error) {
        Log::w(QStringLiteral("im"),
               QStringLiteral("open link failed (%1)").arg(QString::fromLatin1(typeid(error).name())));
    }
    if (!opened)
        showFailure(resolve);
}

void RoomLinkActions::showFailure(const Resolve& resolve)
{
    if (m_disposed)
        return;
    m_failedLink = resolve;
    Q_EMIT changed();
}

void RoomLinkActions::dismissFailure()
{
    if (!m_failedLink)
        return;
    m_failedLink.reset();
    Q_EMIT changed();
}

void RoomLinkActions::closeRefusal()
{
    if (m_refusalText.isEmpty())
        return;
    m_refusalText.clear();
    Q_EMIT changed();
}

void RoomLinkActions::copyFailed()
{
    if (m_disposed || !m_failedLink)
        return;
    // Copied out first, because the reset destroys the stored resolver. The failure state is
    // cleared and announced before resolving, so it ends even when nothing can be copied.
    const Resolve resolve = *m_failedLink;
    m_failedLink.reset();
    Q_EMIT changed();
    const std::optional<ImLinkPresentation> link = resolve();
    if (!link)
        return;
    if (!m_writeClipboard(link->text)) {
        m_page.showNotice(kCopyFailedText);
        return;
    }
    showCopied(kCopiedText);
}

void RoomLinkActions::copyCard(const QString& identityKey)
{
    if (m_disposed || m_page.multiSelecting())
        return;
    const std::optional<RoomChatRow> drawn = drawnRow(identityKey);
    if (!drawn)
        return;
    const std::optional<ImLinkPresentation> link = resolveCard(*drawn);
    if (!link)
        return;
    if (!m_writeClipboard(link->text)) {
        m_page.showNotice(kCopyFailedText);
        return;
    }
    showCopied(kCardCopiedText);
}

void RoomLinkActions::showCopied(const QString& message)
{
    // The callers' own tests came before the clipboard writer ran, so the state is tested again
    // here.
    if (!m_disposed)
        m_copyNotice->show(message);
}

} // namespace vandrel
