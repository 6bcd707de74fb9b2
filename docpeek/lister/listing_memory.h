// Memory for a listing text, taken from DOS: one block that starts as a
// 64 KB segment and grows as the members come, so that a listing is
// bounded by the memory DOS grants, not by a fixed number of lines.
#pragma once
#include <cstdint>

#include "docpeek/lister/listing_text.h"
#include "dos/error.h"

namespace docpeek {

// The first block: one segment, as much as a listing of the old size had.
constexpr std::uint32_t LISTING_FIRST_PARAGRAPHS = 4096;

struct ListingMemory {
  void* block = nullptr;
  std::uint32_t paragraphs = 0;
};

// Takes the first block and sets `listing` up to grow in it (text,
// capacity, grow and its context `memory`, which must outlive the
// listing's reading). Returns 0, or DOS_ENO_MEMORY when not even the first
// block is free.
[[nodiscard]] dos::Error open_listing_memory(ListingMemory* memory, ListingText* listing);

// Gives the block back; safe when none is held.
void close_listing_memory(ListingMemory* memory);

}  // namespace docpeek
