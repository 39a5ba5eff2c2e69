#include "base/standin_ports.h"

// Only a development build pointed at the stand-ins compiles anything here; its build port comes
// to this one file alone (app/CMakeLists.txt), since it differs from one build folder to the
// next and every other file compiles the same in all of them.
#ifdef VANDREL_STANDIN_BUILD

#ifndef VANDREL_STANDIN_DEFAULT_PORT
#error "a build pointed at the stand-ins gives their port (cmake/VandrelStandin.cmake)"
#endif

#include <QByteArray>
#include <QtGlobal>

namespace vandrel {

quint16 standinPortFrom(const QByteArray& value)
{
    const QByteArray digits = value.trimmed();
    if (digits.isEmpty() || digits.size() > 5)
        return 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
    }
    const int port = digits.toInt();
    return port >= 1 && port <= 65534 ? quint16(port) : 0;
}

QString fillStandinPorts(QString setting, quint16 port)
{
    // The Praxen Hub's mark first: the other one is not a part of it, but the order keeps that
    // from mattering.
    setting.replace(QLatin1String(kStandinPraxenPortMark), QString::number(port + 1));
    setting.replace(QLatin1String(kStandinPortMark), QString::number(port));
    return setting;
}

quint16 standinPort()
{
    static const quint16 port = [] {
        const QByteArray value = qgetenv("VANDREL_STANDIN_PORT");
        if (value.isEmpty())
            return quint16(VANDREL_STANDIN_DEFAULT_PORT);
        const quint16 given = standinPortFrom(value);
        if (given == 0) {
            qWarning("VANDREL_STANDIN_PORT is not a port from 1 to 65534; the stand-ins are looked for on %d",
                     VANDREL_STANDIN_DEFAULT_PORT);
            return quint16(VANDREL_STANDIN_DEFAULT_PORT);
        }
        return given;
    }();
    return port;
}

} // namespace vandrel

#endif
