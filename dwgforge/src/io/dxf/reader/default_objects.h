// A DXF read starts from a new document's standard objects (the named-object
// dictionary, its standard dictionaries, styles, layouts and plot style). A file
// without objects of its own keeps them; one with its own named-object dictionary
// keeps only its own.
#pragma once
#include <unordered_map>
#include <vector>

#include "model/handle.h"
#include "objects/cad_object.h"

namespace dwgforge {
class CadDocument;
}

namespace dwgforge::io::dxf {

using DefaultObjects = std::unordered_map<Handle, CadObject>;

// Whether the object under the handle is one of a new document's standard objects,
// unchanged: such an object gives way to whatever of the file wants its handle.
bool is_untouched_default_object(const CadDocument& document, Handle handle);

// When the file gave a named-object dictionary of its own, the standard objects it
// did not replace are dropped, but for those its dictionaries list under their
// standard names (held for the file, owned by the listing dictionary); the header's
// dictionary and multiline style references name the file's own (or none).
// Otherwise the standard objects stay, and those on a handle that a record, block
// boundary or entity of the file holds move to fresh handles. Gives the handles of
// the standard objects kept.
std::vector<Handle> settle_default_objects(CadDocument& document, const DefaultObjects& defaults);

// After the read's handle repair: the standard objects' text style references and the
// header's standard line type and dimension text style references that name no
// record of the file take the file's "Standard" text style and "ByLayer", "ByBlock"
// and "Continuous" line types.
void link_standard_object_records(CadDocument& document, const std::vector<Handle>& standard_objects);

}  // namespace dwgforge::io::dxf
