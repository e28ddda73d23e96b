// Index, id buffer, layer index, break data, cell style map and table geometry
// objects, and the marker kinds without data (DUMMY, OBJECT_PTR, ...), read from the
// pairs of their record into one Auxiliary record.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "objects/auxiliary_object.h"

namespace dwgforge::io::dxf {

// The record of the kind from the pairs after its code-0 name and its handle (the
// caller sets the handle): the reactors (330 in "{ACAD_REACTORS"), the extension
// dictionary (360 in "{ACAD_XDICTIONARY"), the owner (the first other 330) and the
// kind's data; extended data, from the first 1001, is not looked at. Pairs that fill
// nothing are dropped and values of the wrong kind give 0, 0.0 or ByLayer.
Auxiliary auxiliary_of_pairs(AuxiliaryKind kind, const std::vector<std::pair<std::int32_t, std::string>>& pairs);

// A Julian date (days and their fraction) as a time stamp, each part saturated to
// 32 bits; a value that is not a number gives 0.
IndexTimeStamp index_time_stamp(double julian);
// The other way, for writing.
double julian_of(const IndexTimeStamp& stamp);

}  // namespace dwgforge::io::dxf
