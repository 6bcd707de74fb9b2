// What the codec's in-memory benchmarks share: their command line
// ([-r REPS] [-m METHODS] FILE...) and reading a whole file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// Parses the options; returns the index of the first file, or 0 after
// printing the usage of `program` when the line is wrong.
inline int parse_speed_args(int argc, char** argv, const char* program, int* reps, std::string* methods) {
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (std::strcmp(argv[i], "-r") == 0) {
      *reps = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "-m") == 0) {
      *methods = argv[i + 1];
    } else {
      break;
    }
  }
  if (i >= argc || *reps < 1) {
    std::fprintf(stderr, "usage: %s [-r REPS] [-m METHODS] FILE...\n", program);
    return 0;
  }
  return i;
}

inline bool read_whole_file(const char* name, std::vector<std::uint8_t>* data) {
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return false;
  std::uint8_t chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data->insert(data->end(), chunk, chunk + n);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

}  // namespace bench
