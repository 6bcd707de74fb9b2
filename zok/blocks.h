// Memory blocks and interned directory strings of zok.
//
// Every list element, catalog array and pattern is a zero-filled block
// taken from DOS in 16-byte paragraphs; running out ends the run through
// fail_memory. Directory texts are interned: one stored copy per distinct
// text for the whole run, so directories compare by pointer. The pool is
// indexed by a hash table so that lookups stay cheap with thousands of
// directories.
#pragma once
#include <cstddef>

#include "zok/archive/memory.h"

namespace zok {

// A zero-filled block of at least `size` bytes; fail_memory when DOS has none.
[[nodiscard]] void* alloc_zeroed(std::size_t size);

// try_alloc_zeroed and free_block (zok/archive/memory.h) are the others.

// The one stored copy of a text (zero-ended), or of its first `length`
// bytes. Never nullptr; "" is a valid text. Lives until free_interned.
[[nodiscard]] const char* intern_string(const char* text);
[[nodiscard]] const char* intern_string(const char* text, std::size_t length);

// Frees the whole pool (tests between in-process runs).
void free_interned();

}  // namespace zok
