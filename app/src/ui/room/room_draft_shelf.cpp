#include "ui/room/room_draft_shelf.h"

#include "ui/shell/activity_registry_scope.h"

#include "base/activity/activity_registry.h"
#include "base/platform/guarded_start.h"
#include "state/composer/composer_preference_stores.h"
#include "ui/room/room_composer_session.h"

#include <QStringList>

#include <utility>

namespace vandrel {

RoomDraftShelf::RoomDraftShelf(QObject* parent)
    : QObject(parent)
{
}

RoomDraftShelf::~RoomDraftShelf()
{
    for (auto& [roomId, entry] : m_entries) {
        entry.lease->dispose();
        // A page still showing its composer keeps it, and lets it go itself when it ends.
        if (entry.lent && entry.page && entry.session)
            entry.session->setParent(entry.page);
    }
    // The kept composers are children: each deletes its draft's files as it goes.
}

void RoomDraftShelf::setScopeItem(QQuickItem* item)
{
    if (m_scopeItem == item)
        return;
    if (m_scopeItem)
        disconnect(m_scopeItem, &QQuickItem::parentChanged, this, nullptr);
    m_scopeItem = item;
    if (item) {
        connect(item, &QQuickItem::parentChanged, this,
                [this]() { setRegistry(m_scopeItem ? ActivityRegistryScope::of(m_scopeItem) : nullptr); });
    }
    setRegistry(item ? ActivityRegistryScope::of(item) : nullptr);
    Q_EMIT registryChanged();
}

void RoomDraftShelf::setRegistry(ActivityRegistry* registry)
{
    if (registry == m_registry)
        return;
    m_registry = registry;
    // A lease belongs to the registry it was taken from.
    for (auto& [roomId, entry] : m_entries) {
        entry.lease->dispose();
        entry.lease->bind(registry);
    }
    QStringList rooms;
    for (const auto& [roomId, entry] : m_entries)
        rooms.append(roomId);
    for (const QString& roomId : std::as_const(rooms))
        review(roomId);
    Q_EMIT registryChanged();
}

int RoomDraftShelf::keptCount() const
{
    int count = 0;
    for (const auto& [roomId, entry] : m_entries)
        count += entry.session && !entry.lent ? 1 : 0;
    return count;
}

bool RoomDraftShelf::keeps(const QString& roomId) const
{
    const auto found = m_entries.find(roomId);
    return found != m_entries.end() && found->second.session && !found->second.lent;
}

int RoomDraftShelf::leaseCount() const
{
    int count = 0;
    for (const auto& [roomId, entry] : m_entries)
        count += entry.lease->holdsLease() ? 1 : 0;
    return count;
}

RoomComposerSession* RoomDraftShelf::borrow(const QString& roomId, const QString& owner, QObject* page)
{
    // Another person's rooms never show what this one wrote.
    if (m_owner && *m_owner != owner)
        clear();
    m_owner = owner;

    Entry& entry = m_entries[roomId];
    if (!entry.session) {
        auto* session = new RoomComposerSession({}, std::make_unique<ComposerHeightStore>(), this);
        entry.session = session;
        entry.lease = std::make_unique<DraftLeaseBinding>(ActivitySite::chatComposerDraft);
        entry.lease->bind(m_registry);
        // A send that ends while the composer waits here may empty it, or leave it as it was.
        const auto follow = [this, roomId] { scheduleReview(roomId); };
        connect(session->input(), &InlineImageController::textChanged, this, follow);
        connect(session->input(), &InlineImageController::attachmentsChanged, this, follow);
        connect(session, &RoomComposerSession::stateChanged, this, follow);
        connect(session, &RoomComposerSession::replyChanged, this, follow);
    }
    const bool wasKept = !entry.lent;
    entry.lent = true;
    entry.page = page;
    entry.lease->dispose();
    // A page that ends without giving the composer back leaves it kept.
    if (page) {
        connect(
            page, &QObject::destroyed, this, [this, roomId] { scheduleReview(roomId); },
            Qt::QueuedConnection);
    }
    if (wasKept)
        Q_EMIT keptChanged();
    return entry.session;
}

void RoomDraftShelf::giveBack(RoomComposerSession* session, QObject* page)
{
    if (!session)
        return;
    auto found = m_entries.begin();
    while (found != m_entries.end() && found->second.session != session)
        ++found;
    if (found == m_entries.end()) {
        // Cleared while it was lent: it goes now.
        if (session->parent() == this) {
            session->leavePage();
            letGo(session);
        }
        return;
    }
    Entry& entry = found->second;
    if (!entry.lent || entry.page != page)
        return;
    session->leavePage();
    entry.lent = false;
    entry.page = nullptr;
    const QString roomId = found->first;
    review(roomId);
    Q_EMIT keptChanged();
}

void RoomDraftShelf::clear()
{
    std::map<QString, Entry> entries = std::exchange(m_entries, {});
    m_owner.reset();
    for (auto& [roomId, entry] : entries) {
        entry.lease->dispose();
        // A lent composer goes when its page gives it back.
        if (entry.session && !(entry.lent && entry.page))
            letGo(entry.session);
    }
    Q_EMIT keptChanged();
}

void RoomDraftShelf::scheduleReview(const QString& roomId)
{
    QMetaObject::invokeMethod(this, guarded([this, roomId] { review(roomId); }, "room-drafts.review"),
                              Qt::QueuedConnection);
}

void RoomDraftShelf::review(const QString& roomId)
{
    const auto found = m_entries.find(roomId);
    if (found == m_entries.end())
        return;
    Entry& entry = found->second;
    if (entry.lent && entry.page) {
        // The page's composer holds the lease while it shows the draft.
        entry.lease->dispose();
        return;
    }
    if (entry.lent) {
        // Its page ended without giving it back.
        entry.lent = false;
        if (entry.session)
            entry.session->leavePage();
        Q_EMIT keptChanged();
    }
    if (!entry.session || !entry.session->hasContent()) {
        entry.lease->dispose();
        QPointer<RoomComposerSession> session = entry.session;
        m_entries.erase(found);
        if (session)
            letGo(session);
        Q_EMIT keptChanged();
        return;
    }
    entry.lease->sync(entry.session->hasDraft());
}

void RoomDraftShelf::letGo(RoomComposerSession* session)
{
    session->dispose();
    // Not at once: the composer may be inside one of its own calls (a send just ended).
    session->deleteLater();
}

} // namespace vandrel
