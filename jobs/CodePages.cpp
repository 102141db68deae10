#include "jobs/CodePages.h"

#include <algorithm>

namespace drelvan {

bool MovesPages(const ProgrammerLink& link, Memory memory) {
  return memory == Memory::Code && link.Chip().pageSize > 0 && link.Abilities().pageMode;
}

CodePages::CodePages(const AddressedBytes& file, std::size_t pageSize) : pageSize_(pageSize) {
  for (const AddressedByte& byte : file) {
    const auto start = static_cast<std::uint16_t>(byte.address - byte.address % pageSize_);
    if (pages_.empty() || pages_.back().start != start) pages_.push_back({start, std::vector<std::uint8_t>(pageSize_, 0xFF)});
    Page& page = pages_.back();
    page.bytes[byte.address - start] = byte.value;
    ++page.fileBytes;
    page.onlyFF = page.onlyFF && byte.value == 0xFF;
  }
}

std::optional<std::size_t> CodePages::IndexOf(std::uint16_t address) const {
  const auto start = static_cast<std::uint16_t>(address - address % pageSize_);
  const auto at = std::lower_bound(pages_.begin(), pages_.end(), start,
                                   [](const Page& page, std::uint16_t value) { return page.start < value; });
  if (at == pages_.end() || at->start != start) return std::nullopt;
  return static_cast<std::size_t>(at - pages_.begin());
}

}  // namespace drelvan
