// The AutoCAD 2007 (AC1021) container as written: the named sections cut into
// pages, each page Reed-Solomon coded (or stored plain with its parity behind it),
// the sections map and the pages map as repeated system pages, and the file header
// block coded and kept twice. Pages, maps and the header data are stored compressed
// where that is shorter; readers take the stored form whenever the stored and the
// data sizes are equal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dwgforge::io::dwg {

// The parity of Reed-Solomon code words of k data bytes over the field of the given
// polynomial, `blocks` code words interleaved byte by byte into blocks * 255 bytes.
std::vector<std::uint8_t> rs_encode_interleaved(const std::uint8_t* data, std::size_t size, std::size_t blocks,
                                                std::size_t k, unsigned polynomial);

// The seed a byte count gives the page checks of the 2007 container.
std::uint64_t ac21_count_seed(std::uint64_t count);

// One data page as stored: the coded bytes (encoding 4: the stored bytes, compressed
// when that is shorter and allowed, Reed-Solomon coded and interleaved; encoding 1:
// the data plain with the parity behind it), the sizes and the page's two checks.
struct Ac21CodedPage {
  std::vector<std::uint8_t> bytes;
  std::uint64_t data_size = 0, stored_size = 0, checksum = 0, crc = 0;
};
Ac21CodedPage encode_ac21_data_page(const std::uint8_t* data, std::size_t size, std::uint64_t encoding, bool compress);

class Ac21ContainerWriter {
 public:
  explicit Ac21ContainerWriter(std::uint16_t code_page);

  // The threads that code a section's pages (0, the default: every core); the file
  // is the same for any number.
  void set_threads(unsigned threads) { threads_ = threads; }
  // On, data pages are always stored uncompressed.
  void set_store_uncompressed(bool on) { store_uncompressed_ = on; }
  // Appends the section's pages; false for a name this container does not know.
  bool add_section(const std::string& name, const std::vector<std::uint8_t>& bytes);
  // Writes the maps and the two file header blocks; the output is then the whole file.
  std::vector<std::uint8_t> finish();
  // The bytes of the output so far.
  std::size_t output_size() const { return out_.size(); }

 private:
  struct Page {
    std::uint64_t start = 0, size = 0, id = 0, data_size = 0, stored_size = 0, checksum = 0, crc = 0;
  };
  struct Section {
    std::string name;
    std::uint64_t data_size = 0, page_size = 0, hash = 0, encoding = 0;
    std::vector<Page> pages;
  };
  struct Placed {
    std::uint64_t id = 0, size = 0, position = 0;
  };
  struct SystemPage {
    std::uint64_t id = 0, position = 0, stored = 0, data_size = 0, crc_stored = 0, crc_data = 0, factor = 0;
  };
  SystemPage system_page(const std::vector<std::uint8_t>& data, std::uint64_t reserved, std::uint64_t id);
  void pad_to(std::size_t size);
  std::uint64_t first_page_position(const std::string& name) const;

  std::uint16_t code_page_;
  std::vector<std::uint8_t> out_;
  std::vector<Section> sections_;
  std::vector<Placed> placed_;
  std::uint64_t next_id_ = 1;
  std::uint64_t seed_ = 0;  // enters the system page checks and the encoded seeds
  unsigned threads_ = 0;
  bool store_uncompressed_ = false;
};

}  // namespace dwgforge::io::dwg
