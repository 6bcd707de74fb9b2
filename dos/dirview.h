// Cached 8.3 views of host directories.
//
// A view lists the DOS-visible entries of one host directory (regular
// files, links to them, and real subdirectories; FIFOs, sockets, devices
// and links to directories are left out) with their DOS names (names.h).
// Views are kept between calls and checked against the directory's
// identity and modification time at every use; the layer's own changes
// are applied to the view in place, so creating many files in a large
// directory does not rebuild it each time. A directory modified by others
// within the host's timestamp granularity of building its view is reread
// until that window has passed, so no outside change is missed; an
// outside change within the same clock tick as one of the layer's own
// changes to that directory can go unseen.
//
// Every entry's DOS name is kept in the view: an entry the layer adds is
// named on its own (its alias depends on its host name alone); only a
// clash it wins (a case twin or an alias collision that comes earlier in
// byte order) renames the whole directory, on first need.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace dos {

struct ViewEntry {
  std::string host;   // host name (UTF-8 bytes)
  bool is_dir;
  bool has_upper;     // the name has an upper-cased code-page form
  bool real83;        // that form is a valid 8.3 name
  std::string upper;  // that form
  std::string dos;    // DOS name; valid while the view's names are
};

struct DirView {
  std::string path;  // host path of the directory
  std::uint16_t code_page;
  std::uint64_t dev, ino;
  std::int64_t size;
  std::int64_t mtime_sec, mtime_nsec;
  bool tentative;       // modified too recently to trust the mtime check
  std::uint64_t last_use;  // for evicting the least recently used view
  bool names_valid;       // every entry's `dos` and `by_name` are current
  std::size_t displaced;  // entries not under their natural name (names.h)
  std::map<std::string, ViewEntry> entries;             // by host name, byte order
  std::set<std::pair<std::string, std::string>> by_upper;  // (upper, host)
  std::unordered_map<std::string, std::string> by_name;    // DOS name -> host
  // Names handed out for this directory in this run (see view_dos_name).
  std::unordered_map<std::string, std::string>* given_by_host;  // host -> DOS name
  std::unordered_map<std::string, std::string>* given_by_name;  // DOS name -> host
};

// The current view of a host directory. Returns 0, or the host errno when
// the directory cannot be read (ENOTDIR when it is not a directory). The
// pointer stays valid until the next call of this unit.
int get_dir_view(const std::string& path, DirView** view_ret);

// Finds a typed component (code page): by its DOS name (real or alias),
// then as a host name exactly, then as a host name case-insensitively,
// then by its 8.3 cut. The DOS name of an entry deleted earlier in this
// run finds nothing (not a case twin of it) until the entry is made again.
// nullptr when there is no such entry.
const ViewEntry* view_lookup(DirView* view, const std::string& typed);

// Makes every entry's `dos` field current.
void view_assign_names(DirView* view);

// DOS name of one entry of a view. A name once handed out (or looked up)
// stays the entry's for the rest of the run, so that a path the program
// holds keeps leading to the same entry when a case twin or a colliding
// name appears beside it; otherwise names are as the rules of names.h
// give them.
const std::string& view_dos_name(DirView* view, const ViewEntry* entry);

// The host name a DOS name stood for in a host directory earlier in this
// run, when that entry is gone: a file deleted and made again under the
// same DOS name gets its old host name back. False when the name was never
// handed out there or its entry still exists.
bool view_recreated_host(const std::string& dir, const std::string& dos_name, std::string* host_ret);

// The layer's own changes to a directory, applied to its cached view (if
// any) so that it need not be reread.
void view_note_added(const std::string& dir, const std::string& host, bool is_dir);
void view_note_removed(const std::string& dir, const std::string& host);
// Number of directory reads since start (tests: the layer's own changes
// must not cause rereads).
std::uint64_t view_build_count();

// Forgets every view (tests, code page change, renamed directory trees).
void view_forget_all();

}  // namespace dos
