// The value an extended record stores after each group code in its data block: the
// reader and the writer of the record agree on it through this one table.
#pragma once
#include <cstdint>

namespace dwgforge::io::dwg {

// None ends the data: the rest of the block cannot be walked.
enum class XValue : std::uint8_t { None, Text, Real, Int16, Int32, Int64, Byte, Bool, Handle, Point, Binary };

inline XValue xvalue_kind(std::uint32_t c) {
  if (c >= 32768) return XValue::Handle;
  if (c <= 4 || (c >= 6 && c <= 9) || (c >= 100 && c <= 102) || (c >= 300 && c <= 309) || (c >= 410 && c <= 419) ||
      (c >= 430 && c <= 439) || (c >= 470 && c <= 479) || (c >= 999 && c <= 1003))
    return XValue::Text;
  if (c == 5 || c == 105 || (c >= 320 && c <= 369) || (c >= 390 && c <= 399) || c == 480 || c == 481 || c == 1005)
    return XValue::Handle;
  if ((c >= 10 && c <= 37) || (c >= 110 && c <= 139) || (c >= 210 && c <= 269) || (c >= 1010 && c <= 1039) ||
      (c >= 1043 && c <= 1069))
    return XValue::Point;
  if ((c >= 38 && c <= 59) || (c >= 140 && c <= 149) || (c >= 460 && c <= 469) || (c >= 1040 && c <= 1042))
    return XValue::Real;
  if ((c >= 60 && c <= 79) || (c >= 170 && c <= 179) || (c >= 270 && c <= 279) || (c >= 370 && c <= 389) ||
      (c >= 400 && c <= 409) || c == 1070)
    return XValue::Int16;
  if ((c >= 80 && c <= 99) || (c >= 420 && c <= 429) || (c >= 440 && c <= 459) || c == 1071) return XValue::Int32;
  if (c >= 150 && c <= 169) return XValue::Int64;
  if (c >= 280 && c <= 289) return XValue::Byte;
  if (c >= 290 && c <= 299) return XValue::Bool;
  if ((c >= 310 && c <= 319) || c == 1004) return XValue::Binary;
  return XValue::None;
}

}  // namespace dwgforge::io::dwg
