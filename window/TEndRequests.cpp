// SPDX-License-Identifier: MIT
#include "window/TEndRequests.h"

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written to by the signal handler, which may do nothing else safely; the event loop reads it.
int SignalPipe[2] = {-1, -1};

void OnEndSignal(int)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    (void)!::write(SignalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void WatchEndRequests(QObject* context, std::function<void()> end)
{
    // A second call reuses the pair. On failure no handler is installed, so the signals keep their
    // earlier effect. Non-blocking ends matter twice: the handler can't hang on a full buffer, and
    // the read loop below stops once it is empty.
    if (SignalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [notifier, end = std::move(end)] {
                         char bytes[16];
                         // Emptied in full, so three signals in a row lead to one call of end.
                         while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
                         }
                         if (!notifier->isEnabled())
                             return;
                         // Switched off before end runs, as end may open an event loop of its own.
                         notifier->setEnabled(false); // once
                         end();
                     });
    // The handlers come last, when the socket they write to exists.
    struct sigaction action = {};
    action.sa_handler = &OnEndSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        (void)::sigaction(signal, &action, nullptr);
}

#else

void WatchEndRequests(QObject* context, std::function<void()> end)
{
    Q_UNUSED(context);
    Q_UNUSED(end);
}

#endif
