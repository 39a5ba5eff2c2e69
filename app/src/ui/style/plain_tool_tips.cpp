#include "ui/style/plain_tool_tips.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

namespace vandrel {

bool showToolTipsAsPlainText(QQmlEngine& engine)
{
    // `ToolTip.toolTip` is the engine's shared instance, made on first use; asking for it here
    // makes it now, from the style the views get.
    QQmlComponent component(&engine);
    component.setData(
        QByteArrayLiteral("import QtQuick\n"
                          "import QtQuick.Controls\n"
                          "Item { readonly property Item text: ToolTip.toolTip.contentItem }\n"),
        QUrl(QStringLiteral("qrc:/vandrel/plain_tool_tips.qml")));
    const std::unique_ptr<QObject> probe(component.create());
    auto* text = probe ? probe->property("text").value<QQuickItem*>() : nullptr;
    if (!text || !text->property("textFormat").isValid())
        return false;
    // The styles set no format of their own, so nothing binds it back to AutoText.
    text->setProperty("textFormat", int(Qt::PlainText));
    return text->property("textFormat").toInt() == int(Qt::PlainText);
}

} // namespace vandrel
