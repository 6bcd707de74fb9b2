// The toolkit's state lives in the record in use: two records keep their
// colours, cursor, mouse counter and last-error word apart.
#include "docpeek/toolkit/toolkit_state.h"

#include <gtest/gtest.h>

#include "dos/screen/test_screen.h"
#include "dos/screen/video.h"

namespace docpeek {
namespace {

// The test gives the first record values that differ from a fresh one: mono display, one pushed
// colour set, cursor at 10,5 and error 2. It then works in the second record and switches back, so
// a value held outside the records would show up as a change.
TEST(ToolkitState, EachRecordKeepsItsOwnState) {
  dos::use_memory_screen(25);
  ToolkitState first, second;
  use_toolkit_state(&first);
  ASSERT_EQ(video_start(), dos::DOS_OK);
  select_display_mode(DISPLAY_MODE_MONO);
  push_colours(COLOURS_ERROR);
  go_to(10, 5);
  set_last_error(2);

  use_toolkit_state(&second);
  ASSERT_EQ(video_start(), dos::DOS_OK);
  EXPECT_EQ(display_mode(), DISPLAY_MODE_COLOUR) << "a fresh record starts in colour";
  EXPECT_EQ(current_attribute(), 0x1B);
  go_to(1, 2);
  EXPECT_EQ(last_error(), 0);

  use_toolkit_state(&first);
  EXPECT_EQ(display_mode(), DISPLAY_MODE_MONO);
  EXPECT_EQ(current_attribute(), colour_set(DISPLAY_MODE_MONO, COLOURS_ERROR).normal);
  EXPECT_EQ(cursor_column(), 10);
  EXPECT_EQ(cursor_row(), 5);
  EXPECT_EQ(last_error(), 2);
  EXPECT_EQ(first.colours.depth, 1) << "the record is the program's to look into";
  // The pop acts on the record in use, so the depth of the first drops from 1 to 0, while the
  // second still has column 1 from its go_to(1, 2).
  pop_colours();
  EXPECT_EQ(first.colours.depth, 0);
  EXPECT_EQ(second.output.column, 1);

  // Both records are locals of this test, so the toolkit must stop pointing at them before they go
  // out of scope.
  use_toolkit_state(nullptr);
  EXPECT_EQ(&toolkit_state(), &toolkit_state());
  EXPECT_NE(&toolkit_state(), &first) << "the toolkit's own record again";
  video_stop();
}

}  // namespace
}  // namespace docpeek
