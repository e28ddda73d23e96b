#include "io/dwg/action_body_records.h"

#include <array>
#include <string>
#include <type_traits>
#include <vector>
#include <variant>

#include "io/dwg/assoc_value_records.h"
#include "io/dwg/record_pairs.h"
#include "io/dxf/reader/assoc_object_reader.h"

namespace dwgforge::io::dwg {
// A namespace of its own: these names meet those of the other record files in a
// unity batch.
namespace action_bodies {

constexpr std::string_view kRecordNames[] = {
    "ACDBASSOCPLANESURFACEACTIONBODY",     "ACDBASSOCEXTENDSURFACEACTIONBODY",
    "ACDBASSOCEXTRUDEDSURFACEACTIONBODY",  "ACDBASSOCLOFTEDSURFACEACTIONBODY",
    "ACDBASSOCNETWORKSURFACEACTIONBODY",   "ACDBASSOCOFFSETSURFACEACTIONBODY",
    "ACDBASSOCREVOLVEDSURFACEACTIONBODY",  "ACDBASSOCTRIMSURFACEACTIONBODY",
    "ACDBASSOCBLENDSURFACEACTIONBODY",     "ACDBASSOCPATCHSURFACEACTIONBODY",
    "ACDBASSOCFILLETSURFACEACTIONBODY",    "ACDBASSOCSWEPTSURFACEACTIONBODY",
    "ACDBASSOCEDGECHAMFERACTIONBODY",      "ACDBASSOCEDGEFILLETACTIONBODY",
    "ACDBASSOCRESTOREENTITYSTATEACTIONBODY", "ACDBASSOCMLEADERACTIONBODY",
    "ACDBASSOCALIGNEDDIMACTIONBODY",       "ACDBASSOC3POINTANGULARDIMACTIONBODY",
    "ACDBASSOCORDINATEDIMACTIONBODY",      "ACDBASSOCROTATEDDIMACTIONBODY",
    "ACDBASSOCARRAYACTIONBODY",            "ACDBASSOCARRAYMODIFYACTIONBODY",
    "ACDBASSOCARRAYMODIFYPARAMETERS",      "ACDBASSOCARRAYPATHPARAMETERS",
    "ACDBASSOCARRAYPOLARPARAMETERS",       "ACDBASSOCARRAYRECTANGULARPARAMETERS",
    "ACDBASSOCVIEWREPACTIONBODY",          "ACDBCENTERMARKACTIONBODY",
    "ACDBCENTERLINEACTIONBODY",
};

// Up to AC1024 the bodies built on parameters carry that part; later files leave it out.
bool has_param_based_part(DwgVersion v) { return v <= DwgVersion::AC1024; }

struct Reading : RecordPairs {
  void sixteen() {
    for (int i = 0; i < 16 && !r().failed(); ++i) bd(40);
  }
  // A list count of items each at least `bits` long on the stream: a count the record
  // cannot hold is an empty list with a note where the caller keeps notes, and the
  // record reads on.
  std::int64_t count_reading_on(BitReader& stream, std::uint64_t bits) {
    const std::int64_t n = count_or_note(in, stream, r().read_bitlong(), bits);
    integer(90, n);
    return n;
  }
};

// The parameter-based part: its values and owned parameters, its value parameters,
// then a value and a reference (which the files hold after value parameters too).
void read_param_based(Reading& o) {
  o.marker("AcDbAssocParamBasedActionBody");
  o.bl(), o.bl();
  const std::int64_t owned = o.count_reading_on(o.in.handles, 8);
  for (std::int64_t i = 0; i < owned && !o.in.handles.failed(); ++i) o.handle(360);
  o.bl();
  read_assoc_value_params_pairs(o.in, o.pairs, o.count_reading_on(o.r(), 2 + 2 + 2 + 2));
  o.bl();
  o.handle(330);
}

// The action body's own version and, where the file has it, the parameter-based part.
void read_body_head(Reading& o) {
  o.marker("AcDbAssocActionBody");
  o.bl();
  if (has_param_based_part(o.in.version)) read_param_based(o);
}

void read_surface_body(Reading& o, std::uint8_t kind) {
  read_body_head(o);
  if (o.in.not_kept) return;
  o.marker("AcDbAssocSurfaceActionBody");
  // Files with the parameter-based part hold neither the version of the surface part
  // nor its surface's reference; the DXF form has both.
  if (has_param_based_part(o.in.version)) {
    o.integer(90, 0);
    o.text(330, handle_hex(kNoHandle));
  } else {
    o.bl(), o.handle(330);
  }
  o.bit(290), o.bl(), o.bit(290), o.bs(70);
  o.marker("AcDbAssocPathBasedSurfaceActionBody");
  o.bl();
  AssocSurfaceActionBody b;
  b.surface_kind = kind;
  o.marker(b.kind_marker());
  // The network and patch bodies hold no version of their own; the DXF form has one.
  if (kind == 4 || kind == 9) o.integer(90, 0);
  if (kind == 4 || kind == 9 || kind == 12 || kind == 13) return;
  o.bl();
  switch (kind) {
    case 1: o.integer(280, o.r().read_byte()); break;
    case 5: o.bit(290); break;
    case 6: o.bit(290); break;  // a revolved body closes with a flag
    case 7: o.bit(290), o.bit(290), o.bd(40); break;
    case 8: o.bit(290), o.bit(291), o.bit(292), o.bs(72), o.bit(293), o.bit(294), o.bs(73); break;
    case 10:
      o.bs(70);
      for (int i = 0; i < 2; ++i) {
        const Vector2 p = o.r().read_2rd();
        o.real(10, p.x);
        o.real(20, p.y);
      }
      break;
    default: break;
  }
}

// The restore-entity-state body, or a multileader or dimension body: up to AC1024 the
// version and parameter-based part, later a version, a value and a reference; then the
// kind's version (a short for the angular and rotated bodies) and references.
void read_annotation_body(Reading& o, std::uint8_t kind) {
  AssocActionBody b;
  b.body_kind = kind;
  o.marker("AcDbAssocActionBody");
  if (kind == 0) {
    o.bl();
    o.marker(b.kind_marker());
    o.bl();
    o.handle(330);
    return;
  }
  if (has_param_based_part(o.in.version)) {
    o.bl();
    read_param_based(o);
    if (o.in.not_kept) return;
  } else {
    o.bs(90);
    o.bl();
    o.handle(330);
  }
  o.marker(b.kind_marker());
  if (kind == 3 || kind == 5) o.bs(90);
  else o.bl();
  if (kind == 1) {
    const std::int64_t n = o.count_reading_on(o.r(), 2);
    for (std::int64_t i = 0; i < n && !o.r().failed() && !o.in.handles.failed(); ++i) {
      o.bl();
      o.handle(330);
    }
    return;
  }
  o.handle(330), o.handle(330);
  if (kind == 3) o.handle(330);
}

// One array item. On the action-body road it carries an offset unless flag 4 asks for
// a transform, and always a reference; on the parameters road a transform and no
// reference. Flag 2 adds a second transform, flag 0x10 a second reference.
void read_array_item(Reading& o, bool action_body) {
  for (int i = 0; i < 4; ++i) o.bl();
  const std::int32_t flags = o.r().read_bitlong();
  o.integer(90, flags);
  if (action_body && (flags & 4) == 0) {
    const Vector3 p = o.r().read_3bd();
    o.real(11, p.x), o.real(21, p.y), o.real(31, p.z);
  } else {
    o.sixteen();
  }
  if ((flags & 2) != 0) o.sixteen();
  if (action_body) o.handle(330);
  if ((flags & 0x10) != 0) o.handle(330);
}

// An item holds five longs and a point at the least.
constexpr std::uint64_t kArrayItemBits = 5 * 2 + 3 * 2;

void read_array_body(Reading& o) {
  read_body_head(o);
  if (o.in.not_kept) return;
  o.marker("AcDbAssocArrayActionBody");
  o.bl();
  o.text(1, o.r().read_text());
  o.bl();
  const std::int64_t n = o.count_reading_on(o.r(), kArrayItemBits);
  o.text(1, o.r().read_text());
  for (std::int64_t i = 0; i < n && !o.r().failed(); ++i) {
    o.marker("AcDbAssocArrayItem");
    read_array_item(o, true);
  }
  o.sixteen();
}

void read_array_parameters(Reading& o, std::string_view class_name) {
  o.marker("AcDbAssocArrayCommonParameters");
  o.bl();
  const std::int64_t n = o.count_reading_on(o.r(), kArrayItemBits);
  o.text(1, o.r().read_text());
  for (std::int64_t i = 0; i < n && !o.r().failed(); ++i) read_array_item(o, false);
  o.bl(), o.bl(), o.bl();
  o.marker(class_name);
}

// The model's kind and sub-kind of a record name.
AssocSelection selection_of(std::string_view record_name) {
  return assoc_variant_for_name(record_name).value_or(AssocSelection{});
}

// -- writing --------------------------------------------------------------------

void write_handle(BlockRecordStreams& out, std::uint8_t code, Handle h) { out.handles.write_handle(code, out.reference(h)); }

void write_sixteen(BitWriter& d, const std::array<double, 16>& m) {
  for (double v : m) d.write_bit_double(v);
}

void write_param_based(BlockRecordStreams& out, const AssocParamBasedActionBody& b) {
  BitWriter& d = out.data;
  d.write_bit_long(b.head_version);
  d.write_bit_long(b.head_value_1);
  d.write_bit_long(static_cast<std::int32_t>(b.owned_param_handles.size()));
  for (Handle h : b.owned_param_handles) write_handle(out, 4, h);
  d.write_bit_long(b.head_value_2);
  write_assoc_value_params(out, b.value_params);
  d.write_bit_long(b.head_value_3);
  write_handle(out, 5, b.head_handle);
}

void write_body_head(BlockRecordStreams& out, DwgVersion v, std::int32_t body_version,
                     const AssocParamBasedActionBody& head) {
  out.data.write_bit_long(body_version);
  if (has_param_based_part(v)) write_param_based(out, head);
}

void write_surface_body(BlockRecordStreams& out, DwgVersion v, const AssocSurfaceActionBody& b) {
  BitWriter& d = out.data;
  // The value and reference that close the parameter-based part up to AC1024 stand in
  // the surface part from AC1027 (both name the surface's dependency): a body read
  // from a file of the other form takes them across.
  if (has_param_based_part(v)) {
    AssocParamBasedActionBody head = b.head;
    if (head.head_value_3 == 0 && head.head_handle == kNoHandle) {
      head.head_value_3 = b.surface.surface_version;
      head.head_handle = b.surface.surface_handle;
    }
    write_body_head(out, v, b.body_version, head);
  } else {
    const bool from_head = b.surface.surface_version == 0 && b.surface.surface_handle == kNoHandle;
    write_body_head(out, v, b.body_version, b.head);
    d.write_bit_long(from_head ? b.head.head_value_3 : b.surface.surface_version);
    write_handle(out, 5, from_head ? b.head.head_handle : b.surface.surface_handle);
  }
  d.write_bit(b.surface.surface_flag_1);
  d.write_bit_long(b.surface.surface_value);
  d.write_bit(b.surface.surface_flag_2);
  d.write_bit_short(b.surface.surface_short);
  d.write_bit_long(b.path_version);
  const std::uint8_t kind = b.surface_kind;
  if (kind == 4 || kind == 9 || kind == 12 || kind == 13) return;
  d.write_bit_long(b.kind_version);
  switch (kind) {
    case 1: d.write_byte(b.kind_byte); break;
    case 5: d.write_bit(b.flag_1); break;
    case 6: d.write_bit(b.flag_1); break;
    case 7:
      d.write_bit(b.flag_1), d.write_bit(b.flag_2);
      d.write_bit_double(b.kind_real);
      break;
    case 8:
      d.write_bit(b.flag_1), d.write_bit(b.flag_2), d.write_bit(b.flag_3);
      d.write_bit_short(b.kind_short_1);
      d.write_bit(b.flag_4), d.write_bit(b.flag_5);
      d.write_bit_short(b.kind_short_2);
      break;
    case 10:
      d.write_bit_short(b.kind_short_1);
      d.write_2raw_double(Vector2{b.point_1[0], b.point_1[1]});
      d.write_2raw_double(Vector2{b.point_2[0], b.point_2[1]});
      break;
    default: break;
  }
}

void write_annotation_body(BlockRecordStreams& out, DwgVersion v, const AssocActionBody& b) {
  BitWriter& d = out.data;
  const std::uint8_t kind = b.body_kind;
  if (kind == 0) {
    d.write_bit_long(b.restore_body_version);
    d.write_bit_long(b.kind_version);
    write_handle(out, 5, b.restore_handle);
    return;
  }
  // A body read from a file of the other form takes its value and reference across.
  if (has_param_based_part(v)) {
    AssocParamBasedActionBody head = b.head;
    if (!head.is_written() && head.head_value_3 == 0) {
      head.head_value_3 = b.body_short;
      head.head_handle = b.anchor_handle;
    }
    write_body_head(out, v, b.body_version, head);
  } else {
    const bool from_head = b.body_short == 0 && b.anchor_handle == kNoHandle;
    d.write_bit_short(static_cast<std::int16_t>(b.body_version));
    d.write_bit_long(from_head ? b.head.head_value_3 : b.body_short);
    write_handle(out, 5, from_head ? b.head.head_handle : b.anchor_handle);
  }
  if (kind == 3 || kind == 5) d.write_bit_short(static_cast<std::int16_t>(b.kind_version));
  else d.write_bit_long(b.kind_version);
  if (kind == 1) {
    d.write_bit_long(static_cast<std::int32_t>(b.leader_entries.size()));
    for (const AssocLeaderEntry& e : b.leader_entries) {
      d.write_bit_long(e.index);
      write_handle(out, 5, e.handle);
    }
    return;
  }
  const std::uint8_t code = kind == 2 || kind == 3 ? 4 : 5;
  write_handle(out, code, b.handle_1);
  write_handle(out, code, b.handle_2);
  if (kind == 3) write_handle(out, 5, b.handle_3);
}

// An item as the reader takes it back: on the action-body road its flag 4 chooses the
// transform over the offset, and its first reference always stands (none when absent).
void write_array_item(BlockRecordStreams& out, const AssocArrayItem& item, bool action_body) {
  BitWriter& d = out.data;
  d.write_bit_long(item.class_version);
  for (std::int32_t l : item.locator) d.write_bit_long(l);
  d.write_bit_long(item.flags);
  if (action_body && (item.flags & 4) == 0) d.write_3bit_double(item.position);
  else write_sixteen(d, item.transform);
  if ((item.flags & 2) != 0) write_sixteen(d, item.transform_override.value_or(std::array<double, 16>{}));
  if (action_body) write_handle(out, 4, item.handle_1.value_or(kNoHandle));
  if ((item.flags & 0x10) != 0) write_handle(out, 4, item.handle_2.value_or(kNoHandle));
}

void write_array_body(BlockRecordStreams& out, DwgVersion v, const AssocArrayActionBody& b) {
  BitWriter& d = out.data;
  write_body_head(out, v, b.body_version, b.head);
  d.write_bit_long(b.array_version);
  d.write_text(b.text_1);
  d.write_bit_long(b.array_value);
  d.write_bit_long(static_cast<std::int32_t>(b.items.size()));
  d.write_text(b.text_2);
  for (const AssocArrayItem& item : b.items) write_array_item(out, item, true);
  write_sixteen(d, b.transform);
}

}  // namespace action_bodies

std::string_view action_body_record_name(std::string_view class_name) {
  using namespace action_bodies;
  if (class_name.empty()) return {};
  static const std::vector<std::string> normalised = [] {
    std::vector<std::string> names;
    for (std::string_view name : kRecordNames) names.push_back(classes::assoc_dxf_name(name));
    return names;
  }();
  const std::string wanted = classes::assoc_dxf_name(class_name);
  for (std::size_t i = 0; i < normalised.size(); ++i) {
    if (normalised[i] == wanted) return kRecordNames[i];
  }
  return {};
}

void read_action_body_record(std::string_view record_name, ObjectBody& in, DxfPairs& out) {
  using namespace action_bodies;
  Reading o{{in, out}};
  const AssocSelection s = selection_of(record_name);
  const auto sub_kind = static_cast<std::uint8_t>(s.sub_kind);
  switch (s.kind) {
    case AssocKind::SurfaceActionBody: read_surface_body(o, sub_kind); break;
    case AssocKind::ActionBody: read_annotation_body(o, sub_kind); break;
    case AssocKind::ArrayActionBody: read_array_body(o); break;
    case AssocKind::ArrayModifyActionBody: {
      read_array_body(o);
      if (in.not_kept) return;
      o.marker("AcDbAssocArrayModifyActionBody");
      o.bs(70);
      // An item count the record cannot hold is no items, with a note; the body stays.
      const std::int64_t n = o.count_reading_on(o.r(), 6);
      for (std::int64_t i = 0; i < n && !o.r().failed(); ++i) o.bl(), o.bl(), o.bl();
      break;
    }
    case AssocKind::ArrayParameters:
      read_array_parameters(o, classes::assoc_class_name(record_name).value_or("AcDbAssocArrayCommonParameters"));
      break;
    case AssocKind::ViewRepActionBody:
      o.marker("AcDbAssocActionBody");
      o.bl();
      o.marker("AcDbAssocViewRepActionBody");
      o.bs(70);
      o.handle(360);
      o.bl();
      o.bd(40);
      break;
    case AssocKind::SmartCenterActionBody:
      read_body_head(o);
      if (in.not_kept) return;
      o.marker("AcDbSmartCenterActionBody");
      o.bl();
      break;
    default: in.not_kept = true; break;
  }
  // A record read past its data was not of this layout: it is not kept rather than kept
  // with the values of what follows it.
  if (in.data.position() > in.data_end) in.not_kept = true;
}

AssocObject action_body_model(std::string_view record_name, Handle handle,
                              const std::vector<std::pair<std::int32_t, std::string>>& pairs, DwgVersion version) {
  return io::dxf::assoc_object_of(record_name, io::dxf::gather_subclass_object(pairs, handle), version);
}

const AssocParamBasedActionBody* param_based_part(const AssocObject& body) {
  const AssocObjectData& data = body.data;
  if (const auto* b = std::get_if<AssocSurfaceActionBody>(&data)) return &b->head;
  if (const auto* b = std::get_if<AssocActionBody>(&data)) return b->body_kind == 0 ? nullptr : &b->head;
  if (const auto* b = std::get_if<AssocArrayActionBody>(&data)) return &b->head;
  if (const auto* b = std::get_if<AssocArrayModifyActionBody>(&data)) return &b->body.head;
  if (const auto* b = std::get_if<AssocSmartCenterActionBody>(&data)) return &b->head;
  return nullptr;
}

void write_action_body_record(BlockRecordStreams& out, DwgVersion v, const AssocObject& object) {
  using namespace action_bodies;
  BitWriter& d = out.data;
  const AssocObjectData& data = object.data;
  if (const auto* b = std::get_if<AssocSurfaceActionBody>(&data)) {
    write_surface_body(out, v, *b);
  } else if (const auto* b = std::get_if<AssocActionBody>(&data)) {
    write_annotation_body(out, v, *b);
  } else if (const auto* b = std::get_if<AssocArrayActionBody>(&data)) {
    write_array_body(out, v, *b);
  } else if (const auto* b = std::get_if<AssocArrayModifyActionBody>(&data)) {
    write_array_body(out, v, b->body);
    d.write_bit_short(static_cast<std::int16_t>(b->modify_version));
    d.write_bit_long(static_cast<std::int32_t>(b->modified_items.size()));
    for (const auto& item : b->modified_items)
      for (std::int32_t l : item) d.write_bit_long(l);
  } else if (const auto* a = std::get_if<AssocArrayParameters>(&data)) {
    d.write_bit_long(a->params_version);
    d.write_bit_long(static_cast<std::int32_t>(a->items.size()));
    d.write_text(a->name);
    for (const AssocArrayItem& item : a->items) write_array_item(out, item, false);
    d.write_bit_long(a->params_value_1);
    d.write_bit_long(a->params_value_2);
    d.write_bit_long(a->params_value_3);
  } else if (const auto* b = std::get_if<AssocViewRepActionBody>(&data)) {
    d.write_bit_long(b->body_version);
    d.write_bit_short(static_cast<std::int16_t>(b->view_version));
    write_handle(out, 3, b->view_rep_handle);
    d.write_bit_long(b->view_value);
    d.write_bit_double(b->view_real);
  } else if (const auto* b = std::get_if<AssocSmartCenterActionBody>(&data)) {
    write_body_head(out, v, b->body_version, b->head);
    d.write_bit_long(b->center_version);
  }
}

}  // namespace dwgforge::io::dwg
