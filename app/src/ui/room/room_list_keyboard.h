#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace vandrel {

// The keyboard in a room's message list. The list takes the keyboard and its arrows go through
// the messages; the row it stands on (its current row, which the ring marks) is the only row
// whose controls Tab reaches: Tab goes from the list into that row's controls and on out of
// the list, Shift+Tab from them back to the list. Left to the item tree, Tab went through the
// controls of every row the view keeps made, rows scrolled out of sight among them, while the
// ring stood on another row, and Enter acted on something the user could not see.
//
// What holds the keyboard stays in view: the list taking the keyboard with its current row
// scrolled away (or the list scrolled while it has it) moves the current row to the nearest
// one shown, a control that takes the focus is scrolled in whole, and a control of another row
// that takes the focus some other way (by the program) makes its row the current one.
class RoomListKeyboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* list READ list WRITE setList NOTIFY listChanged)

public:
    using QObject::QObject;
    ~RoomListKeyboard() override;

    QQuickItem* list() const { return m_list; }
    void setList(QQuickItem* list);

Q_SIGNALS:
    void listChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void currentMoved();
    void listScrolled();

private:
    void attachWindow(QQuickWindow* window);
    void focusMoved();
    void keepInView();
    void settleCurrent();

    QQuickItem* content() const;
    QQuickItem* currentRow() const;
    // The list itself, or its current row, on which the view keeps the focus it takes.
    bool isListStop(const QQuickItem* item) const;
    QQuickItem* rowOf(const QQuickItem* item) const;
    bool isRow(const QQuickItem* row) const;
    bool reachable(const QQuickItem* item) const;
    bool shows(const QQuickItem* item, bool whole) const;
    QQuickItem* nextStop(QQuickItem* from, bool forward) const;
    QQuickItem* lastStopInside() const;
    void focusList(Qt::FocusReason reason);
    void moveFocusTo(QQuickItem* target, Qt::FocusReason reason);
    void bringCurrentIntoView();
    void scrollIntoView(const QQuickItem* item);

    QPointer<QQuickItem> m_list;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusConnection;
    // The direction of the Tab press being delivered (1 forward, -1 back), 0 when none: a focus
    // that enters the list from outside by Tab is put on the list's own stops.
    int m_tabDirection = 0;
    bool m_checkQueued = false;
    // Whether the focus was inside the list when it last moved.
    bool m_focusInside = false;
    // The current row moved out of view; the view has yet to scroll to it.
    bool m_currentPending = false;
};

} // namespace vandrel
