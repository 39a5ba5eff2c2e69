// The signed-in user's messaging profile (avatar and signature) for the desktop profile card,
// its changes, and the conversation list's hide, pin and mute.

#include "state/home/home_messaging_session.h"

#include "base/activity/activity_registry.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "net/im/im_client.h"
#include "records/im/doc_upload_records.h"
#include "records/im/im_errors.h"
#include "records/wire_rules.h"
#include "state/messaging/im_profile_state.h"
#include "state/roomlist/im_store.h"

namespace vandrel {

// Loads, shows and changes the signed-in user's avatar and signature, and passes row actions to
// the room store. Results land in m_profileAvatarUrl and m_profileSignature, followed by
// rebuild(), and profileCard() reads them back without a request. A network await can outlast the
// session it began in, so the profile methods take the client and identity epoch beforehand, hold
// the wiring through a QPointer, and have both compared again before an answer counts.
bool HomeMessagingWiring::profileCurrent(const ImClient* client, qint64 epoch,
                                         const std::optional<QString>& principal) const
{
    return mounted() && identityEpoch() == epoch && client && m_client.get() == client
           && selfPrincipal() == principal;
}

// The parameters are taken by value so that they live in the coroutine frame: the shared client
// stays alive across the await even if the session replaces it meanwhile.
QCoro::Task<> HomeMessagingWiring::loadProfile(std::shared_ptr<ImClient> client, qint64 epoch,
                                               QString principal)
{
    const QPointer<HomeMessagingWiring> self(this);
    const std::optional<QString> expected = principal;
    try {
        co_await loadImProfileSnapshotIfCurrent(
            *client, principal,
            [self, client, epoch, expected]() {
                return self && self->profileCurrent(client.get(), epoch, expected);
            },
            [self](const ImProfile& profile) {
                if (!self)
                    return;
                // An absent, empty or blank address ends up as nullopt, so the card has one way to
                // say that there is no avatar.
                const QString avatar = profile.avatarUrl.value_or(QString()).trimmed();
                self->m_profileAvatarUrl = avatar.isEmpty() ? std::nullopt : std::optional<QString>(avatar);
                self->m_profileSignature = normalizeImSignature(profile.signature.value_or(QString()));
                self->rebuild();
            });
    } catch (...) {
        // A failed load is only logged. The card keeps the avatar and signature it had, and no
        // notice is shown.
        Log::w(kLogTag,
               QStringLiteral("profile.get failed err=") + exceptionTypeName(std::current_exception()));
    }
}

// Assembled anew on each call from the identity and the stored profile fields. Whatever part of
// the identity is absent leaves its card field at the default.
HomeProfileCard HomeMessagingWiring::profileCard() const
{
    HomeProfileCard card;
    if (const HomeIdentityMembers* identity = m_sources.identity) {
        if (identity->providerContext) {
            card.displayName = identity->providerContext->displayName();
            card.accountLabel = identity->providerContext->accountLabel();
        }
        if (identity->confirmedMe)
            card.department = identity->confirmedMe->principal.depName.value_or(QString()).trimmed();
    }
    card.avatarUrl = m_profileAvatarUrl;
    card.signature = m_profileSignature;
    // Mirrors the guards of the two writes: saving a signature needs a client and a principal,
    // while uploading an avatar needs only a client.
    card.canSaveSignature = m_client && selfPrincipal();
    card.canUploadAvatar = m_client != nullptr;
    return card;
}

// Unlike loadProfile(), this lets failures reach the caller, starting with a StateError when there
// is no client or principal.
QCoro::Task<std::optional<QString>> HomeMessagingWiring::saveProfileSignature(QString text)
{
    const std::optional<QString> principal = selfPrincipal();
    if (!m_client || !principal)
        throw StateError(QStringLiteral("profile signature write unavailable"));
    const std::shared_ptr<ImClient> client = m_client;
    const qint64 epoch = identityEpoch();
    const std::optional<QString> normalized = normalizeImSignature(text);
    const QPointer<HomeMessagingWiring> self(this);
    // The call gets a predicate to test the session with, and text that normalizes to nothing is
    // sent as an empty string.
    const std::optional<QString> saved = co_await setImProfileSignatureIfCurrent(
        *client,
        [self, client, epoch, principal]() {
            return self && self->profileCurrent(client.get(), epoch, principal);
        },
        normalized.value_or(QString()));
    if (self) {
        self->m_profileSignature = saved;
        self->rebuild();
    }
    co_return saved;
}

// Returns the new avatar address, or nullopt when there is no client, an upload is already
// running, the session changed or a step failed. Failures become notices here rather than
// exceptions for the caller.
QCoro::Task<std::optional<QString>> HomeMessagingWiring::uploadProfileAvatar(LocalFile file)
{
    if (!m_client || m_profileAvatarUploading)
        co_return std::nullopt;
    const std::shared_ptr<ImClient> client = m_client;
    const qint64 epoch = identityEpoch();
    const QPointer<HomeMessagingWiring> self(this);
    // No await lies between the test of this flag and setting it, so a second call made during the
    // upload finds it set and returns at once.
    m_profileAvatarUploading = true;
    rebuild();

    // Capturing by reference works because the lambda is called only inside this coroutine, whose
    // frame holds the captured locals.
    const auto stillCurrent = [&]() {
        return self && self->mounted() && self->identityEpoch() == epoch && self->m_client == client;
    };
    std::optional<QString> answer;
    try {
        DocUploadSettings settings =
            m_sources.avatarUploadSettings ? m_sources.avatarUploadSettings() : DocUploadSettings{};
        if (!settings.activityRegistry)
            settings.activityRegistry =
                m_sources.activityRegistry ? m_sources.activityRegistry : &ActivityRegistry::instance();
        const DocUploadClient uploader(std::move(settings));
        const DocUploadResult uploaded = co_await uploader.upload(file.path, file.name, file.mime);
        // Tested before the profile call, so a file uploaded for an earlier session never becomes
        // the avatar, and again after it, before the field is written.
        if (stillCurrent()) {
            const QString set = (co_await client->profileAvatarSet(uploaded.url)).trimmed();
            if (stillCurrent()) {
                // A blank answer from the service falls back to the uploaded file's own address.
                const QString address = set.isEmpty() ? uploaded.url : set;
                self->m_profileAvatarUrl = address;
                answer = address;
            }
        }
    } catch (const DocUploadException& error) {
        if (stillCurrent())
            self->notice(docUploadFailureText(error));
    } catch (const ImApiException& error) {
        Log::w(kLogTag, QStringLiteral("profile.avatar.set failed kind=") + imErrorKindName(error.kind())
                            + QStringLiteral(" status=")
                            + (error.status() ? QString::number(*error.status()) : QStringLiteral("null")));
        if (stillCurrent())
            self->notice(kAvatarSetFailedNotice);
    } catch (...) {
        if (stillCurrent())
            self->notice(docUploadFailureText(std::current_exception()));
    }
    // The client is not compared here, unlike in stillCurrent(). If it was replaced within the
    // same epoch, the flag must still be cleared, or later uploads would be refused.
    if (self && self->mounted() && self->identityEpoch() == epoch) {
        self->m_profileAvatarUploading = false;
        self->rebuild();
    }
    co_return answer;
}

// The row id is first resolved to a room, and a row that no longer resolves is ignored without a
// notice.
QCoro::Task<> HomeMessagingWiring::applyRoomHidden(QPointer<ImStore> store, QString rowId)
{
    if (!store)
        co_return;
    const std::optional<ImRoomSummary> room = resolveImRow(*store, rowId);
    if (!room)
        co_return;
    // The wiring may be gone when the store answers, so the failure notice goes through this
    // pointer.
    const QPointer<HomeMessagingWiring> self(this);
    try {
        co_await store->setRoomHidden(room->roomId, true);
    } catch (...) {
        Log::w(kLogTag,
               QStringLiteral("room hide failed exception=") + exceptionTypeName(std::current_exception()));
        if (self)
            self->notice(kOperationFailedNotice);
    }
}

// Works like applyRoomHidden(), with both optionals handed to the store as they came, so one call
// can carry mute, pin or both.
QCoro::Task<> HomeMessagingWiring::applyRoomSetting(QPointer<ImStore> store, QString rowId,
                                                    std::optional<bool> muted, std::optional<bool> pinned)
{
    if (!store)
        co_return;
    const std::optional<ImRoomSummary> room = resolveImRow(*store, rowId);
    if (!room)
        co_return;
    const QPointer<HomeMessagingWiring> self(this);
    try {
        co_await store->setRoomSetting(room->roomId, muted, pinned);
    } catch (...) {
        Log::w(kLogTag, QStringLiteral("room setting failed exception=")
                            + exceptionTypeName(std::current_exception()));
        if (self)
            self->notice(kOperationFailedNotice);
    }
}

} // namespace vandrel
