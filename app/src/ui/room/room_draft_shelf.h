#pragma once

#include "base/activity/draft_lease_binding.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>

namespace vandrel {

class ActivityRegistry;
class RoomComposerSession;

// The composers of the rooms the user wrote in, kept while the program runs: whoever switches
// to another room and back finds what they wrote waiting, text with its inline images and
// mentions, the message quoted, the images already uploaded, even a send still under way (its
// outcome lands in the kept composer). That matters most while the room is offline, when sending
// is off and the composer is the only place the words are.
//
// A room page borrows its room's composer and gives it back when it goes; one given back with
// nothing in it is let go at once, and so is one whose last content a finished send cleared.
// The composer of the room on screen holds its own draft lease; each kept one with unsent
// content holds one here, so an update waits for every draft, shown or not.
//
// The drafts belong to the person signed in: a borrow for another principal, or clear() (the
// messaging session ended), lets every kept composer go with its image files; so does the
// shelf's end. UI thread only.
class RoomDraftShelf : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The registry the kept drafts take their leases from (the scope's around the pane).
    Q_PROPERTY(vandrel::ActivityRegistry* registry READ registry WRITE setRegistry NOTIFY registryChanged)
    // The item whose activity scope gives the registry, for views (the registry follows the
    // item's place, which a loader may settle only after the item was made).
    Q_PROPERTY(QQuickItem* scopeItem READ scopeItem WRITE setScopeItem NOTIFY registryChanged)
    // Rooms whose composers wait here, not lent to a page.
    Q_PROPERTY(int keptCount READ keptCount NOTIFY keptChanged)

public:
    explicit RoomDraftShelf(QObject* parent = nullptr);
    ~RoomDraftShelf() override;

    ActivityRegistry* registry() const { return m_registry; }
    void setRegistry(ActivityRegistry* registry);
    QQuickItem* scopeItem() const { return m_scopeItem; }
    void setScopeItem(QQuickItem* item);
    int keptCount() const;
    // A composer of `roomId` waits here (not lent).
    Q_INVOKABLE bool keeps(const QString& roomId) const;
    // The draft leases the kept composers hold.
    int leaseCount() const;

    // The composer of `roomId` for `page`, of the principal `owner`: the kept one, else a new
    // one. A composer still lent to another page (one going while its successor comes) passes
    // to `page`; the other page's give-back is then ignored.
    RoomComposerSession* borrow(const QString& roomId, const QString& owner, QObject* page);
    // `page` is done with `session`: kept when it holds anything, else let go.
    void giveBack(RoomComposerSession* session, QObject* page);
    // Every kept composer goes, with its files; a lent one goes when its page gives it back.
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void registryChanged();
    void keptChanged();

private:
    struct Entry {
        QPointer<RoomComposerSession> session;
        // The page the composer is lent to; none while it is kept here.
        QPointer<QObject> page;
        bool lent = false;
        std::unique_ptr<DraftLeaseBinding> lease;
    };

    // Brings the room's entry in step with its composer: let go when empty (and not lent), its
    // lease held while it is kept with a draft.
    void review(const QString& roomId);
    void scheduleReview(const QString& roomId);
    void letGo(RoomComposerSession* session);

    QPointer<ActivityRegistry> m_registry;
    QPointer<QQuickItem> m_scopeItem;
    std::map<QString, Entry> m_entries;
    std::optional<QString> m_owner;
};

} // namespace vandrel
