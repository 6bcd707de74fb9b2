// The toolkit's state in one record: the screen output, the colour sets,
// the mouse and the critical-error handler's state. A program makes one
// record, hands it over once at start (use_toolkit_state) and may look
// into it; every toolkit operation works on the record in use. Without a
// record of the program's the toolkit uses one of its own. The Ctrl-Break
// flag is not in it: an interrupt sets it (break_flag.h).
#pragma once

#include "docpeek/toolkit/colours.h"
#include "docpeek/toolkit/critical.h"
#include "docpeek/toolkit/mouse.h"
#include "docpeek/toolkit/screen.h"

namespace docpeek {

struct ToolkitState {
  ScreenOutput output;
  ColourState colours;
  MouseState mouse;
  CriticalState critical;
};

// The record in use.
ToolkitState& toolkit_state();

// Makes `state` the record in use (nullptr: the toolkit's own again).
// REQUIRES: no box open and the critical-error handler not installed, as
// both keep parts of the screen and of DOS in the record.
void use_toolkit_state(ToolkitState* state);

}  // namespace docpeek
