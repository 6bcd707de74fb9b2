#include "docpeek/toolkit/mouse.h"

#include "docpeek/toolkit/keys.h"
#include "dos/screen/keyboard.h"
#include "dos/screen/mouse.h"
#include "tests/docpeek/toolkit/toolkit_fixture.h"

namespace docpeek {
namespace {

using MouseTest = ToolkitTest;

TEST_F(MouseTest, ShowCounterDrivesTheDriverCursor) {
  EXPECT_EQ(mouse_state_record().show_counter, 0);
  EXPECT_LT(dos::mouse_show_counter(), 0) << "hidden after reset";
  mouse_show();
  EXPECT_EQ(dos::mouse_show_counter(), 0) << "shown at 1";
  mouse_show();
  mouse_hide();
  EXPECT_EQ(dos::mouse_show_counter(), 0) << "still shown at 1";
  mouse_hide();
  EXPECT_LT(dos::mouse_show_counter(), 0) << "hidden at 0";
  mouse_hide();
  mouse_show();
  EXPECT_LT(dos::mouse_show_counter(), 0) << "counter -1 back to 0 stays hidden";
}

TEST_F(MouseTest, StateInCellsAndTheSwapFlag) {
  dos::script_mouse(12, 7, 1);
  (void)key_available();
  int c, r, b;
  mouse_state(&c, &r, &b);
  EXPECT_EQ(c, 12);
  EXPECT_EQ(r, 7);
  EXPECT_EQ(b, BUTTONS_LEFT);
  mouse_take_over(true, true, 0);
  mouse_state(&c, &r, &b);
  EXPECT_EQ(b, BUTTONS_RIGHT) << "swapped";
  dos::script_mouse(12, 7, 3);
  (void)key_available();
  mouse_state(&c, &r, &b);
  EXPECT_EQ(b, BUTTONS_BOTH) << "both stay both";
  mouse_take_over(false, false, 0);
  mouse_state(&c, &r, &b);
  EXPECT_EQ(b, 0) << "no mouse, no buttons";
}

TEST_F(MouseTest, WaitInputGivesKeysClicksAndBothAsEsc) {
  MouseClick click;
  dos::script_key(0x3B00);
  EXPECT_EQ(wait_input(&click), KEY_F1);
  dos::script_mouse(30, 4, 2);
  dos::script_mouse(31, 4, 2);  // dragged while held
  dos::script_mouse(31, 4, 0);
  EXPECT_EQ(wait_input(&click), INPUT_CLICK);
  EXPECT_EQ(click.column, 30) << "the cell of the press";
  EXPECT_EQ(click.row, 4);
  EXPECT_EQ(click.buttons, BUTTONS_RIGHT);
  dos::script_mouse(5, 5, 1);
  dos::script_mouse(5, 5, 3);
  dos::script_mouse(5, 5, 2);
  dos::script_mouse(5, 5, 0);
  EXPECT_EQ(wait_input(&click), KEY_ESC) << "both buttons together";
  EXPECT_EQ(dos::script_overruns(), 0);
  EXPECT_EQ(mouse_state_record().show_counter, 0) << "shown while waiting, hidden after";
}

// Boxes and menus wait for input asleep: a minute without input costs a
// few requests, not one every 10 ms.
TEST_F(MouseTest, WaitingSleepsUntilInput) {
  dos::script_mouse(5, 5, 0);  // pointer motion only
  dos::script_elapse(60000);
  dos::script_wheel(2);        // no use in a box; taken out on the way
  dos::script_elapse(60000);
  dos::script_key(0x1E61);
  const int before = dos::screen_input_requests();
  MouseClick click;
  EXPECT_EQ(wait_input(&click), 'a');
  EXPECT_LE(dos::screen_input_requests() - before, 12);
  EXPECT_EQ(dos::script_overruns(), 0);
  EXPECT_EQ(dos::mouse_take_wheel(), 0);

  // A size change while a box waits is kept for the program; the wait
  // still sleeps.
  dos::script_resize(80, 40);
  dos::script_elapse(60000);
  dos::script_key(0x3062);
  const int again = dos::screen_input_requests();
  EXPECT_EQ(wait_input(&click), 'b');
  EXPECT_LE(dos::screen_input_requests() - again, 12);
  EXPECT_TRUE(take_screen_size_change());
  EXPECT_EQ(screen_rows(), 40);
  EXPECT_FALSE(take_screen_size_change()) << "once";
}

// A press and its release that come in one read (as a quick click does
// through a terminal) are a click at once, not after the next input.
TEST_F(MouseTest, ClickWhoseReleaseCameWithItsPressIsTakenAtOnce) {
  dos::script_bytes("\x1b[<0;8;4M\x1b[<0;8;4m");
  dos::script_elapse(60000);
  dos::script_key(0x1E61);
  const std::uint64_t start = dos::monotonic_ms();
  MouseClick click;
  EXPECT_EQ(wait_input(&click), INPUT_CLICK);
  EXPECT_EQ(click.column, 7);
  EXPECT_EQ(click.row, 3);
  EXPECT_EQ(click.buttons, BUTTONS_LEFT);
  EXPECT_EQ(dos::monotonic_ms(), start) << "no wait for more input";
  EXPECT_EQ(read_key(), 'a');
  dos::script_bytes("\x1b[<0;8;4M\x1b[<0;8;4m");
  dos::script_elapse(60000);
  dos::script_key(0x1E61);
  EXPECT_FALSE(key_available()) << "the click's reports, no key";
  const std::uint64_t again = dos::monotonic_ms();
  mouse_wait_release();
  EXPECT_EQ(dos::monotonic_ms(), again) << "released already: no wait";
  EXPECT_EQ(read_key(), 'a');
}

}  // namespace
}  // namespace docpeek
