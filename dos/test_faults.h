// Test-only: make chosen calls of the layer fail. Counts start at 1 and
// cover the files the program opens or creates, not the standard handles.
// DOS_FAULTS sets the same switches at start, as a comma-separated list:
//   write-fail=N  read-fail=N  open-fail=N  create-fail=N  seek-fail=N
//   write-short-after=N  critical=D:C
// An unknown item is reported on standard error and ignored.
#pragma once
#include <cstdint>

namespace dos {

struct FaultPlan {
  std::uint32_t write_fail = 0;        // the Nth write fails (DOS error 29)
  std::uint64_t write_short_after = 0; // disk full once N bytes are written (0: off)
  bool write_short_set = false;        // write_short_after is in force (N may be 0)
  std::uint32_t read_fail = 0;         // the Nth read fails (DOS error 30)
  std::uint32_t open_fail = 0;         // the Nth open fails (DOS error 5)
  std::uint32_t create_fail = 0;       // the Nth create fails (DOS error 5)
  std::uint32_t seek_fail = 0;         // the Nth seek fails (DOS error 25)
  char critical_drive = 0;             // 'A'..'Z': every file call on it raises
  std::uint8_t critical_code = 0;      //   this critical error first
};

// Installs a plan and resets all counters. An all-zero plan injects nothing.
void set_fault_plan(const FaultPlan& plan);
void clear_faults();

// Parses a DOS_FAULTS text into a plan; returns the number of unknown items.
int parse_fault_plan(const char* text, FaultPlan* plan_ret);

// Counters since the plan was set.
struct FaultCounters {
  std::uint32_t writes, reads, opens, creates, seeks;
  std::uint64_t bytes_written;
};
FaultCounters fault_counters();

}  // namespace dos
