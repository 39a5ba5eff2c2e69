/*
 * Runs the profile card of a room member and the commands that change or restore an agent's
 * avatar. A new card may start a directory search for a staff member or an eligibility check for
 * an agent's direct chat, while the picture probe waits for shown. A choice passes through answer,
 * which stores the result and dismisses the card, and the finished signal then wakes the coroutine
 * in result. The closed flag and the generation counters make late replies drop out. The presenter
 * keeps one current card and awaits it; the free functions at the end work on the controller
 * directly.
 */
#include "ui/room/room_member_profile_card.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/identity/directory_records.h"
#include "records/im/attachment_rules.h"
#include "state/picker/shared_agent_picker.h"
#include "state/room/room_chat_controller.h"
#include "state/room/transient_notice.h"
#include "ui/avatar/avatar_photo_cache.h"

#include <QCoroSignal>
#include <QFileInfo>

namespace vandrel {

namespace {

const QString kProfileStaffPrefix = QStringLiteral("staff:");
const QString kProfileAgentPrefix = QStringLiteral("agent:");
constexpr int kProfileAvatarSide = 68;

// Asks the avatar cache for the picture and, while it loads, waits for the cache's word on it.
std::function<void()> cacheAvatarProbe(const QString& url, bool agent, std::function<void(bool)> done)
{
    AvatarPhotoCache& cache = AvatarPhotoCache::instance();
    const AvatarPhotoFit fit = agent ? AvatarPhotoFit::width : AvatarPhotoFit::fillSquare;
    // The decoded picture is not kept: only whether it came matters here.
    if (!cache.photo(url, kProfileAvatarSide, fit).isNull()) {
        // The answer comes before this function has returned, a case startAvatarPreviewProbe has
        // to expect. The empty function tells it that there is nothing to stop.
        done(true);
        return {};
    }
    const QString wanted = url.trimmed();
    // Shared because the listener must disconnect itself, and its handle exists only once connect
    // has returned. The stop function handed back holds the same handle.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        &cache, &AvatarPhotoCache::photoReady, &cache,
        [connection, wanted, fit, done](const QString& readyUrl) {
            // The cache is shared, so the signal also arrives for pictures other cards or views
            // asked for.
            if (readyUrl != wanted)
                return;
            // Disconnected first, so the probe answers once. The cache is then asked again, and a
            // picture that is still null counts as a failure.
            QObject::disconnect(*connection);
            done(!AvatarPhotoCache::instance().photo(wanted, kProfileAvatarSide, fit).isNull());
        });
    return [connection] { QObject::disconnect(*connection); };
}

} // namespace

// Something must follow the prefix: staff:7 passes, also with spaces around it, while staff: alone
// does not.
bool roomIsHumanPrincipal(const QString& principal)
{
    const QString trimmed = principal.trimmed();
    return trimmed.startsWith(kProfileStaffPrefix) && trimmed.size() > kProfileStaffPrefix.size();
}

QString roomMemberActionKey(const QString& text) { return QStringLiteral("room-member-action:") + text; }

// Cuts at the first colon: staff:7 gives 7 and a:b:c gives b:c. Without a colon, or with nothing
// after it, the whole text comes back, so staff: stays staff: and a label is not blank for it.
QString roomPrincipalTail(const QString& principal)
{
    const qsizetype colon = principal.indexOf(u':');
    if (colon < 0 || colon + 1 >= principal.size())
        return principal;
    return principal.mid(colon + 1);
}

// Needs both the flag and the prefix. The rest is trimmed again, so "agent: 42" gives 42, and a
// prefix followed by blanks gives no id.
std::optional<QString> roomProfileAgentId(const QString& principal, bool isAgent)
{
    const QString trimmed = principal.trimmed();
    if (!isAgent || !trimmed.startsWith(kProfileAgentPrefix))
        return std::nullopt;
    const QString id = trimmed.mid(kProfileAgentPrefix.size()).trimmed();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

RoomMemberProfileCard::RoomMemberProfileCard(RoomMemberProfileInputs inputs, QObject* parent,
                                             AvatarProbe probe)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_probe(probe ? std::move(probe) : AvatarProbe(&cacheAvatarProbe))
{
    const QString trimmed = m_inputs.displayName.trimmed();
    m_displayName = trimmed.isEmpty() ? roomPrincipalTail(m_inputs.principal) : trimmed;
    if (m_inputs.searchPeople && roomIsHumanPrincipal(m_inputs.principal)) {
        // Set before the start, because a QCoro task runs at once up to its first suspension and
        // may already clear the flag within the next call.
        m_directoryLoading = true;
        guardedStart(loadDirectoryProfile(), "room-profile.directory");
    }
    // The list serves to find the agent and the second callback to open the chat, so without
    // either one the check is not started.
    if (agentId() && m_inputs.listAgents && m_inputs.prepareAgentDirectChat) {
        m_eligibility = Eligibility::confirming;
        guardedStart(loadAgentDirectEligibility(), "room-profile.eligibility");
    }
}

// Ends the wait in result() for a card destroyed before it was answered. After a dismissal the
// flag is set and finished is not sent twice.
RoomMemberProfileCard::~RoomMemberProfileCard()
{
    stopProbe();
    if (!m_closed) {
        m_closed = true;
        Q_EMIT finished();
    }
}

bool RoomMemberProfileCard::humanCard() const
{
    return !m_inputs.isAgent && roomIsHumanPrincipal(m_inputs.principal);
}

// A missing signature and one made of blanks both read as empty, and so does that of a principal
// which is not canonical staff.
QString RoomMemberProfileCard::signature() const
{
    if (!isCanonicalStaffPrincipal(m_inputs.principal) || !m_inputs.signature)
        return {};
    return m_inputs.signature->trimmed();
}

QString RoomMemberProfileCard::eligibility() const
{
    // There is no default label, so a compiler can warn when an enumerator is added but not
    // handled.
    switch (m_eligibility) {
    case Eligibility::confirming:
        return QStringLiteral("confirming");
    case Eligibility::eligible:
        return QStringLiteral("eligible");
    case Eligibility::unavailable:
        break;
    }
    return QStringLiteral("unavailable");
}

QString RoomMemberProfileCard::previewPhase() const
{
    switch (m_previewPhase) {
    case PreviewPhase::probing:
        return QStringLiteral("probing");
    case PreviewPhase::ready:
        return QStringLiteral("ready");
    case PreviewPhase::failed:
        return QStringLiteral("failed");
    case PreviewPhase::disabled:
        break;
    }
    return QStringLiteral("disabled");
}

// Looks the member up by the tail of the principal and replaces the given name and the department
// if the directory knows the person.
QCoro::Task<> RoomMemberProfileCard::loadDirectoryProfile()
{
    const QPointer<RoomMemberProfileCard> self(this);
    const QString principal = m_inputs.principal;
    std::optional<ImPersonOption> found;
    try {
        const QList<ImPersonOption> people = co_await m_inputs.searchPeople(roomPrincipalTail(principal));
        for (const ImPersonOption& person : people) {
            // A search can return several people, so the full principal must match: of staff:17
            // and staff:7, a card for staff:7 takes the second.
            if (person.principal == principal) {
                found = person;
                break;
            }
        }
    } catch (...) {
        // The card keeps the name it was given and shows no department.
    }
    // The card can be gone or closed after the wait, so this comes before any use of its members.
    if (!self || self->m_closed)
        co_return;
    if (found) {
        self->m_displayName = found->displayName();
        self->m_department = found->departmentLabel.trimmed();
    }
    // Cleared whether the person was found, was unknown or the search failed; otherwise the card
    // would go on showing that it loads.
    self->m_directoryLoading = false;
    Q_EMIT self->changed();
}

QCoro::Task<> RoomMemberProfileCard::loadAgentDirectEligibility()
{
    const QPointer<RoomMemberProfileCard> self(this);
    // The number this check belongs to. dismiss raises the counter, so a reply that carries an
    // older number is dropped.
    const quint64 generation = ++m_requestGeneration;
    std::optional<ImAgent> agent;
    bool failed = false;
    try {
        agent = co_await findDiscoverableSharedAgentById(m_inputs.listAgents, agentId().value_or(QString()));
    } catch (...) {
        failed = true;
        Log::w(QStringLiteral("im_agent_profile"), QStringLiteral("op=resolve_direct_eligibility exception=")
                                                       + exceptionTypeName(std::current_exception()));
    }
    if (!self || self->m_closed || self->m_requestGeneration != generation)
        co_return;
    // An exception and an agent that was not found end alike; the difference shows only in the
    // log.
    self->m_eligibility = !failed && agent ? Eligibility::eligible : Eligibility::unavailable;
    Q_EMIT self->changed();
}

// Passes on the current generation without raising it, so the preparation stays valid until the
// card is dismissed.
void RoomMemberProfileCard::prepareAgentDirect()
{
    const std::optional<QString> id = agentId();
    if (m_closed || m_preparingDirect || m_eligibility != Eligibility::eligible
        || !m_inputs.prepareAgentDirectChat || !id)
        return;
    guardedStart(runAgentDirectPreparation(*id, m_requestGeneration), "room-profile.agent-direct");
}

QCoro::Task<> RoomMemberProfileCard::runAgentDirectPreparation(QString agentId, quint64 generation)
{
    const QPointer<RoomMemberProfileCard> self(this);
    // Set before the first wait, so a second press meets the flag in prepareAgentDirect and starts
    // nothing. An earlier failure is cleared along with it.
    m_preparingDirect = true;
    m_directFailed = false;
    Q_EMIT changed();
    std::optional<RoomAgentDirectPrepared> prepared;
    try {
        prepared = co_await m_inputs.prepareAgentDirectChat(agentId);
    } catch (...) {
        prepared.reset();
    }
    if (!self || self->m_closed || self->m_requestGeneration != generation)
        co_return;
    // A reply with a blank room id cannot be opened and is treated like a failure.
    if (prepared && !prepared->roomId.trimmed().isEmpty()) {
        self->answer(RoomMemberProfileResult{.action = std::nullopt, .prepared = std::move(prepared)});
        co_return;
    }
    // Eligibility is untouched, so lowering the flag is enough to let the user try again.
    self->m_preparingDirect = false;
    self->m_directFailed = true;
    Q_EMIT self->changed();
}

// May be called repeatedly, as when a view is shown again; the probe starts on the first call.
void RoomMemberProfileCard::shown()
{
    if (m_probeStarted || m_closed)
        return;
    m_probeStarted = true;
    startAvatarPreviewProbe();
}

void RoomMemberProfileCard::startAvatarPreviewProbe()
{
    const bool agent = m_inputs.isAgent;
    // The probe needs the viewer's permission, a principal that is an agent or staff, and an
    // address. If one is missing, the phase stays as it was and no signal is sent.
    if (!m_inputs.canPreviewAvatar || m_inputs.principal.trimmed().isEmpty()
        || !(agent || roomIsHumanPrincipal(m_inputs.principal)) || avatarUrl().isEmpty())
        return;
    m_previewUrl = avatarUrl();
    m_previewPhase = PreviewPhase::probing;
    const quint64 generation = ++m_previewGeneration;
    const QString url = m_previewUrl;
    const QPointer<RoomMemberProfileCard> self(this);
    // An answer given while the listener is still being attached lands before m_stopProbe is set:
    // it sets the phase without a redraw of its own, and the listener is let go once the
    // attachment has finished.
    struct Attachment {
        bool attaching = true;
        bool answered = false;
    };
    const auto attachment = std::make_shared<Attachment>();
    // An answer counts only while the card is open, the generation and address are those of this
    // probe, and the phase is still probing. A second answer therefore changes nothing.
    std::function<void()> stop = m_probe(url, agent, [self, generation, url, attachment](bool ok) {
        attachment->answered = true;
        if (!self || self->m_closed || self->m_previewGeneration != generation || self->m_previewUrl != url
            || self->m_previewPhase != PreviewPhase::probing)
            return;
        self->m_previewPhase = ok ? PreviewPhase::ready : PreviewPhase::failed;
        // A late answer finds the stop function stored, so it can release the listener and redraw.
        // An early one leaves both to the lines after the call.
        if (!attachment->attaching) {
            self->stopProbe();
            Q_EMIT self->changed();
        }
    });
    attachment->attaching = false;
    // After an early answer the stop function is used up here and not stored, or m_stopProbe would
    // hold a listener that has nothing left to report.
    if (attachment->answered) {
        if (stop)
            stop();
    } else {
        m_stopProbe = std::move(stop);
    }
    // One signal covers both outcomes: the views read probing, or directly ready or failed.
    Q_EMIT changed();
}

// The function is moved out and the member emptied before the call, so a nested stopProbe finds
// nothing. The explicit reset is needed because a moved-from std::function has no specified
// content.
void RoomMemberProfileCard::stopProbe()
{
    if (m_stopProbe) {
        const std::function<void()> stop = std::move(m_stopProbe);
        m_stopProbe = {};
        stop();
    }
}

// The name alone is not enough: promote without canPromote chooses nothing, and the card stays
// open for another choice. Names other than the four are ignored.
void RoomMemberProfileCard::chooseAction(const QString& action)
{
    if (m_closed || m_actionChosen || !humanCard())
        return;
    std::optional<RoomMemberProfileAction> chosen;
    if (action == QLatin1String("message") && m_inputs.canMessage)
        chosen = RoomMemberProfileAction::message;
    else if (action == QLatin1String("promote") && m_inputs.canPromote)
        chosen = RoomMemberProfileAction::promote;
    else if (action == QLatin1String("demote") && m_inputs.canDemote)
        chosen = RoomMemberProfileAction::demote;
    else if (action == QLatin1String("remove") && m_inputs.canRemove)
        chosen = RoomMemberProfileAction::remove;
    if (!chosen)
        return;
    m_actionChosen = true;
    answer(RoomMemberProfileResult{.action = chosen, .prepared = std::nullopt});
}

// Closes the card with the choice as its result; no picture is picked or sent here.
void RoomMemberProfileCard::changeAgentAvatar()
{
    if (m_closed || humanCard() || !m_inputs.canManageAgentAvatar)
        return;
    answer(RoomMemberProfileResult{.action = RoomMemberProfileAction::changeAgentAvatar,
                                   .prepared = std::nullopt});
}

void RoomMemberProfileCard::restoreAgentAvatar()
{
    // Beyond the right to manage the avatar, there must be a customized one to go back from.
    if (m_closed || humanCard() || !m_inputs.canManageAgentAvatar || !m_inputs.agentAvatarCustomized)
        return;
    answer(RoomMemberProfileResult{.action = RoomMemberProfileAction::restoreAgentAvatar,
                                   .prepared = std::nullopt});
}

void RoomMemberProfileCard::dismiss()
{
    if (m_closed)
        return;
    // Set first, so a listener that calls dismiss again from one of the signals below returns at
    // once.
    m_closed = true;
    // Raising both counters makes replies still under way belong to an older generation, so they
    // are dropped.
    ++m_requestGeneration;
    ++m_previewGeneration;
    stopProbe();
    Q_EMIT changed();
    // Sent last, when the state is settled, because it can resume the coroutine that waits in
    // result().
    Q_EMIT finished();
}

void RoomMemberProfileCard::answer(RoomMemberProfileResult result)
{
    // Stored before dismiss, whose finished signal may resume the waiter, and that reads m_result.
    m_result = std::move(result);
    dismiss();
}

QCoro::Task<std::optional<RoomMemberProfileResult>> RoomMemberProfileCard::result()
{
    const QPointer<RoomMemberProfileCard> self(this);
    // finished is not sent again after closing, so waiting on a closed card would not end. Such a
    // card returns its stored result directly.
    if (!m_closed)
        co_await qCoro(this, &RoomMemberProfileCard::finished);
    if (!self)
        co_return std::nullopt;
    co_return std::optional<RoomMemberProfileResult>(self->m_result);
}

RoomMemberProfilePresenter::RoomMemberProfilePresenter(QObject* parent)
    : QObject(parent)
    , m_avatarError(new TransientNotice(kAvatarErrorDuration, this))
{
    connect(m_avatarError, &TransientNotice::changed, this, &RoomMemberProfilePresenter::avatarErrorChanged);
}

// Closes the current card and answers an open restore question with no, so that the coroutines
// waiting on them can end.
RoomMemberProfilePresenter::~RoomMemberProfilePresenter()
{
    dismiss();
    if (m_restoreConfirmOpen) {
        m_restoreConfirmOpen = false;
        Q_EMIT restoreAnswered(false);
    }
}

QCoro::Task<std::optional<RoomMemberProfileResult>>
RoomMemberProfilePresenter::show(RoomMemberProfileInputs inputs, RoomMemberProfileCard::AvatarProbe probe)
{
    // One card at a time: a second request returns nothing and leaves the open card alone.
    if (m_current)
        co_return std::nullopt;
    const QPointer<RoomMemberProfilePresenter> self(this);
    const QPointer<RoomMemberProfileCard> card(
        new RoomMemberProfileCard(std::move(inputs), this, std::move(probe)));
    m_current = card;
    Q_EMIT currentChanged();
    std::optional<RoomMemberProfileResult> result = co_await card->result();
    // The presenter may have been destroyed during the wait, so self is tested first. The pointer
    // is cleared only if it still names this card.
    if (self && self->m_current == card) {
        self->m_current = nullptr;
        Q_EMIT self->currentChanged();
    }
    // Deleted later rather than now, because this may be running inside the card's own finished
    // signal.
    if (card)
        card->deleteLater();
    co_return result;
}

QCoro::Task<bool> RoomMemberProfilePresenter::confirmRestore(bool desktop)
{
    // A second question while one is open counts as a no and does not disturb the first.
    if (m_restoreConfirmOpen)
        co_return false;
    m_restoreConfirmOpen = true;
    m_restoreConfirmDesktop = desktop;
    Q_EMIT restoreConfirmChanged();
    const bool yes = co_await qCoro(this, &RoomMemberProfilePresenter::restoreAnswered);
    co_return yes;
}

void RoomMemberProfilePresenter::answerRestore(bool yes)
{
    if (!m_restoreConfirmOpen)
        return;
    // Lowered before restoreAnswered is sent, so the resumed caller finds the dialog closed and
    // may ask again.
    m_restoreConfirmOpen = false;
    Q_EMIT restoreConfirmChanged();
    Q_EMIT restoreAnswered(yes);
}

void RoomMemberProfilePresenter::showAvatarError(const QString& text) { m_avatarError->show(text); }

void RoomMemberProfilePresenter::clearAvatarError() { m_avatarError->clear(); }

QString RoomMemberProfilePresenter::avatarError() const { return m_avatarError->text(); }

void RoomMemberProfilePresenter::dismiss()
{
    if (m_current)
        m_current->dismiss();
}

// Picks a file, checks it and hands it to the controller. The screen and the controller can go
// away during the picking, so both are tested again after it. Without an agent id or a profile
// version it ends silently.
QCoro::Task<> changeRoomAgentAvatar(QPointer<RoomChatController> controller, RoomRosterMember entry,
                                    RoomAgentAvatarScreen screen)
{
    const std::optional<QString> agentId = entry.member ? entry.member->agentId() : std::nullopt;
    if (!controller || !agentId || !entry.agentProfileVersion)
        co_return;
    std::optional<LocalFile> file;
    if (screen.desktop) {
        try {
            // Throwing sends a missing panel down the same path as one that fails: a log line,
            // then a message if the screen is still shown.
            if (!screen.filePanel)
                throw std::logic_error("no file panel");
            const QList<ImPickedEntry> picked = co_await screen.filePanel();
            // A cancelled panel is no error, so it ends without a message.
            if (picked.isEmpty() || picked.first().path.isEmpty())
                co_return;
            const ImPickedEntry& chosen = picked.first();
            const QFileInfo info(chosen.path);
            const QString name = info.fileName();
            // The size reported by the picker comes first; the file system is asked when there is
            // none.
            const qint64 size = chosen.reportedSize ? *chosen.reportedSize : info.size();
            file = LocalFile{.path = chosen.path, .name = name, .size = size, .mime = mimeOfName(name)};
        } catch (...) {
            Log::w(QStringLiteral("im_agent_profile"),
                   QStringLiteral("op=pick_avatar exception=") + exceptionTypeName(std::current_exception()));
            if (screen.shown && screen.shown() && screen.showError)
                screen.showError(QStringLiteral("无法打开系统文件选择器，请重试"));
            co_return;
        }
    } else {
        if (!screen.avatarSheet)
            co_return;
        file = co_await screen.avatarSheet();
        if (!file)
            co_return;
    }
    if (!screen.shown || !screen.shown() || !controller)
        co_return;
    // The type is judged before the size, so a large file that is no image gets the message about
    // its type.
    if (!file->mime.startsWith(QLatin1String("image/"))) {
        if (screen.showError)
            screen.showError(QStringLiteral("请选择图片文件"));
        co_return;
    }
    // A file of exactly the limit passes; one byte more is refused.
    if (file->size > kRoomAgentAvatarMaxBytes) {
        if (screen.showError)
            screen.showError(QStringLiteral("图片过大（>5MB），请换一张"));
        co_return;
    }
    // The old message goes once the new file has passed both checks, so a refused file replaces it
    // instead.
    if (screen.clearError)
        screen.clearError();
    try {
        // The version comes from the entry given at the start and is not read again after the
        // picking.
        co_await controller->setAgentAvatar(*agentId, *entry.agentProfileVersion, std::move(file));
    } catch (...) {
        if (screen.shown && screen.shown())
            screen.showError(QStringLiteral("头像设置失败，请重试"));
    }
}

// Restoring is setAgentAvatar without a file. A confirmation takes the place of the picking and
// its checks, and without a way to ask nothing is changed.
QCoro::Task<> restoreRoomAgentAvatar(QPointer<RoomChatController> controller, RoomRosterMember entry,
                                     RoomAgentAvatarScreen screen)
{
    const std::optional<QString> agentId = entry.member ? entry.member->agentId() : std::nullopt;
    if (!controller || !agentId || !entry.agentProfileVersion || !screen.confirmRestore)
        co_return;
    const bool yes = co_await screen.confirmRestore();
    // A yes is not enough: the screen may have closed or the controller gone while the question
    // stood open.
    if (!yes || !screen.shown || !screen.shown() || !controller)
        co_return;
    if (screen.clearError)
        screen.clearError();
    try {
        co_await controller->setAgentAvatar(*agentId, *entry.agentProfileVersion, std::nullopt);
    } catch (...) {
        if (screen.shown && screen.shown())
            screen.showError(QStringLiteral("恢复默认头像失败，请重试"));
    }
}

} // namespace vandrel
