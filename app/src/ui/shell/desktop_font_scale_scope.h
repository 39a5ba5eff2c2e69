#pragma once

#include "state/desktop/desktop_font_scale.h"

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QKeyEvent;

namespace vandrel {

class TransientNotice;

// The text scale of every screen: the root view places it around everything it shows. It
// keeps the scale's controller on the documents directory's "desktop_font_scale.json", takes
// the window's keys (Ctrl with "=", with Shift and "=", or with the keypad's plus enlarges; Ctrl
// with "-" or the keypad's minus shrinks; Ctrl with "0" or the keypad's 0 resets; Alt and Meta
// must not be held; key repeats step again) and confirms each step with a notice of 2200 ms.
// The view hands `factor` to the Theme, through which every font size goes.
class DesktopFontScaleScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int percent READ percent NOTIFY percentChanged)
    Q_PROPERTY(qreal factor READ factor NOTIFY percentChanged)
    // The notice of the last step; empty once it has gone.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    enum class Step { none, increase, decrease, reset };

    explicit DesktopFontScaleScope(QQuickItem* parent = nullptr);
    ~DesktopFontScaleScope() override;

    void componentComplete() override;

    int percent() const;
    qreal factor() const { return percent() / 100.0; }
    QString notice() const;
    DesktopFontScaleController* controller() const { return m_controller; }

    // Which step a key press asks for.
    static Step stepFor(const QKeyEvent& event);
    // Runs `step` and shows its notice.
    void apply(Step step);

Q_SIGNALS:
    void percentChanged();
    void noticeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void watchWindow(QQuickWindow* window);

    QPointer<QQuickWindow> m_watchedWindow;
    QPointer<DesktopFontScaleController> m_controller;
    QPointer<TransientNotice> m_notice;
};

} // namespace vandrel
