// Small class-data objects in their DWG form: the backgrounds of a view (solid, sky,
// image, gradient, ground plane and image-based lighting), the layer filter, the
// camera paths of an animation (motion, curve and point paths), the map image of
// geographic data, the display device properties, the three command-history
// records of the drawing's services, the list of lights, the sun studies, the colour
// map of point clouds, coordination models, the partial viewing index and the
// context data manager, the links of data tables to outside data and the small
// records of model-documentation views (source manager, standard, orientation,
// section definition, model-space selection set, model-space source) with the view
// representation itself (its body in view_rep_records.h). Each is read into its
// typed record and written back from it.
#pragma once
#include <functional>
#include <optional>
#include <string_view>

#include "io/dwg/bit_writer.h"
#include "io/dwg/object_readers.h"
#include "objects/stub_records.h"

namespace dwgforge::io::dwg {

// The kind of a class name of these records (either name a kind is stored under:
// "IBL_BACKGROUND" and "RAPIDRTRENDERENVIRONMENT", "CURVEPATH" and "ACDBCURVEPATH",
// ...); none for others.
std::optional<StubObjectKind> class_data_record_kind(std::string_view dxf_name);

// The runtime class of a kind of these records; empty for other kinds.
std::string_view class_data_record_class(StubObjectKind kind);

// The record of the kind, its body read; the head is the caller's to fill. A damaged
// body leaves its failure in the streams.
StubObject read_class_data_record(ObjectBody& in, StubObjectKind kind);

// The body of a stub object of one of these kinds; `kept` gives the handle to write
// for a reference (none for a record not written).
void write_class_data_record_body(BitWriter& data, BitWriter& handles, const StubObject& object,
                                  const std::function<Handle(Handle)>& kept);

}  // namespace dwgforge::io::dwg
