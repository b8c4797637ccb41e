#include "QuitOnSignal.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};

extern "C" void WakeOnSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: one write to the pipe.
    [[maybe_unused]] ssize_t written = ::write(SignalPipe[0], &byte, 1);
}

} // namespace

QuitOnSignal::QuitOnSignal() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0)
        return;
    Notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &QuitOnSignal::Arrived);

    struct sigaction action = {};
    action.sa_handler = WakeOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    delete Notifier;
    for (int &fd : SignalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void QuitOnSignal::Arrived() {
    char byte;
    [[maybe_unused]] ssize_t got = ::read(SignalPipe[1], &byte, 1);
    // Close dialogs and boxes first so that no nested loop keeps running,
    // then the main window; the event loops end with status 0.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}
