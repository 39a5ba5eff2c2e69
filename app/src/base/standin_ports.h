#pragma once

// The ports of the local stand-in services, for a development build pointed at them
// (VANDREL_STANDIN). Such a build learns them when it starts: VANDREL_STANDIN_PORT in its
// environment names the first (every HTTPS service, the device hub and the room sockets), the
// Praxen Hub socket listens on the next one, and without the variable the build's own port
// stands. So several copies of the program, each with its stand-ins, run side by side on one
// machine, as the end-to-end scenarios do. The build's service settings name the two ports by
// the marks below, which serviceSetting() fills in wherever a setting is read.
//
// A build for real servers (every release build) has no marks in its settings, and none of
// this beyond serviceSetting() giving a setting back as it is: it reads no environment.

#include <QString>

#include <utility>

namespace vandrel {

#ifdef VANDREL_STANDIN_BUILD

// The marks the build's stand-in settings carry in place of the two ports.
inline constexpr char kStandinPortMark[] = "{standin-port}";
inline constexpr char kStandinPraxenPortMark[] = "{standin-praxen-port}";

// The stand-ins' first port a value of VANDREL_STANDIN_PORT names (a decimal number from 1 to
// 65534, the Praxen Hub port being the next one), or 0 when it names none.
quint16 standinPortFrom(const QByteArray& value);

// `setting` with the marks filled in for the stand-ins listening on `port` and the next port.
QString fillStandinPorts(QString setting, quint16 port);

// The stand-ins' first port for this run of the program, read once.
quint16 standinPort();

inline QString serviceSetting(QString setting) { return fillStandinPorts(std::move(setting), standinPort()); }

#else

inline QString serviceSetting(QString setting) { return setting; }

#endif

} // namespace vandrel
