// The commands of zok: one table that says, for each command letter, what
// the command reads, writes and selects, and which operation runs it. Every
// part of the archiver asks the table instead of comparing letters.
//
// | letter | reads disk files | writes the archive | creates a missing one | count shown | other                    |
// | A      | yes              | yes                | yes                   | yes         |                          |
// | F      | yes              | yes                |                       | yes         | only newer, adds nothing |
// | U      | yes              | yes                | yes                   | yes         | only newer               |
// | M      | yes              | yes                | yes                   | yes         | deletes the stored files |
// | D      |                  | yes                |                       | yes         | deletes selected members |
// | Y      |                  | yes                |                       |             | rewrites every member    |
// | E      |                  |                    |                       | yes         | extracts                 |
// | X      |                  |                    |                       | yes         | extracts with directories|
// | T      |                  |                    |                       |             | tests                    |
// | L      |                  |                    |                       |             | lists                    |
// | V      |                  |                    |                       |             | lists with directories   |
// All but D, T and Y select every member ("*.*") when no name is given.
#pragma once
#include <cstdint>

namespace zok {

// Command::flags.
constexpr std::uint16_t COMMAND_READS_DISK = 0x0001;       // files from disk, merged with the catalog
constexpr std::uint16_t COMMAND_WRITES_ARCHIVE = 0x0002;   // writes a new copy of the archive
constexpr std::uint16_t COMMAND_CREATES_ARCHIVE = 0x0004;  // a missing archive is made anew
constexpr std::uint16_t COMMAND_SHOWS_COUNT = 0x0008;      // "Обработано %u файлов" at the end
constexpr std::uint16_t COMMAND_ALL_WITHOUT_NAMES = 0x0010;  // no names: "*.*"
constexpr std::uint16_t COMMAND_WITH_DIRECTORIES = 0x0020;   // members with their stored directories
constexpr std::uint16_t COMMAND_ONLY_NEWER = 0x0040;       // a member is replaced only by a newer file
constexpr std::uint16_t COMMAND_ADDS_NOTHING_NEW = 0x0080; // files that match no member are dropped
constexpr std::uint16_t COMMAND_DELETES_FILES = 0x0100;    // stored files are deleted from disk
constexpr std::uint16_t COMMAND_DELETES_MEMBERS = 0x0200;  // the selected members are dropped
constexpr std::uint16_t COMMAND_REWRITES_ALL = 0x0400;     // every member is written again

struct Command {
  char letter;           // upper case
  std::uint16_t flags;   // COMMAND_*
  void (*run)();         // the command's operation, run once by the driver
};

// The row of an upper-case letter, or nullptr when it is no command.
[[nodiscard]] const Command* find_command(char letter);

// Whether the command of `letter` has `flag`; false for a letter that is
// no command (also 0, before the command line is read).
[[nodiscard]] bool command_has(char letter, std::uint16_t flag);

// A, D, F, M, U, Y: writes the new copy of the archive.
void update_archive();

// E, X: extracts the selected members.
void extract_members();

// T: tests the archive against its sums.
void test_archive();

// L, V: lists the selected members, fragment after fragment.
void list_archive();

// Shows the help text page by page and sets the aborted flag; the driver
// ends the run after it.
void show_help();

}  // namespace zok
