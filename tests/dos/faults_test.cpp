/*
 * Checks how failures come out of the DOS file calls, both planned ones and real host errno
 * values. A plan, parsed from text or built as a struct, makes a chosen call fail, cuts writes
 * short or raises a critical error on a drive. Critical errors go to the installed handler, whose
 * answer (retry, ignore, fail or abort) decides what the caller gets. Plan, counters, handler and
 * the log used here are shared by the whole process, so a test must reset what it sets or later
 * file calls fail too.
 */
#include "dos/test_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "dos/fault_hooks.h"
#include "dos/file.h"
#include "dos/host_call.h"
#include "dos/interrupt.h"
#include "tests/dos/test_util.h"

namespace {

using dos_test::TempTree;

TEST(FaultPlan, ParsesEveryItem) {
  dos::FaultPlan p;
  ASSERT_EQ(dos::parse_fault_plan(
                "write-fail=3,write-short-after=0,read-fail=4,open-fail=5,create-fail=6,seek-fail=7,critical=d:0x0C",
                &p),
            0);
  EXPECT_EQ(p.write_fail, 3u);
  // Zero is a usable limit for short writes (the disk is full from the start), so a separate flag
  // tells whether the item was given.
  EXPECT_TRUE(p.write_short_set);
  EXPECT_EQ(p.write_short_after, 0u);
  EXPECT_EQ(p.read_fail, 4u);
  EXPECT_EQ(p.open_fail, 5u);
  EXPECT_EQ(p.create_fail, 6u);
  EXPECT_EQ(p.seek_fail, 7u);
  // The drive letter was typed in lower case and is stored in upper case; the code may be written
  // in hexadecimal.
  EXPECT_EQ(p.critical_drive, 'D');
  EXPECT_EQ(p.critical_code, 0x0C);
  // The parser returns how many items it did not accept. A known name with a missing, non-numeric
  // or negative value counts as well, and a bad item does not stop the scan: "a,b,read-fail=2"
  // gives 2.
  struct Case {
    const char* text;
    int unknown;
  } cases[] = {
      {"", 0}, {"read-fail=1", 0}, {"bogus=1", 1}, {"read-fail", 1}, {"read-fail=x", 1},
      {"read-fail=-1", 1}, {"critical=1:2", 1}, {"critical=C", 1}, {"a,b,read-fail=2", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::parse_fault_plan(c.text, &p), c.unknown) << c.text;
}

TEST(FaultPlan, UnknownItemsFromTheEnvironmentAreReported) {
  setenv("DOS_FAULTS", "read-fail=2,frobnicate=1", 1);
  testing::internal::CaptureStderr();
  dos::load_faults_from_environment();
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("DOS_FAULTS");
  EXPECT_NE(err.find("frobnicate=1"), std::string::npos) << err;
  EXPECT_EQ(err.find("read-fail"), std::string::npos) << err;
  // With read-fail=2 the first read passes and the second fails, so these two calls must stay in
  // this order.
  EXPECT_FALSE(dos::fault_on_read());
  EXPECT_TRUE(dos::fault_on_read());  // the known item is in force
  // Without the variable a plan set through the API stays.
  dos::FaultPlan plan;
  plan.seek_fail = 1;
  dos::set_fault_plan(plan);
  dos::load_faults_from_environment();
  EXPECT_TRUE(dos::fault_on_seek());
  dos::clear_faults();
}

// File tests on a fresh tree. The teardown lifts the plan and the handler even when an assertion
// ended the test early.
class Faults : public ::testing::Test {
 protected:
  TempTree tree;
  void TearDown() override {
    dos::clear_faults();
    dos::set_critical_handler(nullptr);
  }
  // Goes through open_file itself, so a plan already in force counts this open and may fail it.
  dos::Handle make(const char* name, const std::string& data) {
    tree.write(name, data);
    dos::Handle h = 0;
    EXPECT_EQ(dos::open_file(name, dos::OPEN_READ_WRITE, &h), dos::DOS_OK);
    return h;
  }
};

// Each kind of call has its own counter, and failed calls are counted too: opens reach 4 with
// three of A and one of B, although the second of them failed.
TEST_F(Faults, NthCallOfEachKindFails) {
  dos::FaultPlan plan;
  plan.open_fail = 2;
  plan.create_fail = 2;
  plan.read_fail = 2;
  plan.write_fail = 2;
  plan.seek_fail = 2;
  dos::set_fault_plan(plan);
  dos::Handle h1, h2;
  char buf[4];
  std::uint32_t n;
  tree.write("a", "abcd");
  EXPECT_EQ(dos::open_file("A", 0, &h1), dos::DOS_OK);
  EXPECT_EQ(dos::open_file("A", 0, &h2), dos::DOS_EACCESS);
  EXPECT_EQ(dos::open_file("A", 0, &h2), dos::DOS_OK);
  ASSERT_EQ(dos::close_file(h2), dos::DOS_OK);
  ASSERT_EQ(dos::create_file("B", 0, &h2), dos::DOS_OK);
  EXPECT_EQ(dos::create_new_file("C", 0, &h2), dos::DOS_EACCESS);
  // The failed create left nothing on the host, so the fault strikes before the file is made.
  EXPECT_FALSE(tree.exists("c"));
  EXPECT_EQ(dos::read_file(h1, buf, 1, &n), dos::DOS_OK);
  EXPECT_EQ(dos::read_file(h1, buf, 1, &n), dos::DOS_EREAD_FAULT);
  EXPECT_EQ(dos::read_file(h1, buf, 1, &n), dos::DOS_OK);
  EXPECT_EQ(dos::seek_file(h1, 0, dos::SEEK_FROM_START), dos::DOS_OK);
  EXPECT_EQ(dos::seek_file(h1, 0, dos::SEEK_FROM_START), dos::DOS_ESEEK);
  ASSERT_EQ(dos::close_file(h2), dos::DOS_OK);
  EXPECT_EQ(dos::open_file("B", dos::OPEN_WRITE, &h2), dos::DOS_OK);  // only the Nth fails
  ASSERT_EQ(dos::close_file(h2), dos::DOS_OK);
  ASSERT_EQ(dos::close_file(h1), dos::DOS_OK);
  dos::FaultCounters c = dos::fault_counters();
  EXPECT_EQ(c.opens, 4u);
  EXPECT_EQ(c.creates, 2u);
  EXPECT_EQ(c.reads, 3u);
  EXPECT_EQ(c.seeks, 2u);
}

TEST_F(Faults, WriteFailAndStandardHandlesAreNotCounted) {
  dos::FaultPlan plan;
  plan.write_fail = 2;
  dos::set_fault_plan(plan);
  dos::Handle h = make("w", "");
  std::uint32_t n;
  // If this write were counted, "x" would be the second write and fail, and the file would end as
  // "yz".
  EXPECT_EQ(dos::write_file(dos::STDOUT_HANDLE, "", 0, &n), dos::DOS_OK);  // not counted
  EXPECT_EQ(dos::write_file(h, "x", 1, &n), dos::DOS_OK);
  EXPECT_EQ(dos::write_file(h, "y", 1, &n), dos::DOS_EWRITE_FAULT);
  EXPECT_EQ(dos::write_file(h, "z", 1, &n), dos::DOS_OK);
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  EXPECT_EQ(tree.read("w"), "xz");
  EXPECT_EQ(dos::fault_counters().writes, 3u);
}

// The limit is a total over all writes. With 25 bytes of room, writes of 10 store 10, 10, 5 and
// then 0, and a short write still returns DOS_OK, so callers must compare the count.
TEST_F(Faults, ShortWriteOnceTheDiskIsFull) {
  dos::FaultPlan plan;
  plan.write_short_after = 25;
  plan.write_short_set = true;
  dos::set_fault_plan(plan);
  dos::Handle h = make("full", "");
  std::uint32_t expected[] = {10, 10, 5, 0};
  for (std::uint32_t want : expected) {
    // Preset to a value no write can return, so a count left unset shows up.
    std::uint32_t n = 99;
    ASSERT_EQ(dos::write_file(h, "0123456789", 10, &n), dos::DOS_OK);
    EXPECT_EQ(n, want);
  }
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  EXPECT_EQ(tree.read("full").size(), 25u);
  EXPECT_EQ(dos::fault_counters().bytes_written, 25u);
}

// The answers a test handler gives, and what it saw.
struct HandlerLog {
  int calls = 0;
  // While above zero the handler answers retry and counts down; after that it gives the answer in
  // `after`.
  int retries_left = 0;
  dos::CriticalAction after = dos::CRITICAL_FAIL;
  dos::CriticalError last{};
};
HandlerLog g_log;

dos::ExtendedError g_extended_in_handler{};

dos::CriticalAction logging_handler(const dos::CriticalError& e) {
  ++g_log.calls;
  g_log.last = e;
  // Taken inside the handler because the code changes once the handler has answered: a fail turns
  // it into DOS_CRITICAL_BASE plus the critical code.
  g_extended_in_handler = dos::get_extended_error();
  if (g_log.retries_left > 0) {
    --g_log.retries_left;
    return dos::CRITICAL_RETRY;
  }
  return g_log.after;
}

TEST_F(Faults, CriticalErrorOnADriveGoesToTheHandler) {
  // Opened before the plan is set, since the open would otherwise meet the critical error on C:
  // itself.
  dos::Handle h = make("f", "data");
  dos::FaultPlan plan;
  plan.critical_drive = 'C';
  plan.critical_code = 0x02;
  dos::set_fault_plan(plan);
  char buf[8];
  std::uint32_t n = 7;
  // No handler: the call fails with the plain DOS error (19 + code).
  EXPECT_EQ(dos::read_file(h, buf, 4, &n), dos::DOS_ENOT_READY);
  EXPECT_EQ(dos::get_extended_error().code, dos::DOS_ENOT_READY);
  dos::set_critical_handler(logging_handler);
  g_log = HandlerLog{};
  g_log.retries_left = 2;
  g_log.after = dos::CRITICAL_FAIL;
  EXPECT_EQ(dos::read_file(h, buf, 4, &n), dos::DOS_CRITICAL_BASE + 2);
  EXPECT_EQ(g_log.calls, 3);  // two retries, then fail
  // Drives count from zero here, so 2 is C:.
  EXPECT_EQ(g_log.last.drive, 2);
  EXPECT_EQ(g_log.last.code, 2);
  EXPECT_FALSE(g_log.last.writing);
  g_log = HandlerLog{};
  g_log.after = dos::CRITICAL_IGNORE;
  n = 7;
  EXPECT_EQ(dos::write_file(h, "abc", 3, &n), dos::DOS_OK);  // ignored: reported as done
  // An ignored write reports the full count, though nothing is stored; the last check of this test
  // still finds "data" in the file.
  EXPECT_EQ(n, 3u);
  EXPECT_TRUE(g_log.last.writing);
  EXPECT_EQ(dos::open_file("F", 0, &h), dos::DOS_CRITICAL_BASE + 2);  // ignore counts as fail here
  std::uint8_t a;
  EXPECT_EQ(dos::get_attributes("D:\\X", &a), dos::DOS_EBAD_DRIVE);
  // A retry that succeeds: the plan is lifted by the handler.
  g_log = HandlerLog{};
  // Clearing the plan before answering retry lets the repeated call succeed. With the plan still
  // in force, a handler that keeps answering retry would be asked again without end.
  dos::set_critical_handler([](const dos::CriticalError&) {
    dos::clear_faults();
    return dos::CRITICAL_RETRY;
  });
  EXPECT_EQ(dos::get_attributes("F", &a), dos::DOS_OK);
  EXPECT_EQ(tree.read("f"), "data");
}

TEST(CriticalErrors, HostErrnosMapAsDosDoes) {
  struct Case {
    int err;
    bool writing;
    std::uint8_t code, error_class, locus;
    dos::Error plain;  // the result without a handler
  } cases[] = {
      {EROFS, true, 0x00, 11, 2, dos::DOS_EWRITE_PROTECT},
      {ENXIO, false, 0x02, 5, 2, dos::DOS_ENOT_READY},
      {ENODEV, false, 0x02, 5, 2, dos::DOS_ENOT_READY},
      {ENOMEDIUM, false, 0x02, 5, 2, dos::DOS_ENOT_READY},
      {EIO, false, 0x0B, 11, 2, dos::DOS_EREAD_FAULT},
      {EIO, true, 0x0A, 11, 2, dos::DOS_EWRITE_FAULT},
      {ESTALE, false, 0x0C, 13, 3, dos::DOS_EGENERAL},
      {ENOTCONN, true, 0x0C, 13, 3, dos::DOS_EGENERAL},
      {EBUSY, true, 0x0C, 3, 2, dos::DOS_ESHARING},
      {ETXTBSY, true, 0x0C, 3, 2, dos::DOS_ESHARING},
  };
  // Each errno is tried twice: without a handler it gives the plain DOS error, and with one that
  // answers fail it gives DOS_CRITICAL_BASE plus the code. EIO while writing gives
  // DOS_EWRITE_FAULT first and then the base plus 0x0A.
  for (const auto& c : cases) {
    dos::set_critical_handler(nullptr);
    EXPECT_EQ(dos::host_error(c.err, 3, c.writing, true), c.plain) << c.err;
    g_log = HandlerLog{};
    g_log.after = dos::CRITICAL_FAIL;
    dos::set_critical_handler(logging_handler);
    EXPECT_EQ(dos::host_error(c.err, 3, c.writing, true), dos::DOS_CRITICAL_BASE + c.code) << c.err;
    EXPECT_EQ(g_log.calls, 1) << c.err;
    EXPECT_EQ(g_log.last.drive, 3) << c.err;
    EXPECT_EQ(g_log.last.code, c.code) << c.err;
    EXPECT_EQ(g_log.last.error_class, c.error_class) << c.err;
    EXPECT_EQ(g_log.last.locus, c.locus) << c.err;
    EXPECT_EQ(g_log.last.writing, c.writing) << c.err;
    EXPECT_EQ(g_extended_in_handler.code, c.plain) << c.err;  // already set when the handler runs
    EXPECT_EQ(g_extended_in_handler.error_class, c.error_class) << c.err;
    dos::ExtendedError x = dos::get_extended_error();
    EXPECT_EQ(x.code, dos::DOS_CRITICAL_BASE + c.code) << c.err;
    EXPECT_EQ(x.locus, c.locus) << c.err;
  }
  // Ordinary errors never reach the handler.
  struct Plain {
    int err;
    dos::Error code;
  } plain[] = {{ENOENT, dos::DOS_ENOT_FOUND}, {ENOTDIR, dos::DOS_EPATH_NOT_FOUND}, {EACCES, dos::DOS_EACCESS},
               {EEXIST, dos::DOS_EFILE_EXISTS}, {EMFILE, dos::DOS_ETOO_MANY_OPEN}, {EXDEV, dos::DOS_ENOT_SAME_DEVICE},
               {ENOSPC, dos::DOS_EDISK_FULL}};
  g_log = HandlerLog{};
  // The logging handler is still installed from the loop above, so the zero call count below means
  // something.
  for (const auto& p : plain) EXPECT_EQ(dos::host_error(p.err, 2, false, true), p.code) << p.err;
  EXPECT_EQ(g_log.calls, 0);
  dos::set_critical_handler(nullptr);
}

TEST(CriticalErrors, AbortEndsTheProgramWithStatus2) {
  // The statement runs in a child process, so neither the abort nor the handler set there touches
  // this one.
  EXPECT_EXIT(
      {
        dos::set_critical_handler([](const dos::CriticalError&) { return dos::CRITICAL_ABORT; });
        (void)dos::host_error(EIO, 2, false, true);
      },
      ::testing::ExitedWithCode(2), "");
}

}  // namespace
