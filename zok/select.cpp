#include "zok/select.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dos/file.h"
#include "zok/archive_open.h"
#include "zok/commands.h"
#include "zok/cmdline.h"
#include "zok/driver.h"
#include "zok/messages.h"

namespace zok {

Selection g_selection;

void reset_selection() { std::memset(&g_selection, 0, sizeof g_selection); }

namespace {

constexpr std::size_t LIST_WORD_MAX = 29;
constexpr std::uint8_t TAKEN = 0x01;  // merge: the disk file left the new-files list
constexpr std::uint8_t DROPPED = 0x02;

bool adding_command() { return command_has(g_driver.command, COMMAND_READS_DISK); }

// Name with "." appended when it has no extension.
void match_name(const char* name, char* out) {
  std::snprintf(out, 14, "%s%s", name, std::strchr(name, '.') != nullptr ? "" : ".");
}

bool is_white(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void push_spec(SelectSpec** list, std::uint8_t flags, const char* name, const char* directory) {
  auto* spec = static_cast<SelectSpec*>(alloc_zeroed(sizeof(SelectSpec)));
  spec->flags = flags;
  std::snprintf(spec->name, sizeof spec->name, "%s", name);
  spec->directory = directory;
  spec->next = *list;
  *list = spec;
}

void read_list_file(const char* path, int list) {
  dos::Handle file = 0;
  if (dos::open_file(path, dos::OPEN_READ, &file) != dos::DOS_OK) {
    show_message(MSG_NOT_FOUND, MSG_LINE, path);
    return;
  }
  std::uint8_t chunk[512];
  char word[LIST_WORD_MAX + 1];
  std::size_t len = 0;
  bool too_long = false;
  auto finish_word = [&]() {
    if (len == 0) return;
    word[len] = 0;
    upper_name(word);
    if (too_long) {
      show_message(MSG_BAD_NAME, MSG_LINE, word);  // a cut name would select another file
    } else {
      add_spec(word, list);
    }
    len = 0;
    too_long = false;
  };
  for (;;) {
    std::uint32_t got = 0;
    if (dos::read_file(file, chunk, sizeof chunk, &got) != dos::DOS_OK || got == 0) break;
    for (std::uint32_t i = 0; i < got; ++i) {
      if (is_white(chunk[i])) {
        finish_word();
      } else if (len < LIST_WORD_MAX) {
        word[len++] = static_cast<char>(chunk[i]);
      } else {
        too_long = true;
      }
    }
  }
  finish_word();
  (void)dos::close_file(file);
}

void free_specs(SelectSpec* s) {
  while (s != nullptr) {
    SelectSpec* next = s->next;
    free_block(s);
    s = next;
  }
}

}  // namespace

int wild_match(const char* name, const char* pattern) {
  while (*name != 0 || *pattern != 0) {
    if (*pattern == '*') {
      ++pattern;
      if (*pattern == 0) return 1;
      for (const char* s = name;; ++s) {
        if (wild_match(s, pattern)) return 1;
        if (*s == 0) return 0;
      }
    }
    if (*pattern == '?') {
      if (*name == 0) return 0;
    } else if (*pattern != *name) {
      return 0;
    }
    ++name;
    ++pattern;
  }
  return 1;
}

void add_spec(const char* name, int list) {
  bool selection_of_adding = list == LIST_SELECTION && adding_command();
  char text[dos::MAX_DOS_PATH * 3];
  if (selection_of_adding && g_selection.base_dir != nullptr) {
    std::snprintf(text, sizeof text, "%s%s", g_selection.base_dir, name[0] == '\\' ? name + 1 : name);
  } else {
    std::snprintf(text, sizeof text, "%s", name);
  }
  SelectSpec** head = list == LIST_SELECTION ? &g_selection.patterns : &g_selection.exclusion_list;
  std::size_t len = std::strlen(text);
  if (len > 0 && text[len - 1] == '\\') {
    if (len >= dos::MAX_DOS_PATH) {
      show_message(MSG_BAD_NAME, MSG_LINE, text);
      return;
    }
    push_spec(head, SPEC_GIVEN, "*.*", intern_string(text));
    return;
  }
  char drive[3], directory[dos::MAX_DOS_PATH], base[9], extension[5];
  if (split_path(text, drive, directory, base, extension) != 0) {
    show_message(MSG_BAD_NAME, MSG_LINE, text);
    return;
  }
  char pattern[14];
  std::snprintf(pattern, sizeof pattern, "%s%s", base, extension);
  char dir[dos::MAX_DOS_PATH * 2];
  std::snprintf(dir, sizeof dir, "%s%s", drive, directory);
  bool turned = false;
  if (selection_of_adding && std::strpbrk(pattern, "*?") == nullptr) {
    std::uint8_t attributes = 0;
    if (dos::get_attributes(text, &attributes) == dos::DOS_OK && (attributes & dos::ATTR_DIRECTORY)) {
      std::snprintf(dir, sizeof dir, "%s%s%s\\", drive, directory, pattern);
      std::strcpy(pattern, "*.*");
      turned = true;
    }
  }
  if (extension[0] == 0 && !turned) std::strcat(pattern, ".");
  push_spec(head, SPEC_GIVEN, pattern, intern_string(dir));
}

void build_selection() {
  const char* lists[2] = {g_selection.file_names, g_selection.exclusions};
  for (int list = 0; list < 2; ++list) {
    for (const char* name = lists[list]; *name != 0; name += std::strlen(name) + 1) {
      if (name[0] == '@') {
        read_list_file(name + 1, list);
      } else {
        add_spec(name, list);
      }
    }
  }
}

namespace {

// A path too long for the message line, shortened in its middle so that
// both ends show: the drive and first folders, "...", the last folders.
// Two skipped folders of different branches stay apart on screen.
const char* shortened_path(const char* path, char* out, std::size_t size) {
  constexpr std::size_t SHOWN = 44;  // what the message line has room for
  std::string p = path;
  if (p.size() <= SHOWN) {
    std::snprintf(out, size, "%s", path);
    return out;
  }
  std::string head, tail;
  std::size_t start = 0;
  // The head: up to half the room, whole components.
  while (start < p.size()) {
    std::size_t end = p.find('\\', start);
    if (end == std::string::npos || end + 1 - 0 > SHOWN / 2) break;
    head = p.substr(0, end + 1);
    start = end + 1;
  }
  // The tail: whole components from the end, in what is left.
  std::size_t cut = p.size() - 1;  // the trailing backslash
  for (;;) {
    std::size_t before = p.rfind('\\', cut - 1);
    if (before == std::string::npos || before < head.size()) break;
    if (head.size() + 3 + (p.size() - before - 1) > SHOWN && !tail.empty()) break;
    tail = p.substr(before + 1);
    cut = before;
  }
  std::snprintf(out, size, "%s...\\%s", head.c_str(), tail.c_str());
  return out;
}

}  // namespace

int passes_exclusions(const char* directory, const char* name) {
  for (const SelectSpec* x = g_selection.exclusion_list; x != nullptr; x = x->next) {
    if (g_options.path_mode == PATH_MATCH_WHOLE) {
      std::string path = std::string(directory) + name;
      std::string pattern = std::string(x->directory) + x->name;
      if (wild_match(path.c_str(), pattern.c_str())) return 0;
      continue;
    }
    if (!wild_match(name, x->name)) continue;
    if (g_options.path_mode == PATH_MATCH_NONE && x->directory[0] == 0) return 0;
    if (x->directory == directory) return 0;
  }
  return 1;
}

namespace {

// The patterns still to be read, ordered as the walk chooses groups:
// shortest canonical directory first, then the one nearer the list's head.
struct ScanQueue {
  using Key = std::pair<std::size_t, std::uint32_t>;  // (length, ~sequence)
  std::set<std::pair<Key, SelectSpec*>> pending;
  std::unordered_map<const char*, std::vector<SelectSpec*>> by_directory;  // in making order
  std::uint32_t sequence = 0;
};

// Numbers a pattern and queues it under its canonical directory; an
// invalid one (nullptr) is left aside.
void enqueue(ScanQueue* queue, SelectSpec* s, const char* canonical) {
  s->sequence = queue->sequence++;
  s->canonical = canonical;
  if (canonical == nullptr) return;
  queue->pending.insert({{std::strlen(canonical), ~s->sequence}, s});
  queue->by_directory[canonical].push_back(s);
}

// The interned canonical directory of a pattern, or nullptr when invalid.
const char* canonical_directory(const SelectSpec* s) {
  char joined[dos::MAX_DOS_PATH * 2];
  char full[dos::MAX_DOS_PATH];
  std::snprintf(joined, sizeof joined, "%s%s", s->directory, s->name);
  if (canonical_path(joined, full) != 0) return nullptr;
  char* last = std::strrchr(full, '\\');
  return intern_string(full, static_cast<std::size_t>(last + 1 - full));
}

// The list holds the patterns newest first; they are numbered oldest first.
void queue_selection(ScanQueue* queue) {
  std::vector<SelectSpec*> initial;
  for (SelectSpec* s = g_selection.patterns; s != nullptr; s = s->next) initial.push_back(s);
  for (auto it = initial.rbegin(); it != initial.rend(); ++it) enqueue(queue, *it, canonical_directory(*it));
}

// Takes the next directory's patterns out of the queue, in list order
// (newest first); *dir_ret gets the directory.
std::vector<SelectSpec*> take_next_group(ScanQueue* queue, const char** dir_ret) {
  const char* dir = queue->pending.begin()->second->canonical;
  std::vector<SelectSpec*> group = std::move(queue->by_directory[dir]);
  queue->by_directory.erase(dir);
  std::reverse(group.begin(), group.end());
  for (SelectSpec* s : group) queue->pending.erase({{std::strlen(dir), ~s->sequence}, s});
  *dir_ret = dir;
  return group;
}

// /r: every pattern of the group is queued again for a subdirectory.
void queue_subdirectory(ScanQueue* queue, const char* dir, const std::vector<SelectSpec*>& group,
                        const char* name) {
  char sub[dos::MAX_DOS_PATH * 2];
  std::snprintf(sub, sizeof sub, "%s%s\\", group.front()->directory, name);
  char sub_canonical[dos::MAX_DOS_PATH * 2];
  std::snprintf(sub_canonical, sizeof sub_canonical, "%s%s\\", dir, name);
  bool fits = std::strlen(sub_canonical) < dos::MAX_DOS_PATH;
  // Too long a path for DOS: it cannot be read, and its files must not
  // go missing without a word.
  if (!fits) {
    char shown[dos::MAX_DOS_PATH];
    show_message(MSG_BAD_NAME, MSG_LINE, shortened_path(sub_canonical, shown, sizeof shown));
  }
  const char* sub_dir = intern_string(sub);
  const char* sub_canon = fits ? intern_string(sub_canonical) : nullptr;
  for (SelectSpec* s : group) {
    push_spec(&g_selection.patterns, 0, s->name, sub_dir);
    enqueue(queue, g_selection.patterns, sub_canon);
    s->flags |= SPEC_MATCHED;
  }
}

// The last pattern of the group that matches a file (marking each that
// does), or nullptr.
SelectSpec* last_match(const std::vector<SelectSpec*>& group, const char* match) {
  SelectSpec* last = nullptr;
  for (SelectSpec* s : group) {
    if (wild_match(match, s->name)) {
      s->flags |= SPEC_MATCHED;
      last = s;
    }
  }
  return last;
}

// Appends a found file to the new-files list (behind *tail).
void add_new_file(const dos::FindData& found, const char* directory, FileEntry** tail) {
  auto* entry = static_cast<FileEntry*>(alloc_zeroed(sizeof(FileEntry)));
  entry->directory = directory;
  std::snprintf(entry->name, sizeof entry->name, "%s", found.name);
  entry->record.attributes = found.attributes;
  entry->record.time = found.time;
  entry->record.date = found.date;
  entry->record.length = found.size;
  if (*tail == nullptr) {
    g_selection.new_files = entry;
  } else {
    (*tail)->next = entry;
  }
  *tail = entry;
  ++g_selection.new_count;
}

// Reads one directory for its group of patterns: matching files join the
// new-files list (never the archive itself, nor an excluded file), and
// with /r subdirectories are queued.
void scan_directory(ScanQueue* queue, const char* dir, const std::vector<SelectSpec*>& group,
                    FileEntry** tail) {
  show_message(MSG_READING_DIR, MSG_STATUS, dir);
  char search[dos::MAX_DOS_PATH * 2];
  std::snprintf(search, sizeof search, "%s*.*", dir);
  dos::FindData found = {};
  std::uint8_t mask = g_options.recurse ? dos::ATTR_DIRECTORY : 0;
  bool is_archive_dir = std::strcmp(dir, g_options.archive_dir_full) == 0;
  for (dos::Error e = dos::find_first(search, mask, &found); e == dos::DOS_OK; e = dos::find_next(&found)) {
    if (found.attributes & dos::ATTR_DIRECTORY) {
      if (found.name[0] != '.') queue_subdirectory(queue, dir, group, found.name);
      continue;
    }
    char match[14];
    match_name(found.name, match);
    SelectSpec* last = last_match(group, match);
    if (last == nullptr) continue;
    if (is_archive_dir && std::strcmp(match, g_options.archive_name) == 0) continue;
    if (is_archive_dir && std::strcmp(found.name, g_options.archive_name) == 0) continue;
    if (!passes_exclusions(last->directory, match)) continue;
    add_new_file(found, last->directory, tail);
  }
  dos::find_close(&found);
  for (SelectSpec* s : group) s->flags |= SPEC_SCANNED;
}

// Message 3 for each pattern the user gave that matched nothing.
void report_unmatched_patterns() {
  for (SelectSpec* s = g_selection.patterns; s != nullptr; s = s->next) {
    if ((s->flags & SPEC_GIVEN) && !(s->flags & SPEC_MATCHED)) {
      char shown[dos::MAX_DOS_PATH * 2];
      std::snprintf(shown, sizeof shown, "%s%s", s->directory, s->name);
      show_message(MSG_NOT_FOUND, MSG_LINE, shown);
    }
  }
}

}  // namespace

void scan_disk() {
  ScanQueue queue;
  queue_selection(&queue);
  FileEntry* tail = g_selection.new_files;
  while (tail != nullptr && tail->next != nullptr) tail = tail->next;
  while (!queue.pending.empty()) {
    const char* dir = nullptr;
    std::vector<SelectSpec*> group = take_next_group(&queue, &dir);
    scan_directory(&queue, dir, group, &tail);
  }
  report_unmatched_patterns();
  free_specs(g_selection.patterns);
  g_selection.patterns = nullptr;
}

void select_members() {
  for (FileEntry* m = g_archive.file.catalog_count > 0 ? g_archive.file.catalog : nullptr; m != nullptr; m = m->next) {
    char match[14];
    match_name(m->name, match);
    bool selected = false;
    SelectSpec* chose = nullptr;
    for (SelectSpec* p = g_selection.patterns; p != nullptr && !selected; p = p->next) {
      if (g_options.path_mode == PATH_MATCH_WHOLE) {
        std::string path = std::string(m->directory) + match;
        std::string pattern = std::string(p->directory) + p->name;
        selected = wild_match(path.c_str(), pattern.c_str());
      } else {
        selected = wild_match(match, p->name) &&
                   ((g_options.path_mode == PATH_MATCH_NONE && p->directory[0] == 0) ||
                    p->directory == m->directory);
      }
      if (selected) chose = p;
    }
    if (selected && passes_exclusions(m->directory, match)) {
      // Every name that would choose it counts as used, not only the first.
      for (SelectSpec* p = chose; p != nullptr; p = p->next) {
        bool also = g_options.path_mode == PATH_MATCH_WHOLE
                        ? wild_match((std::string(m->directory) + match).c_str(),
                                     (std::string(p->directory) + p->name).c_str())
                        : wild_match(match, p->name) &&
                              ((g_options.path_mode == PATH_MATCH_NONE && p->directory[0] == 0) ||
                               p->directory == m->directory);
        if (also) p->flags |= SPEC_MATCHED;
      }
      m->flags = ENTRY_SELECTED;
      ++g_selection.new_count;
      g_selection.grand_total += m->record.length;
    }
  }
}

void report_unmatched_names() {
  if (g_selection.names_defaulted) return;
  for (const SelectSpec* s = g_selection.patterns; s != nullptr; s = s->next) {
    if ((s->flags & SPEC_GIVEN) && !(s->flags & SPEC_MATCHED)) {
      char shown[dos::MAX_DOS_PATH * 2];
      std::snprintf(shown, sizeof shown, "%s%s", s->directory, s->name);
      show_message(MSG_NOT_FOUND, MSG_LINE, shown);
    }
  }
}

int compare_new_files(const FileEntry* a, const FileEntry* b) {
  const char* ea = std::strchr(a->name, '.');
  const char* eb = std::strchr(b->name, '.');
  const unsigned char* pa = reinterpret_cast<const unsigned char*>(ea != nullptr ? ea : "");
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(eb != nullptr ? eb : "");
  for (;; ++pa, ++pb) {
    if (*pa != *pb) return *pa < *pb ? -1 : 1;
    if (*pa == 0) break;
  }
  return a->record.length > b->record.length ? 1 : -1;
}

namespace {

// Canonical directory of an interned directory, resolved once per pointer.
struct DirectoryCache {
  std::unordered_map<const char*, std::string> known;  // "" when invalid
  const char* last = nullptr;
  const std::string* last_value = nullptr;

  // Full canonical path of directory + name into *out; false when invalid.
  bool path(const char* directory, const char* name, std::string* out) {
    if (directory != last) {
      auto it = known.find(directory);
      if (it == known.end()) {
        // The folder alone: with its name a member's path may pass the 80
        // characters of a canonical path, and still be the file's.
        char full[dos::MAX_DOS_PATH];
        std::string dir;
        if (canonical_folder(directory, full) == 0) dir = full;
        it = known.emplace(directory, dir).first;
      }
      last = directory;
      last_value = &it->second;
    }
    if (last_value->empty()) return false;
    *out = *last_value + name;
    return true;
  }
};

}  // namespace

namespace {

using FilesByPath = std::unordered_map<std::string, std::vector<FileEntry*>>;

// Disk files by canonical path, in list order.
FilesByPath files_by_path() {
  DirectoryCache cache;
  FilesByPath files;
  for (FileEntry* f = g_selection.new_files; f != nullptr; f = f->next) {
    std::string path;
    if (cache.path(f->directory, f->name, &path)) files[path].push_back(f);
  }
  return files;
}

// A member and the disk file of its path: the file replaces the member
// (taken into `moved`), or is dropped when it is not newer (F, U) or no
// longer reaches the member's piece.
void pair_member(FileEntry* m, FileEntry* f, bool only_newer, std::vector<FileEntry*>* moved) {
  std::uint32_t file_stamp = (static_cast<std::uint32_t>(f->record.date) << 16) | f->record.time;
  std::uint32_t member_stamp = (static_cast<std::uint32_t>(m->record.date) << 16) | m->record.time;
  if (only_newer && file_stamp <= member_stamp) {
    f->flags = TAKEN | DROPPED;
    return;
  }
  f->record.piece_offset = m->record.piece_offset;
  if (f->record.piece_offset != 0) {
    f->record.length -= f->record.piece_offset;
    if (static_cast<std::int32_t>(f->record.length) <= 0) {
      m->flags = ENTRY_SELECTED;
      f->flags = TAKEN | DROPPED;
    }
  }
  if (f->flags & TAKEN) return;
  if ((m->record.flags & RECORD_CONTINUED) && f->record.length > m->record.length) {
    f->record.flags = RECORD_CONTINUED;
    f->record.length = m->record.length;
  }
  g_selection.grand_total += f->record.length;
  m->flags = ENTRY_REPLACE;
  f->flags = TAKEN;
  moved->push_back(f);
}

// Walks the catalog pairing each member with the next unused disk file of
// its path; returns the replacements in the order of their members.
std::vector<FileEntry*> pair_members(const FilesByPath& files, bool only_newer) {
  std::unordered_map<std::string, std::size_t> next_unused;
  std::vector<FileEntry*> moved;
  DirectoryCache member_cache;
  for (FileEntry* m = g_archive.file.catalog_count > 0 ? g_archive.file.catalog : nullptr; m != nullptr; m = m->next) {
    std::string path;
    if (!member_cache.path(m->directory, m->name, &path)) continue;
    auto it = files.find(path);
    FileEntry* f = nullptr;
    if (it != files.end()) {
      std::size_t& k = next_unused[path];
      if (k < it->second.size()) f = it->second[k++];
    }
    if (f != nullptr) {
      pair_member(m, f, only_newer, &moved);
      if (g_selection.new_count > 0) --g_selection.new_count;
    }
    if (!(m->flags & (ENTRY_SELECTED | ENTRY_REPLACE))) g_selection.grand_total += m->record.length;
  }
  return moved;
}

// Unlinks the new-files list: frees the dropped files and returns the
// ones no member took.
std::vector<FileEntry*> untaken_files() {
  std::vector<FileEntry*> remaining;
  for (FileEntry* f = g_selection.new_files; f != nullptr;) {
    FileEntry* next = f->next;
    f->next = nullptr;
    if (f->flags & DROPPED) {
      free_block(f);
    } else if (!(f->flags & TAKEN)) {
      remaining.push_back(f);
    }
    f = next;
  }
  g_selection.new_files = nullptr;
  return remaining;
}

void append_replacements(const std::vector<FileEntry*>& moved) {
  FileEntry* tail = g_selection.replacements;
  while (tail != nullptr && tail->next != nullptr) tail = tail->next;
  for (FileEntry* f : moved) {
    f->flags = 0;
    if (tail == nullptr) {
      g_selection.replacements = f;
    } else {
      tail->next = f;
    }
    tail = f;
  }
}

// The new-files list again: the untaken files sorted, or none for a
// command that adds no new file.
void relink_new_files(std::vector<FileEntry*> remaining, bool adds_new) {
  if (adds_new) {
    std::stable_sort(remaining.begin(), remaining.end(), [](const FileEntry* a, const FileEntry* b) {
      return compare_new_files(a, b) < 0 && compare_new_files(b, a) > 0;
    });
  }
  FileEntry* tail = nullptr;
  g_selection.new_count = 0;
  for (FileEntry* f : remaining) {
    if (!adds_new) {
      free_block(f);
      continue;
    }
    g_selection.grand_total += f->record.length;
    if (tail == nullptr) {
      g_selection.new_files = f;
    } else {
      tail->next = f;
    }
    tail = f;
    ++g_selection.new_count;
  }
}

}  // namespace

void merge_with_catalog() {
  const bool only_newer = command_has(g_driver.command, COMMAND_ONLY_NEWER);
  std::vector<FileEntry*> moved = pair_members(files_by_path(), only_newer);
  std::vector<FileEntry*> remaining = untaken_files();
  append_replacements(moved);
  relink_new_files(std::move(remaining), !command_has(g_driver.command, COMMAND_ADDS_NOTHING_NEW));
}

void free_selection() {
  free_specs(g_selection.patterns);
  g_selection.patterns = nullptr;
  free_specs(g_selection.exclusion_list);
  g_selection.exclusion_list = nullptr;
}

void free_entry_list(FileEntry* list) {
  while (list != nullptr) {
    FileEntry* next = list->next;
    free_block(list);
    list = next;
  }
}

}  // namespace zok
