/*
 * Supports update UI tests with a wait for painted icons, a scripted state source and a builder
 * for snapshots. A test builds a snapshot, hands it to the source with push(), and the source
 * stores it and forwards it to the registered listener. Requests made in the other direction are
 * counted and answered from public fields that the test sets beforehand.
 */
#pragma once

#include "state/update/update_controller.h"
#include "wait_bounds.h"

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <optional>

namespace vandrel::test {

// The line icons are canvases that paint a frame or more after they show (later still under
// OpenGL on a busy machine): waits until every visible icon's place shows a pixel near the icon's
// own colour.
inline bool waitForAccountIcons(QQuickWindow& window, const QObject* root)
{
    // Collected once, before waiting: an icon shown later is not waited for, and with no match the
    // first grab already succeeds.
    QList<QQuickItem*> icons;
    for (QQuickItem* icon : root->findChildren<QQuickItem*>(QStringLiteral("account-icon"))) {
        if (icon->isVisible() && icon->width() > 0 && icon->opacity() > 0)
            icons << icon;
    }
    return vandrel::testing::waitFor(
        [&] {
            const QImage image = window.grabWindow();
            for (const QQuickItem* icon : std::as_const(icons)) {
                const QColor ink = icon->property("color").value<QColor>();
                // Clipped to the grabbed image so pixelColor() stays in range; an icon wholly
                // outside it has no pixels to match and keeps the wait going.
                const QRect area = icon->mapRectToScene(icon->boundingRect()).toAlignedRect() & image.rect();
                bool marked = false;
                for (int y = area.top(); y <= area.bottom() && !marked; ++y) {
                    for (int x = area.left(); x <= area.right() && !marked; ++x) {
                        const QColor pixel = image.pixelColor(x, y);
                        // One pixel is enough, with each channel less than 48 away: a red of 100
                        // accepts 53 to 147.
                        marked = qAbs(pixel.red() - ink.red()) < 48 && qAbs(pixel.green() - ink.green()) < 48
                                 && qAbs(pixel.blue() - ink.blue()) < 48;
                    }
                }
                if (!marked)
                    return false;
            }
            return true;
        },
        std::chrono::seconds(10));
}

// The host's end as a test plays it: pushes states at will, answers requests from a script.
class ScriptedUpdateSource final : public UpdateStateSource {
public:
    UpdateSnapshot state = UpdateSnapshot::unavailable();
    UpdateNowResult nowAnswer = UpdateNowResult::accepted;
    int updateNowCalls = 0;

    QCoro::Task<UpdateSnapshot> getState() override { co_return state; }
    QCoro::Task<UpdateNowResult> updateNow() override
    {
        // Counts refused requests too; the state stays put until the test pushes the next one.
        ++updateNowCalls;
        co_return nowAnswer;
    }
    void setStateListener(StateListener listener) override { m_listener = std::move(listener); }

    void push(const UpdateSnapshot& snapshot)
    {
        // Stored before notifying, so a listener that calls getState() gets the new snapshot, as
        // does a caller when no listener is set.
        state = snapshot;
        if (m_listener)
            m_listener(snapshot);
    }

private:
    StateListener m_listener;
};

inline UpdateSnapshot updateSnapshotIn(UpdateState state,
                                       std::optional<QString> version = QStringLiteral("1.5.0"),
                                       std::optional<QString> failure = std::nullopt)
{
    UpdateSnapshot snapshot;
    snapshot.availability = UpdateAvailability::available;
    snapshot.state = state;
    snapshot.currentVersion = QStringLiteral("1.4.0+57");
    snapshot.availableVersion = std::move(version);
    snapshot.failureKind = std::move(failure);
    // Fixed, so snapshots built here share a revision unless the test changes it.
    snapshot.checkRevision = 3;
    return snapshot;
}

} // namespace vandrel::test

// Must stand at global scope; lets QVariant carry these types, as in signal spies and test data.
Q_DECLARE_METATYPE(vandrel::UpdateSnapshot)
Q_DECLARE_METATYPE(std::optional<bool>)
