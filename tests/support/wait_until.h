#pragma once
// Waiting in the tests that run Qt: by polling, with a deadline generous
// enough for a loaded machine, never by a fixed sleep.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace vimbra::test {

// Runs Qt's events until `done` holds; false when the deadline passed first.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace vimbra::test
