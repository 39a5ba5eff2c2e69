/*
 * Holds the text scale of the desktop window, steps it within its limits and mirrors it to a small
 * JSON file. The steps meet in apply(), which raises the revision, notifies, and starts a save
 * without waiting for it. A load takes the revision along from initialize() and is discarded when
 * a step or dispose() raised it meanwhile. The store does its file work on the thread pool and
 * queues its writes in a serial chain, while loads bypass that chain.
 */
#include "state/desktop/desktop_font_scale.h"

#include "base/app_paths.h"
#include "base/log/log.h"
#include "base/platform/atomic_file.h"
#include "base/platform/guarded_start.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"

#include <utility>

namespace vandrel {

namespace {

const QString kFontScaleTag = QStringLiteral("font_scale");
constexpr qint64 kMaxFontScaleFileBytes = 4096;

QCoro::Task<> fontScaleStepDone() { co_return; }

std::optional<int> readDesktopFontScale(const QString& path)
{
    const StoredFileContent file = readStoredFile(path, kMaxFontScaleFileBytes);
    if (!file.ok())
        return std::nullopt;
    return decodeDesktopFontScaleFile(file.bytes);
}

QCoro::Task<std::optional<int>> loadDesktopFontScale(QString path)
{
    if (path.isEmpty())
        co_return std::nullopt;
    QCoro::Task<std::optional<int>> read = runOnThreadPool([path] { return readDesktopFontScale(path); });
    co_return co_await std::move(read);
}

QCoro::Task<> writeDesktopFontScale(QString path, int percent)
{
    if (path.isEmpty())
        co_return;
    // The bytes are encoded here, in the capture; the pool gets just the file replacement.
    QCoro::Task<bool> write = runOnThreadPool(
        [path, bytes = encodeDesktopFontScaleFile(percent)] { return replaceFileAtomically(path, bytes); });
    const bool written = co_await std::move(write);
    if (!written)
        Log::w(kFontScaleTag, QStringLiteral("font scale not saved"));
}

} // namespace

DesktopFontScaleStore::DesktopFontScaleStore()
    : DesktopFontScaleStore(AppPaths::documents())
{
}

DesktopFontScaleStore::DesktopFontScaleStore(QString documentsDirectory)
    : m_directory(std::move(documentsDirectory))
{
}

QString DesktopFontScaleStore::filePath() const
{
    // An empty directory must give an empty path, which the load and the write skip; joining it
    // would name a file in the root directory.
    return m_directory.isEmpty() ? QString() : m_directory + QLatin1Char('/') + kFileName;
}

QCoro::Task<std::optional<int>> DesktopFontScaleStore::load() { return loadDesktopFontScale(filePath()); }

QCoro::Task<> DesktopFontScaleStore::save(int percent)
{
    if (!isDesktopFontScalePercent(percent))
        return fontScaleStepDone();
    // The path and the percentage are captured now, so a write that waits for its turn keeps the
    // values of its own call.
    return m_writes.run<void>([path = filePath(), percent] { return writeDesktopFontScale(path, percent); });
}

DesktopFontScaleController::DesktopFontScaleController(
    std::shared_ptr<DesktopFontScalePersistence> persistence, QObject* parent)
    : QObject(parent)
    , m_persistence(std::move(persistence))
{
}

QCoro::Task<> DesktopFontScaleController::initialize()
{
    // A second call during a load completes at once and does not wait for the running one.
    if (m_disposed || m_loading || !m_persistence)
        return fontScaleStepDone();
    m_loading = true;
    return loadInto(QPointer(this), m_persistence, m_revision);
}

// Static, with a guarded pointer, because the controller may be destroyed while the load is
// suspended; the shared pointer in the frame keeps the persistence alive meanwhile.
QCoro::Task<> DesktopFontScaleController::loadInto(QPointer<DesktopFontScaleController> self,
                                                   std::shared_ptr<DesktopFontScalePersistence> persistence,
                                                   qint64 revision)
{
    std::optional<int> stored;
    try {
        stored = co_await persistence->load();
    } catch (...) {
        Log::w(kFontScaleTag, QStringLiteral("font scale not loaded"));
    }
    if (!self)
        co_return;
    // Cleared before the checks, so that a rejected result does not block a later initialize().
    self->m_loading = false;
    // With a load begun at revision 0, a step to 110 makes the revision 1, so a stored 140
    // arriving afterwards is dropped and 110 stays.
    if (self->m_disposed || self->m_revision != revision || !stored || !isDesktopFontScalePercent(*stored)
        || *stored == self->m_percent)
        co_return;
    self->m_percent = *stored;
    Q_EMIT self->changed();
}

DesktopFontScaleChange DesktopFontScaleController::apply(int percent)
{
    // A reset at 100 ends here: no signal, no save, and changed stays false.
    if (m_disposed || percent == m_percent)
        return DesktopFontScaleChange{.percent = m_percent};
    ++m_revision;
    m_percent = percent;
    Q_EMIT changed();
    if (m_persistence)
        guardedStart(m_persistence->save(percent), "DesktopFontScaleController.save");
    return DesktopFontScaleChange{.percent = percent, .changed = true};
}

DesktopFontScaleChange DesktopFontScaleController::increase()
{
    // The boundary is reported by the step that cannot move: 150 to 160 is an ordinary change, and
    // the next increase returns maximum.
    if (m_percent >= kDesktopFontScaleMaxPercent)
        return DesktopFontScaleChange{.percent = m_percent, .boundary = DesktopFontScaleBoundary::maximum};
    return apply(m_percent + kDesktopFontScaleStepPercent);
}

DesktopFontScaleChange DesktopFontScaleController::decrease()
{
    if (m_percent <= kDesktopFontScaleMinPercent)
        return DesktopFontScaleChange{.percent = m_percent, .boundary = DesktopFontScaleBoundary::minimum};
    return apply(m_percent - kDesktopFontScaleStepPercent);
}

DesktopFontScaleChange DesktopFontScaleController::reset() { return apply(kDesktopFontScaleDefaultPercent); }

void DesktopFontScaleController::dispose()
{
    m_disposed = true;
    ++m_revision;
    disconnect(this, &DesktopFontScaleController::changed, nullptr, nullptr);
}

QString DesktopFontScaleController::noticeFor(const DesktopFontScaleChange& change)
{
    switch (change.boundary) {
    case DesktopFontScaleBoundary::maximum:
        return QStringLiteral("已是最大字体 %1%").arg(kDesktopFontScaleMaxPercent);
    case DesktopFontScaleBoundary::minimum:
        return QStringLiteral("已是最小字体 %1%").arg(kDesktopFontScaleMinPercent);
    case DesktopFontScaleBoundary::none:
        break;
    }
    // The argument replaces the %1 and leaves the last sign, so 110 reads 110%.
    return QStringLiteral("字体 %1%").arg(change.percent);
}

} // namespace vandrel
