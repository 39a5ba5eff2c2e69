#pragma once

#include <QString>

#include <exception>

namespace vandrel {

// The name of an error's type for log lines, which must never carry the error's message (it
// may hold an address, a body or a token). A transport failure gives its failure name
// ("TimeoutException"); other errors their class name without the namespace.
QString errorTypeName(const std::exception& error);
// The same for a caught exception of any type ("unknown" for one that is not std::exception).
QString errorTypeName(std::exception_ptr error);

} // namespace vandrel
