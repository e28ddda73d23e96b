// The paged container of AC1018 and later: named sections cut into pages of a fixed
// size, each page compressed (or stored) behind a masked 32-byte header, then the
// section map, the page map and the file header with its scrambled block.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/dwg/compression.h"
#include "model/cad_error.h"
#include "model/dwg_version.h"

namespace dwgforge::io::dwg {

class Ac18ContainerWriter {
 public:
  Ac18ContainerWriter(DwgVersion version, std::uint8_t maintenance, std::uint16_t code_page);

  // Appends the section's pages: full pages of `page_size` bytes and a last shorter
  // one unless its bytes are all zero, compressed a batch at a time on the worker
  // threads (the file is the same for any number of threads). A stored section
  // needs a page size that is a multiple of 32: otherwise the call fails, the pages
  // written so far stay and the section is not listed.
  std::optional<CadError> add_section(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                      bool compressed, std::uint32_t page_size);
  // The threads that compress a section's pages (0, the default: every core).
  void set_threads(unsigned threads) { threads_ = threads; }
  // The file offset the data of the next page will start at.
  std::uint64_t next_data_offset() const { return out_.size() + 32; }
  // Writes the maps and the file header; the output is then the whole file.
  std::vector<std::uint8_t> finish();

 private:
  struct Page {
    std::uint32_t number = 0;
    std::uint64_t offset = 0;  // in the file
    std::uint32_t length = 0;  // in the file
    std::uint32_t stored = 0;  // data bytes after the header
    std::uint64_t start = 0;   // in the section's data
  };
  struct Section {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t page_size = 0;
    bool compressed = false;
    std::uint32_t id = 0;
    std::vector<Page> pages;
  };
  void system_page(std::uint32_t type, const std::vector<std::uint8_t>& data, bool pad);
  std::uint64_t first_page_of(const std::string& name) const;

  DwgVersion version_;
  std::uint8_t maintenance_;
  std::uint16_t code_page_;
  std::vector<std::uint8_t> out_;
  std::vector<Section> sections_;  // in the order first added; a name added again keeps its place
  std::uint32_t next_section_id_ = 0;
  unsigned threads_ = 0;
  std::vector<Page> pages_;
  // The match tables of the data pages, one a worker, made once and reset by every
  // compression.
  std::vector<std::vector<std::int32_t>> page_tables_;
  // The match table of the two map pages, reset by every compression.
  std::vector<std::int32_t> map_table_ = std::vector<std::int32_t>(kAc18HashSlots, -1);
};

}  // namespace dwgforge::io::dwg
