// `zok /?` in a tmux pane of its own, for the tests of the help's page
// pause on a real terminal: start it, type keys, read the pane.
#pragma once
#include <string>

namespace update_test {

class HelpPane {
 public:
  ~HelpPane() { stop(); }
  // Starts the built zok with "/?" in a 100x40 pane, after `env` (words
  // for env(1), such as "LC_ALL=C.UTF-8 LANGUAGE=en"); the pane then
  // shows "EXIT=<status>" when the run ends. Every start uses a new tmux
  // server, since one just stopped may still hold its socket.
  void start(const std::string& env);
  void stop();
  std::string text();
  void keys(const std::string& keys);
  // Whether the pane comes to show `wanted` within about ten seconds.
  bool wait_for(const std::string& wanted);

 private:
  std::string socket_;
};

// Whether tmux can be run.
bool have_tmux();

}  // namespace update_test
