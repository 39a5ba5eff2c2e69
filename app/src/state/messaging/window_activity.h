#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace vandrel {

class ViewingFence;

// Where the application learns whether its window is shown and focused and whether the
// application itself is in the foreground. The desktop build reads them from the Qt window and
// application; tests drive their own source.
class WindowActivitySource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The application is the active one and receives input.
    virtual bool applicationActive() const = 0;
    // The window is on screen: shown, not minimised, and exposed (a window the compositor does
    // not expose counts as hidden, since some compositors never report minimising).
    virtual bool windowVisible() const = 0;
    virtual bool windowFocused() const = 0;

Q_SIGNALS:
    // Any of the three may have changed.
    void changed();
};

// Keeps a ViewingFence told what a WindowActivitySource says: at once, and on every change.
class ViewingFenceWindowBinding : public QObject {
    Q_OBJECT

public:
    ViewingFenceWindowBinding(WindowActivitySource* source, ViewingFence* fence, QObject* parent = nullptr);

    // Hands the source's present values to the fence.
    void apply();

private:
    QPointer<WindowActivitySource> m_source;
    QPointer<ViewingFence> m_fence;
};

} // namespace vandrel
