// Saving the screen under the viewer and giving it back: the cells of all
// rows of the window height, the cursor position and its shape. The cursor
// is hidden while the viewer owns the screen.
#pragma once

#include "docpeek/viewer/viewer_state.h"

namespace docpeek {

void save_screen(Viewer* viewer);
// Restores what save_screen kept; nothing when nothing was saved.
void restore_screen(Viewer* viewer);

}  // namespace docpeek
