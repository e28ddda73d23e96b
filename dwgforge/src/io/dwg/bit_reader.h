// The bit-level reader of DWG object data, header variables and classes. Values are
// packed without byte alignment; every read past the end (or past the end bit set by
// the caller) records one first error and yields zeros from then on, so a damaged
// record never reads outside its bytes and the caller checks first_error() once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/dxf/code_page.h"
#include "model/color.h"
#include "model/dwg_version.h"
#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge::io::dwg {

// A handle reference as stored: its code (pointer kind or relative step) and value.
struct HandleRef {
  std::uint8_t code = 0;
  std::uint64_t value = 0;
  // The absolute handle; codes 6, 8, 0xA and 0xC are steps from the reference.
  Handle absolute(Handle reference) const;
};

// The colour of a CMC value from AC1018 on: 0xC0000000 by layer, 0xC8000000 none, an
// index in the low byte when bit 24 is set (0 by block), else RGB in the low bytes.
Color cmc_value_color(std::uint32_t value);

class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size, DwgVersion version);

  DwgVersion version() const { return version_; }
  // The bytes the reader reads, from the first.
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::uint64_t position() const { return bit_; }
  std::uint64_t end_bit() const { return end_bit_; }
  // The bits left before the end bit; none once a failure is recorded.
  std::uint64_t remaining() const { return !error_ && end_bit_ > bit_ ? end_bit_ - bit_ : 0; }
  // The bits left before the end of the data, past the end bit too (a record's other
  // streams follow its main data); none once a failure is recorded.
  std::uint64_t data_remaining() const {
    const std::uint64_t end = static_cast<std::uint64_t>(size_) * 8;
    return !error_ && end > bit_ ? end - bit_ : 0;
  }
  // Moves to a bit position within the data (the end bit does not limit it);
  // anything else records an error.
  void seek_bit(std::uint64_t position);
  // Narrows the readable range (never beyond the data).
  void set_end_bit(std::uint64_t end);
  bool ensure_bits(std::uint64_t n);
  const std::optional<std::string>& first_error() const { return error_; }
  bool failed() const { return error_.has_value(); }
  void fail(std::string message);

  bool read_bit();
  std::uint8_t read_2bits();
  std::uint8_t read_byte();
  std::uint16_t read_raw_short();
  std::uint32_t read_raw_long();
  double read_raw_double();
  std::int16_t read_bitshort();
  std::int32_t read_bitlong();
  std::uint64_t read_bitlonglong();
  double read_bitdouble();
  double read_default_double(double fallback);
  Vector2 read_2rd();
  Vector3 read_3bd();
  Vector3 read_extrusion();
  double read_thickness();
  std::uint64_t read_modular_char();
  std::int64_t read_signed_modular_char();
  std::uint64_t read_modular_short();
  std::uint16_t read_object_type();
  HandleRef read_handle();
  void read_bytes(std::uint8_t* out, std::size_t n);
  void skip_bits(std::uint64_t n);

  // Texts: 8-bit in the code page before AC1021, UTF-16 after; from the string
  // stream when one is set. A length of 0 or below is the empty text; NUL characters
  // are dropped wherever they stand.
  void set_code_page(io::dxf::code_page::CodePage page) { code_page_ = page; }
  std::string read_text();
  // The same text with its NUL characters kept, for readers that cut a name at its
  // first control character.
  std::string read_text_with_nuls();
  // The text as it stands in the main data (a bit-short length, then the code-page
  // bytes or, from AC1021, the UTF-16 units), for data from AC1021 on whose texts
  // have no string stream of their own.
  std::string read_main_text() { return read_text_at_main(false); }
  // The string stream of an AC1021+ record whose data ends at the given bit: found
  // from its trailing flag and size. Without one, texts read as empty. False
  // when the flag announces a stream whose size does not fit before it, or when
  // the flag itself stands past the end bit (no stream is set then).
  bool set_string_stream(std::uint64_t data_end_bit);
  bool has_string_stream() const { return text_bit_.has_value(); }
  // One bit read where the next text would be read in the string stream (the stream
  // moves on by it); false without a string stream.
  bool read_text_stream_bit();
  // Where the string stream begins, the end of the main data before it.
  std::optional<std::uint64_t> string_stream_start() const { return text_start_; }
  // The bits of the string stream not read yet; none without one or once a failure
  // is recorded.
  std::uint64_t string_stream_remaining() const {
    return !error_ && text_bit_ && text_end_ > *text_bit_ ? text_end_ - *text_bit_ : 0;
  }
  // The bits of the string stream not read yet, most significant first, in
  // ceil(bits / 8) bytes; the stream is used up. None without a string stream.
  std::vector<std::uint8_t> take_string_stream_bits(std::uint64_t& bits);
  // 8-bit text of the releases before AC1021 in the reader's code page, its escapes
  // resolved, as a text read from the stream would come back.
  std::string decode_text_bytes(const std::string& bytes) const;
  // The text with its "\M+" (code-page double byte) and then "\U+" escapes resolved;
  // a text without either comes back as it is.
  static std::string decode_text_escapes(std::string text);

 private:
  std::uint64_t read_bits_value(unsigned n);
  void read_byte_run(std::uint8_t* out, std::size_t n);
  std::string read_text_at_main(bool keep_nul);
  std::string read_text_kept(bool keep_nul);

  const std::uint8_t* data_;
  std::size_t size_;
  DwgVersion version_;
  std::uint64_t bit_ = 0;
  std::uint64_t end_bit_ = 0;
  std::optional<std::string> error_;
  io::dxf::code_page::CodePage code_page_{};
  std::optional<std::uint64_t> text_bit_;  // the read position in the string stream
  std::uint64_t text_end_ = 0;
  std::optional<std::uint64_t> text_start_;
};

// The colour of an entity's common data with its transparency: the index alone before
// AC1018; from AC1018 a flags word with the index, then the colour value (0x8000) and
// the transparency (0x2000). `book` is set when a colour-book handle follows.
struct EntityColor {
  Color color;
  Transparency transparency;
  bool book = false;
};
EntityColor read_entity_color(BitReader& r);

}  // namespace dwgforge::io::dwg
