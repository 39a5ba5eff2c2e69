#pragma once

#include <QString>

namespace vandrel {

// Where the dynamic loader would find the shared library `name` (a file name such as
// "libmpv.so.2", searched for as the loader does: LD_LIBRARY_PATH, the folders of
// /etc/ld.so.conf and the system's own; or a path, taken as it is), without loading it: the
// first such file that is a shared library of this process's kind (ELF class, byte order and
// machine). Empty when there is none, with the reason in `why` when given.
QString findSharedLibrary(const QString& name, QString* why = nullptr);

} // namespace vandrel
