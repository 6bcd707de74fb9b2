// Find first / next over the cached directory views.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/codepage.h"
#include "dos/dirview.h"
#include "dos/dostime.h"
#include "dos/file.h"
#include "dos/host_call.h"
#include "dos/names.h"
#include "dos/path.h"

namespace dos {
namespace {

struct FoundItem {
  std::uint8_t attributes;
  std::uint16_t time, date;
  std::uint32_t size;
  bool too_large;
  char name[13];
};

// The matches of one unfinished search, collected up front so find_next needs no host access.
// owner is only compared with a caller's block, not read through, and next stays below
// items.size() while the search is stored.
struct Search {
  const FindData* owner;
  std::vector<FoundItem> items;
  std::size_t next;
};

// Searches a program never finishes (a find_first used to test that a file
// exists) are dropped oldest first beyond this many.
constexpr std::size_t MAX_SEARCHES = 64;

std::unordered_map<std::uint32_t, Search>& searches() {
  static std::unordered_map<std::uint32_t, Search> s;
  return s;
}
// 0 is never handed out, because search_id 0 in a FindData means that no search is stored.
std::uint32_t g_next_id = 1;

void release(std::uint32_t id) { searches().erase(id); }

bool item_of(const std::string& host, const std::string& host_name, const std::string& dos_name,
             FoundItem* item) {
  struct stat st{};
  // stat follows symbolic links, so a link is listed as its target and a dangling one is left out.
  if (stat(host.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  item->attributes = 0;
  if ((st.st_mode & S_IWUSR) == 0) item->attributes |= ATTR_READ_ONLY;
  if (host_name[0] == '.' && host_name != "." && host_name != "..") item->attributes |= ATTR_HIDDEN;
  if (S_ISDIR(st.st_mode)) item->attributes |= ATTR_DIRECTORY;
  else item->attributes |= ATTR_ARCHIVE;
  host_to_dos_time(st.st_mtime, &item->date, &item->time);
  std::uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  item->too_large = size > 0xFFFFFFFFULL;
  item->size = item->too_large ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
  // Zeroing the whole field and copying at most 12 bytes keeps the name zero-ended; 12 is the
  // length of a full 8.3 name such as "FILENAME.EXT".
  std::memset(item->name, 0, sizeof item->name);
  std::memcpy(item->name, dos_name.data(), dos_name.size() < 12 ? dos_name.size() : 12);
  return true;
}

// Hidden, system and directory entries only when asked for.
bool mask_admits(std::uint8_t attributes, std::uint8_t mask) {
  // Read-only and archive never bar an entry. With mask 0 a hidden file leaves ATTR_HIDDEN over in
  // the test below and is refused.
  std::uint8_t special = attributes & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
  return (special & ~mask) == 0;
}

void fill(FindData* dta, const FoundItem& item) {
  dta->attributes = item.attributes;
  dta->time = item.time;
  dta->date = item.date;
  dta->size = item.size;
  dta->too_large = item.too_large;
  std::memcpy(dta->name, item.name, sizeof dta->name);
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

struct Folder {
  std::uint8_t drive = 0;
  std::string host;
  bool is_root = false;
};

}  // namespace

Error find_first(const char* pattern, std::uint8_t attribute_mask, FindData* dta) {
  enter_call();
  auto found = searches().find(dta->search_id);
  // The block may carry an id copied from another block; the owner check keeps it from ending a
  // search that belongs elsewhere.
  if (found != searches().end() && found->second.owner == dta) searches().erase(found);
  dta->search_id = 0;
  if (pattern == nullptr || pattern[0] == '\0') return fail(DOS_ENOT_FOUND);

  // Split into the directory and the last component.
  std::string all = pattern;
  // "C:SUB\*.TXT" gives prefix 2 and cut 6, so last is "*.TXT" and dir ends as "C:SUB"; "C:*.*"
  // gives dir "C:.", and "C:\*.*" keeps "C:\".
  std::size_t prefix = (all.size() >= 2 && all[1] == ':') ? 2 : 0;
  std::size_t cut = all.size();
  while (cut > prefix && !is_separator(all[cut - 1])) --cut;
  std::string last = all.substr(cut);
  std::string dir = all.substr(0, cut);
  if (last.empty()) last = "*.*";
  if (dir.size() == prefix) dir += ".";
  else if (dir.size() > prefix + 1) dir.pop_back();  // "SUB\" -> "SUB", but "\" stays
  if (attribute_mask == ATTR_VOLUME) return fail(DOS_ENO_MORE_FILES);  // no volume labels

  // A retry runs this whole body again, so the folder and the match list are locals, and dta is
  // filled only once there is a match.
  return retrying([&]() -> Error {
    Folder r;
    DirView* view = nullptr;
    Error e = resolve_folder(dir.c_str(), &r.drive, &r.host, &r.is_root, &view);
    if (e != DOS_OK) return e;
    std::vector<FoundItem> items;
    FoundItem item;
    if (!has_wildcards(last)) {
      const ViewEntry* entry = view_lookup(view, last);
      if (entry != nullptr &&
          item_of(join_host(r.host, entry->host), entry->host, view_dos_name(view, entry), &item) &&
          mask_admits(item.attributes, attribute_mask))
        items.push_back(item);
    } else {
      std::string upper = upper_text(view->code_page, last);
      if (!r.is_root && (attribute_mask & ATTR_DIRECTORY)) {
        // "/a/b" gives "/a"; "/a" gives an empty string, which then becomes "/".
        std::string parent = r.host.substr(0, r.host.rfind('/'));
        if (parent.empty()) parent = "/";
        if (dos_wildcard_match(upper, ".") && item_of(r.host, ".", ".", &item)) items.push_back(item);
        if (dos_wildcard_match(upper, "..") && item_of(parent, "..", "..", &item)) items.push_back(item);
      }
      view_assign_names(view);
      for (const auto& [host, entry] : view->entries) {
        bool hidden = host[0] == '.';
        // These two tests on cached data spare a stat for entries the mask would refuse anyway;
        // mask_admits then decides on the fresh attributes.
        if (hidden && !(attribute_mask & ATTR_HIDDEN)) continue;
        if (entry.is_dir && !(attribute_mask & ATTR_DIRECTORY)) continue;
        if (!dos_wildcard_match(upper, entry.dos)) continue;
        if (item_of(join_host(r.host, host), host, entry.dos, &item) && mask_admits(item.attributes, attribute_mask))
          items.push_back(item);
      }
    }
    if (items.empty()) return fail(DOS_ENO_MORE_FILES);
    fill(dta, items[0]);
    // A sole match stores no search: search_id stays 0 and the following find_next reports
    // DOS_ENO_MORE_FILES.
    if (items.size() > 1) {
      if (searches().size() >= MAX_SEARCHES) {
        // Ids count up, so the smallest marks the earliest search. With ids 5 to 68 stored, 5 is
        // dropped, and a find_next on it then gets DOS_ENO_MORE_FILES.
        std::uint32_t oldest = g_next_id;
        for (const auto& [id, s] : searches())
          if (id < oldest) oldest = id;
        release(oldest);
      }
      std::uint32_t id = g_next_id++;
      if (g_next_id == 0) g_next_id = 1;
      searches()[id] = Search{dta, std::move(items), 1};
      dta->search_id = id;
    }
    return DOS_OK;
  });
}

Error find_next(FindData* dta) {
  enter_call();
  auto it = dta->search_id == 0 ? searches().end() : searches().find(dta->search_id);
  if (it == searches().end()) {
    dta->search_id = 0;
    return fail(DOS_ENO_MORE_FILES);
  }
  Search& s = it->second;
  fill(dta, s.items[s.next++]);
  // The search is dropped together with its last item. release destroys what s refers to, so s
  // must not be used after it.
  if (s.next >= s.items.size()) {
    release(dta->search_id);
    dta->search_id = 0;
  }
  return DOS_OK;
}

// Clearing the id makes a second call harmless. Unlike find_first and find_next, this does not run
// a pending Ctrl-Break.
void find_close(FindData* dta) {
  if (dta->search_id != 0) {
    auto it = searches().find(dta->search_id);
    if (it != searches().end() && it->second.owner == dta) searches().erase(it);
  }
  dta->search_id = 0;
}

}  // namespace dos
