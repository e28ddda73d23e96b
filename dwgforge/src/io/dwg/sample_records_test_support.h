// Test support: records no drawing of the shared data holds (drawing views with
// their companions, a VBA project's storage, a spatial index), as bodies and added to
// a drawing, for the record tests and for the seeds of the reader's mutation runs.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "compound_file/compound_file.h"
#include "io/dwg/record_test_support.h"
#include "objects/dictionary.h"
#include "objects/stub_records.h"

namespace dwgforge::io::dwg::testing {

// A view with every part: curves of each kind (both line types among them), a group
// of three references and one of one, the owned reference and the flagged block.
inline ViewRep full_view(Handle ref) {
  ViewRep v;
  v.header_values = {1, 2, 3, 4, 0xFFFFFFFFu};
  v.name = "Front";
  v.value_a = 5;
  v.source_name = "Model";
  v.wide_a = 0x00FFEEDDCCBBAA99ull;  // a bit-long-long holds seven bytes
  v.flag_a = true;
  v.value_c = 6;
  v.wide_b = 0xFFFFFFFFFFull;
  v.value_d = 0xDEADBEEF;
  v.short_a = 0x1234;
  v.short_b = 0xFEDC;
  v.raw_value = 0x0807060504030201ull;
  v.byte_a = 0xA5;
  for (std::size_t i = 0; i < 16; ++i) v.transform[i] = i % 5 == 0 ? 1.0 : 0.25 * static_cast<double>(i);
  v.value_e = 7;
  v.wide_c = 9;
  v.value_g = 8;
  ViewRepGeometry line;
  line.value_a = 1;
  line.sources = {{ref, true}, {ref, false}};
  line.value_c = 3;
  line.flag_a = true;
  line.curve = ViewRepCurveLine{19, {0, 0, 0}, {10, 5, 0}};
  line.flag_b = true;
  ViewRepGeometry other_line = line;
  other_line.sources.clear();
  other_line.curve = ViewRepCurveLine{23, {1, 2, 3}, {-4, -5, -6}};
  ViewRepGeometry arc;
  arc.curve = ViewRepCurveArc{11, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 2.5, 0.0, 1.0, -3.75};
  ViewRepGeometry spline;
  ViewRepCurveSpline c;
  c.value = 42;
  c.flag1 = true;
  c.short_value = 3;
  c.real = 1e-10;
  c.knot_header = {4, 11, 12};
  c.knots = {0, 0, 1, 1};
  c.weight_header = {1, 0, 7};
  c.weights = {0.5};
  c.control_point_header = {2, 13, 14};
  c.control_points = {{0, 0, 0}, {3, 4, 5}};
  spline.curve = c;
  spline.flag_b = true;
  ViewRepGeometry none;
  none.value_b = 2;
  none.curve = ViewRepCurveNone{5};  // a kind without a layout of its own
  v.geometry = {line, other_line, arc, spline, none};
  v.reference_a = v.reference_b = v.reference_c = v.owned_a = v.owned_b = v.reference_d = v.reference_e = ref;
  v.real_a = 210.0;
  v.real_b = -297.5;
  v.real_c = 0.5;
  v.reference_f = ref;
  v.flag_b = true;
  v.short_c = 2;
  v.reference_g = v.reference_h = ref;
  v.handle_sets = {{"Visible", {ref, ref, ref}}, {"", {ref}}};
  v.value_h = 7;
  v.owned_c = ref;
  v.flag_c = true;
  v.reference_i = ref;
  v.value_i = 1;
  v.wide_d = 0x100000000ull;
  v.value_l = 4;
  v.wide_e = 3;
  v.flag_d = true;
  v.section = ViewRepSection{"Links", 2, {{1, 2, ref}, {255, 0, ref}}};
  v.reference_j = ref;
  return v;
}

// A view without its optional parts: no curves, groups, owned reference or block.
inline ViewRep bare_view() {
  ViewRep v;
  v.name = "Top";
  return v;
}

inline StubObject sample_stub(StubObjectKind kind, StubObjectData data, Handle handle, Handle owner) {
  StubObject s;
  s.kind = kind;
  s.data = std::move(data);
  s.handle = handle;
  s.owner_handle = owner;
  return s;
}

// A project storage: a few bytes in front, a compound file with a "VBA" storage
// holding one stream, and a record behind.
inline StructuredStoragePayload project_payload() {
  StructuredStoragePayload p;
  p.leading_records = binary_records_from_bytes(std::vector<std::uint8_t>{1, 2, 3});
  CompoundFile file;
  file.root.name = "Root Entry";
  CompoundStorage vba;
  vba.name = "VBA";
  CompoundStream stream;
  stream.name = "_VBA_PROJECT";
  stream.content = binary_records_from_bytes(std::vector<std::uint8_t>(700, 0x5A));
  vba.entries.push_back({stream});
  file.root.entries.push_back({vba});
  p.compound_file = std::move(file);
  // What a read makes of the written bytes: the reader's split is the reference.
  return CompoundFile::from_bytes(CompoundFile::to_bytes(p));
}

// Two views (one with every part, owned before its model-space source: a step of -1
// between them; one bare, a longer step back) and a source manager naming the first,
// in a dictionary of their own under the root; the added records, in that order.
inline std::vector<StubObject> add_sample_views(CadDocument& doc) {
  const std::optional<Handle> own = add_test_dictionary(doc, "LUMETRA_VIEWS");
  if (!own) return {};
  const Handle first = doc.allocate_handle();  // owner one before: a step of -1
  const Handle source = doc.allocate_handle();
  const Handle manager = doc.allocate_handle();
  const Handle second = doc.allocate_handle();  // a longer step back
  ViewRep front = full_view(source);
  front.owned_a = front.owned_b = source;
  ViewRepModelSpaceSource ms;
  ms.values = {1, 2, 3, 4, 5, 6};
  ms.reference = ms.pointer_a = ms.pointer_b = ms.owner = first;
  const std::vector<StubObject> stubs = {
      sample_stub(StubObjectKind::ViewRep, front, first, *own),
      sample_stub(StubObjectKind::ViewRepModelSpaceSource, ms, source, first),
      sample_stub(StubObjectKind::ViewRepSourceMgr, ViewRepSourceManager{true, first, 2}, manager, *own),
      sample_stub(StubObjectKind::ViewRep, bare_view(), second, *own)};
  for (const StubObject& s : stubs) {
    if (s.owner_handle == *own) {
      doc.object_mut(*own)->get_if<Dictionary>()->entries.emplace_back("E" + handle_hex(s.handle), s.handle);
    }
    doc.set_object(s.handle, CadObject(s));
  }
  return stubs;
}

// A VBA project and a spatial index entered in the root dictionary; the two added
// records, in that order (none without a root dictionary).
inline std::vector<StubObject> add_sample_project(CadDocument& doc) {
  const Handle root = root_dictionary(doc);
  if (root == kNoHandle) return {};
  StubObject project = sample_stub(StubObjectKind::VbaProject, VbaProject{project_payload()}, doc.allocate_handle(), root);
  doc.set_object(project.handle, CadObject(project));
  doc.object_mut(root)->get_if<Dictionary>()->entries.emplace_back("ACAD_VBA", project.handle);
  StubObject index = sample_stub(StubObjectKind::SpatialIndex, SpatialIndex{2459000, 1000, {1, 2, 3, 4, 5, 6}, {}},
                                 doc.allocate_handle(), root);
  doc.set_object(index.handle, CadObject(index));
  doc.object_mut(root)->get_if<Dictionary>()->entries.emplace_back("LUMETRA_INDEX", index.handle);
  return {project, index};
}

}  // namespace dwgforge::io::dwg::testing
