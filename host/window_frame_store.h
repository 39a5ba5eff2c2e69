#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace vandrel {

// Remembers where the main window was and how big, so the next start restores it.
class WindowFrameStore {
public:
    // The default file: "window.ini" in the host's configuration folder.
    WindowFrameStore();
    explicit WindowFrameStore(QString filePath);

    const QString& filePath() const { return m_filePath; }

    // None when nothing usable was saved.
    std::optional<QRect> load() const;
    void save(const QRect& frame) const;

private:
    QString m_filePath;
};

} // namespace vandrel
