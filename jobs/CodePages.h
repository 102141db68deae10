#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "jobs/AddressedBytes.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// Whether a job on this link moves this memory a page an instruction: code, on a chip with page
// mode (the AT89S51/52) and a link that has it (LinkAbilities::pageMode). Everything else is
// moved a byte at a time, as the AT89S8252 always is.
bool MovesPages(const ProgrammerLink& link, Memory memory);

// A file's bytes as the pages of a chip in page mode: each page the file touches, whole, in
// address order, with FF where the file gives no byte (an erased cell holds FF already, so the
// chip ends up as the file asks); a page the file does not touch is not among them.
class CodePages {
 public:
  struct Page {
    std::uint16_t start = 0;
    std::vector<std::uint8_t> bytes;  // the chip's page size of them
    std::size_t fileBytes = 0;        // how many of them the file gives
    bool onlyFF = true;               // every byte the file gives there is FF
  };

  // file: in address order, each address once, within the chip.
  CodePages(const AddressedBytes& file, std::size_t pageSize);

  const std::vector<Page>& Pages() const { return pages_; }
  // The page that holds this address, where the file touches it.
  std::optional<std::size_t> IndexOf(std::uint16_t address) const;
  std::size_t PageSize() const { return pageSize_; }

 private:
  std::size_t pageSize_;
  std::vector<Page> pages_;
};

}  // namespace drelvan
