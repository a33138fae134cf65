#include "host/keys.h"

#include <array>

namespace vimbra {
namespace {

using enum KeyCommand;

// Presenter remotes send Page Down and Page Up: they work with no set-up.
// Their blank-screen button sends b or '.', and their start button F5 and
// Escape in turn, so Escape never quits.
constexpr auto bindings = std::to_array<KeyBinding>({
    {Qt::Key_Space, Qt::NoModifier, next},
    {Qt::Key_Right, Qt::NoModifier, next},
    {Qt::Key_Down, Qt::NoModifier, next},
    {Qt::Key_PageDown, Qt::NoModifier, next},
    {Qt::Key_N, Qt::NoModifier, next},
    {Qt::Key_Left, Qt::NoModifier, back},
    {Qt::Key_Up, Qt::NoModifier, back},
    {Qt::Key_PageUp, Qt::NoModifier, back},
    {Qt::Key_Backspace, Qt::NoModifier, back},
    {Qt::Key_Home, Qt::NoModifier, first},
    {Qt::Key_P, Qt::NoModifier, pause},
    {Qt::Key_Q, Qt::NoModifier, quit},
    {Qt::Key_Q, Qt::ControlModifier, quit},
    {Qt::Key_W, Qt::ControlModifier, quit},
    {Qt::Key_F11, Qt::NoModifier, toggle_full_screen},
    {Qt::Key_F, Qt::NoModifier, toggle_full_screen},
    {Qt::Key_F5, Qt::NoModifier, enter_full_screen},
    {Qt::Key_Escape, Qt::NoModifier, leave_full_screen},
    {Qt::Key_B, Qt::NoModifier, blank_black},
    {Qt::Key_Period, Qt::NoModifier, blank_black},
    {Qt::Key_W, Qt::NoModifier, blank_white},
    {Qt::Key_Comma, Qt::NoModifier, blank_white},
    // The keyboard's media keys. A keyboard's one play/pause key reaches X11
    // and Wayland as XF86AudioPlay, which Qt calls Key_MediaPlay: it must
    // pause too.
    {Qt::Key_MediaPlay, Qt::NoModifier, pause},
    {Qt::Key_MediaTogglePlayPause, Qt::NoModifier, pause},
    {Qt::Key_MediaPause, Qt::NoModifier, pause_only},
    {Qt::Key_MediaNext, Qt::NoModifier, next},
    {Qt::Key_MediaPrevious, Qt::NoModifier, back},
    {Qt::Key_MediaStop, Qt::NoModifier, quit},
});

}  // namespace

std::span<const KeyBinding> key_bindings() { return bindings; }

std::optional<KeyCommand> command_for_key(int key, Qt::KeyboardModifiers modifiers) {
    modifiers &= ~Qt::KeypadModifier;
    for (const KeyBinding& binding : bindings) {
        if (binding.key == key && binding.modifiers == modifiers) return binding.command;
    }
    return std::nullopt;
}

}  // namespace vimbra
