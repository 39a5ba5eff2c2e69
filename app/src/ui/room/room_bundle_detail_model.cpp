/*
 * Turns a forwarded chat record into list rows and runs the viewer that shows them. The
 * presenter's show creates a model, whose constructor starts the load, and then waits on the
 * model's result until close or destruction emits finished. The loaded detail passes through
 * roomBundleRows, which sorts the items and adds date separators, and data serves those rows by
 * role. The model's closed flag ties this together: it drops late answers and keeps finished to a
 * single emission.
 */
#include "ui/room/room_bundle_detail_model.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "state/room/room_chat_rows.h"
#include "ui/artifact/artifact_view_rules.h"
#include "ui/room/room_media_rules.h"

#include <QCoroSignal>
#include <QDateTime>

#include <algorithm>

namespace vandrel {

namespace {

const QString kBundleUnknownTime = QStringLiteral("时间未知");

// Gives both labels one view of what counts as unknown. The conversion can move the date:
// 2025-03-07T16:30:00Z is 00:30 on 8 March at UTC+8, so separators follow the reader's local day.
std::optional<QDateTime> bundleLocalTimeOf(const QString& sentAt)
{
    const QString trimmed = sentAt.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

QString bundleBodyKindName(RoomBundleBodyKind kind)
{
    switch (kind) {
    case RoomBundleBodyKind::text:
        return QStringLiteral("text");
    case RoomBundleBodyKind::artifact:
        return QStringLiteral("artifact");
    case RoomBundleBodyKind::file:
        return QStringLiteral("file");
    // Leaves the switch to share the final return, which also covers a value outside the enum.
    case RoomBundleBodyKind::unsupported:
        break;
    }
    return QStringLiteral("unsupported");
}

QVariantMap bundleArtifactCardOf(const ArtifactDescriptorV1& descriptor)
{
    const ArtifactFileCardView view = artifactFileCardView(
        descriptor, std::nullopt, ArtifactDownloadSnapshot{}, std::nullopt, false, false);
    return QVariantMap{
        {QStringLiteral("key"), view.key},
        {QStringLiteral("badge"), view.badge},
        {QStringLiteral("name"), view.name},
        {QStringLiteral("shortName"), view.shortName},
        {QStringLiteral("sizeText"), view.sizeText},
        {QStringLiteral("status"), view.status},
        {QStringLiteral("statusLine"), view.statusLine},
        {QStringLiteral("cardAccessibleName"), view.cardAccessibleName},
    };
}

} // namespace

QString roomBundleDateLabel(const QString& sentAt)
{
    const std::optional<QDateTime> local = bundleLocalTimeOf(sentAt);
    if (!local)
        return kBundleUnknownTime;
    const QDate date = local->date();
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

QString roomBundleTimeLabel(const QString& sentAt)
{
    const std::optional<QDateTime> local = bundleLocalTimeOf(sentAt);
    if (!local)
        return kBundleUnknownTime;
    return local->time().toString(QStringLiteral("HH:mm"));
}

QString roomBundleSenderLabel(const QString& senderDisplayName)
{
    const QString trimmed = senderDisplayName.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("未知发送者") : trimmed;
}

QString roomBundleCountLabel(const ImBundleDetail& detail)
{
    // The record's own count wins even if it disagrees with the list: a count of 12 with 10 items
    // reads 12. The fallback counts the items before roomBundleRows cuts them.
    const qint64 count = detail.count >= 1 ? detail.count : qint64(detail.items.size());
    return QString::number(count) + QStringLiteral(" 条消息");
}

bool roomBundleFileUsable(const ImFileMeta& meta)
{
    return !meta.resourceId().trimmed().isEmpty() && !meta.name.trimmed().isEmpty()
           && !meta.mime.trimmed().isEmpty() && meta.size >= 0;
}

RoomBundleBody roomBundleBodyOf(const ImBundleItem& item)
{
    if (item.renderType == QLatin1String("text")) {
        // Trimming only decides whether there is text to show; the text itself keeps its
        // surrounding spaces. Blank text ends up unsupported, the default kind.
        if (item.text && !item.text->trimmed().isEmpty())
            return RoomBundleBody{.kind = RoomBundleBodyKind::text, .text = *item.text};
        return {};
    }
    if (item.renderType != QLatin1String("file"))
        return {};
    // Tried before the plain file, so an item that yields both is shown as an artifact.
    if (std::optional<ArtifactDescriptorV1> descriptor = item.artifactDescriptor())
        return RoomBundleBody{.kind = RoomBundleBodyKind::artifact, .artifact = std::move(descriptor)};
    std::optional<ImFileMeta> meta = item.fileMeta();
    if (meta && roomBundleFileUsable(*meta))
        return RoomBundleBody{.kind = RoomBundleBodyKind::file, .file = std::move(meta)};
    return {};
}

QList<RoomBundleRow> roomBundleRows(const ImBundleDetail& detail)
{
    QList<ImBundleItem> items = detail.items;
    // Items with equal ordinals keep the order they came in. Sorting before the cut below means
    // the lowest ordinals are the ones kept.
    std::stable_sort(items.begin(), items.end(),
                     [](const ImBundleItem& a, const ImBundleItem& b) { return a.ordinal < b.ordinal; });
    // A record holds at most a hundred messages; a reply claiming far more is shown in part.
    if (items.size() > kRoomBundleMaxItems)
        items.resize(kRoomBundleMaxItems);
    QList<RoomBundleRow> rows;
    // Room for the worst case, in which each item brings its own separator.
    rows.reserve(items.size() * 2);
    // Starts empty so that the first item gets a separator. Items dated 7, 7 and 8 March become
    // five rows: separator, item, item, separator, item. Unknown times share one label and group
    // like a date.
    std::optional<QString> previousLabel;
    for (const ImBundleItem& item : std::as_const(items)) {
        const QString label = roomBundleDateLabel(item.sentAt);
        if (!previousLabel || *previousLabel != label)
            rows.append(RoomBundleRow{.separator = true, .dateLabel = label, .ordinal = item.ordinal});
        previousLabel = label;
        rows.append(RoomBundleRow{.separator = false,
                                  .dateLabel = label,
                                  .ordinal = item.ordinal,
                                  .sender = roomBundleSenderLabel(item.senderDisplayName),
                                  .time = roomBundleTimeLabel(item.sentAt),
                                  .body = roomBundleBodyOf(item)});
    }
    return rows;
}

RoomBundleDetailModel::RoomBundleDetailModel(Load load, bool desktop, QObject* parent)
    : QAbstractListModel(parent)
    , m_load(std::move(load))
    , m_desktop(desktop)
{
    // The load runs up to its first suspension inside this constructor, so the members it uses
    // must already be initialised.
    guardedStart(runLoad(), "room-bundle.load");
}

RoomBundleDetailModel::~RoomBundleDetailModel()
{
    // A viewer destroyed without being closed still emits finished, so that whoever awaits result
    // is released.
    if (!m_closed) {
        m_closed = true;
        Q_EMIT finished();
    }
}

QCoro::Task<> RoomBundleDetailModel::runLoad()
{
    // The model may be destroyed while the load is suspended, so after the await members are
    // reached only through this pointer, once it is checked.
    const QPointer<RoomBundleDetailModel> self(this);
    std::optional<ImBundleDetail> detail;
    try {
        // Thrown inside the try so that a missing loader ends as a failed load, like an error from
        // the loader itself.
        if (!m_load)
            throw std::logic_error("no bundle loader");
        detail = co_await m_load();
    } catch (...) {
        Log::w(QStringLiteral("im"),
               QStringLiteral("bundle detail failed: ") + exceptionTypeName(std::current_exception()));
    }
    if (!self || self->m_closed)
        co_return;
    self->m_loading = false;
    if (!detail) {
        self->m_failed = true;
        Q_EMIT self->changed();
        co_return;
    }
    self->beginResetModel();
    // The rows are built before the detail is moved from, and both change inside the reset so
    // views never see them half replaced.
    self->m_rows = roomBundleRows(*detail);
    self->m_detail = std::move(detail);
    self->endResetModel();
    Q_EMIT self->changed();
}

int RoomBundleDetailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RoomBundleDetailModel::data(const QModelIndex& index, int role) const
{
    // Refuses an index that is out of range or from another model, which keeps the row lookup
    // below within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RoomBundleRow& row = m_rows.at(index.row());
    switch (role) {
    case SeparatorRole:
        return row.separator;
    case KeyRole:
        // A separator carries the ordinal of the item after it, so the prefix is what keeps their
        // two keys apart.
        return row.separator ? QStringLiteral("room-bundle-detail-date:") + QString::number(row.ordinal)
                             : QStringLiteral("room-bundle-detail-item:") + QString::number(row.ordinal);
    case DateLabelRole:
        return row.dateLabel;
    case SenderRole:
        return row.sender;
    case TimeRole:
        return row.time;
    case BodyKindRole:
        // A separator's body is the default one, which would otherwise read as "unsupported".
        return row.separator ? QString() : bundleBodyKindName(row.body.kind);
    case TextRole:
        return row.body.text;
    case FileNameRole:
        return row.body.file ? row.body.file->name : QString();
    case FileSizeLabelRole:
        return row.body.file ? row.body.file->sizeLabel() : QString();
    case FileIsImageRole:
        return row.body.file && row.body.file->isImage();
    case ArtifactCardRole:
        return row.body.artifact ? bundleArtifactCardOf(*row.body.artifact) : QVariantMap();
    case MediaBodyRole: {
        if (!row.body.file)
            return QVariantMap();
        // A temporary row posing as a sent file message, so the file is described by the same
        // rules as in the room.
        RoomChatRow fileRow;
        fileRow.state = RoomRowState::sent;
        fileRow.msgType = QStringLiteral("file");
        fileRow.fileMeta = row.body.file;
        return roomMediaBodyOf(fileRow);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> RoomBundleDetailModel::roleNames() const
{
    // Named apart from the row view's own properties, which the delegate sets from them.
    return {{SeparatorRole, "itemSeparator"},
            {KeyRole, "itemKey"},
            {DateLabelRole, "itemDate"},
            {SenderRole, "itemSender"},
            {TimeRole, "itemTime"},
            {BodyKindRole, "itemBodyKind"},
            {TextRole, "itemText"},
            {FileNameRole, "itemFileName"},
            {FileSizeLabelRole, "itemFileSize"},
            {FileIsImageRole, "itemFileIsImage"},
            {ArtifactCardRole, "itemArtifact"},
            {MediaBodyRole, "itemMediaBody"}};
}

void RoomBundleDetailModel::close()
{
    if (m_closed)
        return;
    // Set before any signal, so a slot that calls close again returns early and a late answer is
    // dropped. Finished comes last, when the rows are already gone. If the load had not answered
    // yet, loading stays true.
    m_closed = true;
    beginResetModel();
    m_rows.clear();
    m_detail.reset();
    endResetModel();
    Q_EMIT changed();
    Q_EMIT finished();
}

QCoro::Task<> RoomBundleDetailModel::result()
{
    // Finished is not emitted again after closing, so waiting for it then would never end.
    if (!m_closed)
        co_await qCoro(this, &RoomBundleDetailModel::finished);
}

RoomBundleDetailPresenter::RoomBundleDetailPresenter(QObject* parent)
    : QObject(parent)
{
}

RoomBundleDetailPresenter::~RoomBundleDetailPresenter() { dismiss(); }

QCoro::Task<> RoomBundleDetailPresenter::show(RoomBundleDetailModel::Load load, bool desktop)
{
    // While a viewer is open the new loader is dropped without being called.
    if (m_current)
        co_return;
    const QPointer<RoomBundleDetailPresenter> self(this);
    const QPointer<RoomBundleDetailModel> model(new RoomBundleDetailModel(std::move(load), desktop, this));
    m_current = model;
    Q_EMIT currentChanged();
    co_await model->result();
    // The presenter may be gone by now, and a different viewer must not be cleared from current.
    if (self && self->m_current == model) {
        self->m_current = nullptr;
        Q_EMIT self->currentChanged();
    }
    // This can resume from within the model's own finished signal, so deletion waits for the event
    // loop.
    if (model)
        model->deleteLater();
}

void RoomBundleDetailPresenter::dismiss()
{
    // Current is not cleared here; show does that once the model's result completes.
    if (m_current)
        m_current->close();
}

} // namespace vandrel
