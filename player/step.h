#pragma once
// The step sequencer: one call per tick of Timer1 works through script lines
// until it has placed a picture, and holds the error ending, the one place
// where failures are caught.

#include "engine/host.h"

namespace vimbra {

inline constexpr int script_file_number = 1;

// One step. Starts sounds and passes over other lines on the way to the next
// picture line, loads and places that picture and sets Timer1 to its hold
// time. Any failure, reading past the last line included, takes the error
// ending. Nothing survives the call but what lives in the host.
void Timer1_Timer(Host& host);

// Reports the failure on standard error and in a message box, closes the
// script and ends the program: exit status 0 at the end of the script,
// 1 for any other failure.
void error_ending(Host& host, const Failure& failure);

// The report alone: "vimbra: PROMPT" on standard error, then the prompt in
// the message box, returning when the user dismisses it.
void report_failure(Host& host, const Failure& failure);

}  // namespace vimbra
