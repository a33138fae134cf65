#pragma once
// What a person asks of a show, whether by key, click or remote control.

namespace vimbra {

enum class KeyCommand {
    next,                // the hold ends at once
    back,                // the picture shown before this one
    first,               // the first picture of the script
    last,                // the last picture of the script
    type_digit,          // a digit of a picture's number, kept until Return or another key
    go_to_typed,         // the picture whose number was typed
    pause,               // pause, or resume with what was left of the hold
    play,                // resume a paused show; nothing otherwise
    pause_only,          // pause; nothing when paused already
    quit,                // as the window's close button
    toggle_full_screen,
    enter_full_screen,   // a presenter remote's start button
    leave_full_screen,   // and its stop button: nothing outside full screen
    blank_black,         // the screen black, or the picture back
    blank_white,         // the screen white, or the picture back
    start_over,          // the script read anew, the show from its first picture
    toggle_mark,         // the position and the hold left shown on the show, or not
};

}  // namespace vimbra
