#pragma once

#include "state/room/room_chat_rows.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vandrel {

// The messages selected on a room page for forwarding, by room seq: whether selection is on,
// which rows are selected (at most 100), which of them the service refused in the last forward,
// and the request id that makes a retried forward recognisable to the service.
//
// Selection works on the room's current rows: it follows them (`rowsChanged`), so a recalled or
// vanished message drops out, and the ids it hands to a forward are always read afresh.
class RoomMultiSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the room page state")

    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // Raised on every change, so a row's bindings to the calls below follow it.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool separateEnabled READ separateEnabled NOTIFY changed)
    Q_PROPERTY(bool bundleEnabled READ bundleEnabled NOTIFY changed)

public:
    struct Page {
        // The room controller's rows in list order; empty without a room.
        std::function<QList<RoomChatRow>()> rows;
        // The row of a seq, found without walking the rows; the rows are walked without it.
        std::function<std::optional<RoomChatRow>(qint64 seq)> rowOfSeq;
        std::function<void(const QString&)> showNotice;
        // Selection turns on (the page hides the mention panel, drops the reply, keeps its scroll
        // position) or off (the page scrolls back).
        std::function<void()> entered;
        std::function<void()> left;
    };

    explicit RoomMultiSelection(Page page, QObject* parent = nullptr);

    bool active() const { return m_selection.has_value(); }
    int count() const { return m_selection ? int(m_selection->size()) : 0; }
    int revision() const { return m_revision; }
    bool separateEnabled() const { return count() >= 1; }
    bool bundleEnabled() const { return count() >= 2; }

    Q_INVOKABLE bool isSelected(const QVariant& seq) const;
    Q_INVOKABLE bool isInvalid(const QVariant& seq) const;
    // The row of `seq` may be selected (and forwarded).
    Q_INVOKABLE bool isSelectable(const QVariant& seq) const;
    // A tap on a row while selecting.
    Q_INVOKABLE void toggle(const QVariant& seq);
    Q_INVOKABLE void exit();

    // Turns selection on with the selectable rows among `seqs`, the first 100 in list order;
    // false (and nothing changes) when none of them can be selected.
    bool enterWithSeqs(const QList<qint64>& seqs);
    QSet<qint64> selectedSeqs() const { return m_selection.value_or(QSet<qint64>()); }
    QSet<qint64> invalidSeqs() const { return m_invalid; }
    // The message ids of the selected rows in ascending seq order; rows gone from the room drop out.
    QList<qint64> selectedMsgIds() const;
    // The seqs of the rows holding those message ids.
    QList<qint64> seqsOfMsgIds(const QList<qint64>& msgIds) const;
    // The rows the service refused become the invalid marks (replacing the old ones).
    void markInvalid(const QList<qint64>& msgIds);
    // Removes refused messages from the selection before a retry; nothing while selection is off.
    void dropInvalid(const QList<qint64>& msgIds);

    // The request id of a forward with this fingerprint: the remembered one for the very same
    // forward, otherwise a new one that is remembered from now on.
    QString requestIdFor(const QString& fingerprint);
    void forgetRequestId();
    // Where new request ids take their bytes; the system's secure generator unless a test says.
    void setRandomBytes(std::function<quint8()> nextByte) { m_nextByte = std::move(nextByte); }

    // The room's rows changed: recalled or vanished rows leave the selection and the marks.
    void rowsChanged();

Q_SIGNALS:
    void changed();

private:
    void announce();
    static std::optional<qint64> seqOf(const QVariant& seq);
    std::optional<RoomChatRow> rowOf(qint64 seq) const;
    bool selectable(qint64 seq) const;

    Page m_page;
    std::optional<QSet<qint64>> m_selection;
    QSet<qint64> m_invalid;
    std::optional<QString> m_requestId;
    QString m_fingerprint;
    std::function<quint8()> m_nextByte;
    int m_revision = 0;
};

} // namespace vandrel
