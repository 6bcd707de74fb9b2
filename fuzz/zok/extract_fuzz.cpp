// Opens arbitrary bytes as an archive and extracts it with X into a scratch
// directory, in process: the run's end comes back here through the run-end
// hook. Nothing may be written outside the scratch directory's OUT.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "dos/file.h"
#include "dos/program.h"
#include "fuzz/scratch_drive.h"
#include "zok/archive_open.h"
#include "zok/driver.h"
#include "zok/run_state.h"

namespace {

std::jmp_buf g_back;
std::string g_scratch;

void back_to_fuzzer(int) { std::longjmp(g_back, 1); }

void init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  g_scratch = fuzz::scratch_drive("zokfuzz", 'C');
  if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  static char arg0[] = "zok";
  static char* argv[] = {arg0, nullptr};
  dos::init_program(1, argv, 866);
  zok::set_run_end_hook(back_to_fuzzer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  init_once();
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch + "/out", ignored);
  std::string path = g_scratch + "/fuzz.zok";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  dos::reset_drives();
  static char a0[] = "zok", a1[] = "x", a2[] = "/y", a3[] = "FUZZ", a4[] = "OUT\\";
  static char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  if (setjmp(g_back) == 0) {
    zok::reset_run_state();
    zok::zok_run(5, argv);
  }
  zok::close_archive();
  zok::release_run_memory();
  return 0;
}
