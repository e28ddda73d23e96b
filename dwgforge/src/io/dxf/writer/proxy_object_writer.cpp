/*
 * Writes proxy objects either from the pairs kept from a read or afresh from their fields. Kept
 * pairs are used only while they still describe the object, which is checked by parsing them again
 * and comparing. A fresh record is a head, a marker and a data block, in which data and text bits
 * share one run of 310 pairs after their counts.
 */
#include "io/dxf/writer/proxy_object_writer.h"

#include <algorithm>

#include "io/dxf/reader/proxy_object_reader.h"
#include "io/dxf/writer/dynamic_block_writer.h"

namespace dwgforge::io::dxf {
namespace {

// Text bits of data in the format of R2007 (drawing format 27) and later have a count
// of their own.
constexpr std::int32_t kFormatWithTextBits = 27;

}  // namespace

// On the aligned path the records are joined by ascending sequence; their offsets are only tested,
// not used for placing. Records of 3 and 2 bytes with sequences 1 and 0 give 5 bytes, the 2-byte
// one first.
std::vector<std::uint8_t> proxy_payload_bytes(const ProxyPayload& payload) {
  // Records that do not start on a byte are placed by their bits.
  const bool aligned = std::all_of(payload.records.begin(), payload.records.end(),
                                   [](const ProxyPayloadRecord& r) { return r.bit_offset % 8 == 0; });
  if (!aligned) return ProxyPayload::to_bytes(payload);
  std::vector<const ProxyPayloadRecord*> order;
  order.reserve(payload.records.size());
  for (const ProxyPayloadRecord& r : payload.records) order.push_back(&r);
  // Stable, so records of equal sequence keep their stored order and the output is repeatable.
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->sequence < b->sequence; });
  std::vector<std::uint8_t> out;
  for (const ProxyPayloadRecord* r : order) out.insert(out.end(), r->data.begin(), r->data.end());
  return out;
}

std::int32_t proxy_reference_code(ProxyReferenceKind kind) {
  switch (kind) {
    case ProxyReferenceKind::SoftOwnership: return 350;
    case ProxyReferenceKind::HardOwnership: return 360;
    case ProxyReferenceKind::HardPointer: return 340;
    case ProxyReferenceKind::SoftPointer:
    case ProxyReferenceKind::Undefined: break;
  }
  return 330;
}

void write_proxy_data(PairWriter& out, DwgVersion version, const ProxyDataBlock& b) {
  // Selects the 64-bit size codes 160, 161 and 162 over the 32-bit 92, 93 and 96.
  const bool wide = version >= DwgVersion::AC1024;
  out.i32(90, b.proxy_class);
  out.i32(91, b.application_class);
  if (version >= DwgVersion::AC1032) {
    out.integer(71, b.format_version);  // a 16-bit code: its width decides the binary form
    out.i32(97, b.maintenance_version);
  } else {
    // Format in the low half, maintenance in the high half: 27 and 3 give 196635. The mask keeps a
    // negative format from spilling into the upper half.
    out.i32(95, static_cast<std::int32_t>((static_cast<std::uint32_t>(b.format_version) & 0xFFFFu) |
                                          (static_cast<std::uint32_t>(b.maintenance_version) << 16)));
  }
  out.i16(70, b.from_dxf ? 1 : 0);
  if (b.graphics) {
    wide ? out.i64(160, static_cast<std::int64_t>(b.graphics->size()))
         : out.i32(92, static_cast<std::int64_t>(b.graphics->size()));
    // Empty graphics still write their size of 0, but bytes() would emit an empty 310 pair for
    // them, hence the test.
    if (!b.graphics->empty()) out.bytes(310, *b.graphics);
  }
  static const ProxyPayload kNone{ProxyEncoding::Bits, 0, {}};
  const ProxyPayload& data = b.data != nullptr ? *b.data : kNone;
  const ProxyPayload& text = b.text != nullptr ? *b.text : kNone;
  // The text bits are counted whenever there are some: without the count a reader
  // takes them for data bits.
  const bool text_count = b.format_version >= kFormatWithTextBits || text.bit_count != 0;
  if (text_count && wide) out.i64(162, text.bit_count);
  // AC1021 gets the count even when it is 0, provided the format is 27 or more; earlier versions
  // get it only when there are text bits.
  if (text_count && !wide && (version == DwgVersion::AC1021 || text.bit_count != 0)) out.i32(96, text.bit_count);
  wide ? out.i64(161, data.bit_count) : out.i32(93, data.bit_count);
  std::vector<std::uint8_t> bytes = proxy_payload_bytes(data);
  const std::vector<std::uint8_t> tail = proxy_payload_bytes(text);
  // Text follows data directly with no pair of its own, so the counts above are what divides them.
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  if (!bytes.empty()) out.bytes(310, bytes);
  if (b.references != nullptr) {
    for (const ProxyObjectReference& r : *b.references) out.handle(proxy_reference_code(r.kind), r.handle);
  }
  // Ends the reference list, and is written even when there are no references.
  out.i32(94, 0);
}

// The fields copied over cannot make the comparison fail, so a difference means that some other
// field no longer matches the pairs.
bool proxy_object_kept_pairs_current(const ProxyObject& o) {
  if (!o.raw_dxf_codes) return false;
  ProxyObject again = proxy_object_of_pairs(*o.raw_dxf_codes);
  again.handle = o.handle;
  again.dxf_subclass = o.dxf_subclass;  // DXF has no place for it
  again.raw_dxf_codes = o.raw_dxf_codes;
  return again == o;
}

void write_proxy_object_record(PairWriter& out, DwgVersion version, const ProxyObject& o) {
  write_object_head(out, "ACAD_PROXY_OBJECT", o.handle, o.reactors, o.xdictionary_handle, o.owner_handle);
  out.text(100, "AcDbProxyObject");
  ProxyDataBlock b = proxy_data_block(499, o);
  b.data = &o.payload;
  b.text = &o.text_payload;
  b.references = &o.object_ids;
  write_proxy_data(out, version, b);
}

void write_proxy_object_dxf(PairWriter& out, DwgVersion version, const ProxyObject& o) {
  // The order matters: stale pairs must be ruled out before any are written. If either step
  // returns false, the record is built from the fields.
  if (proxy_object_kept_pairs_current(o) && write_kept_pairs(out, "ACAD_PROXY_OBJECT", o.handle, o.raw_dxf_codes)) {
    return;
  }
  write_proxy_object_record(out, version, o);
}

}  // namespace dwgforge::io::dxf
