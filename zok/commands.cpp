/*
 * Ties each command letter to its flags and its operation in one constant table, which both
 * lookups scan, so a new row is all they need to know a new letter.
 */
#include "zok/commands.h"

#include "zok/select.h"

namespace zok {

namespace {

// A, F, M, U: the files found on disk meet the catalog, then the update.
void merge_and_update() {
  merge_with_catalog();
  update_archive();
}

// Shared by the A, F, U and M rows: a bit changed here changes all four.
constexpr std::uint16_t ADDING =
    COMMAND_READS_DISK | COMMAND_WRITES_ARCHIVE | COMMAND_SHOWS_COUNT | COMMAND_ALL_WITHOUT_NAMES;

// Letters are distinct, so row order does not matter. D lacks COMMAND_ALL_WITHOUT_NAMES, so D
// without names does not stand for "*.*".
const Command COMMANDS[] = {
    {'A', ADDING | COMMAND_CREATES_ARCHIVE, merge_and_update},
    {'F', ADDING | COMMAND_ONLY_NEWER | COMMAND_ADDS_NOTHING_NEW, merge_and_update},
    {'U', ADDING | COMMAND_CREATES_ARCHIVE | COMMAND_ONLY_NEWER, merge_and_update},
    {'M', ADDING | COMMAND_CREATES_ARCHIVE | COMMAND_DELETES_FILES, merge_and_update},
    {'D', COMMAND_WRITES_ARCHIVE | COMMAND_SHOWS_COUNT | COMMAND_DELETES_MEMBERS, update_archive},
    {'Y', COMMAND_WRITES_ARCHIVE | COMMAND_REWRITES_ALL, update_archive},
    {'E', COMMAND_SHOWS_COUNT | COMMAND_ALL_WITHOUT_NAMES, extract_members},
    {'X', COMMAND_SHOWS_COUNT | COMMAND_ALL_WITHOUT_NAMES | COMMAND_WITH_DIRECTORIES, extract_members},
    {'T', 0, test_archive},
    {'L', COMMAND_ALL_WITHOUT_NAMES, list_archive},
    {'V', COMMAND_ALL_WITHOUT_NAMES | COMMAND_WITH_DIRECTORIES, list_archive},
};

}  // namespace

// The match is exact, so 'a' finds nothing; the returned row is static and stays valid.
const Command* find_command(char letter) {
  for (const Command& c : COMMANDS) {
    if (c.letter == letter) return &c;
  }
  return nullptr;
}

bool command_has(char letter, std::uint16_t flag) {
  const Command* c = find_command(letter);
  // With several bits in flag, one match is enough: D holds 0x020A, so 0x0201 gives true.
  return c != nullptr && (c->flags & flag) != 0;
}

}  // namespace zok
