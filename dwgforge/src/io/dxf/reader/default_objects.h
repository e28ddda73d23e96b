// A DXF read starts from a new document's standard objects (the named-object
// dictionary, its standard dictionaries, styles, layouts and plot style). A file
// without objects of its own keeps them; one with its own named-object dictionary
// keeps only its own.
#pragma once
#include <unordered_map>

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
// did not replace are dropped, and the header's dictionary and multiline style
// references name the file's own (or none). Otherwise nothing changes: the standard
// objects stay, and the read's handle repair moves any that share a handle with a
// record or entity of the file.
void settle_default_objects(CadDocument& document, const DefaultObjects& defaults);

}  // namespace dwgforge::io::dxf
