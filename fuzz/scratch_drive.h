// A scratch folder for a fuzz target: made once, mapped as one DOS drive
// (DOS_DRIVES), removed when the process ends, so that replays in ctest
// leave nothing behind.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dos/file.h"

namespace fuzz {

// Returns the folder's host path; aborts when no folder can be made.
inline std::string scratch_drive(const char* prefix, char drive) {
  static std::string folder;
  std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  folder = tmpl;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  setenv("DOS_DRIVES", (std::string(1, drive) + "=" + folder).c_str(), 1);
  dos::reset_drives();
  return folder;
}

}  // namespace fuzz
