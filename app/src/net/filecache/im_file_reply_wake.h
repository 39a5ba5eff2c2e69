#pragma once

#include <QObject>

namespace vandrel {

// Wakes a file transfer that waits on its reply when the reply moves or a timer runs out: one
// signal to await for several sources.
class ImFileReplyWake : public QObject {
    Q_OBJECT
public:
    void wake() { Q_EMIT woke(); }

Q_SIGNALS:
    void woke();
};

} // namespace vandrel
