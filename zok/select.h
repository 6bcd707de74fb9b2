// File selection: which disk files and which archive members a command
// works on.
//
// The names of the command line become SelectSpec patterns (build_selection;
// @list files are expanded); the adding commands scan the disks for matching
// files (scan_disk) and merge them with the catalog (merge_with_catalog);
// the other commands mark matching members (select_members). Names are
// compared with DOS wildcards (wild_match), every name and pattern without
// an extension carrying an appended ".".
#pragma once
#include <cstdint>

#include "zok/archive/format.h"
#include "zok/blocks.h"
#include "zok/run_state.h"

namespace zok {

// SelectSpec::flags.
constexpr std::uint8_t SPEC_GIVEN = 0x80;    // made from a name the user gave
constexpr std::uint8_t SPEC_SCANNED = 0x40;  // its directory has been read
constexpr std::uint8_t SPEC_MATCHED = 0x20;  // it matched at least one file

struct SelectSpec {
  std::uint8_t flags;
  char name[13];              // pattern, upper case, "." appended without extension
  const char* directory;      // interned, as typed (may be "")
  SelectSpec* next;           // next pattern of the same list
  SelectSpec* group;          // next pattern of the same directory group (scan)
  const char* canonical;      // scan: interned canonical directory, nullptr if invalid
  std::uint32_t sequence;     // scan: order of making (list order is the reverse)
};

// File names / exclusions, zero-separated. A host shell passes whole glob
// expansions, far longer than a DOS command tail, so the lists are roomy.
constexpr std::size_t NAME_LIST_SIZE = 65536;

// What the run works on: the names as given (the command line fills the
// lists), the patterns made of them and the files and members they chose.
struct Selection {
  char file_names[NAME_LIST_SIZE];  // zero-separated, ended by an empty name
  bool names_defaulted;         // no names were given: the list is "*.*"
  char exclusions[NAME_LIST_SIZE];
  const char* base_dir;         // interned, or nullptr
  SelectSpec* patterns;         // selection patterns (head = last given)
  SelectSpec* exclusion_list;
  FileEntry* new_files;         // disk files to add
  FileEntry* replacements;      // disk files replacing members, catalog order
  std::uint32_t new_count;      // entries in new_files (selected members in select_members)
  std::uint32_t grand_total;    // bytes to process (progress total)
};
extern Selection g_selection;

// Empties the record (without freeing: see free_selection, free_entry_list).
void reset_selection();

constexpr int LIST_SELECTION = 0;
constexpr int LIST_EXCLUSION = 1;

// 1 when `pattern` (with * and ?) matches the whole `name`.
[[nodiscard]] int wild_match(const char* name, const char* pattern);

// Makes one pattern from a name (base directory in front for the selection
// of A, F, M, U; a plain directory name means "*.*" in it) and puts it at the
// head of its list. An invalid name shows message 16 and makes nothing.
void add_spec(const char* name, int list);

// Turns g_selection.file_names and g_selection.exclusions into the two pattern lists,
// reading @list files (message 3 when one cannot be opened).
void build_selection();

// A, F, M, U: reads the directories of the selection (in order of growing
// directory length, subdirectories with /r) into g_selection.new_files, shows
// message 3 for each pattern given by the user that matched nothing, and
// frees the selection list.
void scan_disk();

// 1 to keep a file or member of `directory` (interned) and `name` (with
// the appended "." when it has no extension), 0 when an exclusion matches.
[[nodiscard]] int passes_exclusions(const char* directory, const char* name);

// Marks the catalog members that the selection chooses with ENTRY_SELECTED,
// counting them in g_selection.new_count and adding their lengths to
// g_selection.grand_total.
void select_members();

// After the members of every fragment were selected: reports (message 3,
// a problem) each name the user gave that chose no member.
void report_unmatched_names();

// A, F, M, U: pairs disk files with members of the same canonical path
// (ENTRY_REPLACE, moved to g_selection.replacements; F and U only for newer
// files), drops pieces a file no longer reaches (ENTRY_SELECTED), sorts the
// remaining new files (not F: they are all dropped) and sums the grand total.
void merge_with_catalog();

// Order of the new-files list: by extension, then shorter first. Never 0.
[[nodiscard]] int compare_new_files(const FileEntry* a, const FileEntry* b);

// Frees both pattern lists.
void free_selection();

// Frees a list of separately allocated entries linked by `next`.
void free_entry_list(FileEntry* list);

}  // namespace zok
