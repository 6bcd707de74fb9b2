#include "dos/farcall.h"

#include <unordered_map>

#include "dos/host_call.h"

namespace dos {
namespace {

struct FarEntryRecord {
  FarEntry entry;
  void* context;
};

std::unordered_map<std::uint32_t, FarEntryRecord>& registry() {
  static std::unordered_map<std::uint32_t, FarEntryRecord> r;
  return r;
}

// Far pointers are handed out as segment:offset words in a segment range
// of their own; they name registry slots, never host addresses.
std::uint32_t g_next_segment = 0xC000;

}  // namespace

std::uint32_t register_far_entry(FarEntry entry, void* context) {
  std::uint32_t far = (g_next_segment << 16) | 0x0010;
  g_next_segment = g_next_segment == 0xFFFF ? 0xC000 : g_next_segment + 1;
  registry()[far] = FarEntryRecord{entry, context};
  return far;
}

void unregister_far_entry(std::uint32_t far_pointer) { registry().erase(far_pointer); }

Error far_call(std::uint32_t far_pointer, void* arg1, void* arg2, std::uint16_t* result_ret) {
  auto it = registry().find(far_pointer);
  if (it == registry().end() || it->second.entry == nullptr) return fail(DOS_EINVAL_FUNCTION);
  std::uint16_t result = it->second.entry(it->second.context, arg1, arg2);
  if (result_ret != nullptr) *result_ret = result;
  return DOS_OK;
}

}  // namespace dos
