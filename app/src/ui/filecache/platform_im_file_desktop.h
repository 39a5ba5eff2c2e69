#pragma once

#include "state/filecache/im_file_actions.h"

#include <functional>

namespace vandrel {

// The file actions' desktop on Linux: the default application through the desktop's URL
// handler, the file manager through the freedesktop FileManager1 interface on the session bus.
// The save panel belongs to the views, which hand their chooser in; without one, saving is
// unavailable.
class PlatformImFileDesktop final : public ImFileDesktop {
public:
    using SavePathChooser =
        std::function<QCoro::Task<std::optional<QString>>(QString title, QString suggestedName)>;

    void setSavePathChooser(SavePathChooser chooser) { m_chooser = std::move(chooser); }
    bool hasSavePathChooser() const { return bool(m_chooser); }

    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName) override;
    bool openUrl(const QUrl& url) override;
    QCoro::Task<bool> showInFileManager(QString absolutePath) override;

private:
    SavePathChooser m_chooser;
};

} // namespace vandrel
