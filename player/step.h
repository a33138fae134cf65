#pragma once
// The step: one call per tick of the step timer works through script lines
// until it has placed a picture. Its error ending is the one place where a
// show's failures are caught.

#include "engine/host.h"

namespace vimbra {

// One step. Starts sounds and passes over other lines on the way to the next
// picture line, loads and places that picture and sets the step timer to its
// hold time. Any failure, reading past the last line included, takes the
// error ending. Nothing survives the call but what lives in the host.
void play_step(Host& host);

// Reports the failure on standard error and in a message box, closes the
// script and quits: exit status 0 at the end of the script, 1 for any other
// failure.
void error_ending(Host& host, const Failure& failure);

// The report alone: "vimbra: PROMPT" on standard error, then the prompt in
// the message box, returning when the user dismisses it.
void report_failure(Host& host, const Failure& failure);

}  // namespace vimbra
