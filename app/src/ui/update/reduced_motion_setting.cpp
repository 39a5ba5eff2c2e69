/*
 * Works out whether animations should be reduced, from an environment override or else the desktop
 * portal over D-Bus, and publishes the result through one changed() signal. instance() builds the
 * shared object and start() takes effect once: an override settles the value, otherwise the
 * portal's change signal is subscribed and a coroutine then reads the current settings. Replies
 * and later signals both pass through fromPortalSetting() and end in apply(), which alone writes
 * m_reduced. DesktopMotion keeps no value of its own and only relays the shared object's signal to
 * QML.
 */
#include "ui/update/reduced_motion_setting.h"

#include "base/log/log.h"
#include "base/platform/guarded_start.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPointer>

#include <QCoroSignal>

#include <array>
#include <utility>

namespace vandrel {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");

// The settings asked, in order; the first that says something holds.
const std::array<std::pair<const char*, const char*>, 3> kMotionSettings = {{
    {"org.freedesktop.appearance", "reduced-motion"},
    {"org.freedesktop.appearance", "enable-animations"},
    {"org.gnome.desktop.interface", "enable-animations"},
}};

// The portal wraps its answer in one variant more than the value needs (two for "Read").
QVariant unwrapPortalValue(QVariant value)
{
    // Each turn strips one QDBusVariant layer: a bool in two wrappers takes two turns, a plain
    // value none. A value nested deeper than four layers stays wrapped, and fromPortalSetting()
    // then rejects it by its type.
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

ReducedMotionSetting::ReducedMotionSetting(QObject* parent)
    : QObject(parent)
{
}

ReducedMotionSetting& ReducedMotionSetting::instance()
{
    // The static holds a pointer, so initialisation runs once and no destructor runs at exit;
    // references handed out stay valid until the process ends.
    static ReducedMotionSetting* const setting = [] {
        auto* made = new ReducedMotionSetting();
        made->start(QDBusConnection::sessionBus());
        return made;
    }();
    return *setting;
}

DesktopMotion::DesktopMotion(QObject* parent)
    : QObject(parent)
{
    connect(&ReducedMotionSetting::instance(), &ReducedMotionSetting::changed, this, &DesktopMotion::changed);
}

std::optional<bool> ReducedMotionSetting::fromOverride(const QString& value)
{
    const QString word = value.trimmed().toLower();
    if (word == QLatin1String("1") || word == QLatin1String("true") || word == QLatin1String("yes")
        || word == QLatin1String("on"))
        return true;
    if (word == QLatin1String("0") || word == QLatin1String("false") || word == QLatin1String("no")
        || word == QLatin1String("off"))
        return false;
    return std::nullopt;
}

std::optional<bool> ReducedMotionSetting::fromPortalSetting(const QString& group, const QString& key,
                                                            const QVariant& raw)
{
    const QVariant value = unwrapPortalValue(raw);
    if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("reduced-motion")) {
        // 0: no preference, 1: reduced motion.
        switch (value.userType()) {
        // Whatever integer arrives counts as an answer: 1 gives true, while 0 or 2 gives false
        // rather than none. A false therefore also ends the search in readPortal(), and the
        // enable-animations keys are not asked.
        case QMetaType::UInt:
        case QMetaType::Int:
        case QMetaType::UChar:
            return value.toUInt() == 1;
        default:
            return std::nullopt;
        }
    }
    if (key == QLatin1String("enable-animations")
        && (group == QLatin1String("org.freedesktop.appearance")
            || group == QLatin1String("org.gnome.desktop.interface"))) {
        if (value.userType() != QMetaType::Bool)
            return std::nullopt;
        // The switch has the opposite sense: enable-animations = false means reduced = true.
        return !value.toBool();
    }
    return std::nullopt;
}

void ReducedMotionSetting::start(QDBusConnection bus)
{
    if (m_started)
        return;
    // Set before the early returns below, so an override or an unconnected bus also uses up the
    // one start; a later call with another bus does nothing.
    m_started = true;
    if (const std::optional<bool> forced =
            fromOverride(qEnvironmentVariable(qPrintable(kEnvironmentOverride)))) {
        m_overridden = true;
        apply(*forced);
        return;
    }
    if (!bus.isConnected())
        return;
    // The slot's argument types are looked up by name: QtDBus registers QDBusVariant's only when
    // it sets up a connection in this thread, which the application's session bus, set up on a
    // thread of its own, never does here; unregistered, the changes would never be heard.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing before the first read leaves no gap between the values read and the changes
    // followed. A failure here is only logged, and the current values are still read.
    if (!bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                     SLOT(onSettingChanged(QString, QString, QDBusVariant))))
        Log::w(QStringLiteral("ui.reduced-motion"),
               QStringLiteral("the portal's setting changes are not followed"));
    guardedStart(readPortal(this, bus), "ui.reduced-motion");
}

// Static, with a QPointer instead of `this`, because the coroutine can outlast the object; after
// the wait, `self` is the only way to tell whether it still exists. The connection is taken by
// value so that it lives in the coroutine's frame.
QCoro::Task<> ReducedMotionSetting::readPortal(QPointer<ReducedMotionSetting> self, QDBusConnection bus)
{
    for (const auto& [group, key] : kMotionSettings) {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                           QStringLiteral("Read"));
        call << QString::fromLatin1(group) << QString::fromLatin1(key);
        QDBusPendingCallWatcher watcher(bus.asyncCall(call));
        if (!watcher.isFinished())
            co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        if (!self)
            co_return;
        const QDBusMessage reply = watcher.reply();
        // An error reply or an empty one moves on to the next setting, as does a value
        // fromPortalSetting() can't read. If all three pass without an answer, m_reduced stays as
        // it was.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        const std::optional<bool> reduced = fromPortalSetting(
            QString::fromLatin1(group), QString::fromLatin1(key), reply.arguments().constFirst());
        if (reduced) {
            self->apply(*reduced);
            co_return;
        }
    }
}

void ReducedMotionSetting::onSettingChanged(const QString& group, const QString& key,
                                            const QDBusVariant& value)
{
    if (m_overridden)
        return;
    // The portal sends this signal for other settings as well; those give none and leave m_reduced
    // alone.
    if (const std::optional<bool> reduced = fromPortalSetting(group, key, value.variant()))
        apply(*reduced);
}

void ReducedMotionSetting::apply(bool reduced)
{
    // Signals only a real change: since m_reduced starts false, a first answer of false emits
    // nothing.
    if (m_reduced == reduced)
        return;
    m_reduced = reduced;
    Q_EMIT changed();
}

} // namespace vandrel
