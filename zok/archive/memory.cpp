/*
 * Provides zero-filled blocks by rounding byte sizes up to whole DOS paragraphs.
 */
#include "zok/archive/memory.h"

#include <cstdint>

#include "dos/memory.h"

namespace zok {

void* try_alloc_zeroed(std::size_t size) {
  if (size == 0) size = 1;
  // Widened to 64 bits so that rounding up cannot wrap; 17 bytes take 2 paragraphs.
  std::uint64_t paragraphs = (static_cast<std::uint64_t>(size) + dos::PARAGRAPH - 1) / dos::PARAGRAPH;
  if (paragraphs > 0xFFFFFFFFu) return nullptr;
  void* block = nullptr;
  if (dos::alloc_memory(static_cast<std::uint32_t>(paragraphs), true, &block) != dos::DOS_OK) {
    return nullptr;
  }
  return block;
}

void free_block(void* block) {
  if (block == nullptr) return;
  (void)dos::free_memory(block);
}

}  // namespace zok
