// Opening and closing the viewer's document, and the F8 viewer menu.
//
// open_document opens the file in the reader, decides its type and text
// area (detect.h), and draws the whole view; failures are told in the
// viewer's boxes. The menu lets the user force another filter; choosing
// the detected type again brings back the detected text area.
#pragma once

#include "docpeek/viewer/viewer_state.h"
#include "dos/error.h"

namespace docpeek {

// Opens `name` (a full DOS path, shown in the title) and draws the view.
// Returns 0, or -1 after telling the user ("Can't find the file", "Can't
// open the file"; nothing more for an error the critical-error dialog has
// already shown). A document already open is closed first.
[[nodiscard]] int open_document(Viewer* viewer, const char* name);

// Tells in the viewer's box why `name` did not open with DOS error `err`:
// "Can't find the file" for a missing file, folder or drive, nothing for
// a critical error (its dialog has been answered), else "Can't open the
// file" with a beep.
void tell_open_failure(const char* name, dos::Error err);

// The cause of a failed opening in a few words for the terminal ("file
// not found", "is a directory" ...), from the viewer's open_error and
// path_unformed; `path` is the name that failed.
const char* open_failure_cause(const Viewer* viewer, const char* path);

// Closes the document and resets hex off, wrap on, width 80, tab width 8.
void close_document(Viewer* viewer);

// Draws title, text from the top line, status and key bar.
void draw_whole_view(Viewer* viewer);

// The menu's rows, in order, and the type each selects (the last row is
// Text with the hex display).
constexpr int VIEWER_MENU_ROWS = 7;
constexpr int VIEWER_MENU_ROW_WIDTH = 25;
constexpr int VIEWER_MENU_HEX_ROW = 6;
extern const char* const VIEWER_MENU_NAMES[VIEWER_MENU_ROWS];
ViewerType viewer_menu_type(int row);

// The row the menu starts on for a document: the first of the first six
// rows whose type is the current one, else the first.
int viewer_menu_initial_row(const Document* doc);

// Applies a menu choice: type, hex, wrap and width, and the text area
// (the detected one when the detected type is chosen again). Does not draw.
void apply_viewer_choice(Viewer* viewer, int row);

// F8: shows the " Select Viewer " menu; on a choice applies it and redraws
// the whole view from the top line. Esc changes nothing.
void viewer_menu(Viewer* viewer);

}  // namespace docpeek
