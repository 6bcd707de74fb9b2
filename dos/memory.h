// Memory blocks in 16-byte paragraphs, as DOS hands them out. Without a
// setting the host's memory is the limit; DOS_MEMORY (e.g. "640K", "2M",
// or a plain byte count) caps the total of all blocks held at once, so
// out-of-memory paths can be tested.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/error.h"

namespace dos {

constexpr std::uint32_t PARAGRAPH = 16;

// Allocates a block of `paragraphs` paragraphs (at least 1). With `zero`
// the block is zero-filled. On success stores the block in *block_ret.
// Returns DOS_ENO_MEMORY when the cap or the host refuses; then stores the
// largest block that could be had (in paragraphs) in *largest_ret if given.
[[nodiscard]] Error alloc_memory(std::uint32_t paragraphs, bool zero, void** block_ret,
                                 std::uint32_t* largest_ret = nullptr);

// Returns a block taken with alloc_memory. DOS_EBAD_BLOCK for a pointer the
// layer did not hand out (the block is then left alone). nullptr is ignored.
[[nodiscard]] Error free_memory(void* block);

// Changes the size of a block in place or by moving it (the contents up to
// the smaller size are kept; new paragraphs are not zeroed). On success
// stores the (possibly moved) block in *block. DOS_ENO_MEMORY leaves it.
[[nodiscard]] Error resize_memory(void** block, std::uint32_t paragraphs,
                                  std::uint32_t* largest_ret = nullptr);

// Largest block, in paragraphs, that alloc_memory would grant now
// (clamped to 0xFFFFFFFF / 16 without a cap).
std::uint32_t largest_free_paragraphs();

// Paragraphs currently held by all blocks (for tests and leak checks).
std::uint32_t paragraphs_in_use();

// Rereads DOS_MEMORY (done once automatically on first use); tests call it
// after changing the variable, or set_memory_cap directly.
void reload_memory_cap();
// Sets the cap in bytes; 0 removes it.
void set_memory_cap(std::uint64_t bytes);

}  // namespace dos
