#pragma once
// Keeping the screen awake while a show holds a picture: a show left to run
// with nobody at the keyboard is exactly what a desktop counts as idle.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace vimbra {

// One way of keeping the screen awake that a platform may offer.
class AwakeWay {
public:
    virtual ~AwakeWay() = default;
    // Asks that the screen saver not start and the screen not blank; false
    // when this way is not there or refused. A way that asks a service
    // without waiting says true while the answer is on its way, and calls
    // refused() when it turns out a refusal.
    virtual bool take() = 0;
    // Lets go of what take() got.
    virtual void let_go() = 0;
    // Brings a screen that blanked or powered down before the hold back on,
    // as a person's input would; called right after take() worked. Nothing
    // for a way that only keeps the screen from going dark.
    virtual void wake() {}
    // What a person knows the way as, to say it was not found.
    virtual std::string name() const = 0;
    // Called when a take() that said true was refused after all.
    void on_refused(std::function<void()> refused) { m_refused = std::move(refused); }

protected:
    void refused() {
        if (m_refused) m_refused();
    }

private:
    std::function<void()> m_refused;
};

// Where the show stands, as far as the screen is concerned.
enum class ShowState { starting, holding, paused, box_open, ended };

// Keeps the screen awake while the show holds a picture and lets it go
// otherwise, by the first way that works, and wakes the screen by that way
// as each hold starts after another state (a pause, the box). Says once, through `say`, when no
// way works; tries them again at the next hold, as a desktop may have come
// up since.
class ScreenAwake {
public:
    using Say = std::function<void(std::string_view)>;
    ScreenAwake(std::vector<std::unique_ptr<AwakeWay>> ways, Say say);
    ~ScreenAwake();
    ScreenAwake(const ScreenAwake&) = delete;
    ScreenAwake& operator=(const ScreenAwake&) = delete;

    // Told at every change; the same state again does nothing.
    void set_state(ShowState state);
    bool awake() const { return m_holding != nullptr; }

private:
    // Takes the first way from `first` on that works, or says none did.
    void take_from(std::size_t first);
    void way_refused(AwakeWay* way);

    std::vector<std::unique_ptr<AwakeWay>> m_ways;
    Say m_say;
    AwakeWay* m_holding = nullptr;
    ShowState m_state = ShowState::starting;
    bool m_said = false;
};

// The ways this desktop may offer, in the order they are tried: the
// freedesktop screen saver service on the session bus, the desktop portal's
// inhibition, then the display server's own: on X11 its screen saver, whose
// suspension also holds power saving (DPMS) and ends with the player's
// connection however the player ends, for a screen without a desktop; on Wayland the
// compositor's idle inhibition for `window`, which must outlive the ways.
// The bus ways only when a session bus is named: none is ever started for
// them.
std::vector<std::unique_ptr<AwakeWay>> desktop_awake_ways(QWidget& window);

}  // namespace vimbra
