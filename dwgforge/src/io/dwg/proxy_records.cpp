#include "io/dwg/proxy_records.h"

#include <algorithm>

namespace dwgforge::io::dwg {
namespace {

// The first `bits` bits of the bytes; bits past the bytes are zero. A count far past
// the data (a damaged source) stops at one byte beyond it.
void append_payload(BitWriter& w, const std::vector<std::uint8_t>& bytes, std::uint64_t bits) {
  bits = std::min<std::uint64_t>(bits, 8 * (std::uint64_t{bytes.size()} + 1));
  std::vector<std::uint8_t> image = bytes;
  image.resize(static_cast<std::size_t>((bits + 7) / 8), 0);
  w.append_bits(image, bits);
}

}  // namespace

void write_proxy_body(BitWriter& data, BitWriter& text, BitWriter& handles, DwgVersion v,
                      const ProxyRecordBody& b) {
  const std::uint32_t format = (b.maintenance_version << 16) | (b.dwg_version & 0xFFFFu);
  data.write_bit_long(b.class_id);
  if (v >= DwgVersion::AC1018) data.write_text(b.class_name);
  if (v >= DwgVersion::AC1032) {
    data.write_bit_long(static_cast<std::int32_t>(b.dwg_version));
    data.write_bit_long(static_cast<std::int32_t>(b.maintenance_version));
  } else {
    data.write_bit_long(static_cast<std::int32_t>(format));
  }
  if (v >= DwgVersion::AC1015) data.write_bit(b.from_dxf);
  write_proxy_tail(data, text, handles, v, b);
}

void write_proxy_tail(BitWriter& data, BitWriter& text, BitWriter& handles, DwgVersion v, const ProxyRecordBody& b) {
  append_payload(data, b.data, b.data_bits);
  append_payload(v >= DwgVersion::AC1021 ? text : data, b.text, b.text_bits);
  for (const auto& [code, h] : b.references) handles.write_handle(code, h);
}

ProxyRecordBody read_proxy_body(BitReader& r, BitReader& h, DwgVersion v, std::uint64_t data_end, Handle self) {
  ProxyRecordBody b;
  b.class_id = r.read_bitlong();
  if (v >= DwgVersion::AC1018) b.class_name = r.read_text();
  if (v >= DwgVersion::AC1032) {
    b.dwg_version = static_cast<std::uint32_t>(r.read_bitlong());
    b.maintenance_version = static_cast<std::uint32_t>(r.read_bitlong());
  } else {
    const auto format = static_cast<std::uint32_t>(r.read_bitlong());
    b.dwg_version = format & 0xFFFFu;
    // The maintenance half keeps the format's sign, as a signed shift gives it.
    b.maintenance_version = static_cast<std::uint32_t>(static_cast<std::int32_t>(format) >> 16);
  }
  if (v >= DwgVersion::AC1015) b.from_dxf = r.read_bit();
  read_proxy_tail(r, h, v, data_end, self, b);
  return b;
}

void read_proxy_tail(BitReader& r, BitReader& h, DwgVersion v, std::uint64_t data_end, Handle self,
                     ProxyRecordBody& b) {
  std::uint64_t end = std::min(data_end, r.end_bit());
  if (v >= DwgVersion::AC1021) {
    if (const auto start = r.string_stream_start()) end = std::min(end, *start);
  }
  const std::uint64_t n = r.failed() || end <= r.position() ? 0 : end - r.position();
  b.data.assign(static_cast<std::size_t>((n + 7) / 8), 0);
  for (std::uint64_t i = 0; i < n && r.ensure_bits(1); ++i) {
    if (r.read_bit()) b.data[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
  }
  b.data_bits = r.failed() ? 0 : n;
  if (v >= DwgVersion::AC1021) b.text = r.take_string_stream_bits(b.text_bits);
  // A reference cut short by the end of the stream ends the list and leaves the
  // stream sound: the references before it and the record stay.
  while (!h.failed() && h.remaining() >= 8) {
    BitReader probe = h;
    const HandleRef ref = probe.read_handle();
    if (probe.failed()) break;
    h = std::move(probe);
    // A reference by offset (codes 6 to 12) says nothing of its kind: it is kept as a
    // reference of none, by its absolute handle.
    b.references.emplace_back(ref.code <= 5 ? ref.code : 0, ref.absolute(self));
  }
}

std::uint8_t proxy_reference_code(std::int32_t group) {
  return group == 350 ? 2 : group == 360 ? 3 : group == 340 ? 5 : 4;
}

}  // namespace dwgforge::io::dwg
