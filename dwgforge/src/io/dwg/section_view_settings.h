// The document-level section view settings a DWG read takes from the drawing's
// section view style: the identifier height, the arrow size and extension, the end
// line length and overshoot, the identifier and arrow positions with the identifier
// offset, the arrow symbols and three of the style's flags. The read keeps one set:
// a style that decoded gives it (the last such style of the first share of 512
// records after the tables that holds one wins); when none did, the first style whose
// leading fields read with sound values does.
#pragma once
#include <cstdint>
#include <optional>

#include "model/handle.h"
#include "objects/stub_views.h"

namespace dwgforge::io::dwg {

struct ObjectBody;  // io/dwg/object_readers.h

struct SectionViewStyleSettings {
  double value_1 = 0.0;  // identifier height
  double value_2 = 0.0;  // arrow size
  double value_3 = 0.0;  // arrow extension length
  double value_4 = 0.0;  // end line length
  double value_5 = 0.0;  // identifier offset
  double value_6 = 0.0;  // end line overshoot
  Handle handle_1 = kNoHandle;  // arrow start symbol
  Handle handle_2 = kNoHandle;  // arrow end symbol
  std::uint32_t number_1 = 0;   // identifier position
  std::uint32_t number_2 = 0;   // arrow position
  bool flag_bit_1 = false, flag_bit_3 = false, flag_bit_5 = false;  // style flags 2, 8 and 32
  bool handles_absent = false;  // both symbols are none
  bool operator==(const SectionViewStyleSettings&) const = default;
};

// The settings picked out of a section view style record whose body `in` stands at
// (after the object's common data); `ac1032` for a file of that version, whose style
// head holds a display name and flags. None when the identifier height, arrow size or
// arrow extension is not a finite number; the other reals not finite read as 0. The
// fields are consumed either way.
std::optional<SectionViewStyleSettings> read_section_view_style_settings(ObjectBody& in, bool ac1032);

// The same read on copies of the streams, which stay where they are; none also when
// the record ends before the fields do.
std::optional<SectionViewStyleSettings> probe_section_view_style_settings(const ObjectBody& in);

// The settings of a decoded section view style, its values as they stand.
SectionViewStyleSettings section_view_style_settings(const SectionViewStyle& style);

}  // namespace dwgforge::io::dwg
