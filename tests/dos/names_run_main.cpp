// Test helper: one program run's view of a tree. Maps C: to the folder
// given, walks it through the layer and prints "DOS path<TAB>host path" for
// every entry, one a line, so that tests can compare two separate runs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/codepage.h"
#include "dos/file.h"

namespace {

void walk(const std::string& dir) {
  dos::FindData dta{};
  std::string pattern = dir + "\\*.*";
  for (dos::Error e = dos::find_first(pattern.c_str(), dos::ATTR_DIRECTORY | dos::ATTR_HIDDEN, &dta);
       e == dos::DOS_OK; e = dos::find_next(&dta)) {
    std::string name = dta.name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "\\" + name;
    char host[4096];
    if (dos::host_path(path.c_str(), host, sizeof host) != dos::DOS_OK) std::snprintf(host, sizeof host, "?");
    std::printf("%s\t%s\n", path.c_str(), host);
    if (dta.attributes & dos::ATTR_DIRECTORY) walk(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::string drives = std::string("C=") + argv[1];
  setenv("DOS_DRIVES", drives.c_str(), 1);
  dos::set_code_page(dos::CODE_PAGE_866);
  dos::reset_drives();
  walk("C:");
  return 0;
}
