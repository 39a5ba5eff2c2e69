#pragma once

class QQmlEngine;

namespace vandrel {

// Every attached tool tip of an engine (`ToolTip.text: …`) is drawn by one shared ToolTip
// whose text, in the controls' styles, guesses whether it is markup. Tool tips repeat names
// and signatures from servers, so the shared one is made to show plain text before any view
// uses it. False when the engine could not make it (the views then show no tool tips at all).
bool showToolTipsAsPlainText(QQmlEngine& engine);

} // namespace vandrel
