/*
 * Builds the QML engine and the root view inside the host's window. The order matters: types,
 * locale and translations come first, then the engine, then the window's settings, and last the
 * view, which is created in two steps so it can be placed in between. When the view cannot be
 * built, its errors are reported and no root is kept.
 */
#include "app/root_application.h"

#include "app/framework_error_hook.h"
#include "base/log/log.h"
#include "ui/filedialog/qt_dialog_translations.h"
#include "ui/qml_types.h"
#include "ui/shell/focus_chain.h"
#include "ui/style/plain_tool_tips.h"

#include <QQmlComponent>
#include <QQmlContext>

namespace vandrel {

namespace {

// The logged copy goes through logMessage, which cuts addresses down, while the warning carries
// the error's text as it stands.
void reportComponentErrors(const QQmlComponent& component)
{
    for (const QQmlError& error : component.errors()) {
        Log::e(QStringLiteral("crash"), FrameworkErrorHook::logMessage(error.toString()));
        qWarning().noquote() << error.toString();
    }
}

} // namespace

RootApplication::RootApplication(QQuickWindow* window, RoomClientMetadata metadata)
    : QObject(window)
    , m_window(window)
    , m_metadata(std::move(metadata))
{
}

RootApplication::~RootApplication()
{
    m_root.reset();
    m_engine.reset();
}

bool RootApplication::load()
{
    // The window pointer turns null when the window is destroyed. A second call after a successful
    // load also gives false and leaves the view alone; after a failed one the root is still empty,
    // so another call starts over with a new engine.
    if (!m_window || m_root)
        return false;
    registerQmlTypes();
    // Before the engine exists, so that every view built from here on starts in it.
    QLocale::setDefault(supportedLocale());
    installQtDialogTranslations();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->setUiLanguage(supportedLocale().name());
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_window->setTitle(kWindowTitle);
    FocusChain::installOn(m_window);
    if (!showToolTipsAsPlainText(*m_engine))
        Log::w(QStringLiteral("app"), QStringLiteral("the shared tool tip could not be made plain"));

    QQmlComponent component(m_engine.get(), kRootView);
    if (component.isError()) {
        reportComponentErrors(component);
        return false;
    }
    QObject* object = component.beginCreate(m_engine->rootContext());
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        reportComponentErrors(component);
        delete object;
        return false;
    }
    // The parent is set before the view completes so its own "anchors.fill: parent" holds.
    item->setParentItem(m_window->contentItem());
    component.completeCreate();
    m_root.reset(item);
    return true;
}

} // namespace vandrel
