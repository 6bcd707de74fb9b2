/*
 * Shows the viewer's key summary from one constant table of text lines. show_help fills a
 * BoxRecord with that table and passes it to the toolkit's box, while help_lines hands the same
 * table to other callers, so both give the same text.
 */
#include "docpeek/viewer/help_screen.h"

#include "docpeek/toolkit/box.h"
#include "docpeek/toolkit/mouse.h"

namespace docpeek {

// The help table repeats this text as its own literal, so a change here must be made there too.
const char* const VIEWER_COPYRIGHT = "Copyright (C) 2026 the docpeek developers";

namespace {

// The arrows are the code-page-437 glyphs 1Bh, 1Ah, 18h and 19h.
const char* const HELP_LINES[] = {
    " ",
    "The Tolvane Word Processer Viewer, Version 3.0",
    "Copyright (C) 2026 the docpeek developers",  // VIEWER_COPYRIGHT
    "December 2026, written by the docpeek team",
    " ",
    "#L",
    " CURSOR MOVEMENT:             FUNCTION KEYS:",
    "  Char Left   ^S  or  " "\x1B" "        F1   Help",
    "  Char right  ^D  or  " "\x1A" "        F2   Toggle Wrap Mode",
    "  Line up     ^E  or  " "\x18" "        F4   Toggle Hex/ASCII Mode",
    "  Line down   ^X  or  " "\x19" "        F8   Change Viewer type",
    "  Page up     ^R  or  Pg Up    F7   Search for text",
    "  Page down   ^C  or  Pg Dn    Shft-F7  Continue Search",
    "  Top of file  Home            F10  Quit (or Esc)",
    "  End of file  End",
    "  40 columns   Ctrl-" "\x1B" "  Ctrl-" "\x1A" "  (or ^A  ^F)",
    " ",
    " MOUSE: a click in the top or bottom third scrolls a line, at the",
    "  sides a column; the wheel scrolls 3 lines; click the key bar.",
    " ",
    "",
};

}  // namespace

const char* const* help_lines() { return HELP_LINES; }

void show_help() {
  BoxRecord record;
  record.centre_column = 40;
  record.top_row = 2;
  record.flags = BOX_CENTRE_LINES;
  record.title = " Help ";
  // No count goes with the table: the empty string ends it, so a blank row inside it has to be "
  // ".
  record.lines = HELP_LINES;
  record.colours = COLOURS_HELP;
  (void)help_box(record);
  // A button still held here would be taken by the event loop as a new click and scroll the view
  // or press a key-bar cell.
  mouse_wait_release();
}

}  // namespace docpeek
