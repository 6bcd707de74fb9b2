#include "zok/blocks.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "zok/driver.h"

namespace zok {

namespace {

// One pooled text: the node is its own block, the text follows the link.
struct InternNode {
  InternNode* next;
  std::size_t length;
  char text[1];
};

InternNode* g_pool = nullptr;
InternNode* g_last = nullptr;  // most recently returned, tried first
// Index over the pool; the keys view the nodes' own texts.
std::unordered_map<std::string_view, InternNode*>* g_index = nullptr;

}  // namespace

void* alloc_zeroed(std::size_t size) {
  void* block = try_alloc_zeroed(size);
  if (block == nullptr) fail_memory();
  return block;
}

const char* intern_string(const char* text) { return intern_string(text, std::strlen(text)); }

const char* intern_string(const char* text, std::size_t length) {
  std::string_view key(text, length);
  if (g_last != nullptr && std::string_view(g_last->text, g_last->length) == key) {
    return g_last->text;
  }
  if (g_index == nullptr) g_index = new std::unordered_map<std::string_view, InternNode*>();
  auto found = g_index->find(key);
  if (found != g_index->end()) {
    g_last = found->second;
    return g_last->text;
  }
  auto* node = static_cast<InternNode*>(alloc_zeroed(sizeof(InternNode) + length));
  std::memcpy(node->text, text, length);
  node->text[length] = 0;
  node->length = length;
  node->next = g_pool;
  g_pool = node;
  g_index->emplace(std::string_view(node->text, length), node);
  g_last = node;
  return node->text;
}

void free_interned() {
  while (g_pool != nullptr) {
    InternNode* next = g_pool->next;
    free_block(g_pool);
    g_pool = next;
  }
  g_last = nullptr;
  delete g_index;
  g_index = nullptr;
}

}  // namespace zok
