/*
 * Decodes hexadecimal text one byte per call, and reads an optional run of three pairs from a
 * stream, taking each pair only when its code matches.
 */
#include "io/dxf/reader/binary_chunk_text.h"

namespace dwgforge::io::dxf {

std::optional<std::uint8_t> next_binary_chunk_byte(BinaryChunkDecoder& s) {
  while (s.remaining > 0) {
    std::string_view chunk = s.position < s.text.size() ? s.text.substr(s.position, 2) : std::string_view();
    // Both counters move before the chunk is judged, so a skipped chunk still uses up its two
    // characters: "4G7F" drops 4G and gives 0x7F.
    s.position += 2;
    --s.remaining;
    if (!chunk.empty() && chunk[0] == '+') chunk.remove_prefix(1);
    // A chunk that was only "+" has no digit left; it is passed over here so that it cannot come
    // back as byte 0.
    if (chunk.empty()) continue;
    unsigned value = 0;
    bool ok = true;
    for (char ch : chunk) {
      unsigned d;
      if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
      else if (ch >= 'a' && ch <= 'f') d = static_cast<unsigned>(ch - 'a' + 10);
      else if (ch >= 'A' && ch <= 'F') d = static_cast<unsigned>(ch - 'A' + 10);
      else {
        ok = false;
        break;
      }
      value = value * 16 + d;
    }
    if (ok) return static_cast<std::uint8_t>(value);
  }
  return std::nullopt;
}

std::variant<ModeFactorValue, CadError> read_mode_factor_value(DxfStreamReader& reader, std::int32_t mode_code,
                                                               std::int32_t factor_code, std::int32_t value_code) {
  std::optional<DxfPair> held;  // the pair taken last; the core reads it before the next take
  auto next = [&](std::int32_t code) -> std::variant<const DxfPair*, CadError> {
    PairRead r = read_pair_if(reader, code);
    if (r.error) return *r.error;
    held = std::move(r.pair);
    return held ? &*held : nullptr;
  };
  return take_mode_factor_value(next, mode_code, factor_code, value_code);
}

}  // namespace dwgforge::io::dxf
