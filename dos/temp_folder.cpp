/*
 * Hands out unused 8.3 names in a private folder made on demand, and deletes what was handed out.
 * temp_folder_file gets the folder from make_folder, tries names from short_name until one is
 * free, and records the host path in g_files before returning the DOS form. remove_recorded works
 * from those records alone, on request or through the restore hook, and resets them so that a
 * later request starts afresh.
 */
#include "dos/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/file.h"
#include "dos/program.h"

namespace dos {
namespace {

// Plain arrays: the fatal-signal handler reads them.
constexpr std::size_t HOST_MAX = 4096;
char g_folder[HOST_MAX];
char g_files[TEMP_FOLDER_FILES][HOST_MAX];
int g_file_count = 0;
bool g_hooked = false;

void remove_recorded() {
  // Files go first because rmdir only removes an empty folder; clearing the count and the path
  // makes a second call do nothing.
  for (int i = g_file_count - 1; i >= 0; --i) unlink(g_files[i]);
  g_file_count = 0;
  if (g_folder[0] != '\0') rmdir(g_folder);
  g_folder[0] = '\0';
}

Error make_folder() {
  if (g_folder[0] != '\0') return DOS_OK;
  const char* base = std::getenv("TMPDIR");
  if (base == nullptr || base[0] != '/') base = "/tmp";
  char pattern[HOST_MAX];
  if (std::snprintf(pattern, sizeof pattern, "%s/dostemp.XXXXXX", base) >= static_cast<int>(sizeof pattern))
    return DOS_EPATH_NOT_FOUND;
  if (mkdtemp(pattern) == nullptr) return errno == EACCES ? DOS_EACCESS : DOS_EPATH_NOT_FOUND;
  std::memcpy(g_folder, pattern, std::strlen(pattern) + 1);
  // g_hooked stays true after a removal, so a folder made again does not register the hook twice.
  if (!g_hooked) {
    g_hooked = true;
    add_restore_hook(remove_recorded);
  }
  return DOS_OK;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// An 8.3 name in lower case from the last component of `wanted`.
void short_name(const char* wanted, int attempt, char* out) {
  const char* last = wanted;
  for (const char* p = wanted; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') last = p + 1;
  // The last dot splits the name and unusable characters drop out: "docs/Read.Me.txt" gives base
  // "readme" and extension "txt".
  const char* dot = std::strrchr(last, '.');
  char base[9] = {}, ext[4] = {};
  std::size_t nb = 0, ne = 0;
  for (const char* p = last; *p != '\0' && p != dot && nb < 8; ++p)
    if (name_char(*p)) base[nb++] = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
  if (dot != nullptr)
    for (const char* p = dot + 1; *p != '\0' && ne < 3; ++p)
      if (name_char(*p)) ext[ne++] = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
  if (nb == 0) std::memcpy(base, "member", 7), nb = 6;
  if (attempt > 0) {
    // "name~N": room for the number inside the eight characters.
    char number[8];
    const int digits = std::snprintf(number, sizeof number, "~%d", attempt);
    // Attempt 12 on "longname" needs three characters for "~12", so the base is cut to five:
    // "longn~12".
    if (nb + static_cast<std::size_t>(digits) > 8) nb = 8 - static_cast<std::size_t>(digits);
    std::memcpy(base + nb, number, static_cast<std::size_t>(digits) + 1);
  }
  std::snprintf(out, 13, ne ? "%s.%s" : "%s", base, ext);
}

}  // namespace

Error temp_folder_file(const char* wanted, std::string* dos_path_ret) {
  if (g_file_count >= TEMP_FOLDER_FILES) return DOS_ETOO_MANY_OPEN;
  if (Error e = make_folder(); e != DOS_OK) return e;
  char name[13];
  char host[HOST_MAX];
  for (int attempt = 0;; ++attempt) {
    short_name(wanted == nullptr ? "" : wanted, attempt, name);
    if (std::snprintf(host, sizeof host, "%s/%s", g_folder, name) >= static_cast<int>(sizeof host))
      return DOS_EPATH_NOT_FOUND;
    struct stat st;
    bool taken = lstat(host, &st) == 0;
    // A name handed out earlier may have no file yet, so lstat alone would offer it again.
    for (int i = 0; i < g_file_count && !taken; ++i) taken = std::strcmp(g_files[i], host) == 0;
    if (!taken) break;
  }
  char folder_dos[HOST_MAX];
  // Converted before the name is recorded, so a failure here uses up no slot.
  if (Error e = dos_path_for_host(g_folder, folder_dos, sizeof folder_dos); e != DOS_OK) return e;
  std::memcpy(g_files[g_file_count++], host, std::strlen(host) + 1);
  std::string path = folder_dos;
  if (path.empty() || path.back() != '\\') path += '\\';
  for (const char* p = name; *p != '\0'; ++p) path += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
  *dos_path_ret = path;
  return DOS_OK;
}

void remove_temp_folder() { remove_recorded(); }

const char* temp_folder_host_path() { return g_folder; }

}  // namespace dos
