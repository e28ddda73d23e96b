// The pairs of one record as a reader decodes it: each value read from its stream and
// set down under its group code, in the text form a DXF file gives it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "io/dwg/object_readers.h"

namespace dwgforge::io::dwg {

struct RecordPairs {
  ObjectBody& in;
  DxfPairs& pairs;
  BitReader& r() { return in.data; }
  bool failed() const { return in.data.failed() || in.handles.failed(); }
  void text(std::int32_t code, std::string s) { pairs.emplace_back(code, std::move(s)); }
  void marker(std::string_view subclass) { text(100, std::string(subclass)); }
  void integer(std::int32_t code, std::int64_t v) { pairs.emplace_back(code, std::to_string(v)); }
  void real(std::int32_t code, double v) { pairs.emplace_back(code, dxf_real_text(v)); }
  void point(std::int32_t code, const Vector3& p) {
    real(code, p.x);
    real(code + 10, p.y);
    real(code + 20, p.z);
  }
  Handle handle(std::int32_t code) {
    const Handle h = in.handles.read_handle().absolute(in.self);
    pairs.emplace_back(code, handle_hex(h));
    return h;
  }
  std::int32_t bl(std::int32_t code = 90) {
    const std::int32_t v = r().read_bitlong();
    integer(code, v);
    return v;
  }
  void bs(std::int32_t code = 90) { integer(code, r().read_bitshort()); }
  void bit(std::int32_t code) { integer(code, r().read_bit() ? 1 : 0); }
  void byte(std::int32_t code) { integer(code, r().read_byte()); }
  void bd(std::int32_t code = 40) { real(code, r().read_bitdouble()); }
  void pt(std::int32_t code = 10) { point(code, r().read_3bd()); }
};

}  // namespace dwgforge::io::dwg
