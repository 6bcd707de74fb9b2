// Arbitrary bytes shown on the in-memory screen under a chosen type and
// moved through with every scrolling command and the viewer menu's
// choices. Overruns are the sanitizers' to find; a view that leaves the
// document's text area aborts.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "docpeek/toolkit/colours.h"
#include "docpeek/toolkit/screen.h"
#include "docpeek/viewer/detect.h"
#include "docpeek/viewer/open_document.h"
#include "docpeek/viewer/scroll.h"
#include "docpeek/viewer/view_screen.h"
#include "dos/file.h"
#include "fuzz/scratch_drive.h"
#include "dos/screen/test_screen.h"

namespace {

using namespace docpeek;

std::string g_dir;
std::unique_ptr<Viewer> g_viewer;

void check(const Viewer* viewer) {
  if (viewer->lines.base < 0 || viewer->lines.base >= viewer->text_rows) {
    std::fprintf(stderr, "scroll fuzz: line table base out of range\n");
    std::abort();
  }
  if (viewer->scroll_column < 0 || viewer->scroll_column > MAX_SCROLL_COLUMN) {
    std::fprintf(stderr, "scroll fuzz: scroll column out of range\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = fuzz::scratch_drive("dpsf", 'F');
  dos::use_memory_screen(25, 0);
  if (video_start() != 0) std::abort();
  select_display_mode(DISPLAY_MODE_COLOUR);
  g_viewer = std::make_unique<Viewer>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Byte 0: type and flags; bytes 1-16: the moves; the rest: the file.
  if (size < 17 || size > (1u << 18)) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t* moves = data + 1;
  {
    std::ofstream out(g_dir + "/IN.BIN", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 17), static_cast<std::streamsize>(size - 17));
  }
  Viewer* viewer = g_viewer.get();
  *viewer = Viewer{};
  viewer->screen_rows = screen_rows();
  set_full_window(viewer);
  viewer->panel = true;  // no "Reading" box, no waiting for keys
  viewer->zoomed = true;
  if (open_document(viewer, "F:\\IN.BIN") != 0) return 0;
  Document* doc = &viewer->doc;
  if ((mode & 0x80) != 0) {
    apply_viewer_choice(viewer, mode % VIEWER_MENU_ROWS);
    draw_whole_view(viewer);
  }
  check(viewer);
  for (int i = 0; i < 16; ++i) {
    switch (moves[i] % 10) {
      case 0: line_down(viewer); break;
      case 1: line_up(viewer); break;
      case 2: page_down(viewer); break;
      case 3: page_up(viewer); break;
      case 4: go_end(viewer); break;
      case 5: go_top(viewer); break;
      case 6: scroll_columns(viewer, (moves[i] & 0x10) ? 40 : 1); break;
      case 7: scroll_columns(viewer, (moves[i] & 0x10) ? -40 : -1); break;
      case 8:
        apply_viewer_choice(viewer, (moves[i] >> 4) % VIEWER_MENU_ROWS);
        draw_whole_view(viewer);
        break;
      case 9:
        doc->wrap = !doc->wrap;
        doc->line_width = doc->wrap ? LINE_WIDTH_WRAP : LINE_WIDTH_NOWRAP;
        reposition_and_redraw(viewer);
        break;
    }
    draw_status(viewer);
    check(viewer);
  }
  close_document(viewer);
  return 0;
}
