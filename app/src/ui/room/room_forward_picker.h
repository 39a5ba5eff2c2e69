#pragma once

#include "ui/room/room_forwarding.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The forwarding room picker as the room page shows it until the full picker with its search
// and avatars takes its place (through RoomPageState::setForwardPicker): the targets other than
// the source room, one chosen at a time, the submit with its outcome, the drop-and-retry of
// refused messages, and the close with or without success.
class RoomForwardPickerSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the room page state")

    Q_PROPERTY(QString kindLabel READ kindLabel CONSTANT)
    Q_PROPERTY(QString summary READ summary CONSTANT)
    // {"roomId", "title", "preview", "isGroup"} of every target but the source room.
    Q_PROPERTY(QVariantList targets READ targets CONSTANT)
    Q_PROPERTY(QString selectedRoomId READ selectedRoomId NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool outcomeShown READ outcomeShown NOTIFY changed)
    Q_PROPERTY(QString outcomeMessage READ outcomeMessage NOTIFY changed)
    Q_PROPERTY(QString outcomeDetail READ outcomeDetail NOTIFY changed)
    Q_PROPERTY(int invalidCount READ invalidCount NOTIFY changed)
    Q_PROPERTY(bool canDropInvalid READ canDropInvalid NOTIFY changed)

public:
    explicit RoomForwardPickerSession(RoomForwardPickerRequest request, QObject* parent = nullptr);
    // A picker closed by its page going away ends without success.
    ~RoomForwardPickerSession() override;

    QString kindLabel() const { return roomForwardKindLabel(m_request.kind); }
    QString summary() const { return m_request.sourceSummary.trimmed(); }
    QVariantList targets() const;
    QString selectedRoomId() const { return m_selected; }
    bool busy() const { return m_busy; }
    bool outcomeShown() const { return m_outcome.has_value(); }
    QString outcomeMessage() const { return m_outcome ? m_outcome->message : QString(); }
    QString outcomeDetail() const { return m_outcome ? m_outcome->detail : QString(); }
    int invalidCount() const { return m_outcome ? int(m_outcome->invalidItems.size()) : 0; }
    bool canDropInvalid() const;

    Q_INVOKABLE void select(const QString& roomId);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dropAndRetry();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();
    // Once: true when a forward went through.
    void finished(bool forwarded);

private:
    static QCoro::Task<> submitOn(QPointer<RoomForwardPickerSession> self, QString roomId);
    static QCoro::Task<> dropOn(QPointer<RoomForwardPickerSession> self, QList<qint64> ids, QString roomId);
    void finish(bool forwarded);

    RoomForwardPickerRequest m_request;
    QString m_selected;
    bool m_busy = false;
    bool m_finished = false;
    std::optional<RoomForwardOutcome> m_outcome;
};

} // namespace vandrel
