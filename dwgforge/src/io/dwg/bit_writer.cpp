/*
 * Turns typed values into a DWG bit stream held in a growing byte buffer. The field methods reduce
 * to write_bit, write_byte and write_bytes, which share one position: a byte index in cursor_, a
 * bit offset in bit_, and the started byte's bits in pending_. Those pending bits reach buffer_
 * only when the byte fills, or through flush or set_position_in_bits, so code that needs the raw
 * bytes must go through bytes() or take(). The version given at construction picks the layout of
 * texts, colours, extrusions, thicknesses and object types.
 */
#include "io/dwg/bit_writer.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/text.h"

namespace dwgforge::io::dwg {

BitWriter::BitWriter(DwgVersion version, io::dxf::code_page::CodePage code_page)
    : version_(version), code_page_(code_page) {
  buffer_.reserve(4096);
}

// Puts one byte at cursor_ without moving it, overwriting inside the buffer and appending at its
// end. With partial set, the bits from bit_ on survive in a byte that already exists, so ending an
// overwrite in mid-byte does not wipe the fields behind it.
void BitWriter::store(std::uint8_t byte, bool partial) {
  if (cursor_ < buffer_.size()) {
    if (partial) {
      // With bit_ at 3 the mask is 0x1F: the three high bits come from the new byte, the five low
      // ones from the old.
      const auto keep = static_cast<std::uint8_t>(0xFFu >> bit_);
      buffer_[cursor_] = static_cast<std::uint8_t>((buffer_[cursor_] & keep) | byte);
    } else {
      buffer_[cursor_] = byte;
    }
  } else {
    if (buffer_.size() < cursor_) buffer_.resize(cursor_, 0);
    buffer_.push_back(byte);
  }
}

void BitWriter::write_bit(bool value) {
  if (value) pending_ = static_cast<std::uint8_t>(pending_ | (0x80u >> bit_));
  if (++bit_ == 8) {
    store(pending_, false);
    ++cursor_;
    bit_ = 0;
    pending_ = 0;
  }
}

void BitWriter::write_2bits(std::uint8_t code) {
  write_bit((code & 2) != 0);
  write_bit((code & 1) != 0);
}

void BitWriter::write_byte(std::uint8_t value) {
  // On a byte boundary pending_ is empty, so the byte can go straight to the buffer.
  if (bit_ == 0) {
    store(value, false);
    ++cursor_;
    return;
  }
  // The byte straddles two buffer bytes and bit_ stays as it was. With bit_ 3, pending_ 0xA0 and
  // value 0xFF, 0xBF is stored and 0xE0 is left pending.
  store(static_cast<std::uint8_t>(pending_ | (value >> bit_)), false);
  ++cursor_;
  pending_ = static_cast<std::uint8_t>(value << (8 - bit_));
}

void BitWriter::write_bytes(const std::uint8_t* data, std::size_t size) {
  // The bulk insert is right only when aligned and at the end; after a move back, the bytes must
  // replace existing ones one at a time.
  if (bit_ == 0 && cursor_ == buffer_.size()) {
    buffer_.insert(buffer_.end(), data, data + size);
    cursor_ += size;
    return;
  }
  for (std::size_t i = 0; i < size; ++i) write_byte(data[i]);
}

void BitWriter::write_raw_short(std::uint16_t value) {
  write_byte(static_cast<std::uint8_t>(value));
  write_byte(static_cast<std::uint8_t>(value >> 8));
}

void BitWriter::write_raw_long(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) write_byte(static_cast<std::uint8_t>(value >> (8 * i)));
}

void BitWriter::write_raw_double(double value) {
  std::uint8_t b[8];
  // The bytes go out in the host's memory order, which on a little-endian machine is low byte
  // first, as in write_raw_long.
  std::memcpy(b, &value, 8);
  write_bytes(b, 8);
}

// A two-bit code picks the shortest form: 0 and 256 need no data, 1 to 255 take one byte, and the
// rest, negatives included, take two. 300 becomes code 0 and the bytes 2C 01.
void BitWriter::write_bit_short(std::int16_t value) {
  if (value == 0) {
    write_2bits(2);
  } else if (value == 256) {
    write_2bits(3);
  } else if (value > 0 && value < 256) {
    write_2bits(1);
    write_byte(static_cast<std::uint8_t>(value));
  } else {
    write_2bits(0);
    write_raw_short(static_cast<std::uint16_t>(value));
  }
}

void BitWriter::write_bit_long(std::int32_t value) {
  // As unsigned, a negative value is far above 255 and so takes the full four-byte form.
  const auto u = static_cast<std::uint32_t>(value);
  if (u == 0) {
    write_2bits(2);
  } else if (u < 256) {
    write_2bits(1);
    write_byte(static_cast<std::uint8_t>(u));
  } else {
    write_2bits(0);
    write_raw_long(u);
  }
}

void BitWriter::write_bit_long_long(std::uint64_t value) {
  // The three-bit length holds at most 7 bytes: the top byte of a larger value is
  // dropped so the stream stays readable.
  unsigned n = 0;
  for (unsigned i = 0; i < 7; ++i) {
    if (((value >> (8 * i)) & 0xFF) != 0) n = i + 1;
  }
  write_bit((n & 4) != 0);
  write_bit((n & 2) != 0);
  write_bit((n & 1) != 0);
  for (unsigned i = 0; i < n; ++i) write_byte(static_cast<std::uint8_t>(value >> (8 * i)));
}

void BitWriter::write_bit_double(double value) {
  // Compared as numbers, so -0.0 takes the zero code too, while a NaN equals neither constant and
  // is written in full.
  if (value == 0.0) {
    write_2bits(2);
  } else if (value == 1.0) {
    write_2bits(1);
  } else {
    write_2bits(0);
    write_raw_double(value);
  }
}

void BitWriter::write_default_double(double value, double fallback) {
  std::uint8_t v[8], d[8];
  std::memcpy(v, &value, 8);
  std::memcpy(d, &fallback, 8);
  // Equal as numbers (0.0 and -0.0 alike; a NaN never): the default stands.
  if (value == fallback) {
    write_2bits(0);
  } else if (std::memcmp(v + 4, d + 4, 4) == 0) {
    write_2bits(1);
    write_bytes(v, 4);
  } else if (std::memcmp(v + 6, d + 6, 2) == 0) {
    write_2bits(2);
    write_bytes(v + 4, 2);
    write_bytes(v, 4);
  } else {
    write_2bits(3);
    write_bytes(v, 8);
  }
}

void BitWriter::write_2raw_double(const Vector2& v) {
  write_raw_double(v.x);
  write_raw_double(v.y);
}

void BitWriter::write_3bit_double(const Vector3& v) {
  write_bit_double(v.x);
  write_bit_double(v.y);
  write_bit_double(v.z);
}

void BitWriter::write_extrusion(const Vector3& v) {
  if (version_ >= DwgVersion::AC1015) {
    const bool common = v.x == 0.0 && v.y == 0.0 && v.z == 1.0;
    write_bit(common);
    if (common) return;
  }
  write_3bit_double(v);
}

void BitWriter::write_thickness(double value) {
  if (version_ >= DwgVersion::AC1015) {
    write_bit(value == 0.0);
    if (value == 0.0) return;
  }
  write_bit_double(value);
}

// Seven bits to a byte, lowest group first, the high bit set while more follow: 300 gives AC 02.
// Zero still writes one byte.
void BitWriter::write_modular_char(std::uint64_t value) {
  do {
    const auto b = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
    write_byte(value != 0 ? static_cast<std::uint8_t>(b | 0x80) : b);
  } while (value != 0);
}

void BitWriter::write_modular_short(std::uint64_t value) {
  do {
    auto w = static_cast<std::uint16_t>(value & 0x7FFF);
    value >>= 15;
    if (value != 0) w = static_cast<std::uint16_t>(w | 0x8000);
    write_raw_short(w);
  } while (value != 0);
}

// The first byte holds the code in its high half and the byte count in its low half; the value
// follows with its highest byte first, unlike the raw integers. Code 5 with 0x1F3 gives 52 01 F3,
// and a zero value is the first byte alone.
void BitWriter::write_handle(std::uint8_t code, std::uint64_t value) {
  unsigned n = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (((value >> (8 * i)) & 0xFF) != 0) n = i + 1;
  }
  write_byte(static_cast<std::uint8_t>(((code & 0x0F) << 4) | n));
  for (unsigned i = n; i > 0; --i) write_byte(static_cast<std::uint8_t>(value >> (8 * (i - 1))));
}

void BitWriter::write_relative_handle(std::uint64_t reference, std::uint64_t target) {
  // The neighbouring handles need no value bytes. From 0x30, 0x31 is code 6 alone, while 0x35 is
  // code 0xA with 5, bytes A1 05.
  if (target == reference + 1) {
    write_handle(0x6, 0);
  } else if (reference > 0 && target == reference - 1) {
    write_handle(0x8, 0);
  } else if (target >= reference) {
    write_handle(0xA, target - reference);
  } else {
    write_handle(0xC, reference - target);
  }
}

std::int32_t saturate_int32(double value) {
  // The checks come before the cast because converting a NaN or an out-of-range double to an
  // integer is undefined.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

namespace {

// The encoding of the longest run of whole characters from the start of `text` that
// fits in `limit` bytes: a cut inside a double-byte character or a "\U+" escape
// would leave bytes that read back as other characters.
std::string encoded_prefix(std::string_view text, io::dxf::code_page::CodePage page, std::size_t limit) {
  std::vector<std::size_t> ends;  // the byte after each character of the UTF-8 text
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
  }
  std::string best;
  std::size_t lo = 0, hi = ends.size();  // the first `lo` characters fit; more than `hi` do not
  while (lo < hi) {
    // Rounding up makes mid greater than lo, so the loop ends even when the two bounds are one
    // apart. The search relies on a longer prefix never encoding to fewer bytes.
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    std::string bytes = io::dxf::code_page::encode_text(text.substr(0, ends[mid - 1]), page);
    if (bytes.size() <= limit) {
      lo = mid;
      best = std::move(bytes);
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

}  // namespace

void BitWriter::write_text(std::string_view text) {
  // Redirected before anything else, so the other writer's version and code page decide the form.
  if (text_stream_ != nullptr) {
    text_stream_->write_text(text);
    return;
  }
  if (text.empty()) {
    write_bit_short(0);
    return;
  }
  if (version_ >= DwgVersion::AC1021) {
    std::u16string units = lumetra::base::Utf8ToUtf16(std::string(text));
    // The count goes out as a signed bit short, so 0x7FFF is the largest it can hold.
    if (units.size() > 0x7FFF) {
      // Cut at the count's limit, never between the two halves of a character.
      units.resize(0x7FFF);
      if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
    }
    write_bit_short(static_cast<std::int16_t>(units.size()));
    for (char16_t u : units) write_raw_short(static_cast<std::uint16_t>(u));
    return;
  }
  std::string bytes = io::dxf::code_page::encode_text(text, code_page_);
  if (bytes.size() > 0x7FFF) bytes = encoded_prefix(text, code_page_, 0x7FFF);
  write_bit_short(static_cast<std::int16_t>(bytes.size()));
  write_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::uint32_t color_value(const Color& color) { return color.color_word(); }

void BitWriter::write_color(const Color& color, const std::optional<std::string>& color_name,
                            const std::optional<std::string>& book_name) {
  if (version_ < DwgVersion::AC1018) {
    write_bit_short(color.to_aci());
    return;
  }
  write_bit_short(0);
  write_bit_long(static_cast<std::int32_t>(color_value(color)));
  // Bit 1 announces the colour's name and bit 2 the book's. This byte stays in this stream even
  // when write_text sends the names to the text stream.
  write_byte(static_cast<std::uint8_t>((color_name ? 1 : 0) | (book_name ? 2 : 0)));
  if (color_name) write_text(*color_name);
  if (book_name) write_text(*book_name);
}

void BitWriter::write_en_color(const Color& color, const Transparency& transparency, bool book) {
  if (version_ < DwgVersion::AC1018) {
    write_bit_short(color.to_aci());
    return;
  }
  const std::uint16_t t = transparency.kind != TransparencyKind::ByLayer ? 0x2000 : 0;
  std::uint16_t flags = 0;
  if (color.kind == ColorKind::Rgb && !book) {
    flags = 0x8000;
  } else {
    flags = static_cast<std::uint16_t>(color.to_aci());
    if (book) flags = static_cast<std::uint16_t>(flags | 0xC000);
  }
  write_bit_short(static_cast<std::int16_t>(flags | t));
  // Tested before the transparency bit is merged in. A book colour has 0xC000 and its index here,
  // so no colour value follows it.
  if (flags == 0x8000) write_bit_long(static_cast<std::int32_t>(color_value(color)));
  if (t != 0) {
    write_bit_long(static_cast<std::int32_t>(transparency.kind == TransparencyKind::ByBlock
                                                 ? 0x01000000u
                                                 : 0x02000000u | static_cast<std::uint8_t>(255 - transparency.value)));
  }
}

void BitWriter::write_object_type(std::uint16_t type) {
  if (version_ < DwgVersion::AC1024) {
    write_bit_short(static_cast<std::int16_t>(type));
  } else if (type < 256) {
    write_2bits(0);
    // From AC1024 on, types 0x1F0 to 0x2EF also fit one byte as an offset: 500 is code 1 and the
    // byte 4.
    write_byte(static_cast<std::uint8_t>(type));
  } else if (type >= 0x1F0 && type < 0x1F0 + 256) {
    write_2bits(1);
    write_byte(static_cast<std::uint8_t>(type - 0x1F0));
  } else {
    write_2bits(2);
    write_raw_short(type);
  }
}

// The source must hold every byte the bit count touches: 19 bits take two whole bytes and the top
// three bits of the third. With no bits left over, the byte after the whole ones is not read.
void BitWriter::append_bits(const std::vector<std::uint8_t>& bytes, std::uint64_t bits) {
  const std::size_t whole = static_cast<std::size_t>(bits / 8);
  write_bytes(bytes.data(), whole);
  const unsigned rest = static_cast<unsigned>(bits % 8);
  for (unsigned i = 0; i < rest; ++i) write_bit((bytes[whole] & (0x80u >> i)) != 0);
}

void BitWriter::flush() {
  if (bit_ == 0) return;
  store(pending_, true);
  ++cursor_;
  bit_ = 0;
  pending_ = 0;
}

void BitWriter::set_position_in_bits(std::uint64_t position) {
  // The started byte is saved before leaving, or its bits would be lost.
  if (bit_ != 0) store(pending_, true);
  cursor_ = static_cast<std::size_t>(position / 8);
  bit_ = static_cast<unsigned>(position % 8);
  pending_ = 0;
  if (bit_ != 0 && cursor_ < buffer_.size()) {
    // Reloads the bits ahead of the new position, since the next store of this byte writes them
    // again. This also lets a caller return to a saved end in mid-byte and carry on.
    pending_ = static_cast<std::uint8_t>(buffer_[cursor_] & ~(0xFFu >> bit_));
  }
  if (cursor_ > buffer_.size()) buffer_.resize(cursor_, 0);
}

}  // namespace dwgforge::io::dwg
