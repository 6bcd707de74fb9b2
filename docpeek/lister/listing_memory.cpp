/*
 * Keeps a listing's text in a single DOS block that grows on demand. Opening plants grow_listing
 * and the ListingMemory in the listing, so whoever fills it can ask for room through that
 * callback. Both structs describe the same block and a successful growth updates them together,
 * but closing clears only the ListingMemory, so listing->text must not be used afterwards.
 */
#include "docpeek/lister/listing_memory.h"

#include <initializer_list>

#include "dos/memory.h"

namespace docpeek {
namespace {

constexpr std::uint32_t PARAGRAPH = 16;

std::uint32_t paragraphs_for(std::size_t bytes) {
  return static_cast<std::uint32_t>((bytes + PARAGRAPH - 1) / PARAGRAPH);
}

// Doubles the block (or takes just what is needed when doubling is more
// than DOS grants); the text moves with it.
int grow_listing(void* context, std::size_t need, ListingText* listing) {
  ListingMemory* memory = static_cast<ListingMemory*>(context);
  // With need at most 0xFFFFFFF0, the rounding up in paragraphs_for cannot wrap even a 32-bit
  // size_t.
  constexpr std::size_t MOST = std::size_t{0xFFFFFFFF} / PARAGRAPH * PARAGRAPH;
  if (need > MOST) return 1;
  const std::uint32_t wanted = paragraphs_for(need);
  std::uint32_t doubled = memory->paragraphs <= 0x7FFFFFFF ? memory->paragraphs * 2 : wanted;
  if (doubled < wanted) doubled = wanted;
  // From 4096 paragraphs, a need of 65600 bytes tries 8192 first, then 4100. The structs change
  // only on success.
  for (std::uint32_t paragraphs : {doubled, wanted}) {
    void* block = memory->block;
    if (dos::resize_memory(&block, paragraphs) == dos::DOS_OK) {
      memory->block = block;
      memory->paragraphs = paragraphs;
      listing->text = static_cast<std::uint8_t*>(block);
      listing->capacity = std::size_t{paragraphs} * PARAGRAPH;
      return 0;
    }
  }
  return 1;
}

}  // namespace

dos::Error open_listing_memory(ListingMemory* memory, ListingText* listing) {
  void* block = nullptr;
  const dos::Error err = dos::alloc_memory(LISTING_FIRST_PARAGRAPHS, false, &block);
  if (err != dos::DOS_OK) return err;
  memory->block = block;
  memory->paragraphs = LISTING_FIRST_PARAGRAPHS;
  *listing = ListingText{static_cast<std::uint8_t*>(block),
                         std::size_t{LISTING_FIRST_PARAGRAPHS} * PARAGRAPH,
                         0,
                         0,
                         0,
                         false,
                         grow_listing,
                         memory};
  return dos::DOS_OK;
}

void close_listing_memory(ListingMemory* memory) {
  if (memory->block == nullptr) return;
  (void)dos::free_memory(memory->block);
  memory->block = nullptr;
  memory->paragraphs = 0;
}

}  // namespace docpeek
