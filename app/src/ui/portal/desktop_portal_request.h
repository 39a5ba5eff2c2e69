#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroTask>

#include <optional>

namespace vandrel {

// What a desktop portal request came to: the call refused (`callError`), or the Request's
// Response — 0 done, 1 cancelled by the user, 2 ended some other way (also when the portal left
// the bus before answering).
struct DesktopPortalAnswer {
    std::optional<QDBusError> callError;
    uint response = 2;
    QVariantMap results;
};

inline const QString kDesktopPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kDesktopPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Calls `method` of the portal's `interface` with `arguments` followed by `options` (given a
// unique "handle_token" of `tokenPrefix`), and waits for the request's answer without blocking.
// The Response is listened for before the call, so an answer that comes at once is not missed,
// and on the path an older portal answers with where it differs.
QCoro::Task<DesktopPortalAnswer> callDesktopPortal(QDBusConnection bus, QString interface, QString method,
                                                   QVariantList arguments, QVariantMap options,
                                                   QString tokenPrefix);

// The answer of one portal request: its Response signal, or the portal leaving the bus.
class DesktopPortalRequest : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool answered() const { return m_answered; }
    uint response() const { return m_response; }
    QVariantMap results() const { return m_results; }

public Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results);
    void onPortalGone();

Q_SIGNALS:
    void finished();

private:
    bool m_answered = false;
    uint m_response = 2;
    QVariantMap m_results;
};

} // namespace vandrel
