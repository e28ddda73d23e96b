// A material's advanced lighting values as both writers store them: in the
// "ADVMATERIAL" extended record of the material's extension dictionary, the MATERIAL
// record having no place for them.
#pragma once
#include <optional>
#include <vector>

#include "model/handle.h"
#include "objects/dictionary.h"

namespace dwgforge {

class CadDocument;

// Whether the dictionary files the record under "ADVMATERIAL" (any ASCII letter case,
// exactly those eleven letters).
bool is_advanced_material_entry(const Dictionary& dictionary, Handle record);

// The values to write for an extended record filed under "ADVMATERIAL": a copy of its
// own with the ten advanced values of the first material whose extension dictionary
// files it and that has advanced values (460 to 463 the scales in percent, 290 two-sided,
// 270 luminance mode, 464 luminance, 293 anonymous, 272 and 273 the illumination
// modes), each in place of the first value of its code or appended in that order. A
// percentage that already gives the material's scale stays as written. Nothing when
// the record is no such entry or no such material exists: the record's own values
// stand. The document is not changed.
std::optional<std::vector<XRecordValue>> merge_advanced_material_values(const CadDocument& document,
                                                                         const XRecord& record);

}  // namespace dwgforge
