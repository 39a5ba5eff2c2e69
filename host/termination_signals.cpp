/*
 * Carries a Unix signal into the Qt event loop through a socket pair: the handler writes the
 * signal number at one end, and a notifier on the other wakes readSignal, which announces it and
 * quits the application. The pair is process-wide, since a handler has no object to reach; a first
 * descriptor of -1 marks it as free.
 */
#include "host/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vandrel {

namespace {

int g_sockets[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signal)
{
    // Only async-signal-safe work here: hand the number to the event loop.
    const unsigned char byte = static_cast<unsigned char>(signal);
    // The socket is non-blocking: with its buffer full the byte is lost rather than the
    // interrupted thread held up.
    [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    // A second instance finds the pair taken and stays inactive, without a notifier, so its
    // destructor leaves the first one's handlers alone.
    if (g_sockets[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_sockets) != 0)
        return;
    ::fcntl(g_sockets[0], F_SETFL, ::fcntl(g_sockets[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // The handlers go before the sockets, so that a late signal does not write to a closed
    // descriptor.
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    ::close(g_sockets[0]);
    ::close(g_sockets[1]);
    g_sockets[0] = g_sockets[1] = -1;
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    if (::read(g_sockets[1], &byte, 1) != 1)
        return;
    Q_EMIT terminationRequested(byte);
    QCoreApplication::quit();
}

} // namespace vandrel

// Compiled here so each class links on its own; tests take only the parts they use.
#include "moc_termination_signals.cpp"
