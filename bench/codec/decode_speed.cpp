// decode_speed: decompress speed of the engine in memory, without process or
// file costs: every FILE is compressed once with each method, then its
// stream is decoded REPS times (best run counts).
//   decode_speed [-r REPS] [-m METHODS] FILE...
// Prints per file and method the stream size, a checksum of the decoded
// bytes (which must be the same for every method and build) and MB/s (10^6
// decoded bytes per second). Judges nothing, except that a stream that does
// not decode back to its file is reported and ends the run with status 1.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/codec/speed_args.h"
#include "zok/codec/compressor.h"
#include "zok/codec/decompressor.h"

namespace {

struct Source {
  const std::vector<std::uint8_t>* data;
  std::size_t at;
};

std::int32_t take_input(void* context, std::uint8_t* buffer, std::uint32_t capacity) {
  Source* s = static_cast<Source*>(context);
  std::size_t n = std::min<std::size_t>(capacity, s->data->size() - s->at);
  std::memcpy(buffer, s->data->data() + s->at, n);
  s->at += n;
  return static_cast<std::int32_t>(n);
}

struct Sink {
  Source in;
  std::vector<std::uint8_t>* out;  // collected output, or nullptr
  std::uint64_t bytes;
  std::uint64_t sum;  // FNV-1a over the first byte of every piece and its size
};

std::int32_t sink_input(void* context, std::uint8_t* buffer, std::uint32_t capacity) {
  return take_input(&static_cast<Sink*>(context)->in, buffer, capacity);
}

int sink_output(void* context, std::uint8_t* buffer, std::uint32_t count, std::uint32_t) {
  Sink* s = static_cast<Sink*>(context);
  if (s->out != nullptr) s->out->insert(s->out->end(), buffer, buffer + count);
  s->bytes += count;
  s->sum = (s->sum ^ buffer[0] ^ count) * 1099511628211ull;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  std::string methods = "0123";
  int i = bench::parse_speed_args(argc, argv, "decode_speed", &reps, &methods);
  if (i == 0) return 1;
  static const std::uint32_t no_limit = 0xFFFFFFFFu;
  int status = 0;
  for (; i < argc; ++i) {
    std::vector<std::uint8_t> data;
    if (!bench::read_whole_file(argv[i], &data)) {
      std::fprintf(stderr, "decode_speed: cannot read %s\n", argv[i]);
      return 1;
    }
    for (char m : methods) {
      if (m < '0' || m > '3') continue;
      std::vector<std::uint8_t> packed;
      Sink pack{{&data, 0}, &packed, 0, 0};
      if (zok::compress_stream(sink_input, sink_output, &pack, m - '0', &no_limit) != 0) {
        std::fputs("decode_speed: not enough memory\n", stderr);
        return 1;
      }
      std::vector<std::uint8_t> back;
      Sink check{{&packed, 0}, &back, 0, 0};
      if (zok::decompress_stream(sink_input, sink_output, &check) != 0 || back != data) {
        std::fprintf(stderr, "decode_speed: %s m%c does not decode back\n", argv[i], m);
        status = 1;
        continue;
      }
      double best = 1e30;
      Sink r{};
      for (int k = 0; k < reps; ++k) {
        r = Sink{{&packed, 0}, nullptr, 0, 14695981039346656037ull};
        auto t0 = std::chrono::steady_clock::now();
        (void)zok::decompress_stream(sink_input, sink_output, &r);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
      }
      std::printf("%-28s m%c %10zu %016llx %8.1f MB/s\n", argv[i], m, packed.size(),
                  static_cast<unsigned long long>(r.sum), static_cast<double>(r.bytes) / best / 1e6);
    }
  }
  return status;
}
