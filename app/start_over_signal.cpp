#include "app/start_over_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace vimbra {

namespace {

// The pipe the handler writes a byte to, the one thing a handler may safely
// do; the event loop reads it. Both ends stay open for the process's life.
int pipe_ends[2] = {-1, -1};

void on_start_over_signal(int) {
    int saved = errno;
    // Non-blocking: a full pipe already says what one more byte would.
    [[maybe_unused]] ssize_t written = ::write(pipe_ends[1], "r", 1);
    errno = saved;
}

}  // namespace

void catch_start_over_signal() {
    if (pipe_ends[0] >= 0 || ::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = on_start_over_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
    sigset_t start_over;
    sigemptyset(&start_over);
    sigaddset(&start_over, SIGUSR1);
    ::pthread_sigmask(SIG_UNBLOCK, &start_over, nullptr);
}

StartOverSignal::StartOverSignal(std::function<void()> start_over) : m_start_over(std::move(start_over)) {
    if (pipe_ends[0] < 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(pipe_ends[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[64];
        ssize_t got = 0;
        while ((got = ::read(pipe_ends[0], bytes, sizeof bytes)) > 0) {}
        m_start_over();
    });
}

StartOverSignal::~StartOverSignal() = default;

}  // namespace vimbra
