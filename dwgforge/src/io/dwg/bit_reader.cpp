#include "io/dwg/bit_reader.h"

#include <cstring>

#include "base/text.h"

namespace dwgforge::io::dwg {

Handle HandleRef::absolute(Handle reference) const {
  switch (code) {
    case 0x6: return reference + 1;
    case 0x8: return reference - 1;
    case 0xA: return reference + value;
    case 0xC: return reference - value;
    case 0x7: case 0x9: case 0xB: case 0xD: case 0xE: case 0xF: return 0;
    default: return value;
  }
}

Color cmc_value_color(std::uint32_t value) {
  if (value == 0xC0000000u) return Color::by_layer();
  if (value == 0xC8000000u) return Color::none();
  // Bit 24 marks an index in the low byte; without it the low three bytes are RGB.
  if ((value & 0x01000000u) != 0) {
    const auto index = static_cast<std::uint8_t>(value);
    return index == 0 ? Color::by_block() : Color::from_index(index);
  }
  return Color::rgb(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value));
}

BitReader::BitReader(const std::uint8_t* data, std::size_t size, DwgVersion version)
    : data_(data), size_(size), version_(version), end_bit_(static_cast<std::uint64_t>(size) * 8) {}

void BitReader::fail(std::string message) {
  if (!error_) error_ = std::move(message);
}

void BitReader::seek_bit(std::uint64_t position) {
  // The end bit limits reads, not seeks: a reader may stand anywhere in its data.
  if (position > static_cast<std::uint64_t>(size_) * 8) {
    fail("DWG bit seek exceeds input data");
    return;
  }
  bit_ = position;
}

void BitReader::set_end_bit(std::uint64_t end) {
  const std::uint64_t limit = static_cast<std::uint64_t>(size_) * 8;
  end_bit_ = end < limit ? end : limit;
}

namespace {

// Kept out of the readers' path: only a damaged stream builds the text.
[[gnu::noinline, gnu::cold]] std::string truncated_text(std::uint64_t bit, std::uint64_t requested,
                                                        std::uint64_t remain) {
  return "Truncated DWG stream at bit " + std::to_string(bit) + ": requested " + std::to_string(requested) +
         " bits, " + std::to_string(remain) + " remain";
}

}  // namespace

bool BitReader::ensure_bits(std::uint64_t n) {
  if (error_) return false;
  if (n <= remaining()) [[likely]] return true;
  // The reader never loads a byte past its data: a read that finds fewer bits than
  // it needs names where it stood, what it asked and what was left.
  fail(truncated_text(bit_, n, remaining()));
  return false;
}

std::uint64_t BitReader::read_bits_value(unsigned n) {
  // Most significant bit first, as the format packs them.
  if (!ensure_bits(n)) return 0;
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    const std::uint8_t byte = data_[bit_ >> 3];
    v = (v << 1) | ((byte >> (7 - (bit_ & 7))) & 1u);
    ++bit_;
  }
  return v;
}

bool BitReader::read_bit() { return read_bits_value(1) != 0; }
std::uint8_t BitReader::read_2bits() { return static_cast<std::uint8_t>(read_bits_value(2)); }

std::uint8_t BitReader::read_byte() {
  if (!ensure_bits(8)) return 0;
  const unsigned shift = bit_ & 7;
  const std::size_t at = bit_ >> 3;
  std::uint8_t v = data_[at];
  if (shift != 0) v = static_cast<std::uint8_t>((v << shift) | (data_[at + 1] >> (8 - shift)));
  bit_ += 8;
  return v;
}

void BitReader::read_bytes(std::uint8_t* out, std::size_t n) {
  if (n == 0) return;
  // A length whose bits do not fit a 64-bit count is refused before it is multiplied.
  if (static_cast<std::uint64_t>(n) > (std::uint64_t{1} << 61) - 1) {
    fail("DWG byte length overflows stream bounds");
    return;
  }
  if (!ensure_bits(static_cast<std::uint64_t>(n) * 8)) {
    std::memset(out, 0, n);
    return;
  }
  if ((bit_ & 7) == 0) {
    std::memcpy(out, data_ + (bit_ >> 3), n);
    bit_ += static_cast<std::uint64_t>(n) * 8;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = read_byte();
}

void BitReader::skip_bits(std::uint64_t n) {
  if (ensure_bits(n)) bit_ += n;
}

// Raw values are runs of bytes, each read on its own: a value the data cut keeps the
// bytes before the cut, the rest read as zero, and the failure names the byte that
// did not fit.
void BitReader::read_byte_run(std::uint8_t* out, std::size_t n) {
  if (remaining() >= static_cast<std::uint64_t>(n) * 8) [[likely]] {
    read_bytes(out, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = read_byte();
}

std::uint16_t BitReader::read_raw_short() {
  const std::uint8_t lo = read_byte();
  return static_cast<std::uint16_t>(lo | (read_byte() << 8));
}

std::uint32_t BitReader::read_raw_long() {
  const std::uint32_t lo = read_raw_short();
  return lo | (static_cast<std::uint32_t>(read_raw_short()) << 16);
}

double BitReader::read_raw_double() {
  std::uint8_t b[8];
  read_byte_run(b, 8);
  double d;
  std::memcpy(&d, b, 8);
  return d;
}

std::int16_t BitReader::read_bitshort() {
  switch (read_2bits()) {
    case 0: return static_cast<std::int16_t>(read_raw_short());
    case 1: return read_byte();
    case 2: return 0;
    default: return 256;
  }
}

std::int32_t BitReader::read_bitlong() {
  switch (read_2bits()) {
    case 0: return static_cast<std::int32_t>(read_raw_long());
    case 1: return read_byte();
    default: return 0;
  }
}

std::uint64_t BitReader::read_bitlonglong() {
  const unsigned n = static_cast<unsigned>(read_bits_value(3));
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(read_byte()) << (8 * i);
  return v;
}

double BitReader::read_bitdouble() {
  switch (read_2bits()) {
    case 0: return read_raw_double();
    case 1: return 1.0;
    default: return 0.0;  // codes 2 and 3
  }
}

double BitReader::read_default_double(double fallback) {
  std::uint8_t b[8];
  std::memcpy(b, &fallback, 8);
  switch (read_2bits()) {
    case 0: return fallback;
    case 1: read_byte_run(b, 4); break;
    case 2:
      read_byte_run(b + 4, 2);
      read_byte_run(b, 4);
      break;
    default: return read_raw_double();
  }
  double d;
  std::memcpy(&d, b, 8);
  return d;
}

Vector2 BitReader::read_2rd() {
  const double x = read_raw_double();
  return {x, read_raw_double()};
}

Vector3 BitReader::read_3bd() {
  const double x = read_bitdouble();
  const double y = read_bitdouble();
  return {x, y, read_bitdouble()};
}

Vector3 BitReader::read_extrusion() {
  if (version_ >= DwgVersion::AC1015 && read_bit()) return {0.0, 0.0, 1.0};
  return read_3bd();
}

double BitReader::read_thickness() {
  if (version_ >= DwgVersion::AC1015 && read_bit()) return 0.0;
  return read_bitdouble();
}

std::uint64_t BitReader::read_modular_char() {
  std::uint64_t v = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    const std::uint8_t b = read_byte();
    // The tenth byte has room for bit 63 alone.
    if (shift == 63 && (b & 0x7E) != 0 && !failed()) break;
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0 || failed()) return v;
  }
  fail("DWG modular number exceeds 64 bits");
  return 0;
}

std::int64_t BitReader::read_signed_modular_char() {
  std::uint64_t v = 0;
  for (unsigned shift = 0; shift < 63; shift += 7) {
    const std::uint8_t b = read_byte();
    if ((b & 0x80) == 0 || failed()) {
      v |= static_cast<std::uint64_t>(b & 0x3F) << shift;
      const auto magnitude = static_cast<std::int64_t>(v);
      return (b & 0x40) != 0 ? -magnitude : magnitude;
    }
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
  }
  fail("DWG modular number exceeds 64 bits");
  return 0;
}

std::uint64_t BitReader::read_modular_short() {
  std::uint64_t v = 0;
  for (unsigned shift = 0; shift < 60; shift += 15) {
    const std::uint16_t w = read_raw_short();
    v |= static_cast<std::uint64_t>(w & 0x7FFF) << shift;
    if ((w & 0x8000) == 0 || failed()) return v;
  }
  // A fifth word holds bits 60 to 63 and ends the number; one that announces a sixth
  // word is cut short when the data end there, and too long otherwise.
  const std::uint16_t last = read_raw_short();
  if (failed()) return v;
  if ((last & 0x8000) != 0 && remaining() < 16) {
    ensure_bits(16);
    return 0;
  }
  if ((last & 0xFFF0) != 0) {
    fail("DWG modular number exceeds 64 bits");
    return 0;
  }
  return v | static_cast<std::uint64_t>(last) << 60;
}

std::uint16_t BitReader::read_object_type() {
  if (version_ < DwgVersion::AC1024) return static_cast<std::uint16_t>(read_bitshort());
  switch (read_2bits()) {
    case 0: return read_byte();
    case 1: return static_cast<std::uint16_t>(read_byte() + 0x1F0);
    default: return read_raw_short();
  }
}

HandleRef BitReader::read_handle() {
  const std::uint8_t head = read_byte();
  HandleRef h;
  h.code = head >> 4;
  // Codes 0-5 (absolute) and 0xA, 0xC (an offset) carry counter bytes; 6 and 8 step
  // by one from the reference, and the other codes name nothing.
  if (h.code > 5 && h.code != 0xA && h.code != 0xC) return h;
  const unsigned count = head & 0x0F;
  if (count > 8) {
    fail("DWG handle exceeds 64 bits");
    return {};
  }
  for (unsigned i = 0; i < count; ++i) h.value = (h.value << 8) | read_byte();
  return h;
}

bool BitReader::set_string_stream(std::uint64_t data_end_bit) {
  text_bit_.reset();
  text_start_.reset();
  if (data_end_bit < 1) return true;
  // A flag bit at or past the end bit belongs to no data: the stated size is wrong.
  if (data_end_bit > end_bit_) return false;
  const std::uint64_t saved = bit_;
  std::uint64_t at = data_end_bit - 1;
  bit_ = at;
  const bool present = read_bit();
  bool valid = !present;
  if (present && at >= 16) {
    at -= 16;
    bit_ = at;
    std::uint64_t size = read_raw_short();
    if ((size & 0x8000) != 0 && at >= 16) {
      at -= 16;
      bit_ = at;
      const std::uint64_t high = read_raw_short();
      size = (size & 0x7FFF) | (high << 15);
    }
    if (size <= at && !failed()) {
      text_bit_ = at - size;
      text_start_ = text_bit_;
      text_end_ = at;
      valid = true;
    }
  }
  bit_ = saved;
  return valid;
}

bool BitReader::read_text_stream_bit() {
  if (!text_bit_) return false;
  const std::uint64_t saved_bit = bit_;
  const std::uint64_t saved_end = end_bit_;
  bit_ = *text_bit_;
  end_bit_ = text_end_;
  const bool bit = read_bit();
  text_bit_ = bit_;
  bit_ = saved_bit;
  end_bit_ = saved_end;
  return bit;
}

std::vector<std::uint8_t> BitReader::take_string_stream_bits(std::uint64_t& bits) {
  bits = 0;
  if (!text_bit_ || *text_bit_ >= text_end_ || text_end_ > static_cast<std::uint64_t>(size_) * 8) return {};
  bits = text_end_ - *text_bit_;
  std::vector<std::uint8_t> out(static_cast<std::size_t>((bits + 7) / 8), 0);
  // Copied from the data itself: the string stream lies inside it (its frame was
  // checked when it was found), and a main stream that ran out earlier leaves the
  // stream's own bits as they are, not zeros.
  for (std::uint64_t i = 0; i < bits; ++i) {
    const std::uint64_t at = *text_bit_ + i;
    if (((data_[at >> 3] >> (7 - (at & 7))) & 1u) != 0) {
      out[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    }
  }
  text_bit_ = text_end_;
  return out;
}

std::string BitReader::read_text_at_main(bool keep_nul) {
  // The length is a signed count: zero and negative lengths are the empty text.
  const std::int16_t signed_length = read_bitshort();
  if (signed_length <= 0) return {};
  const auto length = static_cast<std::uint16_t>(signed_length);
  // NUL characters pad texts anywhere in them, not only at their end.
  if (version_ >= DwgVersion::AC1021) {
    if (!ensure_bits(static_cast<std::uint64_t>(length) * 16)) return {};
    std::u16string units(length, u'\0');
    for (auto& u : units) u = read_raw_short();
    if (!keep_nul) std::erase(units, u'\0');
    return decode_text_escapes(lumetra::base::Utf16ToUtf8(units));
  }
  if (!ensure_bits(static_cast<std::uint64_t>(length) * 8)) return {};
  std::string bytes(length, '\0');
  read_bytes(reinterpret_cast<std::uint8_t*>(bytes.data()), length);
  std::string text = io::dxf::code_page::decode_bytes(code_page_, bytes).text;
  if (!keep_nul) std::erase(text, '\0');
  return decode_text_escapes(std::move(text));
}

std::string BitReader::decode_text_escapes(std::string text) {
  if (text.find("\\M+") == std::string::npos && text.find("\\U+") == std::string::npos) return text;
  return io::dxf::code_page::decode_unicode_escapes(io::dxf::code_page::decode_mbcs_escapes(text));
}

std::string BitReader::decode_text_bytes(const std::string& bytes) const {
  // Characters outside the code page are stored as escapes; they come back whole.
  return decode_text_escapes(io::dxf::code_page::decode_bytes(code_page_, bytes).text);
}

std::string BitReader::read_text() { return read_text_kept(false); }

std::string BitReader::read_text_with_nuls() { return read_text_kept(true); }

std::string BitReader::read_text_kept(bool keep_nul) {
  // From AC1021 texts stand in the string stream; without one they read as empty.
  if (version_ < DwgVersion::AC1021) return read_text_at_main(keep_nul);
  if (!text_bit_) return {};
  // Texts of AC1021+ records sit in the string stream at the end of the data.
  const std::uint64_t saved_bit = bit_;
  const std::uint64_t saved_end = end_bit_;
  bit_ = *text_bit_;
  end_bit_ = text_end_;
  // A text the string stream does not hold reads as empty; the record goes on.
  std::string text;
  if (remaining() >= 2) {
    const std::optional<std::string> before = error_;
    text = read_text_at_main(keep_nul);
    if (!before && error_) {
      error_.reset();
      text.clear();
      bit_ = text_end_;
    }
  }
  text_bit_ = bit_;
  bit_ = saved_bit;
  end_bit_ = saved_end;
  return text;
}

EntityColor read_entity_color(BitReader& r) {
  EntityColor out;
  if (r.version() < DwgVersion::AC1018) {
    out.color = Color::from_aci(r.read_bitshort());
    return out;
  }
  // 0 is ByBlock with nothing after it; a book colour names its index here and its
  // book by handle; else 0x8000 brings the colour value.
  const auto raw = static_cast<std::uint16_t>(r.read_bitshort());
  auto indexed = [](std::uint16_t w) { return Color::from_aci(static_cast<std::int16_t>(w & 0xFFF)); };
  out.book = (raw & 0x4000) != 0;
  if (raw == 0) {
    out.color = Color::from_aci(0);
  } else if (out.book) {
    out.color = indexed(raw);
  } else if ((raw & 0x8000) != 0) {
    const auto v = static_cast<std::uint32_t>(r.read_bitlong());
    if (v == 0xC0000000u) {
      out.color = Color::from_aci(256);
    } else if ((v & 0x01000000u) != 0) {
      out.color = Color::from_aci(static_cast<std::int16_t>(v & 0xFF));
    } else {
      out.color = Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v));
    }
  } else {
    out.color = indexed(raw);
  }
  if (raw != 0 && (raw & 0x2000) != 0) {
    // 1 ByBlock, 2 and 3 an alpha in the low byte, anything else ByLayer.
    const auto t = static_cast<std::uint32_t>(r.read_bitlong());
    const std::uint32_t kind = t >> 24;
    if (kind == 1) {
      out.transparency = {TransparencyKind::ByBlock, 0};
    } else if (kind == 2 || kind == 3) {
      out.transparency = {TransparencyKind::Explicit, static_cast<std::uint8_t>(255 - (t & 0xFF))};
    }
  }
  return out;
}

}  // namespace dwgforge::io::dwg
