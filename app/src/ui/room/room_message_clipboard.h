#pragma once

#include <QImage>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace vandrel {

// A cached picture larger than this is not put on the clipboard.
inline constexpr qint64 kRoomClipboardImageMaxBytes = 64 * 1024 * 1024;

// Puts the picture of the file at `path` on the clipboard (read and decoded off the UI thread);
// true when it did. `write` sets the clipboard; the system clipboard by default. A failure is
// logged under "im_clipboard" and answers false.
QCoro::Task<bool> writeRoomImageToClipboard(QString path, std::function<bool(const QImage&)> write = {});

// The system clipboard's text and picture writers.
bool writeRoomTextToSystemClipboard(const QString& text);
bool writeRoomImageToSystemClipboard(const QImage& image);

} // namespace vandrel
