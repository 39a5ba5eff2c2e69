#pragma once

#include <QString>

#include <exception>

namespace vandrel {

// The log tag of an upload error that is not an ImUploadFailure: "type=" followed by the
// error's type name, and never its message, which may hold an address or a token.
QString imUploadUnknownFailureTag(const std::exception& error);
// The same for any caught exception ("type=unknown" for one that is not std::exception).
QString imUploadUnknownFailureTag(std::exception_ptr error);

} // namespace vandrel
