// The F1 help screen: the keys in a boxed window in the help colours.
#pragma once

namespace docpeek {

// The copyright line of the help box and of the text printed at exit.
extern const char* const VIEWER_COPYRIGHT;

// The help box's lines, ended by an empty string (the first five centred,
// the rest left-aligned after "#L").
const char* const* help_lines();

// Shows the help box titled " Help " (centre column 40, top row 4) until
// any key or mouse button, then waits until the buttons are released.
void show_help();

}  // namespace docpeek
