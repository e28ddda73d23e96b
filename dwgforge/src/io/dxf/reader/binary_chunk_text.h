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
// only when the one before it was. `next(code)` gives the next pair when it has that
// code (taken), a null pointer when the next pair has another code or the data ended
// (nothing taken), or a read error, which is passed on. The mode is an integer within
// 16 bits (its low byte; 0 when it does not fit) or a Bool, the factor a real (0.0
// for another kind) and the value an integer within signed 32 bits or a Bool.
template <class Next>
std::variant<ModeFactorValue, CadError> take_mode_factor_value(Next&& next, std::int32_t mode_code,
                                                               std::int32_t factor_code, std::int32_t value_code) {
  ModeFactorValue out;
  std::variant<const DxfPair*, CadError> m = next(mode_code);
  if (auto* e = std::get_if<CadError>(&m)) return *e;
  if (const DxfPair* p = std::get<const DxfPair*>(m)) {
    if (p->kind == DxfValueKind::Integer) {
      out.mode = p->integer >= INT16_MIN && p->integer <= INT16_MAX ? static_cast<std::uint8_t>(p->integer & 0xFF) : 0;
    } else if (p->kind == DxfValueKind::Bool) {
      out.mode = p->boolean ? 1 : 0;
    }
  } else {
    return out;
  }
  std::variant<const DxfPair*, CadError> f = next(factor_code);
  if (auto* e = std::get_if<CadError>(&f)) return *e;
  const DxfPair* factor = std::get<const DxfPair*>(f);
  if (factor == nullptr) return out;
  out.factor = factor->kind == DxfValueKind::Real ? factor->real : 0.0;
  if (out.mode != 1) return out;
  std::variant<const DxfPair*, CadError> v = next(value_code);
  if (auto* e = std::get_if<CadError>(&v)) return *e;
  const DxfPair* value = std::get<const DxfPair*>(v);
  if (value == nullptr) return out;
  if (value->kind == DxfValueKind::Integer && value->integer >= INT32_MIN && value->integer <= INT32_MAX) {
    out.value = static_cast<std::int32_t>(value->integer);
  } else if (value->kind == DxfValueKind::Bool) {
    out.value = value->boolean ? 1 : 0;
  }
  return out;
}

// The same three pairs read from the stream; the first pair of another code is pushed
// back.
std::variant<ModeFactorValue, CadError> read_mode_factor_value(DxfStreamReader& reader, std::int32_t mode_code,
                                                               std::int32_t factor_code, std::int32_t value_code);

}  // namespace dwgforge::io::dxf
