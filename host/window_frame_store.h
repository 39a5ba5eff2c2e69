#pragma once

#include <QByteArrayView>
#include <QRect>
#include <QString>

#include <optional>

namespace vandrel {

// Remembers where the main window was and how big, so the next start restores it. The file is
// an INI file of one key, "frame" in the section "mainWindow", written as Qt's settings write a
// rectangle ("@Rect(x y width height)"), so a file written by QSettings still loads. It is read
// on the UI thread before the first frame: what stands at its path is opened without blocking
// and read only when it is a small regular file, since a FIFO there would stop the start for
// ever and a device or a huge file would be read without end.
class WindowFrameStore {
public:
    // More than any frame file holds; a larger file is not ours.
    static constexpr qint64 kMaxBytes = 64 * 1024;

    // The default file: "window.ini" in the host's configuration folder.
    WindowFrameStore();
    explicit WindowFrameStore(QString filePath);

    const QString& filePath() const { return m_filePath; }

    // None when nothing usable was saved.
    std::optional<QRect> load() const;
    // Writes through a temporary sibling and a rename. Refuses (false) an invalid frame and a
    // path that holds something other than a regular file, which it leaves as it is.
    bool save(const QRect& frame) const;

    // The frame of a frame file's text; none when it holds no valid one.
    static std::optional<QRect> parse(QByteArrayView text);

private:
    QString m_filePath;
};

} // namespace vandrel
