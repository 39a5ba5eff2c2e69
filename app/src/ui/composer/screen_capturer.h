#pragma once

#include "base/clock.h"
#include "records/im/local_file.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vandrel {

// The screenshot service behind the desktop room's screenshot action: the user drags a
// rectangle on the screen and the picture becomes an inline image of the message being written.

enum class ImScreenCaptureStatus { captured, cancelled, permissionDenied, failed };

struct ImScreenCaptureResult {
    ImScreenCaptureStatus status = ImScreenCaptureStatus::failed;
    // Only for `captured`: "截图-<ms>.png", image/png, owned by its send.
    std::optional<LocalFile> file;
};

// What the room screen shows for the outcomes it tells the user about. On Linux the desktop's
// screenshot portal asks the user itself; a refusal comes from the desktop's own permission
// settings.
inline const QString kScreenCapturePermissionNotice =
    QStringLiteral("截图权限未开启：请在系统设置的“隐私”中允许“VandrelAI”截取屏幕后重试");
inline const QString kScreenCaptureFailedNotice = QStringLiteral("截图失败，请重试");

class ImScreenCapturer {
public:
    virtual ~ImScreenCapturer() = default;
    // Never fails: every outcome is one of the statuses.
    virtual QCoro::Task<ImScreenCaptureResult> captureRegion() = 0;
    // Never fails.
    virtual QCoro::Task<> openScreenRecordingSettings() = 0;
};

// Region capture through the desktop's screenshot portal (org.freedesktop.portal.Screenshot,
// interactive, on the session bus): the portal's picture is checked to decode as an image and
// copied into "im-screenshot-<ms>.png" in the private temporary folder, made exclusively with
// mode 0600 (converted to PNG where the portal gave another format). A cancelled selection is
// cancelled, the portal's refusal permissionDenied, anything else failed, logged under
// "im_capture" with the failure's type name. The call waits for the user without blocking the
// UI thread; a portal that leaves the bus meanwhile ends it as failed.
class PortalScreenCapturer final : public QObject, public ImScreenCapturer {
    Q_OBJECT
public:
    explicit PortalScreenCapturer(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  std::function<QString()> temporaryDirectory = {}, Clock* clock = nullptr,
                                  QObject* parent = nullptr);

    QCoro::Task<ImScreenCaptureResult> captureRegion() override;
    // The desktop has no one settings page for screen capture to open; the notice says where
    // to look.
    QCoro::Task<> openScreenRecordingSettings() override;

private:
    QDBusConnection m_bus;
    std::function<QString()> m_temporaryDirectory;
    Clock* m_clock;
};

// "im-screenshot-<ms>.png" and "截图-<ms>.png" for the time `epochMs`.
QString screenCaptureFileName(qint64 epochMs);
QString screenCaptureDisplayName(qint64 epochMs);

} // namespace vandrel
