#pragma once
// The keys a person at the show presses, as data: one row per key.

#include <Qt>
#include <optional>
#include <span>
#include <string>

namespace vimbra {

enum class KeyCommand {
    next,                // the hold ends at once
    back,                // the picture shown before this one
    first,               // the first picture of the script
    pause,               // pause, or resume with what was left of the hold
    play,                // resume a paused show; nothing otherwise
    pause_only,          // pause; nothing when paused already
    quit,                // as the window's close button
    toggle_full_screen,
    enter_full_screen,   // a presenter remote's start button
    leave_full_screen,   // and its stop button: nothing outside full screen
    blank_black,         // the screen black, or the picture back
    blank_white,         // the screen white, or the picture back
};

struct KeyBinding {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    KeyCommand command;
};

std::span<const KeyBinding> key_bindings();

struct ClickBinding {
    Qt::MouseButton button;
    KeyCommand command;
};

// The mouse buttons that give commands, as data beside the keys.
std::span<const ClickBinding> click_bindings();

// The command of a click of `button`; nothing for other buttons.
std::optional<KeyCommand> command_for_click(Qt::MouseButton button);

// A key as the README, the manual and --help name it: "Space", "Page Down",
// "n", "Ctrl+Q"; Qt's own name for keys without one of ours.
std::string key_name(const KeyBinding& binding);

// The keys and clicks of each command, one line each in the order of the
// table, with what the command does: the "Keys during a show" of --help.
std::string key_help();

// The command of a key pressed with these modifiers; the keypad's own
// modifier is ignored, so its arrows work as the others do.
std::optional<KeyCommand> command_for_key(int key, Qt::KeyboardModifiers modifiers);

}  // namespace vimbra
