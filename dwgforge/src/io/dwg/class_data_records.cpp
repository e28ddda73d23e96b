/*
 * Reads and writes the bodies of the small class-data objects from one list of field steps per
 * record type. Reading picks the type from the kind, runs its `fields` overload with a Take over
 * the streams and moves the filled record into the stub object. Writing goes by the type held in
 * the object's data and runs the same overload with a Put. The order of the steps is the order of
 * the values in the streams, so moving, adding or retyping one changes both directions and the
 * stored form. A table answers the name and class lookups.
 */
#include "io/dwg/class_data_records.h"

#include <cstdint>
#include <type_traits>
#include <variant>

#include "io/dwg/record_fields.h"
#include "io/dwg/view_rep_records.h"
#include "objects/stub_data.h"
#include "objects/stub_render.h"

namespace dwgforge::io::dwg {
namespace {

using DataKind = StubObjectKind;

// A row ties a class name to its kind and runtime class. A kind with two names has two rows, which
// must carry the same runtime class, since the lookup by kind stops at the first.
struct ClassDataClass {
  std::string_view dxf_name;
  StubObjectKind kind;
  std::string_view cpp_class;
};

// The first name of a kind is the one it is written under.
constexpr ClassDataClass kClassDataClasses[] = {
    {"SOLID_BACKGROUND", DataKind::SolidBackground, "AcDbSolidBackground"},
    {"SKYLIGHT_BACKGROUND", DataKind::SkylightBackground, "AcDbSkyBackground"},
    {"IMAGE_BACKGROUND", DataKind::ImageBackground, "AcDbImageBackground"},
    {"GRADIENT_BACKGROUND", DataKind::GradientBackground, "AcDbGradientBackground"},
    {"GROUND_PLANE_BACKGROUND", DataKind::GroundPlaneBackground, "AcDbGroundPlaneBackground"},
    {"RAPIDRTRENDERENVIRONMENT", DataKind::RapidRtRenderEnvironment, "AcDbIBLBackground"},
    {"IBL_BACKGROUND", DataKind::RapidRtRenderEnvironment, "AcDbIBLBackground"},
    {"LAYERFILTER", DataKind::LayerFilter, "AcDbLayerFilter"},
    {"ACDBMOTIONPATH", DataKind::MotionPath, "AcDbMotionPath"},
    {"MOTIONPATH", DataKind::MotionPath, "AcDbMotionPath"},
    {"ACDBCURVEPATH", DataKind::CurvePath, "AcDbCurvePath"},
    {"CURVEPATH", DataKind::CurvePath, "AcDbCurvePath"},
    {"ACDBPOINTPATH", DataKind::PointPath, "AcDbPointPath"},
    {"POINTPATH", DataKind::PointPath, "AcDbPointPath"},
    {"GEOMAPIMAGE", DataKind::GeoMapImage, "AcDbGeomapImage"},
    {"TVDEVICEPROPERTIES", DataKind::TvDeviceProperties, "AcDbTvDeviceProperties"},
    {"ACMECOMMANDHISTORY", DataKind::AcmeCommandHistory, "AcMeCommandHistory"},
    {"ACMESCOPE", DataKind::AcmeScope, "AcMeScope"},
    {"ACMESTATEMGR", DataKind::AcmeStateMgr, "AcMeStateMgr"},
    {"LIGHTLIST", DataKind::LightList, "AcDbLightList"},
    {"SUNSTUDY", DataKind::SunStudy, "AcDbSunStudy"},
    {"ACDBPOINTCLOUDCOLORMAP", DataKind::PointCloudColorMap, "AcDbPointCloudColorMap"},
    {"POINTCLOUDCOLORMAP", DataKind::PointCloudColorMap, "AcDbPointCloudColorMap"},
    {"NAVISWORKSMODELDEF", DataKind::NavisworksModelDef, "AcDbNavisworksModelDef"},
    {"COORDINATION_MODEL_DEFINITION", DataKind::NavisworksModelDef, "AcDbNavisworksModelDef"},
    {"PARTIAL_VIEWING_INDEX", DataKind::PartialViewingIndex, "OdDbPartialViewingIndex"},
    {"CONTEXTDATAMANAGER", DataKind::ContextDataManager, "AcDbContextDataManager"},
    {"DATALINK", DataKind::DataLink, "AcDbDataLink"},
    {"ACDBVIEWREPSOURCEMGR", DataKind::ViewRepSourceMgr, "AcDbViewRepSourceMgr"},
    {"ACDBVIEWREPSTANDARD", DataKind::ViewRepStandard, "AcDbViewRepStandard"},
    {"ACDBVIEWREPORIENTATIONDEF", DataKind::ViewRepOrientationDef, "AcDbViewRepOrientationDef"},
    {"ACDBVIEWREPORIENTATION", DataKind::ViewRepOrientation, "AcDbViewRepOrientation"},
    {"ACDBVIEWREPSECTIONDEFINITION", DataKind::ViewRepSectionDefinition, "AcDbViewRepSectionDefinition"},
    {"ACDBSYMODELSPACEVIEWSELSET", DataKind::SyModelSpaceViewSelSet, "AcDbViewRepModelSpaceViewSelSet"},
    {"ACDBVIEWREPMODELSPACESOURCE", DataKind::ViewRepModelSpaceSource, "AcDbViewRepModelSpaceSource"},
    {"ACDBVIEWREP", DataKind::ViewRep, "AcDbViewRep"},
};

// A sun study reads at most this many dates and hours.
constexpr std::int64_t kSunStudyItems = 10000;

}  // namespace

// The names are compared exactly, letter case included, so a caller holding "GeoMapImage" must
// bring it to upper case first.
std::optional<StubObjectKind> class_data_record_kind(std::string_view dxf_name) {
  for (const ClassDataClass& c : kClassDataClasses) {
    if (c.dxf_name == dxf_name) return c.kind;
  }
  return std::nullopt;
}

std::string_view class_data_record_class(StubObjectKind kind) {
  for (const ClassDataClass& c : kClassDataClasses) {
    if (c.kind == kind) return c.cpp_class;
  }
  return {};
}

namespace {

// Each record's layout is written once, in the field steps of record_fields.h, and
// serves both the writer and the reader.

// Entries that read both streams, counted against the handle stream: each names a
// record there.
constexpr Entries kNamedReferences{8, false, true, true};

// A 64-bit value stored as two BL, the low half first.
template <typename Io, typename W>
void two_longs(Io& io, W& v) {
  // 0xFFFFFFFF00000001 goes out as 1, then 0xFFFFFFFF. On reading, the two locals are overwritten
  // from the stream.
  std::uint32_t low = static_cast<std::uint32_t>(v & 0xFFFFFFFFu);
  std::uint32_t high = static_cast<std::uint32_t>(v >> 32);
  io.bl(low);
  io.bl(high);
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined;
  // writing leaves this line out, so v may be const.
  if constexpr (Io::kReading) v = low | static_cast<std::uint64_t>(high) << 32;
}

// A list of colour ramps: each its name, a value, its entries (a colour and whether
// it shows) and a closing text.
template <typename Io, typename L>
void color_ramps(Io& io, L& ramps) {
  list(io, ramps, Entries{6}, [](auto& io, auto& ramp) {
    io.text(ramp.name);
    io.bs(ramp.ramp_version);
    list(io, ramp.entries, Entries{3}, [](auto& io, auto& e) {
      io.bl(e.color);
      io.bit(e.visible);
    });
    io.text(ramp.label);
  });
}

// Backgrounds and the rapid render environment.

template <typename Io>
void fields(Io& io, Of<Io, SolidBackground> b) {
  io.bl(b.class_version);
  io.bl(b.color);
}

template <typename Io>
void fields(Io& io, Of<Io, SkylightBackground> b) {
  io.bl(b.class_version);
  io.reference(5, b.sun);
}

template <typename Io>
void fields(Io& io, Of<Io, ImageBackground> b) {
  io.bl(b.class_version);
  io.text(b.file_name);
  io.bit(b.fit_to_screen);
  io.bit(b.keep_aspect_ratio);
  io.bit(b.use_tiling);
  io.bd(b.offset.x);
  io.bd(b.offset.y);
  io.bd(b.scale.x);
  io.bd(b.scale.y);
}

template <typename Io>
void fields(Io& io, Of<Io, GradientBackground> b) {
  io.bl(b.class_version);
  io.bl(b.top_color);
  io.bl(b.middle_color);
  io.bl(b.bottom_color);
  io.bd(b.horizon);
  io.bd(b.height);
  io.bd(b.rotation);
}

template <typename Io>
void fields(Io& io, Of<Io, GroundPlaneBackground> b) {
  io.bl(b.class_version);
  // The order of this list is the stored order. On writing the pointers are to const, which auto*
  // takes as well.
  for (auto* c : {&b.sky_zenith_color, &b.sky_horizon_color, &b.underground_horizon_color,
                  &b.underground_azimuth_color, &b.near_color, &b.far_color}) {
    io.bl(*c);
  }
}

template <typename Io>
void fields(Io& io, Of<Io, RapidRtRenderEnvironment> b) {
  io.bl(b.class_version);
  io.bit(b.enabled);
  io.text(b.image_name);
  io.bd(b.rotation);
  io.bit(b.display_image);
  io.reference(5, b.background);
}

// Layer filters, motion, curve and point paths, geographic map images, device
// properties and light lists.

template <typename Io>
void fields(Io& io, Of<Io, LayerFilter> f) {
  list(io, f.layer_names, Entries{1}, [](auto& io, auto& name) { io.text(name); });
}

template <typename Io>
void fields(Io& io, Of<Io, MotionPath> p) {
  io.bl(p.class_version);
  io.reference(5, p.camera_path);
  io.reference(5, p.target_path);
  io.reference(5, p.view_table);
  io.bs(p.frame_count);
  io.bs(p.frame_rate);
  io.bit(p.corner_deceleration);
}

template <typename Io>
void fields(Io& io, Of<Io, CurvePath> p) {
  io.bl(p.class_version);
  io.reference(5, p.curve);
}

template <typename Io>
void fields(Io& io, Of<Io, PointPath> p) {
  // A short here, where the motion and curve paths store their class version as a long; the two
  // encodings are not interchangeable.
  io.bs(p.class_version);
  io.point(p.point);
}

template <typename Io>
void fields(Io& io, Of<Io, GeoMapImage> g) {
  io.bl(g.class_version);
  // Position and size go through rd, while the other records here store their reals through bd;
  // the two take different numbers of bits.
  io.rd(g.position.x);
  io.rd(g.position.y);
  io.rd(g.position.z);
  io.rd(g.size[0]);
  io.rd(g.size[1]);
  io.bs(g.display_properties);
  io.bit(g.clipping);
  io.byte(g.brightness);
  io.byte(g.contrast);
  io.byte(g.fade);
}

template <typename Io>
void fields(Io& io, Of<Io, TvDeviceProperties> t) {
  io.bl(t.flags);
  io.bs(t.max_regen_threads);
  io.bl(t.use_lut_palette);
  io.bll(t.wide_value1);
  io.bll(t.wide_value2);
  io.bll(t.wide_value3);
  io.bl(t.blending_mode);
  io.bd(t.real_value1);
  io.bd(t.real_value2);
}

template <typename Io>
void fields(Io& io, Of<Io, LightList> l) {
  io.bl(l.class_version);
  list(io, l.lights, kNamedReferences, [](auto& io, auto& e) {
    io.reference(5, e.light);
    io.text(e.name);
  });
}

// Sun studies, point cloud colour maps, Navisworks models, partial viewing indexes,
// context data managers and data links.

template <typename Io>
void fields(Io& io, Of<Io, SunStudy> t) {
  io.bl(t.class_version);
  io.text(t.setup_name);
  io.text(t.description);
  io.bl(t.output_type);
  // The type has just been read, so it can decide whether the three sheet set fields follow. With
  // any other type they are not written either: a subset name set there comes back empty from a
  // round trip.
  if (t.output_type == 0) {
    io.bit(t.use_subset);
    io.text(t.sheet_set_name);
    io.text(t.sheet_subset_name);
  }
  io.bit(t.select_dates_from_calendar);
  list(io, t.dates, Entries{.bits = 4, .most = kSunStudyItems}, [](auto& io, auto& d) {
    io.bl(d.julian_day);
    io.bl(d.milliseconds);
  });
  io.bit(t.select_range_of_dates);
  // The same pattern: the three range values are present only when the bit before them is set, and
  // otherwise read back as the record's defaults.
  if (t.select_range_of_dates) {
    io.bl(t.range_start_time);
    io.bl(t.range_end_time);
    io.bl(t.range_interval);
  }
  // auto&& binds to a temporary proxy such as a vector of bool hands out, which auto& would
  // refuse.
  list(io, t.hours, Entries{.bits = 1, .most = kSunStudyItems}, [](auto& io, auto&& hour) { io.bit(hour); });
  io.bl(t.shade_plot_type);
  io.bl(t.step_count);
  io.bl(t.row_count);
  io.bl(t.column_count);
  io.bd(t.spacing);
  io.bit(t.lock_viewports);
  io.bit(t.label_viewports);
  io.reference(5, t.page_setup_wizard);
  io.reference(5, t.view);
  io.reference(2, t.visual_style);
  io.reference(2, t.text_style);
}

template <typename Io>
void fields(Io& io, Of<Io, PointCloudColorMap> m) {
  io.bs(m.class_version);
  io.text(m.intensity_scheme);
  io.text(m.elevation_scheme);
  io.text(m.classification_scheme);
  color_ramps(io, m.color_ramps);
  color_ramps(io, m.classification_ramps);
}

template <typename Io>
void fields(Io& io, Of<Io, NavisworksModelDef> m) {
  io.bs(m.flags);
  io.text(m.path);
  io.bit(m.is_loaded);
  io.point(m.extents_min);
  io.point(m.extents_max);
  io.bit(m.host_drawing_visible);
}

// The entities bit stands only in an index that has entries.
template <typename Io>
void fields(Io& io, Of<Io, PartialViewingIndex> x) {
  constexpr Entries how{.bits = 6, .both_streams = true};
  // Count and entries are taken in two steps because a bit stands between them, which the one-step
  // list has no place for. Both steps get the same limits.
  const std::int64_t count = list_count(io, x.entries.size(), how);
  // An empty index ends with its count: the bit is neither written nor read, and has_entities
  // keeps its default.
  if (count == 0) return;
  io.bit(x.has_entities);
  list_entries(io, x.entries, count, how, [](auto& io, auto& e) {
    io.point(e.extents_min);
    io.point(e.extents_max);
    io.reference(5, e.object);
  });
}

template <typename Io>
void fields(Io& io, Of<Io, ContextDataManager> m) {
  io.reference(5, m.context_object);
  list(io, m.sub_managers, kNamedReferences, [](auto& io, auto& g) {
    io.reference(5, g.handle);
    // Each sub-manager's entries are read to their end before the next sub-manager begins; a
    // sub-manager with none still has its place in the outer list.
    list(io, g.entries, kNamedReferences, [](auto& io, auto& e) {
      io.reference(2, e.item);
      io.text(e.name);
    });
  });
}

template <typename Io>
void fields(Io& io, Of<Io, DataLink> l) {
  for (auto* t : {&l.data_adapter, &l.description, &l.tooltip, &l.connection_string}) io.text(*t);
  io.bl(l.option);
  io.bl(l.update_option);
  io.bl(l.link_value1);
  // The time of the last update, then one more short.
  for (auto* v : {&l.update_year, &l.update_month, &l.update_day, &l.update_hour, &l.update_minute,
                  &l.update_second, &l.update_millisecond, &l.path_option}) {
    io.bs(*v);
  }
  io.bl(l.link_value2);
  io.text(l.update_status);
  list(io, l.custom_data, kNamedReferences, [](auto& io, auto& e) {
    io.reference(3, e.first);
    io.text(e.second);
  });
  io.reference(3, l.data_owner);
}

// View representations and their sources, and the command history records.

template <typename Io>
void fields(Io& io, Of<Io, ViewRepSourceManager> m) {
  io.bit(m.flag);
  io.reference(2, m.source);
  io.bl(m.value);
}

template <typename Io>
void fields(Io& io, Of<Io, ViewRepStandard> v) {
  // No count is stored, so the array's fixed length in the record is part of the format.
  for (auto& x : v.values) io.bl(x);
}

// The body is empty, but the overload has to exist: take calls it for every type it is given, and
// without it reading this kind would not compile.
template <typename Io>
void fields(Io&, Of<Io, ViewRepOrientationDef>) {}

template <typename Io>
void fields(Io& io, Of<Io, ViewRepOrientation> o) {
  io.point(o.point1);
  io.point(o.point2);
  io.point(o.normal);
}

template <typename Io>
void fields(Io& io, Of<Io, ViewRepSectionDefinition> d) {
  io.bl(d.value1);
  io.bd(d.real);
  io.bl(d.value2);
  io.bl(d.value3);
}

template <typename Io>
void fields(Io& io, Of<Io, ModelSpaceViewSelectionSet> v) {
  io.bl(v.class_version);
  // These entries are bare handles with no text beside them, hence kReferences and not
  // kNamedReferences.
  list(io, v.entities, kReferences, [](auto& io, auto& h) { io.reference(4, h); });
}

template <typename Io>
void fields(Io& io, Of<Io, ViewRepModelSpaceSource> m) {
  io.bit(m.flag);
  for (auto& v : m.values) io.bl(v);
  // Neither array is preceded by a count; a different length of either would shift every later
  // data field.
  for (auto& v : m.transform) io.bd(v);
  io.bl(m.value_a);
  io.bl(m.value_b);
  io.data_reference(0, m.reference);
  // One step covers four fields, so they have to stay together and in this order.
  guid(io, m.value_c, m.short_a, m.short_b, m.raw_value);
  io.reference(4, m.pointer_a);
  io.reference(4, m.pointer_b);
  // Stored as two longs here, not through bll as in the device properties; the two forms are not
  // alike in the stream.
  two_longs(io, m.wide_value);
  io.reference(2, m.owner);
}

template <typename Io>
void fields(Io& io, Of<Io, ViewRep> v) {
  // This body is not laid out as field steps: the record step gets a writing function and a
  // reading one, both from view_rep_records.h. A change to the layout there has to be made in the
  // two of them.
  io.record(
      v, [](BodyStreams& out, const ViewRep& x) { write_view_rep_body(out.data, out.handles, x, out.reference); },
      read_view_rep);
}

// Three kinds share this one record, so the data alone cannot tell them apart; the kind in the
// stub object does.
template <typename Io>
void fields(Io& io, Of<Io, AcmeClassVersion> a) {
  io.bs(a.class_version);
}

// The record of type T, read.
template <typename T>
void take(Take& io, StubObject& s) {
  // Value-initialised, so fields the layout skips, and those after the end of a cut body, hold
  // defaults rather than leftover memory.
  T v{};
  fields(io, v);
  // Stored whether or not the streams failed, so a cut record keeps the fields read before the
  // cut.
  s.data = std::move(v);
}

}  // namespace

StubObject read_class_data_record(ObjectBody& in, StubObjectKind kind) {
  StubObject s;
  // Set before the body is read, so the kind holds even for a cut body or a kind with no case
  // below.
  s.kind = kind;
  Take io{in};
  // A new kind needs a row in the table, a `fields` overload and a case here. A missing case
  // compiles, because of the default, and gives an object with no body read.
  switch (kind) {
    case DataKind::SolidBackground: take<SolidBackground>(io, s); break;
    case DataKind::SkylightBackground: take<SkylightBackground>(io, s); break;
    case DataKind::ImageBackground: take<ImageBackground>(io, s); break;
    case DataKind::GradientBackground: take<GradientBackground>(io, s); break;
    case DataKind::GroundPlaneBackground: take<GroundPlaneBackground>(io, s); break;
    case DataKind::RapidRtRenderEnvironment: take<RapidRtRenderEnvironment>(io, s); break;
    case DataKind::LayerFilter: take<LayerFilter>(io, s); break;
    case DataKind::MotionPath: take<MotionPath>(io, s); break;
    case DataKind::CurvePath: take<CurvePath>(io, s); break;
    case DataKind::PointPath: take<PointPath>(io, s); break;
    case DataKind::GeoMapImage: take<GeoMapImage>(io, s); break;
    case DataKind::TvDeviceProperties: take<TvDeviceProperties>(io, s); break;
    case DataKind::LightList: take<LightList>(io, s); break;
    case DataKind::SunStudy: take<SunStudy>(io, s); break;
    case DataKind::PointCloudColorMap: take<PointCloudColorMap>(io, s); break;
    case DataKind::NavisworksModelDef: take<NavisworksModelDef>(io, s); break;
    case DataKind::PartialViewingIndex: take<PartialViewingIndex>(io, s); break;
    case DataKind::ContextDataManager: take<ContextDataManager>(io, s); break;
    case DataKind::DataLink: take<DataLink>(io, s); break;
    case DataKind::ViewRepSourceMgr: take<ViewRepSourceManager>(io, s); break;
    case DataKind::ViewRepStandard: take<ViewRepStandard>(io, s); break;
    case DataKind::ViewRepOrientationDef: take<ViewRepOrientationDef>(io, s); break;
    case DataKind::ViewRepOrientation: take<ViewRepOrientation>(io, s); break;
    case DataKind::ViewRepSectionDefinition: take<ViewRepSectionDefinition>(io, s); break;
    case DataKind::SyModelSpaceViewSelSet: take<ModelSpaceViewSelectionSet>(io, s); break;
    case DataKind::ViewRepModelSpaceSource: take<ViewRepModelSpaceSource>(io, s); break;
    case DataKind::ViewRep: take<ViewRep>(io, s); break;
    case DataKind::AcmeCommandHistory:
    case DataKind::AcmeScope:
    case DataKind::AcmeStateMgr: take<AcmeClassVersion>(io, s); break;
    default: break;
  }
  return s;
}

// The body is chosen by the type in s.data, not by s.kind, so the two must agree for the reader,
// which goes by the kind, to find the same layout.
void write_class_data_record_body(BitWriter& d, BitWriter& handles, const StubObject& s,
                                  const std::function<Handle(Handle)>& kept) {
  BodyStreams out{d, handles, kept};
  Put io{out};
  std::visit(
      [&io](const auto& x) {
        // The visitor is compiled for every type the data can hold; for one without a `fields`
        // overload it writes nothing instead of failing to compile.
        if constexpr (requires { fields(io, x); }) fields(io, x);
      },
      s.data);
}

}  // namespace dwgforge::io::dwg
