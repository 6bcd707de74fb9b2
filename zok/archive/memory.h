// Memory blocks of the archive container: zero-filled blocks taken from DOS
// in 16-byte paragraphs. Running out is a result the caller sees (nullptr),
// never an end of the run: the archiver turns it into its fatal end, a
// viewer into a message.
#pragma once
#include <cstddef>

namespace zok {

// A zero-filled block of at least `size` bytes, or nullptr when DOS has none.
[[nodiscard]] void* try_alloc_zeroed(std::size_t size);

// Returns a block of try_alloc_zeroed (nullptr is ignored).
void free_block(void* block);

}  // namespace zok
