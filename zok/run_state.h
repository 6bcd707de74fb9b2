// The run state of zok: one program-wide record of everything the parts of
// the archiver share during one run (options, directories, selection lists,
// the open archive and its catalog). The console and the remembered answers
// are the messages' own (messages.h).
//
// It is set to its start values by reset_run_state (at program start, and
// by tests before each in-process run). Directory strings are interned
// (intern_string), so two directories are equal exactly when their
// pointers are.
#pragma once
#include <cstdint>

#include "dos/file.h"
#include "zok/archive/catalog.h"
#include "zok/archive/cipher.h"
#include "zok/archive/format.h"
#include "zok/messages.h"

namespace zok {

struct SelectSpec;

// Exit statuses (the run's worst outcome so far).
constexpr std::uint8_t EXIT_OK = 0;        // ran to its end, no problem reported
constexpr std::uint8_t EXIT_PROBLEM = 1;   // ran to its end, a file/member/name/switch problem
constexpr std::uint8_t EXIT_EARLY = 2;     // ended early (fatal end, break, З, bad archive, help)

// Sizes of the run's text buffers.
constexpr std::size_t OUT_PATH_SIZE = 260;  // output directory + stored directory + name
static_assert(CURRENT_NAME_SIZE == OUT_PATH_SIZE + 16, "the progress name holds a whole path");

struct RunState {
  // ---- driver --------------------------------------------------------
  char program_path[dos::MAX_DOS_PATH];  // DOS path of the running program
  char command;                 // upper-cased command letter, 0 until parsed
  bool modifying;               // command is one of ADFMUY
  bool aborted;                 // break, fatal end or help: no summary, temp deleted
  std::uint8_t exit_status;     // EXIT_*; raise it with note_problem / the ends
  std::uint32_t processed;      // members handled, shown by finish_run
  char disk_full_drive;         // drive letter named by fail_disk_full
  std::int16_t fragment_read;   // fragment being read, -1 before the first
  bool chain_started;           // a fragment was opened: the next call reads the next one

  // ---- open archive (the container's record) -------------------------
  ArchiveFile archive;          // the file opened last: handle, header,
                                // catalog and totals, full path
};

extern RunState g_run;

// Sets every item to its start value (fragment counter -1), and those of
// the console (reset_console), the output files (reset_output_files) and
// the selection (reset_selection). Does not free memory: see release_run_memory.
void reset_run_state();

// Frees the catalog, the selection and file lists and the interned strings
// (tests between in-process runs; the program's end needs no such care).
void release_run_memory();

// Records that a problem with a file, member, name or switch was reported:
// the exit status becomes at least EXIT_PROBLEM. show_message does it for
// messages 3, 9, 14, 15, 16, 38 and 39 with a count above 0.
void note_problem();

// A total of bytes as the progress line counts it (32 bits, saturated).
[[nodiscard]] inline std::uint32_t progress_total(std::uint64_t bytes) {
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

}  // namespace zok
