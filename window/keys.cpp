/*
 * Turns a person's keys, mouse buttons and wheel into show commands, and describes them for
 * --help. Two constant tables hold the bindings. The lookups scan a table and return the first row
 * that matches. key_name and key_help render the same rows as text, so the help always follows the
 * tables. WheelSteps keeps one running total between calls, and with_digit builds up a typed
 * picture number.
 */
#include "window/keys.h"

#include <QKeySequence>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <vector>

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
    {Qt::Key_End, Qt::NoModifier, last},
    {Qt::Key_0, Qt::NoModifier, type_digit},
    {Qt::Key_1, Qt::NoModifier, type_digit},
    {Qt::Key_2, Qt::NoModifier, type_digit},
    {Qt::Key_3, Qt::NoModifier, type_digit},
    {Qt::Key_4, Qt::NoModifier, type_digit},
    {Qt::Key_5, Qt::NoModifier, type_digit},
    {Qt::Key_6, Qt::NoModifier, type_digit},
    {Qt::Key_7, Qt::NoModifier, type_digit},
    {Qt::Key_8, Qt::NoModifier, type_digit},
    {Qt::Key_9, Qt::NoModifier, type_digit},
    {Qt::Key_Return, Qt::NoModifier, go_to_typed},
    {Qt::Key_Enter, Qt::NoModifier, go_to_typed},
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
    {Qt::Key_R, Qt::ControlModifier, start_over},
    {Qt::Key_I, Qt::NoModifier, toggle_mark},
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

// key_help names the left button "left" and any other button "right click", so a row for another
// button needs its own name there.
constexpr auto clicks = std::to_array<ClickBinding>({
    {Qt::LeftButton, next},
    {Qt::RightButton, back},
});

// What each command does, for --help. A new command fails the build here
// until it is described.
std::string_view help_of(KeyCommand command) {
    switch (command) {
        case next: return "next picture now";
        case back: return "the picture before";
        case first: return "the first picture";
        case last: return "the last picture";
        case type_digit: return "a picture's number, counted among the picture lines from 1";
        case go_to_typed: return "go to the picture numbered (past the last: the last)";
        case pause: return "pause, sounds too, and resume";
        case play: return "resume a paused show";
        case pause_only: return "pause";
        case quit: return "quit";
        case toggle_full_screen: return "full screen on and off";
        case enter_full_screen: return "full screen on";
        case leave_full_screen: return "leave full screen";
        case blank_black: return "screen black, and back";
        case blank_white: return "screen white, and back";
        case start_over: return "start over from the script as it now stands";
        case toggle_mark: return "the position and the time left in a corner, on and off";
    }
    // Reached only for a value outside the enum; that line of help then shows no description.
    return {};
}

}  // namespace

// The span views a static constexpr array, so it stays valid for the whole program.
std::span<const KeyBinding> key_bindings() { return bindings; }

std::span<const ClickBinding> click_bindings() { return clicks; }

std::optional<KeyCommand> command_for_click(Qt::MouseButton button) {
    // A linear scan in table order; a button not listed gives nullopt.
    for (const ClickBinding& click : clicks) {
        if (click.button == button) return click.command;
    }
    return std::nullopt;
}

// Modifiers come first, in the fixed order Ctrl, Alt, Shift: {Key_W, Control} gives "Ctrl+W", and
// {Key_W, none} gives "w".
std::string key_name(const KeyBinding& binding) {
    std::string name;
    if (binding.modifiers & Qt::ControlModifier) name += "Ctrl+";
    if (binding.modifiers & Qt::AltModifier) name += "Alt+";
    if (binding.modifiers & Qt::ShiftModifier) name += "Shift+";
    const int key = binding.key;
    // Qt's Key_A to Key_Z are consecutive codes, so the offset from Key_A picks the letter: Key_N
    // is 13 past Key_A, which gives 'n'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // A letter alone is the letter typed; with Ctrl, as keyboards print it.
        name += char((binding.modifiers == Qt::NoModifier ? 'a' : 'A') + (key - Qt::Key_A));
        return name;
    }
    // These three get our spelled-out names in place of Qt's portable text for them.
    switch (key) {
        case Qt::Key_PageDown: return name + "Page Down";
        case Qt::Key_PageUp: return name + "Page Up";
        case Qt::Key_Escape: return name + "Escape";
        default: break;
    }
    // Any other key takes Qt's portable name, such as "Space" or "F11".
    return name + QKeySequence(key).toString(QKeySequence::PortableText).toStdString();
}

std::string key_help() {
    struct Line {
        KeyCommand command;
        std::string keys;
    };
    std::vector<Line> lines;
    // Returns a reference into `lines`. A later push_back may move the vector, so each caller uses
    // its reference before the next call. Lines come in the order each command first appears, keys
    // before clicks, and a command with no binding gets no line.
    auto line_of = [&lines](KeyCommand command) -> std::string& {
        for (Line& line : lines) {
            if (line.command == command) return line.keys;
        }
        lines.push_back({command, {}});
        return lines.back().keys;
    };
    for (const KeyBinding& binding : bindings) {
        std::string& keys = line_of(binding.command);
        keys += (keys.empty() ? "" : ", ") + key_name(binding);
    }
    for (const ClickBinding& click : clicks) {
        std::string& keys = line_of(click.command);
        keys += std::string(keys.empty() ? "" : ", ") + (click.button == Qt::LeftButton ? "left" : "right") + " click";
    }
    // next and back already have lines from the key table, so the separator is always needed here.
    line_of(next) += ", wheel down";
    line_of(back) += ", wheel up";
    std::size_t width = 0;
    // The widest key list sets the column: each description starts four spaces after it.
    for (const Line& line : lines) width = std::max(width, line.keys.size());
    std::string help;
    for (const Line& line : lines) {
        // With width 20, a 10-character key list is padded with 14 spaces.
        help += "  " + line.keys + std::string(width - line.keys.size() + 4, ' ');
        help += help_of(line.command);
        help += '\n';
    }
    return help;
}

// A notch up (+120) returns -1. Three touchpad deltas of -40 return 0, 0 and then 1.
int WheelSteps::add(QPoint angle_delta) {
    constexpr int notch = 120;
    // Down and right read as negative; a wheel tilted and turned at once
    // goes by its larger turn.
    int delta = std::abs(angle_delta.y()) >= std::abs(angle_delta.x()) ? angle_delta.y() : angle_delta.x();
    // Leftover from the other direction is dropped, so a reversal needs a full notch of its own.
    if ((delta > 0 && m_pending < 0) || (delta < 0 && m_pending > 0)) m_pending = 0;
    m_pending += delta;
    // Division truncates toward zero, so the remainder keeps its sign: -250 gives 2 steps and
    // leaves -10 pending.
    int steps = -(m_pending / notch);
    m_pending %= notch;
    return steps;
}

long with_digit(long typed, int digit) {
    constexpr long most = std::numeric_limits<long>::max();
    // typed*10+digit fits exactly when typed <= (max-digit)/10. Once saturated, typed stays above
    // that bound, so every further digit keeps max.
    if (typed > (most - digit) / 10) return most;
    return typed * 10 + digit;
}

std::optional<KeyCommand> command_for_key(int key, Qt::KeyboardModifiers modifiers) {
    // Without this, keypad keys carry KeypadModifier and would match no row, since the match below
    // needs the modifiers to be equal.
    modifiers &= ~Qt::KeypadModifier;
    // The modifiers must match exactly: Shift+Space, for one, gives no command.
    for (const KeyBinding& binding : bindings) {
        if (binding.key == key && binding.modifiers == modifiers) return binding.command;
    }
    return std::nullopt;
}

}  // namespace vimbra
