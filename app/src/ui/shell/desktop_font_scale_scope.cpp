/*
 * Turns key presses of the surrounding window into font scale steps. A scene change moves the
 * event filter to the new window; the filter maps each key press with stepFor(), and apply() runs
 * the step on the controller and shows its notice. The controller and the notice exist only from
 * componentComplete() on, so the code that reads them allows for null.
 */
#include "ui/shell/desktop_font_scale_scope.h"

#include "base/platform/guarded_start.h"
#include "state/room/transient_notice.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace vandrel {

namespace {

constexpr std::chrono::milliseconds kFontScaleNoticeDuration{2200};

} // namespace

DesktopFontScaleScope::DesktopFontScaleScope(QQuickItem* parent)
    : QQuickItem(parent)
{
}

DesktopFontScaleScope::~DesktopFontScaleScope()
{
    // Once ~QQuickItem runs, itemChange() no longer reaches this class's override, so the window
    // is let go here.
    watchWindow(nullptr);
    // Later steps, and a load that ends late, change nothing once the scope is gone.
    if (m_controller)
        m_controller->dispose();
    if (m_notice)
        m_notice->dispose();
}

void DesktopFontScaleScope::componentComplete()
{
    QQuickItem::componentComplete();
    m_controller = new DesktopFontScaleController(std::make_shared<DesktopFontScaleStore>(), this);
    m_notice = new TransientNotice(kFontScaleNoticeDuration, this);
    // Connected before initialize() starts, so a change reported during the start is passed on
    // too.
    connect(m_controller, &DesktopFontScaleController::changed, this, &DesktopFontScaleScope::percentChanged);
    connect(m_notice, &TransientNotice::changed, this, &DesktopFontScaleScope::noticeChanged);
    guardedStart(m_controller->initialize(), "DesktopFontScaleScope.initialize");
}

int DesktopFontScaleScope::percent() const
{
    // Before completion the default stands in, so `factor` has a value for bindings evaluated
    // early.
    return m_controller ? m_controller->percent() : kDesktopFontScaleDefaultPercent;
}

QString DesktopFontScaleScope::notice() const { return m_notice ? m_notice->text() : QString(); }

DesktopFontScaleScope::Step DesktopFontScaleScope::stepFor(const QKeyEvent& event)
{
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    // With the keypad bit removed, the modifiers can be compared for equality: Ctrl with keypad
    // minus still matches, while Ctrl+Alt with minus gives none.
    const Qt::KeyboardModifiers held = event.modifiers() & ~Qt::KeypadModifier;
    const bool command = held == Qt::ControlModifier;
    const bool commandShift = held == (Qt::ControlModifier | Qt::ShiftModifier);
    switch (event.key()) {
    case Qt::Key_Equal:
        return command || commandShift ? Step::increase : Step::none;
    case Qt::Key_Plus:
        // The keypad's plus, or "=" with Shift where that gives "+".
        return (keypad && command) || (!keypad && commandShift) ? Step::increase : Step::none;
    case Qt::Key_Minus:
        return command ? Step::decrease : Step::none;
    case Qt::Key_0:
        return command ? Step::reset : Step::none;
    default:
        return Step::none;
    }
}

void DesktopFontScaleScope::apply(Step step)
{
    if (!m_controller || step == Step::none)
        return;
    DesktopFontScaleChange change;
    switch (step) {
    case Step::increase:
        change = m_controller->increase();
        break;
    case Step::decrease:
        change = m_controller->decrease();
        break;
    case Step::reset:
        change = m_controller->reset();
        break;
    case Step::none:
        return;
    }
    if (m_notice)
        m_notice->show(DesktopFontScaleController::noticeFor(change));
}

void DesktopFontScaleScope::itemChange(ItemChange change, const ItemChangeData& value)
{
    // The window is null when the item leaves its scene, which removes the filter.
    if (change == ItemSceneChange)
        watchWindow(value.window);
    QQuickItem::itemChange(change, value);
}

void DesktopFontScaleScope::watchWindow(QQuickWindow* window)
{
    if (m_watchedWindow == window)
        return;
    // The pointer clears itself when the window is destroyed, so a dead window is not touched
    // here.
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window;
    // The window's own filter sees the keys before any focused field takes them.
    if (window)
        window->installEventFilter(this);
}

bool DesktopFontScaleScope::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_watchedWindow || event->type() != QEvent::KeyPress)
        return false;
    const Step step = stepFor(*static_cast<QKeyEvent*>(event));
    if (step == Step::none)
        return false;
    guardedCall([this, step] { apply(step); }, "DesktopFontScaleScope.step");
    // True ends the delivery, so a focused field does not also receive the key. Any other key
    // returned false above and goes on as usual.
    return true;
}

} // namespace vandrel
