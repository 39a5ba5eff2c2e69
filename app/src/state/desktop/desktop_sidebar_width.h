#pragma once

#include "base/platform/serial_chain.h"
#include "records/desktop/desktop_preference_files.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace vandrel {

// The sidebar width of the desktop shell: the width the user chose, kept in
// "desktop_sidebar_width.json" of the documents directory, and the rule that turns it into the
// width the sidebar really gets in the space of the window. Whether the sidebar was left
// collapsed is kept beside it, in "desktop_sidebar_collapsed.json".

// Where the preferred width is kept. No call fails towards the caller.
class DesktopSidebarWidthPersistence {
public:
    virtual ~DesktopSidebarWidthPersistence() = default;
    // The stored width, or none.
    virtual QCoro::Task<std::optional<double>> load() = 0;
    // Stores a storable width (224..4096); any other is ignored.
    virtual QCoro::Task<> save(double width) = 0;
    // Forgets the stored width.
    virtual QCoro::Task<> clear() = 0;
    // Whether the sidebar was left collapsed; none when not known (the default keeps nothing).
    virtual QCoro::Task<std::optional<bool>> loadCollapsed();
    virtual QCoro::Task<> saveCollapsed(bool collapsed);
};

// Every operation, loads included, runs after the ones called before it, so a load issued after
// a save reads the saved width; a failing one is logged and does not hold up the next.
class DesktopSidebarWidthStore final : public DesktopSidebarWidthPersistence {
public:
    static inline const QString kFileName = QStringLiteral("desktop_sidebar_width.json");
    static inline const QString kCollapsedFileName = QStringLiteral("desktop_sidebar_collapsed.json");

    // The documents directory of the application paths, as they are now.
    DesktopSidebarWidthStore();
    explicit DesktopSidebarWidthStore(QString documentsDirectory);

    QString filePath() const;
    QString collapsedFilePath() const;

    QCoro::Task<std::optional<double>> load() override;
    QCoro::Task<> save(double width) override;
    QCoro::Task<> clear() override;
    QCoro::Task<std::optional<bool>> loadCollapsed() override;
    QCoro::Task<> saveCollapsed(bool collapsed) override;

private:
    QString m_directory;
    SerialChain m_chain;
};

// The limits and the width of the sidebar for one layout, in logical pixels.
struct DesktopSidebarWidthResolution {
    double minimum = 0;
    double maximum = 0;
    double width = 0;

    friend bool operator==(const DesktopSidebarWidthResolution&,
                           const DesktopSidebarWidthResolution&) = default;
};

// The sidebar's limits and width for a window `availableWidth` wide with `reservedWidth` taken
// by panes on the right (both read as 0 when not finite or not above 0). The main content keeps
// 400 pixels and the divider 1; the maximum is at most half the window, never below the smaller
// of half and 60, never above 4096; the minimum is the smaller of 224 and the maximum; the width
// is the preference when it is storable, else 224 (264 from 1100 pixels), kept within both.
DesktopSidebarWidthResolution resolveDesktopSidebarWidth(std::optional<double> preferred,
                                                         double reservedWidth, double availableWidth);

} // namespace vandrel
