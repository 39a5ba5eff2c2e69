#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace vandrel {

class ImStore;
struct ConversationRow;
struct ImStoreChange;

// The conversation rows of one store, kept between its changes: every change of the store is
// noted here as it is told (ImStoreChange), and the next read builds again only the rows of the
// rooms the changes named. The home page reads the whole list after each change of a list of
// ten thousand rooms (the unread badge, the notices, the sidebar), most of which touch one room.
// A change that moved the list keeps each untouched row, taken to its room's new place.
class ImConversationRowCache {
public:
    ImConversationRowCache();
    ~ImConversationRowCache();

    void noteChange(const ImStoreChange& change);
    // The rows of `store` now, as imConversationRows gives them.
    QList<ConversationRow> rows(const ImStore& store);

private:
    void rebuild(const ImStore& store);
    void follow(const ImStore& store);
    void update(const ImStore& store);

    bool m_built = false;
    bool m_everyRoom = true;
    bool m_listChanged = false;
    QSet<QString> m_rooms;
    QList<ConversationRow> m_rows;
    // The room and its place in the store's list of each row, in the same order.
    QList<QString> m_roomIds;
    QList<qsizetype> m_places;
};

} // namespace vandrel
