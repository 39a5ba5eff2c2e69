#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace vandrel {

// Whether the desktop asks programs for fewer animations: the environment variable
// VANDREL_REDUCE_ANIMATIONS when set ("1", "true", "yes" or "on" reduce; "0", "false", "no" or
// "off" do not), else the desktop portal's settings (org.freedesktop.portal.Settings): the
// appearance's "reduced-motion" (1 reduces) or an "enable-animations" switch (false reduces),
// read without waiting and followed as they change. Without an answer nothing is reduced.
class ReducedMotionSetting : public QObject {
    Q_OBJECT
public:
    static inline const QString kEnvironmentOverride = QStringLiteral("VANDREL_REDUCE_ANIMATIONS");

    explicit ReducedMotionSetting(QObject* parent = nullptr);

    // The application's setting, reading the session bus on its first use.
    static ReducedMotionSetting& instance();

    bool reduced() const { return m_reduced; }

    // Reads the override, or else asks the portal on `bus` and follows its changes.
    void start(QDBusConnection bus);

    // The override's meaning; none when it is not set or says nothing recognisable.
    static std::optional<bool> fromOverride(const QString& value);
    // What one portal setting says about reducing animations; none for settings that say
    // nothing about it (another key, a value of another type).
    static std::optional<bool> fromPortalSetting(const QString& group, const QString& key,
                                                 const QVariant& value);

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(bool reduced);
    static QCoro::Task<> readPortal(QPointer<ReducedMotionSetting> self, QDBusConnection bus);

    bool m_reduced = false;
    bool m_overridden = false;
    bool m_started = false;
};

// The application's setting for views outside the shell (the text-scale notice), as the QML
// singleton DesktopMotion.
class DesktopMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduced READ reduced NOTIFY changed)
public:
    explicit DesktopMotion(QObject* parent = nullptr);
    bool reduced() const { return ReducedMotionSetting::instance().reduced(); }

Q_SIGNALS:
    void changed();
};

} // namespace vandrel
