/*
 * Decodes extended data from raw bytes into typed values, one record per block. Each item is a
 * code byte and a payload whose width follows from the code, so the walk can only go forward and
 * ends at the first item it cannot measure. A block becomes a record only if its application is
 * known and the walk reached its last byte. Other blocks are kept as raw bytes beside the records,
 * so none is dropped.
 */
#include "io/dwg/eed_decoder.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/text.h"
#include "io/dxf/code_page.h"

namespace dwgforge::io::dwg {

namespace {

// Handles are stored highest byte first, unlike the numbers around them: seven zero bytes and then
// 2F give 0x2F. The caller checks that eight bytes are there.
Handle handle_be(const std::uint8_t* p) { return lumetra::base::LoadBE<std::uint64_t>(p); }

double real_at(const std::uint8_t* p) { return lumetra::base::LoadLE<double>(p); }

}  // namespace

// Returns the items decoded before the walk ended; `whole`, which may be null, tells whether that
// was all of them. `wide` chooses between UTF-16 strings and strings in a code page.
ExtendedDataRecord decode_eed_items(std::span<const std::uint8_t> b, const std::string& application, bool wide,
                                    const std::unordered_map<Handle, std::string>& layer_names, bool* whole) {
  namespace cp = io::dxf::code_page;
  ExtendedDataRecord record;
  record.application_name = application;
  if (whole != nullptr) *whole = true;
  // An item that does not fit, or of a code no item has, ends the walk.
  auto stop = [&] {
    if (whole != nullptr) *whole = false;
    // The record is captured by reference, so a plain return would copy it. It is empty
    // afterwards, which is why every use returns at once.
    return std::move(record);
  };
  std::size_t at = 0;
  // Widths include the code byte. Each advance of `at` was checked here first, so `at` never
  // passes the end and the subtraction cannot wrap.
  auto fits = [&](std::size_t width) { return b.size() - at >= width; };
  while (at < b.size()) {
    const std::uint8_t code = b[at];
    switch (code) {
      case 0: {
        if (wide) {
          if (!fits(3)) return stop();
          const std::size_t n = lumetra::base::LoadLE<std::uint16_t>(b.data() + at + 1);
          std::u16string units;
          for (std::size_t k = 0; k < n; ++k) {
            // The count is in 16-bit units, not bytes, and is checked unit by unit before each
            // read. Two units need 3 + 2 * 2 = 7 bytes, the amount `at` then moves.
            if (!fits(3 + 2 * k + 2)) return stop();
            units.push_back(static_cast<char16_t>(lumetra::base::LoadLE<std::uint16_t>(b.data() + at + 3 + 2 * k)));
          }
          record.values.push_back(ExtendedDataValue::string(ExtendedDataKind::String, lumetra::base::Utf16ToUtf8(units)));
          at += 3 + 2 * n;
        } else {
          if (!fits(4)) return stop();
          const std::size_t n = b[at + 1];
          if (!fits(n + 4)) return stop();
          const std::uint16_t little = lumetra::base::LoadLE<std::uint16_t>(b.data() + at + 2);
          const std::uint16_t big = lumetra::base::LoadBE<std::uint16_t>(b.data() + at + 2);
          // The code page number may be in either byte order, and the reading below 45 is taken.
          // Bytes 1E 00 read as 30 or 7680 and give 30; bytes 00 1E give 30 through the other
          // order. When neither is below 45, the big-endian one is passed on.
          const std::uint16_t number = little < 45 && big >= 45 ? little : big;
          const std::string_view text(reinterpret_cast<const char*>(b.data() + at + 4), n);
          std::string decoded = cp::decode_bytes(cp::code_page_from_number(number), text).text;
          // Escapes are sought only after the code page is decoded, because in some multibyte code
          // pages the second byte of a character can equal a backslash.
          decoded = cp::decode_unicode_escapes(cp::decode_mbcs_escapes(decoded));
          record.values.push_back(ExtendedDataValue::string(ExtendedDataKind::String, std::move(decoded)));
          at += n + 4;
        }
        break;
      }
      case 2:
        if (!fits(2)) return stop();
        record.values.push_back(ExtendedDataValue::string(ExtendedDataKind::ControlString, b[at + 1] == 1 ? "}" : "{"));
        at += 2;
        break;
      case 3: {
        if (!fits(9)) return stop();
        const auto name = layer_names.find(handle_be(b.data() + at + 1));
        // A handle with no known layer gives an empty name and does not end the walk.
        record.values.push_back(
            ExtendedDataValue::string(ExtendedDataKind::LayerName, name != layer_names.end() ? name->second : ""));
        at += 9;
        break;
      }
      case 4: {
        // The first check guards the length byte that the second one reads, so their order
        // matters.
        if (!fits(2) || !fits(std::size_t{b[at + 1]} + 2)) return stop();
        const std::size_t n = b[at + 1];
        record.values.push_back(ExtendedDataValue::binary(std::vector<std::uint8_t>(
            b.begin() + static_cast<std::ptrdiff_t>(at + 2), b.begin() + static_cast<std::ptrdiff_t>(at + 2 + n))));
        at += n + 2;
        break;
      }
      case 5:
        if (!fits(9)) return stop();
        record.values.push_back(ExtendedDataValue::of_handle(handle_be(b.data() + at + 1)));
        at += 9;
        break;
      case 10: case 11: case 12: case 13: {
        if (!fits(25)) return stop();
        // Indexed by code - 10, so the order has to follow the case labels: 12 gives
        // Displacement3D. The item is 1 + 3 * 8 = 25 bytes.
        static constexpr ExtendedDataKind kinds[] = {ExtendedDataKind::Point3D, ExtendedDataKind::Position3D,
                                                     ExtendedDataKind::Displacement3D, ExtendedDataKind::Direction3D};
        const std::uint8_t* p = b.data() + at + 1;
        record.values.push_back(ExtendedDataValue::vector(kinds[code - 10], {real_at(p), real_at(p + 8), real_at(p + 16)}));
        at += 25;
        break;
      }
      case 40: case 41: case 42: {
        if (!fits(9)) return stop();
        static constexpr ExtendedDataKind kinds[] = {ExtendedDataKind::Real, ExtendedDataKind::Distance,
                                                     ExtendedDataKind::ScaleFactor};
        record.values.push_back(ExtendedDataValue::number(kinds[code - 40], real_at(b.data() + at + 1)));
        at += 9;
        break;
      }
      case 70:
        if (!fits(3)) return stop();
        record.values.push_back(ExtendedDataValue::int16(lumetra::base::LoadLE<std::int16_t>(b.data() + at + 1)));
        at += 3;
        break;
      case 71:
        if (!fits(5)) return stop();
        record.values.push_back(ExtendedDataValue::int32(lumetra::base::LoadLE<std::int32_t>(b.data() + at + 1)));
        at += 5;
        break;
      default: return stop();
    }
  }
  return record;
}

std::optional<ExtendedDataRecord> decode_eed_block(std::span<const std::uint8_t> b, const std::string& application,
                                                   bool wide,
                                                   const std::unordered_map<Handle, std::string>& layer_names) {
  // A partly decoded record is discarded, so the caller can keep the block's bytes instead. An
  // empty block counts as whole and gives a record without values.
  bool whole = false;
  ExtendedDataRecord record = decode_eed_items(b, application, wide, layer_names, &whole);
  if (!whole) return std::nullopt;
  return record;
}

ExtendedData decode_extended_data(const std::vector<RawEedBlock>& blocks, bool wide,
                                  const std::unordered_map<Handle, std::string>& application_names,
                                  const std::unordered_map<Handle, std::string>& layer_names,
                                  bool one_per_application) {
  ExtendedData out;
  // Looks only at records already decoded: a block kept raw does not claim its application, and a
  // later one of the same name can still decode.
  auto held = [&](const std::string& name) {
    return std::any_of(out.records.begin(), out.records.end(),
                       [&](const ExtendedDataRecord& r) { return r.application_name == name; });
  };
  for (const auto& [app, bytes] : blocks) {
    const auto name = application_names.find(app);
    std::optional<ExtendedDataRecord> record;
    if (name != application_names.end() && !(one_per_application && held(name->second)))
      record = decode_eed_block(bytes, name->second, wide, layer_names);
    if (record) {
      out.records.push_back(std::move(*record));
    } else {
      // Kept under the application's handle, since its name may be unknown.
      out.raw_dwg_eed.emplace_back(app, bytes);
    }
  }
  return out;
}

}  // namespace dwgforge::io::dwg
