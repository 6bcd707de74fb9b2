/*
 * Runs shell commands against a private tmux server: start picks a fresh socket name, the other
 * calls reach the pane through it, and stop kills the server and clears it.
 */
#include "tests/zok/update/help_pane.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/zok/update/zok_process.h"

namespace update_test {
namespace {

// Returns standard output only, so a command that fails to start looks like one that prints
// nothing.
std::string shell(const std::string& command) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace

bool have_tmux() { return !shell("command -v tmux").empty(); }

void HelpPane::start(const std::string& env) {
  stop();
  static int servers = 0;
  socket_ = "zokhelp" + std::to_string(getpid()) + "-" + std::to_string(++servers);
  const std::string bin = zok_binary();
  // The sleep keeps the pane readable after the exit status is printed.
  const std::string run = "env -i PATH=/usr/bin:/bin TERM=screen " + env + " DOS_DRIVES=E=" +
                          bin.substr(0, bin.rfind('/')) + " " + bin + " /?; echo EXIT=$?; sleep 30";
  // The single quotes leave $? to the pane's shell, so `env` must contain none.
  shell("tmux -L " + socket_ + " new-session -d -s h -x 100 -y 40 '" + run + "'");
}

void HelpPane::stop() {
  if (!socket_.empty()) shell("tmux -L " + socket_ + " kill-server 2>/dev/null");
  socket_.clear();
}

std::string HelpPane::text() { return shell("tmux -L " + socket_ + " capture-pane -p -t h"); }

void HelpPane::keys(const std::string& keys) { shell("tmux -L " + socket_ + " send-keys -t h " + keys); }

bool HelpPane::wait_for(const std::string& wanted) {
  // 200 tries with 50 ms sleeps give 10 s, plus the tmux calls.
  for (int i = 0; i < 200; ++i) {
    if (text().find(wanted) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace update_test
