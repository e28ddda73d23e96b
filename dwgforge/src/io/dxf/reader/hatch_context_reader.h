// The hatch geometry of a hatch annotation-scale or view context object: pattern
// lines, pattern scale, origin and boundary loops, taken from the gathered record
// under "AcDbHatchObjectContextData" in the order the record lays them out (the first
// 90 is the loop count, every later 90 the flag word of the next loop). Counts from
// the file are held to fixed limits. Never fails.
#pragma once

#include "io/dxf/reader/raw_object.h"
#include "objects/context_data.h"

namespace dwgforge::io::dxf {

HatchContext read_hatch_context_data(DxfRawObject& record);

}  // namespace dwgforge::io::dxf
