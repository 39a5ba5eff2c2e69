/*
 * Takes a region screenshot through the desktop portal and turns it into a private PNG ready to be
 * attached. captureRegion runs in two awaited stages: the portal call, during which the user
 * selects, and then copyCapture on the thread pool, which reads, checks and writes the picture.
 * Failures are passed along as text up to failedCapture, which logs them and gives the caller only
 * a status. The capturer may be destroyed during either wait, so a guarded pointer is tested after
 * each.
 */
#include "ui/composer/screen_capturer.h"

#include "base/app_paths.h"
#include "base/log/log.h"
#include "base/platform/private_temporary.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"
#include "records/im/attachment_rules.h"
#include "ui/portal/desktop_portal_request.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QUrl>

#include <unistd.h>

namespace vandrel {

namespace {

const QString kCaptureTag = QStringLiteral("im_capture");
struct CaptureCopy {
    // Stays -1 unless the whole copy succeeded; an empty failure text is what marks success.
    qint64 size = -1;
    QString failure;
};

// The portal's picture into `target`, which is made here exclusively: as it is when it is a
// PNG, re-encoded as one otherwise; a file that does not decode is a failure.
CaptureCopy copyCapture(const QString& source, const QString& target)
{
    CaptureCopy copy;
    const StoredFileContent content = readStoredFile(source, kImFileSizeLimit);
    if (content.status != StoredFileContent::Status::ok) {
        copy.failure = QStringLiteral("unreadable picture");
        return copy;
    }
    QBuffer buffer;
    buffer.setData(content.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is asked for before read, since the reader may report none once the picture has
    // been consumed.
    const QByteArray format = reader.format();
    const QImage image = reader.read();
    if (image.isNull()) {
        copy.failure = QStringLiteral("undecodable picture");
        return copy;
    }
    // A PNG keeps its original bytes, and decoding it above served only as a check. Another
    // format, such as JPEG, is replaced by the encoding of the decoded image.
    QByteArray png = content.bytes;
    if (format != "png") {
        png.clear();
        QBuffer encoded(&png);
        encoded.open(QIODevice::WriteOnly);
        if (!image.save(&encoded, "PNG")) {
            copy.failure = QStringLiteral("unencodable picture");
            return copy;
        }
    }
    PrivateFile made = createPrivateFileExclusively(target);
    // Returns without removing anything: a file already at this path was not made by this call.
    if (made.outcome != PrivateFileCreation::created) {
        copy.failure = QStringLiteral("no private file");
        return copy;
    }
    // The order matters: flush moves Qt's buffer to the descriptor, and only then can fsync push
    // those bytes to the disk. A short write stops the chain at once.
    const bool written =
        made.file->write(png) == png.size() && made.file->flush() && ::fsync(made.file->handle()) == 0;
    made.file.reset();
    if (!written) {
        // Leaves no partial picture behind under the target name.
        QFile::remove(target);
        copy.failure = QStringLiteral("unwritable picture");
        return copy;
    }
    copy.size = png.size();
    return copy;
}

ImScreenCaptureResult failedCapture(const QString& failure)
{
    Log::w(kCaptureTag, QStringLiteral("region capture failed (") + failure + u')');
    return ImScreenCaptureResult{.status = ImScreenCaptureStatus::failed};
}

} // namespace

QString screenCaptureFileName(qint64 epochMs)
{
    return QStringLiteral("im-screenshot-") + QString::number(epochMs) + QStringLiteral(".png");
}

QString screenCaptureDisplayName(qint64 epochMs)
{
    return QStringLiteral("截图-") + QString::number(epochMs) + QStringLiteral(".png");
}

// An empty directory function falls back to the application's temporary folder and a null clock to
// the shared instance. The clock is held as a plain pointer, so a given one must outlive the
// capturer.
PortalScreenCapturer::PortalScreenCapturer(QDBusConnection bus, std::function<QString()> temporaryDirectory,
                                           Clock* clock, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_temporaryDirectory(temporaryDirectory ? std::move(temporaryDirectory)
                                              : [] { return AppPaths::temporary(); })
    , m_clock(clock ? clock : &Clock::instance())
{
}

QCoro::Task<ImScreenCaptureResult> PortalScreenCapturer::captureRegion()
{
    QPointer<PortalScreenCapturer> self(this);
    if (!m_bus.isConnected())
        co_return failedCapture(QStringLiteral("no session bus"));
    const QString folder = m_temporaryDirectory();
    if (folder.isEmpty())
        co_return failedCapture(QStringLiteral("no private temporary folder"));
    // One clock reading serves the file name, the portal request's token and the display name, so
    // all three carry the same number.
    const qint64 epochMs = m_clock->nowMs();
    const QString target = QDir(folder).filePath(screenCaptureFileName(epochMs));

    const DesktopPortalAnswer answer = co_await callDesktopPortal(
        m_bus, QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"), {QString()},
        {{QStringLiteral("interactive"), true}, {QStringLiteral("modal"), true}},
        QStringLiteral("vandrel_capture_%1").arg(epochMs));
    // Members must not be touched once the capturer is gone; the default result reads as failed,
    // without a file.
    if (!self)
        co_return ImScreenCaptureResult{};
    if (answer.callError) {
        if (answer.callError->name() == QStringLiteral("org.freedesktop.portal.Error.NotAllowed")) {
            Log::i(kCaptureTag, QStringLiteral("screenshot not allowed"));
            co_return ImScreenCaptureResult{.status = ImScreenCaptureStatus::permissionDenied};
        }
        co_return failedCapture(answer.callError->name());
    }
    // The portal answers 0 for success and 1 for a cancel by the user; another value, such as 2,
    // is logged as "portal response 2".
    if (answer.response == 1)
        co_return ImScreenCaptureResult{.status = ImScreenCaptureStatus::cancelled};
    if (answer.response != 0)
        co_return failedCapture(QStringLiteral("portal response %1").arg(answer.response));
    const QUrl uri(answer.results.value(QStringLiteral("uri")).toString().trimmed());
    const QString source = uri.isLocalFile() ? uri.toLocalFile() : QString();
    if (source.trimmed().isEmpty())
        co_return ImScreenCaptureResult{.status = ImScreenCaptureStatus::cancelled};
    // Decoding, encoding and fsync can be slow, so they run off the calling thread. The lambda
    // owns copies of both paths and does not use the capturer.
    const CaptureCopy copy =
        co_await runOnThreadPool([source, target] { return copyCapture(source, target); });
    if (!self)
        co_return ImScreenCaptureResult{};
    if (!copy.failure.isEmpty())
        co_return failedCapture(copy.failure);
    if (copy.size < 1)
        co_return failedCapture(QStringLiteral("empty picture"));
    co_return ImScreenCaptureResult{.status = ImScreenCaptureStatus::captured,
                                    .file = LocalFile{.path = target,
                                                      .name = screenCaptureDisplayName(epochMs),
                                                      .size = copy.size,
                                                      .mime = QStringLiteral("image/png"),
                                                      .ownedSource = true}};
}

QCoro::Task<> PortalScreenCapturer::openScreenRecordingSettings()
{
    Log::i(kCaptureTag, QStringLiteral("no screen capture settings page to open"));
    co_return;
}

} // namespace vandrel
