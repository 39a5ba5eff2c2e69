// The outgoing side of an open room for text and composer documents: every send shows at once
// as a pending echo, goes out as a frame on the live channel under a fresh correlation id, and
// waits for the server's copy, which the live side swaps in. An echo the server has not
// answered within the echo time-out turns failed and can be sent again.

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/im/im_errors.h"
#include "records/im/im_file_records.h"
#include "state/room/room_chat_controller.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {

const QString kSendsLogTag = QStringLiteral("im.room");

// Images of one document upload this many at a time.
constexpr std::size_t kInlineUploadGroup = 2;
// A client message id ends in a number below this.
constexpr int kClientMsgIdNumbers = 9999;

int inlineImageOrdinalOf(const std::vector<InlineSegment>& segments, std::size_t index)
{
    int ordinal = 0;
    for (std::size_t at = 0; at <= index && at < segments.size(); ++at) {
        if (std::holds_alternative<InlineImageSegment>(segments[at]))
            ++ordinal;
    }
    return ordinal;
}

// The metadata of one uploaded inline image, or none when receivers would refuse it as too long.
std::optional<QString> encodeInlineImageMeta(const LocalFile& file, const InlineImageUpload& upload)
{
    if (upload.docId.trimmed().isEmpty())
        return std::nullopt;
    const ImFileMeta meta{
        .docId = upload.docId, .url = upload.url, .name = file.name, .size = file.size, .mime = file.mime};
    try {
        return meta.encode();
    } catch (const std::logic_error&) {
        // With the one id checked above, only the size rule is left to refuse it.
        return std::nullopt;
    }
}

} // namespace

QList<ImMention> authorizeAgentMentions(const QList<ImMention>& mentions, const QList<ImMember>* members)
{
    QList<ImMention> kept;
    if (mentions.isEmpty())
        return kept;
    QSet<QString> memberAgents;
    if (members) {
        for (const ImMember& member : *members) {
            const std::optional<QString> agentId = member.agentId();
            if (agentId && member.isActive() && member.membershipEpoch.value_or(0) > 0)
                memberAgents.insert(*agentId);
        }
    }
    QSet<QString> mentioned;
    for (const ImMention& mention : mentions) {
        if (!mention.isAgent()) {
            kept.append(mention);
            continue;
        }
        if (!members || !memberAgents.contains(mention.id) || mentioned.contains(mention.id))
            continue;
        mentioned.insert(mention.id);
        kept.append(mention);
    }
    return kept;
}

QList<ImMention> RoomChatController::authorizedAgentMentions(const QList<ImMention>& mentions) const
{
    return authorizeAgentMentions(mentions, loadedMembers());
}

// The member list belongs to the roster; until the roster keeps one, no agent can be told
// from a stranger and every agent mention is held back.
const QList<ImMember>* RoomChatController::loadedMembers() const
{
    // Until the member list has loaded nobody can tell which agents are in the room.
    return m_membersLoaded ? &m_members : nullptr;
}

QString RoomChatController::mintClientMsgId()
{
    // The id is the key of an echo, its timers and its upload slot: two echoes sharing one
    // would each find the other. Within a millisecond a number is drawn only once; when all
    // 9999 are used, or the clock steps back, the next millisecond is taken, so an id is never
    // minted twice by this room.
    const qint64 now = Clock::instance().nowMs();
    if (now > m_mintMs) {
        m_mintMs = now;
        m_mintedInMs.clear();
    } else if (m_mintedInMs.size() >= kClientMsgIdNumbers) {
        ++m_mintMs;
        m_mintedInMs.clear();
    }
    int number = 0;
    do {
        number = int(QRandomGenerator::global()->bounded(kClientMsgIdNumbers));
    } while (m_mintedInMs.contains(number));
    m_mintedInMs.insert(number);
    return QStringLiteral("mobile-") + QString::number(m_mintMs) + QLatin1Char('-') + QString::number(number);
}

void RoomChatController::notifyOutgoingMessageIntent()
{
    // What the user sends shows at the newest end, which a reader far back no longer holds.
    if (!m_holdsEnd)
        guardedStart(recentreOn(std::nullopt), "im.room.recentre-send");
    if (!m_hooks.onOutgoingMessage)
        return;
    try {
        m_hooks.onOutgoingMessage();
    } catch (...) {
        Log::w(kSendsLogTag, QStringLiteral("outgoing intent callback failed (%1)")
                                 .arg(exceptionTypeName(std::current_exception())));
    }
}

PendingEcho* RoomChatController::findEcho(const QString& clientMsgId)
{
    const auto match = std::find_if(m_pendingEchoes.begin(), m_pendingEchoes.end(),
                                    [&](const PendingEcho& echo) { return echo.clientMsgId == clientMsgId; });
    return match == m_pendingEchoes.end() ? nullptr : &*match;
}

void RoomChatController::send(const QString& text, const QList<ImMention>& mentions,
                              const std::optional<QString>& msgType,
                              const std::optional<ImReplyDraft>& replyDraft)
{
    sendEcho(text, true, replyDraft, mentions, msgType);
}

void RoomChatController::sendEcho(const QString& text, bool notifyIntent,
                                  const std::optional<ImReplyDraft>& replyDraft,
                                  const QList<ImMention>& mentions, const std::optional<QString>& msgType)
{
    if (m_disposed || m_fatalKind)
        return;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const QList<ImMention> authorized = authorizedAgentMentions(mentions);
    const bool plainText = !msgType || msgType->isEmpty() || *msgType == QLatin1String("text");
    if (notifyIntent) {
        QPointer<RoomChatController> self(this);
        notifyOutgoingMessageIntent();
        if (!self || m_disposed)
            return;
    }

    PendingEcho echo;
    echo.clientMsgId = mintClientMsgId();
    echo.text = trimmed;
    echo.createdAt = Clock::instance().now();
    echo.replyDraft = replyDraft;
    echo.mentions = authorized;
    echo.msgType = plainText ? QStringLiteral("text") : *msgType;
    if (echo.isFile()) {
        if (const std::optional<ImFilePresentationFacts> facts =
                ImFilePresentationFacts::fromContent(trimmed))
            echo.mediaKind = facts->kind;
    }
    m_pendingEchoes.push_back(std::move(echo));
    PendingEcho& added = m_pendingEchoes.back();

    const std::optional<qint64> replyTo =
        replyDraft ? std::optional<qint64>(replyDraft->messageId) : std::optional<qint64>();
    const bool written = m_channel
                         && m_channel->send(trimmed, added.clientMsgId, authorized,
                                            plainText ? std::optional<QString>() : msgType, replyTo);
    if (written) {
        startEchoTimer(added);
    } else {
        added.state = RoomRowState::failed;
        Log::w(kSendsLogTag, QStringLiteral("send dropped room=%1 (no live channel)").arg(m_roomId));
    }
    publish();
}

void RoomChatController::startEchoTimer(PendingEcho& echo)
{
    cancelEchoTimer(echo);
    echo.echoTimer = Clock::instance().createTimer();
    echo.echoTimer->setSingleShot(true);
    const QString clientMsgId = echo.clientMsgId;
    connect(echo.echoTimer.get(), &Timer::timeout, this,
            guarded([this, clientMsgId] { onEchoTimeout(clientMsgId); }, "im.room.echo-timeout"));
    echo.echoTimer->start(echoTimeout);
}

void RoomChatController::onEchoTimeout(const QString& clientMsgId)
{
    if (m_disposed)
        return;
    PendingEcho* echo = findEcho(clientMsgId);
    if (!echo || echo->state != RoomRowState::pending)
        return;
    echo->state = RoomRowState::failed;
    if (echo->isFile()) {
        echo->filePhase = ImFileSendPhase::failed;
        echo->failureText = QStringLiteral("发送失败，可重发");
    }
    Log::w(kSendsLogTag, QStringLiteral("echo timeout room=%1").arg(m_roomId));
    publish();
}

void RoomChatController::dropEcho(const QString& clientMsgId)
{
    const auto match = std::find_if(m_pendingEchoes.begin(), m_pendingEchoes.end(),
                                    [&](const PendingEcho& echo) { return echo.clientMsgId == clientMsgId; });
    if (match == m_pendingEchoes.end())
        return;
    PendingEcho echo = std::move(*match);
    m_pendingEchoes.erase(match);
    cancelEchoTimer(echo);
    echo.filePhase = ImFileSendPhase::cancelled;
    retireOwnedSource(echo.localFile);
    publish();
}

void RoomChatController::retry(const QString& clientMsgId)
{
    if (m_disposed || m_fatalKind)
        return;
    const auto match = std::find_if(m_pendingEchoes.begin(), m_pendingEchoes.end(),
                                    [&](const PendingEcho& echo) { return echo.clientMsgId == clientMsgId; });
    if (match == m_pendingEchoes.end())
        return;
    if (match->isFile()) {
        retryFile(std::size_t(match - m_pendingEchoes.begin()));
        return;
    }
    PendingEcho echo = std::move(*match);
    m_pendingEchoes.erase(match);
    cancelEchoTimer(echo);
    send(echo.text, echo.mentions, echo.msgType, echo.replyDraft);
}

// --- composer documents --------------------------------------------------------------------

QCoro::Task<ImInlineSendOutcome>
RoomChatController::sendInlineSegments(std::vector<InlineSegment> segments,
                                       std::optional<ImReplyDraft> replyDraft,
                                       std::shared_ptr<InlineUploadedImages> uploaded)
{
    if (m_disposed)
        co_return ImInlineSendOutcome::closed();
    // A stopped room would swallow every segment: say so instead of answering success.
    if (m_fatalKind)
        co_return ImInlineSendOutcome::refused(roomErrorText(*m_fatalKind));
    if (!uploaded)
        uploaded = std::make_shared<InlineUploadedImages>();

    QPointer<RoomChatController> self(this);
    const bool hasContent = std::any_of(segments.cbegin(), segments.cend(), [](const InlineSegment& segment) {
        const auto* text = std::get_if<InlineTextSegment>(&segment);
        return !text || !text->text.trimmed().isEmpty();
    });
    if (hasContent) {
        notifyOutgoingMessageIntent();
        if (!self || m_disposed)
            co_return ImInlineSendOutcome::closed();
    }

    std::vector<std::size_t> toUpload;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const auto* image = std::get_if<InlineImageSegment>(&segments[index]);
        if (image && !uploaded->contains(image->attachment.identity))
            toUpload.push_back(index);
    }

    for (std::size_t first = 0; first < toUpload.size(); first += kInlineUploadGroup) {
        const std::size_t end = std::min(first + kInlineUploadGroup, toUpload.size());
        std::vector<QCoro::Task<std::optional<QString>>> group;
        for (std::size_t at = first; at < end; ++at) {
            const auto& image = std::get<InlineImageSegment>(segments[toUpload[at]]);
            group.push_back(uploadInlineImage(image.attachment, uploaded));
        }
        std::vector<std::optional<QString>> failures;
        for (QCoro::Task<std::optional<QString>>& upload : group)
            failures.push_back(co_await std::move(upload));
        if (!self || m_disposed)
            co_return ImInlineSendOutcome::closed();
        for (std::size_t at = first; at < end; ++at) {
            if (failures[at - first]) {
                co_return ImInlineSendOutcome::imageFailed(inlineImageOrdinalOf(segments, toUpload[at]),
                                                           *failures[at - first]);
            }
        }
    }

    if (m_fatalKind)
        co_return ImInlineSendOutcome::refused(roomErrorText(*m_fatalKind));

    // Every image's metadata is checked before the first frame: a document goes out whole or
    // not at all, and the caller keeps its content to fix and send again.
    std::vector<std::optional<QString>> imageMeta(segments.size());
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const auto* image = std::get_if<InlineImageSegment>(&segments[index]);
        if (!image)
            continue;
        const auto result = uploaded->find(image->attachment.identity);
        if (result == uploaded->end())
            continue;
        imageMeta[index] = encodeInlineImageMeta(image->attachment.file, result->second);
        if (!imageMeta[index]) {
            Log::w(kSendsLogTag, QStringLiteral("inline image meta too long room=%1").arg(m_roomId));
            co_return ImInlineSendOutcome::imageFailed(inlineImageOrdinalOf(segments, index),
                                                       kRoomFileNameTooLongText);
        }
    }

    bool first = true;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const std::optional<ImReplyDraft> reply = first ? replyDraft : std::nullopt;
        if (const auto* text = std::get_if<InlineTextSegment>(&segments[index])) {
            sendEcho(text->text, false, reply, text->mentions);
            first = false;
        } else if (imageMeta[index]) {
            sendEcho(*imageMeta[index], false, reply, {}, QStringLiteral("file"));
            first = false;
        }
        if (!self || m_disposed)
            co_return ImInlineSendOutcome::closed();
    }
    co_return ImInlineSendOutcome::success();
}

// Uploads one image and records its result in `uploaded`; answers the failure text, or none
// when the image is ready.
QCoro::Task<std::optional<QString>>
RoomChatController::uploadInlineImage(InlineAttachment attachment,
                                      std::shared_ptr<InlineUploadedImages> uploaded)
{
    QPointer<RoomChatController> self(this);
    const QString roomId = m_roomId;
    const RoomUploadPump pump = m_uploads;
    const RoomUploadOutcome<InlineImageUpload> outcome =
        co_await pump.uploadImage(attachment.file, ImUploadCancelToken(), docOuterTimeout);
    if (outcome.value) {
        (*uploaded)[attachment.identity] = *outcome.value;
        co_return std::nullopt;
    }
    if (outcome.timedOut) {
        Log::w(kSendsLogTag, QStringLiteral("inline image upload timed out room=%1").arg(roomId));
        co_return kRoomUploadAmbiguousText;
    }
    QString text = kRoomUploadFailedText;
    if (!outcome.error)
        co_return text;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const std::exception& error) {
        const ImUploadFailure* failure = ImUploadFailure::of(error);
        Log::w(kSendsLogTag,
               failure ? QStringLiteral("inline image upload failed ") + failure->safeDiagnostic()
                       : QStringLiteral("inline image upload failed (%1)").arg(errorTypeName(error)));
        text = pump.failureText(error);
    } catch (...) {
        Log::w(kSendsLogTag, QStringLiteral("inline image upload failed (%1)")
                                 .arg(exceptionTypeName(std::current_exception())));
    }
    co_return text;
}

} // namespace vandrel
