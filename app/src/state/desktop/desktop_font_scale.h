#pragma once

#include "base/platform/serial_chain.h"
#include "records/desktop/desktop_preference_files.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vandrel {

// The text scale of the desktop window: a percentage of 80 to 160 in steps of 10, changed by
// the keyboard, kept in "desktop_font_scale.json" of the documents directory and restored at
// the next start. A problem with the file only ever means the default 100.

// Where the percentage is kept. Neither call fails towards the caller.
class DesktopFontScalePersistence {
public:
    virtual ~DesktopFontScalePersistence() = default;
    // The stored percentage, or none.
    virtual QCoro::Task<std::optional<int>> load() = 0;
    // Stores an allowed percentage (others are ignored); completes when written or skipped.
    virtual QCoro::Task<> save(int percent) = 0;
};

class DesktopFontScaleStore final : public DesktopFontScalePersistence {
public:
    static inline const QString kFileName = QStringLiteral("desktop_font_scale.json");

    // The documents directory of the application paths, as they are now.
    DesktopFontScaleStore();
    explicit DesktopFontScaleStore(QString documentsDirectory);

    QString filePath() const;

    // Reads at once, without waiting for the writes queued before it.
    QCoro::Task<std::optional<int>> load() override;
    // Writes one after another in call order; a failed write is logged and forgotten.
    QCoro::Task<> save(int percent) override;

private:
    QString m_directory;
    SerialChain m_writes;
};

// Which end stopped a step.
enum class DesktopFontScaleBoundary { none, minimum, maximum };

// What one step did.
struct DesktopFontScaleChange {
    int percent = kDesktopFontScaleDefaultPercent;
    bool changed = false;
    DesktopFontScaleBoundary boundary = DesktopFontScaleBoundary::none;

    friend bool operator==(const DesktopFontScaleChange&, const DesktopFontScaleChange&) = default;
};

// Holds the current percentage. It starts at 100; initialize() takes the stored one unless a
// step came first (a step made while the file loads wins); every step that changes the
// percentage notifies and saves it without waiting. After dispose() nothing changes any more.
class DesktopFontScaleController : public QObject {
    Q_OBJECT
public:
    explicit DesktopFontScaleController(std::shared_ptr<DesktopFontScalePersistence> persistence,
                                        QObject* parent = nullptr);

    int percent() const { return m_percent; }
    // The percentage as a factor of the design's text sizes.
    qreal factor() const { return m_percent / 100.0; }
    qint64 revision() const { return m_revision; }
    bool isLoading() const { return m_loading; }
    bool isDisposed() const { return m_disposed; }

    QCoro::Task<> initialize();
    DesktopFontScaleChange increase();
    DesktopFontScaleChange decrease();
    DesktopFontScaleChange reset();
    void dispose();

    // The notice that confirms a step: "已是最大字体 160%", "已是最小字体 80%" or "字体 N%".
    static QString noticeFor(const DesktopFontScaleChange& change);

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> loadInto(QPointer<DesktopFontScaleController> self,
                                  std::shared_ptr<DesktopFontScalePersistence> persistence, qint64 revision);
    DesktopFontScaleChange apply(int percent);

    std::shared_ptr<DesktopFontScalePersistence> m_persistence;
    int m_percent = kDesktopFontScaleDefaultPercent;
    qint64 m_revision = 0;
    bool m_loading = false;
    bool m_disposed = false;
};

} // namespace vandrel
