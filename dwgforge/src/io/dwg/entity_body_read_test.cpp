// Entity bodies read from hand-made R2000 records (and R13 and R14 ones where the
// layout differs): what a stored field becomes in the
// model (a polyline's curve type, a text's alignments and alignment point, the points
// of dimensions), and counts a record cannot hold, which read nothing and keep the
// entity with a note.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "acis/acis.h"
#include "document/default_document.h"
#include "document/notification_log.h"
#include "entities/entity.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/object_builder.h"
#include "io/dwg/object_type_codes.h"
#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

struct BodyRead {
  std::optional<CadDocument> doc;
  NotificationLog log;
  const Entity* entity() const { return doc ? doc->entity(Handle{0x2A}) : nullptr; }
  bool noted(const std::string& start) const {
    for (const Notification& n : log.entries()) {
      if (n.message.rfind(start, 0) == 0) return true;
    }
    return false;
  }
};

BodyRead read_body_record(std::uint16_t type, const std::function<void(BitWriter&)>& body,
                 const std::vector<Handle>& handles = {}) {
  BodyRead out;
  out.doc = new_default_document();
  build_document(testing::r2000_entity_record(type, body, handles), {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {},
                 *out.doc, out.log);
  return out;
}

// That record as the entity class `dxf_name` (of the runtime name `runtime`),
// numbered 500 in the drawing.
BodyRead read_class_body_record(const std::string& dxf_name, const std::function<void(BitWriter&)>& body,
                                const std::vector<Handle>& handles = {},
                                const std::string& runtime = "AcDbTestEntity") {
  BodyRead out;
  out.doc = new_default_document();
  ClassDefinition c = ClassDefinition::make(dxf_name, runtime);
  c.class_number = 500;
  c.item_class_id = kEntityClassId;
  out.doc->classes = ClassTable{};
  out.doc->classes.add(c);
  build_document(testing::r2000_entity_record(500, body, handles), {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {},
                 *out.doc, out.log);
  return out;
}

// The data of the extended entity of kind T the record became; none for another.
template <typename T>
const T* extended_data_of(const BodyRead& r) {
  const auto* x = r.entity() != nullptr ? r.entity()->get_if<ExtendedEntity>() : nullptr;
  return x != nullptr ? std::get_if<T>(&x->data) : nullptr;
}

// A 2D polyline header: flags, the curve type, widths, thickness, elevation, normal.
void header_body_2d(BitWriter& w, std::int16_t curve) {
  w.write_bit_short(4);
  w.write_bit_short(curve);
  w.write_bit_double(0.5);
  w.write_bit_double(0.75);
  w.write_thickness(0.0);
  w.write_bit_double(2.0);
  w.write_extrusion({0, 0, 1});
}

// The build reports 925 thousandths once the records are read, before their entities
// go into their blocks.
TEST(DwgEntityBodyRead, ProgressReachesItsLastStepBeforeOwnership) {
  CadDocument doc = new_default_document();
  NotificationLog log;
  bool placed_at_last_step = true;
  auto point = [](BitWriter& w) {
    w.write_bit_double(1.0), w.write_bit_double(2.0), w.write_bit_double(3.0);
    w.write_thickness(0.0);
    w.write_extrusion({0, 0, 1});
    w.write_bit_double(0.0);
  };
  build_document(testing::r2000_entity_record(kPoint, point, {}), {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {}, doc,
                 log, [&](std::uint16_t step) {
                   if (step == 925) placed_at_last_step = doc.entity(Handle{0x2A}) != nullptr;
                 });
  EXPECT_FALSE(placed_at_last_step);
  EXPECT_NE(doc.entity(Handle{0x2A}), nullptr);
}

TEST(DwgEntityBodyRead, PolylineCurveTypeNamesItsSmoothing) {
  const struct {
    std::int16_t curve;
    SmoothSurfaceType want;
  } cases[] = {{5, SmoothSurfaceType::QuadraticBSpline},
               {6, SmoothSurfaceType::CubicBSpline},
               {8, SmoothSurfaceType::Bezier},
               {7, SmoothSurfaceType::None},
               {3, SmoothSurfaceType::None},
               {0, SmoothSurfaceType::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.curve);
    const BodyRead r = read_body_record(kPolyline2D, [&](BitWriter& w) { header_body_2d(w, c.curve); },
                               {Handle{0x30}, Handle{0x31}, Handle{0x32}});
    ASSERT_NE(r.entity(), nullptr);
    const auto* p = r.entity()->get_if<Polyline2D>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->smooth_surface, c.want);
    EXPECT_EQ(p->start_width, 0.5);
    EXPECT_EQ(p->elevation, 2.0);
    EXPECT_EQ(p->seqend_handle, std::optional<Handle>(Handle{0x32}));
  }
}

// A 3D polyline header: any curve-fit byte but 0 makes it spline-fit, 1 and 2 name the
// quadratic and the cubic smoothing and others none; bit 0 of the closed byte closes it.
TEST(DwgEntityBodyRead, Polyline3DCurveFitAndClosedBytes) {
  const struct {
    std::uint8_t curve, closed;
    bool fit;
    SmoothSurfaceType want;
    bool is_closed;
  } cases[] = {{0, 0, false, SmoothSurfaceType::None, false},
               {1, 1, true, SmoothSurfaceType::QuadraticBSpline, true},
               {2, 2, true, SmoothSurfaceType::CubicBSpline, false},
               {3, 3, true, SmoothSurfaceType::None, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.curve));
    const BodyRead r = read_body_record(kPolyline3D, [&](BitWriter& w) {
      w.write_byte(c.curve);
      w.write_byte(c.closed);
    }, {Handle{0x30}, Handle{0x31}, Handle{0x32}});
    ASSERT_NE(r.entity(), nullptr);
    const auto* p = r.entity()->get_if<Polyline3D>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->flags.spline_fit, c.fit);
    EXPECT_EQ(p->smooth_type, c.want);
    EXPECT_EQ(p->flags.closed, c.is_closed);
    EXPECT_TRUE(p->flags.is_3d);
    EXPECT_FALSE(p->flags.is_polyface_mesh);
  }
}

// A fitted 2D polyline keeps its smoothing through a DWG written and read again.
TEST(DwgEntityBodyRead, PolylineSmoothingSurvivesARoundTrip) {
  CadDocument doc = new_default_document();
  Polyline2D p;
  p.common.handle = Handle{0x2A};
  p.smooth_surface = SmoothSurfaceType::CubicBSpline;
  p.flags.bits = 4;
  for (double x : {0.0, 1.0, 2.0}) {
    Vertex2D v;
    v.location = {x, x * x, 0.0};
    p.vertices.push_back(v);
  }
  testing::add_to_model_space(doc, Entity(std::move(p)));
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018}) {
    SCOPED_TRACE(static_cast<int>(v));
    const auto back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back);
    const Polyline2D* read = nullptr;
    for (std::size_t i = 0; i < back->entity_count() && read == nullptr; ++i)
      read = back->entity_at(i).get_if<Polyline2D>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->smooth_surface, SmoothSurfaceType::CubicBSpline);
    EXPECT_EQ(read->vertices.size(), 3u);
  }
}

// A header whose handle stream ends before its first and last vertex is still read,
// with no chain and no end marker.
TEST(DwgEntityBodyRead, PolylineHeaderWithoutVertexLinksIsKept) {
  const BodyRead r = read_body_record(kPolyline2D, [&](BitWriter& w) { header_body_2d(w, 6); });
  ASSERT_NE(r.entity(), nullptr);
  const auto* p = r.entity()->get_if<Polyline2D>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->smooth_surface, SmoothSurfaceType::CubicBSpline);
  EXPECT_TRUE(p->vertices.empty());
  EXPECT_FALSE(p->seqend_handle.has_value());
}

// The end marker of a polyline is the SEQEND record it owns, a second one replacing
// the first; the header's reference counts only when no record names the polyline.
TEST(DwgEntityBodyRead, PolylineEndMarkerIsTheSeqendItOwns) {
  auto seqend = [](Handle h) { return testing::r2000_entity_record_at(h, Handle{0x2A}, kSeqend, [](BitWriter&) {}); };
  const struct {
    const char* what;
    std::vector<Handle> seqends;
    std::vector<Handle> header_links;
    std::optional<Handle> want;
  } cases[] = {{"one record", {Handle{0x40}}, {}, Handle{0x40}},
               {"the later of two", {Handle{0x40}, Handle{0x41}}, {Handle{0x30}, Handle{0x31}, Handle{0x32}}, Handle{0x41}},
               {"no record: the header's", {}, {Handle{0x30}, Handle{0x31}, Handle{0x32}}, Handle{0x32}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<Handle, std::vector<std::uint8_t>>> records = {
        {Handle{0x2A},
         testing::r2000_entity_record(kPolyline2D, [&](BitWriter& w) { header_body_2d(w, 0); }, c.header_links)}};
    for (const Handle h : c.seqends) records.emplace_back(h, seqend(h));
    const CadDocument doc = testing::r2000_records_drawing(records);
    const Entity* e = doc.entity(Handle{0x2A});
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->get_if<Polyline2D>(), nullptr);
    EXPECT_EQ(e->get_if<Polyline2D>()->seqend_handle, c.want);
  }
}

// A vertex record cut short still gives its polyline the vertex, with the fields it
// holds and zeros past its end.
TEST(DwgEntityBodyRead, VertexCutShortIsKept) {
  auto vertex = [](Handle h, Vector3 at, bool whole) {
    return testing::r2000_entity_record_at(h, Handle{0x2A}, kVertex2D, [=](BitWriter& w) {
      w.write_byte(0);
      w.write_3bit_double(at);
      if (!whole) return;
      w.write_bit_double(0.25), w.write_bit_double(0.5);  // widths
      w.write_bit_double(0.0), w.write_bit_double(0.0);   // bulge, tangent
    });
  };
  const CadDocument doc = testing::r2000_records_drawing(
      {{Handle{0x2A}, testing::r2000_entity_record(kPolyline2D, [&](BitWriter& w) { header_body_2d(w, 0); })},
       {Handle{0x40}, vertex(Handle{0x40}, {1, 2, 0}, true)},
       {Handle{0x41}, vertex(Handle{0x41}, {3, 4, 0}, false)}});
  const Entity* e = doc.entity(Handle{0x2A});
  ASSERT_NE(e, nullptr);
  const auto* p = e->get_if<Polyline2D>();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->vertices.size(), 2u);
  EXPECT_EQ(p->vertices[0].start_width, 0.25);
  EXPECT_EQ(p->vertices[1].location, (Vector3{3, 4, 0}));
  EXPECT_EQ(p->vertices[1].start_width, 0.0);
  EXPECT_EQ(p->vertices[1].end_width, 0.0);
}

// An R2000 text body: the data flags leave fields out; the stored alignments pick the
// alignments (out of range: the default) and whether the alignment point is there.
TEST(DwgEntityBodyRead, TextAlignmentsAndAlignmentPoint) {
  struct Case {
    const char* what;
    std::uint8_t flags;
    std::int16_t horizontal, vertical;
    TextHorizontalAlignment want_h;
    TextVerticalAlignment want_v;
    std::optional<Vector3> want_point;
  };
  const Case cases[] = {
      {"every field left out", 0xFF, 0, 0, TextHorizontalAlignment::Left, TextVerticalAlignment::Baseline,
       std::nullopt},
      {"left baseline with a point stored", 0x00, 0, 0, TextHorizontalAlignment::Left,
       TextVerticalAlignment::Baseline, std::nullopt},
      {"centred, point left out", 0x02, 1, 0, TextHorizontalAlignment::Center, TextVerticalAlignment::Baseline,
       Vector3{0.0, 0.0, 3.0}},
      {"horizontal 7", 0x00, 7, 0, TextHorizontalAlignment::Left, TextVerticalAlignment::Baseline,
       Vector3{5.0, 6.0, 3.0}},
      {"vertical 5", 0x00, 0, 5, TextHorizontalAlignment::Left, TextVerticalAlignment::Baseline,
       Vector3{5.0, 6.0, 3.0}},
      {"fit, top", 0x00, 5, 3, TextHorizontalAlignment::Fit, TextVerticalAlignment::Top, Vector3{5.0, 6.0, 3.0}},
      {"negative horizontal", 0x00, -1, 2, TextHorizontalAlignment::Left, TextVerticalAlignment::Middle,
       Vector3{5.0, 6.0, 3.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint8_t df = c.flags;
    const BodyRead r = read_body_record(kText, [&](BitWriter& w) {
      w.write_byte(df);
      if ((df & 0x01) == 0) w.write_raw_double(3.0);
      w.write_2raw_double({1.0, 2.0});
      if ((df & 0x02) == 0) {
        w.write_default_double(5.0, 1.0);
        w.write_default_double(6.0, 2.0);
      }
      w.write_extrusion({0, 0, 1});
      w.write_thickness(0.0);
      if ((df & 0x04) == 0) w.write_raw_double(0.0);
      if ((df & 0x08) == 0) w.write_raw_double(0.5);
      w.write_raw_double(2.5);
      if ((df & 0x10) == 0) w.write_raw_double(0.8);
      w.write_text("Zürich");
      if ((df & 0x20) == 0) w.write_bit_short(0);
      if ((df & 0x40) == 0) w.write_bit_short(c.horizontal);
      if ((df & 0x80) == 0) w.write_bit_short(c.vertical);
    });
    ASSERT_NE(r.entity(), nullptr);
    const auto* t = r.entity()->get_if<Text>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->horizontal_alignment, c.want_h);
    EXPECT_EQ(t->vertical_alignment, c.want_v);
    EXPECT_EQ(t->alignment_point, c.want_point);
    EXPECT_EQ(t->value, "Zürich");
    EXPECT_EQ(t->width_factor, (df & 0x10) != 0 ? 1.0 : 0.8);
    EXPECT_EQ(t->insertion_point.z, (df & 0x01) != 0 ? 0.0 : 3.0);
  }
}

// A multiline text of an R13-R14 file has none of the later fields: line spacing at
// least 1.0, the background scale 1.5, no rectangle height, no background. Out of
// range attachments and drawing directions take the first of each, and a style
// handle that names no style is the standard style; from R2000 the line spacing is
// exactly only when stored as 2.
TEST(DwgEntityBodyRead, MultilineTextDefaultsAndOutOfRangeValues) {
  struct Case {
    DwgVersion version;
    std::int16_t attachment, direction, spacing_style;
    AttachmentPoint want_attachment;
    DrawingDirection want_direction;
    LineSpacingStyle want_spacing;
    double want_factor;
  };
  const Case cases[] = {
      {DwgVersion::AC1014, 12, 2, 0, AttachmentPoint::TopLeft, DrawingDirection::LeftToRight,
       LineSpacingStyle::AtLeast, 1.0},
      {DwgVersion::AC1012, 9, 5, 0, AttachmentPoint::BottomRight, DrawingDirection::ByStyle,
       LineSpacingStyle::AtLeast, 1.0},
      {DwgVersion::AC1015, 0, 3, 3, AttachmentPoint::TopLeft, DrawingDirection::TopToBottom,
       LineSpacingStyle::AtLeast, 0.75},
      {DwgVersion::AC1015, 5, 4, 2, AttachmentPoint::MiddleCenter, DrawingDirection::LeftToRight,
       LineSpacingStyle::Exactly, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(dwg_version_code(c.version)) + " attachment " + std::to_string(c.attachment));
    const bool r2000 = c.version >= DwgVersion::AC1015;
    auto body = [&](BitWriter& w) {
      w.write_3bit_double({7.0, 8.0, 9.0});
      w.write_3bit_double({0, 0, 1});
      w.write_3bit_double({0, 2, 0});  // x-axis direction: a quarter turn
      w.write_bit_double(12.0);        // rectangle width
      w.write_bit_double(2.0);         // text height
      w.write_bit_short(c.attachment);
      w.write_bit_short(c.direction);
      w.write_bit_double(3.0);  // extents height
      w.write_bit_double(4.0);  // extents width
      w.write_text("Größe\\PZeile");
      if (r2000) {
        w.write_bit_short(c.spacing_style);
        w.write_bit_double(0.75);
        w.write_bit(false);
      }
    };
    const std::vector<Handle> style{Handle{0x77}};  // no text style has that handle
    BodyRead r;
    if (r2000) {
      r = read_body_record(kMText, body, style);
    } else {
      r.doc = new_default_document();
      build_document(testing::r14_entity_record(c.version, kMText, body, style), {{Handle{0x2A}, 0}}, c.version, 0, {},
                     *r.doc, r.log);
    }
    ASSERT_NE(r.entity(), nullptr);
    const auto* m = r.entity()->get_if<MText>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->value, "Größe\\PZeile");
    EXPECT_EQ(m->insertion_point, (Vector3{7.0, 8.0, 9.0}));
    EXPECT_EQ(m->dwg_x_direction, (Vector3{0, 2, 0}));
    EXPECT_DOUBLE_EQ(m->rotation, std::atan2(1.0, 0.0));
    EXPECT_EQ(m->rectangle_width, 12.0);
    EXPECT_FALSE(m->rectangle_height.has_value());
    EXPECT_EQ(m->height, 2.0);
    EXPECT_EQ(m->extents_height, 3.0);
    EXPECT_EQ(m->extents_width, 4.0);
    EXPECT_EQ(m->attachment_point, c.want_attachment);
    EXPECT_EQ(m->drawing_direction, c.want_direction);
    EXPECT_EQ(m->line_spacing_style, c.want_spacing);
    EXPECT_EQ(m->line_spacing_factor, c.want_factor);
    EXPECT_EQ(m->background_fill_flags, 0);
    EXPECT_EQ(m->background_scale, 1.5);
    EXPECT_EQ(m->background_transparency, 0);
    EXPECT_FALSE(m->is_annotative);
    EXPECT_EQ(m->column_data, MTextColumnData{});
    EXPECT_EQ(m->style, "Standard");
  }
}
// The data every R2000 dimension starts with; its elevation is 7.
void dimension_common_r2000(BitWriter& w) {
  w.write_3bit_double({0, 0, 1});
  w.write_2raw_double({10.0, 11.0});  // text middle point
  w.write_bit_double(7.0);            // elevation
  w.write_byte(0);
  w.write_text("");
  w.write_bit_double(0.0);
  w.write_bit_double(0.0);
  w.write_3bit_double({1, 1, 1});
  w.write_bit_double(0.0);
  w.write_bit_short(5);
  w.write_bit_short(1);
  w.write_bit_double(1.0);
  w.write_bit_double(0.0);
  w.write_2raw_double({12.0, 13.0});  // the 12 point
}

// The elevation places the text's middle point; the 12 point and an angular
// dimension's arc point are plain 2D points in the dimension's plane.
TEST(DwgEntityBodyRead, DimensionPlainPointsLieInThePlane) {
  const BodyRead r = read_body_record(kDimAng2Ln, [&](BitWriter& w) {
    dimension_common_r2000(w);
    w.write_2raw_double({16.0, 17.0});
    for (double x : {13.0, 14.0, 15.0, 10.0}) w.write_3bit_double({x, x, 0.0});
  }, {Handle{0x20}, Handle{0x21}});
  ASSERT_NE(r.entity(), nullptr);
  const auto* d = r.entity()->get_if<Dimension>();
  ASSERT_NE(d, nullptr);
  const auto* a = std::get_if<DimensionAngular2Ln>(&d->kind);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->dimension_arc, (Vector3{16.0, 17.0, 0.0}));
  EXPECT_EQ(d->base().insertion_point, (Vector3{12.0, 13.0, 0.0}));
  EXPECT_EQ(d->base().text_middle_point, (Vector3{10.0, 11.0, 7.0}));
  EXPECT_EQ(a->angle_vertex, (Vector3{15.0, 15.0, 0.0}));
  EXPECT_EQ(d->base().definition_point, (Vector3{10.0, 10.0, 0.0}));
}

// Only the value 1 of an ordinate's type byte makes it an X ordinate.
TEST(DwgEntityBodyRead, OrdinateTypeByte) {
  for (const auto& [stored, x] : {std::pair{1, true}, {0, false}, {2, false}, {3, false}}) {
    SCOPED_TRACE(stored);
    const BodyRead r = read_body_record(kDimOrdinate, [&](BitWriter& w) {
      dimension_common_r2000(w);
      w.write_3bit_double({0, 0, 0});
      w.write_3bit_double({4, 3, 0});
      w.write_3bit_double({4, 9, 0});
      w.write_byte(static_cast<std::uint8_t>(stored));
    }, {Handle{0x20}, Handle{0x21}});
    ASSERT_NE(r.entity(), nullptr);
    const auto* o = std::get_if<DimensionOrdinate>(&r.entity()->get_if<Dimension>()->kind);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->is_ordinate_type_x, x);
    EXPECT_DOUBLE_EQ(o->base.actual_measurement, x ? 4.0 : 3.0);
  }
}

// An R13 or R14 dimension holds none of the R2000 text fields nor the arrow bits: its
// insertion point follows the insertion rotation, and the line spacing is single.
TEST(DwgEntityBodyRead, DimensionCommonDataBeforeR2000) {
  for (const DwgVersion v : {DwgVersion::AC1012, DwgVersion::AC1014}) {
    SCOPED_TRACE(dwg_version_code(v));
    auto body = [&](BitWriter& w) {
      w.write_3bit_double({0, 0, 1});
      w.write_2raw_double({10.0, 11.0});
      w.write_bit_double(7.0);
      w.write_byte(1);
      w.write_text("<> mm");
      w.write_bit_double(1.0);  // text rotation, stored in two bits
      w.write_bit_double(0.25);
      w.write_3bit_double({2, 2, 1});
      w.write_bit_double(0.5);
      w.write_2raw_double({12.0, 13.0});
      for (double x : {3.0, 4.0, 5.0}) w.write_3bit_double({x, x, 0.0});
      w.write_bit_double(0.0);
      w.write_bit_double(0.75);
    };
    BodyRead r;
    r.doc = new_default_document();
    build_document(testing::r14_entity_record(v, kDimLinear, body, {Handle{0x20}, Handle{0x21}}),
                   {{Handle{0x2A}, 0}}, v, 0, {}, *r.doc, r.log);
    ASSERT_NE(r.entity(), nullptr);
    const auto* d = r.entity()->get_if<Dimension>();
    ASSERT_NE(d, nullptr);
    const auto* l = std::get_if<DimensionLinear>(&d->kind);
    ASSERT_NE(l, nullptr);
    const DimensionBase& b = d->base();
    EXPECT_EQ(b.version, 0);
    EXPECT_EQ(b.text, "<> mm");
    EXPECT_FALSE(b.text_user_positioned);
    EXPECT_EQ(b.text_middle_point, (Vector3{10.0, 11.0, 7.0}));
    EXPECT_EQ(b.text_rotation, 1.0);
    EXPECT_EQ(b.horizontal_direction, 0.25);
    EXPECT_EQ(b.insertion_scale, (Vector3{2, 2, 1}));
    EXPECT_EQ(b.insertion_rotation, 0.5);
    EXPECT_EQ(b.insertion_point, (Vector3{12.0, 13.0, 0.0}));
    EXPECT_EQ(b.line_spacing_style, 1);
    EXPECT_EQ(b.line_spacing_factor, 1.0);
    EXPECT_EQ(b.actual_measurement, 0.0);
    EXPECT_FALSE(b.flip_arrow1 || b.flip_arrow2 || b.dwg_unknown_bit);
    EXPECT_EQ(l->first_point, (Vector3{3, 3, 0}));
    EXPECT_EQ(l->definition_point, (Vector3{5, 5, 0}));
    EXPECT_EQ(l->rotation, 0.75);
    EXPECT_EQ(b.block_name, "*U33");
  }
}

// A dimension whose style and block the drawing does not name keeps "Standard" and
// names its block as an anonymous one numbered by the handle in decimal; one without
// a block reference names none.
TEST(DwgEntityBodyRead, DimensionUnknownStyleAndBlock) {
  for (const auto& [block, name] : {std::pair<Handle, std::string>{Handle{0x21}, "*U33"}, {kNoHandle, ""}}) {
    SCOPED_TRACE(name);
    const BodyRead r = read_body_record(kDimAligned, [&](BitWriter& w) {
      dimension_common_r2000(w);
      for (double x : {13.0, 14.0, 10.0}) w.write_3bit_double({x, x, 0.0});
      w.write_bit_double(0.0);
    }, {Handle{0x20}, block});
    ASSERT_NE(r.entity(), nullptr);
    const auto* d = r.entity()->get_if<Dimension>();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(std::get_if<DimensionAligned>(&d->kind), nullptr);
    EXPECT_EQ(d->base().style_name, "Standard");
    EXPECT_EQ(d->base().block_name, name);
  }
}

// A leader whose point count the record cannot hold: no points, a note, and the
// origin read right after the count.
TEST(DwgEntityBodyRead, LeaderPointCountPastTheRecord) {
  const BodyRead r = read_body_record(kLeader, [&](BitWriter& w) {
    w.write_bit(false);
    w.write_bit_short(3);
    w.write_bit_short(0);
    w.write_bit_long(2000000);
    w.write_3bit_double({1.0, 2.0, 3.0});  // origin
    w.write_3bit_double({0, 0, 1});
    w.write_3bit_double({1, 0, 0});
    w.write_3bit_double({0, 0, 0});
    w.write_3bit_double({0, 0, 0});
    w.write_bit_double(0.0);  // text height
    w.write_bit_double(0.0);  // text width
    w.write_bit(false);
    w.write_bit(true);
    w.write_bit_short(0);
    w.write_bit(false);
    w.write_bit(false);
  }, {Handle{0}, Handle{0}});
  ASSERT_NE(r.entity(), nullptr);
  const auto* l = r.entity()->get_if<Leader>();
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->vertices.empty());
  EXPECT_EQ(l->origin, (Vector3{1.0, 2.0, 3.0}));
  EXPECT_EQ(l->creation_type, LeaderCreationType::NoAnnotation);
  EXPECT_TRUE(r.noted("Invalid DWG array count 2000000"));
}

// A leader's layout by version: R14 adds the end-point projection; R13 and R14 carry
// the dimension gap, the arrowhead type (bit 8 turns the hook line on), its size, two
// bits, a short and the by-block colour, where R2000 has only the short in the
// arrowhead's place. The fields behind (two bits and both handles) land where they
// belong in every layout; a dimension style the drawing lacks reads as "Standard".
TEST(DwgEntityBodyRead, LeaderLayoutByVersion) {
  struct Case {
    DwgVersion version;
    std::int16_t arrow;
    bool hookline;
  };
  const Case cases[] = {{DwgVersion::AC1012, 8, true},  {DwgVersion::AC1012, 7, false},
                        {DwgVersion::AC1014, 9, true},  {DwgVersion::AC1014, 0, false},
                        {DwgVersion::AC1015, 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(dwg_version_code(c.version)) + " arrow " + std::to_string(c.arrow));
    const bool old = c.version < DwgVersion::AC1015;
    auto body = [&](BitWriter& w) {
      w.write_bit(true);
      w.write_bit_short(5);  // no such annotation type: with text
      w.write_bit_short(2);  // no such path type: straight
      w.write_bit_long(2);
      w.write_3bit_double({0, 0, 0});
      w.write_3bit_double({4, 3, 0});
      w.write_3bit_double({1, 2, 3});  // origin
      w.write_3bit_double({0, 0, 1});
      w.write_3bit_double({0, 1, 0});
      w.write_3bit_double({0.5, 0.25, 0});
      if (c.version >= DwgVersion::AC1014) w.write_3bit_double({0, -0.09, 0});
      if (old) w.write_bit_double(0.625);
      w.write_bit_double(3.0);
      w.write_bit_double(7.5);
      w.write_bit(true);   // hook line on the x direction
      w.write_bit(false);  // arrowhead off
      w.write_bit_short(c.arrow);
      if (old) {
        w.write_bit_double(0.18);
        w.write_bit(true);
        w.write_bit(false);
        w.write_bit_short(5);
        w.write_bit_short(2);
      }
      w.write_bit(true);
      w.write_bit(false);
    };
    const std::vector<Handle> handles = {Handle{0x55}, Handle{0x77}};
    BodyRead r;
    if (old) {
      r.doc = new_default_document();
      build_document(testing::r14_entity_record(c.version, kLeader, body, handles), {{Handle{0x2A}, 0}}, c.version, 0, {},
                     *r.doc, r.log);
    } else {
      r = read_body_record(kLeader, body, handles);
    }
    ASSERT_NE(r.entity(), nullptr);
    const auto* l = r.entity()->get_if<Leader>();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->creation_type, LeaderCreationType::WithText);
    EXPECT_EQ(l->path_type, LeaderPathType::StraightLine);
    EXPECT_EQ(l->vertices, (std::vector<Vector3>{{0, 0, 0}, {4, 3, 0}}));
    EXPECT_EQ(l->origin, (Vector3{1, 2, 3}));
    EXPECT_EQ(l->horizontal_direction, (Vector3{0, 1, 0}));
    EXPECT_EQ(l->block_offset, (Vector3{0.5, 0.25, 0}));
    EXPECT_EQ(l->annotation_offset, (c.version >= DwgVersion::AC1014 ? Vector3{0, -0.09, 0} : Vector3{0, 0, 0}));
    EXPECT_EQ(l->dimension_gap, old ? 0.625 : 0.0);
    EXPECT_EQ(l->text_height, 3.0);
    EXPECT_EQ(l->text_width, 7.5);
    EXPECT_EQ(l->hookline_direction, HooklineDirection::Same);
    EXPECT_FALSE(l->arrow_enabled);
    EXPECT_EQ(l->hookline_enabled, c.hookline);
    EXPECT_EQ(l->arrowhead_type, old ? c.arrow : 0);
    EXPECT_EQ(l->dwg_unknown_short1, old ? 5 : c.arrow);
    EXPECT_EQ(l->arrow_size, old ? 0.18 : 0.0);
    EXPECT_EQ(l->dwg_unknown_bit2, old);
    EXPECT_FALSE(l->dwg_unknown_bit3);
    EXPECT_EQ(l->byblock_color, old ? 2 : 0);
    EXPECT_TRUE(l->dwg_unknown_bit1);
    EXPECT_TRUE(l->dwg_unknown_bit4);
    EXPECT_FALSE(l->dwg_unknown_bit5);
    EXPECT_EQ(l->annotation_handle, Handle{0x55});
    EXPECT_EQ(l->dimension_style, "Standard");
  }
}

// A multiline whose vertex count, a signed short, is 40000: no vertices, a note, and
// the style reference still read.
TEST(DwgEntityBodyRead, MultilineVertexCountPastTheRecord) {
  const BodyRead r = read_body_record(kMLine, [&](BitWriter& w) {
    w.write_bit_double(2.0);
    w.write_byte(7);
    w.write_3bit_double({1, 1, 0});
    w.write_3bit_double({0, 0, 1});
    w.write_bit_short(0x13);
    w.write_byte(2);
    w.write_bit_short(static_cast<std::int16_t>(40000));
  }, {Handle{0x44}});
  ASSERT_NE(r.entity(), nullptr);
  const auto* m = r.entity()->get_if<MLine>();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->vertices.empty());
  EXPECT_EQ(m->justification, MLineJustification::Zero);
  EXPECT_EQ(m->flags.bits, 3u);
  EXPECT_EQ(m->style_handle, std::optional<Handle>(Handle{0x44}));
  EXPECT_EQ(m->style_name, "Standard");
  EXPECT_TRUE(r.noted("Invalid DWG array count -25536"));
}

// A hatch body's fields up to its paths, for a hatch of one path.
void hatch_head(BitWriter& w, double elevation, const char* pattern, bool solid, bool associative) {
  w.write_bit_double(elevation);
  w.write_3bit_double({0, 0, 1});
  w.write_text(pattern);
  w.write_bit(solid);
  w.write_bit(associative);
  w.write_bit_long(1);
}

// A closed triangle as a polyline path with `handles` boundary objects.
void triangle_path(BitWriter& w, std::int32_t handles) {
  w.write_bit_long(2);  // polyline path
  w.write_bit(false);   // no bulges
  w.write_bit(true);    // closed
  w.write_bit_long(3);
  for (const Vector2& p : {Vector2{0, 0}, Vector2{1, 0}, Vector2{1, 1}}) w.write_2raw_double(p);
  w.write_bit_long(handles);
}

// A hatch whose counts the record cannot hold, of a path's edges, its boundary
// objects or its seed points, reads those lists empty with a note and keeps its paths
// and pattern.
TEST(DwgEntityBodyRead, HatchCountsPastTheRecord) {
  const struct {
    const char* what;
    std::uint32_t path_flags;
    std::int32_t count;  // the path's vertex or edge count
    std::int32_t handles;  // the path's boundary object count
    std::int32_t seeds;
    std::size_t want_edges;
    const char* note;
  } cases[] = {
      {"seed count", 2, 3, 0, 1000000, 1, "Invalid DWG array count 1000000"},
      {"edge count", 1, 2000000, 0, 0, 0, "Invalid DWG array count 2000000"},
      {"boundary object count", 2, 3, -4, 0, 1, "Invalid DWG array count -4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BodyRead r = read_body_record(kHatch, [&](BitWriter& w) {
      hatch_head(w, 0.0, "SOLID", true, false);
      w.write_bit_long(static_cast<std::int32_t>(c.path_flags));
      if ((c.path_flags & 2) != 0) {
        w.write_bit(false);  // no bulges
        w.write_bit(true);   // closed
        w.write_bit_long(c.count);
        for (const Vector2& p : {Vector2{0, 0}, Vector2{1, 0}, Vector2{1, 1}}) w.write_2raw_double(p);
      } else {
        w.write_bit_long(c.count);
      }
      w.write_bit_long(c.handles);
      w.write_bit_short(0);  // style
      w.write_bit_short(1);  // pattern type
      w.write_bit_long(c.seeds);
    });
    ASSERT_NE(r.entity(), nullptr);
    const auto* h = r.entity()->get_if<Hatch>();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->paths.size(), 1u);
    EXPECT_EQ(h->paths[0].edges.size(), c.want_edges);
    EXPECT_TRUE(h->seed_points.empty());
    EXPECT_TRUE(h->is_solid);
    EXPECT_EQ(h->pattern_type, HatchPatternType::Predefined);
    EXPECT_TRUE(r.noted(c.note));
  }
}

// A path's boundary objects follow the common handles: a null one is consumed and
// not kept, and a count the handle stream holds is kept even where the body's own
// fields left after it are fewer bits than the count.
TEST(DwgEntityBodyRead, HatchBoundaryObjectHandles) {
  const struct {
    const char* what;
    std::vector<Handle> handles;
    std::vector<Handle> want;
  } cases[] = {
      {"null handle dropped", {Handle{0x2A}, Handle{0}, Handle{0x2B}}, {Handle{0x2A}, Handle{0x2B}}},
      {"more objects than body bits left", {}, {}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    if (c.handles.empty()) {
      for (std::uint64_t i = 0; i < 40; ++i) c.handles.push_back(Handle{0x100 + i});
      c.want = c.handles;
    }
    const BodyRead r = read_body_record(kHatch, [&](BitWriter& w) {
      hatch_head(w, 0.0, "SOLID", true, true);
      triangle_path(w, static_cast<std::int32_t>(c.handles.size()));
      w.write_bit_short(0);  // style
      w.write_bit_short(1);  // pattern type
      w.write_bit_long(0);   // no seed points
    }, c.handles);
    ASSERT_NE(r.entity(), nullptr);
    const auto* h = r.entity()->get_if<Hatch>();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->paths.size(), 1u);
    EXPECT_TRUE(h->is_associative);
    EXPECT_EQ(h->paths[0].boundary_handles, c.want);
    EXPECT_FALSE(r.noted("Invalid DWG array count"));
  }
}

// The fields after a hatch's paths follow what came before them: a pattern's angle,
// scale, double flag and lines only for a fill that is not solid, a definition-line
// count stored as a negative short reads no lines, a pixel size only after a path
// flagged with 4; style and pattern type codes outside their lists read as Normal
// and Predefined.
TEST(DwgEntityBodyRead, HatchFieldsAfterThePaths) {
  const struct {
    const char* what;
    bool solid;
    std::int32_t path_flags;
    std::int16_t style, type;
    std::int16_t lines;  // the definition lines stored (when not solid)
    HatchStyle want_style;
    HatchPatternType want_type;
    std::size_t want_lines;
  } cases[] = {
      {"solid", true, 2, 3, 7, 0, HatchStyle::Normal, HatchPatternType::Predefined, 0},
      {"pattern with a pixel size", false, 2 | 4, 1, 0, 1, HatchStyle::Outer, HatchPatternType::UserDefined, 1},
      {"line count 40000", false, 2, 2, 2, static_cast<std::int16_t>(40000), HatchStyle::Ignore,
       HatchPatternType::Custom, 0},
      {"style 9, type 3", false, 2 | 4, 9, 3, 0, HatchStyle::Normal, HatchPatternType::Predefined, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BodyRead r = read_body_record(kHatch, [&](BitWriter& w) {
      hatch_head(w, 0.0, c.solid ? "SOLID" : "ANSI31", c.solid, false);
      w.write_bit_long(c.path_flags);
      w.write_bit(false);  // no bulges
      w.write_bit(true);   // closed
      w.write_bit_long(3);
      for (const Vector2& p : {Vector2{0, 0}, Vector2{1, 0}, Vector2{1, 1}}) w.write_2raw_double(p);
      w.write_bit_long(0);  // no boundary objects
      w.write_bit_short(c.style);
      w.write_bit_short(c.type);
      if (!c.solid) {
        w.write_bit_double(0.5);   // angle
        w.write_bit_double(2.0);   // scale
        w.write_bit(true);         // double
        w.write_bit_short(c.lines);
        for (std::int16_t i = 0; i < c.lines; ++i) {
          w.write_bit_double(0.25);
          w.write_bit_double(1.0);
          w.write_bit_double(2.0);
          w.write_bit_double(0.0);
          w.write_bit_double(3.0);
          w.write_bit_short(2);
          w.write_bit_double(0.5);
          w.write_bit_double(-0.25);
        }
      }
      if ((c.path_flags & 4) != 0) w.write_bit_double(0.125);  // pixel size
      w.write_bit_long(1);
      w.write_2raw_double({5, 6});
    });
    ASSERT_NE(r.entity(), nullptr);
    const auto* h = r.entity()->get_if<Hatch>();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->is_solid, c.solid);
    EXPECT_EQ(h->style, c.want_style);
    EXPECT_EQ(h->pattern_type, c.want_type);
    EXPECT_EQ(h->pattern_angle, c.solid ? 0.0 : 0.5);
    EXPECT_EQ(h->pattern_scale, c.solid ? 1.0 : 2.0);
    EXPECT_EQ(h->is_double, !c.solid);
    ASSERT_EQ(h->pattern.lines.size(), c.want_lines);
    if (c.want_lines == 1) {
      EXPECT_EQ(h->pattern.lines[0].offset.y, 3.0);
      EXPECT_EQ(h->pattern.lines[0].dash_lengths, (std::vector<double>{0.5, -0.25}));
    }
    EXPECT_EQ(h->pixel_size, (c.path_flags & 4) != 0 ? 0.125 : 0.0);
    EXPECT_EQ(h->seed_points, (std::vector<Vector2>{{5, 6}}));
    EXPECT_FALSE(r.noted("Read past the end of DWG data"));
  }
}

// An MPOLYGON drops its leading short, holds no associative flag, style, pixel size or
// seed points, and ends with its fill colour, x direction and invalid loops.
TEST(DwgEntityBodyRead, MultiPolygonBody) {
  auto loop = [](BitWriter& w, bool extra) {
    w.write_bit(false);
    if (extra) w.write_bit(false);
    w.write_bit(false);  // no bulges
    w.write_bit_long(3);
    for (const Vector2& p : {Vector2{0, 0}, Vector2{2, 0}, Vector2{2, 2}}) w.write_2raw_double(p);
  };
  const BodyRead r = read_class_body_record("MPOLYGON", [&](BitWriter& w) {
    w.write_bit_short(77);  // leading short
    w.write_bit_double(1.5);
    w.write_3bit_double({0, 0, 1});
    w.write_text("SOLID");
    w.write_bit(true);
    w.write_bit_long(1);
    loop(w, false);
    w.write_bit_short(1);  // pattern type
    w.write_bit_short(3);  // fill colour
    w.write_2raw_double({1, 0});
    w.write_bit_long(1);
    loop(w, true);
  });
  ASSERT_NE(r.entity(), nullptr);
  const auto* h = r.entity()->get_if<Hatch>();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->is_mpolygon);
  EXPECT_FALSE(h->is_associative);
  EXPECT_EQ(h->style, HatchStyle::Normal);
  EXPECT_EQ(h->elevation, 1.5);
  EXPECT_EQ(h->pixel_size, 0.0);
  EXPECT_TRUE(h->seed_points.empty());
  ASSERT_EQ(h->paths.size(), 1u);
  EXPECT_EQ(h->paths[0].flags.bits, 2u);
  EXPECT_EQ(h->mpolygon_hatch_color, Color::from_aci(3));
  EXPECT_EQ(h->mpolygon_x_direction, (Vector2{1, 0}));
  ASSERT_EQ(h->mpolygon_invalid_loops.size(), 1u);
  const auto* poly = std::get_if<PolylineEdge>(&h->mpolygon_invalid_loops[0].edges.at(0));
  ASSERT_NE(poly, nullptr);
  EXPECT_TRUE(poly->is_closed);
  EXPECT_EQ(poly->vertices.size(), 3u);
  EXPECT_FALSE(r.noted("Read past the end of DWG data"));
}

// A hatch record that ends early is still kept, with the paths read before the end and
// zero past it, and the stream's complaint among the notes.
TEST(DwgEntityBodyRead, HatchCutShortIsKept) {
  const BodyRead r = read_body_record(kHatch, [&](BitWriter& w) {
    hatch_head(w, 4.0, "ANSI31", false, false);
    triangle_path(w, 0);
    w.write_bit_short(0);  // style
    w.write_bit_short(1);  // pattern type
    // the record ends before the pattern angle
  });
  ASSERT_NE(r.entity(), nullptr);
  const auto* h = r.entity()->get_if<Hatch>();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->elevation, 4.0);
  EXPECT_EQ(h->pattern.name, "ANSI31");
  ASSERT_EQ(h->paths.size(), 1u);
  EXPECT_TRUE(h->pattern.lines.empty());
  EXPECT_TRUE(h->seed_points.empty());
  EXPECT_TRUE(r.noted("Read past the end of DWG data") || r.noted("Truncated DWG stream"));
}

// A section object whose vertex count the record cannot hold reads no vertices, with a
// note, and goes on with its back-line vertices.
TEST(DwgEntityBodyRead, SectionObjectVertexCountPastTheRecord) {
  const BodyRead r = read_class_body_record("SECTIONOBJECT", [&](BitWriter& w) {
    w.write_bit_long(1);
    w.write_bit_long(0);
    w.write_text("Section A");
    w.write_3bit_double({0, 0, 1});
    w.write_bit_double(10.0);
    w.write_bit_double(-10.0);
    w.write_bit_short(70);
    w.write_color(Color::from_index(1));
    w.write_bit_long(5000000);
    w.write_bit_long(1);
    w.write_3bit_double({4.0, 5.0, 6.0});
  }, {Handle{0x55}});
  ASSERT_NE(r.entity(), nullptr);
  const auto* x = r.entity()->get_if<ExtendedEntity>();
  ASSERT_NE(x, nullptr);
  const auto* d = std::get_if<SectionObjectData>(&x->data);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->name, "Section A");
  EXPECT_TRUE(d->vertices.empty());
  EXPECT_EQ(d->back_line_vertices, (std::vector<Vector3>{{4.0, 5.0, 6.0}}));
  EXPECT_EQ(d->settings_handle, Handle{0x55});
  EXPECT_TRUE(r.noted("Invalid DWG array count 5000000"));
}

// An arc-aligned text keeps six of its numbers as texts: plain decimal notation only,
// anything else (blanks around it, an empty text, a word) is 0; its flags are words
// that are true when not 0. A remote text whose style the drawing does not hold is in
// "Standard".
TEST(DwgEntityBodyRead, ArcAlignedNumbersFromTextsAndRemoteTextStyle) {
  struct Case {
    const char* stored;
    double size;
  };
  for (const Case& c : {Case{"2.5", 2.5}, Case{"-1.25e1", -12.5}, Case{" 2.5", 0.0}, Case{"2.5 ", 0.0},
                        Case{"", 0.0}, Case{"inf", 0.0}, Case{"1,5", 0.0}}) {
    SCOPED_TRACE(c.stored);
    const BodyRead r = read_class_body_record("ARCALIGNEDTEXT", [&](BitWriter& w) {
      w.write_text(c.stored);  // text size
      w.write_text("0.75");    // x scale
      w.write_text("0.1");     // character spacing
      for (const char* t : {"Labels", "txt", "", "ALONG"}) w.write_text(t);
      for (const char* t : {"0.25", "", "x"}) w.write_text(t);  // offsets
      w.write_3bit_double({5, 5, 0});
      w.write_bit_double(4.0);
      w.write_bit_double(0.5);
      w.write_bit_double(2.5);
      w.write_3bit_double({0, 0, 1});
      w.write_bit_long(5);
      // character set, pitch and family, SHX, bold, italic, underlined, alignment,
      // reversed, wizard, position, direction
      for (std::int16_t v : {0, 34, 0, 2, 1, 0, 3, 0, 256, 1, 2}) w.write_bit_short(v);
    }, {Handle{0x55}});
    const auto* d = extended_data_of<ArcAlignedTextData>(r);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->text_size, c.size);
    EXPECT_EQ(d->x_scale, 0.75);
    EXPECT_EQ(d->offset_from_arc, 0.25);
    EXPECT_EQ(d->right_offset, 0.0);
    EXPECT_EQ(d->left_offset, 0.0);
    EXPECT_EQ(d->text, "ALONG");
    EXPECT_EQ(d->end_angle, 2.5);
    EXPECT_EQ(d->pitch_and_family, 34);
    EXPECT_FALSE(d->is_shx);
    EXPECT_TRUE(d->bold);
    EXPECT_TRUE(d->italic);
    EXPECT_FALSE(d->underlined);
    EXPECT_EQ(d->alignment, 3);
    EXPECT_FALSE(d->reverse);
    EXPECT_TRUE(d->wizard_flag);
    EXPECT_EQ(d->text_position, 1);
    EXPECT_EQ(d->text_direction, 2);
    EXPECT_EQ(d->arc_handle, Handle{0x55});
  }
  const BodyRead r = read_class_body_record("RTEXT", [&](BitWriter& w) {
    w.write_3bit_double({1, 2, 0});
    w.write_3bit_double({0, 0, 1});
    w.write_bit_double(0.5);
    w.write_bit_double(2.5);
    w.write_bit_short(2);
    w.write_text("$(getvar,dwgname)");
  }, {Handle{0x55}});
  const auto* t = extended_data_of<RemoteTextData>(r);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text, "$(getvar,dwgname)");
  EXPECT_EQ(t->style_handle, Handle{0x55});
  EXPECT_EQ(t->style_name, "Standard");
}

// A newer point cloud's fields after its croppings: no hidden scans or regions, the
// stylization 2 with the current colour scheme "Rainbow", elevations 0 to 12 and
// intensities 0 to 255.
void point_cloud_ex_display(BitWriter& w) {
  w.write_bit_long(0);  // hidden scans
  w.write_bit_long(0);  // hidden regions
  w.write_bit_short(2);
  for (const char* t : {"", "Rainbow", ""}) w.write_text(t);
  w.write_bit_double(0.0);
  w.write_bit_double(12.0);
  w.write_bit_long(0);
  w.write_bit_long(255);
  w.write_bit_short(0);
  w.write_bit_short(0);
  for (int i = 0; i < 3; ++i) w.write_bit(false);
}

// A point cloud cropping whose point count the record cannot hold reads no points, with
// a note, and the next cropping is read.
TEST(DwgEntityBodyRead, PointCloudCroppingCountPastTheRecord) {
  const BodyRead r = read_class_body_record("ACDBPOINTCLOUDEX", [&](BitWriter& w) {
    w.write_bit_short(1);
    for (int i = 0; i < 6; ++i) w.write_3bit_double({0, 0, double(i)});
    w.write_bit(false);
    w.write_text("scan");
    w.write_bit(true);
    w.write_bit(true);
    w.write_bit_long(2);
    for (const std::int32_t points : {1000000, 1}) {
      w.write_byte(1);
      w.write_bit(true);
      w.write_bit(false);
      for (int i = 0; i < 3; ++i) w.write_3bit_double({1, 0, 0});
      w.write_bit_long(points);
      if (points == 1) w.write_3bit_double({7.0, 8.0, 9.0});
    }
    point_cloud_ex_display(w);
  }, {Handle{0x60}, Handle{0x61}});
  const auto* d = extended_data_of<PointCloudExData>(r);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->croppings.size(), 2u);
  EXPECT_TRUE(d->croppings[0].points.empty());
  EXPECT_EQ(d->croppings[1].points, (std::vector<Vector3>{{7.0, 8.0, 9.0}}));
  EXPECT_EQ(d->intensity_max, 255);
  EXPECT_EQ(d->definition_handle, Handle{0x60});
  EXPECT_TRUE(r.noted("Invalid DWG array count 1000000"));
}

// Point clouds come under either name of their class. An R2000 cloud without source
// files holds its extents, point count and UCS and stops; one naming files holds
// them and nothing after them, its UCS the unit axes. A newer cloud is read the same
// under both names.
TEST(DwgEntityBodyRead, PointCloudsUnderEitherClassName) {
  auto cloud = [](const std::vector<std::string>& files) {
    return [files](BitWriter& w) {
      w.write_bit_short(1);
      w.write_3bit_double({34.9, 25.3, 0});
      w.write_text(".\\mustang.pcg");
      w.write_bit_long(static_cast<std::int32_t>(files.size()));
      for (const std::string& f : files) w.write_text(f);
      if (!files.empty()) return;
      w.write_3bit_double({4.6, 1, 0});
      w.write_3bit_double({9, 9.4, 0.5});
      w.write_raw_long(1261679);
      w.write_raw_long(0);
      w.write_text("Rotated");
      w.write_3bit_double({1, 2, 0});
      w.write_3bit_double({0.862544, 0.505981, 0});
      w.write_3bit_double({-0.505981, 0.862544, 0});
      w.write_3bit_double({0, 0, 1});
    };
  };
  for (const char* name : {"POINTCLOUD", "ACDBPOINTCLOUD", "AcDbPointCloud"}) {
    for (const std::vector<std::string>& files : {std::vector<std::string>{}, {"a.pcg", "b.pcg"}}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(files.size()));
      const BodyRead r = read_class_body_record(name, cloud(files));
      const auto* d = extended_data_of<PointCloudData>(r);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->saved_filename, ".\\mustang.pcg");
      EXPECT_EQ(d->source_files, files);
      EXPECT_EQ(d->point_count, files.empty() ? 1261679u : 0u);
      EXPECT_EQ(d->ucs_name, files.empty() ? "Rotated" : "");
      EXPECT_EQ(d->ucs_x_direction, (files.empty() ? Vector3{0.862544, 0.505981, 0} : Vector3{1, 0, 0}));
      EXPECT_EQ(d->ucs_z_direction, (Vector3{0, 0, 1}));
      EXPECT_TRUE(d->clippings.empty());
      EXPECT_EQ(d->definition_handle, kNoHandle);
    }
  }
  for (const char* name : {"POINTCLOUDEX", "ACDBPOINTCLOUDEX"}) {
    SCOPED_TRACE(name);
    const BodyRead r = read_class_body_record(name, [&](BitWriter& w) {
      w.write_bit_short(1);
      for (int i = 0; i < 6; ++i) w.write_3bit_double({0, 0, double(i)});
      w.write_bit(true);
      w.write_text("Scan 1");
      w.write_bit(false);
      w.write_bit(false);
      w.write_bit_long(0);  // croppings
      point_cloud_ex_display(w);
    }, {Handle{0x60}, Handle{0x61}});
    const auto* d = extended_data_of<PointCloudExData>(r);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->locked);
    EXPECT_EQ(d->name, "Scan 1");
    EXPECT_EQ(d->current_color_scheme, "Rainbow");
    EXPECT_EQ(d->intensity_max, 255);
    EXPECT_EQ(d->definition_handle, Handle{0x60});
    EXPECT_EQ(d->reactor_handle, Handle{0x61});
  }
}

// An image or wipeout body with the display flags and clip boundary given.
void image_body(BitWriter& w, std::int16_t display, std::int16_t type, std::int32_t count) {
  w.write_bit_long(0);
  w.write_3bit_double({0, 0, 0});
  w.write_3bit_double({1, 0, 0});
  w.write_3bit_double({0, 1, 0});
  w.write_raw_double(640.0);
  w.write_raw_double(480.0);
  w.write_bit_short(display);
  w.write_bit(true);
  w.write_byte(50);
  w.write_byte(60);
  w.write_byte(0);
  w.write_bit_short(type);
  if (type != 1) w.write_bit_long(count);
  const std::int32_t corners = type == 1 ? 2 : count <= 5 ? count : 0;
  for (std::int32_t i = 0; i < corners; ++i) w.write_2raw_double({double(i), double(i)});
}

// An image's clip boundary: a rectangle is its two corners with no count; another
// type is a count and that many corners, and a count the record cannot hold reads
// none, with a note, and keeps the image and its references.
TEST(DwgEntityBodyRead, ImageClipBoundaries) {
  const struct {
    std::int16_t type;
    std::int32_t count;
    std::size_t want;
  } cases[] = {{1, 0, 2}, {2, 5, 5}, {0, 3, 3}, {2, 1000000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const BodyRead r = read_class_body_record("IMAGE", [&](BitWriter& w) { image_body(w, 7, c.type, c.count); },
                                              {Handle{0x70}, Handle{0x71}});
    ASSERT_NE(r.entity(), nullptr);
    const auto* image = r.entity()->get_if<RasterImage>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->clip_boundary.vertices.size(), c.want);
    EXPECT_EQ(image->contrast, 60);
    EXPECT_EQ(image->definition_handle, std::optional<Handle>(Handle{0x70}));
    EXPECT_EQ(r.noted("Invalid DWG array count"), c.count == 1000000);
  }
}

// Images and wipeouts keep only the four display bits a file defines; a clip
// boundary of type 1 is a rectangle, any other a polygon.
TEST(DwgEntityBodyRead, ImageAndWipeoutDisplayFlagsAndClipType) {
  const struct {
    const char* name;
    std::int16_t display;
    std::int16_t type;
    std::uint32_t want_flags;
    ClipType want_clip;
  } cases[] = {
      {"IMAGE", 0x0F, 1, 0x0F, ClipType::Rectangular}, {"IMAGE", 0x1F5, 2, 0x05, ClipType::Polygonal},
      {"IMAGE", -1, 0, 0x0F, ClipType::Polygonal},     {"WIPEOUT", 0x38, 1, 0x08, ClipType::Rectangular},
      {"WIPEOUT", 7, 5, 7, ClipType::Polygonal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.display));
    const BodyRead r = read_class_body_record(c.name, [&](BitWriter& w) { image_body(w, c.display, c.type, 3); },
                                              {Handle{0x70}, Handle{0x71}});
    ASSERT_NE(r.entity(), nullptr);
    if (const auto* image = r.entity()->get_if<RasterImage>()) {
      EXPECT_EQ(image->flags.bits, c.want_flags);
      EXPECT_EQ(image->clip_boundary.clip_type, c.want_clip);
    } else {
      const auto* wipeout = r.entity()->get_if<Wipeout>();
      ASSERT_NE(wipeout, nullptr);
      EXPECT_EQ(wipeout->flags.bits, c.want_flags);
      EXPECT_EQ(wipeout->clip_type, c.want_clip);
    }
  }
}

// An R2000 viewport body: its status word and render mode as given, `frozen` frozen
// layers announced.
void viewport_body_r2000(BitWriter& w, std::int32_t frozen, std::uint32_t status, std::uint8_t mode) {
  w.write_3bit_double({5, 5, 0});
  w.write_bit_double(100.0);
  w.write_bit_double(50.0);
  w.write_3bit_double({0, 0, 0});
  w.write_3bit_double({0, 0, 1});
  for (double x : {0.0, 50.0, 50.0, 0.0, 0.0, 0.0}) w.write_bit_double(x);
  for (const Vector2& p : {Vector2{5, 5}, Vector2{0, 0}, Vector2{10, 10}, Vector2{10, 10}}) w.write_2raw_double(p);
  w.write_bit_short(1000);
  w.write_bit_long(frozen);
  w.write_bit_long(static_cast<std::int32_t>(status));
  w.write_text("");
  w.write_byte(mode);
  w.write_bit(false);
  w.write_bit(false);
  for (const Vector3& p : {Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 1, 0}}) w.write_3bit_double(p);
  w.write_bit_double(0.0);
  w.write_bit_short(0);
}

// Frozen layers drop their null references; a frozen layer count past the handle
// stream takes what the stream holds, notes the cut and keeps the viewport.
TEST(DwgEntityBodyRead, ViewportFrozenLayersAndStatus) {
  const struct {
    const char* what;
    std::int32_t frozen;
    std::vector<Handle> handles;
    std::vector<Handle> want_frozen;
    Handle want_clip;
    bool cut;
  } cases[] = {
      {"three listed", 3, {Handle{0x1F}, Handle{0}, Handle{0x20}, Handle{0x33}, Handle{0x34}, Handle{0}, Handle{0}},
       {Handle{0x1F}, Handle{0x20}}, Handle{0x33}, false},
      {"count past the stream", 1000, {Handle{0x1F}, Handle{0}, Handle{0x20}}, {Handle{0x1F}, Handle{0x20}},
       Handle{0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BodyRead r = read_body_record(kViewport, [&](BitWriter& w) { viewport_body_r2000(w, c.frozen, 0x18001, 9); }, c.handles);
    ASSERT_NE(r.entity(), nullptr);
    const auto* v = r.entity()->get_if<Viewport>();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->frozen_layers, c.want_frozen);
    EXPECT_EQ(v->clip_boundary_handle, c.want_clip);
    EXPECT_EQ(v->width, 100.0);
    EXPECT_EQ(v->render_mode, RenderMode::Wireframe2D);
    EXPECT_TRUE(v->status.non_rectangular_clipping);
    EXPECT_TRUE(v->status.is_on);
    EXPECT_TRUE(v->status.perspective);
    EXPECT_FALSE(v->status.front_clipping);
    EXPECT_FALSE(v->status.locked);
    EXPECT_EQ(r.noted("Truncated DWG stream") || r.noted("Read past the end"), c.cut);
  }
}

// An R13 or R14 viewport holds its centre and size only and one reference after the
// common ones, its viewport entity header, which is dropped: the rest of it reads as
// zero, but for the values later versions add, which keep their defaults.
TEST(DwgEntityBodyRead, ViewportBeforeR2000) {
  for (DwgVersion v : {DwgVersion::AC1012, DwgVersion::AC1014}) {
    SCOPED_TRACE(dwg_version_code(v));
    BodyRead r;
    r.doc = new_default_document();
    const auto body = [](BitWriter& w) {
      w.write_3bit_double({40.0, 30.0, 0.0});
      w.write_bit_double(80.0);
      w.write_bit_double(60.0);
    };
    build_document(testing::r14_entity_record(v, kViewport, body, {Handle{0x55}}), {{Handle{0x2A}, 0}}, v, 0, {},
                   *r.doc, r.log);
    ASSERT_NE(r.entity(), nullptr);
    const auto* vp = r.entity()->get_if<Viewport>();
    ASSERT_NE(vp, nullptr);
    EXPECT_EQ(vp->center, (Vector3{40.0, 30.0, 0.0}));
    EXPECT_EQ(vp->width, 80.0);
    EXPECT_EQ(vp->height, 60.0);
    EXPECT_FALSE(vp->status.is_on);
    EXPECT_EQ(vp->view_direction, (Vector3{}));
    EXPECT_EQ(vp->lens_length, 0.0);
    EXPECT_EQ(vp->view_height, 0.0);
    EXPECT_EQ(vp->snap_spacing, (Vector3{}));
    EXPECT_EQ(vp->circle_sides, 0);
    EXPECT_EQ(vp->ucs_x_axis, (Vector3{}));
    EXPECT_EQ(vp->clip_boundary_handle, kNoHandle);
    EXPECT_EQ(vp->grid_major, 5);
    EXPECT_TRUE(vp->default_lighting);
    EXPECT_EQ(vp->default_lighting_type, 1);
    EXPECT_FALSE(r.noted("Truncated DWG stream") || r.noted("Read past the end"));
  }
}

// A plain entity, text, attribute definition, multiline text or viewport whose record ends
// inside its body is kept with the fields it holds, zero or empty past the end (a text
// in the standard style when no style handle follows), and the cut is noted; it is not
// reported as an invalid record.
TEST(DwgEntityBodyRead, PlainEntitiesCutShortAreKept) {
  const struct {
    const char* name;
    std::uint16_t type;
    std::function<void(BitWriter&)> body;
    std::function<void(const Entity&)> check;
  } cases[] = {
      {"point", kPoint,
       [](BitWriter& w) { w.write_bit_double(1.5), w.write_bit_double(-2.0), w.write_bit_double(3.25); },
       [](const Entity& e) {
         ASSERT_NE(e.get_if<Point>(), nullptr);
         EXPECT_EQ(e.get_if<Point>()->location, (Vector3{1.5, -2.0, 3.25}));
       }},
      {"circle", kCircle,
       [](BitWriter& w) { w.write_bit_double(4.0), w.write_bit_double(5.0), w.write_bit_double(0.0); },
       [](const Entity& e) {
         ASSERT_NE(e.get_if<Circle>(), nullptr);
         EXPECT_EQ(e.get_if<Circle>()->center, (Vector3{4.0, 5.0, 0.0}));
       }},
      {"trace", kTrace,
       [](BitWriter& w) {
         w.write_thickness(0.0);
         w.write_bit_double(7.0);
       },
       [](const Entity& e) {
         ASSERT_NE(e.get_if<Solid>(), nullptr);
         EXPECT_TRUE(e.get_if<Solid>()->is_trace);
       }},
      {"text", kText,
       [](BitWriter& w) {
         w.write_byte(0x00);
         w.write_raw_double(3.0);  // elevation
         w.write_2raw_double({1.0, 2.0});
       },
       [](const Entity& e) {
         const auto* t = e.get_if<Text>();
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->insertion_point, (Vector3{1.0, 2.0, 3.0}));
         EXPECT_EQ(t->value, "");
         EXPECT_EQ(t->height, 0.0);
         EXPECT_EQ(t->style, "Standard");
       }},
      {"attribute definition", kAttdef,
       [](BitWriter& w) {
         testing::write_r2000_plain_text_body(w, {4.0, 5.0}, 2.5, "Quota ponte");
         w.write_text("QUOTA");
       },
       [](const Entity& e) {
         const auto* a = e.get_if<AttributeDefinition>();
         ASSERT_NE(a, nullptr);
         EXPECT_EQ(a->tag, "QUOTA");
         EXPECT_EQ(a->default_value, "Quota ponte");
         EXPECT_EQ(a->prompt, "");
         EXPECT_EQ(a->insertion_point, (Vector3{4.0, 5.0, 0.0}));
         EXPECT_EQ(a->height, 2.5);
         EXPECT_EQ(a->line_count, 1);
         EXPECT_EQ(a->field_length, 0);
         EXPECT_EQ(a->flags, AttributeFlags{});
         EXPECT_EQ(a->text_style, "Standard");
       }},
      {"viewport", kViewport,
       [](BitWriter& w) {
         w.write_3bit_double({5.0, 6.0, 0.0});
         w.write_bit_double(120.0);  // width; the record ends before the height
       },
       [](const Entity& e) {
         const auto* v = e.get_if<Viewport>();
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(v->center, (Vector3{5.0, 6.0, 0.0}));
         EXPECT_EQ(v->width, 120.0);
         EXPECT_EQ(v->height, 0.0);
         EXPECT_EQ(v->view_direction, (Vector3{}));
         EXPECT_FALSE(v->status.is_on);
         EXPECT_TRUE(v->frozen_layers.empty());
       }},
      {"multiline text", kMText,
       [](BitWriter& w) {
         w.write_3bit_double({7.0, 8.0, 9.0});
         w.write_3bit_double({0, 0, 1});
         w.write_3bit_double({0, 1, 0});
         w.write_bit_double(12.0);  // rectangle width
         w.write_bit_double(2.0);   // text height
       },
       [](const Entity& e) {
         const auto* m = e.get_if<MText>();
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->insertion_point, (Vector3{7.0, 8.0, 9.0}));
         EXPECT_DOUBLE_EQ(m->rotation, M_PI / 2);
         EXPECT_EQ(m->rectangle_width, 12.0);
         EXPECT_EQ(m->height, 2.0);
         EXPECT_EQ(m->attachment_point, AttachmentPoint::TopLeft);
         EXPECT_EQ(m->value, "");
         EXPECT_EQ(m->style, "Standard");
       }},
      {"2D polyline header", kPolyline2D,
       [](BitWriter& w) {
         w.write_bit_short(1);  // closed
         w.write_bit_short(6);  // cubic fit; the record ends before the widths
       },
       [](const Entity& e) {
         const auto* p = e.get_if<Polyline2D>();
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->flags.bits, 1);
         EXPECT_EQ(p->smooth_surface, SmoothSurfaceType::CubicBSpline);
         EXPECT_EQ(p->start_width, 0.0);
         EXPECT_EQ(p->elevation, 0.0);
       }},
      {"3D polyline header", kPolyline3D, [](BitWriter& w) { w.write_byte(1); },
       [](const Entity& e) {
         const auto* p = e.get_if<Polyline3D>();
         ASSERT_NE(p, nullptr);
         EXPECT_TRUE(p->flags.spline_fit);
         EXPECT_FALSE(p->flags.closed);
         EXPECT_TRUE(p->flags.is_3d);
       }},
      {"polyface header", kPolylinePface, [](BitWriter& w) { w.write_bit_short(4); },
       [](const Entity& e) { ASSERT_NE(e.get_if<PolyfaceMesh>(), nullptr); }},
      {"lightweight polyline", kLwPolyline,
       [](BitWriter& w) {
         w.write_bit_short(512 | 256 | 8);  // closed, linetype generation, elevation
         w.write_bit_double(4.5);           // the record ends before the vertex count
       },
       [](const Entity& e) {
         const auto* p = e.get_if<LwPolyline>();
         ASSERT_NE(p, nullptr);
         EXPECT_TRUE(p->is_closed);
         EXPECT_TRUE(p->plinegen);
         EXPECT_EQ(p->elevation, 4.5);
         EXPECT_TRUE(p->vertices.empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyRead r = read_body_record(c.type, c.body);
    ASSERT_NE(r.entity(), nullptr);
    c.check(*r.entity());
    EXPECT_TRUE(r.noted("Truncated DWG stream") || r.noted("Read past the end"));
    EXPECT_FALSE(r.noted("Invalid record"));
  }
}

// A dimension whose record ends inside its body, of a fixed type or of a class, is
// kept as the plain entities are: the fields it holds, zeros past the end, the
// "Standard" style and no block when the references after the common ones are
// missing, and the cut noted. An ordinate measures what it holds.
TEST(DwgEntityBodyRead, DimensionsCutShortAreKept) {
  // The common data up to the text middle point and its elevation.
  const auto head = [](BitWriter& w) {
    w.write_3bit_double({0, 0, 1});
    w.write_2raw_double({10.0, 11.0});
    w.write_bit_double(7.0);
  };
  const struct {
    const char* name;
    std::uint16_t type;
    std::function<void(BitWriter&)> body;
    std::function<void(const Dimension&)> check;
  } cases[] = {
      {"linear", kDimLinear, head,
       [](const Dimension& d) {
         const auto* l = std::get_if<DimensionLinear>(&d.kind);
         ASSERT_NE(l, nullptr);
         EXPECT_EQ(l->first_point, (Vector3{}));
         EXPECT_EQ(l->rotation, 0.0);
         EXPECT_EQ(d.base().actual_measurement, 0.0);
       }},
      {"ordinate", kDimOrdinate,
       [](BitWriter& w) {
         dimension_common_r2000(w);
         w.write_3bit_double({1, 2, 0});
         w.write_3bit_double({4, 7, 0});  // the record ends before the leader end point
       },
       [](const Dimension& d) {
         const auto* o = std::get_if<DimensionOrdinate>(&d.kind);
         ASSERT_NE(o, nullptr);
         EXPECT_EQ(o->definition_point, (Vector3{1, 2, 0}));
         EXPECT_EQ(o->feature_location, (Vector3{4, 7, 0}));
         EXPECT_EQ(o->leader_endpoint, (Vector3{}));
         EXPECT_FALSE(o->is_ordinate_type_x);
         EXPECT_DOUBLE_EQ(d.base().actual_measurement, 5.0);
       }},
      {"radius", kDimRadius,
       [](BitWriter& w) {
         dimension_common_r2000(w);
         w.write_3bit_double({3, 3, 0});
       },
       [](const Dimension& d) {
         const auto* r = std::get_if<DimensionRadius>(&d.kind);
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->angle_vertex, (Vector3{3, 3, 0}));
         EXPECT_EQ(r->leader_length, 0.0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyRead r = read_body_record(c.type, c.body);
    ASSERT_NE(r.entity(), nullptr);
    const auto* d = r.entity()->get_if<Dimension>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->base().text_middle_point, (Vector3{10.0, 11.0, 7.0}));
    EXPECT_EQ(d->base().style_name, "Standard");
    EXPECT_EQ(d->base().block_name, "");
    c.check(*d);
    EXPECT_TRUE(r.noted("Truncated DWG stream") || r.noted("Read past the end"));
    EXPECT_FALSE(r.noted("Invalid record"));
  }
  for (const char* name : {"ARC_DIMENSION", "LARGE_RADIAL_DIMENSION"}) {
    SCOPED_TRACE(name);
    const BodyRead r = read_class_body_record(name, [&](BitWriter& w) {
      dimension_common_r2000(w);
      w.write_3bit_double({2, 5, 0});  // the record ends after the 10 point
    });
    ASSERT_NE(r.entity(), nullptr);
    const auto* d = r.entity()->get_if<Dimension>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->base().definition_point, (Vector3{2, 5, 0}));
    EXPECT_EQ(d->base().text_middle_point, (Vector3{10.0, 11.0, 7.0}));
    if (std::string(name) == "ARC_DIMENSION") {
      const auto* a = std::get_if<DimensionArc>(&d->kind);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->center_point, (Vector3{}));
      EXPECT_FALSE(a->has_leader);
    } else {
      const auto* l = std::get_if<DimensionLargeRadial>(&d->kind);
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(l->jog_angle, 0.0);
    }
    EXPECT_TRUE(r.noted("Truncated DWG stream") || r.noted("Read past the end"));
    EXPECT_FALSE(r.noted("Invalid record"));
  }
}

// An image, a wipeout, a section symbol and a layout's print settings whose data end
// inside their body are kept as the plain entities are: the fields the record holds,
// zero past its end, their own references from the handle stream, and the cut noted
// instead of an invalid record.
TEST(DwgEntityBodyRead, ClassEntitiesCutShortAreKept) {
  const auto raster_head = [](BitWriter& w) {
    w.write_bit_long(1);  // class version
    w.write_3bit_double({3.0, 4.0, 0.0});
    w.write_3bit_double({1.0, 0.0, 0.0});  // the record ends before the v vector
  };
  const struct {
    const char* dxf;
    const char* runtime;
    std::function<void(BitWriter&)> body;
    std::vector<Handle> handles;
    std::function<void(const BodyRead&)> check;
  } cases[] = {
      {"IMAGE", "AcDbRasterImage", raster_head, {Handle{0x70}, Handle{0x71}},
       [](const BodyRead& r) {
         const auto* image = r.entity()->get_if<RasterImage>();
         ASSERT_NE(image, nullptr);
         EXPECT_EQ(image->class_version, 1);
         EXPECT_EQ(image->insertion_point, (Vector3{3.0, 4.0, 0.0}));
         EXPECT_EQ(image->u_vector, (Vector3{1.0, 0.0, 0.0}));
         EXPECT_EQ(image->v_vector, (Vector3{}));
         EXPECT_EQ(image->size, (Vector2{}));
         EXPECT_EQ(image->brightness, 0);
         EXPECT_EQ(image->definition_handle, std::optional<Handle>(Handle{0x70}));
         EXPECT_EQ(image->definition_reactor_handle, std::optional<Handle>(Handle{0x71}));
       }},
      {"WIPEOUT", "AcDbWipeout", raster_head, {Handle{0x70}},
       [](const BodyRead& r) {
         const auto* wipeout = r.entity()->get_if<Wipeout>();
         ASSERT_NE(wipeout, nullptr);
         EXPECT_EQ(wipeout->insertion_point, (Vector3{3.0, 4.0, 0.0}));
         EXPECT_EQ(wipeout->v_vector, (Vector3{}));
         EXPECT_TRUE(wipeout->clip_boundary_vertices.empty());
         EXPECT_EQ(wipeout->definition_handle, std::optional<Handle>(Handle{0x70}));
         EXPECT_EQ(wipeout->definition_reactor_handle, std::nullopt);
       }},
      {"SECTIONLINE", "AcDbSectionSymbol",
       [](BitWriter& w) {
         w.write_bit_short(3);        // view symbol version
         w.write_bit_double(2.0);     // symbol scale; the record ends before its flags
       },
       {Handle{0x40}},
       [](const BodyRead& r) {
         const auto* s = r.entity()->get_if<SectionSymbol>();
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->view_symbol_version, 3);
         EXPECT_EQ(s->symbol_scale, 2.0);
         EXPECT_EQ(s->version, 0);
         EXPECT_TRUE(s->points.empty());
         EXPECT_EQ(s->label, "");
         EXPECT_EQ(s->style_handle, Handle{0x40});
         EXPECT_EQ(s->view_rep_handle, kNoHandle);
       }},
      {"LAYOUTPRINTCONFIG", "CAcLayoutPrintConfig", [](BitWriter& w) { w.write_bit_short(2); }, {},
       [](const BodyRead& r) {
         const auto* d = extended_data_of<LayoutPrintConfigData>(r);
         ASSERT_NE(d, nullptr);
         EXPECT_EQ(d->class_version, 2);
         EXPECT_EQ(d->flag, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dxf);
    const BodyRead r = read_class_body_record(c.dxf, c.body, c.handles, c.runtime);
    ASSERT_NE(r.entity(), nullptr);
    c.check(r);
    EXPECT_TRUE(r.noted("Truncated DWG stream") || r.noted("Read past the end"));
    EXPECT_FALSE(r.noted("Invalid record"));
  }
}

// A section symbol's point-record count below 0 or above a million reads no point:
// the symbol keeps its common data alone, every field of its own at its default and
// no note; a symbol of no points has empty ends, ticks and label; the ends and ticks
// come from its first and last point, the label from the first point that has one.
TEST(DwgEntityBodyRead, SectionSymbolPointCountAndEnds) {
  const struct {
    std::int32_t count;
    bool kept;
  } cases[] = {{-1, false}, {1000001, false}, {0, true}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const auto body = [&](BitWriter& w) {
      w.write_bit_short(3);     // view symbol version
      w.write_bit_double(2.0);  // symbol scale
      w.write_bit_short(1);
      w.write_bit_short(2);     // version
      w.write_bit_long(7);
      w.write_bit_long(6);
      w.write_bit_long(c.count);
      if (c.count != 3) return;
      const char* labels[] = {"", "B", "C"};
      for (int i = 0; i < 3; ++i) {
        w.write_3bit_double({1.0 + i, 2.0 * i, 0.0});
        w.write_bit_double(0.0);
        w.write_text(labels[i]);
        w.write_3bit_double({0.0, 0.5 + i, 0.0});
        w.write_byte(static_cast<std::uint8_t>(i));
      }
    };
    const BodyRead r = read_class_body_record("SECTIONLINE", body, {Handle{0x40}, Handle{0x41}}, "AcDbSectionSymbol");
    ASSERT_NE(r.entity(), nullptr);
    const auto* s = r.entity()->get_if<SectionSymbol>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(r.entity()->common().handle, Handle{0x2A});
    EXPECT_EQ(s->view_symbol_version, c.kept ? 3 : 0);
    EXPECT_EQ(s->symbol_scale, c.kept ? 2.0 : 0.0);
    EXPECT_EQ(s->raw_flags_90, c.kept ? 6 : 0);
    EXPECT_EQ(s->raw_point_record_count, c.kept ? c.count : 0);
    EXPECT_EQ(s->style_handle, c.kept ? Handle{0x40} : kNoHandle);
    EXPECT_EQ(s->view_rep_handle, c.kept ? Handle{0x41} : kNoHandle);
    EXPECT_EQ(s->points.size(), c.count == 3 ? 3u : 0u);
    if (c.count == 3) {
      EXPECT_EQ(s->end_a, (std::array<double, 2>{1.0, 0.0}));
      EXPECT_EQ(s->end_b, (std::array<double, 2>{3.0, 4.0}));
      EXPECT_EQ(s->tick_a, 0.5);
      EXPECT_EQ(s->tick_b, 2.5);
      EXPECT_EQ(s->label, "B");
    } else {
      EXPECT_EQ(s->end_a, (std::array<double, 2>{}));
      EXPECT_EQ(s->end_b, (std::array<double, 2>{}));
      EXPECT_EQ(s->tick_a, 0.0);
      EXPECT_EQ(s->label, "");
    }
    EXPECT_FALSE(r.noted("Truncated DWG stream") || r.noted("Read past the end") || r.noted("Invalid"));
  }
}

// A record whose handle stream ends before the references of its common data is an
// invalid record, however whole its own data: the entity is not kept, and the failure
// says why in the handle reader's words. Its data cut short instead keeps it (above).
TEST(DwgEntityBodyRead, EntitiesWhoseHandlesEndEarlyAreInvalidRecords) {
  const struct {
    const char* name;
    std::uint16_t type;
    std::function<void(BitWriter&)> body;
  } cases[] = {
      {"point", kPoint,
       [](BitWriter& w) {
         w.write_3bit_double({1.5, -2.0, 3.25});
         w.write_thickness(0.0);
         w.write_extrusion({0, 0, 1});
         w.write_bit_double(0.0);
       }},
      {"circle", kCircle,
       [](BitWriter& w) {
         w.write_3bit_double({4.0, 5.0, 0.0});
         w.write_bit_double(2.0);
         w.write_thickness(0.0);
         w.write_extrusion({0, 0, 1});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w(DwgVersion::AC1015);
    const std::uint64_t size_at = testing::write_r2000_entity_head(w, Handle{0x2A}, kNoHandle, c.type, false);
    c.body(w);
    const std::uint64_t data_bits = w.position_in_bits();  // no handles follow
    BodyRead r;
    r.doc = new_default_document();
    const BuildOutcome out = build_document(testing::framed_record(w, size_at, data_bits, DwgVersion::AC1015),
                                            {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {}, *r.doc, r.log);
    EXPECT_EQ(r.entity(), nullptr);
    EXPECT_EQ(out.failed, 1u);
    ASSERT_EQ(out.diagnostics.entries().size(), 1u);
    const ReaderDiagnostic& d = out.diagnostics.entries()[0];
    EXPECT_EQ(d.code, "record-decode-failed");
    const std::string start = "Invalid record at handle 0x2A, type_code=" + std::to_string(c.type) + ": Parse error: ";
    EXPECT_EQ(d.message.rfind(start, 0), 0u) << d.message;
    EXPECT_GT(d.message.size(), start.size());
  }
}

// Before R2000 an entity says where its handles start right after its graphics bit. A
// start past the record fails the record with that reason, whatever the fields after
// it hold (a reactor count of its own that the record cannot hold among them).
TEST(DwgEntityBodyRead, HandleStreamStartPastTheRecordBeforeR2000) {
  for (const DwgVersion v : {DwgVersion::AC1012, DwgVersion::AC1014}) {
    for (const std::int32_t reactors : {0, 1000000}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + " reactors " + std::to_string(reactors));
      BitWriter w(v);
      const std::uint64_t size_at = testing::write_r14_entity_head(w, kPoint, reactors);
      w.write_3bit_double({1.0, 2.0, 3.0});
      w.write_bit_double(0.0);
      w.write_3bit_double({0, 0, 1});
      w.write_bit_double(0.0);
      w.write_handle(3, 0);
      w.write_handle(5, 0x10);
      BodyRead r;
      r.doc = new_default_document();
      const BuildOutcome out = build_document(testing::framed_record(w, size_at, std::uint64_t{1} << 20, v),
                                              {{Handle{0x2A}, 0}}, v, 0, {}, *r.doc, r.log);
      EXPECT_EQ(r.entity(), nullptr);
      EXPECT_EQ(out.failed, 1u);
      ASSERT_EQ(out.diagnostics.entries().size(), 1u);
      const std::string& message = out.diagnostics.entries()[0].message;
      EXPECT_NE(message.find("DWG stream boundary exceeds record data"), std::string::npos) << message;
    }
  }
}

// A 3D face from R2000 gives each corner's coordinates as defaults of the corner
// before it and its edge flags only when the record says it has them; R13 and R14
// give four full corners and the flags. The flags are the low byte of their short.
TEST(DwgEntityBodyRead, Face3DCornersAndEdgeFlags) {
  const Vector3 a{1.0, 2.0, 3.0}, b{4.0, 2.0, 3.0}, c{4.0, 6.0, 3.0};
  auto corners_r2000 = [&](BitWriter& w, bool z_zero, const Vector3& fourth) {
    const Vector3 first = z_zero ? Vector3{a.x, a.y, 0.0} : a;
    w.write_raw_double(first.x);
    w.write_raw_double(first.y);
    if (!z_zero) w.write_raw_double(first.z);
    Vector3 before = first;
    for (const Vector3& p : {b, c, fourth}) {
      w.write_default_double(p.x, before.x);
      w.write_default_double(p.y, before.y);
      w.write_default_double(p.z, before.z);
      before = p;
    }
  };
  const struct {
    const char* name;
    DwgVersion version;
    bool no_flags, z_zero;
    std::int16_t stored_flags;
    Vector3 first;
    std::uint16_t want_flags;
  } cases[] = {
      {"R2000 without flags", DwgVersion::AC1015, true, false, 0, a, 0},
      {"R2000 with flags, z zero", DwgVersion::AC1015, false, true, 0x0105, {a.x, a.y, 0.0}, 0x05},
      {"R14", DwgVersion::AC1014, false, false, 0x010A, a, 0x0A},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto body = [&](BitWriter& w) {
      if (k.version < DwgVersion::AC1015) {
        for (const Vector3& p : {a, b, c, c}) w.write_3bit_double(p);
        w.write_bit_short(k.stored_flags);
        return;
      }
      w.write_bit(k.no_flags);
      w.write_bit(k.z_zero);
      // The fourth corner is written wholly as the defaults the third gives.
      corners_r2000(w, k.z_zero, c);
      if (!k.no_flags) w.write_bit_short(k.stored_flags);
    };
    BodyRead r;
    r.doc = new_default_document();
    const auto record = k.version < DwgVersion::AC1015 ? testing::r14_entity_record(k.version, kFace3D, body, {})
                                                       : testing::r2000_entity_record(kFace3D, body);
    build_document(record, {{Handle{0x2A}, 0}}, k.version, 0, {}, *r.doc, r.log);
    ASSERT_NE(r.entity(), nullptr);
    const auto* f = r.entity()->get_if<Face3D>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->first_corner, k.first);
    EXPECT_EQ(f->second_corner, b);
    EXPECT_EQ(f->third_corner, c);
    EXPECT_EQ(f->fourth_corner, c);
    EXPECT_EQ(f->invisible_edges.bits, k.want_flags);
    EXPECT_FALSE(r.noted("Truncated DWG stream") || r.noted("Read past the end"));
  }
}

// A plane surface's modeler data: binary data whatever version number the record
// gives it is of version 2, and binary data that do not parse are kept whole; the
// isoline counts follow the modeler block, and no history is read.
TEST(DwgEntityBodyRead, SurfaceModelerDataVersionFollowsItsForm) {
  const auto parsed = acis::parser::parse_sat("700 0 1 0\n@7 unknown @11 ACIS 7.0 NT @0 \n1 1e-06 1e-10\n"
                                              "body $-1 -1 $-1 $-1 $-1 $-1 #\nEnd-of-ACIS-data\n");
  ASSERT_TRUE(std::holds_alternative<acis::AcisDocument>(parsed));
  const std::vector<std::uint8_t> sab = acis::sab::write_sab(std::get<acis::AcisDocument>(parsed));
  const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'S', 'A', 'B', 0x00, 0xFF, 0x17};
  const struct {
    const char* name;
    std::int16_t stored_version;
    const std::vector<std::uint8_t>* bytes;
    bool parses;
  } cases[] = {{"version 2", 2, &sab, true}, {"version 3", 3, &sab, true}, {"not modeler data", 2, &junk, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyRead r = read_class_body_record("PLANESURFACE", [&](BitWriter& w) {
      w.write_bit(false);  // not empty
      w.write_bit(false);
      w.write_bit_short(c.stored_version);
      w.write_bytes(c.bytes->data(), c.bytes->size());
      if (!c.parses) return;  // such bytes run to the end of the data
      w.write_bit(false);     // no wireframe
      w.write_bit(true);      // the chain ends
      w.write_bit_short(3);
      w.write_bit_short(4);
    });
    ASSERT_NE(r.entity(), nullptr);
    const auto* boxed = r.entity()->get_if<Boxed<Surface>>();
    ASSERT_TRUE(boxed != nullptr && boxed->get() != nullptr);
    const Surface& s = **boxed;
    EXPECT_EQ(s.kind, SurfaceKind::Plane);
    EXPECT_TRUE(s.acis_data.is_binary);
    EXPECT_EQ(s.acis_data.version, AcisDataVersion::Version2);
    EXPECT_EQ(s.acis_data.sab_data, *c.bytes);
    EXPECT_EQ(s.modeler_format_version, 1);
    EXPECT_FALSE(s.history_handle.has_value());
    const auto* plane = std::get_if<PlaneSurfaceData>(&s.surface_data);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->class_version, 0);
    if (c.parses) {
      EXPECT_EQ(s.u_isolines, 3);
      EXPECT_EQ(s.v_isolines, 4);
    }
  }
}

// The entity record at 0x2A of an R2000 file whose class 500 is the entity class
// `dxf` (`runtime`), read into a drawing; the record reads without failure.
CadDocument class_500_entity_drawing(const std::vector<std::uint8_t>& record, const char* dxf, const char* runtime) {
  CadDocument doc;
  ClassDefinition k = ClassDefinition::make(dxf, runtime);
  k.class_number = 500;
  k.item_class_id = kEntityClassId;
  doc.classes.add(k);
  NotificationLog log;
  const BuildOutcome out =
      build_document(record, {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, io::dxf::code_page::CodePage{}, doc, log);
  EXPECT_EQ(out.failed, 0u) << (out.diagnostics.empty() ? "" : out.diagnostics.entries()[0].message);
  return doc;
}

// A layout's print configuration is known by its class's runtime name, whatever its
// record name; a class of another runtime name under that record name is kept whole.
TEST(DwgEntityBodies, LayoutPrintConfigurationByItsClassesRuntimeName) {
  const auto body = [](BitWriter& w) {
    w.write_bit_short(2);  // class version
    w.write_bit_short(1);  // flag
  };
  const std::vector<std::uint8_t> record = testing::r2000_entity_record_at(0x2A, kNoHandle, 500, body);
  for (const char* dxf : {"LAYOUTPRINTCONFIG", "PRINTCONFIG"}) {
    SCOPED_TRACE(dxf);
    const CadDocument doc = class_500_entity_drawing(record, dxf, "CAcLayoutPrintConfig");
    const Entity* e = doc.entity(Handle{0x2A});
    ASSERT_NE(e, nullptr);
    const auto* x = e->get_if<ExtendedEntity>();
    ASSERT_NE(x, nullptr);
    const auto* d = std::get_if<LayoutPrintConfigData>(&x->data);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->class_version, 2);
    EXPECT_EQ(d->flag, 1);
  }
  const CadDocument other = class_500_entity_drawing(record, "LAYOUTPRINTCONFIG", "AcDbLayoutPrintConfig");
  ASSERT_NE(other.entity(Handle{0x2A}), nullptr);
  const auto* u = other.entity(Handle{0x2A})->get_if<UnknownEntity>();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->dxf_name, "LAYOUTPRINTCONFIG");
  EXPECT_TRUE(u->raw_dwg_data);
}

// A format entity is known by its class's runtime name whatever its record name, and
// by the record name FORMAT that this library writes; its record is kept whole.
TEST(DwgEntityBodies, FormatEntityByItsClassesRuntimeName) {
  const std::vector<std::uint8_t> record = testing::r2000_entity_record_at(0x2A, kNoHandle, 500, [](BitWriter&) {});
  const struct {
    const char* dxf;
    const char* runtime;
    bool format;
  } cases[] = {
      {"Format", "mcsDbObjectFormat", true},
      {"NANOFORMAT", "mcsDbObjectFormat", true},
      {"FORMAT", "AcDbFormat", true},
      {"NANOFORMAT", "mcsDbObject2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dxf) + " " + c.runtime);
    const CadDocument doc = class_500_entity_drawing(record, c.dxf, c.runtime);
    const Entity* e = doc.entity(Handle{0x2A});
    ASSERT_NE(e, nullptr);
    const auto* x = e->get_if<ExtendedEntity>();
    const auto* f = x != nullptr ? std::get_if<FormatData>(&x->data) : nullptr;
    EXPECT_EQ(f != nullptr, c.format);
    if (f != nullptr) {
      ASSERT_TRUE(f->raw_dwg_data);
      EXPECT_EQ(*f->raw_dwg_data, std::vector<std::uint8_t>(record.begin() + 2, record.end() - 2));
    }
  }
}

// The grip and parameter entities of dynamic blocks are known by their class's
// runtime name, their kind by the record name in any letter case; a class of another
// runtime name under such a record name is kept as the record it is, every byte.
TEST(DwgEntityBodies, DynamicBlockEntitiesByTheirClassesRuntimeName) {
  const struct {
    const char* dxf;
    const char* runtime;
    std::optional<DynamicBlockKind> kind;
  } cases[] = {
      {"XYGRIPENTITY", "AcDbBlockXYGripEntity", DynamicBlockKind::XYGripEntity},
      {"xygripentity", "AcDbBlockXYGripEntity", DynamicBlockKind::XYGripEntity},
      {"FLIPGRIPENTITY", "AcDbBlockXYGripEntity", DynamicBlockKind::FlipGripEntity},
      {"XYGRIPENTITY", "AcDbBlockXYGrip", std::nullopt},
      {"FLIPPARAMETERENTITY", "AcDbEntity", std::nullopt},
  };
  const auto nothing = [](BitWriter&) {};
  const std::vector<std::uint8_t> record = testing::r2000_entity_record_at(0x2A, kNoHandle, 500, nothing);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dxf) + " " + c.runtime);
    const CadDocument doc = class_500_entity_drawing(record, c.dxf, c.runtime);
    const Entity* e = doc.entity(Handle{0x2A});
    ASSERT_NE(e, nullptr);
    if (c.kind) {
      const auto* x = e->get_if<ExtendedEntity>();
      ASSERT_NE(x, nullptr);
      const auto* d = std::get_if<DynamicBlockData>(&x->data);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->kind, *c.kind);
    } else {
      const auto* u = e->get_if<UnknownEntity>();
      ASSERT_NE(u, nullptr);
      EXPECT_EQ(u->dxf_name, c.dxf);
      ASSERT_TRUE(u->raw_dwg_data);
      EXPECT_EQ(*u->raw_dwg_data, std::vector<std::uint8_t>(record.begin() + 2, record.end() - 2));
    }
  }
}

// A line from R2000 whose z-is-zero bit is set lies in z 0 at both ends and reads no
// z; an end coordinate written as its default is the start's. A point cut right after
// its location has no thickness, a normal of zeros and no angle. A solid and a trace
// carry their elevation at all four corners; only the trace says it is one.
TEST(DwgEntityBodyRead, SimpleEntityEdgeFields) {
  const BodyRead line = read_body_record(kLine, [](BitWriter& w) {
    w.write_bit(true);
    w.write_raw_double(3.0);
    w.write_default_double(3.0, 3.0);
    w.write_raw_double(4.0);
    w.write_default_double(7.0, 4.0);
    w.write_thickness(0.0);
    w.write_extrusion({0, 0, 1});
  });
  ASSERT_NE(line.entity(), nullptr);
  const auto* l = line.entity()->get_if<Line>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->start, (Vector3{3.0, 4.0, 0.0}));
  EXPECT_EQ(l->end, (Vector3{3.0, 7.0, 0.0}));
  EXPECT_EQ(l->normal, (Vector3{0, 0, 1}));
  EXPECT_FALSE(line.noted("Truncated DWG stream") || line.noted("Read past the end"));

  const BodyRead point = read_body_record(kPoint, [](BitWriter& w) { w.write_3bit_double({1.5, -2.0, 3.25}); });
  ASSERT_NE(point.entity(), nullptr);
  const auto* p = point.entity()->get_if<Point>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->thickness, 0.0);
  EXPECT_EQ(p->normal, (Vector3{0, 0, 0}));
  EXPECT_EQ(p->x_axis_angle, 0.0);

  for (const std::uint16_t type : {kSolid, kTrace}) {
    SCOPED_TRACE(type);
    const BodyRead r = read_body_record(type, [](BitWriter& w) {
      w.write_thickness(0.5);
      w.write_bit_double(7.0);
      for (double x : {1.0, 2.0, 3.0, 4.0}) w.write_2raw_double({x, -x});
      w.write_extrusion({0, 0, 1});
    });
    ASSERT_NE(r.entity(), nullptr);
    const auto* s = r.entity()->get_if<Solid>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->is_trace, type == kTrace);
    EXPECT_EQ(s->thickness, 0.5);
    EXPECT_EQ(s->first_corner, (Vector3{1.0, -1.0, 7.0}));
    EXPECT_EQ(s->fourth_corner, (Vector3{4.0, -4.0, 7.0}));
  }
}

// A light whose record ends inside its photometric block, in a drawing whose lighting
// units are 2, stays in the drawing: the values before the cut as read, the web angles
// after it and the glyph display type 0, and the cut noted; it is no invalid record. A
// light cut before its photometric bit keeps its own fields the same way.
TEST(DwgEntityBodyRead, LightCutShortIsKept) {
  auto light_until = [](bool photometric_block) {
    return [photometric_block](BitWriter& w) {
      w.write_bit_long(1);        // class version
      w.write_text("Lamp");
      w.write_bit_long(3);        // light type
      w.write_bit(true);          // on
      w.write_bit_short(5);       // colour index
      w.write_bit(false);         // plot glyph
      w.write_bit_double(2.5);    // intensity
      w.write_3bit_double({1, 2, 3});
      w.write_3bit_double({1, 2, 0});
      if (!photometric_block) return;  // the record ends after the target
      w.write_bit_long(1);        // attenuation type
      w.write_bit(false);
      w.write_bit_double(1.0), w.write_bit_double(10.0);
      w.write_bit_double(0.5), w.write_bit_double(0.75);
      w.write_bit(true);          // cast shadows
      w.write_bit_long(0);
      w.write_bit_short(256);
      w.write_byte(3);            // shadow map softness
      w.write_bit(true);          // the photometric block follows
      w.write_bit(true);
      w.write_text("lamp.ies");
      w.write_bit_short(1);
      w.write_bit_double(1500.0), w.write_bit_double(1.0);
      w.write_bit_short(0);
      w.write_bit_double(3200.0);
      w.write_bit_short(2);
      w.write_3bit_double({0, 0, 0});
      w.write_bit_short(0);
      w.write_bit_double(0.0), w.write_bit_double(0.0), w.write_bit_double(0.0);
      w.write_bit_short(1), w.write_bit_short(0), w.write_bit_short(0);
      w.write_bit_double(12.0);   // web flux
      w.write_bit_double(90.0), w.write_bit_double(45.0);  // two of the five web angles
    };
  };
  for (const bool photometric_block : {true, false}) {
    SCOPED_TRACE(photometric_block ? "cut in the photometric block" : "cut after the target");
    BodyRead r;
    r.doc = new_default_document();
    ClassDefinition light = ClassDefinition::make("LIGHT", "AcDbLight");
    light.class_number = 500;
    light.item_class_id = kEntityClassId;
    ClassDefinition variable = ClassDefinition::make("DICTIONARYVAR", "AcDbDictionaryVar");
    variable.class_number = 501;
    r.doc->classes = ClassTable{};
    r.doc->classes.add(light);
    r.doc->classes.add(variable);
    // A dictionary naming LIGHTINGUNITS and its variable, which holds 2.
    const std::vector<std::uint8_t> dictionary = testing::r2000_object_record(
        kDictionary, 0x30, 0x0C, {}, false,
        [](BitWriter& w) {
          w.write_bit_long(1);
          w.write_bit_short(1);
          w.write_byte(0);
          w.write_text("LIGHTINGUNITS");
        },
        [](BitWriter& w) { w.write_handle(2, 0x31); });
    const std::vector<std::uint8_t> units = testing::r2000_object_record(
        501, 0x31, 0x30, {}, false,
        [](BitWriter& w) {
          w.write_byte(0);
          w.write_text("2");
        },
        [](BitWriter&) {});
    const std::vector<std::uint8_t> lamp = testing::r2000_entity_record(500, light_until(photometric_block));
    std::vector<std::uint8_t> bytes = lamp;
    std::map<Handle, std::int64_t> map = {{Handle{0x2A}, 0}};
    map[Handle{0x30}] = static_cast<std::int64_t>(bytes.size());
    bytes.insert(bytes.end(), dictionary.begin(), dictionary.end());
    map[Handle{0x31}] = static_cast<std::int64_t>(bytes.size());
    bytes.insert(bytes.end(), units.begin(), units.end());
    const BuildOutcome out = build_document(bytes, map, DwgVersion::AC1015, 0, {}, *r.doc, r.log);
    EXPECT_EQ(out.failed, 0u);
    ASSERT_NE(r.entity(), nullptr);
    const auto* l = r.entity()->get_if<Light>();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->name, "Lamp");
    EXPECT_EQ(l->light_type, 3);
    EXPECT_EQ(l->light_color, Color::from_index(5));
    EXPECT_EQ(l->intensity, 2.5);
    EXPECT_EQ(l->target, (Vector3{1, 2, 0}));
    EXPECT_TRUE(l->photometric_mode);
    EXPECT_TRUE(r.noted("Truncated DWG stream") || r.noted("Read past the end"));
    EXPECT_FALSE(r.noted("Invalid record"));
    if (!photometric_block) {
      EXPECT_EQ(l->falloff_angle, 0.0);
      EXPECT_FALSE(l->photometric_data);
      continue;
    }
    EXPECT_EQ(l->shadow_map_softness, 3);
    ASSERT_TRUE(l->photometric_data);
    EXPECT_EQ(l->photometric_data->web_file, "lamp.ies");
    EXPECT_EQ(l->photometric_data->lamp_color_temperature, 3200.0);
    EXPECT_EQ(l->photometric_data->web_flux, 12.0);
    const std::vector<double> angles(l->photometric_data->web_angles.begin(), l->photometric_data->web_angles.end());
    EXPECT_EQ(angles, (std::vector<double>{90.0, 45.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(l->photometric_data->glyph_display_type, 0);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
