#include "platform/replacement/posix/StopCleanup.h"

#include <climits>
#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace mendrel::replacement::posix {

namespace {

char g_unfinishedPath[PATH_MAX];
volatile std::sig_atomic_t g_hasUnfinished = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void removeUnfinishedAndStop(int signalNumber) {
    removeUnfinishedNow();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signalNumber : kStopSignals)
        sigaddset(&signals, signalNumber);
    return signals;
}

} // namespace

void removeUnfinishedOnStop() {
    // Past a file-size limit the kernel would otherwise end the process in the middle of a
    // write, leaving a named temporary file behind; as an error it is cleaned up like a full
    // disk.
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = removeUnfinishedAndStop;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kStopSignals) {
        struct sigaction current {};
        if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction(signalNumber, &action, nullptr);
    }
}

void removeUnfinishedNow() {
    if (g_hasUnfinished)
        ::unlink(g_unfinishedPath);
}

StopSignalsHeld::StopSignalsHeld() {
    const sigset_t signals = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, &m_previous);
}

StopSignalsHeld::~StopSignalsHeld() {
    if (!m_kept)
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

void rememberUnfinished(std::string_view path) {
    if (path.size() >= sizeof g_unfinishedPath)
        return;
    std::memcpy(g_unfinishedPath, path.data(), path.size());
    g_unfinishedPath[path.size()] = '\0';
    g_hasUnfinished = 1;
}

void forgetUnfinished() {
    g_hasUnfinished = 0;
}

} // namespace mendrel::replacement::posix
