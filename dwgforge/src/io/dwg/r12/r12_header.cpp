// The fixed header block of an R12 drawing: section bounds and table descriptors; the
// header variables are read through the field list the R12 writer fills.
#include <charconv>
#include <cmath>
#include <cstring>

#include "io/dwg/dwg_checksums.h"
#include "io/dwg/r12/r12.h"

namespace dwgforge::io::dwg::r12 {
namespace {

namespace cp = io::dxf::code_page;


constexpr std::uint8_t kEntitySentinel[16] = {0xC4, 0x6E, 0x68, 0x54, 0xF8, 0x6E, 0x33, 0x30,
                                              0x63, 0x3E, 0xC1, 0x85, 0x2A, 0xDC, 0x94, 0x01};

struct Block {
  const std::uint8_t* p;

  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8)); }
  std::uint32_t u32(std::size_t at) const {
    return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
           (static_cast<std::uint32_t>(p[at + 2]) << 16) | (static_cast<std::uint32_t>(p[at + 3]) << 24);
  }
};

R12TableDescriptor descriptor(const Block& b, std::size_t at) {
  return {b.u16(at), b.u16(at + 2), b.u16(at + 4), b.u32(at + 6)};
}

}  // namespace

std::string real_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return "0";
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

void R12DxfRecord::push_real(std::int32_t code, double value) { groups.push_back({code, real_text(value)}); }

std::string decode_r12_bytes(const std::optional<cp::CodePage>& page, std::string_view bytes) {
  if (!page) return std::string(bytes);
  return cp::decode_bytes(*page, bytes).text;
}

std::variant<R12FileHeader, CadError> read_r12_file_header(const std::vector<std::uint8_t>& data) {
  if (data.size() < 1741 || data[0] != 'A' || (data[1] != 'C' && data[1] != 'D') ||
      std::memcmp(data.data() + 2, "1009", 4) != 0) {
    return invalid("Invalid AC1009 header");
  }
  Block b{data.data()};
  const std::uint16_t count = b.u16(17);
  if (count != 204 && count != 205) {
    return invalid("Unsupported AC1009 header variable count: " + std::to_string(count));
  }
  const std::size_t len = count == 204 ? 1723 : 1725;
  if (crc16_dwg(data.data(), len, kCrcSeed) != b.u16(len)) return invalid("AC1009 header CRC mismatch");
  if (len + 18 > data.size() || std::memcmp(data.data() + len + 2, kEntitySentinel, 16) != 0) {
    return invalid("Missing AC1009 entity sentinel");
  }
  R12FileHeader out;
  out.raw_header.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(len));
  out.entities_start = b.u32(20);
  out.entities_end = b.u32(24);
  out.blocks_start = b.u32(28);
  out.blocks_size = b.u32(32) & 0x3FFFFFFFu;
  out.extras_start = b.u32(36);
  out.extras_size = b.u32(40) & 0x3FFFFFFFu;
  for (std::size_t i = 0; i < 10; ++i) {
    const R12TableDescriptor t = descriptor(b, kR12TableDescriptorAt[i]);
    if (t.record_count != 0 &&
        (t.record_size == 0 || static_cast<std::uint64_t>(t.address) +
                                       static_cast<std::uint64_t>(t.record_size) * t.record_count >
                                   data.size())) {
      return invalid("AC1009 table exceeds file bounds");
    }
    out.tables[i] = t;
  }
  if (auto e = read_r12_header_variables(data.data(), count, out.header, out.aux_values)) return *e;
  out.variable_count = count;
  out.maintenance_version = data[11];
  if (out.entities_start < len + 18 || out.entities_start > out.entities_end || out.entities_end > data.size()) {
    return invalid("Invalid AC1009 entity bounds");
  }
  return out;
}

}  // namespace dwgforge::io::dwg::r12
