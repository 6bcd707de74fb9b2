// Adding a tree with zok next to zip and tar | gzip on the same tree.
//
//   zok_update_bench [ZOK_BINARY] [FILE_COUNTS...]
//
// For each count it builds a tree of that many small text files in
// count / 10 directories (ten files a directory, directories nested two
// deep) plus four large files, then times `zok a ARC /r`, `zip -r -q` and
// `tar -cf - . | gzip` on it and prints seconds and output sizes. It also prints
// the time per thousand files, so the growth with the count can be read
// off. It judges nothing.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string text(std::uint32_t seed, std::size_t n) {
  static const char* const words[] = {"archive ", "block ", "member ", "of ", "the ", "catalog ",
                                      "fragment ", "data ", "\n", "1997 ", "directory ", "file "};
  std::string s;
  s.reserve(n + 16);
  std::uint32_t x = seed * 2654435761u + 7;
  while (s.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s += words[x % 12];
  }
  s.resize(n);
  return s;
}

bool write_all(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// A tree of `count` small files in count / 10 directories, plus large files.
bool make_tree(const std::string& root, int count) {
  if (mkdir(root.c_str(), 0755) != 0) return false;
  const int dirs = count / 10 > 0 ? count / 10 : 1;
  const int top = dirs / 10 > 0 ? dirs / 10 : 1;
  for (int d = 0; d < dirs; ++d) {
    std::string upper = root + "/d" + std::to_string(d % top);
    mkdir(upper.c_str(), 0755);
    std::string dir = upper + "/s" + std::to_string(d);
    if (mkdir(dir.c_str(), 0755) != 0) return false;
    for (int f = 0; f < 10 && d * 10 + f < count; ++f) {
      int i = d * 10 + f;
      if (!write_all(dir + "/f" + std::to_string(f) + ".txt", text(i, 200 + (i * 37) % 1800))) return false;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (!write_all(root + "/large" + std::to_string(i) + ".dat", text(1000000 + i, 4u << 20))) return false;
  }
  return true;
}

double run(const std::string& cwd, const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  std::string full = "cd '" + cwd + "' && { " + command + "; } >/dev/null 2>&1";
  int status = std::system(full.c_str());
  auto end = std::chrono::steady_clock::now();
  if (status != 0) std::fprintf(stderr, "  (exit status %d: %s)\n", status, command.c_str());
  return std::chrono::duration<double>(end - start).count();
}

long long size_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string zok = argc > 1 ? argv[1] : ZOK_BINARY;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1000, 10000};

  char tmpl[] = "/tmp/zokbench.XXXXXX";
  char* base = mkdtemp(tmpl);
  if (base == nullptr) return 1;
  std::printf("%8s %7s  %10s %12s  %10s %12s  %10s %12s  %13s\n", "files", "dirs", "zok s", "zok bytes",
              "zip s", "zip bytes", "tar|gz s", "tgz bytes", "zok s/1k files");
  for (int count : counts) {
    std::string root = std::string(base) + "/t" + std::to_string(count);
    if (!make_tree(root, count)) {
      std::fprintf(stderr, "cannot build the tree of %d files\n", count);
      continue;
    }
    std::string out = std::string(base) + "/out" + std::to_string(count);
    mkdir(out.c_str(), 0755);
    double t_zok = run(root, "DOS_DRIVES='C=" + root + "' '" + zok + "' a ARC /r");
    long long s_zok = size_of(root + "/arc.zok");
    if (std::rename((root + "/arc.zok").c_str(), (out + "/arc.zok").c_str()) != 0) s_zok = -1;
    double t_zip = run(root, "zip -r -q '" + out + "/t.zip' .");
    double t_tgz = run(root, "tar -cf - . | gzip > '" + out + "/t.tgz'");
    std::printf("%8d %7d  %10.3f %12lld  %10.3f %12lld  %10.3f %12lld  %13.4f\n", count, count / 10, t_zok,
                s_zok, t_zip, size_of(out + "/t.zip"), t_tgz, size_of(out + "/t.tgz"), t_zok * 1000.0 / count);
    std::fflush(stdout);
    std::string clean = "rm -rf '" + root + "' '" + out + "'";
    if (std::system(clean.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", root.c_str());
  }
  rmdir(base);
  return 0;
}
