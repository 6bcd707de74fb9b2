// Opening documents (detection, failure boxes, the first screen) and the
// F8 viewer menu.
#include "docpeek/viewer/open_document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "docpeek/viewer/scroll.h"
#include "docpeek/viewer/screen_save.h"
#include "dos/screen/test_screen.h"
#include "dos/test_faults.h"
#include "tests/docpeek/viewer/viewer_test_util.h"

namespace docpeek {
namespace {

// BIOS key words: the scan code in the high byte, the ASCII code in the low one. Enter is 1C with
// 0D; keys without a character, such as Down, have 00 there.
constexpr std::uint16_t BIOS_ENTER = 0x1C0D;
constexpr std::uint16_t BIOS_ESC = 0x011B;
constexpr std::uint16_t BIOS_DOWN = 0x5000;
constexpr std::uint16_t BIOS_END = 0x4F00;

// Least significant byte first: 200 gives C8 00 00 00. The shift binds tighter than the mask, so
// each byte is shifted down and then cut to 8 bits.
std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
  return s;
}

// Opens a document on a 25-row test screen and takes both down again. The document is closed
// before the screen ends, and the drive, declared first, goes last. The outcome is kept in result,
// so that each test can stop on it with ASSERT, which a constructor can't use.
struct Opened {
  test::TempDrive drive;
  std::unique_ptr<Viewer> viewer;
  int result = -1;
  Opened(const std::string& bytes, const char* name = "DOC.TXT") {
    viewer = test::make_screen_viewer(25);
    std::string path = drive.write(name, bytes);
    result = open_document(viewer.get(), path.c_str());
  }
  ~Opened() {
    close_document(viewer.get());
    test::end_screen();
  }
  Viewer* v() { return viewer.get(); }
};

TEST(OpenDocument, DetectsAndDrawsTheFirstScreen) {
  // The signature, the offset and 8 zero bytes make 16 bytes, the very offset stored in them, so
  // the text begins right behind the header. Changing the header's length means changing that
  // number too.
  std::string wp5 = "\xFFWPC" + le32(16) + std::string(8, '\0') + "Hello there\r" + "second";
  Opened d(wp5);
  ASSERT_EQ(d.result, 0);
  EXPECT_TRUE(d.v()->doc.open);
  EXPECT_EQ(d.v()->doc.type, VIEWER_WORDPERFECT5);
  EXPECT_EQ(d.v()->doc.text_start, 16u);
  EXPECT_EQ(d.v()->top, 16u);
  EXPECT_EQ(test::screen_text(0).substr(0, 18), "WordPerfect View: ");
  EXPECT_EQ(test::screen_text(1).substr(0, 12), "Hello there ");
  EXPECT_EQ(test::screen_text(2).substr(0, 7), "second ");
  EXPECT_EQ(test::screen_text(24).substr(0, 7), "1Help  ");
  // The "Reading the file" box is gone.
  for (int r = 0; r < 25; ++r) EXPECT_EQ(test::screen_text(r).find("Reading"), std::string::npos);
}

TEST(OpenDocument, EmptyAndLineFeedTextFiles) {
  {
    Opened d("");
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.v()->doc.type, VIEWER_TEXT);
    EXPECT_EQ(test::screen_text(0).substr(75, 4), "100%");
    EXPECT_EQ(test::screen_text(1), std::string(80, ' '));
  }
  {
    // LF-only lines with a WordPerfect 4.2 code (no UTF-8) are taken as
    // WordPerfect 4.2 by the statistical test.
    std::string lf;
    // C3 opens a two-byte UTF-8 sequence and needs a byte from 80 to BF next. 08 is not one, so
    // the text can't pass as UTF-8.
    for (int i = 0; i < 20; ++i) lf += "plain\xC3\x08\xC3 line\n";
    Opened d(lf);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.v()->doc.type, VIEWER_WORDPERFECT4);
    EXPECT_EQ(test::screen_text(2).substr(0, 11), "plain line ");
  }
}

TEST(OpenDocument, Utf8TextShowsEveryLineDecoded) {
  // 30 LF lines with one accented word on line 5.
  std::string text;
  for (int i = 1; i <= 30; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, i == 5 ? "line %02d caf\xC3\xA9\n" : "line %02d\n", i);
    text += line;
  }
  Opened d(text);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.v()->doc.type, VIEWER_TEXT);
  EXPECT_TRUE(d.v()->doc.utf8);
  EXPECT_EQ(test::screen_text(0).substr(0, 11), "Text View: ");
  // The two bytes C3 A9 show as the one character 82, the accented e of code page 437. In the byte
  // view further down both bytes show, so the compared text is one longer.
  EXPECT_EQ(test::screen_text(5).substr(0, 13), "line 05 caf\x82 ");
  EXPECT_EQ(test::screen_text(6).substr(0, 8), "line 06 ");
  EXPECT_EQ(test::screen_text(23).substr(0, 8), "line 23 ");
  // Rows 1 to 23 hold text, so 23 of the 30 lines are on the screen and the end is not yet
  // reached.
  EXPECT_NE(test::screen_text(0).substr(75, 4), "100%");
  // End shows the last lines.
  go_end(d.v());
  EXPECT_EQ(test::screen_text(23).substr(0, 8), "line 30 ");

  // The menu's Text View shows the bytes themselves.
  apply_viewer_choice(d.v(), 5);
  EXPECT_FALSE(d.v()->doc.utf8);
  go_top(d.v());
  EXPECT_EQ(test::screen_text(5).substr(0, 14), "line 05 caf\xC3\xA9 ");
}

TEST(OpenDocument, FailuresAreToldInBoxes) {
  test::TempDrive drive;
  auto viewer = test::make_screen_viewer(25);
  const int beeps = dos::screen_beep_count();
  // The key has to be waiting before the call, since the box reads it while open_document runs. A
  // key still pending afterwards would mean that no box came up.
  dos::script_key(BIOS_ENTER);
  EXPECT_EQ(open_document(viewer.get(), "T:\\MISSING.TXT"), -1);
  EXPECT_EQ(dos::script_pending(), 0);  // the "Can't find" box took the key
  EXPECT_EQ(dos::screen_beep_count(), beeps);
  EXPECT_FALSE(viewer->doc.open);

  std::string path = drive.write("LOCKED.TXT", "text");
  dos::FaultPlan plan;
  plan.open_fail = 1;
  // The plan is set after the file is written, so that the failing open is the viewer's and not
  // the one that creates the file.
  dos::set_fault_plan(plan);
  dos::script_key(BIOS_ENTER);
  EXPECT_EQ(open_document(viewer.get(), path.c_str()), -1);
  dos::clear_faults();
  EXPECT_EQ(dos::script_pending(), 0);
  EXPECT_EQ(dos::screen_beep_count(), beeps + 1);  // "Can't open" beeps first
  test::end_screen();
}

TEST(OpenDocument, ScreenUnderTheViewerComesBack) {
  test::TempDrive drive;
  auto viewer = test::make_screen_viewer(25);
  // The text is put on the screen after the viewer is made and before the document is opened, so
  // it can come back only if the opening saves the screen.
  go_to(0, 5);
  put_string("shell prompt");
  std::string path = drive.write("A.TXT", "document text\r\n");
  ASSERT_EQ(open_document(viewer.get(), path.c_str()), 0);
  EXPECT_EQ(test::screen_text(5).find("shell prompt"), std::string::npos);
  close_document(viewer.get());
  restore_screen(viewer.get());
  EXPECT_EQ(test::screen_text(5).substr(0, 12), "shell prompt");
  test::end_screen();
}

TEST(ViewerMenu, RowsTypesAndInitialRow) {
  // Names are padded to 20 characters, the length of the longest, "Word, Works or Write".
  const char* const rows[] = {"WordPerfect         ", "WordStar            ", "Word, Works or Write",
                              "WordStar 2000       ", "XyWrite             ", "Text View           ",
                              "Hex                 "};
  const ViewerType types[] = {VIEWER_WORDPERFECT4, VIEWER_WORDSTAR, VIEWER_WORD, VIEWER_WORDSTAR2000,
                              VIEWER_XYWRITE,      VIEWER_TEXT,     VIEWER_TEXT};
  for (int i = 0; i < VIEWER_MENU_ROWS; ++i) {
    EXPECT_STREQ(VIEWER_MENU_NAMES[i], rows[i]) << "row " << i;
    EXPECT_EQ(viewer_menu_type(i), types[i]) << "row " << i;
  }
  // The type and the hex flag give the row the menu opens on. Both WordPerfect types share row 0,
  // and MultiMate, which has no row, falls back to it. A hex view opens on row 5, Text View, not
  // on the Hex row.
  struct Initial {
    ViewerType type;
    bool hex;
    int row;
  } initial[] = {{VIEWER_WORDPERFECT5, false, 0}, {VIEWER_WORDPERFECT4, false, 0},
                 {VIEWER_WORDSTAR, false, 1},     {VIEWER_WORD, false, 2},
                 {VIEWER_WORDSTAR2000, false, 3}, {VIEWER_XYWRITE, false, 4},
                 {VIEWER_TEXT, false, 5},         {VIEWER_TEXT, true, 5},
                 {VIEWER_MULTIMATE, false, 0}};
  for (const Initial& c : initial) {
    Document doc;
    doc.type = c.type;
    doc.hex = c.hex;
    EXPECT_EQ(viewer_menu_initial_row(&doc), c.row) << "type " << c.type << " hex " << c.hex;
  }
}

TEST(ViewerMenu, ChoicesSetTypeWrapAndTextArea) {
  // A Word file: text 128 .. 200 by its header.
  std::string word = "\x31\xBE" + std::string(12, '\0') + le32(200);
  word.resize(128, '\0');
  word += std::string(72, 'w') + std::string(100, 'z');
  Opened d(word);
  ASSERT_EQ(d.result, 0);
  Viewer* v = d.v();
  ASSERT_EQ(v->doc.type, VIEWER_WORD);
  EXPECT_EQ(v->doc.text_start, 128u);
  EXPECT_EQ(v->doc.text_end, 200u);

  apply_viewer_choice(v, 0);  // WordPerfect
  EXPECT_EQ(v->doc.type, VIEWER_WORDPERFECT4);
  EXPECT_FALSE(v->doc.wrap);
  EXPECT_EQ(v->doc.line_width, LINE_WIDTH_NOWRAP);
  EXPECT_STREQ(v->f2_label, "Wrap");
  EXPECT_EQ(v->doc.text_start, 0u);
  // A type other than the detected one can't rely on the header's limits, so the area becomes the
  // whole file, 0 to 300.
  EXPECT_EQ(v->doc.text_end, word.size());

  apply_viewer_choice(v, 2);  // Word again: the detected area comes back
  EXPECT_EQ(v->doc.type, VIEWER_WORD);
  EXPECT_TRUE(v->doc.wrap);
  EXPECT_STREQ(v->f2_label, "Unwrap");
  EXPECT_EQ(v->doc.text_start, 128u);
  EXPECT_EQ(v->doc.text_end, 200u);

  apply_viewer_choice(v, 1);  // WordStar: wrap off
  EXPECT_FALSE(v->doc.wrap);
  // Hex is not a type of its own: it is the text type with the hex flag set. The F4 label names
  // the view the key would change to, as F2 does for wrapping.
  apply_viewer_choice(v, VIEWER_MENU_HEX_ROW);
  EXPECT_EQ(v->doc.type, VIEWER_TEXT);
  EXPECT_TRUE(v->doc.hex);
  EXPECT_STREQ(v->f4_label, "ASCII");
  EXPECT_EQ(v->doc.text_start, 0u);
}

TEST(ViewerMenu, KeysChooseOrCancel) {
  std::string wp5 = "\xFFWPC" + le32(16) + std::string(8, '\0') + "Hello there\r";
  Opened d(wp5);
  ASSERT_EQ(d.result, 0);
  Viewer* v = d.v();
  std::vector<std::string> before = test::text_area(v);
  dos::script_key(BIOS_ESC);
  viewer_menu(v);
  // Row 0 stands for the WordPerfect 4 type, so a menu that applied its current row on Esc would
  // change the type here.
  EXPECT_EQ(v->doc.type, VIEWER_WORDPERFECT5);
  EXPECT_EQ(test::text_area(v), before);

  // The menu opens on "WordPerfect"; End moves to "Hex".
  dos::script_key(BIOS_END);
  dos::script_key(BIOS_ENTER);
  viewer_menu(v);
  EXPECT_EQ(v->doc.type, VIEWER_TEXT);
  EXPECT_TRUE(v->doc.hex);
  EXPECT_EQ(test::screen_text(0).substr(0, 11), "Text View: ");
  go_top(v);
  // The first row shows the signature bytes at offset 0: under a chosen type the view starts at
  // the file's start, no longer at 16.
  EXPECT_EQ(test::screen_text(1).substr(0, 19), "00000  FF 57 50 43 ");

  // From "Text View" (row 5), one Down is "Hex" again, the hex flag stays.
  dos::script_key(BIOS_DOWN);
  dos::script_key(BIOS_ENTER);
  viewer_menu(v);
  EXPECT_TRUE(v->doc.hex);
}

}  // namespace
}  // namespace docpeek
