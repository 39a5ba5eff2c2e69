#pragma once

#include <QObject>
#include <QVariantMap>

namespace vandrel {

// The answer of one portal request: its Response signal, or the portal leaving the bus.
class ScreenCaptureRequest : public QObject {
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
    // 2 (ended some other way) until the portal answers.
    uint m_response = 2;
    QVariantMap m_results;
};

} // namespace vandrel
