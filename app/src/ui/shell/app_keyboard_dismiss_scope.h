#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// Wraps a part of the view tree so that a click anywhere outside a focused text field of
// that part ends editing: the field loses focus, and with it the caret and the input
// method. The click itself goes on to whatever it landed on.
class AppKeyboardDismissScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AppKeyboardDismissScope(QQuickItem* parent = nullptr);
    ~AppKeyboardDismissScope() override;

    // Whether `item` is an editable text (a text field or text area that is not read-only).
    static bool isEditableText(const QQuickItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void watchWindow(QQuickWindow* window);
    void dismissIfOutside(QPointF scenePosition);

    QPointer<QQuickWindow> m_watchedWindow;
};

} // namespace vandrel
