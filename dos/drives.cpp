// Drives, current directories and path resolution (file.h's drive
// services and path.h).
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "dos/codepage.h"
#include "dos/dirview.h"
#include "dos/file.h"
#include "dos/host_call.h"
#include "dos/names.h"
#include "dos/path.h"

namespace dos {
namespace {

// Maps DOS drive letters to host directories and translates paths between DOS and host form. A DOS
// path is split by parse_path into a drive and components, which walk_folders or step_into match
// against directory views one folder at a time, giving host names below the drive's root.
// dos_names_of and the host-to-DOS functions go the other way. They all share one table of roots
// and current directories, loaded by the first ensure_drives, which must run before the table is
// read. Two caches, of resolved folders and of DOS names handed out, are emptied whenever the
// table is reloaded.
struct DriveInfo {
  bool mapped = false;
  std::string root;                // host path, no trailing slash except "/"
  std::vector<std::string> cwd;    // host names below the root
};

// Index 0 is A:, so the starting value 2 is C:, which load_drives maps to the host root unless
// DOS_DRIVES gives it another one.
struct DriveTable {
  bool loaded = false;
  DriveInfo drives[26];
  std::uint8_t current = 2;
};

DriveTable& table() {
  static DriveTable t;
  return t;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Characters that no typed name (DOS or host) may contain.
bool has_forbidden(const std::string& comp) {
  for (char c : comp) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters; they are legal in names. The test for b < 0x20 also keeps a zero byte
    // from matching strchr's terminator.
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || std::strchr("\"*?<>|:", b) != nullptr) return true;
  }
  return false;
}

// Joins only the first n names, so a caller gets the parent folder by passing one less than the
// size; n must not exceed parts.size().
std::string host_of_parts(const std::string& root, const std::vector<std::string>& parts, std::size_t n) {
  std::string p = root;
  for (std::size_t i = 0; i < n; ++i) p = join_host(p, parts[i]);
  return p;
}

// Links are resolved here because parts_below compares roots with real paths as plain text. A
// directory that realpath cannot resolve keeps its unresolved path.
std::string absolute_host(const std::string& given) {
  std::string p = given;
  if (p.empty() || p[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) p = join_host(cwd, p);
  }
  char real[PATH_MAX];
  if (realpath(p.c_str(), real) != nullptr) p = real;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Host names of the part of `path` below `root`; false when outside it.
bool parts_below(const std::string& root, const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  std::string rest;
  if (root == "/") {
    rest = path.substr(1);
  } else if (path == root) {
    return true;
  } else if (path.compare(0, root.size(), root) == 0 && path.size() > root.size() && path[root.size()] == '/') {
    // The test for a slash after the prefix keeps a root from claiming its neighbours: "/srv/d"
    // holds "/srv/d/x/y" with the rest "x/y", but not "/srv/data", where the next character is
    // 'a'.
    rest = path.substr(root.size() + 1);
  } else {
    return false;
  }
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t slash = rest.find('/', start);
    if (slash == std::string::npos) slash = rest.size();
    if (slash > start) parts->push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }
  return true;
}

// Rebuilds the whole table, so drives mapped and directories set during the run are lost. Later
// DOS_DRIVES items replace earlier ones for the same letter.
void load_drives() {
  DriveTable& t = table();
  for (DriveInfo& d : t.drives) d = DriveInfo{};
  t.drives[2].mapped = true;
  t.drives[2].root = "/";
  if (const char* env = std::getenv("DOS_DRIVES")) {
    std::string all = env;
    // Items are LETTER=path, parted by semicolons: "d=/srv/d;E=work" maps D: and E:, the latter
    // relative to the process's directory. Malformed items are skipped without a message.
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t semi = all.find(';', start);
      if (semi == std::string::npos) semi = all.size();
      std::string item = all.substr(start, semi - start);
      start = semi + 1;
      if (item.size() < 3 || item[1] != '=') continue;
      char letter = static_cast<char>(item[0] & ~0x20);
      if (letter < 'A' || letter > 'Z') continue;
      DriveInfo& d = t.drives[letter - 'A'];
      d.mapped = true;
      d.root = absolute_host(item.substr(2));
    }
  }
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    // Each drive whose root holds the process's directory starts there, the others at their root.
    // In /srv/d/x, with C: on "/" and D: on "/srv/d", C: starts in srv, d, x and D: in x.
    for (DriveInfo& d : t.drives)
      if (d.mapped && !parts_below(d.root, cwd, &d.cwd)) d.cwd.clear();
  }
  t.current = 2;
  t.loaded = true;
  // Views and both caches may describe folders under the old roots, so they go once the new table
  // is in place.
  view_forget_all();
  forget_resolved_directories();
}

// At this size the whole map is emptied, which needs no record of which entry was used last.
constexpr std::size_t MAX_NAMED_DIRS = 4096;

// DOS names of host folders named earlier in the run (dos_names_of).
std::unordered_map<std::string, std::vector<std::string>>& named_dirs() {
  static std::unordered_map<std::string, std::vector<std::string>> n;
  return n;
}

// DOS names of the host components below a drive's root, as far as the
// entries are visible; the rest upper-cased in the code page.
std::vector<std::string> dos_names_of(std::uint8_t drive, const std::vector<std::string>& parts) {
  // Names handed out keep their entries for the run, so a folder named
  // once is named the same for the rest of the run.
  auto& known = named_dirs();
  // The code page is part of the key because the same folder can have another DOS name under
  // another one. D: with code page 437 and /srv/d/x gives "D437/srv/d/x".
  std::string key(1, static_cast<char>('A' + drive));
  key += std::to_string(get_code_page());
  key += host_of_parts(drive_root(drive), parts, parts.size());
  auto it = known.find(key);
  if (it != known.end()) return it->second;
  std::vector<std::string> names;
  std::string dir = drive_root(drive);
  // Once one component is not found in its view, nothing below it is looked up; the remaining
  // names are only upper-cased, or become "?" when they cannot be converted.
  bool visible = true;
  for (const std::string& part : parts) {
    std::string name;
    DirView* view = nullptr;
    if (visible && get_dir_view(dir, &view) == 0) {
      auto it = view->entries.find(part);
      if (it != view->entries.end()) name = view_dos_name(view, &it->second);
    }
    if (name.empty()) {
      visible = false;
      if (!host_name_upper(get_code_page(), part, &name)) name = "?";
    }
    names.push_back(name);
    dir = join_host(dir, part);
  }
  // Only names that all came from views are kept. A guessed name must not stick, since the folder
  // may appear later with a different DOS name.
  if (visible && !parts.empty()) {
    if (known.size() >= MAX_NAMED_DIRS) known.clear();
    known[key] = names;
  }
  return names;
}

// The drive whose root holds a real host path, and the host names below
// that root: the innermost root, the current drive on a tie; -1 when none.
int drive_holding(const std::string& real, std::vector<std::string>* parts_ret) {
  DriveTable& t = table();
  int best = -1;
  std::size_t best_len = 0;
  std::vector<std::string> parts;
  for (int d = 0; d < 26; ++d) {
    if (!t.drives[d].mapped || !parts_below(t.drives[d].root, real, &parts)) continue;
    std::size_t len = t.drives[d].root.size();
    // The longest root is the innermost. For /srv/d/x, D: on "/srv/d" (length 6) beats C: on "/"
    // (length 1). When equal roots do not include the current drive, the lowest letter stays.
    if (best < 0 || len > best_len || (len == best_len && d == t.current)) {
      best = d;
      best_len = len;
      *parts_ret = parts;
    }
  }
  return best;
}

// Splits the drive and the components of a DOS path.
struct ParsedPath {
  std::uint8_t drive;
  // "D:X" is relative although it names a drive: it gives drive 3, absolute false and the part
  // "X", and starts from D:'s own current directory.
  bool absolute;
  std::vector<std::string> parts;
  bool empty_part;  // two separators in a row
};

// Checks only the syntax and the drive and looks at no folder. Doubled separators are flagged in
// empty_part instead of failing here, so resolve_path can raise a planned critical error before it
// refuses them.
Error parse_path(const char* path, ParsedPath* out) {
  ensure_drives();
  const char* p = path;
  out->drive = table().current;
  if (p[0] != '\0' && p[1] == ':') {
    char letter = static_cast<char>(p[0] & ~0x20);
    if (letter < 'A' || letter > 'Z') return fail(DOS_EBAD_DRIVE);
    out->drive = static_cast<std::uint8_t>(letter - 'A');
    p += 2;
  }
  if (!table().drives[out->drive].mapped) return fail(DOS_EBAD_DRIVE);
  out->absolute = is_separator(*p);
  out->parts.clear();
  out->empty_part = false;
  const char* q = out->absolute ? p + 1 : p;
  // With nothing left, parts stays empty: "D:\" then means the root and "D:" the drive's current
  // directory.
  if (*q == '\0') return DOS_OK;
  std::string comp;
  // The terminator takes the same branch as a separator, so the last component is stored too.
  // "A/B/" gives "A", "B" and "", whose empty end is dropped below, while "A//B" keeps its empty
  // middle and sets empty_part.
  for (;; ++q) {
    if (*q == '\0' || is_separator(*q)) {
      out->parts.push_back(comp);
      comp.clear();
      if (*q == '\0') break;
    } else {
      comp.push_back(*q);
    }
  }
  // One trailing separator is tolerated ("DIR\"); any other empty part is not.
  if (out->parts.back().empty()) out->parts.pop_back();
  for (const std::string& part : out->parts)
    if (part.empty()) out->empty_part = true;
  return DOS_OK;
}

// Folder parts of DOS paths resolved earlier in the run, by drive, code
// page, starting directory and the components as typed.
struct CachedDir {
  std::vector<std::string> parts;  // host names below the drive's root
  // Compared with the fresh view in walk_folders, these show whether the same host path now leads
  // to a different directory.
  std::uint64_t dev, ino;          // the host directory they led to
};
constexpr std::size_t MAX_RESOLVED_DIRS = 16384;

std::unordered_map<std::string, CachedDir>& resolved_dirs() {
  static std::unordered_map<std::string, CachedDir> c;
  return c;
}

// Key of the first `count` folder components of a path from `start`.
std::string resolved_dir_key(const ParsedPath& pp, const std::vector<std::string>& start, std::size_t count) {
  std::string key(1, static_cast<char>('A' + pp.drive));
  key += std::to_string(get_code_page());
  for (const std::string& s : start) {
    key += '/';
    key += s;
  }
  // The zero byte parts the starting directory from the typed components, so names from one side
  // cannot be taken for the other's. Components go in as typed, so "Dir" and "DIR" make two
  // entries.
  key += '\0';
  for (std::size_t i = 0; i < count; ++i) {
    key += pp.parts[i];
    key += '\\';
  }
  return key;
}

// The view must be that of the folder that parts leads to, as its device and inode become the
// entry's identity.
void remember_resolved(const std::string& key, const std::vector<std::string>& parts, const DirView* view) {
  if (resolved_dirs().size() >= MAX_RESOLVED_DIRS) resolved_dirs().clear();
  resolved_dirs()[key] = CachedDir{parts, view->dev, view->ino};
}

// One directory step of a walk; false when it leads nowhere.
Error step_into(std::uint8_t drive, std::vector<std::string>* cur, const std::string& comp) {
  if (comp == ".") return DOS_OK;
  if (comp == "..") {
    // Going above the drive's root is an error here, not a step that stays in place.
    if (cur->empty()) return fail(DOS_EPATH_NOT_FOUND);
    // The last name is dropped without asking the host, so leaving a folder that is a link returns
    // to where it was entered, not to its target's parent.
    cur->pop_back();
    return DOS_OK;
  }
  if (has_forbidden(comp)) return fail(DOS_EPATH_NOT_FOUND);
  DirView* view = nullptr;
  std::string dir = host_of_parts(drive_root(drive), *cur, cur->size());
  int err = get_dir_view(dir, &view);
  if (err == ENOENT || err == ENOTDIR) return fail(DOS_EPATH_NOT_FOUND);
  if (err != 0) return host_error(err, drive, false, false);
  const ViewEntry* e = view_lookup(view, comp);
  if (e == nullptr || !e->is_dir) return fail(DOS_EPATH_NOT_FOUND);
  // The entry's own host name is kept instead of the typed one, because host_of_parts later builds
  // a real host path from it.
  cur->push_back(e->host);
  return DOS_OK;
}

// Resolves the folder part of a path (every component but the last) from
// *cur into host names; *view_ret is the view of the folder reached. The
// longest folder prefix resolved earlier in the run is taken as it was
// when its host directory is still the same one (checked by the stat that
// reading its view makes anyway): a DOS name keeps its entry for the run,
// so only the folders below it are looked up again. DOS_EPATH_NOT_FOUND
// (not recorded as the extended error) when a folder is missing; with
// `quiet`, also for a host error, which then raises no critical error.
Error walk_folders(const ParsedPath& pp, std::vector<std::string>* cur, DirView** view_ret, bool quiet) {
  // The starting directory is needed twice after *cur has changed: as part of every cache key, and
  // to begin again when a cached prefix turns out stale.
  const std::vector<std::string> start = *cur;
  // parts must not be empty, or this would wrap round. resolve_path and full_path check for that
  // first, and resolve_folder appends an empty part.
  const std::size_t folders = pp.parts.size() - 1;
  // Runs at most twice. The second round uses no cached prefix, so expect stays null and the only
  // ways out of the inner loop are returns.
  for (bool use_cache = true;; use_cache = false) {
    *cur = start;
    std::size_t i = 0;
    const CachedDir* expect = nullptr;
    std::string expect_key;
    // Tries the longest prefix first. For A\B\C\F.TXT, folders is 3 and the keys are A\B\C, A\B,
    // then A; a hit on A\B sets i to 2, so only C is looked up.
    for (std::size_t k = folders; use_cache && k >= 1; --k) {
      std::string key = resolved_dir_key(pp, start, k);
      auto it = resolved_dirs().find(key);
      if (it != resolved_dirs().end()) {
        *cur = it->second.parts;
        i = k;
        expect = &it->second;
        expect_key = std::move(key);
        break;
      }
    }
    std::string pending_key;  // the folder just reached, remembered once its view is read
    // Reads the view of the folder reached before taking the next component, and once more when i
    // equals folders, because the caller needs the final folder's view.
    for (;; ++i) {
      std::string dir = host_of_parts(drive_root(pp.drive), *cur, cur->size());
      DirView* view = nullptr;
      int err = get_dir_view(dir, &view);
      if (expect != nullptr) {
        // An error also counts as stale: it is not reported until the walk without the cache has
        // met it as well.
        if (err != 0 || view->dev != expect->dev || view->ino != expect->ino) break;  // stale: walk afresh
        // Dropped before remember_resolved can run, which may empty the map this points into. Only
        // the first view after a cache hit is checked.
        expect = nullptr;
      }
      if (err == ENOENT || err == ENOTDIR || (err != 0 && quiet)) return DOS_EPATH_NOT_FOUND;
      if (err != 0) return host_error(err, pp.drive, false, false);
      // Waits for the view because the entry stores its device and inode; a folder whose view
      // could not be read is never remembered.
      if (!pending_key.empty()) remember_resolved(pending_key, *cur, view);
      if (i == folders) {
        *view_ret = view;
        return DOS_OK;
      }
      const std::string& comp = pp.parts[i];
      if (comp == "..") {
        if (cur->empty()) return DOS_EPATH_NOT_FOUND;
        cur->pop_back();
      } else if (comp != ".") {
        if (has_forbidden(comp)) return DOS_EPATH_NOT_FOUND;
        const ViewEntry* e = view_lookup(view, comp);
        if (e == nullptr || !e->is_dir) return DOS_EPATH_NOT_FOUND;
        cur->push_back(e->host);
      }
      // Component i is now done, so the key covers i + 1 components, including any "." and ".." as
      // typed.
      pending_key = resolved_dir_key(pp, start, i + 1);
    }
    resolved_dirs().erase(expect_key);
  }
}

// Expects a fresh Resolved with the drive already set: is_root is only ever set to true here,
// never reset.
void resolved_directory(std::uint8_t drive, const std::vector<std::string>& cur, Resolved* out) {
  out->exists = true;
  out->is_dir = true;
  out->host = host_of_parts(drive_root(drive), cur, cur.size());
  // The root has no parent, so dir is the root itself and both names are empty. Any other
  // directory is described as an entry of its parent, like a file.
  if (cur.empty()) {
    out->is_root = true;
    out->dir = out->host;
    out->dir_parts.clear();
    out->name.clear();
    out->host_name.clear();
  } else {
    out->dir_parts.assign(cur.begin(), cur.end() - 1);
    out->dir = host_of_parts(drive_root(drive), cur, cur.size() - 1);
    out->host_name = cur.back();
    out->name = cur.back();  // reached by "." or "..": no typed name
  }
}

}  // namespace

// Ends the life of entries in both maps, so no iterator or pointer into them may be kept across
// this call.
void forget_resolved_directories() {
  resolved_dirs().clear();
  named_dirs().clear();
}

// DOS_DRIVES is read on the first call only; a later change to it takes effect through
// reset_drives.
void ensure_drives() {
  if (!table().loaded) load_drives();
}

void reset_drives() { load_drives(); }

// An unmapped or out-of-range drive gives an empty string. The reference is to the table's own
// text, so it changes when the drive is mapped again.
const std::string& drive_root(std::uint8_t drive) {
  static const std::string none;
  ensure_drives();
  if (drive >= 26 || !table().drives[drive].mapped) return none;
  return table().drives[drive].root;
}

std::string join_host(const std::string& dir, const std::string& name) {
  // Keeps the root from giving a double slash: "/" and "x" make "/x". This matters because paths
  // are compared as text.
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool new_host_name(const std::string& typed, std::string* host_ret) {
  std::string name;
  std::uint16_t cp = get_code_page();
  if (!make_new_dos_name(cp, typed, &name)) return false;
  // Lower-casing works on single code page bytes, so it must come before the conversion to UTF-8,
  // where one letter may take several bytes.
  for (char& c : name) c = static_cast<char>(lower_case(cp, static_cast<std::uint8_t>(c)));
  *host_ret = code_page_to_utf8(cp, name.data(), name.size());
  return true;
}

bool new_entry_host_name(const std::string& dir, const std::string& typed, std::string* host_ret) {
  std::string name;
  if (!make_new_dos_name(get_code_page(), typed, &name)) return false;
  // A host name that the directory's view supplies for this DOS name goes before the plain
  // lower-case form.
  if (view_recreated_host(dir, name, host_ret)) return true;
  return new_host_name(typed, host_ret);
}

// Also true for every folder above a current directory: with D: in /srv/d/x, "/srv/d" and "/srv"
// match, but "/srv/da" does not. All mapped drives count, not just the current one.
bool is_current_directory(const std::string& host) {
  ensure_drives();
  for (const DriveInfo& d : table().drives) {
    if (!d.mapped) continue;
    std::string cwd = host_of_parts(d.root, d.cwd, d.cwd.size());
    if (cwd == host || (cwd.size() > host.size() && cwd.compare(0, host.size(), host) == 0 &&
                        (cwd[host.size()] == '/' || host == "/")))
      return true;
  }
  return false;
}

// A missing last component is not an error: the result is DOS_OK with exists false and the folder
// and typed name filled in, so that callers can create it. A missing folder before it is an error.
Error resolve_path(const char* path, bool writing, Resolved* out) {
  if (path == nullptr || path[0] == '\0') return fail(DOS_ENOT_FOUND);
  ParsedPath pp;
  Error e = parse_path(path, &pp);
  if (e != DOS_OK) return e;
  // Comes before any folder is read, so a planned critical error wins over path errors found
  // later.
  e = injected_critical(pp.drive, writing, false);
  if (e != DOS_OK) return e;
  if (pp.empty_part) return fail(DOS_EPATH_NOT_FOUND);
  *out = Resolved{};
  out->drive = pp.drive;
  std::vector<std::string> cur = pp.absolute ? std::vector<std::string>() : table().drives[pp.drive].cwd;
  if (pp.parts.empty()) {
    resolved_directory(pp.drive, cur, out);
    return DOS_OK;
  }
  const std::string& last = pp.parts.back();
  // Such a path names a directory and not an entry in one, so every component is walked, the last
  // included, and the result is described from the directory reached.
  if (last == "." || last == "..") {
    for (std::size_t i = 0; i < pp.parts.size(); ++i) {
      e = step_into(pp.drive, &cur, pp.parts[i]);
      if (e != DOS_OK) return e;
    }
    resolved_directory(pp.drive, cur, out);
    return DOS_OK;
  }
  DirView* view = nullptr;
  e = walk_folders(pp, &cur, &view, false);
  // walk_folders returns this code without recording it, so it is recorded here; its other errors
  // are passed on as they are.
  if (e == DOS_EPATH_NOT_FOUND) return fail(e);
  if (e != DOS_OK) return e;
  out->dir = host_of_parts(drive_root(pp.drive), cur, cur.size());
  out->dir_parts = cur;
  out->name = last;
  // A pattern such as *.TXT thus still yields its folder and name, with exists left false.
  if (has_forbidden(last)) return DOS_OK;  // cannot name an entry
  const ViewEntry* entry = view_lookup(view, last);
  if (entry != nullptr) {
    out->exists = true;
    out->is_dir = entry->is_dir;
    out->host_name = entry->host;
    out->host = join_host(out->dir, entry->host);
  }
  return DOS_OK;
}

// Unlike resolve_path, an empty path here is "path not found" and not "file not found". The
// results are set only on DOS_OK.
Error resolve_folder(const char* path, std::uint8_t* drive_ret, std::string* host_ret, bool* is_root_ret,
                     DirView** view_ret) {
  if (path == nullptr || path[0] == '\0') return fail(DOS_EPATH_NOT_FOUND);
  ParsedPath pp;
  Error e = parse_path(path, &pp);
  if (e != DOS_OK) return e;
  e = injected_critical(pp.drive, false, false);
  if (e != DOS_OK) return e;
  if (pp.empty_part) return fail(DOS_EPATH_NOT_FOUND);
  std::vector<std::string> cur = pp.absolute ? std::vector<std::string>() : table().drives[pp.drive].cwd;
  // walk_folders leaves out the last part, so the empty one stands in for it: "A\B" becomes "A",
  // "B", "" and both folders are walked.
  pp.parts.emplace_back();  // every typed component is a folder
  e = walk_folders(pp, &cur, view_ret, false);
  if (e == DOS_EPATH_NOT_FOUND) return fail(e);
  if (e != DOS_OK) return e;
  *drive_ret = pp.drive;
  *host_ret = host_of_parts(drive_root(pp.drive), cur, cur.size());
  *is_root_ret = cur.empty();
  return DOS_OK;
}

// ---- Public drive services ---------------------------------------------

std::uint8_t get_current_drive() {
  ensure_drives();
  return table().current;
}

// Only the letter changes; each drive keeps its own current directory, which applies again when
// the drive is selected.
Error set_current_drive(std::uint8_t drive) {
  ensure_drives();
  if (drive >= 26 || !table().drives[drive].mapped) return fail(DOS_EBAD_DRIVE);
  table().current = drive;
  return DOS_OK;
}

bool drive_exists(std::uint8_t drive) {
  ensure_drives();
  return drive < 26 && table().drives[drive].mapped;
}

Error get_current_directory(std::uint8_t drive, char* buffer, std::size_t size) {
  enter_call();
  ensure_drives();
  // Here 0 means the current drive and 1 is A:, unlike get_current_drive, where 0 is A:. So 3
  // becomes index 2, C:. The range check must come before the table is indexed.
  std::uint8_t d = drive == 0 ? table().current : static_cast<std::uint8_t>(drive - 1);
  if (d >= 26 || !table().drives[d].mapped) return fail(DOS_EBAD_DRIVE);
  std::string text;
  for (const std::string& name : dos_names_of(d, table().drives[d].cwd)) {
    if (!text.empty()) text += '\\';
    text += name;
  }
  // The text has no drive letter and no leading backslash, so at the root it is empty and needs
  // one byte, for the terminator.
  if (text.size() + 1 > size) return fail(DOS_EINVAL_FUNCTION);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return DOS_OK;
}

Error set_current_directory(const char* path) {
  enter_call();
  return retrying([&]() -> Error {
    Resolved r;
    Error e = resolve_path(path, false, &r);
    // Passed on unchanged, so that retrying gets to see it.
    if (e == HOST_RETRY) return e;
    if (e != DOS_OK) return e == DOS_ENOT_FOUND ? fail(DOS_EPATH_NOT_FOUND) : e;
    if (!r.exists || !r.is_dir) return fail(DOS_EPATH_NOT_FOUND);
    std::vector<std::string> parts = r.dir_parts;
    // dir_parts ends at the parent, so the folder's own name is added; the root has none.
    if (!r.is_root) parts.push_back(r.host_name);
    // Sets the directory of the drive named in the path and leaves the current drive alone: "D:\X"
    // moves D: even while C: is current.
    table().drives[r.drive].cwd = parts;
    return DOS_OK;
  });
}

Error get_free_space(std::uint8_t drive, std::uint32_t* bytes_ret) {
  enter_call();
  ensure_drives();
  std::uint8_t d = drive == 0 ? table().current : static_cast<std::uint8_t>(drive - 1);
  if (d >= 26 || !table().drives[d].mapped) return fail(DOS_EBAD_DRIVE);
  return retrying([&]() -> Error {
    // Lies inside the retried part, so each attempt asks for a planned error again before it
    // reaches the host.
    Error e = injected_critical(d, false, false);
    if (e != DOS_OK) return e;
    struct statvfs sv{};
    if (statvfs(table().drives[d].root.c_str(), &sv) != 0) {
      return host_error(errno, d, false, false);
    }
    *bytes_ret = clamp_free_space(sv.f_bavail, sv.f_frsize);
    return DOS_OK;
  });
}

Error full_path(const char* path, char* buffer, std::size_t size) {
  enter_call();
  if (path == nullptr || path[0] == '\0') return fail(DOS_EPATH_NOT_FOUND);
  ParsedPath pp;
  Error e = parse_path(path, &pp);
  if (e != DOS_OK) return e;
  if (pp.empty_part) return fail(DOS_EPATH_NOT_FOUND);
  std::vector<std::string> hosts = pp.absolute ? std::vector<std::string>() : table().drives[pp.drive].cwd;
  std::uint16_t cp = get_code_page();
  std::vector<std::string> names;
  // Where every folder exists, the folders resolved earlier name the path
  // without a walk over the views.
  const std::string* last = pp.parts.empty() ? nullptr : &pp.parts.back();
  // walk_folders changes its argument even when it fails, and the slower way below still needs
  // hosts as it was.
  std::vector<std::string> cur = hosts;
  DirView* folder = nullptr;
  // Quiet, because a folder that is missing or unreadable is no error here: the path then goes
  // through the loop below, which can name parts that do not exist.
  if (last != nullptr && *last != "." && *last != ".." && walk_folders(pp, &cur, &folder, true) == DOS_OK) {
    names = dos_names_of(pp.drive, cur);
    const ViewEntry* entry = has_forbidden(*last) ? nullptr : view_lookup(folder, *last);
    names.push_back(entry != nullptr ? view_dos_name(folder, entry) : upper_text(cp, *last));
    // Everything is named already, so the loop below must find nothing to do. last points into
    // this vector and is not used after this.
    pp.parts.clear();
  } else {
    names = dos_names_of(pp.drive, hosts);
  }
  bool visible = true;
  // names and hosts grow and shrink together, one element per component. An empty host name marks
  // a component with no folder behind it, below which nothing is looked up.
  for (const std::string& comp : pp.parts) {
    if (comp == ".") continue;
    if (comp == "..") {
      if (names.empty()) return fail(DOS_EPATH_NOT_FOUND);
      names.pop_back();
      hosts.pop_back();
      // Removing a missing folder makes lookups possible again: in C:\NONE\..\DIR, NONE adds an
      // empty host name, ".." removes it, and DIR is looked up in the root.
      visible = std::find(hosts.begin(), hosts.end(), std::string()) == hosts.end();
      continue;
    }
    // Only the last component may hold a pattern. It is recognised by address, since an earlier
    // component may have the same text.
    if (has_forbidden(comp) && &comp != &pp.parts.back()) return fail(DOS_EPATH_NOT_FOUND);
    const ViewEntry* entry = nullptr;
    DirView* view = nullptr;
    if (visible && get_dir_view(host_of_parts(drive_root(pp.drive), hosts, hosts.size()), &view) == 0 &&
        !has_forbidden(comp))
      entry = view_lookup(view, comp);
    if (entry != nullptr) {
      names.push_back(view_dos_name(view, entry));
      hosts.push_back(entry->is_dir ? entry->host : std::string());
      if (!entry->is_dir) visible = false;
    } else {
      names.push_back(upper_text(cp, comp));
      hosts.push_back(std::string());
      visible = false;
    }
  }
  std::string text(1, static_cast<char>('A' + pp.drive));
  text += ":\\";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += '\\';
    text += names[i];
  }
  if (text.size() + 1 > size) return fail(DOS_EINVAL_FUNCTION);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return DOS_OK;
}

Error host_path(const char* path, char* buffer, std::size_t size) {
  return retrying([&]() -> Error {
    Resolved r;
    Error e = resolve_path(path, false, &r);
    if (e != DOS_OK) return e;
    std::string host = r.host;
    if (!r.exists) {
      std::string name;
      // For a missing entry this gives the host name it would get if created. A typed name that
      // makes no valid DOS name, such as a pattern, is just converted to UTF-8.
      if (!new_entry_host_name(r.dir, r.name, &name)) name = code_page_to_utf8(get_code_page(), r.name.data(), r.name.size());
      host = join_host(r.dir, name);
    }
    if (host.size() + 1 > size) return fail(DOS_EINVAL_FUNCTION);
    std::memcpy(buffer, host.c_str(), host.size() + 1);
    return DOS_OK;
  });
}

Error dos_path_of_host(const char* host, std::string* dos_path_ret) {
  ensure_drives();
  char real[PATH_MAX];
  // The host path must exist, and links are followed, so a link is named by its target.
  if (host == nullptr || realpath(host, real) == nullptr) return fail(DOS_ENOT_FOUND);
  std::vector<std::string> parts;
  int best = drive_holding(real, &parts);
  if (best < 0) return fail(DOS_ENOT_FOUND);
  std::string text(1, static_cast<char>('A' + best));
  text += ":\\";
  std::vector<std::string> names = dos_names_of(static_cast<std::uint8_t>(best), parts);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += '\\';
    text += names[i];
  }
  *dos_path_ret = std::move(text);
  return DOS_OK;
}

Error dos_path_for_host(const char* host, char* buffer, std::size_t size) {
  std::string text;
  Error e = dos_path_of_host(host, &text);
  if (e != DOS_OK) return e;
  if (text.size() + 1 > size) return fail(DOS_EINVAL_FUNCTION);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return DOS_OK;
}

Error host_path_to_dos(const char* host_path, std::string* dos_path_ret) {
  enter_call();
  ensure_drives();
  if (host_path == nullptr || host_path[0] == '\0') return fail(DOS_ENOT_FOUND);
  std::string p = host_path;
  // The size test keeps "/" from counting as a path with a trailing slash.
  bool trailing = p.size() > 1 && p.back() == '/';
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // The folder is resolved by the host (links, ".."); the last component
  // is looked up in its view, so a link to a file keeps its own name.
  std::string folder, last;
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    last = p;
  } else {
    folder = slash == 0 ? "/" : p.substr(0, slash);
    last = p.substr(slash + 1);
  }
  struct stat st{};
  // A real directory is resolved whole, so that a drive's root is named
  // by that drive ("d" mapped as D: is "D:\\", not "C:\\D").
  if (last == "." || last == ".." || (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    folder = p;
    last.clear();
  }
  char real[PATH_MAX];
  if (realpath(folder.c_str(), real) == nullptr)
    return fail(errno == EACCES ? DOS_EACCESS : DOS_EPATH_NOT_FOUND);
  if (stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return fail(DOS_EPATH_NOT_FOUND);
  std::vector<std::string> parts;
  int found = drive_holding(real, &parts);
  if (found < 0) return fail(DOS_EBAD_DRIVE);
  auto drive = static_cast<std::uint8_t>(found);
  return retrying([&]() -> Error {
    Error e = injected_critical(drive, false, false);
    if (e != DOS_OK) return e;
    std::string text(1, static_cast<char>('A' + drive));
    text += ":\\";
    std::string dir = drive_root(drive);
    // Runs once more than there are parts; the extra round handles last, and an empty last ends
    // the loop. With D: on /srv/d, "/srv/d/x/new.txt" takes "x" first and then "new.txt".
    for (std::size_t i = 0; i <= parts.size(); ++i) {
      const std::string& name = i < parts.size() ? parts[i] : last;
      if (name.empty()) break;
      DirView* view = nullptr;
      int err = get_dir_view(dir, &view);
      if (err == ENOENT || err == ENOTDIR) return fail(DOS_EPATH_NOT_FOUND);
      if (err == EACCES) return fail(DOS_EACCESS);
      if (err != 0) return host_error(err, drive, false, false);
      auto it = view->entries.find(name);
      // A trailing slash asks for a folder, so then even the last component may not be a file.
      bool folder_part = i < parts.size() || trailing;
      if (it != view->entries.end() && folder_part && !it->second.is_dir) return fail(DOS_EPATH_NOT_FOUND);
      if (i > 0) text += '\\';
      if (it != view->entries.end()) {
        text += view_dos_name(view, &it->second);
      } else if (i < parts.size()) {
        return fail(DOS_EPATH_NOT_FOUND);  // changed since realpath
      } else {
        // A name still to be made, or a pattern: as typed, in the code page.
        std::string typed;
        // A backslash or colon is legal in a host name but would read as a separator or a drive in
        // the DOS path.
        if (!utf8_to_code_page(get_code_page(), name.data(), name.size(), &typed) ||
            typed.find_first_of("\\:") != std::string::npos)
          return fail(DOS_EPATH_NOT_FOUND);
        text += typed;
      }
      // Goes down by host name, as the DOS name just added to the text may differ from it.
      dir = join_host(dir, name);
    }
    // A drive's root already ends in a backslash, as in "D:\", and gets no second one.
    if (trailing && text.back() != '\\') text += '\\';
    *dos_path_ret = std::move(text);
    return DOS_OK;
  });
}

std::uint32_t clamp_free_space(unsigned long long blocks, unsigned long long block_size) {
  constexpr unsigned long long LIMIT = 0x7FFFFFFFULL;
  // Dividing the limit avoids overflow in the product. With 4096-byte blocks the quotient is
  // 524287: that many blocks give 2147479552 bytes, and one more gives the limit. A block size of
  // 0 skips the division and yields 0.
  if (block_size != 0 && blocks > LIMIT / block_size) return static_cast<std::uint32_t>(LIMIT);
  return static_cast<std::uint32_t>(blocks * block_size);
}

bool map_free_drive(const char* host_dir, std::uint8_t* drive_ret) {
  ensure_drives();
  // Searches from Z: down to D:, so A:, B: and C: are never handed out. When none is free,
  // *drive_ret is left unset.
  for (int d = 25; d >= 3; --d) {
    DriveInfo& info = table().drives[d];
    if (info.mapped) continue;
    info.mapped = true;
    info.root = absolute_host(host_dir);
    info.cwd.clear();
    *drive_ret = static_cast<std::uint8_t>(d);
    return true;
  }
  return false;
}

}  // namespace dos
