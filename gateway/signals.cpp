/*
 * Turns process signals into Qt signals through a socket pair: the handler writes the signal's
 * number as one byte, and a notifier on the other end reads it in the event loop and emits. The
 * pair is global because a handler gets no object pointer, so only one ProcessSignals may exist at
 * a time.
 */
#include "signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace mv61q::gateway {

namespace {

int g_pair[2] = {-1, -1};

void OnSignal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pair[0], &byte, 1); // async-signal-safe
}

} // namespace

ProcessSignals::ProcessSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Reads until the non-blocking socket is empty, so one activation may emit several times.
        while (::read(g_pair[1], &byte, 1) == 1) {
            if (byte == SIGHUP)
                emit reloadRequested();
            else
                emit stopRequested();
        }
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
}

ProcessSignals::~ProcessSignals() {
    // The handlers go first, so that none writes to a closed descriptor.
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(number, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int& fd : g_pair) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace mv61q::gateway
