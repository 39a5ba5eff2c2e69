/*
 * Stores the preferred sidebar width and the collapsed flag in two small files, and works out the
 * limits and width of the sidebar for a given window. The store's file operations go through one
 * serial chain shared by both files, with the path fixed at the call and the file work done on the
 * thread pool. resolveDesktopSidebarWidth() stands apart from the store: it takes a preference and
 * writes nothing, so a narrow window limits the result without changing what is stored.
 */
#include "state/desktop/desktop_sidebar_width.h"

#include "base/app_paths.h"
#include "base/log/log.h"
#include "base/platform/atomic_file.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vandrel {

namespace {

const QString kSidebarWidthTag = QStringLiteral("sidebar_width");
constexpr qint64 kMaxSidebarWidthFileBytes = 4096;
constexpr double kSidebarDefaultWidth = 224;
constexpr double kSidebarWideDefaultWidth = 264;
constexpr double kSidebarWideWindow = 1100;
constexpr double kSidebarFloor = 60;
constexpr double kSidebarMainContentKeeps = 400;
constexpr double kSidebarDividerWidth = 1;
constexpr double kSidebarLargestWidth = 4096;

QCoro::Task<> sidebarWidthStepDone() { co_return; }

std::optional<double> readDesktopSidebarWidth(const QString& path)
{
    const StoredFileContent file = readStoredFile(path, kMaxSidebarWidthFileBytes);
    if (!file.ok())
        return std::nullopt;
    return decodeDesktopSidebarWidthFile(file.bytes);
}

QCoro::Task<std::optional<double>> loadDesktopSidebarWidth(QString path)
{
    if (path.isEmpty())
        co_return std::nullopt;
    QCoro::Task<std::optional<double>> read =
        runOnThreadPool([path] { return readDesktopSidebarWidth(path); });
    co_return co_await std::move(read);
}

QCoro::Task<> writeDesktopSidebarWidth(QString path, double width)
{
    if (path.isEmpty())
        co_return;
    QCoro::Task<bool> write = runOnThreadPool(
        [path, bytes = encodeDesktopSidebarWidthFile(width)] { return replaceFileAtomically(path, bytes); });
    const bool written = co_await std::move(write);
    if (!written)
        Log::w(kSidebarWidthTag, QStringLiteral("sidebar width not saved"));
}

QCoro::Task<> removeDesktopSidebarWidth(QString path)
{
    if (path.isEmpty())
        co_return;
    // A file that is already gone counts as removed, so clearing with nothing stored logs no
    // warning.
    QCoro::Task<bool> remove =
        runOnThreadPool([path] { return !QFile::exists(path) || QFile::remove(path); });
    const bool removed = co_await std::move(remove);
    if (!removed)
        Log::w(kSidebarWidthTag, QStringLiteral("sidebar width not cleared"));
}

QCoro::Task<std::optional<bool>> loadDesktopSidebarCollapsed(QString path)
{
    if (path.isEmpty())
        co_return std::nullopt;
    // The return type is spelled out because the two returns, nullopt and the decoded value, would
    // not deduce to one type.
    QCoro::Task<std::optional<bool>> read = runOnThreadPool([path]() -> std::optional<bool> {
        const StoredFileContent file = readStoredFile(path, kMaxSidebarWidthFileBytes);
        if (!file.ok())
            return std::nullopt;
        return decodeDesktopSidebarCollapsedFile(file.bytes);
    });
    co_return co_await std::move(read);
}

QCoro::Task<> writeDesktopSidebarCollapsed(QString path, bool collapsed)
{
    if (path.isEmpty())
        co_return;
    QCoro::Task<bool> write = runOnThreadPool([path, bytes = encodeDesktopSidebarCollapsedFile(collapsed)] {
        return replaceFileAtomically(path, bytes);
    });
    const bool written = co_await std::move(write);
    if (!written)
        Log::w(kSidebarWidthTag, QStringLiteral("sidebar collapse not saved"));
}

QCoro::Task<std::optional<bool>> noCollapsedState() { co_return std::nullopt; }

// The sign test alone would let infinity through; NaN and infinity both become 0 here.
double finitePositiveOrZero(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

} // namespace

// Lets a persistence that keeps just the width leave the collapsed calls out; none tells the
// caller that nothing is known.
QCoro::Task<std::optional<bool>> DesktopSidebarWidthPersistence::loadCollapsed()
{
    return noCollapsedState();
}

QCoro::Task<> DesktopSidebarWidthPersistence::saveCollapsed(bool) { return sidebarWidthStepDone(); }

DesktopSidebarWidthStore::DesktopSidebarWidthStore()
    : DesktopSidebarWidthStore(AppPaths::documents())
{
}

DesktopSidebarWidthStore::DesktopSidebarWidthStore(QString documentsDirectory)
    : m_directory(std::move(documentsDirectory))
{
}

QString DesktopSidebarWidthStore::filePath() const
{
    return m_directory.isEmpty() ? QString() : m_directory + QLatin1Char('/') + kFileName;
}

QString DesktopSidebarWidthStore::collapsedFilePath() const
{
    return m_directory.isEmpty() ? QString() : m_directory + QLatin1Char('/') + kCollapsedFileName;
}

QCoro::Task<std::optional<bool>> DesktopSidebarWidthStore::loadCollapsed()
{
    // Uses the same chain as the width, so a collapsed load also waits for width writes called
    // before it.
    return m_chain.run<std::optional<bool>>(
        [path = collapsedFilePath()] { return loadDesktopSidebarCollapsed(path); });
}

QCoro::Task<> DesktopSidebarWidthStore::saveCollapsed(bool collapsed)
{
    return m_chain.run<void>(
        [path = collapsedFilePath(), collapsed] { return writeDesktopSidebarCollapsed(path, collapsed); });
}

QCoro::Task<std::optional<double>> DesktopSidebarWidthStore::load()
{
    return m_chain.run<std::optional<double>>([path = filePath()] { return loadDesktopSidebarWidth(path); });
}

QCoro::Task<> DesktopSidebarWidthStore::save(double width)
{
    // Returns outside the chain, so this completes at once even while earlier operations are still
    // queued.
    if (!isStorableSidebarWidth(width))
        return sidebarWidthStepDone();
    return m_chain.run<void>([path = filePath(), width] { return writeDesktopSidebarWidth(path, width); });
}

QCoro::Task<> DesktopSidebarWidthStore::clear()
{
    return m_chain.run<void>([path = filePath()] { return removeDesktopSidebarWidth(path); });
}

DesktopSidebarWidthResolution resolveDesktopSidebarWidth(std::optional<double> preferred,
                                                         double reservedWidth, double availableWidth)
{
    const double available = finitePositiveOrZero(availableWidth);
    const double reserved = finitePositiveOrZero(reservedWidth);
    const double fallback = available >= kSidebarWideWindow ? kSidebarWideDefaultWidth : kSidebarDefaultWidth;
    const double half = available / 2;
    // In a window under 120 pixels half is below 60, so the floor gives way: 100 pixels give a
    // floor of 50.
    const double floor = std::min(kSidebarFloor, half);
    // Can be negative: 300 pixels with nothing reserved leave -101, and the floor of 60 then
    // becomes the maximum.
    const double room = available - reserved - kSidebarMainContentKeeps - kSidebarDividerWidth;
    // A window of 700 with nothing reserved has half 350 and room 299, so the maximum is 299; at
    // 1200 the room of 799 is cut to half, 600.
    const double maximum =
        std::max(std::min(std::min(half, std::max(floor, room)), kSidebarLargestWidth), 0.0);
    // Taken from the maximum so that the two cannot cross: at 500 pixels the room is 99, and both
    // limits are 99.
    const double minimum = std::min(kSidebarDefaultWidth, maximum);
    const double start = preferred && isStorableSidebarWidth(*preferred) ? *preferred : fallback;
    // A preference of 500 gives 299 in the 700 pixel window and 500 again at 1200, since the
    // preference itself is not altered.
    const double width = start < minimum ? minimum : std::min(start, maximum);
    return DesktopSidebarWidthResolution{.minimum = minimum, .maximum = maximum, .width = width};
}

} // namespace vandrel
