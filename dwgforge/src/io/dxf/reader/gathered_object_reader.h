// Objects of registered classes kept whole: the wrapper and tracker objects other
// applications add to the OBJECTS section. The common object fields go to their
// places and every other pair, extended data included, is kept in file order, typed
// by its group code under the subclass marker in force, so that the object can be
// written back.
#pragma once
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/dxf_stream.h"
#include "model/cad_error.h"
#include "objects/registered_class_object.h"

namespace dwgforge::io::dxf {

using GatheredDxfObject = RegisteredClassObject;

// The class a record name (any letter case) belongs to; "AcDbObject" for names the
// table does not list.
std::string class_name_for_record(std::string_view record_name);

// Whether the OBJECTS section keeps an object of this name (any letter case) whole.
bool is_gathered_object_name(std::string_view name);

// The object from its pairs after the code-0 name. The handle is the first code 5
// that parses to a handle other than 0, unless `handle` is given; the owner is the
// first 330 outside any 102 group; 330 inside "{ACAD_REACTORS" are the reactors and
// 360 inside "{ACAD_XDICTIONARY" the extension dictionary. Markers (100) and group
// names (102) are not kept; every other pair is.
GatheredDxfObject gather_pairs(std::string_view name, const std::vector<DxfPair>& pairs, Handle handle = kNoHandle);

// The object after its code-0 pair up to the next code 0 (pushed back) or the end of
// the data; a stream error is the only failure. The pairs are kept as read, but for
// the one that gave the handle.
std::variant<GatheredDxfObject, CadError> gather_dxf_object(DxfStreamReader& reader, std::string_view name);

// Whether the kept pairs still read back to exactly the record; false without pairs.
bool gathered_kept_pairs_current(const GatheredDxfObject& object);

}  // namespace dwgforge::io::dxf
