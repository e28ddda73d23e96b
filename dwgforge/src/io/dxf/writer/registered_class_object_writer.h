// Objects of registered classes the model keeps whole: under their own name with the
// typed pairs they were read with, or, when they carry class data from a DWG proxy,
// as a proxy object whose data is the marked record of the class.
#pragma once
#include <vector>

#include "io/dxf/writer/pair_writer.h"
#include "model/dwg_version.h"
#include "objects/registered_class_object.h"

namespace dwgforge::io::dxf {

// Each reference with the code of its kind, then 94 with 0; nothing for no references.
void write_handle_references(PairWriter& out, const std::vector<ProxyObjectReference>& references);

// The record; the document's extended data of the object is the caller's to write.
void write_registered_class_object_dxf(PairWriter& out, DwgVersion version, const RegisteredClassObject& object);

}  // namespace dwgforge::io::dxf
