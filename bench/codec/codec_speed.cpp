// codec_speed: compress speed of the engine in memory, without process or
// file costs: every FILE with every method, best of REPS runs.
//   codec_speed [-r REPS] [-m METHODS] FILE...
// METHODS is a list of digits 0-3 (default 0123). Prints per file and method
// the output size, a checksum of the output (so that two builds can be told
// to write the same streams) and MB/s (10^6 input bytes per second). Judges
// nothing. With SPLIT=T1,T2,... (thread counts) methods 0-2 are also run
// through the split match search on that many threads, in parts of
// SPLIT_PART bytes (default 1 MiB): the same checksum, the speed of the
// whole (search and coding). With LIVE=T1,T2,... they are also run as one
// live stream on that many threads (the input offered 64 KiB at a time, in
// the archiver's parts of 512 KiB), as the default one-stream archive is
// compressed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/codec/speed_args.h"
#include "zok/codec/compressor.h"
#include "zok/codec/split_search.h"

namespace {

struct Run {
  const std::vector<std::uint8_t>* input;
  std::size_t piece;  // most bytes an input call gives (0: all it asks for)
  std::size_t at;
  std::uint64_t out_bytes;
  std::uint64_t sum;  // FNV-1a over the output
};

std::int32_t take_input(void* context, std::uint8_t* buffer, std::uint32_t capacity) {
  Run* r = static_cast<Run*>(context);
  std::size_t n = std::min<std::size_t>(capacity, r->input->size() - r->at);
  if (r->piece != 0) n = std::min(n, r->piece);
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

// Best time of `reps` runs of compress(r) with a fresh Run over `data`
// each; 0 when a run fails (compress returns false).
template <class Compress>
double best_time(const std::vector<std::uint8_t>& data, int reps, Run* r, const Compress& compress) {
  double best = 0;
  for (int k = 0; k < reps; ++k) {
    *r = Run{&data, r->piece, 0, 0, 14695981039346656037ull};
    auto t0 = std::chrono::steady_clock::now();
    if (!compress(r)) return 0;
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (k == 0 || t < best) best = t;
  }
  return best;
}

const std::uint32_t NO_LIMIT = 0xFFFFFFFFu;
const std::uint32_t LIVE_PART_BYTES = 1u << 19;  // as the archiver's one stream

// One split compression of the whole input; false when no split was made.
bool compress_split_once(const std::vector<std::uint8_t>& data, int method, unsigned threads,
                         std::uint32_t part, Run* r) {
  zok::SplitSearch* s =
      zok::split_search(method, data.data(), static_cast<std::uint32_t>(data.size()), part);
  if (s == nullptr) return false;
  zok::run_split_search(s, threads);
  std::uint16_t result = zok::compress_split(s, take_input, give_output, r, &NO_LIMIT);
  zok::free_split_search(s);
  return result == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  std::string methods = "0123";
  int i = bench::parse_speed_args(argc, argv, "codec_speed", &reps, &methods);
  if (i == 0) return 1;
  for (; i < argc; ++i) {
    std::vector<std::uint8_t> data;
    if (!bench::read_whole_file(argv[i], &data)) {
      std::fprintf(stderr, "codec_speed: cannot read %s\n", argv[i]);
      return 1;
    }
    for (char m : methods) {
      if (m < '0' || m > '3') continue;
      Run r{};
      double best = best_time(data, reps, &r, [m](Run* run) {
        return zok::compress_stream(take_input, give_output, run, m - '0', &NO_LIMIT) == 0;
      });
      if (best == 0) {
        std::fputs("codec_speed: not enough memory\n", stderr);
        return 1;
      }
      std::printf("%-28s m%c %10llu %016llx %8.1f MB/s\n", argv[i], m,
                  static_cast<unsigned long long>(r.out_bytes), static_cast<unsigned long long>(r.sum),
                  static_cast<double>(data.size()) / best / 1e6);
      const char* split = std::getenv("SPLIT");
      const char* part_text = std::getenv("SPLIT_PART");
      const std::uint32_t part = part_text != nullptr ? static_cast<std::uint32_t>(std::atol(part_text)) : 1u << 20;
      for (const char* at = split; at != nullptr && *at != '\0' && m != '3';) {
        unsigned threads = static_cast<unsigned>(std::strtoul(at, const_cast<char**>(&at), 10));
        if (*at == ',') ++at;
        if (threads == 0) break;
        double t = best_time(data, reps, &r, [&data, m, threads, part](Run* run) {
          return compress_split_once(data, m - '0', threads, part, run);
        });
        if (t == 0) {
          std::printf("%-28s m%c split %2u: no split\n", argv[i], m, threads);
          continue;
        }
        std::printf("%-28s m%c %10llu %016llx %8.1f MB/s split, %u threads\n", argv[i], m,
                    static_cast<unsigned long long>(r.out_bytes), static_cast<unsigned long long>(r.sum),
                    static_cast<double>(data.size()) / t / 1e6, threads);
      }
      for (const char* at = std::getenv("LIVE"); at != nullptr && *at != '\0' && m != '3';) {
        unsigned threads = static_cast<unsigned>(std::strtoul(at, const_cast<char**>(&at), 10));
        if (*at == ',') ++at;
        if (threads == 0) break;
        Run live{};
        live.piece = 65536;
        double t = best_time(data, reps, &live, [m, threads](Run* run) {
          return zok::compress_stream_split(take_input, give_output, run, m - '0', &NO_LIMIT, threads,
                                            LIVE_PART_BYTES) == 0;
        });
        std::printf("%-28s m%c %10llu %016llx %8.1f MB/s live stream, %u threads\n", argv[i], m,
                    static_cast<unsigned long long>(live.out_bytes), static_cast<unsigned long long>(live.sum),
                    t == 0 ? 0.0 : static_cast<double>(data.size()) / t / 1e6, threads);
      }
    }
  }
  return 0;
}
