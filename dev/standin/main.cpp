// The local stand-in services of a development build (see README.md, `make run`).
#include "standin_services.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <iostream>
#include <unistd.h>

#ifndef VANDREL_STANDIN_PORT
#error "the stand-ins are built only with VANDREL_STANDIN"
#endif

namespace {

// Read end first, write end second. Little is allowed inside a signal handler, so onStopSignal
// only writes a byte here, and the event loop does the quitting once the read end becomes
// readable.
int g_signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    // write may be called from a signal handler, QCoreApplication::quit may not. The result is
    // taken but not used, as the handler has no way to report a failure.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the servers close and the state is saved.
void quitOnStopSignals(QCoreApplication& app)
{
    // Without a pipe no handlers are installed, and SIGTERM and SIGINT keep the handling they had.
    if (::pipe(g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    // Installed last, when the pipe and its notifier exist: a handler that ran earlier would write
    // to descriptor -1 and the stop request would be lost.
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vandrel_standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in services for a development build"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("First of the two ports."),
                                        QStringLiteral("port"), QString::number(VANDREL_STANDIN_PORT));
    const QCommandLineOption caOption(
        QStringLiteral("ca-file"),
        QStringLiteral("Where the certificate authority's certificate goes (its key is kept beside it)."),
        QStringLiteral("path"), QStringLiteral(VANDREL_DEV_CA_FILE));
    const QCommandLineOption imDownOption(QStringLiteral("im-down"),
                                          QStringLiteral("Start with the IM service answering 503."));
    const QCommandLineOption roomsOption(QStringLiteral("rooms"),
                                         QStringLiteral("Further rooms in the room list."),
                                         QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption messagesOption(QStringLiteral("messages"),
                                            QStringLiteral("Messages in the group's history."),
                                            QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Keep what the user makes (messages, rooms, assistant conversations, files) in this "
                       "folder across starts; without it every start begins from the demo account."),
        QStringLiteral("folder"));
    parser.addOptions({portOption, caOption, imDownOption, roomsOption, messagesOption, stateOption});
    // Ends the process itself for --help and for an unknown option, so the code below sees only
    // options that were parsed.
    parser.process(app);

    // Without --port they listen where the program looks for them: on the port VANDREL_STANDIN_PORT
    // in the environment names, else on the build's.
    const QString environmentPort = qEnvironmentVariable("VANDREL_STANDIN_PORT").trimmed();
    // --port wins over the environment, and the environment over the built-in default, which
    // parser.value returns when the option is not given. With --port 9000 and 9100 in the
    // environment the result is 9000; without --port it is 9100.
    const QString portText =
        parser.isSet(portOption) || environmentPort.isEmpty() ? parser.value(portOption) : environmentPort;
    bool portOk = false;
    const uint port = portText.toUInt(&portOk);
    if (!portOk || port == 0 || port > 65534) {
        std::cerr << "standin: --port needs a port from 1 to 65534" << std::endl;
        return 2;
    }

    bool roomsOk = false;
    bool messagesOk = false;
    const int rooms = parser.value(roomsOption).toInt(&roomsOk);
    const int messages = parser.value(messagesOption).toInt(&messagesOk);
    // toInt gives 0 for text it cannot read, and 0 is a valid count, so the flags are needed to
    // tell "--rooms abc" from "--rooms 0".
    if (!roomsOk || !messagesOk || rooms < 0 || messages < 0 || rooms > 100000 || messages > 10000000) {
        std::cerr << "standin: --rooms takes 0 to 100000, --messages 0 to 10000000" << std::endl;
        return 2;
    }

    // Declared after app and therefore destroyed before it, once exec has returned. The cast to
    // quint16 loses nothing, as the range was checked above.
    vandrel::standin::StandinServices services(vandrel::standin::StandinServices::Options{
        .port = quint16(port),
        .caFile = parser.value(caOption),
        .extraRooms = rooms,
        .groupHistory = messages,
        .imDown = parser.isSet(imDownOption),
        .stateFolder = parser.value(stateOption),
    });
    QString error;
    if (!services.start(&error)) {
        std::cerr << "standin: " << error.toStdString() << std::endl;
        return 1;
    }
    quitOnStopSignals(app);
    // The line the scripts wait for before they start the program.
    std::cout << "standin: ready on " << services.origin().toStdString() << std::endl;
    // The CA file stays: the program and other stand-ins of this build folder go on trusting it.
    return QCoreApplication::exec();
}
