// Layer-internal: the counting side of the fault plan (test_faults.h).
// Each hook counts one call on a file the program opened or created and
// says whether the plan makes it fail.
#pragma once
#include <cstdint>

namespace dos {

bool fault_on_open();
bool fault_on_create();
bool fault_on_read();
bool fault_on_write();
bool fault_on_seek();

// How many of `count` bytes a write may store under write-short-after;
// count itself when no limit is planned.
std::uint32_t fault_write_room(std::uint32_t count);
void fault_note_written(std::uint32_t bytes);

// The planned critical error of a drive (0 = A:), if any.
bool fault_critical(std::uint8_t drive, std::uint8_t* code_ret);

// Reads DOS_FAULTS into the plan (a set variable replaces the plan and
// resets the counters; an unset one changes nothing); reports unknown
// items on standard error.
void load_faults_from_environment();

}  // namespace dos
