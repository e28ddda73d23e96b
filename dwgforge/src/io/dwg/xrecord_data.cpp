/*
 * Finds and hashes the value pairs of an extended record, and re-encodes the texts inside its
 * binary block. xrecord_unchanged compares a fresh hash of the pairs with the one kept from
 * reading. convert_xrecord_data walks the block item by item, a two-byte little-endian group code
 * and then a value laid out as xvalue_kind says, and passes each decoded text to
 * append_xrecord_text, which writes the target form.
 */
#include "io/dwg/xrecord_data.h"

#include <algorithm>
#include <string_view>

#include "base/text.h"
#include "io/dwg/xrecord_codes.h"
#include "io/dxf/reader/dxf_pair.h"

namespace dwgforge::io::dwg {

std::size_t xrecord_values_begin(const XRecordPairs& pairs) {
  std::size_t i = 0;
  while (i < pairs.size() && !(pairs[i].first == 100 && dxf::str_trim(pairs[i].second) == "AcDbXrecord")) ++i;
  if (i < pairs.size()) ++i;
  // Only a 280 directly after the marker is skipped; a later one is a value and enters the hash.
  // Without a marker the index is already at the end and neither step moves it.
  if (i < pairs.size() && pairs[i].first == 280) ++i;
  return i;
}

std::uint64_t xrecord_values_hash(const XRecordPairs& pairs) {
  // FNV-1a over each code's four bytes, each text's length and bytes.
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&h](std::uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  auto mix32 = [&mix](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) mix(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  for (std::size_t i = xrecord_values_begin(pairs); i < pairs.size(); ++i) {
    mix32(static_cast<std::uint32_t>(pairs[i].first));
    // The length goes in before the bytes so that a text and the code after it do not run together
    // in the hash.
    mix32(static_cast<std::uint32_t>(pairs[i].second.size()));
    for (char c : pairs[i].second) mix(static_cast<std::uint8_t>(c));
  }
  return h;
}

bool xrecord_unchanged(const UnknownObject& u) {
  // Both optional parts must be present before they are dereferenced. Changes to the cloning flag
  // or to pairs before the marker go unnoticed, as the hash starts at the first value.
  return u.xrecord_as_read && u.raw_dxf_codes && xrecord_values_hash(*u.raw_dxf_codes) == u.xrecord_as_read->values_hash;
}

namespace {

// The byte length of a value of fixed size; 0 for texts and binary values, which
// carry their own length, and for the codes that end the walk.
std::size_t fixed_size(XValue kind) {
  switch (kind) {
    case XValue::Real: case XValue::Int64: case XValue::Handle: return 8;
    case XValue::Point: return 24;
    case XValue::Int16: return 2;
    case XValue::Int32: return 4;
    case XValue::Byte: case XValue::Bool: return 1;
    default: return 0;
  }
}

void push16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

void append_xrecord_text(std::vector<std::uint8_t>& block, const std::string& text, bool utf16,
                         dxf::code_page::CodePage page, std::uint8_t page_number) {
  if (utf16) {
    std::u16string units = lumetra::base::Utf8ToUtf16(text);
    // The count field has 16 bits: without the cut, 65536 units would be announced as 0 and the
    // units would be read as further items.
    if (units.size() > 0xFFFF) units.resize(0xFFFF);
    push16(block, units.size());
    for (char16_t u : units) push16(block, u);
    return;
  }
  std::string bytes = dxf::code_page::encode_text(text, page);
  if (bytes.size() > 0xFFFF) bytes.resize(0xFFFF);
  push16(block, bytes.size());
  block.push_back(page_number);
  block.insert(block.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> convert_xrecord_data(const std::vector<std::uint8_t>& data, bool source_is_utf16,
                                               bool target_is_utf16, dxf::code_page::CodePage target_page,
                                               std::uint8_t target_page_number) {
  // Between two code-page forms nothing is re-encoded and target_page is ignored; each text
  // carries its own page number.
  if (source_is_utf16 == target_is_utf16) return data;
  namespace cp = dxf::code_page;
  std::vector<std::uint8_t> out;
  out.reserve(data.size() + data.size() / 2);
  const std::size_t n = data.size();
  std::size_t at = 0;
  auto u16 = [&](std::size_t from) { return static_cast<std::size_t>(data[from] | (data[from + 1] << 8)); };
  // The position never passes n, so the unsigned difference cannot wrap.
  while (n - at >= 2) {
    const std::size_t item = at;
    const XValue kind = xvalue_kind(static_cast<std::uint32_t>(u16(at)));
    at += 2;
    if (kind == XValue::None) {
      at = item;
      break;
    }
    if (kind == XValue::Text) {
      std::string text;
      if (source_is_utf16) {
        // The count is compared with whole units left: with 5 bytes remaining and a count of 2, (5
        // - 2) / 2 = 1 is too few and the walk stops.
        if (n - at < 2 || (n - at - 2) / 2 < u16(at)) {
          at = item;
          break;
        }
        std::u16string units(u16(at), u'\0');
        at += 2;
        for (char16_t& u : units) {
          u = static_cast<char16_t>(u16(at));
          at += 2;
        }
        text = lumetra::base::Utf16ToUtf8(units);
      } else {
        if (n - at < 3 || n - at - 3 < u16(at)) {
          at = item;
          break;
        }
        const std::size_t length = u16(at);
        const cp::CodePage page = cp::code_page_from_number(data[at + 2]);
        at += 3;
        const std::string_view bytes(reinterpret_cast<const char*>(data.data() + at), length);
        at += length;
        text = cp::decode_unicode_escapes(cp::decode_mbcs_escapes(cp::decode_bytes(page, bytes).text));
      }
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(item),
                 data.begin() + static_cast<std::ptrdiff_t>(item + 2));
      append_xrecord_text(out, text, target_is_utf16, target_page, target_page_number);
      continue;
    }
    std::size_t size = fixed_size(kind);
    // One length byte precedes the data, so a length of 3 gives a size of 4. With no byte left,
    // size 1 makes the next check fail.
    if (kind == XValue::Binary) size = n - at >= 1 ? 1 + data[at] : 1;
    if (n - at < size) {
      at = item;
      break;
    }
    at += size;
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(item), data.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Copies what the walk did not consume, from the group code of the item it stopped at, or a
  // single trailing byte.
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
  return out;
}

}  // namespace dwgforge::io::dwg
