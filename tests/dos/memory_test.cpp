/*
 * Checks an allocator that counts in 16-byte paragraphs, keeps a running total and accepts only
 * blocks it handed out and has not yet freed. A cap on the total comes from DOS_MEMORY through
 * reload_memory_cap. Total and cap are shared by the whole process, so tests measure use against a
 * starting value and the fixture resets the cap.
 */
#include "dos/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

class Memory : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("DOS_MEMORY");
    dos::set_memory_cap(0);
  }
};

TEST_F(Memory, BlocksAreParagraphsAndZeroFilledOnRequest) {
  std::uint32_t before = dos::paragraphs_in_use();
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(dos::alloc_memory(4, true, &a), dos::DOS_OK);
  ASSERT_EQ(dos::alloc_memory(0, false, &b), dos::DOS_OK);  // at least one paragraph
  EXPECT_EQ(dos::paragraphs_in_use(), before + 5);
  const unsigned char* p = static_cast<const unsigned char*>(a);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0) << i;
  std::memset(a, 0x5A, 64);
  // The pointer goes in by address because the block may move. Byte 63 is the last one of the old
  // size, and 100 + 1 paragraphs are then in use.
  ASSERT_EQ(dos::resize_memory(&a, 100), dos::DOS_OK);
  EXPECT_EQ(static_cast<unsigned char*>(a)[63], 0x5A);  // contents kept
  EXPECT_EQ(dos::paragraphs_in_use(), before + 101);
  ASSERT_EQ(dos::free_memory(a), dos::DOS_OK);
  ASSERT_EQ(dos::free_memory(b), dos::DOS_OK);
  EXPECT_EQ(dos::paragraphs_in_use(), before);
  EXPECT_EQ(dos::free_memory(nullptr), dos::DOS_OK);
}

TEST_F(Memory, ForeignBlocksAreRefused) {
  int local = 0;
  EXPECT_EQ(dos::free_memory(&local), dos::DOS_EBAD_BLOCK);
  void* p = &local;
  EXPECT_EQ(dos::resize_memory(&p, 2), dos::DOS_EBAD_BLOCK);
  // A refused resize must leave the caller's pointer alone.
  EXPECT_EQ(p, &local);
  void* a = nullptr;
  ASSERT_EQ(dos::alloc_memory(1, false, &a), dos::DOS_OK);
  ASSERT_EQ(dos::free_memory(a), dos::DOS_OK);
  EXPECT_EQ(dos::free_memory(a), dos::DOS_EBAD_BLOCK);  // twice
}

TEST_F(Memory, CapLimitsTheTotalAndReportsTheLargestBlock) {
  struct Case {
    const char* setting;
    std::uint64_t bytes;
  } cases[] = {{"640K", 640 * 1024}, {"2M", 2 * 1024 * 1024}, {"4096", 4096}, {"64kb", 64 * 1024}};
  for (const auto& c : cases) {
    setenv("DOS_MEMORY", c.setting, 1);
    dos::reload_memory_cap();
    // For "4096" with nothing in use, cap is 4096 / 16 = 256. Block a takes 255, so a request for
    // 2 fails and reports 1. Growing a to 257 fails and reports 256, since its own paragraphs
    // count as available to it. One more paragraph then fits and leaves 0.
    std::uint32_t cap = static_cast<std::uint32_t>(c.bytes / dos::PARAGRAPH) - dos::paragraphs_in_use();
    EXPECT_EQ(dos::largest_free_paragraphs(), cap) << c.setting;
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(dos::alloc_memory(cap - 1, false, &a), dos::DOS_OK) << c.setting;
    std::uint32_t largest = 99;
    EXPECT_EQ(dos::alloc_memory(2, false, &b, &largest), dos::DOS_ENO_MEMORY) << c.setting;
    EXPECT_EQ(largest, 1u) << c.setting;
    EXPECT_EQ(dos::resize_memory(&a, cap + 1, &largest), dos::DOS_ENO_MEMORY) << c.setting;
    EXPECT_EQ(largest, cap) << c.setting;
    ASSERT_EQ(dos::alloc_memory(1, false, &b), dos::DOS_OK) << c.setting;
    EXPECT_EQ(dos::largest_free_paragraphs(), 0u) << c.setting;
    ASSERT_EQ(dos::free_memory(a), dos::DOS_OK);
    ASSERT_EQ(dos::free_memory(b), dos::DOS_OK);
  }
  // An unreadable setting means no cap.
  setenv("DOS_MEMORY", "lots", 1);
  dos::reload_memory_cap();
  EXPECT_EQ(dos::largest_free_paragraphs(), 0xFFFFFFFFu / dos::PARAGRAPH);
}

}  // namespace
