/*
 * Turns a property set stream into typed values and back. The stream parser checks the header and
 * sections, cuts each section into value ranges by offset, hands them to the dictionary or typed
 * parser, then finds the set's code page and decodes the ANSI strings with it. Single values and
 * vector elements share parse_scalar_property. In the other direction encode_property_value gives
 * a type code and bytes, which the stream writer lays out aligned, filling in offsets and sizes. A
 * broken structure gives no stream, while a value cut short is kept clipped or as unsupported.
 */
#include "compound_file/property_set.h"

namespace dwgforge {

// Fields of other kinds may hold leftovers, since the scalar parser fills several from the same
// raw bytes, so they are left out of the comparison. Floats compare by value: a NaN makes a value
// unequal even to its own copy.
bool CompoundPropertyValue::operator==(const CompoundPropertyValue& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Empty:
    case Kind::Null: return true;
    case Kind::I16:
    case Kind::I32:
    case Kind::I64: return signed_value == o.signed_value;
    case Kind::U16:
    case Kind::U32:
    case Kind::U64:
    case Kind::FileTime: return unsigned_value == o.unsigned_value;
    case Kind::F32: return f32 == o.f32;
    case Kind::F64: return f64 == o.f64;
    case Kind::Bool: return boolean == o.boolean;
    // The original text, page and bytes count as well, because they decide what
    // encode_property_value writes. Two strings with equal text can still encode differently.
    case Kind::AnsiString:
      return text == o.text && code_page == o.code_page && original_value == o.original_value &&
             original_code_page == o.original_code_page && bytes == o.bytes;
    case Kind::UnicodeString: return text == o.text;
    case Kind::ClassId: return class_id == o.class_id;
    case Kind::Blob: return bytes == o.bytes;
    case Kind::Clipboard:
    case Kind::Unsupported: return unsigned_value == o.unsigned_value && bytes == o.bytes;
    case Kind::Dictionary: return dictionary == o.dictionary;
    case Kind::Vector: return element_type == o.element_type && values == o.values;
  }
  return false;
}

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(CompoundPropertyValue)

}  // namespace dwgforge

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/text.h"
#include "vba/vba_streams.h"

namespace dwgforge::property_set {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = CompoundPropertyValue::Kind;
// Bounds the loops driven by counts read from the data. Vector and dictionary counts are lowered
// to it; a property count above it rejects the stream.
constexpr std::uint64_t kMaxCount = 1000000;
constexpr std::size_t kMaxSets = 64;

std::uint16_t le16(const std::uint8_t* p) { return lumetra::base::LoadLE<std::uint16_t>(p); }
std::uint32_t le32(const std::uint8_t* p) { return lumetra::base::LoadLE<std::uint32_t>(p); }
std::uint64_t le64(const std::uint8_t* p) { return lumetra::base::LoadLE<std::uint64_t>(p); }

void put16(Bytes& b, std::uint16_t v) { append_le(b, v); }
void put32(Bytes& b, std::uint32_t v) { append_le(b, v); }
// Pads relative to the start of this buffer, so 5 bytes become 8 and 8 stay 8. The result is
// aligned in the stream only if the buffer itself starts at a multiple of 4.
void pad4(Bytes& b) { b.resize((b.size() + 3) & ~std::size_t{3}, 0); }
// Works in 64 bits so that a size built from a 32-bit count in the data cannot wrap.
std::uint64_t round4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

CompoundPropertyValue of(Kind kind) {
  CompoundPropertyValue v;
  v.kind = kind;
  return v;
}

CompoundPropertyValue unsupported(std::uint32_t type, std::span<const std::uint8_t> bytes) {
  CompoundPropertyValue v = of(Kind::Unsupported);
  v.unsigned_value = type;
  v.bytes.assign(bytes.begin(), bytes.end());
  return v;
}

// The stored length counts the terminator but not the padding. A first name "ab" has length 3 and
// ends at byte 15, so the next entry starts at 16, where the dictionary parser's round4 looks for
// it.
Bytes dictionary_bytes(const std::vector<CompoundDictionaryEntry>& entries) {
  Bytes b;
  put32(b, static_cast<std::uint32_t>(entries.size()));
  for (const CompoundDictionaryEntry& e : entries) {
    put32(b, e.property_id);
    put32(b, static_cast<std::uint32_t>(e.name.size() + 1));
    b.insert(b.end(), e.name.begin(), e.name.end());
    b.push_back(0);
    pad4(b);
  }
  return b;
}

// Code page 1200 is little-endian UTF-16, written here unit by unit without a terminator; the
// caller adds that.
Bytes encode_text(const std::string& text, std::uint16_t code_page) {
  if (code_page != 1200) return vba::encode_vba_text(text, code_page);
  Bytes b;
  for (const char16_t unit : lumetra::base::Utf8ToUtf16(text)) put16(b, unit);
  return b;
}

}  // namespace

std::string decode_property_text(std::span<const std::uint8_t> bytes, std::uint16_t code_page) {
  // Looks for a UTF-8 or UTF-16 byte order mark. Marked text goes to decode_vba_text even for page
  // 1200, since the mark may tell of another encoding or byte order.
  const bool marked = (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) ||
                      (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)));
  if (code_page == 1200 && !marked)
    return lumetra::base::Utf16BytesToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                           false);
  return vba::decode_vba_text(bytes, code_page);
}

// The second result is the size the value claims, which can be larger than the span when a length
// runs past the data. Callers must check their position before using it to step on.
std::pair<CompoundPropertyValue, std::uint64_t> parse_scalar_property(std::uint32_t type,
                                                                      std::span<const std::uint8_t> b) {
  auto needs = [&](std::size_t n) { return b.size() >= n; };
  switch (type) {
    case 0: return {of(Kind::Empty), 0};
    case 1: return {of(Kind::Null), 0};
    case 2: case 11: case 18:
      if (!needs(2)) break;
      {
        CompoundPropertyValue v = of(type == 2 ? Kind::I16 : type == 11 ? Kind::Bool : Kind::U16);
        const std::uint16_t raw = le16(b.data());
        v.signed_value = static_cast<std::int16_t>(raw);
        v.unsigned_value = raw;
        // Any nonzero value reads as true, while the encoder writes true as 0xFFFF.
        v.boolean = raw != 0;
        return {v, 2};
      }
    case 3: case 10: case 4: case 19:
      if (!needs(4)) break;
      {
        const std::uint32_t raw = le32(b.data());
        CompoundPropertyValue v = of(type == 4 ? Kind::F32 : type == 19 ? Kind::U32 : Kind::I32);
        v.signed_value = static_cast<std::int32_t>(raw);
        v.unsigned_value = raw;
        // Copies the bit pattern; an assignment would convert the integer to a float of the same
        // number.
        std::memcpy(&v.f32, &raw, 4);
        return {v, 4};
      }
    case 5: case 7: case 20: case 21: case 64:
      if (!needs(8)) break;
      {
        const std::uint64_t raw = le64(b.data());
        CompoundPropertyValue v = of(type == 5 || type == 7 ? Kind::F64 : type == 20 ? Kind::I64 : type == 21 ? Kind::U64 : Kind::FileTime);
        v.signed_value = static_cast<std::int64_t>(raw);
        v.unsigned_value = raw;
        std::memcpy(&v.f64, &raw, 8);
        return {v, 8};
      }
    case 72:
      if (!needs(16)) break;
      {
        CompoundPropertyValue v = of(Kind::ClassId);
        std::memcpy(v.class_id.data(), b.data(), 16);
        return {v, 16};
      }
    case 30:
      if (!needs(4)) break;
      {
        const std::uint64_t count = le32(b.data());
        // Clips the text to the bytes present but reports the claimed size. A count of 10 with 6
        // bytes left keeps 6 and returns 14.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, b.size() - 4));
        CompoundPropertyValue v = of(Kind::AnsiString);
        v.bytes.assign(b.begin() + 4, b.begin() + 4 + static_cast<std::ptrdiff_t>(n));
        v.code_page = v.original_code_page = 1252;
        // Decodes with 1252 for now, so that a value parsed on its own has text. The stream parser
        // decodes again from the kept bytes once it knows the set's page.
        apply_property_code_page(v, 1252);
        return {v, count + 4};
      }
    case 31:
      if (!needs(4)) break;
      {
        const std::uint64_t count = le32(b.data());
        // The count is in 16-bit units, so it is doubled, in 64 bits, before it is held to the
        // bytes present.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(2 * count, b.size() - 4));
        std::u16string units;
        // The k + 1 test leaves out an odd last byte. Reading stops at the first zero unit, yet
        // the returned size still covers the whole declared string.
        for (std::size_t k = 0; k + 1 < n; k += 2) {
          const std::uint16_t u = le16(b.data() + 4 + k);
          if (u == 0) break;
          units.push_back(static_cast<char16_t>(u));
        }
        CompoundPropertyValue v = of(Kind::UnicodeString);
        v.text = lumetra::base::Utf16ToUtf8(units);
        return {v, 2 * count + 4};
      }
    case 65: {
      CompoundPropertyValue v = of(Kind::Blob);
      // With no room for the length, the result is an empty blob that claims 4 bytes, not an
      // unsupported value.
      const std::uint64_t size = needs(4) ? le32(b.data()) : 0;
      if (needs(4)) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, b.size() - 4));
        v.bytes.assign(b.begin() + 4, b.begin() + 4 + static_cast<std::ptrdiff_t>(n));
      }
      return {v, size + 4};
    }
    case 71: {
      CompoundPropertyValue v = of(Kind::Clipboard);
      // This size includes the 4-byte format field: a size of 10 means the format and 6 bytes of
      // data.
      const std::uint64_t size = needs(4) ? le32(b.data()) : 0;
      v.unsigned_value = needs(8) ? le32(b.data() + 4) : 0;
      const std::uint64_t have = std::min<std::uint64_t>(size, b.size() >= 4 ? b.size() - 4 : 0);
      // Having 4 bytes after the size field means the span holds at least 8, so the subtraction of
      // 8 below cannot wrap.
      if (have >= 4) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(have - 4, b.size() - 8));
        v.bytes.assign(b.begin() + 8, b.begin() + 8 + static_cast<std::ptrdiff_t>(n));
      }
      return {v, size + 4};
    }
    default: break;
  }
  // Reached for unknown types and for fixed-size values cut short. It takes all the bytes, so in a
  // vector the elements after it find nothing left.
  return {unsupported(type, b), b.size()};
}

CompoundPropertyValue parse_typed_property(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return unsupported(0, {});
  const std::uint32_t type = le32(bytes.data());
  // Bit 0x1000 marks a vector. Without it the claimed size is not needed, because the span already
  // ends where the next property begins.
  if ((type & 0x1000u) == 0) return parse_scalar_property(type, bytes.subspan(4)).first;
  CompoundPropertyValue v = of(Kind::Vector);
  v.element_type = static_cast<std::uint16_t>(type & 0xFFFu);
  // Elements past the data would all be empty: the count is held to the bytes there are.
  const std::uint64_t count =
      std::min<std::uint64_t>({bytes.size() >= 8 ? le32(bytes.data() + 4) : 0, kMaxCount, bytes.size()});
  // Elements start after the 4-byte type and the 4-byte count.
  std::uint64_t at = 8;
  for (std::uint64_t i = 0; i < count; ++i) {
    // A claimed size can push the position past the end. The remaining elements then parse from an
    // empty span, which keeps their number.
    const std::span<const std::uint8_t> rest = at < bytes.size() ? bytes.subspan(static_cast<std::size_t>(at))
                                                                 : std::span<const std::uint8_t>();
    auto [element, takes] = parse_scalar_property(v.element_type, rest);
    v.values.push_back(std::move(element));
    // Each element starts at a multiple of 4, as the encoder pads them: a 2-byte integer moves the
    // position by 4.
    at += round4(takes);
  }
  return v;
}

CompoundPropertyValue parse_property_dictionary(std::span<const std::uint8_t> bytes) {
  CompoundPropertyValue v = of(Kind::Dictionary);
  if (bytes.size() < 4) return v;
  const std::uint64_t count = std::min<std::uint64_t>(le32(bytes.data()), kMaxCount);
  std::uint64_t at = 4;
  for (std::uint64_t i = 0; i < count; ++i) {
    // The size is tested first because bytes.size() - 8 would wrap on a shorter span. A broken
    // entry ends the loop and the entries before it are kept.
    if (bytes.size() < 8 || at > bytes.size() - 8) break;
    const std::uint32_t id = le32(bytes.data() + at);
    const std::uint64_t n = le32(bytes.data() + at + 4);
    // Written as a subtraction, which the check above keeps from wrapping.
    if (n > bytes.size() - at - 8) break;
    std::string name = lumetra::base::SanitizeUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data() + at + 8), static_cast<std::size_t>(n)));
    while (!name.empty() && name.back() == '\0') name.pop_back();
    v.dictionary.push_back({id, std::move(name)});
    // With an entry at 4 and a name of 3 bytes, the next one is at round4(15) = 16.
    at = round4(at + 8 + n);
  }
  return v;
}

// Accepts the integer kinds a code page may be stored as. The range checks come before the casts,
// which would otherwise turn 65537 into page 1. On none the stream parser stays with 1252.
std::optional<std::uint16_t> property_code_page(const CompoundPropertyValue& v) {
  switch (v.kind) {
    case Kind::I16:
      if (v.signed_value >= 0) return static_cast<std::uint16_t>(v.signed_value);
      return std::nullopt;
    case Kind::I32:
      if (v.signed_value >= 0 && v.signed_value < 65536) return static_cast<std::uint16_t>(v.signed_value);
      return std::nullopt;
    case Kind::U32:
      if (v.unsigned_value < 65536) return static_cast<std::uint16_t>(v.unsigned_value);
      return std::nullopt;
    case Kind::U16: return static_cast<std::uint16_t>(v.unsigned_value);
    default: return std::nullopt;
  }
}

// Decodes from the kept bytes, so it can be repeated with another page, but it overwrites any edit
// made to the text. Vectors pass the page on to their elements and other kinds are left alone.
void apply_property_code_page(CompoundPropertyValue& v, std::uint16_t code_page) {
  if (v.kind == Kind::Vector) {
    for (CompoundPropertyValue& e : v.values) apply_property_code_page(e, code_page);
    return;
  }
  if (v.kind != Kind::AnsiString) return;
  std::span<const std::uint8_t> text(v.bytes);
  // Drops a single terminator byte; further zeros stay part of the text.
  if (!text.empty() && text.back() == 0) text = text.first(text.size() - 1);
  // Setting the text and its original together marks the value as unchanged, so the encoder reuses
  // the bytes.
  v.text = v.original_value = decode_property_text(text, code_page);
  v.code_page = v.original_code_page = code_page;
}

std::optional<CompoundPropertySetStream> parse_property_set_stream(std::span<const std::uint8_t> b) {
  // The fixed header is 28 bytes: two 16-bit fields, a 32-bit one, the 16-byte class id and the
  // set count.
  if (b.size() < 28 || le16(b.data()) != 0xFFFE) return std::nullopt;
  CompoundPropertySetStream out;
  out.version = le16(b.data() + 2);
  out.system_identifier = le32(b.data() + 4);
  std::memcpy(out.class_id.data(), b.data() + 8, 16);
  const std::uint32_t sets = le32(b.data() + 24);
  if (sets > kMaxSets) return std::nullopt;
  for (std::uint32_t i = 0; i < sets; ++i) {
    // Set i has its 20-byte table entry at 28 + 20 * i, so the data must reach 48 + 20 * i.
    if (b.size() < 48 + 20 * std::size_t{i}) return std::nullopt;
    CompoundPropertySet set;
    std::memcpy(set.format_id.data(), b.data() + 28 + 20 * i, 16);
    const std::uint64_t o = le32(b.data() + 44 + 20 * i);
    if (o + 4 > b.size()) return std::nullopt;
    // A section size that runs past the stream is cut to it. The check before this one makes the
    // size field readable, and the one after requires room for the size and the property count.
    const std::uint64_t end = std::min<std::uint64_t>(b.size(), o + le32(b.data() + o));
    if (end < o + 8) return std::nullopt;
    const std::uint64_t length = end - o;
    const std::span<const std::uint8_t> section = b.subspan(static_cast<std::size_t>(o), static_cast<std::size_t>(length));
    const std::uint64_t count = le32(section.data() + 4);
    // The id and offset pairs take 8 bytes each after the 8-byte section header, so 3 properties
    // need 32 bytes.
    if (count > kMaxCount || 8 * count + 8 > length) return std::nullopt;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // id, offset
    for (std::uint64_t k = 0; k < count; ++k)
      pairs.emplace_back(le32(section.data() + 8 + 8 * k), le32(section.data() + 12 + 8 * k));
    // Values carry no length here; each one runs to the next higher offset, or to the section's
    // end. That requires offset order. Offsets 24, 40 in a section of 60 give values of 16 and 20
    // bytes, padding included.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& c) { return a.second < c.second; });
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      const std::uint64_t from = pairs[k].second;
      const std::uint64_t to = k + 1 < pairs.size() ? pairs[k + 1].second : length;
      // After sorting, this fails when an offset lies past the section's end.
      if (to > length || from > to) return std::nullopt;
      const std::span<const std::uint8_t> value =
          section.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
      // Id 0 holds the dictionary, which starts with its entry count and has no type code.
      set.properties.push_back(
          {pairs[k].first, pairs[k].first == 0 ? parse_property_dictionary(value) : parse_typed_property(value)});
    }
    // Puts the list in id order; properties with the same id stay in offset order.
    std::stable_sort(set.properties.begin(), set.properties.end(),
                     [](const CompoundProperty& a, const CompoundProperty& c) { return a.id < c.id; });
    // Property 1 names the code page and can stand at any offset, so the strings are decoded in a
    // second pass. Only the first property with that id is looked at; if its value is unusable,
    // 1252 remains.
    std::uint16_t code_page = 1252;
    for (const CompoundProperty& p : set.properties) {
      if (p.id != 1) continue;
      if (const auto page = property_code_page(p.value)) code_page = *page;
      break;
    }
    for (CompoundProperty& p : set.properties) apply_property_code_page(p.value, code_page);
    out.sets.push_back(std::move(set));
  }
  return out;
}

std::pair<std::uint32_t, Bytes> encode_property_value(const CompoundPropertyValue& v) {
  Bytes b;
  switch (v.kind) {
    case Kind::Empty: return {0, b};
    case Kind::Null: return {1, b};
    case Kind::I16: put16(b, static_cast<std::uint16_t>(v.signed_value)); return {2, b};
    case Kind::I32: put32(b, static_cast<std::uint32_t>(v.signed_value)); return {3, b};
    case Kind::I64: append_le<std::uint64_t>(b, static_cast<std::uint64_t>(v.signed_value)); return {20, b};
    case Kind::U16: put16(b, static_cast<std::uint16_t>(v.unsigned_value)); return {18, b};
    case Kind::U32: put32(b, static_cast<std::uint32_t>(v.unsigned_value)); return {19, b};
    case Kind::U64: append_le<std::uint64_t>(b, v.unsigned_value); return {21, b};
    case Kind::FileTime: append_le<std::uint64_t>(b, v.unsigned_value); return {64, b};
    case Kind::F32: {
      std::uint32_t raw;
      std::memcpy(&raw, &v.f32, 4);
      put32(b, raw);
      return {4, b};
    }
    case Kind::F64: {
      std::uint64_t raw;
      std::memcpy(&raw, &v.f64, 8);
      append_le<std::uint64_t>(b, raw);
      return {5, b};
    }
    case Kind::Bool: put16(b, v.boolean ? 0xFFFF : 0); return {11, b};
    case Kind::AnsiString: {
      // A text encoded again gets a terminator of its own even when its last byte is
      // already zero (a UTF-16 unit, a trailing U+0000): the reader drops one.
      Bytes text = v.bytes;
      // A changed code page alone is enough to encode the text again. Otherwise the bytes go out
      // as read, gaining a zero only if they end without one.
      if (v.text != v.original_value || v.code_page != v.original_code_page) {
        text = encode_text(v.text, v.code_page);
        text.push_back(0);
      }
      if (text.empty() || text.back() != 0) text.push_back(0);
      put32(b, static_cast<std::uint32_t>(text.size()));
      b.insert(b.end(), text.begin(), text.end());
      return {30, b};
    }
    case Kind::UnicodeString: {
      const std::u16string units = lumetra::base::Utf8ToUtf16(v.text);
      // Counts units, not bytes, with the terminator: "ab" gives a count of 3 and 6 bytes.
      put32(b, static_cast<std::uint32_t>(units.size() + 1));
      for (const char16_t u : units) put16(b, u);
      put16(b, 0);
      return {31, b};
    }
    case Kind::ClassId: b.assign(v.class_id.begin(), v.class_id.end()); return {72, b};
    case Kind::Blob:
      put32(b, static_cast<std::uint32_t>(v.bytes.size()));
      b.insert(b.end(), v.bytes.begin(), v.bytes.end());
      return {65, b};
    case Kind::Clipboard:
      // Adds 4 for the format field, matching the parser, which takes it off again.
      put32(b, static_cast<std::uint32_t>(v.bytes.size() + 4));
      put32(b, static_cast<std::uint32_t>(v.unsigned_value));
      b.insert(b.end(), v.bytes.begin(), v.bytes.end());
      return {71, b};
    case Kind::Dictionary: return {0, dictionary_bytes(v.dictionary)};
    case Kind::Vector:
      put32(b, static_cast<std::uint32_t>(v.values.size()));
      for (const CompoundPropertyValue& e : v.values) {
        // Drops the element's own type code, as a vector states one type for all. The elements
        // must therefore be of the kind element_type names, or they will be read back as something
        // else.
        const Bytes element = encode_property_value(e).second;
        b.insert(b.end(), element.begin(), element.end());
        pad4(b);
      }
      return {static_cast<std::uint32_t>(v.element_type) | 0x1000u, b};
    // Goes out with the type code and bytes it was read with.
    case Kind::Unsupported: return {static_cast<std::uint32_t>(v.unsigned_value), v.bytes};
  }
  return {0, b};
}

Bytes write_property_set_stream(const CompoundPropertySetStream& stream) {
  Bytes out;
  put16(out, 0xFFFE);
  put16(out, stream.version);
  put32(out, stream.system_identifier);
  out.insert(out.end(), stream.class_id.begin(), stream.class_id.end());
  put32(out, static_cast<std::uint32_t>(stream.sets.size()));
  const std::size_t table = out.size();
  // Reserves the table first, since a section's offset is known only when the sections before it
  // are in place. With one set the first section starts at 48, with two at 68.
  out.resize(table + 20 * stream.sets.size(), 0);
  for (std::size_t i = 0; i < stream.sets.size(); ++i) {
    const CompoundPropertySet& set = stream.sets[i];
    std::memcpy(out.data() + table + 20 * i, set.format_id.data(), 16);
    // Must run before the section is appended, while out.size() is still the section's start.
    lumetra::base::StoreLE(out.data() + table + 20 * i + 16, static_cast<std::uint32_t>(out.size()));
    Bytes section(8 + 8 * set.properties.size(), 0);
    for (std::size_t k = 0; k < set.properties.size(); ++k) {
      const CompoundProperty& p = set.properties[k];
      // Pads before the offset is recorded, so the offset points at the value and not at the
      // padding. The data pointers are fetched anew below because this may reallocate the buffer.
      pad4(section);
      lumetra::base::StoreLE(section.data() + 8 + 8 * k, p.id);
      lumetra::base::StoreLE(section.data() + 12 + 8 * k, static_cast<std::uint32_t>(section.size()));
      if (p.id == 0 && p.value.kind == Kind::Dictionary) {
        const Bytes d = dictionary_bytes(p.value.dictionary);
        section.insert(section.end(), d.begin(), d.end());
      } else {
        const auto [type, bytes] = encode_property_value(p.value);
        put32(section, type);
        section.insert(section.end(), bytes.begin(), bytes.end());
      }
    }
    // Brings the section to a multiple of 4, which also aligns the next one. Only then is the size
    // stored, so it covers the header, the pairs and the padding.
    pad4(section);
    lumetra::base::StoreLE(section.data(), static_cast<std::uint32_t>(section.size()));
    lumetra::base::StoreLE(section.data() + 4, static_cast<std::uint32_t>(set.properties.size()));
    out.insert(out.end(), section.begin(), section.end());
  }
  return out;
}

}  // namespace dwgforge::property_set
