#pragma once
// SIGUSR1 starts the show over: how a service manager's reload, or a person
// who edited the script of a kiosk, reaches the player.

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace vimbra {

// Catches SIGUSR1 from now on, process-wide, and unblocks it in the calling
// thread (and so in every thread it starts later): until then it would end
// the process. Call before any thread starts. What arrives is kept until a
// StartOverSignal hears it; signals that come together may be heard once.
void catch_start_over_signal();

// Calls `start_over` on the thread that made it, from its event loop, when
// SIGUSR1 was caught: once for all caught since it last did.
class StartOverSignal : public QObject {
public:
    explicit StartOverSignal(std::function<void()> start_over);
    ~StartOverSignal() override;
    StartOverSignal(const StartOverSignal&) = delete;
    StartOverSignal& operator=(const StartOverSignal&) = delete;

private:
    std::function<void()> m_start_over;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace vimbra
