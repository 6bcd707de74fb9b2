// Layer-internal: drives and the resolution of DOS paths to host paths.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dos/error.h"

namespace dos {

// Where a DOS path leads. The containing directory always exists (else
// resolution fails with DOS_EPATH_NOT_FOUND); the last component may not.
struct Resolved {
  std::uint8_t drive = 0;               // 0 = A:
  std::vector<std::string> dir_parts;   // host names from the drive's root to the directory
  std::string dir;                      // host path of the containing directory
  std::string name;                     // last component as typed (code page); "" for the root
  bool is_root = false;                 // the path is the drive's root directory itself
  bool exists = false;                  // the last component names a DOS-visible entry
  bool is_dir = false;
  std::string host_name;                // host name of that entry
  std::string host;                     // host path of that entry (exists or is_root)
};

// Resolves a DOS path. The drive's injected critical error is raised first
// (writing says what kind of call it is). A last component "." or ".."
// leads to that directory (exists, is_dir). Results: DOS_OK,
// DOS_EBAD_DRIVE, DOS_EPATH_NOT_FOUND (missing directory, forbidden
// characters or wildcards in a directory part), DOS_ENOT_FOUND for an
// empty path, HOST_RETRY, or a critical-error code.
Error resolve_path(const char* path, bool writing, Resolved* out);

struct DirView;

// Resolves a DOS path that names a directory, as resolve_path does, and
// reads its view: its drive, host path, whether it is the drive's root.
// DOS_EPATH_NOT_FOUND when it is missing or not a directory.
Error resolve_folder(const char* path, std::uint8_t* drive_ret, std::string* host_ret, bool* is_root_ret,
                     DirView** view_ret);

// Host path of the root of a mapped drive; "" when unmapped.
const std::string& drive_root(std::uint8_t drive);

// Joins a host directory and a name.
std::string join_host(const std::string& dir, const std::string& name);

// The host name the layer gives a new entry typed as `typed`: the DOS name
// (truncated as DOS does) in lower case, in UTF-8. False when the name is
// not a valid DOS name.
bool new_host_name(const std::string& typed, std::string* host_ret);

// The host name of a new entry typed as `typed` in host directory `dir`:
// the host name its DOS name stood for there earlier in this run, if that
// entry is gone (a file deleted and made again keeps its long name), else
// new_host_name's. False when the name is not a valid DOS name.
bool new_entry_host_name(const std::string& dir, const std::string& typed, std::string* host_ret);

// Whether some drive's current directory is this host directory or lies
// inside it.
bool is_current_directory(const std::string& host);

// Maps the last free drive letter (from Z: down to D:) to a host
// directory; false when every letter is taken.
bool map_free_drive(const char* host_dir, std::uint8_t* drive_ret);

// dos_path_for_host without a length limit (the layer's own callers).
Error dos_path_of_host(const char* host, std::string* dos_path_ret);

// Free space as DOS reports it: bytes, at most 2^31 - 1.
std::uint32_t clamp_free_space(unsigned long long blocks, unsigned long long block_size);

// Forgets the folders resolved earlier (after a directory was renamed).
void forget_resolved_directories();

// Makes sure the drive table is loaded (first use).
void ensure_drives();

}  // namespace dos
