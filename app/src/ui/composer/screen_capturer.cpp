#include "ui/composer/screen_capturer.h"

#include "base/app_paths.h"
#include "base/log/log.h"
#include "base/platform/private_temporary.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"
#include "records/im/attachment_rules.h"
#include "ui/composer/screen_capture_request.h"

#include <QBuffer>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QUrl>

#include <QCoroSignal>

#include <unistd.h>

namespace vandrel {

namespace {

const QString kCaptureTag = QStringLiteral("im_capture");
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The path the portal gives a request of this connection and token.
QString portalRequestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return kPortalPath + QStringLiteral("/request/") + sender + u'/' + token;
}

struct CaptureCopy {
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
    const QByteArray format = reader.format();
    const QImage image = reader.read();
    if (image.isNull()) {
        copy.failure = QStringLiteral("undecodable picture");
        return copy;
    }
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
    if (made.outcome != PrivateFileCreation::created) {
        copy.failure = QStringLiteral("no private file");
        return copy;
    }
    const bool written =
        made.file->write(png) == png.size() && made.file->flush() && ::fsync(made.file->handle()) == 0;
    made.file.reset();
    if (!written) {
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

void ScreenCaptureRequest::onResponse(uint response, const QVariantMap& results)
{
    if (m_answered)
        return;
    m_answered = true;
    m_response = response;
    m_results = results;
    Q_EMIT finished();
}

void ScreenCaptureRequest::onPortalGone()
{
    if (m_answered)
        return;
    m_answered = true;
    Q_EMIT finished();
}

QString screenCaptureFileName(qint64 epochMs)
{
    return QStringLiteral("im-screenshot-") + QString::number(epochMs) + QStringLiteral(".png");
}

QString screenCaptureDisplayName(qint64 epochMs)
{
    return QStringLiteral("截图-") + QString::number(epochMs) + QStringLiteral(".png");
}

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
    const qint64 epochMs = m_clock->nowMs();
    const QString target = QDir(folder).filePath(screenCaptureFileName(epochMs));

    const QString token = QStringLiteral("vandrel_capture_%1_%2").arg(epochMs).arg(++m_requests);
    QString requestPath = portalRequestPath(m_bus, token);
    // Listening before the call, so an answer that comes at once is not missed.
    auto request = std::make_unique<ScreenCaptureRequest>();
    m_bus.connect(kPortalService, requestPath, kRequestInterface, QStringLiteral("Response"), request.get(),
                  SLOT(onResponse(uint, QVariantMap)));
    QDBusServiceWatcher portalWatcher(kPortalService, m_bus, QDBusServiceWatcher::WatchForUnregistration);
    connect(&portalWatcher, &QDBusServiceWatcher::serviceUnregistered, request.get(),
            &ScreenCaptureRequest::onPortalGone);

    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), true},
                        {QStringLiteral("modal"), true}};
    QDBusPendingCallWatcher pending(m_bus.asyncCall(call));
    if (!pending.isFinished())
        co_await qCoro(&pending, &QDBusPendingCallWatcher::finished);
    if (!self)
        co_return ImScreenCaptureResult{};
    const QDBusPendingReply<QDBusObjectPath> reply = pending;
    if (reply.isError()) {
        if (reply.error().name() == QStringLiteral("org.freedesktop.portal.Error.NotAllowed")) {
            Log::i(kCaptureTag, QStringLiteral("screenshot not allowed"));
            co_return ImScreenCaptureResult{.status = ImScreenCaptureStatus::permissionDenied};
        }
        co_return failedCapture(reply.error().name());
    }
    // An older portal answers with a path of its own making.
    const QString answeredPath = reply.value().path();
    if (answeredPath != requestPath && !request->answered()) {
        m_bus.disconnect(kPortalService, requestPath, kRequestInterface, QStringLiteral("Response"),
                         request.get(), SLOT(onResponse(uint, QVariantMap)));
        requestPath = answeredPath;
        m_bus.connect(kPortalService, requestPath, kRequestInterface, QStringLiteral("Response"),
                      request.get(), SLOT(onResponse(uint, QVariantMap)));
    }
    if (!request->answered())
        co_await qCoro(request.get(), &ScreenCaptureRequest::finished);
    if (!self)
        co_return ImScreenCaptureResult{};
    m_bus.disconnect(kPortalService, requestPath, kRequestInterface, QStringLiteral("Response"),
                     request.get(), SLOT(onResponse(uint, QVariantMap)));
    if (request->response() == 1)
        co_return ImScreenCaptureResult{.status = ImScreenCaptureStatus::cancelled};
    if (request->response() != 0)
        co_return failedCapture(QStringLiteral("portal response %1").arg(request->response()));
    const QUrl uri(request->results().value(QStringLiteral("uri")).toString().trimmed());
    const QString source = uri.isLocalFile() ? uri.toLocalFile() : QString();
    if (source.trimmed().isEmpty())
        co_return ImScreenCaptureResult{.status = ImScreenCaptureStatus::cancelled};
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
