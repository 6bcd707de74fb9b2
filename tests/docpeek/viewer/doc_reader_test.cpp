// The reader's windows: refills counted through the DOS layer's counters.
#include "docpeek/viewer/doc_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/test_faults.h"
#include "tests/docpeek/viewer/viewer_test_util.h"

namespace docpeek {
namespace {

// Multiplying by 7 gives a cycle of 256 bytes, and i / 251 shifts it as the file goes on, so a
// read that is off by 256 is noticed: index 0 gives 0, index 256 gives 1792 + 1, which is 1 after
// the mask.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// The drive is declared first, so it is destroyed last, after the destructor body has closed the
// reader on its file. The constructor checks with EXPECT because gtest's ASSERT returns from the
// function and can't be used in a constructor.
struct OpenReader {
  test::TempDrive drive;
  std::string bytes;
  std::uint8_t buffer[DOC_BUFFER_SIZE];
  DocReader reader;
  explicit OpenReader(std::size_t size) : bytes(pattern(size)) {
    std::string path = drive.write("R.BIN", bytes);
    dos::clear_faults();
    EXPECT_EQ(reader_open(&reader, path.c_str(), buffer, DOC_BUFFER_SIZE, dos::OPEN_READ), 0);
  }
  ~OpenReader() { reader_close(&reader); }
  // read_byte gives 0 to 255, or -1 at the end. Without the unsigned cast a 0xFF byte would equal
  // -1 where char is signed.
  int byte(std::size_t i) const { return static_cast<unsigned char>(bytes[i]); }
};

TEST(DocReader, ExactlyOneBufferEndsWithAnEmptyRefill) {
  OpenReader r(DOC_BUFFER_SIZE);
  for (std::uint32_t i = 0; i < DOC_BUFFER_SIZE; ++i) ASSERT_EQ(read_byte(&r.reader), r.byte(i));
  std::uint32_t reads_before = dos::fault_counters().reads;
  EXPECT_EQ(read_byte(&r.reader), -1);
  EXPECT_EQ(dos::fault_counters().reads, reads_before + 1);  // one refill, 0 bytes
  EXPECT_EQ(r.reader.valid, 0u);
  EXPECT_EQ(reader_tell(&r.reader), DOC_BUFFER_SIZE);
  EXPECT_EQ(read_byte(&r.reader), -1);
}

// Going back from 12000 loads a window that starts 6000 bytes before byte 11999, at 5999, so steps
// in either direction then find their bytes in memory.
TEST(DocReader, BackwardBeforeTheWindowCentresTheNewOne) {
  OpenReader r(30000);
  ASSERT_EQ(reader_seek(&r.reader, 12000), 0);
  EXPECT_EQ(r.reader.buffer_start, 12000u);
  EXPECT_EQ(read_byte_backward(&r.reader), r.byte(11999));
  EXPECT_EQ(r.reader.buffer_start, 5999u);
  EXPECT_EQ(reader_tell(&r.reader), 11999u);
  // The forward re-read that follows stays inside the window.
  std::uint32_t reads = dos::fault_counters().reads;
  for (std::uint32_t i = 11999; i < 17998; ++i) ASSERT_EQ(read_byte(&r.reader), r.byte(i));
  for (std::uint32_t i = 17998; i > 5999; --i) ASSERT_EQ(read_byte_backward(&r.reader), r.byte(i - 1));
  EXPECT_EQ(dos::fault_counters().reads, reads);
}

TEST(DocReader, BackwardAtTheStart) {
  OpenReader r(100);
  EXPECT_EQ(read_byte_backward(&r.reader), -1);
  EXPECT_EQ(reader_tell(&r.reader), 0u);
  EXPECT_EQ(read_byte(&r.reader), r.byte(0));
  EXPECT_EQ(read_byte_backward(&r.reader), r.byte(0));
  EXPECT_EQ(read_byte_backward(&r.reader), -1);
  EXPECT_EQ(reader_tell(&r.reader), 0u);
}

TEST(DocReader, SeekInsideTheWindowTouchesNoDisk) {
  OpenReader r(20000);
  dos::FaultCounters before = dos::fault_counters();
  // Reading byte 11999 leaves the position just past the window. The seek to 5000 still costs no
  // disk access, because the next window is not loaded until a byte outside the present one is
  // asked for.
  for (std::uint32_t p : {0u, 11999u, 5000u, 1u}) {
    ASSERT_EQ(reader_seek(&r.reader, p), 0);
    EXPECT_EQ(read_byte(&r.reader), r.byte(p)) << p;
  }
  dos::FaultCounters after = dos::fault_counters();
  EXPECT_EQ(after.reads, before.reads);
  EXPECT_EQ(after.seeks, before.seeks);
}

TEST(DocReader, WholeFileBothWaysAcrossWindows) {
  OpenReader r(50000);
  for (std::size_t i = 0; i < r.bytes.size(); ++i) ASSERT_EQ(read_byte(&r.reader), r.byte(i)) << i;
  EXPECT_EQ(read_byte(&r.reader), -1);
  for (std::size_t i = r.bytes.size(); i > 0; --i)
    ASSERT_EQ(read_byte_backward(&r.reader), r.byte(i - 1)) << i;
  EXPECT_EQ(read_byte_backward(&r.reader), -1);
}

TEST(DocReader, PutBackAndSizeAndSeekPastTheEnd) {
  OpenReader r(300);
  (void)read_byte(&r.reader);
  (void)read_byte(&r.reader);
  put_back(&r.reader);
  EXPECT_EQ(reader_tell(&r.reader), 1u);
  std::uint32_t size = 0;
  ASSERT_EQ(reader_file_size(&r.reader, &size), 0);
  EXPECT_EQ(size, 300u);
  EXPECT_EQ(read_byte(&r.reader), r.byte(1));
  // The seek past the end succeeds. A read there gives -1, and a backward read gives the last
  // byte, 299.
  ASSERT_EQ(reader_seek(&r.reader, 5000), 0);
  EXPECT_EQ(read_byte(&r.reader), -1);
  EXPECT_EQ(read_byte_backward(&r.reader), r.byte(299));
}

TEST(DocReader, OpenAndReadFailures) {
  test::TempDrive drive;
  std::uint8_t buffer[64];
  DocReader reader;
  EXPECT_EQ(reader_open(&reader, "T:\\NONE.TXT", buffer, sizeof buffer, dos::OPEN_READ),
            dos::DOS_ENOT_FOUND);
  EXPECT_FALSE(reader_is_open(&reader));

  std::string path = drive.write("BIG.BIN", pattern(200));
  dos::FaultPlan plan;
  // The open itself loads the first 64 bytes as read 1, so the plan has to be set before it for
  // the failure to fall on read 2.
  plan.read_fail = 2;  // the first refill fails
  dos::set_fault_plan(plan);
  ASSERT_EQ(reader_open(&reader, path.c_str(), buffer, sizeof buffer, dos::OPEN_READ), 0);
  for (int i = 0; i < 64; ++i) ASSERT_GE(read_byte(&reader), 0);
  // The end of the file and a failed read both give -1; last_error tells them apart. Here 136 of
  // the 200 bytes are still unread.
  EXPECT_EQ(read_byte(&reader), -1);
  EXPECT_EQ(reader.last_error, dos::DOS_EREAD_FAULT);
  reader_close(&reader);
  dos::clear_faults();
}

}  // namespace
}  // namespace docpeek
