// The viewer's screen around the text: title, byte count, column field,
// percentage and key bar, stand-alone (or zoomed) and in a host's panel.
//
// Stand-alone row 0: type title, the path in capitals shortened to fill
// 36 - title length columns, the column field at 40 (8 columns), the byte
// count at 48 (13 columns and " Bytes"), the percentage at 75. The key bar is the last
// row. In a panel the type title sits centred on the panel's top border
// and the name, byte count and percentage on its information row.
#pragma once
#include <cstdint>

#include "docpeek/viewer/viewer_state.h"

namespace docpeek {

// Title shown before the file name ("Text View: " ...).
const char* viewer_title(ViewerType type);

// `path` fitted into exactly `width` columns: padded with blanks, or when
// too long the drive and colon, "\..." and the path's last characters.
// `out` holds width + 1 bytes.
void fit_path_field(const char* path, int width, char* out);

// `value` right-aligned in `width` columns with `separator` between
// thousands, or `width` "?" when it does not fit. `out` holds width + 1.
void format_long(std::uint32_t value, int width, char separator, char* out);

// The percentage shown for a view: 100 at the end (or for an empty
// document), 0 at the start, else 100 * top / text end in 9 significant bits.
int view_percentage(std::uint32_t top, std::uint32_t end, std::uint32_t text_start,
                    std::uint32_t text_end);

// Title row (or panel border title and information row) with the path.
void draw_title_frame(const Viewer* viewer);
// Percentage and, on the full screen, the column field.
void draw_status(const Viewer* viewer);
// The ten key cells on the last screen row (stand-alone or zoomed only).
void draw_key_bar(const Viewer* viewer);
// Whether the window is the full screen (stand-alone or zoomed).
inline bool full_screen(const Viewer* viewer) { return !viewer->panel || viewer->zoomed; }

}  // namespace docpeek
