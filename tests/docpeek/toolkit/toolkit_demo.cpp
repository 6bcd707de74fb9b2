// A tiny program over the toolkit for the terminal test: a screen in the
// viewer's colours, a message box, a list menu and an input box. It writes the results
// to the file named by its argument once the screen is closed.
#include <cstdio>

#include "docpeek/toolkit/box.h"
#include "docpeek/toolkit/colours.h"
#include "docpeek/toolkit/mouse.h"
#include "docpeek/toolkit/screen.h"
#include "dos/codepage.h"
#include "dos/program.h"
#include "dos/screen/video.h"

namespace {

int display_mode_of_host() {
  switch (dos::display_kind()) {
    case dos::DISPLAY_MONO: return docpeek::DISPLAY_MODE_MONO;
    case dos::DISPLAY_BW: return docpeek::DISPLAY_MODE_BW;
    default: return docpeek::DISPLAY_MODE_COLOUR;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace docpeek;
  dos::init_program(argc, argv, dos::CODE_PAGE_437);
  if (video_start() != dos::DOS_OK) return 1;
  // The display is known once the screen is open (the terminal may lack colours).
  select_display_mode(display_mode_of_host());
  bool mouse = mouse_reset();
  mouse_show();
  clear_area(0, 0, SCREEN_COLUMNS - 1, screen_rows() - 1);
  go_to(0, 0);
  set_attribute(current_colours().highlight);
  put_string(" Toolkit demo");
  clear_to_end_of_row();
  // Rows 1 and 2: one cell in each attribute 00h-7Fh, for the colour check.
  for (int a = 0; a < 0x80; ++a) {
    go_to(a % SCREEN_COLUMNS, 1 + a / SCREEN_COLUMNS);
    set_attribute(static_cast<std::uint8_t>(a));
    put_repeat('A', 1);
  }
  set_attribute(current_colours().normal);

  static const char* const labels[] = {"Ok", "Cancel"};
  static const ButtonSet buttons = {labels, 2};
  const char* lines[] = {"A message box", "%s1", " ", ""};
  BoxArg arg = box_text(mouse ? "with a mouse" : "without a mouse");
  BoxRecord message;
  message.centre_column = 40;
  message.top_row = 3;
  message.flags = BOX_CENTRE_LINES;
  message.title = " Demo ";
  message.lines = lines;
  message.buttons = &buttons;
  int answer = message_box(message, &arg, 1);

  static const char rows[] =
      "   First            "
      "   Second           "
      "   Third            "
      "   Fourth           ";
  ListRecord list = {rows, 20, 4, 0};
  const char* no_lines[] = {""};
  BoxRecord menu;
  menu.title = " Menu ";
  menu.flags = BOX_CENTRE_VERTICAL;
  menu.lines = no_lines;
  int chosen = list_menu(menu, list, 0);

  char text[41] = "old";
  const char* input_lines[] = {"Search for the string", "%40t1", ""};
  BoxArg field = box_field(text, sizeof text);
  BoxRecord input;
  input.centre_column = 40;
  input.top_row = 8;
  input.flags = BOX_CENTRE_LINES;
  input.title = " View ";
  input.lines = input_lines;
  int typed = input_box(input, &field, 1);

  mouse_hide();
  video_stop();
  if (argc > 1) {
    std::FILE* f = std::fopen(argv[1], "w");
    if (f) {
      std::fprintf(f, "message=%d menu=%d input=%d text=%s\n", answer, chosen, typed, text);
      std::fclose(f);
    }
  }
  return 0;
}
