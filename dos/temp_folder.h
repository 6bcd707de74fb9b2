// A private temporary folder for files a program unpacks in order to
// show them (a member taken out of an archive).
//
// The folder is made by mkdtemp under TMPDIR (or /tmp) with mode 0700, so
// no other user can read it or plant anything in it. It holds at most
// TEMP_FOLDER_FILES files, whose names the layer chooses and records, so
// that the folder and its files can be removed from a fatal-signal
// handler (unlink and rmdir only) as well as at exit and on request.
#pragma once
#include <string>

#include "dos/error.h"

namespace dos {

constexpr int TEMP_FOLDER_FILES = 8;

// Makes the folder on first use (later calls reuse it) and returns the
// DOS path of a new file in it named after `wanted` (a member's name: only
// its last component is used, reduced to an 8.3 name of letters, digits,
// '_' and '-', "MEMBER" when nothing is left; a different name when that
// one is taken). The file itself is not created. DOS_ETOO_MANY_OPEN when
// the folder already has TEMP_FOLDER_FILES names; the host's error when
// the folder cannot be made.
[[nodiscard]] Error temp_folder_file(const char* wanted, std::string* dos_path_ret);

// Removes every file named by temp_folder_file and the folder itself.
// Safe to call when there is none; runs at exit and on fatal signals too.
void remove_temp_folder();

// Host path of the folder, empty when there is none (tests).
const char* temp_folder_host_path();

}  // namespace dos
