// The running program: arguments, command tail, environment, signals and exit.
#include "dos/program.h"

#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/codepage.h"
#include "dos/console.h"
#include "dos/fault_hooks.h"
#include "dos/file.h"
#include "dos/host_call.h"
#include "dos/interrupt.h"
#include "dos/path.h"

namespace dos {
namespace {

constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGPIPE};
constexpr std::size_t MAX_HOOKS = 32;

struct ProgramState {
  std::string tail;
  std::unordered_map<std::string, std::string> environment;  // code-page values handed out
  std::vector<ExitHook> exit_hooks;
};

ProgramState& program() {
  static ProgramState p;
  return p;
}

// Restore hooks live in a plain array: the fatal-signal handler reads it.
ExitHook g_restore_hooks[MAX_HOOKS];
volatile std::sig_atomic_t g_restore_count = 0;
volatile std::sig_atomic_t g_restoring = 0;

void run_restore_hooks() {
  if (g_restoring) return;
  g_restoring = 1;
  for (int i = g_restore_count - 1; i >= 0; --i) g_restore_hooks[i]();
  restore_console_mode();
  g_restoring = 0;
}

void on_interrupt(int) { raise_break(); }

void on_fatal(int sig) {
  run_restore_hooks();
  // What the program reported before it died is still owed to the reader.
  if (sig != SIGPIPE) console_send_held_from_signal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void on_termination(int sig) {
  // The second one does not wait for the program's next DOS call.
  if (!request_termination()) on_fatal(sig);
}

bool g_exit_restored = false;  // exit_program has already restored

void at_process_exit() {
  if (!g_exit_restored) run_restore_hooks();
  console_flush_output();  // a return from main skips exit_program
}

void install_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked key read wakes up for Ctrl-Break
  sigaction(SIGINT, &sa, nullptr);
  for (int sig : FATAL_SIGNALS) {
    struct sigaction fa {};
    fa.sa_handler = on_fatal;
    sigemptyset(&fa.sa_mask);
    fa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &fa, nullptr);
  }
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(at_process_exit);
  }
}

}  // namespace

void end_on_termination_like_break() {
  for (int sig : {SIGTERM, SIGHUP}) {
    struct sigaction sa {};
    sa.sa_handler = on_termination;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked read wakes up
    sigaction(sig, &sa, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

void keep_signals_from_this_thread() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

namespace {

// Host text (UTF-8 or raw bytes) in the code page; characters the page
// lacks become '?'.
std::string to_code_page(const char* text) {
  return utf8_to_code_page_lossy(get_code_page(), text, std::strlen(text), '?');
}

bool names_host_file(const char* arg) {
  struct stat st{};
  return stat(arg, &st) == 0 && S_ISREG(st.st_mode);
}

// The DOS path of a host file argument. A relative argument inside the
// working directory stays relative ("SUB\LONGNA~1.TXT"), which keeps the
// tail within DOS's 126 bytes; others get the full "C:\..." form.
bool dos_argument(const char* arg, std::string* out) {
  std::string here;
  if (dos_path_of_host(arg, out) != DOS_OK) return false;
  if (arg[0] == '/' || dos_path_of_host(".", &here) != DOS_OK) return true;
  std::string prefix = here;
  if (prefix.back() != '\\') prefix += '\\';
  if (out->compare(0, prefix.size(), prefix) == 0 && prefix[0] == static_cast<char>('A' + get_current_drive()))
    *out = out->substr(prefix.size());
  return true;
}

}  // namespace

void init_program(int argc, char** argv, std::uint16_t code_page, bool dos_names_for_files) {
  set_code_page(code_page);
  console_forget_terminals();
  install_signals();
  load_faults_from_environment();
  reset_drives();
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    std::string dos_name;
    if (dos_names_for_files && names_host_file(argv[i]) && dos_argument(argv[i], &dos_name))
      tail += dos_name;
    else
      tail += to_code_page(argv[i]);
  }
  program().tail = tail;
}

std::uint16_t dos_version() { return (6 << 8) | 22; }

Error program_path(char* buffer, std::size_t size) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return fail(DOS_ENOT_FOUND);
  exe[n] = '\0';
  Error e = dos_path_for_host(exe, buffer, size);
  if (e != DOS_ENOT_FOUND) return e;
  // The executable lies on no drive (DOS_DRIVES confines the run): give
  // its directory a drive of its own so the program can still read itself.
  std::string dir(exe, static_cast<std::size_t>(n));
  dir = dir.substr(0, dir.rfind('/'));
  std::uint8_t drive;
  if (!map_free_drive(dir.empty() ? "/" : dir.c_str(), &drive)) return fail(DOS_ENOT_FOUND);
  return dos_path_for_host(exe, buffer, size);
}

const char* command_tail(std::size_t* len_ret) {
  *len_ret = program().tail.size();
  return program().tail.data();
}

void set_command_tail(const char* tail, std::size_t len) { program().tail.assign(tail, len); }

const char* get_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return nullptr;
  std::string& slot = program().environment[name];
  slot = to_code_page(value);
  return slot.c_str();
}

void add_exit_hook(ExitHook hook) { program().exit_hooks.push_back(hook); }

void add_restore_hook(ExitHook hook) {
  if (g_restore_count < static_cast<std::sig_atomic_t>(MAX_HOOKS)) {
    g_restore_hooks[g_restore_count] = hook;
    g_restore_count = g_restore_count + 1;
  }
}

void exit_program(int status) {
  std::vector<ExitHook>& hooks = program().exit_hooks;
  while (!hooks.empty()) {  // each runs once, even if it exits again
    ExitHook hook = hooks.back();
    hooks.pop_back();
    hook();
  }
  run_restore_hooks();
  g_exit_restored = true;
  console_flush_output();
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace dos
