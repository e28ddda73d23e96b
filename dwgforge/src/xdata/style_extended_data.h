// What text and dimension styles keep in extended data and the model holds as
// fields: the annotative flag ("AcadAnnotative") and a text style's TrueType font
// family and flags ("ACAD"); the mark of an underlay definition not loaded; and the
// "DesignCenter Data" group that carries a block's insertion units before R2007.
// Read the same after a DXF and a DWG read.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xdata/extended_data.h"

namespace dwgforge {

// The last 16-bit value of the first "AcadAnnotative" record, not 0; none without
// such a record or value.
std::optional<bool> annotative_flag(const ExtendedData& data);

struct TrueTypeFont {
  std::string family;
  std::int32_t flags = 34;
};
// The first text of the first "ACAD" record and its first 32-bit value (34 without
// one); none when that record holds no text.
std::optional<TrueTypeFont> truetype_font(const ExtendedData& data);

// An "ACAD" record that is one value alone, the text "NOLOAD" in any letter case: an
// underlay definition whose file is not loaded.
bool is_noload_mark(const ExtendedDataRecord& record);

// The "AcadAnnotative" values of an annotative style: "AnnotativeData", "{", the
// version 1, the flag, "}".
std::vector<ExtendedDataValue> annotative_data(bool annotative);

// The "ACAD" values of a block's insertion units: "DesignCenter Data", "{", the
// version 1, the units, "}".
std::vector<ExtendedDataValue> design_center_data(std::int16_t insert_units);

}  // namespace dwgforge
