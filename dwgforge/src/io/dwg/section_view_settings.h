// The document-level section view settings (SectionViewStyleSettings, in
// objects/stub_views.h) a DWG read takes from the drawing's section view style. The
// read keeps one set: a style that decoded gives it (the last such style of the first
// share of 512 records after the tables that holds one wins); when none did, the first
// style whose leading fields read with sound values does.
#pragma once
#include <cstdint>
#include <optional>

#include "model/handle.h"
#include "objects/stub_views.h"

namespace dwgforge::io::dwg {

struct ObjectBody;  // io/dwg/object_readers.h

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
