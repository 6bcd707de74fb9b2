// Runs the directory readers on arbitrary bytes: the first byte chooses
// the archive kind, the rest is the file. The listing must stay within its
// buffer, and its shape must match what the readers report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "docpeek/lister/archive_reader.h"
#include "docpeek/lister/lister_tail.h"
#include "docpeek/lister/listing_sort.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto kind = static_cast<docpeek::ArchiveKind>(data[0] & 3);
  // A fixed text (it ends the list with " More..." when full) or one that grows.
  const std::uint32_t limit = (data[0] & 4) ? 330 : docpeek::LISTING_NO_LIMIT;
  std::vector<std::uint8_t> text(docpeek::listing_capacity(535));
  docpeek::ListingText listing{text.data(), text.size(), 0, 0, 0, false};
  if (data[0] & 8) {
    listing.grow = [](void* context, std::size_t need, docpeek::ListingText* l) {
      auto* v = static_cast<std::vector<std::uint8_t>*>(context);
      v->resize(need * 2);
      l->text = v->data();
      l->capacity = v->size();
      return 0;
    };
    listing.grow_context = &text;
  }
  const docpeek::MemoryArchive archive{data + 1, size - 1};
  const docpeek::ArchiveInput input = docpeek::memory_archive_input(&archive);
  if (docpeek::read_archive_listing(input, kind, limit, &listing) == docpeek::LISTING_OK) {
    if (listing.entries > limit || listing.lines != listing.entries + 2 ||
        listing.length != std::size_t{listing.lines} * docpeek::LINE_BYTES) {
      std::abort();
    }
    for (std::size_t i = 0; i < listing.lines; ++i) {
      const std::uint8_t* line = text.data() + i * docpeek::LINE_BYTES;
      if (line[docpeek::LINE_WIDTH] != '\r' || line[docpeek::LINE_WIDTH + 1] != '\n') std::abort();
    }
    // Every order works on whatever the readers wrote.
    for (int key = docpeek::SORT_NAME; key <= docpeek::SORT_SIZE; ++key) {
      docpeek::sort_lines(text.data(), listing.entries,
                          docpeek::sort_comparison(static_cast<docpeek::SortKey>(key)), nullptr, nullptr);
    }
  }
  // The same bytes as a command tail.
  docpeek::ListerTail tail;
  (void)docpeek::parse_lister_tail(data, size, 2, &tail);
  return 0;
}
