#pragma once

#include "records/im/im_history.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vandrel {

// The rules of the forwarded-bundle viewer, without state: the labels of dates, times and
// senders, what body an item shows, and the rows of the list with their date separators.

// The sent-at time in local time as "2025年3月7日"; "时间未知" when missing or unparsable.
QString roomBundleDateLabel(const QString& sentAt);
// The local time as "09:05"; "时间未知" when missing or unparsable.
QString roomBundleTimeLabel(const QString& sentAt);
// The sender's name trimmed, or "未知发送者".
QString roomBundleSenderLabel(const QString& senderDisplayName);
// "12 条消息": the record's count when at least 1, otherwise the number of items.
QString roomBundleCountLabel(const ImBundleDetail& detail);
// Resource id, name and mime type present after trimming, and a size of at least 0.
bool roomBundleFileUsable(const ImFileMeta& meta);

enum class RoomBundleBodyKind { text, artifact, file, unsupported };

struct RoomBundleBody {
    RoomBundleBodyKind kind = RoomBundleBodyKind::unsupported;
    QString text;
    std::optional<ImFileMeta> file;
    std::optional<ArtifactDescriptorV1> artifact;

    friend bool operator==(const RoomBundleBody&, const RoomBundleBody&) = default;
};
RoomBundleBody roomBundleBodyOf(const ImBundleItem& item);

// One row of the list: a date separator, or an item.
struct RoomBundleRow {
    bool separator = false;
    // The separator's label, or the item's date label.
    QString dateLabel;
    qint64 ordinal = 0;
    QString sender;
    QString time;
    RoomBundleBody body;

    friend bool operator==(const RoomBundleRow&, const RoomBundleRow&) = default;
};

inline constexpr qsizetype kRoomBundleMaxItems = 1000;

// The items by ordinal (a stable sort; at most kRoomBundleMaxItems of them), each preceded by a separator
// whenever its date label differs from the previous item's; a label that returns later gets a separator
// again.
QList<RoomBundleRow> roomBundleRows(const ImBundleDetail& detail);

// The viewer of one forwarded chat record: loads it once, then lists its messages under date
// separators. Late answers after the viewer closed change nothing; there is no retry inside.
class RoomBundleDetailModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The room page opens the bundle viewer")

    Q_PROPERTY(bool desktop READ desktop CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY changed)
    // "12 条消息" once loaded; empty before and after a failure.
    Q_PROPERTY(QString countLabel READ countLabel NOTIFY changed)
    // Loaded with no items: "暂无可查看的消息".
    Q_PROPERTY(bool empty READ empty NOTIFY changed)

public:
    using Load = std::function<QCoro::Task<ImBundleDetail>()>;

    enum Role {
        SeparatorRole = Qt::UserRole + 1,
        KeyRole,
        DateLabelRole,
        SenderRole,
        TimeRole,
        // "text", "file", "artifact" or "unsupported".
        BodyKindRole,
        TextRole,
        FileNameRole,
        FileSizeLabelRole,
        FileIsImageRole,
        // The read-only artifact card's values (ArtifactFileCard's properties).
        ArtifactCardRole,
        // The file as the room's own file card takes it (roomMediaBodyOf of a sent file row).
        MediaBodyRole,
    };
    Q_ENUM(Role)

    explicit RoomBundleDetailModel(Load load, bool desktop, QObject* parent = nullptr);
    ~RoomBundleDetailModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool desktop() const { return m_desktop; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool closed() const { return m_closed; }
    QString countLabel() const { return m_detail ? roomBundleCountLabel(*m_detail) : QString(); }
    bool empty() const { return m_detail && m_rows.isEmpty(); }
    const QList<RoomBundleRow>& bundleRows() const { return m_rows; }

    // The close button and the system back.
    Q_INVOKABLE void close();
    // Completes once the viewer closed.
    QCoro::Task<> result();

Q_SIGNALS:
    void changed();
    void finished();

private:
    QCoro::Task<> runLoad();

    Load m_load;
    bool m_desktop = true;
    bool m_loading = true;
    bool m_failed = false;
    bool m_closed = false;
    std::optional<ImBundleDetail> m_detail;
    QList<RoomBundleRow> m_rows;
};

// Where a room page shows its bundle viewer: one at a time, as `current`.
class RoomBundleDetailPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The room page presents its bundle viewer")
    Q_PROPERTY(vandrel::RoomBundleDetailModel* current READ current NOTIFY currentChanged)

public:
    explicit RoomBundleDetailPresenter(QObject* parent = nullptr);
    ~RoomBundleDetailPresenter() override;

    RoomBundleDetailModel* current() const { return m_current; }
    // Completes when the viewer closes; at once while another one is open.
    QCoro::Task<> show(RoomBundleDetailModel::Load load, bool desktop);
    void dismiss();

Q_SIGNALS:
    void currentChanged();

private:
    QPointer<RoomBundleDetailModel> m_current;
};

} // namespace vandrel
