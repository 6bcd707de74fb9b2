// Far calls through pointers that a program finds in its input, such as a
// host's callback in a launch block. A far pointer (segment:offset, as a
// 32-bit word with the segment high) is called only when it names an entry
// registered with the layer; any other pointer is refused.
#pragma once
#include <cstdint>

#include "dos/error.h"

namespace dos {

// A far procedure with two near-pointer arguments, returning a word.
using FarEntry = std::uint16_t (*)(void* context, void* arg1, void* arg2);

// Registers an entry and returns its far pointer (never 0).
std::uint32_t register_far_entry(FarEntry entry, void* context);
void unregister_far_entry(std::uint32_t far_pointer);

// Calls the entry named by a far pointer; DOS_EINVAL_FUNCTION when the
// pointer names no registered entry (nothing is called then).
[[nodiscard]] Error far_call(std::uint32_t far_pointer, void* arg1, void* arg2, std::uint16_t* result_ret);

}  // namespace dos
