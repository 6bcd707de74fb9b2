// Handles and the file and entry services of file.h.
#include "dos/file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dirview.h"
#include "dos/dostime.h"
#include "dos/fault_hooks.h"
#include "dos/host_call.h"
#include "dos/interrupt.h"
#include "dos/path.h"

namespace dos {
namespace {

// DOS keeps 0-4 for the standard devices; the layer opens 0-2 only and
// hands out files from 5 up.
constexpr Handle FIRST_FILE_HANDLE = 5;
constexpr Handle MAX_HANDLES = 255;

// The layer's files are its own (close-on-exec, never duplicated), so
// their position and, for a file this handle made or emptied, its size
// are known without asking the host; -1 when not known (after a host
// error, or the size of a file opened as it was). Standard handles share
// their position with other processes and are always asked.
struct OpenFile {
  bool used = false;
  int fd = -1;
  std::uint8_t drive = 0;
  std::int64_t position = -1;
  std::int64_t size = -1;
};
constexpr std::int64_t UNKNOWN = -1;

std::vector<OpenFile>& handles() {
  static std::vector<OpenFile> h(MAX_HANDLES);
  return h;
}

bool is_standard(Handle h) { return h <= STDERR_HANDLE; }

// The open file of a handle, or nullptr (standard handles included).
OpenFile* lookup(Handle h) {
  if (is_standard(h)) {
    static OpenFile std_files[3] = {{true, 0, 0, UNKNOWN, UNKNOWN}, {true, 1, 0, UNKNOWN, UNKNOWN},
                                    {true, 2, 0, UNKNOWN, UNKNOWN}};
    return &std_files[h];
  }
  if (h >= MAX_HANDLES || !handles()[h].used) return nullptr;
  return &handles()[h];
}

// `size` is the file's length when the open made it (0), else UNKNOWN.
Error add_handle(int fd, std::uint8_t drive, std::int64_t size, Handle* handle_ret) {
  for (Handle h = FIRST_FILE_HANDLE; h < MAX_HANDLES; ++h) {
    OpenFile& f = handles()[h];
    if (!f.used) {
      f = OpenFile{true, fd, drive, 0, size};
      *handle_ret = h;
      return DOS_OK;
    }
  }
  close(fd);
  return fail(DOS_ETOO_MANY_OPEN);
}

// Opens without blocking on a FIFO and keeps only regular files.
int open_regular(const std::string& host, int flags, mode_t mode, int* fd_ret) {
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    // A file made exclusively is a new regular file: nothing to check.
    int fd = open(host.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    *fd_ret = fd;
    return 0;
  }
  int fd = open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return EACCES;
  }
  // Of the flags F_SETFL can change, only O_NONBLOCK was asked for.
  fcntl(fd, F_SETFL, 0);
  *fd_ret = fd;
  return 0;
}

bool owner_writable(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

std::uint8_t attributes_of(const struct stat& st, const std::string& host_name) {
  std::uint8_t a = 0;
  if (!owner_writable(st)) a |= ATTR_READ_ONLY;
  if (!host_name.empty() && host_name[0] == '.') a |= ATTR_HIDDEN;
  if (S_ISDIR(st.st_mode)) a |= ATTR_DIRECTORY;
  if (S_ISREG(st.st_mode)) a |= ATTR_ARCHIVE;
  return a;
}

mode_t read_only_mode(mode_t mode) { return mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH); }

// Shared by create_file and create_new_file.
Error create_common(const char* path, std::uint8_t attributes, bool exclusive, Handle* handle_ret) {
  enter_call();
  if (fault_on_create()) return fail(DOS_EACCESS);
  return retrying([&]() -> Error {
    Resolved r;
    Error e = resolve_path(path, true, &r);
    if (e == HOST_RETRY) return e;
    if (e != DOS_OK) return e == DOS_ENOT_FOUND ? fail(DOS_EPATH_NOT_FOUND) : e;
    if (r.exists && exclusive) return fail(DOS_EFILE_EXISTS);
    if (r.exists && r.is_dir) return fail(DOS_EACCESS);
    int fd = -1;
    int err = 0;
    bool added = false;
    std::string host_name = r.host_name;
    if (r.exists) {
      struct stat st{};
      if (stat(r.host.c_str(), &st) == 0 && !owner_writable(st)) return fail(DOS_EACCESS);
      err = open_regular(r.host, O_RDWR | O_TRUNC, 0, &fd);
    } else {
      if (!new_entry_host_name(r.dir, r.name, &host_name)) return fail(DOS_EPATH_NOT_FOUND);
      std::string host = join_host(r.dir, host_name);
      mode_t mode = (attributes & ATTR_READ_ONLY) ? 0444 : 0666;
      // Exclusive even for create_file: an entry the view does not show
      // (a dangling link, a FIFO) is never written through.
      err = open_regular(host, O_RDWR | O_CREAT | O_EXCL, mode, &fd);
      if (err == EEXIST && !exclusive) {
        struct stat lst{};
        if (lstat(host.c_str(), &lst) == 0 && S_ISREG(lst.st_mode))
          err = open_regular(host, O_RDWR | O_TRUNC, 0, &fd);  // appeared since the view was read
        else
          err = EACCES;
      }
      added = err == 0;
    }
    if (err != 0) {
      return err == EEXIST ? fail(exclusive ? DOS_EFILE_EXISTS : DOS_EACCESS) : host_error(err, r.drive, true, false);
    }
    if (added) view_note_added(r.dir, host_name, false);
    if (r.exists && (attributes & ATTR_READ_ONLY)) {
      struct stat st{};
      if (fstat(fd, &st) == 0) (void)fchmod(fd, read_only_mode(st.st_mode));
    }
    return add_handle(fd, r.drive, 0, handle_ret);  // made or emptied
  });
}

// The handle's injected critical error before a call; files only.
Error handle_critical(Handle h, const OpenFile* f, bool writing, bool ignore_allowed) {
  if (is_standard(h)) return DOS_OK;
  return injected_critical(f->drive, writing, ignore_allowed);
}

}  // namespace

Error create_file(const char* path, std::uint8_t attributes, Handle* handle_ret) {
  return create_common(path, attributes, false, handle_ret);
}

Error create_new_file(const char* path, std::uint8_t attributes, Handle* handle_ret) {
  return create_common(path, attributes, true, handle_ret);
}

Error open_file(const char* path, std::uint8_t mode, Handle* handle_ret) {
  enter_call();
  std::uint8_t access = mode & 0x07;
  if (access > OPEN_READ_WRITE) return fail(DOS_EBAD_ACCESS_CODE);
  if (fault_on_open()) return fail(DOS_EACCESS);
  static constexpr int FLAGS[] = {O_RDONLY, O_WRONLY, O_RDWR};
  return retrying([&]() -> Error {
    Resolved r;
    Error e = resolve_path(path, access != OPEN_READ, &r);
    if (e != DOS_OK) return e;
    if (!r.exists) return fail(DOS_ENOT_FOUND);
    if (r.is_dir) return fail(DOS_EACCESS);
    if (access != OPEN_READ) {
      // The read-only attribute holds for every user, as on DOS (root included).
      struct stat st{};
      if (stat(r.host.c_str(), &st) == 0 && !owner_writable(st)) return fail(DOS_EACCESS);
    }
    int fd = -1;
    int err = open_regular(r.host, FLAGS[access], 0, &fd);
    if (err != 0) {
      return host_error(err, r.drive, access != OPEN_READ, false);
    }
    return add_handle(fd, r.drive, UNKNOWN, handle_ret);
  });
}

Error read_file(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* read_ret) {
  enter_call();
  OpenFile* f = lookup(handle);
  if (f == nullptr) return fail(DOS_EBAD_HANDLE);
  if (!is_standard(handle) && fault_on_read()) return fail(DOS_EREAD_FAULT);
  // A question on standard output is seen before its answer is read.
  if (is_standard(handle)) (void)console_send_held();
  return retrying([&]() -> Error {
    Error e = handle_critical(handle, f, false, true);
    if (e == HOST_RETRY) return e;
    if (e == HOST_IGNORED) {
      *read_ret = 0;
      return DOS_OK;
    }
    if (e != DOS_OK) return e;
    std::uint32_t done = 0;
    int err = 0;
    char* p = static_cast<char*>(buffer);
    while (done < count) {
      ssize_t n = read(f->fd, p + done, count - done);
      if (n < 0 && errno == EINTR) {
        check_break();
        continue;
      }
      if (n < 0) {
        err = errno;
        break;
      }
      if (n == 0) break;
      done += static_cast<std::uint32_t>(n);
      if (is_standard(handle)) break;  // devices and pipes give what they have
    }
    if (err != 0) {
      f->position = UNKNOWN;
      e = host_error(err, f->drive, false, true);
      if (e == HOST_RETRY) return e;
      if (e == HOST_IGNORED) {
        *read_ret = 0;
        return DOS_OK;
      }
      return e;
    }
    if (f->position != UNKNOWN) f->position += done;
    *read_ret = done;
    return DOS_OK;
  });
}

Error write_file(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t* written_ret) {
  enter_call();
  OpenFile* f = lookup(handle);
  if (f == nullptr) return fail(DOS_EBAD_HANDLE);
  bool counted = !is_standard(handle);
  if (counted && fault_on_write()) return fail(DOS_EWRITE_FAULT);
  // What the console holds for standard output goes first.
  if (!counted) (void)console_send_held();
  return retrying([&]() -> Error {
    Error e = handle_critical(handle, f, true, true);
    if (e == HOST_RETRY) return e;
    if (e == HOST_IGNORED) {
      *written_ret = count;
      return DOS_OK;
    }
    if (e != DOS_OK) return e;
    int err = 0;
    std::uint32_t done = 0;
    if (count == 0) {
      // Sets the size of a file; to a device or pipe it writes nothing.
      // The layer opens regular files only; a standard handle may be either.
      struct stat st{};
      if (counted && f->position != UNKNOWN && f->position == f->size) {
        // The size is the position already. A needless truncation would
        // also cost a write-out at close on file systems that take an
        // emptied file for one about to be replaced.
      } else if (counted || (fstat(f->fd, &st) == 0 && S_ISREG(st.st_mode))) {
        off_t pos = f->position != UNKNOWN ? static_cast<off_t>(f->position) : lseek(f->fd, 0, SEEK_CUR);
        if (pos < 0 || ftruncate(f->fd, pos) != 0) {
          err = errno;
          f->size = UNKNOWN;
        } else if (counted) {
          f->position = pos;
          f->size = pos;
        }
      }
    } else {
      std::uint32_t room = counted ? fault_write_room(count) : count;
      const char* p = static_cast<const char*>(buffer);
      while (done < room) {
        ssize_t n = write(f->fd, p + done, room - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          // A full disk is a short count, as DOS reports it.
          if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG) err = errno;
          break;
        }
        done += static_cast<std::uint32_t>(n);
      }
      if (err != 0) {
        f->position = UNKNOWN;
        f->size = UNKNOWN;
      } else if (f->position != UNKNOWN) {
        f->position += done;
        if (f->size != UNKNOWN && f->position > f->size) f->size = f->position;
      }
    }
    if (err != 0) {
      e = host_error(err, f->drive, true, true);
      if (e == HOST_RETRY) return e;
      if (e == HOST_IGNORED) {
        *written_ret = count;
        return DOS_OK;
      }
      return e;
    }
    if (counted) fault_note_written(done);
    *written_ret = done;
    return DOS_OK;
  });
}

Error seek_file(Handle handle, std::int64_t offset, std::uint8_t origin, std::uint32_t* position_ret) {
  enter_call();
  OpenFile* f = lookup(handle);
  if (f == nullptr) return fail(DOS_EBAD_HANDLE);
  if (origin > SEEK_FROM_END) return fail(DOS_EINVAL_FUNCTION);
  if (!is_standard(handle) && fault_on_seek()) return fail(DOS_ESEEK);
  return retrying([&]() -> Error {
    Error e = handle_critical(handle, f, false, false);
    if (e != DOS_OK) return e;
    off_t base = 0;
    if (origin == SEEK_FROM_CURRENT) {
      base = f->position != UNKNOWN ? static_cast<off_t>(f->position) : lseek(f->fd, 0, SEEK_CUR);
    } else if (origin == SEEK_FROM_END) {
      struct stat st{};
      base = fstat(f->fd, &st) == 0 ? st.st_size : -1;
    }
    if (base < 0) {
      if (is_standard(handle)) {  // a terminal or pipe: DOS reports position 0
        if (position_ret != nullptr) *position_ret = 0;
        return DOS_OK;
      }
      return host_error(errno, f->drive, false, false);
    }
    std::int64_t target = static_cast<std::int64_t>(base) + offset;
    if (target < 0 || target > 0xFFFFFFFFLL) return fail(DOS_ESEEK);
    if (target == f->position) {
      if (position_ret != nullptr) *position_ret = static_cast<std::uint32_t>(target);
      return DOS_OK;
    }
    if (lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
      f->position = UNKNOWN;
      if (is_standard(handle)) {
        if (position_ret != nullptr) *position_ret = 0;
        return DOS_OK;
      }
      return host_error(errno, f->drive, false, false);
    }
    if (!is_standard(handle)) f->position = target;
    if (position_ret != nullptr) *position_ret = static_cast<std::uint32_t>(target);
    return DOS_OK;
  });
}

Error close_file(Handle handle) {
  enter_call();
  if (is_standard(handle)) return DOS_OK;
  OpenFile* f = lookup(handle);
  if (f == nullptr) return fail(DOS_EBAD_HANDLE);
  int fd = f->fd;
  std::uint8_t drive = f->drive;
  *f = OpenFile{};
  if (close(fd) != 0 && errno == EIO) return host_error(EIO, drive, true, false);
  return DOS_OK;
}

Error get_file_time(Handle handle, std::uint16_t* date_ret, std::uint16_t* time_ret) {
  enter_call();
  OpenFile* f = lookup(handle);
  if (f == nullptr) return fail(DOS_EBAD_HANDLE);
  return retrying([&]() -> Error {
    Error e = handle_critical(handle, f, false, false);
    if (e != DOS_OK) return e;
    struct stat st{};
    if (fstat(f->fd, &st) != 0) {
      return host_error(errno, f->drive, false, false);
    }
    host_to_dos_time(st.st_mtime, date_ret, time_ret);
    return DOS_OK;
  });
}

Error set_file_time(Handle handle, std::uint16_t date, std::uint16_t time) {
  enter_call();
  OpenFile* f = lookup(handle);
  if (f == nullptr) return fail(DOS_EBAD_HANDLE);
  return retrying([&]() -> Error {
    Error e = handle_critical(handle, f, true, true);
    if (e == HOST_RETRY) return e;
    if (e == HOST_IGNORED) return DOS_OK;
    if (e != DOS_OK) return e;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = dos_to_host_time(date, time);
    times[1].tv_nsec = 0;
    if (futimens(f->fd, times) != 0) {
      e = host_error(errno, f->drive, true, true);
      if (e == HOST_RETRY) return e;
      if (e == HOST_IGNORED) return DOS_OK;
      return e;
    }
    return DOS_OK;
  });
}

Error get_device_info(Handle handle, std::uint16_t* info_ret) {
  enter_call();
  OpenFile* f = lookup(handle);
  if (f == nullptr) return fail(DOS_EBAD_HANDLE);
  if (isatty(f->fd)) {
    // Console: standard input and output bits as DOS's CON device.
    *info_ret = DEVICE_IS_CHAR | 0x03;
    return DOS_OK;
  }
  struct stat st{};
  if (fstat(f->fd, &st) == 0 && S_ISCHR(st.st_mode)) {
    *info_ret = DEVICE_IS_CHAR | 0x04;  // the null device
    return DOS_OK;
  }
  std::uint8_t drive = is_standard(handle) ? get_current_drive() : f->drive;
  *info_ret = drive & 0x3F;
  return DOS_OK;
}

// ---- Entries -----------------------------------------------------------

Error get_attributes(const char* path, std::uint8_t* attributes_ret) {
  enter_call();
  return retrying([&]() -> Error {
    Resolved r;
    Error e = resolve_path(path, false, &r);
    if (e != DOS_OK) return e;
    if (!r.exists) return fail(DOS_ENOT_FOUND);
    struct stat st{};
    if (stat(r.host.c_str(), &st) != 0) {
      return host_error(errno, r.drive, false, false);
    }
    *attributes_ret = attributes_of(st, r.host_name);
    return DOS_OK;
  });
}

Error set_attributes(const char* path, std::uint8_t attributes) {
  enter_call();
  return retrying([&]() -> Error {
    Resolved r;
    Error e = resolve_path(path, true, &r);
    if (e != DOS_OK) return e;
    if (!r.exists) return fail(DOS_ENOT_FOUND);
    // DOS ignores read-only on directories; taking a directory's write
    // permission would stop files being made in it.
    if (r.is_dir) return DOS_OK;
    struct stat st{};
    int err = 0;
    if (stat(r.host.c_str(), &st) != 0) {
      err = errno;
    } else {
      mode_t mode = (attributes & ATTR_READ_ONLY) ? read_only_mode(st.st_mode) : (st.st_mode | S_IWUSR);
      if ((mode & 07777) != (st.st_mode & 07777) && chmod(r.host.c_str(), mode & 07777) != 0) err = errno;
    }
    if (err != 0) {
      e = host_error(err, r.drive, true, true);
      if (e == HOST_RETRY) return e;
      if (e == HOST_IGNORED) return DOS_OK;
      return e;
    }
    return DOS_OK;
  });
}

Error delete_file(const char* path) {
  enter_call();
  return retrying([&]() -> Error {
    Resolved r;
    Error e = resolve_path(path, true, &r);
    if (e != DOS_OK) return e;
    if (!r.exists) return fail(DOS_ENOT_FOUND);
    if (r.is_dir) return fail(DOS_EACCESS);
    struct stat st{};
    if (stat(r.host.c_str(), &st) == 0 && !owner_writable(st)) return fail(DOS_EACCESS);
    if (unlink(r.host.c_str()) != 0) {
      return host_error(errno, r.drive, true, false);
    }
    view_note_removed(r.dir, r.host_name);
    return DOS_OK;
  });
}

Error rename_file(const char* from, const char* to) {
  enter_call();
  return retrying([&]() -> Error {
    Resolved a, b;
    Error e = resolve_path(from, true, &a);
    if (e != DOS_OK) return e;
    e = resolve_path(to, true, &b);
    if (e == HOST_RETRY) return e;
    if (e != DOS_OK) return e == DOS_ENOT_FOUND ? fail(DOS_EPATH_NOT_FOUND) : e;
    if (a.drive != b.drive) return fail(DOS_ENOT_SAME_DEVICE);
    if (!a.exists) return fail(DOS_ENOT_FOUND);
    if (a.is_root || b.exists) return fail(DOS_EACCESS);
    std::string name;
    if (!new_entry_host_name(b.dir, b.name, &name)) return fail(DOS_EPATH_NOT_FOUND);
    std::string target = join_host(b.dir, name);
    // Never replace an entry the view does not show (a FIFO, a link).
    int rc = renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
      struct stat lst{};
      if (lstat(target.c_str(), &lst) == 0) return fail(DOS_EACCESS);
      rc = rename(a.host.c_str(), target.c_str());
    }
    if (rc != 0) {
      return errno == EEXIST ? fail(DOS_EACCESS) : host_error(errno, a.drive, true, false);
    }
    if (a.is_dir) {
      view_forget_all();  // every cached path below it has moved
      forget_resolved_directories();
    } else {
      view_note_removed(a.dir, a.host_name);
      view_note_added(b.dir, name, false);
    }
    return DOS_OK;
  });
}

Error replace_file(const char* from, const char* to) {
  enter_call();
  return retrying([&]() -> Error {
    Resolved a, b;
    Error e = resolve_path(from, true, &a);
    if (e != DOS_OK) return e;
    e = resolve_path(to, true, &b);
    if (e != DOS_OK) return e;
    if (a.drive != b.drive) return fail(DOS_ENOT_SAME_DEVICE);
    if (!a.exists || !b.exists) return fail(DOS_ENOT_FOUND);
    if (a.is_dir || b.is_dir) return fail(DOS_EACCESS);
    struct stat st{};
    if (stat(b.host.c_str(), &st) != 0) {
      return host_error(errno, b.drive, true, false);
    }
    if (!owner_writable(st)) return fail(DOS_EACCESS);
    // Written over through a link, the link stays and its target changes,
    // as a create over it would have done.
    std::string target = b.host;
    char real[PATH_MAX];
    struct stat lst{};
    if (lstat(b.host.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && realpath(b.host.c_str(), real) != nullptr)
      target = real;
    // The file that takes the name takes its permissions too.
    (void)chmod(a.host.c_str(), st.st_mode & 07777);
    if (rename(a.host.c_str(), target.c_str()) != 0) {
      return errno == EXDEV ? fail(DOS_ENOT_SAME_DEVICE) : host_error(errno, a.drive, true, false);
    }
    view_note_removed(a.dir, a.host_name);
    view_note_added(b.dir, b.host_name, false);
    return DOS_OK;
  });
}

Error make_directory(const char* path) {
  enter_call();
  return retrying([&]() -> Error {
    Resolved r;
    Error e = resolve_path(path, true, &r);
    if (e == HOST_RETRY) return e;
    if (e != DOS_OK) return e == DOS_ENOT_FOUND ? fail(DOS_EPATH_NOT_FOUND) : e;
    if (r.exists) return fail(DOS_EACCESS);
    std::string name;
    if (!new_entry_host_name(r.dir, r.name, &name)) return fail(DOS_EPATH_NOT_FOUND);
    std::string host = join_host(r.dir, name);
    if (mkdir(host.c_str(), 0777) != 0) {
      return errno == EEXIST ? fail(DOS_EACCESS) : host_error(errno, r.drive, true, false);
    }
    view_note_added(r.dir, name, true);
    return DOS_OK;
  });
}

Error remove_directory(const char* path) {
  enter_call();
  return retrying([&]() -> Error {
    Resolved r;
    Error e = resolve_path(path, true, &r);
    if (e == HOST_RETRY) return e;
    if (e != DOS_OK) return e == DOS_ENOT_FOUND ? fail(DOS_EPATH_NOT_FOUND) : e;
    if (!r.exists || !r.is_dir) return fail(DOS_EPATH_NOT_FOUND);
    if (r.is_root || is_current_directory(r.host)) return fail(DOS_ECURRENT_DIR);
    if (rmdir(r.host.c_str()) != 0) {
      return (errno == ENOTEMPTY || errno == EEXIST) ? fail(DOS_EACCESS) : host_error(errno, r.drive, true, false);
    }
    view_note_removed(r.dir, r.host_name);
    return DOS_OK;
  });
}

Error create_scratch_file(Handle* handle_ret) {
  enter_call();
  if (fault_on_create()) return fail(DOS_EACCESS);
  const char* dir = getenv("TMPDIR");
  std::string base = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
  int fd = -1;
#ifdef O_TMPFILE
  fd = open(base.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    // No O_TMPFILE here: a unique name, unlinked at once.
    std::string templ = base + "/docpeekXXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.data());
  }
  if (fd < 0) return fail(errno == ENOSPC ? DOS_EDISK_FULL : DOS_ECANNOT_MAKE);
  return add_handle(fd, get_current_drive(), 0, handle_ret);
}

}  // namespace dos
