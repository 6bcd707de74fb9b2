// DOS file, directory and drive services over the host file system.
//
// Paths are DOS paths in the program's code page (see dos/codepage.h):
// an optional drive letter and colon, components separated by backslash
// or slash, 8.3 names (or a full host name when it is typed). Drive C: is
// the host root unless DOS_DRIVES maps it elsewhere ("A=/mnt/a;D=/srv");
// an unmapped drive gives DOS_EBAD_DRIVE. Each host directory is seen as
// a directory of 8.3 names, with aliases BB~HHHHH.EXT (names.h) for host
// names that are not valid 8.3 names or that clash case-insensitively; an
// alias depends on its host name alone, so it is the same in every run.
// New entries are created with the DOS name in lower case, except that a
// DOS name handed out earlier in the run for an entry since deleted makes
// that entry again under its old host name.
//
// Only regular files and directories exist for DOS: FIFOs, sockets and
// devices are neither found nor opened; links to files are followed, links
// to directories are not reported as subdirectories.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "dos/error.h"

namespace dos {

using Handle = std::uint16_t;
constexpr Handle STDIN_HANDLE = 0;
constexpr Handle STDOUT_HANDLE = 1;
constexpr Handle STDERR_HANDLE = 2;

// File attribute bits.
constexpr std::uint8_t ATTR_READ_ONLY = 0x01;
constexpr std::uint8_t ATTR_HIDDEN = 0x02;
constexpr std::uint8_t ATTR_SYSTEM = 0x04;
constexpr std::uint8_t ATTR_VOLUME = 0x08;
constexpr std::uint8_t ATTR_DIRECTORY = 0x10;
constexpr std::uint8_t ATTR_ARCHIVE = 0x20;

// Open access modes (low bits of DOS function 3Dh's AL).
constexpr std::uint8_t OPEN_READ = 0;
constexpr std::uint8_t OPEN_WRITE = 1;
constexpr std::uint8_t OPEN_READ_WRITE = 2;

// Seek origins (AL of function 42h).
constexpr std::uint8_t SEEK_FROM_START = 0;
constexpr std::uint8_t SEEK_FROM_CURRENT = 1;
constexpr std::uint8_t SEEK_FROM_END = 2;

// Longest DOS path the layer accepts ("C:\" + 64 + name), with the zero.
constexpr std::size_t MAX_DOS_PATH = 80;

// ---- Files -----------------------------------------------------------

// Creates (or truncates) a file with the given attributes (3Ch). An
// existing file keeps its host name. DOS_EACCESS for a read-only file or a
// directory of that name; DOS_EPATH_NOT_FOUND when the directory is missing.
[[nodiscard]] Error create_file(const char* path, std::uint8_t attributes, Handle* handle_ret);

// Creates a new file, failing with DOS_EFILE_EXISTS when any entry of that
// name exists (5Bh). The host file is created exclusively (O_EXCL), so a
// planted link is never written through.
[[nodiscard]] Error create_new_file(const char* path, std::uint8_t attributes, Handle* handle_ret);

// Opens an existing regular file (3Dh) with OPEN_READ, OPEN_WRITE or
// OPEN_READ_WRITE. DOS_ENOT_FOUND, DOS_EPATH_NOT_FOUND, DOS_EACCESS.
[[nodiscard]] Error open_file(const char* path, std::uint8_t mode, Handle* handle_ret);

// Reads up to `count` bytes at the current position (3Fh); stores the
// number read (0 at the end of the file) in *read_ret.
[[nodiscard]] Error read_file(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* read_ret);

// Writes `count` bytes at the current position (40h); stores the number
// written in *written_ret (less than count when the disk is full). A write
// of 0 bytes sets the file's size to the current position.
[[nodiscard]] Error write_file(Handle handle, const void* buffer, std::uint32_t count,
                               std::uint32_t* written_ret);

// Moves the position (42h) by a signed offset from SEEK_FROM_*; stores the
// new position in *position_ret if given. DOS_ESEEK for a negative result.
[[nodiscard]] Error seek_file(Handle handle, std::int64_t offset, std::uint8_t origin,
                              std::uint32_t* position_ret = nullptr);

// Creates an anonymous scratch file, readable and writable by the owner
// only, in the host's temporary directory ($TMPDIR, else /tmp). It has no
// name: nothing is left behind however the program ends, and no other
// process can open it by name. The handle reads, writes and seeks like
// any other and is released by close_file.
[[nodiscard]] Error create_scratch_file(Handle* handle_ret);

// Closes a handle (3Eh). Standard handles 0 to 2 are left open on the host.
[[nodiscard]] Error close_file(Handle handle);

// Date and time of an open file as DOS words (5700h / 5701h). Setting
// takes effect on the host file at once.
[[nodiscard]] Error get_file_time(Handle handle, std::uint16_t* date_ret, std::uint16_t* time_ret);
[[nodiscard]] Error set_file_time(Handle handle, std::uint16_t date, std::uint16_t time);

// Device information word of a handle (4400h); bit 7 (0x80) is set for a
// character device (a terminal, or the null device).
[[nodiscard]] Error get_device_info(Handle handle, std::uint16_t* info_ret);
constexpr std::uint16_t DEVICE_IS_CHAR = 0x80;

// ---- Entries ---------------------------------------------------------

// Attributes of a file or directory (4300h / 4301h). Setting read-only
// removes the write permissions; clearing it gives the owner write access.
// Hidden (a leading dot) and the other bits cannot be changed on the host
// and are ignored when set.
[[nodiscard]] Error get_attributes(const char* path, std::uint8_t* attributes_ret);
[[nodiscard]] Error set_attributes(const char* path, std::uint8_t attributes);

// Deletes a file (41h). DOS_EACCESS for a read-only file or a directory.
[[nodiscard]] Error delete_file(const char* path);

// Renames or moves a file or directory on one drive (56h);
// DOS_ENOT_SAME_DEVICE across drives, DOS_EACCESS when the target exists.
[[nodiscard]] Error rename_file(const char* from, const char* to);

// Renames file `from` over the existing file `to` in one host rename, so
// that `to` never ceases to exist; `to` keeps its host name and its
// permission bits (through a link, the link's target is replaced).
// DOS_ENOT_FOUND when either is missing, DOS_EACCESS when either is a
// directory or `to` is read-only (DOS cannot delete a read-only file),
// DOS_ENOT_SAME_DEVICE across drives or host file systems, critical
// errors as the other calls.
[[nodiscard]] Error replace_file(const char* from, const char* to);

// Makes (39h) and removes (3Ah) a directory.
[[nodiscard]] Error make_directory(const char* path);
[[nodiscard]] Error remove_directory(const char* path);

// ---- Find first / next ----------------------------------------------

// The disk transfer area of a search. The layer keeps a snapshot of the
// directory per search; it is released when find_next returns
// DOS_ENO_MORE_FILES, by find_close, or when a later find_first reuses the
// record.
struct FindData {
  std::uint32_t search_id;  // layer's search slot; 0 when none
  std::uint8_t attributes;
  std::uint16_t time;
  std::uint16_t date;
  std::uint32_t size;       // 0xFFFFFFFF when too_large
  bool too_large;           // the host file is 4 GiB or more
  char name[13];            // 8.3 name (or alias), zero-ended
};

// Starts a search for a pattern with wildcards * and ? in the last
// component (4Eh). Hidden, system and directory entries are found only
// when their bits are in `attribute_mask`; "." and ".." are reported for
// subdirectories when directories are asked for, as DOS does. Entries come
// in the host's byte order of names, which stays the same between calls.
// DOS_ENO_MORE_FILES (or DOS_ENOT_FOUND) when nothing matches,
// DOS_EPATH_NOT_FOUND for a missing directory.
[[nodiscard]] Error find_first(const char* pattern, std::uint8_t attribute_mask, FindData* dta);
[[nodiscard]] Error find_next(FindData* dta);
// Releases the search early; harmless on a finished or fresh record.
void find_close(FindData* dta);

// ---- Drives and directories -----------------------------------------

// Current drive, 0 = A: (19h / 0Eh). Setting an unmapped drive fails.
std::uint8_t get_current_drive();
[[nodiscard]] Error set_current_drive(std::uint8_t drive);

// Current directory of a drive (47h), 1 = A:, 0 = current: without drive
// and leading backslash ("" at the root), up to 64 characters and a zero.
[[nodiscard]] Error get_current_directory(std::uint8_t drive, char* buffer, std::size_t size);
// Sets the current directory of the path's drive (3Bh).
[[nodiscard]] Error set_current_directory(const char* path);

// Free space of a drive (36h), 0 = current, 1 = A:, in bytes, clamped to
// 2^31 - 1.
[[nodiscard]] Error get_free_space(std::uint8_t drive, std::uint32_t* bytes_ret);

// Whether a drive letter is mapped (0 = A:).
bool drive_exists(std::uint8_t drive);

// Full DOS path of a name ("C:\DIR\NAME.EXT", 8.3 components or aliases
// as far as the entries exist, the rest upper-cased as given), resolving
// ".", ".." and the current directory of the drive (60h).
[[nodiscard]] Error full_path(const char* path, char* buffer, std::size_t size);

// Host path for a DOS path (for diagnostics and tests; never shown to the
// program's user in place of a DOS name).
[[nodiscard]] Error host_path(const char* path, char* buffer, std::size_t size);

// DOS path ("C:\DIR\NAME.EXT", 8.3 names or aliases) of an existing host
// path, on the drive whose root holds it (the current drive on a tie, else
// the innermost root). DOS_ENOT_FOUND when it does not exist or lies on no
// drive.
[[nodiscard]] Error dos_path_for_host(const char* host, char* buffer, std::size_t size);

// DOS path of a host path typed by the user: slash-separated, relative to
// the host's working directory or absolute, long names, "." and "..". The
// drive is the one whose root holds the path (the longest root; the
// current drive on a tie). Every folder on the way must exist; the last
// component becomes the DOS name of the entry it names, or stays as typed
// (converted to the code page) when no DOS-visible entry has that host
// name, so wildcards and names still to be created pass through. A
// trailing slash is kept as a trailing backslash. No length limit.
// DOS_EPATH_NOT_FOUND when a folder is missing (or the last component is
// not representable in the code page), DOS_EACCESS when a folder cannot
// be read, DOS_EBAD_DRIVE when no drive holds the path, DOS_ENOT_FOUND for
// an empty path.
[[nodiscard]] Error host_path_to_dos(const char* host_path, std::string* dos_path_ret);

// Rereads DOS_DRIVES and resets the current drive and directories as at
// start (tests call it after changing the environment or the working
// directory). Closes no handles.
void reset_drives();

}  // namespace dos
