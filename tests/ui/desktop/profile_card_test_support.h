/*
 * Gives profile card tests fixed values, save and upload actions whose answers the test controls,
 * and a wait for painted icons. The callbacks from actions() record each call first, then either
 * answer or wait for release(). The callbacks and their tasks keep a plain pointer to the
 * ProfileOperations object, so it must outlive them.
 */
#pragma once

#include "base/errors.h"
#include "ui/desktop/desktop_profile_values.h"
#include "wait_bounds.h"

#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <QCoroSignal>

#include <optional>

namespace vandrel::testing::profile {

// The line icons are canvases that paint a frame or more after they show (later still under
// OpenGL on a busy machine): waits until every visible icon's place shows a pixel near the icon's
// own colour.
inline bool waitForProfileCardIcons(QQuickWindow& window, const QObject* root)
{
    // Collected once: an icon that shows up later is not waited for, and with no visible icon the
    // wait succeeds on its first check.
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
                // Clipping keeps pixelColor inside the image. An icon wholly outside gives an
                // empty area and so never counts as painted.
                const QRect area = icon->mapRectToScene(icon->boundingRect()).toAlignedRect() & image.rect();
                bool marked = false;
                for (int y = area.top(); y <= area.bottom() && !marked; ++y) {
                    for (int x = area.left(); x <= area.right() && !marked; ++x) {
                        const QColor pixel = image.pixelColor(x, y);
                        // Allows for smoothed edges: with a red value of 100 in the ink, pixels
                        // from 53 to 147 match, and green and blue must match too.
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

// Stands in for the messaging session's profile operations: records each call and answers when
// the test releases it (at once while `immediate`).
class ProfileOperations : public QObject {
    Q_OBJECT
public:
    bool immediate = true;
    bool fail = false;
    // When unset, a save answers with the trimmed text and an upload with nothing.
    std::optional<QString> answer;
    QStringList savedTexts;
    QList<LocalFile> uploads;

    DesktopProfileActions actions()
    {
        return DesktopProfileActions{
            .saveSignature = [this](QString text) { return save(this, std::move(text)); },
            .uploadAvatar = [this](LocalFile file) { return upload(this, std::move(file)); },
        };
    }

    // Wakes every call waiting at that moment. The signal is not remembered, so a release before a
    // call does not help it.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    // A static coroutine with its arguments by value keeps the text in its own frame while it
    // waits.
    static QCoro::Task<std::optional<QString>> save(ProfileOperations* self, QString text)
    {
        self->savedTexts << text;
        if (!self->immediate)
            co_await qCoro(self, &ProfileOperations::released);
        // Read after the wait, so a test can still choose failure while the call is pending.
        if (self->fail)
            throw StateError(QStringLiteral("profile.signature.set failed"));
        co_return self->answer ? self->answer : std::optional<QString>(text.trimmed());
    }

    static QCoro::Task<std::optional<QString>> upload(ProfileOperations* self, LocalFile file)
    {
        self->uploads << file;
        if (!self->immediate)
            co_await qCoro(self, &ProfileOperations::released);
        // An upload reports failure as an empty result, where a save throws.
        co_return self->fail ? std::nullopt : self->answer;
    }
};

inline DesktopProfileValues profileValues(std::optional<QString> signature = QStringLiteral("专注女装批发"))
{
    return DesktopProfileValues{.displayName = QStringLiteral("林晓"),
                                .accountLabel = QStringLiteral("13800001234"),
                                .department = QStringLiteral("  华东销售部 "),
                                .avatarUrl = std::nullopt,
                                .signature = std::move(signature)};
}

} // namespace vandrel::testing::profile
