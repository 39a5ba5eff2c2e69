#pragma once

#include "state/picker/room_forward.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vandrel {

// What the room screen opens the room picker with.
struct RoomPickerOptions {
    RoomForwardKind kind = RoomForwardKind::single;
    QList<RoomForwardTarget> targets;
    // Forwards to the chosen room; the picker only shows what it answers.
    std::function<QCoro::Task<RoomForwardOutcome>(QString targetRoomId)> submit;
    QString sourceRoomId;
    QString sourceSummary;
    // Takes the refused messages out of the room's selection; only for separate and bundle.
    std::function<QCoro::Task<>(QList<qint64> invalidMessageIds)> dropInvalid;
    bool desktop = true;
};

// The room picker of a forward: the user's other conversations with a search, one chosen and
// confirmed. It sends nothing itself: the room's submit does, and the picker shows the outcome,
// offers to drop refused messages and try again, and closes with true once a forward went
// through. The rows are the visible targets; nothing here throws towards QML.
class RoomPickerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The room page opens the room picker")

    Q_PROPERTY(bool desktop READ desktop CONSTANT)
    Q_PROPERTY(QString actionLabel READ actionLabel CONSTANT)
    Q_PROPERTY(QString sourceSummary READ sourceSummary CONSTANT)
    Q_PROPERTY(bool sourceShown READ sourceShown CONSTANT)
    Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
    Q_PROPERTY(QString selectedRoomId READ selectedRoomId NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY changed)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY changed)
    // "没有可转发的会话" or "没有找到相关会话" while nothing is listed; empty otherwise.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    // The action label, or "转发中…" while busy.
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)
    // The error box: shown with an outcome.
    Q_PROPERTY(bool errorShown READ errorShown NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString errorDetail READ errorDetail NOTIFY changed)
    // "2 条消息已失效", or empty.
    Q_PROPERTY(QString invalidLine READ invalidLine NOTIFY changed)
    Q_PROPERTY(bool dropOffered READ dropOffered NOTIFY changed)

public:
    enum Role {
        RoomIdRole = Qt::UserRole + 1,
        TitleRole,
        PreviewRole,
        IsGroupRole,
        PhotoUrlRole,
        AvatarTilesRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    static inline const QString kNoTargetsText = QStringLiteral("没有可转发的会话");
    static inline const QString kNoMatchText = QStringLiteral("没有找到相关会话");
    static inline const QString kBusyLabel = QStringLiteral("转发中…");

    explicit RoomPickerModel(RoomPickerOptions options, QObject* parent = nullptr);
    ~RoomPickerModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool desktop() const { return m_options.desktop; }
    QString actionLabel() const { return roomForwardActionLabel(m_options.kind); }
    QString sourceSummary() const { return m_options.sourceSummary.trimmed(); }
    bool sourceShown() const { return !sourceSummary().isEmpty(); }
    QString searchText() const { return m_search; }
    QString selectedRoomId() const { return m_selected.value_or(QString()); }
    bool busy() const { return m_busy; }
    bool closed() const { return m_closed; }
    int visibleCount() const { return int(m_visible.size()); }
    QString emptyText() const;
    bool canConfirm() const { return m_selected.has_value() && !m_busy && !m_closed; }
    QString confirmLabel() const { return m_busy ? kBusyLabel : actionLabel(); }
    bool errorShown() const { return m_outcome.has_value(); }
    QString errorMessage() const { return m_outcome ? m_outcome->message : QString(); }
    QString errorDetail() const { return m_outcome ? m_outcome->detail : QString(); }
    QString invalidLine() const;
    bool dropOffered() const;
    const std::optional<RoomForwardOutcome>& outcome() const { return m_outcome; }
    const QList<RoomForwardTarget>& visibleTargets() const { return m_visible; }

    Q_INVOKABLE void setSearchText(const QString& text);
    // A row was tapped: it becomes the one selected, and the shown outcome goes.
    Q_INVOKABLE void select(const QString& roomId);
    Q_INVOKABLE void confirm();
    // "剔除失效项后重试".
    Q_INVOKABLE void dropInvalidAndRetry();
    // "取消", the close and back buttons: closes without a result, only while not busy.
    Q_INVOKABLE void cancel();
    // The room went away under the picker: it closes whatever runs.
    void dismiss();

    // Completes once the picker closed: true when a forward went through.
    QCoro::Task<bool> result();

Q_SIGNALS:
    void changed();
    void finished();

private:
    void refilter();
    void close(bool forwarded);
    QCoro::Task<> runSubmit(QString roomId);
    QCoro::Task<> runDrop(QList<qint64> ids, QString roomId);

    RoomPickerOptions m_options;
    QList<RoomForwardTarget> m_visible;
    QString m_search;
    std::optional<QString> m_selected;
    bool m_busy = false;
    bool m_closed = false;
    bool m_forwarded = false;
    std::optional<RoomForwardOutcome> m_outcome;
};

// Where a room page shows its room picker: one at a time, as `current`.
class RoomPickerPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The room page presents its room picker")
    Q_PROPERTY(vandrel::RoomPickerModel* current READ current NOTIFY currentChanged)

public:
    explicit RoomPickerPresenter(QObject* parent = nullptr);
    ~RoomPickerPresenter() override;

    RoomPickerModel* current() const { return m_current; }
    // True when a forward went through; false at once while another picker is open.
    QCoro::Task<bool> show(RoomPickerOptions options);
    void dismiss();

Q_SIGNALS:
    void currentChanged();

private:
    QPointer<RoomPickerModel> m_current;
};

} // namespace vandrel
