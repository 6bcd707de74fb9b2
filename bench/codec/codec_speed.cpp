// codec_speed: compress speed of the engine in memory, without process or
// file costs: every FILE with every method, best of REPS runs.
//   codec_speed [-r REPS] [-m METHODS] FILE...
// METHODS is a list of digits 0-3 (default 0123). Prints per file and method
// the output size, a checksum of the output (so that two builds can be told
// to write the same streams) and MB/s (10^6 input bytes per second). Judges
// nothing.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/codec/speed_args.h"
#include "zok/codec/compressor.h"

namespace {

struct Run {
  const std::vector<std::uint8_t>* input;
  std::size_t at;
  std::uint64_t out_bytes;
  std::uint64_t sum;  // FNV-1a over the output
};

std::int32_t take_input(void* context, std::uint8_t* buffer, std::uint32_t capacity) {
  Run* r = static_cast<Run*>(context);
  std::size_t n = std::min<std::size_t>(capacity, r->input->size() - r->at);
  std::memcpy(buffer, r->input->data() + r->at, n);
  r->at += n;
  return static_cast<std::int32_t>(n);
}

int give_output(void* context, std::uint8_t* buffer, std::uint32_t count, std::uint32_t) {
  Run* r = static_cast<Run*>(context);
  r->out_bytes += count;
  for (std::uint32_t i = 0; i < count; ++i) r->sum = (r->sum ^ buffer[i]) * 1099511628211ull;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  std::string methods = "0123";
  int i = bench::parse_speed_args(argc, argv, "codec_speed", &reps, &methods);
  if (i == 0) return 1;
  static const std::uint32_t no_limit = 0xFFFFFFFFu;
  for (; i < argc; ++i) {
    std::vector<std::uint8_t> data;
    if (!bench::read_whole_file(argv[i], &data)) {
      std::fprintf(stderr, "codec_speed: cannot read %s\n", argv[i]);
      return 1;
    }
    for (char m : methods) {
      if (m < '0' || m > '3') continue;
      double best = 1e30;
      Run r{};
      for (int k = 0; k < reps; ++k) {
        r = Run{&data, 0, 0, 14695981039346656037ull};
        auto t0 = std::chrono::steady_clock::now();
        if (zok::compress_stream(take_input, give_output, &r, m - '0', &no_limit) != 0) {
          std::fputs("codec_speed: not enough memory\n", stderr);
          return 1;
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
      }
      std::printf("%-28s m%c %10llu %016llx %8.1f MB/s\n", argv[i], m,
                  static_cast<unsigned long long>(r.out_bytes), static_cast<unsigned long long>(r.sum),
                  static_cast<double>(data.size()) / best / 1e6);
    }
  }
  return 0;
}
