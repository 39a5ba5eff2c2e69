#include "host/window_frame_store.h"

#include <QSettings>
#include <QStandardPaths>

namespace vandrel {

namespace {

const QString kFrameKey = QStringLiteral("mainWindow/frame");

} // namespace

WindowFrameStore::WindowFrameStore()
    : WindowFrameStore(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                       + QStringLiteral("/window.ini"))
{
}

WindowFrameStore::WindowFrameStore(QString filePath) : m_filePath(std::move(filePath)) {}

std::optional<QRect> WindowFrameStore::load() const
{
    const QSettings settings(m_filePath, QSettings::IniFormat);
    const QRect frame = settings.value(kFrameKey).toRect();
    if (!frame.isValid())
        return std::nullopt;
    return frame;
}

void WindowFrameStore::save(const QRect& frame) const
{
    if (!frame.isValid())
        return;
    // QSettings writes through a temporary file and renames it into place.
    QSettings settings(m_filePath, QSettings::IniFormat);
    settings.setValue(kFrameKey, frame);
    settings.sync();
}

} // namespace vandrel
