#pragma once
// The keys a person at the show presses, as data: one row per key.

#include <QPoint>
#include <Qt>
#include <optional>
#include <span>
#include <string>

#include "engine/command.h"

namespace vimbra {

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

// Turns the mouse wheel into steps of the show: one per notch (120 eighths
// of a degree), a touchpad's small deltas added up until they make one.
class WheelSteps {
public:
    // The steps that `angle_delta` completes: above 0 on (down or right),
    // below 0 back (up or left). A turn the other way starts afresh.
    int add(QPoint angle_delta);

private:
    int m_pending = 0;
};

// The number typed so far with `digit` (0 to 9) after it; one too large
// for a long stays the largest, which goes to the last picture anyway.
long with_digit(long typed, int digit);

}  // namespace vimbra
