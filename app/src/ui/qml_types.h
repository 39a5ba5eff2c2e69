#pragma once

namespace vandrel {

// Makes the library's QML types known to every engine of the process; safe to call more
// than once. A static library's generated registration is otherwise dropped by the linker.
void registerQmlTypes();

} // namespace vandrel
