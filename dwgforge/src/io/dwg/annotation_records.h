// Line styles built from parts (a definition and its symbol, compound, stroke-pattern,
// point and internal components) and the annotation contexts of hatches and
// multileaders, in their DWG form: writers of the record body after the common object
// data, and the readers of the same bodies. Numbers and bits go to the data stream
// (texts to its text stream from AC1021 on), handles to the handle stream.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "entities/hatch_entity.h"
#include "entities/multileader_entity.h"
#include "io/dwg/dynamic_block_records.h"
#include "objects/context_data.h"
#include "objects/line_style.h"

namespace dwgforge::io::dwg {

// The class a line-style object is registered under: its DXF name and the class
// behind it; none for an object of another name (its data is not held).
struct LsClassName {
  std::string_view dxf_name, cpp_name;
};
std::optional<LsClassName> ls_object_class(const LsObject& o);

// The body of a definition or component.
void write_ls_object_body(BlockRecordStreams& out, const LsObject& o);
// Whether a class name (in any letter case) is one of the line-style records'.
bool is_ls_object_name(std::string_view name);
// The body of the line-style record of that name (in any letter case); none for
// another name, and for a component whose type number is none of a component's.
std::optional<LsObject> read_ls_object_body(ObjectBody& in, std::string_view name);

// One boundary path's geometry: a polyline path (flags bit 2) as its first edge's
// polyline (an empty one when there is none), any other path as its edges (a polyline
// edge among them is not counted and not written). The caller adds what follows.
void write_boundary_path_geometry(BitWriter& d, const std::vector<BoundaryEdge>& edges, std::uint32_t flags);
// The reader: a polyline path gives its polyline (an empty one too); an edge of
// another type adds nothing; counts the record cannot hold fail the stream.
std::vector<BoundaryEdge> read_boundary_path_geometry(ObjectBody& in, std::uint32_t flags);

// BS count (at most 32767), then per line its angle, base point, offset and dashes.
void write_hatch_pattern_lines(BitWriter& d, const std::vector<HatchPatternLine>& lines);
// The reader: a negative count reads as none; one the record cannot hold fails it,
// or reads as none with a note where the body has a place for notes.
std::vector<HatchPatternLine> read_hatch_pattern_lines(ObjectBody& in);

// The pattern lines and boundary paths of a hatch at one scale.
void write_hatch_context(BitWriter& d, const HatchContext& h);
HatchContext read_hatch_context(ObjectBody& in);

// The multileader annotation context. In a context-data object (entity_form false)
// whose roots use the stand-alone flags, the root count is 0 followed by the flags and
// two bits saying whether there are two roots or one.
void write_multileader_context(BlockRecordStreams& out, const MultiLeaderAnnotContext& c, bool entity_form);
MultiLeaderAnnotContext read_multileader_context(ObjectBody& in, bool entity_form);

// The context kinds written to DWG and their class names.
bool context_data_written(const ContextData& c);
std::string_view context_data_cpp_class(ContextDataClass kind);
// Class version, default flag and scale, then the kind's own fields and handles.
void write_context_data_body(BlockRecordStreams& out, const ContextData& c);
std::optional<ContextData> read_context_data_body(ObjectBody& in, ContextDataClass kind);

}  // namespace dwgforge::io::dwg
