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

#include "model/color.h"
#include "xdata/extended_data.h"

namespace dwgforge {

// The last 16-bit value of the first "AcadAnnotative" record, not 0; none without
// such a record or value.
std::optional<bool> annotative_flag(const ExtendedData& data);

struct TrueTypeFont {
  std::string family;
  std::int32_t flags = 34;
};
// The first text of the first "ACAD" record (empty without one) and its first 32-bit
// value (34 without one); none when that record holds neither. As a DXF read takes it.
std::optional<TrueTypeFont> truetype_font(const ExtendedData& data);

// As a DWG read takes it: the first text of the first "ACAD" record and its last
// 32-bit value (34 without one), and that record leaves the data, since the style's
// fields now hold it and the writers make the record from them again. A record
// without a text gives no font and stays; the other records keep their order.
std::optional<TrueTypeFont> take_truetype_font(ExtendedData& data);

// An "ACAD" record that is one value alone, the text "NOLOAD" in any letter case: an
// underlay definition whose file is not loaded.
bool is_noload_mark(const ExtendedDataRecord& record);

// The "AcadAnnotative" values of an annotative style: "AnnotativeData", "{", the
// version 1, the flag, "}".
std::vector<ExtendedDataValue> annotative_data(bool annotative);
// Whether the first "AcadAnnotative" record holds the text "AnnotativeData": such a
// style's mark is written again with its current flag, so that clearing the flag
// reaches the file.
bool carries_annotative_mark(const ExtendedData* stored);

// The "ACAD" values of a block's insertion units: "DesignCenter Data", "{", the
// version 1, the units, "}".
std::vector<ExtendedDataValue> design_center_data(std::int16_t insert_units);
// Whether the first "ACAD" record (name spelt exactly so) holds the text "DesignCenter
// Data": such a block's units are written there again, units 0 included, so that a
// change of its units reaches the file.
bool carries_design_center_data(const ExtendedData* stored);

// The records a layer's transparency and description stand in, in that order, given
// the extended data the layer already carries (none for a new layer). Transparency
// ("AcCmTransparency", one 32-bit value: 0 by layer, 0x01000000 by block, 0x02000000
// plus 255 less the level) is left out for an opaque layer that carries no such
// value; the description ("AcAecLayerStandard", an empty text then the description)
// is left out when empty unless the layer carries two texts there already. A DXF file
// keeps either record whenever the layer carries one under that application's name
// exactly as spelt (`any_carried_record`), whatever values it holds.
std::vector<ExtendedDataRecord> layer_property_records(const Transparency& transparency,
                                                       const std::string& description, const ExtendedData* stored,
                                                       bool any_carried_record = false);

// The records a text style's annotative flag and TrueType font stand in, in that
// order: the annotative mark for an annotative style or one that carries the mark,
// then "ACAD" with the font family, trimmed of white space, and the font flags when
// the family is not blank.
std::vector<ExtendedDataRecord> text_style_property_records(bool annotative, const std::string& font_family,
                                                            std::int32_t font_flags, const ExtendedData* stored);

}  // namespace dwgforge
