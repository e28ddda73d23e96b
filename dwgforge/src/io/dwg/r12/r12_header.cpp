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


// Accepts a file only after a chain of checks in a fixed order: signature, variable count, CRC,
// sentinel, fields, then the bounds of tables and entity section. The count comes before the CRC
// because it decides how long the summed block is. The first failed check is returned as the
// error, so callers get either a header with checked bounds or no header. The same unit supplies
// the number and text conversions used for DXF groups.
constexpr std::uint8_t kEntitySentinel[16] = {0xC4, 0x6E, 0x68, 0x54, 0xF8, 0x6E, 0x33, 0x30,
                                              0x63, 0x3E, 0xC1, 0x85, 0x2A, 0xDC, 0x94, 0x01};

}  // namespace

// Writes the shortest digits that read back as the same double, without an exponent: 1e20 becomes
// 1 and twenty zeros.
std::string real_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Negative zero also compares equal to 0, so it loses its sign.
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
  // 1741 is 1723 header bytes, 2 of CRC and 16 of sentinel, the smallest complete block.
  if (data.size() < 1741 || data[0] != 'A' || (data[1] != 'C' && data[1] != 'D') ||
      std::memcmp(data.data() + 2, "1009", 4) != 0) {
    return invalid("Invalid AC1009 header");
  }
  const std::uint16_t count = static_cast<std::uint16_t>(data[17] | (data[18] << 8));
  if (count != 204 && count != 205) {
    return invalid("Unsupported AC1009 header variable count: " + std::to_string(count));
  }
  const std::size_t len = count == 204 ? 1723 : 1725;
  const std::uint16_t stored_crc = static_cast<std::uint16_t>(data[len] | (data[len + 1] << 8));
  if (crc16_dwg(data.data(), len, kCrcSeed) != stored_crc) return invalid("AC1009 header CRC mismatch");
  // With 205 variables the block needs 1743 bytes, more than the first size check ensures.
  if (len + 18 > data.size() || std::memcmp(data.data() + len + 2, kEntitySentinel, 16) != 0) {
    return invalid("Missing AC1009 entity sentinel");
  }
  R12FileHeader out;
  out.raw_header.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(len));
  if (auto e = read_r12_header_fields(data.data(), count, out)) return *e;
  // Keeps the low 30 bits: 0x40000200 becomes 0x200.
  out.blocks_size &= 0x3FFFFFFFu;
  out.extras_size &= 0x3FFFFFFFu;
  for (const R12TableDescriptor& t : out.tables) {
    // The sum is taken in 64 bits so it cannot wrap; a table without records passes whatever its
    // address.
    if (t.record_count != 0 &&
        (t.record_size == 0 || static_cast<std::uint64_t>(t.address) +
                                       static_cast<std::uint64_t>(t.record_size) * t.record_count >
                                   data.size())) {
      return invalid("AC1009 table exceeds file bounds");
    }
  }
  out.variable_count = count;
  out.maintenance_version = data[11];
  if (out.entities_start < len + 18 || out.entities_start > out.entities_end || out.entities_end > data.size()) {
    return invalid("Invalid AC1009 entity bounds");
  }
  return out;
}

}  // namespace dwgforge::io::dwg::r12
