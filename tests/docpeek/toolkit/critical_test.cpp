/*
 * Tests the handling of DOS critical errors from the inside out, then the Ctrl-Break flag. The
 * message functions are checked as plain functions, the Retry/Abort box on the simulated screen,
 * the handler's decisions with a callback that only records its arguments, and finally all of them
 * together with a drive that is made to fail. The callback, the error state and the break flag are
 * global, so each test that installs a handler also removes it. An error state lasts for one DOS
 * call and is closed by finish_dos_call, which turns an aborted call into 256 plus the error code.
 */
#include "docpeek/toolkit/critical.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "docpeek/toolkit/break_flag.h"
#include "docpeek/toolkit/keys.h"
#include "docpeek/toolkit/retry_box.h"
#include "dos/file.h"
#include "dos/interrupt.h"
#include "dos/test_faults.h"
#include "dos/screen/test_screen.h"
#include "tests/docpeek/toolkit/toolkit_fixture.h"

namespace docpeek {
namespace {

// The code is normally its own index. Codes 12 and 15 are split further: class 3 gives 14 whatever
// the locus, class 13 with locus 3 gives 13, and the other combinations here give 12. The last
// case shows that code 2 stays 2 even with class 3 and locus 3.
TEST(RetryBox, MessageIndexRules) {
  struct Case {
    int code, error_class, locus, index;
  };
  const Case cases[] = {
      {0, 0, 0, 0},   {2, 5, 2, 2},   {11, 11, 2, 11}, {12, 13, 1, 12}, {12, 3, 2, 14},
      {12, 13, 3, 13}, {12, 3, 3, 14}, {15, 11, 2, 12}, {15, 13, 3, 13}, {15, 3, 2, 14},
      {2, 3, 3, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(critical_message_index(c.code, c.error_class, c.locus), c.index)
        << "code " << c.code << " class " << c.error_class << " locus " << c.locus;
  EXPECT_STREQ(critical_message(0), "Attempt to write on write-protected disk.");
  EXPECT_STREQ(critical_message(2), "Drive or device not ready.");
  EXPECT_STREQ(critical_message(12), "The disk may not be formatted.");
  EXPECT_STREQ(critical_message(13), "Network error.");
  EXPECT_STREQ(critical_message(14), "Sharing violation.");
}

// Without a device name the drive number decides, 0 being A. A device name is cut at its padding
// blanks, put in capitals and given a colon, so "prn     " becomes "PRN:".
TEST(RetryBox, FirstLineForDrivesAndDevices) {
  char line[40];
  critical_first_line(0, "", line, sizeof line);
  EXPECT_STREQ(line, "Error on drive A");
  critical_first_line(3, nullptr, line, sizeof line);
  EXPECT_STREQ(line, "Error on drive D");
  critical_first_line(0, "prn     ", line, sizeof line);
  EXPECT_STREQ(line, "Error on device PRN:");
  critical_first_line(0, "Com1", line, sizeof line);
  EXPECT_STREQ(line, "Error on device COM1:");
}

class RetryBoxScreen : public ToolkitTest {
 protected:
  // Runs the callback with a snapshot of its box, answering with `key`.
  int run(int drive, int code, const char* device, std::uint16_t key) {
    // The snapshot is queued before the key so that it shows the box before the answer closes it.
    // Keys queued by the caller beforehand are read first, so the snapshot then shows their
    // effect.
    dos::script_snapshot();
    dos::script_key(key);
    return retry_abort_callback(drive, code, device);
  }
  // Finds the first match from the top. The column and row are written only on success, so callers
  // assert the result before using them.
  static bool snapshot_has(const std::string& text, int* column_ret = nullptr, int* row_ret = nullptr) {
    for (int r = 0; r < 25; ++r) {
      std::size_t at = dos::snapshot_row_text(r).find(text);
      if (at != std::string::npos) {
        if (column_ret) *column_ret = static_cast<int>(at);
        if (row_ret) *row_ret = r;
        return true;
      }
    }
    return false;
  }
};

TEST_F(RetryBoxScreen, DriveFormBoxAndAnswers) {
  // Puts the cursor at a known place so that its return after the box can be checked.
  go_to(7, 3);
  int beeps = dos::screen_beep_count();
  int column = 0, row = 0;
  EXPECT_EQ(run(0, 2, "", 0x1C0D), CRITICAL_CALLBACK_RETRY);
  EXPECT_EQ(dos::screen_beep_count(), beeps + 1);
  ASSERT_TRUE(snapshot_has(" Error ", &column, &row));
  EXPECT_EQ(row, 10);
  EXPECT_TRUE(snapshot_has("Error on drive A"));
  EXPECT_TRUE(snapshot_has("Drive or device not ready."));
  ASSERT_TRUE(snapshot_has("[Retry]", &column, &row));
  EXPECT_EQ(dos::snapshot_cell(column, row) >> 8, 0x70) << "Retry selected: error set's highlight";
  ASSERT_TRUE(snapshot_has("Drive or device not ready.", &column, &row));
  EXPECT_EQ(dos::snapshot_cell(column, row) >> 8, 0x4F) << "error set's normal";
  EXPECT_EQ(cursor_column(), 7) << "cursor restored";
  EXPECT_EQ(cursor_row(), 3);
  EXPECT_EQ(run(0, 2, "", 0x011B), CRITICAL_CALLBACK_ABORT) << "Esc";
  // Comes before the Enter that run() queues: Tab moves from Retry to Abort, then Enter chooses
  // it.
  dos::script_key(0x0F09);
  EXPECT_EQ(run(0, 2, "", 0x1C0D), CRITICAL_CALLBACK_ABORT) << "Abort chosen";
  EXPECT_EQ(dos::script_overruns(), 0);
}

TEST_F(RetryBoxScreen, DeviceFormAndIndexFromTheState) {
  // Drive 0 is passed too, but the device name takes precedence in the first line.
  EXPECT_EQ(run(0, 9, "PRN     ", 0x011B), CRITICAL_CALLBACK_ABORT);
  EXPECT_TRUE(snapshot_has("Error on device PRN:"));
  EXPECT_TRUE(snapshot_has("Printer out of paper."));
}

// ---- The handler's decisions ---------------------------------------

int g_calls = 0;
// What the scripted callback will answer; SetUp puts it back to Retry before each test.
int g_answer = CRITICAL_CALLBACK_RETRY;
int g_drive = -1, g_code = -1;
std::string g_device;

int scripted_callback(int drive, int code, const char* device) {
  ++g_calls;
  g_drive = drive;
  g_code = code;
  // Copies the text, so it can be checked after the handler has returned. The handler must pass a
  // valid pointer even for a drive, since a std::string cannot be built from null.
  g_device = device;
  return g_answer;
}

// Builds an error record as the handler would receive it. The name field holds at most 8
// characters and a full one has no terminating zero; the remaining bytes of a shorter name stay
// zero. Class 3 and locus 2 are fixed, and the class is looked for in the state later.
dos::CriticalError error_of(int drive, int code, bool device = false, const char* name = "") {
  dos::CriticalError e{};
  e.drive = static_cast<std::uint8_t>(drive);
  e.code = static_cast<std::uint8_t>(code);
  e.character_device = device;
  std::size_t n = std::strlen(name);
  std::memcpy(e.device_name, name, n < 8 ? n : 8);
  e.error_class = 3;
  e.locus = 2;
  return e;
}

class CriticalDecision : public ::testing::Test {
 protected:
  // The counters and the error state are global. Finishing an empty call drops anything an earlier
  // test left in that state.
  void SetUp() override {
    g_calls = 0;
    g_answer = CRITICAL_CALLBACK_RETRY;
    install_critical_handler(scripted_callback);
    (void)finish_dos_call(0);
  }
  void TearDown() override { remove_critical_handler(); }
};

// Each critical_decide stands for an error within a DOS call, and each finish_dos_call for the end
// of that call. The version has the major number in the high byte and the minor in the low one:
// 0x0314 is 3.20.
TEST_F(CriticalDecision, RetryAbortIgnoreAndTheWrapper) {
  EXPECT_EQ(critical_decide(error_of(1, 2), 0x0616), dos::CRITICAL_RETRY);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_drive, 1);
  EXPECT_EQ(g_code, 2);
  EXPECT_EQ(g_device, "") << "a drive's error has no device name";
  EXPECT_EQ(critical_state().error_class, 3);
  EXPECT_EQ(finish_dos_call(0), 0) << "retried and then done";

  g_answer = CRITICAL_CALLBACK_ABORT;
  EXPECT_EQ(critical_decide(error_of(0, 0x0C), 0x0616), dos::CRITICAL_FAIL);
  // After Abort, further errors in the same call are ignored without asking again. The call may
  // then end with 0 from DOS, so finish_dos_call reports 256 + 12 = 268 instead and clears the
  // flag for the next call.
  EXPECT_TRUE(critical_state().ignore);
  EXPECT_EQ(critical_decide(error_of(0, 0x0C), 0x0616), dos::CRITICAL_IGNORE) << "same call: ignored";
  EXPECT_EQ(g_calls, 2) << "no second box in the same call";
  EXPECT_EQ(finish_dos_call(0), 256 + 0x0C) << "reported failure though DOS said done";
  EXPECT_EQ(last_error(), 256 + 0x0C);
  EXPECT_FALSE(critical_state().ignore);
  EXPECT_EQ(finish_dos_call(dos::DOS_ENOT_FOUND), dos::DOS_ENOT_FOUND) << "the next call is on its own";
  EXPECT_EQ(last_error(), dos::DOS_ENOT_FOUND);

  EXPECT_EQ(critical_decide(error_of(0, 2), 0x0314), dos::CRITICAL_FAIL) << "3.20 has Fail";
  (void)finish_dos_call(0);
  // The call before this one had to be finished first. Otherwise its ignore flag alone would give
  // this answer, and the version would not be tested.
  EXPECT_EQ(critical_decide(error_of(0, 2), 0x0313), dos::CRITICAL_IGNORE) << "older DOS: Ignore";
  EXPECT_EQ(finish_dos_call(0), 256 + 2);
}

TEST_F(CriticalDecision, DeviceNamesAndNoCallback) {
  g_answer = CRITICAL_CALLBACK_ABORT;
  (void)critical_decide(error_of(0, 9, true, "LPT1    "), 0x0616);
  // The handler passes the name on with its padding; the blanks are removed only when the first
  // line of the box is made.
  EXPECT_EQ(g_device, "LPT1    ") << "the 8 characters of the device header";
  (void)finish_dos_call(0);
  install_critical_handler(nullptr);
  g_calls = 0;
  EXPECT_EQ(critical_decide(error_of(0, 2), 0x0616), dos::CRITICAL_FAIL) << "without a callback: abort";
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(finish_dos_call(0), 256 + 2);
}

// ---- With the host layer's injected critical errors ----------------

class InjectedCritical : public ToolkitTest {
 protected:
  // Maps drive A to a temporary directory, named after the process so that parallel runs do not
  // collide, and makes access to that drive raise error 2. The handler is installed last, with the
  // real box as its callback.
  void SetUp() override {
    ToolkitTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("toolkit-critical-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "doc.txt") << "text";
    std::string drives = "A=" + dir.string();
    ::setenv("DOS_DRIVES", drives.c_str(), 1);
    dos::reset_drives();
    dos::FaultPlan plan;
    plan.critical_drive = 'A';
    plan.critical_code = 2;
    dos::set_fault_plan(plan);
    install_critical_handler(retry_abort_callback);
  }
  // Undoes the setup in an order that keeps things consistent: the handler and the fault go first,
  // then the drive mapping, and the directory only when no drive refers to it.
  void TearDown() override {
    remove_critical_handler();
    dos::clear_faults();
    ::unsetenv("DOS_DRIVES");
    dos::reset_drives();
    std::filesystem::remove_all(dir);
    ToolkitTest::TearDown();
  }
  std::filesystem::path dir;
};

// The fault stays in place, so Retry leads to a second box. Abort there ends the open with 256 + 2
// = 258, and the beep count shows that exactly two boxes appeared.
TEST_F(InjectedCritical, RetryRepeatsAndAbortFailsWithoutSecondMessage) {
  int beeps = dos::screen_beep_count();
  dos::script_key(0x1C0D);  // Retry: the open is tried again and fails again
  dos::script_key(0x0F09);  // then Abort
  dos::script_key(0x1C0D);
  dos::Handle h;
  dos::Error err = finish_dos_call(dos::open_file("A:\\DOC.TXT", dos::OPEN_READ, &h));
  EXPECT_EQ(err, 256 + 2);
  EXPECT_EQ(last_error(), 256 + 2);
  EXPECT_EQ(dos::screen_beep_count(), beeps + 2) << "one box per try, none after Abort";
  EXPECT_EQ(dos::script_overruns(), 0);
}

int retry_after_disk_inserted(int drive, int code, const char* device) {
  int answer = retry_abort_callback(drive, code, device);
  // Has to happen before the callback returns, because the answer Retry repeats the operation at
  // once.
  if (answer == CRITICAL_CALLBACK_RETRY) dos::clear_faults();  // the disk is in now
  return answer;
}

TEST_F(InjectedCritical, RetryWithTheDiskInContinues) {
  // Replaces the callback that SetUp installed; TearDown removes whichever one is in place.
  install_critical_handler(retry_after_disk_inserted);
  dos::script_key(0x1C0D);
  dos::Handle h = 0;
  ASSERT_EQ(finish_dos_call(dos::open_file("A:\\DOC.TXT", dos::OPEN_READ, &h)), 0);
  // The failed first try leaves no trace once the retry has succeeded.
  EXPECT_EQ(last_error(), 0);
  EXPECT_EQ(dos::close_file(h), dos::DOS_OK);
}

// ---- Ctrl-Break ------------------------------------------------------

TEST(CtrlBreak, HandlerSetsTheFlagOnce) {
  // Setting a handler returns the previous one, so the current handler is read by swapping in null
  // and putting it straight back. The same is done below to get hold of the installed one.
  dos::KeyBreakHandler before = dos::set_key_break_handler(nullptr);
  dos::set_key_break_handler(before);
  install_break_handler();
  EXPECT_FALSE(test_and_clear_break());
  dos::KeyBreakHandler installed = dos::set_key_break_handler(nullptr);
  dos::set_key_break_handler(installed);
  ASSERT_NE(installed, nullptr);
  // Calls the handler directly, as the key interrupt would, so no keyboard input is needed.
  installed();
  EXPECT_TRUE(test_and_clear_break());
  EXPECT_FALSE(test_and_clear_break()) << "test-and-clear";
  remove_break_handler();
  EXPECT_EQ(dos::set_key_break_handler(before), before) << "previous vector restored";
}

TEST(CtrlBreak, SignalledBreakSetsTheFlagAndTheProgramGoesOn) {
  install_break_handler();
  dos::raise_break();  // as SIGINT does
  dos::check_break();  // the next DOS call; without a 23h handler it would end the program
  EXPECT_TRUE(test_and_clear_break());
  remove_break_handler();
  // Removal must leave no 23h handler behind: the previous value returned here has to be null.
  EXPECT_EQ(dos::set_break_handler(nullptr), nullptr) << "23h restored";
}

TEST_F(ToolkitTest, CtrlBreakKeyReachesTheFlag) {
  install_break_handler();
  // This byte gives no key of its own. read_key passes over it and returns the 'a' queued after
  // it, and the break is seen only through the flag.
  dos::script_bytes("\x1c");
  dos::script_key(0x1E61);
  EXPECT_EQ(read_key(), 'a');
  EXPECT_TRUE(test_and_clear_break());
  remove_break_handler();
}

}  // namespace
}  // namespace docpeek
