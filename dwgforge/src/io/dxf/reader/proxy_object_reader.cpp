/*
 * Gathers the pairs of one proxy record in a builder and settles at the end whatever depends on
 * more than one pair: the split of the binary data and the agreement of the version fields.
 * `read_proxy_object` feeds the builder from a stream, keeps the raw pairs beside it and turns
 * extended data aside; `proxy_object_of_pairs` feeds the same builder from a list. `finish` moves
 * the record out, so a builder serves for one record only.
 */
#include "io/dxf/reader/proxy_object_reader.h"

#include <optional>
#include <span>
#include <string_view>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

constexpr std::int32_t kInvalidClassNumber = 499;

// Reads one record pair by pair; `finish` turns what was gathered into the record.
class ProxyObjectBuilder {
 public:
  void take(const DxfPair& p) {
    switch (p.code) {
      case 5:
        // A handle that does not parse is kNoHandle, so the next code 5 gets its turn.
        if (out_.handle == kNoHandle) out_.handle = handle_of(p);
        break;
      case 102: group_ = p.text; break;
      case 330:
        if (group_) {
          if (*group_ == "{ACAD_REACTORS") out_.reactors.push_back(handle_of(p));
        } else if (!owner_set_) {
          out_.owner_handle = handle_of(p);
          // Set even when the handle does not parse, so only the first 330 outside a group can
          // name the owner.
          owner_set_ = true;
        } else {
          reference(p, ProxyReferenceKind::SoftPointer);
        }
        break;
      case 340: if (!group_) reference(p, ProxyReferenceKind::HardPointer); break;
      case 350: if (!group_) reference(p, ProxyReferenceKind::SoftOwnership); break;
      case 360:
        if (!group_) {
          reference(p, ProxyReferenceKind::HardOwnership);
        } else if (*group_ == "{ACAD_XDICTIONARY") {
          out_.xdictionary_handle = handle_of(p);
        }
        break;
      case 310: append_hex_bytes(p.text, bytes_); break;
      case 93: case 161: data_bits_ = bit_count_of(p); break;
      case 96: case 162: text_bits_ = bit_count_of(p); break;
      case 90: out_.proxy_id = class_number_of(p); break;
      case 91: out_.class_id = class_number_of(p); break;
      case 95: out_.version = p.as_i32().value_or(0); break;
      case 71: out_.dwg_version = p.as_i32().value_or(0); break;
      case 97: out_.maintenance_version = p.as_i32().value_or(0); break;
      case 70:
        out_.from_dxf = p.kind == DxfValueKind::Bool ? p.boolean : p.as_i16().value_or(0) != 0;
        break;
      default: break;
    }
    // Runs after the switch, because the closing 102 was itself stored there as the group.
    if (group_ && *group_ == "}") group_.reset();
  }

  ProxyObject finish() && {
    // Rounds the bits up to bytes: 9 bits take (9 + 7) / 8 = 2. With a 64-bit size_t, widening
    // before the addition keeps a count near 2^32 from wrapping; the minimum keeps the subtraction
    // below from going under zero.
    const std::size_t text_bytes = std::min<std::size_t>(bytes_.size(), (std::size_t{text_bits_} + 7) / 8);
    const std::span<const std::uint8_t> all(bytes_);
    out_.payload = ProxyPayload::from_bytes(all.first(all.size() - text_bytes), data_bits_, ProxyEncoding::Bits);
    out_.text_payload = ProxyPayload::from_bytes(all.last(text_bytes), text_bits_, ProxyEncoding::Bits);
    // Codes 71 and 97 outrank 95: 27 and 3 give 0x3001B. With both absent or 0, 95 is split
    // instead: 65561 (0x10019) gives 25 and 1.
    if (out_.dwg_version != 0 || out_.maintenance_version != 0) {
      out_.version = static_cast<std::int32_t>((static_cast<std::uint32_t>(out_.dwg_version) & 0xFFFFu) |
                                               (static_cast<std::uint32_t>(out_.maintenance_version) << 16));
    } else {
      out_.dwg_version = out_.version & 0xFFFF;
      out_.maintenance_version = out_.version >> 16;
    }
    return std::move(out_);
  }

 private:
  static Handle handle_of(const DxfPair& p) { return parse_handle_text(p.text).value_or(kNoHandle); }

  // The low 32 bits of a positive integer; 0 for anything else.
  static std::uint32_t bit_count_of(const DxfPair& p) {
    return p.kind == DxfValueKind::Integer && p.integer > 0 ? static_cast<std::uint32_t>(p.integer) : 0;
  }

  // A class number that is not a 32-bit integer is taken for the proxy type itself.
  static std::int32_t class_number_of(const DxfPair& p) {
    if (p.kind == DxfValueKind::Bool) return p.boolean ? 1 : 0;
    if (p.kind == DxfValueKind::Integer) return p.as_i32().value_or(kInvalidClassNumber);
    return kInvalidClassNumber;
  }

  void reference(const DxfPair& p, ProxyReferenceKind kind) {
    out_.object_ids.push_back(ProxyObjectReference{handle_of(p), kind});
  }

  ProxyObject out_;
  // Text of the open 102 group, unset outside one. While it is set, 330 and 360 count only in the
  // groups named above, and 340 and 350 not at all.
  std::optional<std::string> group_;
  bool owner_set_ = false;
  std::vector<std::uint8_t> bytes_;
  std::uint32_t data_bits_ = 0, text_bits_ = 0;
};

}  // namespace

std::variant<ProxyObject, CadError> read_proxy_object(DxfStreamReader& reader, ExtendedData* extended_data) {
  ProxyObjectBuilder builder;
  std::vector<std::pair<std::int32_t, std::string>> kept;
  bool handle_seen = false;
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    if (r.pair->code == 1001) {
      auto x = read_extended_data_from(reader, std::move(*r.pair));
      if (auto* e = std::get_if<CadError>(&x)) return *e;
      // Extended data is parsed even when the caller gave no target, so its pairs stay out of the
      // builder and the kept list.
      if (extended_data != nullptr) {
        for (auto& record : std::get<ExtendedData>(x).records) extended_data->records.push_back(std::move(record));
      }
      continue;
    }
    builder.take(*r.pair);
    // The first code 5 is left out of the kept pairs even if it did not parse; later ones are
    // kept.
    if (r.pair->code == 5 && !handle_seen) {
      handle_seen = true;
      continue;
    }
    kept.emplace_back(r.pair->code, std::move(r.pair->text));
  }
  ProxyObject out = std::move(builder).finish();
  out.raw_dxf_codes = std::move(kept);
  return out;
}

// Leaves `raw_dxf_codes` untouched; the caller holds the pairs.
ProxyObject proxy_object_of_pairs(const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
  ProxyObjectBuilder builder;
  for (const auto& [code, text] : pairs) builder.take(parse_group_value(code, text));
  return std::move(builder).finish();
}

}  // namespace dwgforge::io::dxf
