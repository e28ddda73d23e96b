/*
 * Reads the fixed front part of DWG records kept as raw bytes and decides whether those bytes can
 * go into a drawing unchanged. One reader walks the data from the first bit, while a second is set
 * where the data ends and takes the handles from there. Both head readers and the refusal checks
 * begin with read_record_start, so they agree on type, handle and data end. A refusal is a text
 * that gives the reason, and an empty optional means the record may be written. The functions
 * share no state: all they need comes in as arguments.
 */
#include "io/dwg/stored_records.h"

#include <utility>

#include "io/dwg/bit_reader.h"
#include "io/dwg/bit_writer.h"

namespace dwgforge::io::dwg {
namespace {

// The bits a type code takes in a record of the version.
std::uint64_t stored_type_code_bits(std::uint16_t type, DwgVersion version) {
  // Measured by writing the code to a scratch writer, the same way retyped_stored_record gets its
  // new code, so the two agree on widths.
  BitWriter w(version);
  w.write_object_type(type);
  return w.position_in_bits();
}

}  // namespace

// Code 499 gives DWG_TYPE_499. Two checks below compare names with this text, so a change here
// changes which records count as fixed-code ones.
std::string stored_fixed_code_name(std::uint16_t type) { return "DWG_TYPE_" + std::to_string(type); }

bool stored_under_fixed_code(const UnknownEntity& u) {
  // Both halves count: an entity with code 500 named DWG_TYPE_500 is not under a fixed code, as
  // 500 and up are class numbers.
  return u.dwg_type_code < 500 && u.dxf_name == stored_fixed_code_name(u.dwg_type_code);
}

// The bytes are copied, so the caller's buffer may go afterwards. `size` counts bytes but
// `handle_bits` counts bits.
std::shared_ptr<const RawRecord> stored_record_of(const std::uint8_t* body, std::size_t size,
                                                  std::uint64_t handle_bits, DwgVersion version) {
  auto raw = std::make_shared<RawRecord>();
  raw->data.assign(body, body + size);
  raw->handle_bits = handle_bits;
  raw->version = version;
  return raw;
}

namespace {

// The type and handle every record begins with, and from AC1015 where its data ends;
// `r` is left after the handle.
std::optional<StoredRecordHead> read_record_start(BitReader& r, const RawRecord& raw, std::uint64_t& data_end,
                                                  std::string& failure) {
  const std::uint64_t total_bits = static_cast<std::uint64_t>(raw.data.size()) * 8;
  StoredRecordHead head;
  head.type = r.read_object_type();
  head.type_bits = r.position();
  // Stays 0 before AC1015, where the size comes after the extended data and
  // read_stored_record_head reads it there.
  data_end = 0;
  if (raw.version >= DwgVersion::AC1024) {
    // Tested before the subtraction below, which is unsigned and would wrap. A record of 100 bytes
    // with 120 handle bits has its data end at bit 680.
    if (raw.handle_bits > total_bits) {
      failure = "its handle stream of " + std::to_string(raw.handle_bits) + " bits exceeds the record";
      return std::nullopt;
    }
    data_end = total_bits - raw.handle_bits;
  } else if (raw.version >= DwgVersion::AC1015) {
    // Taken as the file gives it; head_fits compares it with the record once the rest of the head
    // is read.
    data_end = r.read_raw_long();
  }
  // The record's own handle has no base to be relative to, hence 0. It then serves as the base for
  // the references in the handle stream.
  head.handle = r.read_handle().absolute(0);
  if (r.failed()) {
    failure = "its head is cut short (" + r.first_error().value_or("") + ")";
    return std::nullopt;
  }
  return head;
}

// The reasons common to objects and entities: the version, the handle, the class and
// the form of the type code.
std::optional<std::string> record_refusal(const RawRecord& raw, Handle handle, const std::string& dxf_name,
                                          DwgVersion target, const ClassTable& classes) {
  if (raw.data.empty()) return std::string("kept without its stored DWG record");
  // The versions must be equal, not just close: the bytes are not translated, and the layout of
  // the head alone differs between versions.
  if (raw.version != target) {
    return "its stored DWG record is of " + std::string(dwg_version_code(raw.version)) + ", not of the written " +
           std::string(dwg_version_code(target));
  }
  BitReader r(raw.data.data(), raw.data.size(), raw.version);
  std::uint64_t data_end = 0;
  std::string failure;
  const std::optional<StoredRecordHead> head = read_record_start(r, raw, data_end, failure);
  if (!head) return "its stored DWG record does not read: " + failure;
  // The handle is part of the bytes. An object renumbered since it was read would go out under its
  // old handle.
  if (head->handle != handle) return "its stored DWG record holds handle " + handle_hex(head->handle);
  // A record of a fixed code no reader takes goes back under that code, with no class.
  if (head->type < 500 && dxf_name == stored_fixed_code_name(head->type)) return std::nullopt;
  if (classes.get_by_name(dxf_name) == nullptr) return "its class " + dxf_name + " is not in the drawing's class table";
  // Class numbers run from 500: the stored type must take the bits such a number takes.
  if (head->type < 500 || head->type_bits != stored_type_code_bits(500, raw.version)) {
    // Reached by a code under 500 whose name is not its fixed-code name, and by a number of
    // another width. retyped_stored_record can exchange a type code just for one of equal width.
    return "its stored DWG record's type code " + std::to_string(head->type) + " is not a class number";
  }
  return std::nullopt;
}

// Passes over the extended data that follows a record's handle, gathering the
// applications' handles into `apps` when given; false, with the reason, when a block
// runs past the record.
bool skip_extended_data(BitReader& r, std::vector<Handle>* apps, std::string& failure) {
  // Blocks follow one another until a size of 0. The guard bounds the loop at 65536 blocks,
  // whatever the bytes hold.
  for (int guard = 0; guard < 65536 && !r.failed(); ++guard) {
    // Unsigned, so that a stored -1 counts as 65535 bytes and meets the limit below instead of
    // passing as a negative size.
    const auto size = static_cast<std::uint16_t>(r.read_bitshort());
    if (size == 0) break;
    const Handle app = r.read_handle().absolute(0);
    if (apps != nullptr && app != kNoHandle) apps->push_back(app);
    // Compared in whole bytes: with 35 bits left, 4 bytes fit and 5 are refused.
    if (size > r.remaining() / 8) {
      failure = "its extended data of " + std::to_string(size) + " bytes exceeds the record";
      return false;
    }
    r.skip_bits(static_cast<std::uint64_t>(size) * 8);
  }
  // Also true when the reader failed on the way; both callers find that out in head_fits.
  return true;
}

// The references up to the end of a record's handle stream, absolute, null ones left
// out (`first` takes the first, a null one included); the stream may end in a few bits
// of padding, and every reference takes at least a byte.
void read_references(BitReader& h, Handle own, std::vector<Handle>& out, std::optional<Handle>* first) {
  while (h.remaining() >= 8) {
    const HandleRef ref = h.read_handle();
    if (h.failed()) break;
    const Handle a = ref.absolute(own);
    // Set once, before the null test, so a first reference that is null differs from a stream with
    // none, which leaves `first` empty.
    if (first != nullptr && !*first) *first = a;
    if (a != kNoHandle) out.push_back(a);
  }
}

// Whether the head read so far is whole and the data ends after it, within the record.
bool head_fits(const BitReader& r, std::uint64_t data_end, std::uint64_t total_bits, std::string& failure) {
  if (r.failed()) {
    failure = "its head is cut short (" + r.first_error().value_or("") + ")";
    return false;
  }
  // With the head read to bit 90 of 800, ends from 90 to 800 pass. An end of 800 leaves an empty
  // handle stream.
  if (data_end < r.position() || data_end > total_bits) {
    failure = "its data size of " + std::to_string(data_end) + " bits does not fit the record";
    return false;
  }
  return true;
}

}  // namespace

// For objects; entities have a different head and go through read_stored_entity_head. The bits
// must be read in exactly this order, since each field's place depends on those before it.
std::optional<StoredRecordHead> read_stored_record_head(const RawRecord& raw, std::string& failure) {
  const DwgVersion v = raw.version;
  const std::uint64_t total_bits = static_cast<std::uint64_t>(raw.data.size()) * 8;
  BitReader r(raw.data.data(), raw.data.size(), v);
  std::uint64_t data_end = 0;
  std::optional<StoredRecordHead> start = read_record_start(r, raw, data_end, failure);
  if (!start) return std::nullopt;
  StoredRecordHead head = std::move(*start);
  if (!skip_extended_data(r, nullptr, failure)) return std::nullopt;
  if (v < DwgVersion::AC1015) data_end = r.read_raw_long();
  // A negative count turns into a huge one here and fails the test against the handle stream
  // below, before the loop runs.
  const auto reactors = static_cast<std::uint32_t>(r.read_bitlong());
  // Before AC1018 no bit is read, and the dictionary's reference is taken to be present, if
  // perhaps null.
  const bool xdic_missing = v >= DwgVersion::AC1018 && r.read_bit();
  if (v >= DwgVersion::AC1027) r.read_bit();  // data-storage data present
  if (!head_fits(r, data_end, total_bits, failure)) return std::nullopt;
  BitReader h(raw.data.data(), raw.data.size(), v);
  h.seek_bit(data_end);
  // Every reference takes at least one byte of the handle stream.
  if (reactors > h.remaining() / 8) {
    failure = "its reactor count " + std::to_string(reactors) + " exceeds the record";
    return std::nullopt;
  }
  // The stream has no labels: owner, reactors, dictionary, then the class's own references.
  // Skipping one would shift the meaning of all that follow. Null reactors are kept, unlike null
  // references further down.
  head.owner = h.read_handle().absolute(head.handle);
  for (std::uint32_t i = 0; i < reactors && !h.failed(); ++i) head.reactors.push_back(h.read_handle().absolute(head.handle));
  if (!xdic_missing) {
    const Handle x = h.read_handle().absolute(head.handle);
    if (x != kNoHandle) head.xdictionary = x;
  }
  // Tested before the remaining references are read: a cut in the part above refuses the record,
  // while a cut after it just ends the list.
  if (h.failed()) {
    failure = "its handle stream is cut short (" + h.first_error().value_or("") + ")";
    return std::nullopt;
  }
  // The class's own references follow.
  read_references(h, head.handle, head.references, &head.first_reference);
  return head;
}

bool entity_record_copyable(const Entity& e, DwgVersion version) {
  if (version < DwgVersion::AC1018) return false;
  switch (e.kind()) {
    case EntityKind::Point: case EntityKind::Line: case EntityKind::Circle: case EntityKind::Arc:
    case EntityKind::Ellipse: case EntityKind::LwPolyline: case EntityKind::Text: case EntityKind::MText:
    case EntityKind::Spline: case EntityKind::Solid: case EntityKind::Face3D: case EntityKind::Ray:
    case EntityKind::XLine: case EntityKind::AttributeDefinition: case EntityKind::Tolerance: case EntityKind::Shape:
    case EntityKind::Leader: case EntityKind::MLine: case EntityKind::Viewport: return true;
    case EntityKind::Dimension: {
      // The dereference relies on kind() and the held type agreeing. Arc and large radial
      // dimensions are left out.
      const auto& kind = e.get_if<Dimension>()->kind;
      return !std::holds_alternative<DimensionArc>(kind) && !std::holds_alternative<DimensionLargeRadial>(kind);
    }
    case EntityKind::Solid3D: case EntityKind::Region: case EntityKind::Body: return version < DwgVersion::AC1027;
    default: return false;
  }
}

std::optional<StoredEntityHead> read_stored_entity_head(const RawRecord& raw, std::string& failure) {
  const DwgVersion v = raw.version;
  // Without this the data end would still be 0, as this function does not read the later size
  // field.
  if (v < DwgVersion::AC1015) {
    failure = "its version " + std::string(dwg_version_code(v)) + " places the record's size after its head";
    return std::nullopt;
  }
  const std::uint64_t total_bits = static_cast<std::uint64_t>(raw.data.size()) * 8;
  BitReader r(raw.data.data(), raw.data.size(), v);
  std::uint64_t data_end = 0;
  const std::optional<StoredRecordHead> start = read_record_start(r, raw, data_end, failure);
  if (!start) return std::nullopt;
  StoredEntityHead head;
  head.type = start->type;
  head.handle = start->handle;
  // The applications' handles go into the list first, ahead of those from the handle stream.
  if (!skip_extended_data(r, &head.references, failure)) return std::nullopt;
  if (r.read_bit()) {  // a graphic image: its byte count, then the bytes
    const std::uint64_t bytes = v >= DwgVersion::AC1024 ? r.read_bitlonglong() : r.read_raw_long();
    // Compared by division, because the count can be 64 bits wide: 2^61 bytes times 8 would wrap
    // to 0 and seem to fit.
    if (bytes > r.remaining() / 8) {
      failure = "its graphic image of " + std::to_string(bytes) + " bytes exceeds the record";
      return std::nullopt;
    }
    r.skip_bits(bytes * 8);
  }
  head.mode = r.read_2bits();
  if (!head_fits(r, data_end, total_bits, failure)) return std::nullopt;
  BitReader h(raw.data.data(), raw.data.size(), v);
  h.seek_bit(data_end);
  // Mode 0 alone stores an owner handle. In the other modes `owner` keeps its initial value and
  // the first handle read belongs to the references.
  if (head.mode == 0) {
    head.owner = h.read_handle().absolute(head.handle);
    if (h.failed()) {
      failure = "its handle stream is cut short (" + h.first_error().value_or("") + ")";
      return std::nullopt;
    }
  }
  // Whatever follows the owner lands in one list, with no distinction between reactors, dictionary
  // and other references.
  read_references(h, head.handle, head.references, nullptr);
  return head;
}

std::string stored_object_name(const ClassTable& classes, std::uint16_t type) {
  // Of two classes under one number the later one holds, as for the record's routing.
  const ClassDefinition* named = nullptr;
  for (const ClassDefinition& c : classes) {
    // Class numbers are signed 16-bit, so the type is brought to the same form: 40000 compares as
    // -25536. The loop runs to the end on purpose, for the later class.
    if (c.class_number == static_cast<std::int16_t>(type)) named = &c;
  }
  // With no class numbered 612, type 612 becomes DWG_OBJ_612, a prefix distinct from the one for
  // fixed codes.
  return named != nullptr ? named->dxf_name : "DWG_OBJ_" + std::to_string(type);
}

std::optional<UnknownObject> unknown_object_of_record(std::shared_ptr<const RawRecord> raw, const ClassTable& classes,
                                                      std::string& failure) {
  if (!raw) {
    failure = "no record bytes";
    return std::nullopt;
  }
  const std::optional<StoredRecordHead> head = read_stored_record_head(*raw, failure);
  if (!head) return std::nullopt;
  UnknownObject u;
  u.handle = head->handle;
  u.owner_handle = head->owner;
  u.reactors = head->reactors;
  u.xdictionary_handle = head->xdictionary;
  u.dxf_name = stored_object_name(classes, head->type);
  // Moved last, since the head is read from these bytes. The class's own references are not copied
  // out and stay in the record.
  u.stored_record = std::move(raw);
  return u;
}

std::optional<std::string> stored_record_refusal(const UnknownObject& u, DwgVersion target, const ClassTable& classes) {
  if (!u.stored_record) return std::string("kept without its stored DWG record");
  if (std::optional<std::string> refused = record_refusal(*u.stored_record, u.handle, u.dxf_name, target, classes)) {
    return refused;
  }
  std::string failure;
  // The check above stops after the handle; this one also reads the owner, reactors and
  // references, so a damaged handle stream is refused too.
  if (!read_stored_record_head(*u.stored_record, failure)) return "its stored DWG record does not read: " + failure;
  return std::nullopt;
}

std::optional<RawRecord> stored_record_of_entity(const UnknownEntity& u) {
  // A negative bit count means there is no usable record, and the cast below would make it a huge
  // size.
  if (!u.raw_dwg_data || !u.dwg_source_version || u.dwg_handle_bits < 0) return std::nullopt;
  RawRecord raw;
  raw.data = *u.raw_dwg_data;
  raw.handle_bits = static_cast<std::uint64_t>(u.dwg_handle_bits);
  raw.version = *u.dwg_source_version;
  return raw;
}

std::optional<std::string> stored_entity_refusal(const UnknownEntity& u, DwgVersion target, const ClassTable& classes) {
  const std::optional<RawRecord> raw = stored_record_of_entity(u);
  if (!raw) return std::string("kept without its stored DWG record");
  if (target < DwgVersion::AC1018) return std::string("its stored DWG record links it to its neighbours before AC1018");
  return record_refusal(*raw, u.common.handle, u.dxf_name, target, classes);
}

// Tests the start of the record alone, without reading its owner or references.
std::optional<std::string> stored_extended_refusal(const RawRecord& raw, Handle handle, const std::string& dxf_name,
                                                   DwgVersion target, const ClassTable& classes) {
  return record_refusal(raw, handle, dxf_name, target, classes);
}

std::optional<std::vector<std::uint8_t>> retyped_stored_record(const RawRecord& raw, std::uint16_t type) {
  BitReader r(raw.data.data(), raw.data.size(), raw.version);
  r.read_object_type();
  if (r.failed()) return std::nullopt;
  const std::uint64_t bits = r.position();
  BitWriter w(raw.version);
  w.write_object_type(type);
  // Everything after the code sits at a fixed bit offset, so a code of another width would shift
  // the whole record.
  if (w.position_in_bits() != bits) return std::nullopt;
  const std::vector<std::uint8_t>& code = w.bytes();
  std::vector<std::uint8_t> out = raw.data;
  // Bits run from the top of each byte down.
  for (std::uint64_t i = 0; i < bits; ++i) {
    const bool bit = (code[i / 8] >> (7 - i % 8)) & 1;
    const auto mask = static_cast<std::uint8_t>(0x80u >> (i % 8));
    // Sets or clears one bit at a time, because the code may end inside a byte. For a code of 10
    // bits, the lower six bits of the second byte belong to the next field and stay as they are.
    out[i / 8] = static_cast<std::uint8_t>(bit ? out[i / 8] | mask : out[i / 8] & ~mask);
  }
  return out;
}

}  // namespace dwgforge::io::dwg
