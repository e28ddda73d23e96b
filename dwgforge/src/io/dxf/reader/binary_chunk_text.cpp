#include "io/dxf/reader/binary_chunk_text.h"

namespace dwgforge::io::dxf {

std::optional<std::uint8_t> next_binary_chunk_byte(BinaryChunkDecoder& s) {
  while (s.remaining > 0) {
    std::string_view chunk = s.position < s.text.size() ? s.text.substr(s.position, 2) : std::string_view();
    s.position += 2;
    --s.remaining;
    if (!chunk.empty() && chunk[0] == '+') chunk.remove_prefix(1);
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
  ModeFactorValue out;
  // The next pair when it has the code; a pair of another code goes back.
  auto next = [&reader](std::int32_t code) -> std::variant<std::optional<DxfPair>, CadError> {
    PairRead r = read_pair_if(reader, code);
    if (r.error) return *r.error;
    return std::move(r.pair);
  };
  auto mode = next(mode_code);
  if (auto* e = std::get_if<CadError>(&mode)) return *e;
  const auto& m = std::get<std::optional<DxfPair>>(mode);
  if (!m) return out;
  if (m->kind == DxfValueKind::Integer) {
    out.mode = m->integer >= INT16_MIN && m->integer <= INT16_MAX ? static_cast<std::uint8_t>(m->integer & 0xFF) : 0;
  } else if (m->kind == DxfValueKind::Bool) {
    out.mode = m->boolean ? 1 : 0;
  }
  auto factor = next(factor_code);
  if (auto* e = std::get_if<CadError>(&factor)) return *e;
  const auto& f = std::get<std::optional<DxfPair>>(factor);
  if (!f) return out;
  out.factor = f->kind == DxfValueKind::Real ? f->real : 0.0;
  if (out.mode != 1) return out;
  auto value = next(value_code);
  if (auto* e = std::get_if<CadError>(&value)) return *e;
  const auto& v = std::get<std::optional<DxfPair>>(value);
  if (!v) return out;
  if (v->kind == DxfValueKind::Integer && v->integer >= INT32_MIN && v->integer <= INT32_MAX) {
    out.value = static_cast<std::int32_t>(v->integer);
  } else if (v->kind == DxfValueKind::Bool) {
    out.value = v->boolean ? 1 : 0;
  }
  return out;
}

}  // namespace dwgforge::io::dxf
