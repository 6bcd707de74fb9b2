/*
 * Grants, resizes and releases heap blocks while counting them against an optional cap. One
 * mutex-guarded state holds the cap, the running total and a map from live block to size, and a
 * pointer must be found in that map before it reaches realloc or free. The public functions hold
 * the lock while they touch the state, and those that need the cap load it on first use. Total and
 * map change together, so the total stays the sum of the mapped sizes.
 */
#include "dos/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "dos/host_call.h"

namespace dos {
namespace {

struct MemoryState {
  bool cap_loaded = false;
  std::uint64_t cap_bytes = 0;  // 0: no cap
  std::uint64_t held_paragraphs = 0;
  std::unordered_map<void*, std::uint32_t> blocks;
  std::mutex lock;  // blocks may be taken and given back on several threads
};

MemoryState& state() {
  static MemoryState s;
  return s;
}

// "640K", "2M", "1G" or a plain byte count; anything unreadable means no cap.
std::uint64_t parse_size(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text) return 0;
  switch (*end) {
    case 'k': case 'K': value *= 1024ULL; ++end; break;
    case 'm': case 'M': value *= 1024ULL * 1024ULL; ++end; break;
    case 'g': case 'G': value *= 1024ULL * 1024ULL * 1024ULL; ++end; break;
    default: break;
  }
  // A "B" may follow with or without a unit letter, so "640KB" and "640K" both give 655360; any
  // text left after it voids the whole setting.
  if (*end == 'b' || *end == 'B') ++end;
  if (*end != '\0') return 0;
  return value;
}

// Call with the lock held: the mutex is not recursive, so locking here would deadlock the callers.
void ensure_cap() {
  MemoryState& s = state();
  if (!s.cap_loaded) {
    s.cap_loaded = true;
    s.cap_bytes = parse_size(std::getenv("DOS_MEMORY"));
  }
}

// A cap below what is already held gives 0, where a plain unsigned subtraction would wrap. 640K is
// 40960 paragraphs, so 40000 held leave 960.
std::uint64_t cap_room_paragraphs() {
  MemoryState& s = state();
  if (s.cap_bytes == 0) return 0xFFFFFFFFULL / PARAGRAPH;
  std::uint64_t cap = s.cap_bytes / PARAGRAPH;
  return cap > s.held_paragraphs ? cap - s.held_paragraphs : 0;
}

}  // namespace

Error alloc_memory(std::uint32_t paragraphs, bool zero, void** block_ret,
                   std::uint32_t* largest_ret) {
  std::lock_guard<std::mutex> hold(state().lock);
  ensure_cap();
  MemoryState& s = state();
  if (paragraphs == 0) paragraphs = 1;
  std::uint64_t room = cap_room_paragraphs();
  if (paragraphs > room) {
    if (largest_ret != nullptr) *largest_ret = static_cast<std::uint32_t>(room);
    return fail(DOS_ENO_MEMORY);
  }
  std::size_t bytes = static_cast<std::size_t>(paragraphs) * PARAGRAPH;
  void* p = zero ? std::calloc(1, bytes) : std::malloc(bytes);
  if (p == nullptr) {
    if (largest_ret != nullptr) *largest_ret = 0;
    return fail(DOS_ENO_MEMORY);
  }
  s.blocks[p] = paragraphs;
  s.held_paragraphs += paragraphs;
  *block_ret = p;
  return DOS_OK;
}

Error free_memory(void* block) {
  if (block == nullptr) return DOS_OK;
  std::lock_guard<std::mutex> hold(state().lock);
  MemoryState& s = state();
  auto it = s.blocks.find(block);
  if (it == s.blocks.end()) return fail(DOS_EBAD_BLOCK);
  s.held_paragraphs -= it->second;
  s.blocks.erase(it);
  std::free(block);
  return DOS_OK;
}

Error resize_memory(void** block, std::uint32_t paragraphs, std::uint32_t* largest_ret) {
  std::lock_guard<std::mutex> hold(state().lock);
  ensure_cap();
  MemoryState& s = state();
  auto it = s.blocks.find(*block);
  if (it == s.blocks.end()) return fail(DOS_EBAD_BLOCK);
  if (paragraphs == 0) paragraphs = 1;
  std::uint32_t old = it->second;
  // Only the growth is checked, so shrinking passes even when the total exceeds the cap.
  if (paragraphs > old && paragraphs - old > cap_room_paragraphs()) {
    if (largest_ret != nullptr)
      *largest_ret = static_cast<std::uint32_t>(old + cap_room_paragraphs());
    return fail(DOS_ENO_MEMORY);
  }
  void* p = std::realloc(*block, static_cast<std::size_t>(paragraphs) * PARAGRAPH);
  if (p == nullptr) {
    if (largest_ret != nullptr) *largest_ret = old;
    return fail(DOS_ENO_MEMORY);
  }
  // realloc may return the same address, so the old entry goes first; erasing after the insert
  // would drop the new record.
  s.blocks.erase(it);
  s.blocks[p] = paragraphs;
  s.held_paragraphs = s.held_paragraphs - old + paragraphs;
  *block = p;
  return DOS_OK;
}

std::uint32_t largest_free_paragraphs() {
  std::lock_guard<std::mutex> hold(state().lock);
  ensure_cap();
  return static_cast<std::uint32_t>(cap_room_paragraphs());
}

std::uint32_t paragraphs_in_use() {
  std::lock_guard<std::mutex> hold(state().lock);
  return static_cast<std::uint32_t>(state().held_paragraphs);
}

void reload_memory_cap() {
  std::lock_guard<std::mutex> hold(state().lock);
  state().cap_loaded = false;
  ensure_cap();
}

void set_memory_cap(std::uint64_t bytes) {
  std::lock_guard<std::mutex> hold(state().lock);
  // Keeps the next ensure_cap from replacing this value with the environment's.
  state().cap_loaded = true;
  state().cap_bytes = bytes;
}

}  // namespace dos
