/*
 * Carries a stop signal into Qt's event loop: the handler writes a byte to one end of a socket
 * pair, and a notifier on the other end emits `received`. The pair is open before the handlers go
 * in and closes after they come out.
 */
#include "platform/StopRequests.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace mendrel {

namespace {

// The signal handler may only write; the window's thread reads.
int g_pair[2] = {-1, -1};

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void tellStopRequested(int) {
    const char byte = 1;
    // When the socket is full the byte is dropped harmlessly, since those waiting already wake the
    // reader.
    [[maybe_unused]] const ssize_t written = ::write(g_pair[0], &byte, 1);
}

} // namespace

StopRequests::StopRequests(QObject* parent)
    : QObject(parent) {
    // Without a pair no handler is installed, and the signals keep their actions.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Empties the socket, or the notifier would fire again; three signals waiting together
        // give one `received`.
        while (::read(g_pair[1], bytes, sizeof bytes) > 0) {
        }
        emit received();
    });
    struct sigaction action {};
    action.sa_handler = tellStopRequested;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kStopSignals) {
        struct sigaction current {};
        // A signal that the starting program wanted ignored (nohup) stays ignored.
        if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction(signalNumber, &action, nullptr);
    }
}

StopRequests::~StopRequests() {
    for (const int signalNumber : kStopSignals) {
        struct sigaction current {};
        if (::sigaction(signalNumber, nullptr, &current) == 0 &&
            current.sa_handler == tellStopRequested)
            ::signal(signalNumber, SIG_DFL);
    }
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

} // namespace mendrel
