// The group-pair stream every DXF reader pulls from: one interface over the text and
// binary tokenizers, and the recording wrapper that gives readers a stack of pushed-
// back pairs and records a record's extended-data pairs and first handle text.
// open_dxf_stream tells binary from text DXF and always hands out the wrapper.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "io/dxf/code_page.h"
#include "io/dxf/reader/dxf_pair.h"
#include "model/cad_error.h"

namespace dwgforge::io::dxf {

// How later text values are decoded: UTF-8 (invalid bytes become U+FFFD) or a page.
struct TextEncoding {
  bool utf8 = true;
  code_page::CodePage page{};
  static TextEncoding utf8_text() { return {}; }
  static TextEncoding of(code_page::CodePage p) { return {false, p}; }
};

// Where the current pair stands and which record it belongs to.
struct ReadContext {
  std::optional<std::uint64_t> offset;  // byte offset of the pair's code
  std::optional<std::uint64_t> line;    // 1-based code line, text DXF only
  std::optional<Handle> handle;         // from code 5 (not in DIMSTYLE) or 105
  std::optional<std::string> object_name;  // text of the last code-0 pair
};

// One read: a pair, the end of the data (no pair, no error), or an error.
struct PairRead {
  std::optional<DxfPair> pair;
  std::optional<CadError> error;
};
// One peek: the next code, the end (none), or an error.
struct CodePeek {
  std::optional<std::int32_t> code;
  std::optional<CadError> error;
};
// Success is an empty optional.
using DxfStatus = std::optional<CadError>;

class DxfStreamReader {
 public:
  virtual ~DxfStreamReader() = default;
  // A pushed-back pair first, else the next pair of the data.
  virtual PairRead read_pair() = 0;
  virtual CodePeek peek_code() = 0;
  virtual void push_back(DxfPair pair) = 0;
  virtual DxfStatus rewind() = 0;
  virtual void set_encoding(TextEncoding encoding) = 0;
  virtual ReadContext context() const = 0;
  // Recording (wrapper only): extended-data pairs and the first 5/105 handle text.
  virtual void set_recording(bool on) = 0;
  virtual std::pair<std::optional<std::string>, std::vector<DxfPair>> take_recorded() = 0;
};

// The next pair of the record being read: no pair at the end of the data or at the
// next code 0, which is given back for the record that follows. With
// `extended_data_ends` a code of 1000 or more ends the record too (and is given back).
PairRead read_record_pair(DxfStreamReader& reader, bool extended_data_ends = false);
// The next pair when it has `code`; a pair of another code is given back (no pair).
PairRead read_pair_if(DxfStreamReader& reader, std::int32_t code);

// The 22-byte sentinel that opens binary DXF.
inline constexpr std::string_view kBinaryDxfSentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

// Text DXF over bytes held by the caller (they must outlive the reader).
std::unique_ptr<DxfStreamReader> make_text_reader(std::string_view data);
// Binary DXF positioned after the sentinel; one_byte_codes as open_dxf_stream decides.
std::unique_ptr<DxfStreamReader> make_binary_reader(std::string_view data, bool one_byte_codes);
// The recording wrapper around any reader.
std::unique_ptr<DxfStreamReader> make_recording_reader(std::unique_ptr<DxfStreamReader> inner);

// What read_dxf_document consumes.
struct DxfStream {
  std::optional<std::string> code_page_name;
  bool tolerant = false;
  std::optional<std::string> source_text;
  std::unique_ptr<DxfStreamReader> reader;
  std::uint64_t capacity_hint = 16;
  // The bytes the reader reads from, when the stream owns them.
  std::shared_ptr<const std::string> bytes;
};

// Binary when the data begins with "AutoCAD Binary DXF" (then the whole sentinel and
// two more bytes must follow), else text. Takes a copy of the bytes.
std::variant<DxfStream, CadError> open_dxf_stream(std::string bytes);
// The same over bytes held by the caller, which must outlive the stream: no copy, for
// inputs of hundreds of megabytes that the caller already holds.
std::variant<DxfStream, CadError> open_dxf_stream_over(std::string_view bytes);

// "\M+" then "\U+" escapes decoded; has_text_escapes tells whether there are any.
bool has_text_escapes(std::string_view text);
std::string decode_text_escapes(std::string_view text);

}  // namespace dwgforge::io::dxf
