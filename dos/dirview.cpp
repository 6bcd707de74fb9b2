#include "dos/dirview.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "dos/codepage.h"
#include "dos/names.h"

namespace dos {
namespace {

// Timestamps of a directory change can lag the change by this much
// (coarse kernel clock); a view built closer than this to the directory's
// mtime is reread.
constexpr std::int64_t MTIME_WINDOW_NS = 20'000'000;
// Views kept at once; past that the least recently used one goes, so a
// walk over more directories than this rereads each only once.
constexpr std::size_t MAX_VIEWS = 4096;

std::unordered_map<std::string, DirView>& views() {
  static std::unordered_map<std::string, DirView> v;
  return v;
}

std::uint64_t g_use_clock = 0;

// Drops the least recently used quarter at once, so a walk over many more
// directories than the cache holds costs amortised constant time per view.
void evict_least_recent() {
  auto& all = views();
  std::vector<std::pair<std::uint64_t, const std::string*>> uses;
  uses.reserve(all.size());
  for (const auto& [path, view] : all) uses.emplace_back(view.last_use, &path);
  std::size_t drop = all.size() / 4 + 1;
  if (drop > uses.size()) drop = uses.size();
  std::nth_element(uses.begin(), uses.begin() + static_cast<std::ptrdiff_t>(drop - 1), uses.end());
  std::vector<std::string> victims;
  victims.reserve(drop);
  for (std::size_t i = 0; i < drop; ++i) victims.push_back(*uses[i].second);
  for (const std::string& path : victims) all.erase(path);
}

struct GivenNames {
  std::unordered_map<std::string, std::string> by_host;
  std::unordered_map<std::string, std::string> by_name;
};

// Outlives the views (which are rebuilt and evicted), for the whole run.
GivenNames& given_names(const std::string& path, std::uint16_t code_page) {
  static std::unordered_map<std::string, GivenNames> all;
  std::string key = path;
  key += '\0';
  key += std::to_string(code_page);
  return all[key];
}

void note_given(DirView* view, const std::string& host, const std::string& name) {
  auto& by_host = *view->given_by_host;
  auto& by_name = *view->given_by_name;
  auto old = by_host.find(host);
  if (old != by_host.end()) {
    if (old->second == name) return;
    auto back = by_name.find(old->second);
    if (back != by_name.end() && back->second == host) by_name.erase(back);
  }
  auto holder = by_name.find(name);
  if (holder != by_name.end() && holder->second != host) by_host.erase(holder->second);
  by_host[host] = name;
  by_name[name] = host;
}

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Names every entry by the rules of names.h, names handed out earlier
// first (see view_dos_name).
void name_all(DirView* view) {
  std::vector<std::string> hosts;
  hosts.reserve(view->entries.size());
  for (const auto& [host, e] : view->entries) hosts.push_back(host);
  std::vector<std::string> names;
  // A name handed out for an entry since deleted still means that entry
  // for the rest of the run (it is made again under its old host name), so
  // no twin or collider takes it meanwhile.
  std::vector<std::string> reserved;
  for (const auto& [name, host] : *view->given_by_name)
    if (view->entries.count(host) == 0) reserved.push_back(name);
  assign_dos_names(view->code_page, hosts, &names, view->given_by_host, &reserved);
  view->by_name.clear();
  view->by_name.reserve(names.size());
  view->displaced = 0;
  std::size_t i = 0;
  std::string natural;
  for (auto& [host, e] : view->entries) {
    e.dos = std::move(names[i++]);
    view->by_name.emplace(e.dos, host);
    if (!(e.real83 && e.dos == e.upper)) {
      natural_dos_name(view->code_page, host, &natural);
      if (e.dos != natural) ++view->displaced;
    }
  }
  view->names_valid = true;
}

// Names a new entry without renaming the rest when that is what naming
// the whole directory would give; false when it must be renamed whole (the
// new entry wins a clash with an entry named already).
bool name_added(DirView* view, ViewEntry* e) {
  auto holder_of = [&](const std::string& name) -> const ViewEntry* {
    auto it = view->by_name.find(name);
    return it == view->by_name.end() ? nullptr : &view->entries.at(it->second);
  };
  // A name kept for a deleted entry: naming the whole directory decides.
  auto reserved = [&](const std::string& name) {
    auto it = view->given_by_name->find(name);
    return it != view->given_by_name->end() && it->second != e->host && view->entries.count(it->second) == 0;
  };
  std::string name;
  bool displaced = false;
  auto given = view->given_by_host->find(e->host);
  if (given != view->given_by_host->end()) {
    if (holder_of(given->second) != nullptr || reserved(given->second)) return false;
    name = given->second;
    displaced = !(e->real83 && name == e->upper) && name != hash_alias(view->code_page, e->host, 0);
  } else {
    bool alias = true;
    if (e->real83) {
      const ViewEntry* holder = holder_of(e->upper);
      if (reserved(e->upper)) return false;
      if (holder == nullptr) {
        name = e->upper;
        alias = false;
      } else if (!(holder->real83 && holder->upper == e->upper && holder->host < e->host)) {
        return false;
      }
    }
    for (unsigned round = 0; alias; ++round) {
      std::string candidate = hash_alias(view->code_page, e->host, round);
      if (reserved(candidate)) return false;
      const ViewEntry* holder = holder_of(candidate);
      if (holder == nullptr) {
        name = std::move(candidate);
        displaced = e->real83 || round > 0;
        break;
      }
      // A real name, or an alias of an earlier name, keeps it.
      bool holder_real = holder->real83 && holder->dos == holder->upper;
      if (!holder_real && holder->host > e->host) return false;
    }
  }
  e->dos = name;
  view->by_name.emplace(name, e->host);
  if (displaced) ++view->displaced;
  return true;
}

void add_entry(DirView* view, const std::string& host, bool is_dir) {
  ViewEntry e;
  e.host = host;
  e.is_dir = is_dir;
  e.has_upper = host_name_upper(view->code_page, host, &e.upper);
  e.real83 = e.has_upper && is_valid_83(e.upper);
  if (e.has_upper) view->by_upper.emplace(e.upper, host);
  auto [it, fresh] = view->entries.insert_or_assign(host, std::move(e));
  if (!fresh) {
    view->names_valid = false;
    return;
  }
  if (view->names_valid && !name_added(view, &it->second)) view->names_valid = false;
}

void remove_entry(DirView* view, const std::string& host) {
  auto it = view->entries.find(host);
  if (it == view->entries.end()) return;
  if (it->second.has_upper) view->by_upper.erase({it->second.upper, host});
  // With every entry under its own name, nobody waits for the freed one.
  if (view->names_valid && view->displaced == 0) view->by_name.erase(it->second.dos);
  else view->names_valid = false;
  view->entries.erase(it);
}

void set_stamp(DirView* view, const struct stat& st) {
  view->dev = st.st_dev;
  view->ino = st.st_ino;
  view->size = st.st_size;
  view->mtime_sec = st.st_mtim.tv_sec;
  view->mtime_nsec = st.st_mtim.tv_nsec;
}

// The size catches changes within one timestamp tick where the file
// system counts entries in it (tmpfs, btrfs, small XFS directories).
bool same_stamp(const DirView& view, const struct stat& st) {
  return view.dev == st.st_dev && view.ino == st.st_ino && view.size == st.st_size &&
         view.mtime_sec == st.st_mtim.tv_sec && view.mtime_nsec == st.st_mtim.tv_nsec;
}

std::uint64_t g_builds = 0;

int build(DirView* view, const struct stat& st) {
  ++g_builds;
  DIR* d = opendir(view->path.c_str());
  if (d == nullptr) return errno;
  view->entries.clear();
  view->by_upper.clear();
  view->by_name.clear();
  view->names_valid = true;  // nothing to name yet; each entry is named as it comes
  view->displaced = 0;
  int fd = dirfd(d);
  errno = 0;
  while (dirent* de = readdir(d)) {
    std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = de->d_type;
    struct stat est{};
    if (type == DT_LNK || type == DT_UNKNOWN) {
      if (fstatat(fd, de->d_name, &est, 0) != 0) continue;  // dangling link
      bool link = type == DT_LNK;
      if (type == DT_UNKNOWN) {
        struct stat lst{};
        if (fstatat(fd, de->d_name, &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
        link = S_ISLNK(lst.st_mode);
      }
      if (S_ISREG(est.st_mode)) type = DT_REG;
      else if (S_ISDIR(est.st_mode) && !link) type = DT_DIR;
      else continue;  // links to directories, FIFOs, sockets, devices
    }
    if (type == DT_REG) add_entry(view, name, false);
    else if (type == DT_DIR) add_entry(view, name, true);
  }
  closedir(d);
  set_stamp(view, st);
  std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  // A directory stamped in the future (clock skew) is not suspect: a
  // change now would give it a different stamp.
  std::int64_t age = now_ns() - mtime;
  view->tentative = age > -MTIME_WINDOW_NS && age < MTIME_WINDOW_NS;
  return 0;
}

}  // namespace

int get_dir_view(const std::string& path, DirView** view_ret) {
  struct stat st{};
  auto& all = views();
  if (stat(path.c_str(), &st) != 0) {
    int err = errno;
    all.erase(path);
    return err;
  }
  if (!S_ISDIR(st.st_mode)) {
    all.erase(path);
    return ENOTDIR;
  }
  auto it = all.find(path);
  if (it != all.end() && it->second.code_page == get_code_page() && same_stamp(it->second, st) &&
      !it->second.tentative) {
    it->second.last_use = ++g_use_clock;
    *view_ret = &it->second;
    return 0;
  }
  if (it == all.end()) {
    if (all.size() >= MAX_VIEWS) evict_least_recent();
    it = all.emplace(path, DirView{}).first;
  }
  it->second.last_use = ++g_use_clock;
  DirView* view = &it->second;
  view->path = path;
  view->code_page = get_code_page();
  GivenNames& given = given_names(path, view->code_page);
  view->given_by_host = &given.by_host;
  view->given_by_name = &given.by_name;
  int err = build(view, st);
  if (err != 0) {
    all.erase(it);
    return err;
  }
  *view_ret = view;
  return 0;
}

void view_assign_names(DirView* view) {
  if (!view->names_valid) name_all(view);
}

const std::string& view_dos_name(DirView* view, const ViewEntry* entry) {
  view_assign_names(view);
  note_given(view, entry->host, entry->dos);
  return entry->dos;
}

const ViewEntry* view_lookup(DirView* view, const std::string& typed) {
  view_assign_names(view);
  std::string upper = upper_text(view->code_page, typed);
  auto named = view->by_name.find(upper);
  if (named != view->by_name.end()) {
    const ViewEntry* e = &view->entries.at(named->second);
    note_given(view, e->host, e->dos);
    return e;
  }
  std::string utf8 = code_page_to_utf8(view->code_page, typed.data(), typed.size());
  auto exact = view->entries.find(utf8);
  if (exact != view->entries.end()) return &exact->second;
  // The DOS name of an entry deleted in this run names nothing until it is
  // made again, not a case twin of it.
  auto gone = view->given_by_name->find(upper);
  if (gone != view->given_by_name->end() && view->entries.count(gone->second) == 0) return nullptr;
  auto it = view->by_upper.lower_bound({upper, std::string()});
  if (it != view->by_upper.end() && it->first == upper) return &view->entries.at(it->second);
  // DOS cuts a long typed name to 8.3 ("LONGNAMEFILE.TXT" is LONGNAME.TXT),
  // so a file made under such a name is found by it again.
  std::string cut;
  if (make_new_dos_name(view->code_page, typed, &cut) && cut != upper) return view_lookup(view, cut);
  return nullptr;
}

bool view_recreated_host(const std::string& dir, const std::string& dos_name, std::string* host_ret) {
  GivenNames& given = given_names(dir, get_code_page());
  auto it = given.by_name.find(dos_name);
  if (it == given.by_name.end()) return false;
  auto view = views().find(dir);
  if (view != views().end() && view->second.entries.count(it->second) != 0) return false;
  *host_ret = it->second;
  return true;
}

void view_note_added(const std::string& dir, const std::string& host, bool is_dir) {
  auto it = views().find(dir);
  if (it == views().end()) return;
  struct stat st{};
  if (stat(dir.c_str(), &st) != 0) {
    views().erase(it);
    return;
  }
  add_entry(&it->second, host, is_dir);
  set_stamp(&it->second, st);
  // The stamp is now our own change's; rereading at every call while we
  // keep changing the directory would make a run of creates quadratic.
  it->second.tentative = false;
}

void view_note_removed(const std::string& dir, const std::string& host) {
  auto it = views().find(dir);
  if (it == views().end()) return;
  struct stat st{};
  if (stat(dir.c_str(), &st) != 0) {
    views().erase(it);
    return;
  }
  remove_entry(&it->second, host);
  set_stamp(&it->second, st);
  it->second.tentative = false;
}

void view_forget_all() { views().clear(); }

std::uint64_t view_build_count() { return g_builds; }

}  // namespace dos
