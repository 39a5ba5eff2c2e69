/*
 * Reads a picture file on the thread pool, decodes it under a size cap and hands the image to a
 * writer, the caller's or the system clipboard's. The reader throws on trouble and answers a null
 * image for an empty file; the coroutine turns both into false, so a caller sees one boolean. The
 * text writer works apart from this.
 */
#include "ui/room/room_message_clipboard.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/thread_pool.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>

#include <stdexcept>

namespace vandrel {

namespace {

// A type of its own because the log line carries the exception's type name and not its message.
struct ClipboardImageFileTooLarge : std::runtime_error {
    ClipboardImageFileTooLarge()
        : std::runtime_error("clipboard image file too large")
    {
    }
};

struct ClipboardImageUndecodable : std::runtime_error {
    ClipboardImageUndecodable()
        : std::runtime_error("clipboard image undecodable")
    {
    }
};

// An empty image for a file without bytes; throws for one that cannot be read or decoded.
QImage readClipboardImage(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw std::runtime_error("not a regular file");
    if (info.size() > kRoomClipboardImageMaxBytes)
        throw ClipboardImageFileTooLarge();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("unreadable");
    // Asks for one byte beyond the cap: the file may have grown since its size was checked, and
    // 67108865 bytes show that without reading the rest.
    QByteArray bytes = file.read(kRoomClipboardImageMaxBytes + 1);
    if (bytes.size() > kRoomClipboardImageMaxBytes)
        throw ClipboardImageFileTooLarge();
    if (bytes.isEmpty())
        return QImage();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the picture, so a turned photo is pasted upright.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throw ClipboardImageUndecodable();
    return image;
}

} // namespace

QCoro::Task<bool> writeRoomImageToClipboard(QString path, std::function<bool(const QImage&)> write)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    try {
        const QImage image = co_await runOnThreadPool([trimmed] { return readClipboardImage(trimmed); });
        if (image.isNull())
            co_return false;
        co_return write ? write(image) : writeRoomImageToSystemClipboard(image);
    } catch (...) {
        Log::w(QStringLiteral("im_clipboard"),
               QStringLiteral("action=copy_image exception=") + exceptionTypeName(std::current_exception()));
        co_return false;
    }
}

bool writeRoomTextToSystemClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

bool writeRoomImageToSystemClipboard(const QImage& image)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    auto* data = new QMimeData();
    data->setImageData(image);
    // The clipboard takes ownership of the data, so it is not deleted here.
    clipboard->setMimeData(data);
    return true;
}

} // namespace vandrel
