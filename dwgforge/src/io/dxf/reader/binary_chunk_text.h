// Two small readers below the level of an object's gathered pairs: the decoder of the
// hexadecimal text of an extended-data binary chunk (group 1004), and the reader of
// an optional run of three consecutive pairs (a mode, a factor and a value).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

// The text cut into chunks of two bytes (the last one alone when the length is odd);
// each chunk is an optional "+" and one or two hexadecimal digits, and a chunk that
// is not is skipped.
struct BinaryChunkDecoder {
  std::string_view text;
  std::size_t position = 0;
  std::size_t remaining = 0;
  explicit BinaryChunkDecoder(std::string_view t) : text(t), remaining((t.size() + 1) / 2) {}
};
// The next byte; none once the chunks are exhausted.
std::optional<std::uint8_t> next_binary_chunk_byte(BinaryChunkDecoder& state);

struct ModeFactorValue {
  std::uint8_t mode = 0;
  double factor = 1.0;
  std::optional<std::int32_t> value;
  bool operator==(const ModeFactorValue&) const = default;
};

// Mode (code a), factor (code b) and, for mode 1 only, value (code c), each present
// only when the one before it was; the first pair of another code is pushed back.
// Stream errors are passed on.
std::variant<ModeFactorValue, CadError> read_mode_factor_value(DxfStreamReader& reader, std::int32_t mode_code,
                                                               std::int32_t factor_code, std::int32_t value_code);

}  // namespace dwgforge::io::dxf
