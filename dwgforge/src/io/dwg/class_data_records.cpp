#include "io/dwg/class_data_records.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "io/dwg/view_rep_records.h"
#include "objects/stub_data.h"
#include "objects/stub_render.h"

namespace dwgforge::io::dwg {
namespace {

using DataKind = StubObjectKind;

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

std::uint32_t data_long(BitReader& r) { return static_cast<std::uint32_t>(r.read_bitlong()); }
std::uint16_t data_short(BitReader& r) { return static_cast<std::uint16_t>(r.read_bitshort()); }

// A list of colour ramps: each its name, a value, its entries (a colour and whether
// it shows) and a closing text.
std::vector<PointCloudColorRamp> read_color_ramps(BitReader& r) {
  std::vector<PointCloudColorRamp> ramps;
  const std::int64_t count = checked_count(r, r.read_bitlong(), 6);
  for (std::int64_t i = 0; i < count && !r.failed(); ++i) {
    PointCloudColorRamp ramp;
    ramp.name = r.read_text();
    ramp.ramp_version = data_short(r);
    const std::int64_t entries = checked_count(r, r.read_bitlong(), 3);
    for (std::int64_t j = 0; j < entries && !r.failed(); ++j) {
      PointCloudColorRampEntry e;
      e.color = data_long(r);
      e.visible = r.read_bit();
      ramp.entries.push_back(e);
    }
    ramp.label = r.read_text();
    ramps.push_back(std::move(ramp));
  }
  return ramps;
}

void write_color_ramps(BitWriter& d, const std::vector<PointCloudColorRamp>& ramps) {
  d.write_bit_long(static_cast<std::int32_t>(ramps.size()));
  for (const PointCloudColorRamp& ramp : ramps) {
    d.write_text(ramp.name);
    d.write_bit_short(static_cast<std::int16_t>(ramp.ramp_version));
    d.write_bit_long(static_cast<std::int32_t>(ramp.entries.size()));
    for (const PointCloudColorRampEntry& e : ramp.entries) {
      d.write_bit_long(static_cast<std::int32_t>(e.color));
      d.write_bit(e.visible);
    }
    d.write_text(ramp.label);
  }
}

}  // namespace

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

// Backgrounds and the rapid render environment.
bool read_background_data(ObjectBody& in, StubObjectKind kind, StubObject& s) {
  BitReader& r = in.data;
  switch (kind) {
    case DataKind::SolidBackground: {
      SolidBackground b;
      b.class_version = data_long(r);
      b.color = data_long(r);
      s.data = b;
      break;
    }
    case DataKind::SkylightBackground: {
      SkylightBackground b;
      b.class_version = data_long(r);
      b.sun = read_reference(in);
      s.data = b;
      break;
    }
    case DataKind::ImageBackground: {
      ImageBackground b;
      b.class_version = data_long(r);
      b.file_name = r.read_text();
      b.fit_to_screen = r.read_bit();
      b.keep_aspect_ratio = r.read_bit();
      b.use_tiling = r.read_bit();
      b.offset.x = r.read_bitdouble();
      b.offset.y = r.read_bitdouble();
      b.scale.x = r.read_bitdouble();
      b.scale.y = r.read_bitdouble();
      s.data = std::move(b);
      break;
    }
    case DataKind::GradientBackground: {
      GradientBackground b;
      b.class_version = data_long(r);
      b.top_color = data_long(r);
      b.middle_color = data_long(r);
      b.bottom_color = data_long(r);
      b.horizon = r.read_bitdouble();
      b.height = r.read_bitdouble();
      b.rotation = r.read_bitdouble();
      s.data = b;
      break;
    }
    case DataKind::GroundPlaneBackground: {
      GroundPlaneBackground b;
      b.class_version = data_long(r);
      for (std::uint32_t* c : {&b.sky_zenith_color, &b.sky_horizon_color, &b.underground_horizon_color,
                               &b.underground_azimuth_color, &b.near_color, &b.far_color}) {
        *c = data_long(r);
      }
      s.data = b;
      break;
    }
    case DataKind::RapidRtRenderEnvironment: {
      RapidRtRenderEnvironment b;
      b.class_version = data_long(r);
      b.enabled = r.read_bit();
      b.image_name = r.read_text();
      b.rotation = r.read_bitdouble();
      b.display_image = r.read_bit();
      b.background = read_reference(in);
      s.data = std::move(b);
      break;
    }
    default:
      return false;
  }
  return true;
}

// Layer filters, motion, curve and point paths, geographic map images, device
// properties and light lists.
bool read_path_and_device_data(ObjectBody& in, StubObjectKind kind, StubObject& s) {
  BitReader& r = in.data;
  switch (kind) {
    case DataKind::LayerFilter: {
      LayerFilter f;
      const std::int64_t count = checked_count(r, r.read_bitlong(), 1);
      for (std::int64_t i = 0; i < count && !r.failed(); ++i) f.layer_names.push_back(r.read_text());
      s.data = std::move(f);
      break;
    }
    case DataKind::MotionPath: {
      MotionPath p;
      p.class_version = data_long(r);
      p.camera_path = read_reference(in);
      p.target_path = read_reference(in);
      p.view_table = read_reference(in);
      p.frame_count = data_short(r);
      p.frame_rate = data_short(r);
      p.corner_deceleration = r.read_bit();
      s.data = p;
      break;
    }
    case DataKind::CurvePath: {
      CurvePath p;
      p.class_version = data_long(r);
      p.curve = read_reference(in);
      s.data = p;
      break;
    }
    case DataKind::PointPath: {
      PointPath p;
      p.class_version = data_short(r);
      p.point = r.read_3bd();
      s.data = p;
      break;
    }
    case DataKind::GeoMapImage: {
      GeoMapImage g;
      g.class_version = data_long(r);
      g.position.x = r.read_raw_double();
      g.position.y = r.read_raw_double();
      g.position.z = r.read_raw_double();
      g.size[0] = r.read_raw_double();
      g.size[1] = r.read_raw_double();
      g.display_properties = data_short(r);
      g.clipping = r.read_bit();
      g.brightness = r.read_byte();
      g.contrast = r.read_byte();
      g.fade = r.read_byte();
      s.data = g;
      break;
    }
    case DataKind::TvDeviceProperties: {
      TvDeviceProperties t;
      t.flags = data_long(r);
      t.max_regen_threads = data_short(r);
      t.use_lut_palette = data_long(r);
      t.wide_value1 = r.read_bitlonglong();
      t.wide_value2 = r.read_bitlonglong();
      t.wide_value3 = r.read_bitlonglong();
      t.blending_mode = data_long(r);
      t.real_value1 = r.read_bitdouble();
      t.real_value2 = r.read_bitdouble();
      s.data = t;
      break;
    }
    case DataKind::LightList: {
      LightList l;
      l.class_version = data_long(r);
      // Each light takes at least a byte of the handle stream.
      const std::int64_t count = checked_count(in.handles, r.read_bitlong(), 8);
      for (std::int64_t i = 0; i < count && !r.failed() && !in.handles.failed(); ++i) {
        LightListEntry e;
        e.light = read_reference(in);
        e.name = r.read_text();
        l.lights.push_back(std::move(e));
      }
      s.data = std::move(l);
      break;
    }
    default:
      return false;
  }
  return true;
}

// Sun studies, point cloud colour maps, Navisworks models, partial viewing indexes,
// context data managers and data links.
bool read_study_and_link_data(ObjectBody& in, StubObjectKind kind, StubObject& s) {
  BitReader& r = in.data;
  switch (kind) {
    case DataKind::SunStudy: {
      SunStudy t;
      t.class_version = data_long(r);
      t.setup_name = r.read_text();
      t.description = r.read_text();
      t.output_type = data_long(r);
      if (t.output_type == 0) {
        t.use_subset = r.read_bit();
        t.sheet_set_name = r.read_text();
        t.sheet_subset_name = r.read_text();
      }
      t.select_dates_from_calendar = r.read_bit();
      const std::int64_t dates = std::min(checked_count(r, r.read_bitlong(), 4), kSunStudyItems);
      for (std::int64_t i = 0; i < dates && !r.failed(); ++i) {
        SunStudyDate d;
        d.julian_day = data_long(r);
        d.milliseconds = data_long(r);
        t.dates.push_back(d);
      }
      t.select_range_of_dates = r.read_bit();
      if (t.select_range_of_dates) {
        t.range_start_time = data_long(r);
        t.range_end_time = data_long(r);
        t.range_interval = data_long(r);
      }
      const std::int64_t hours = std::min(checked_count(r, r.read_bitlong(), 1), kSunStudyItems);
      for (std::int64_t i = 0; i < hours && !r.failed(); ++i) t.hours.push_back(r.read_bit());
      t.shade_plot_type = data_long(r);
      t.step_count = data_long(r);
      t.row_count = data_long(r);
      t.column_count = data_long(r);
      t.spacing = r.read_bitdouble();
      t.lock_viewports = r.read_bit();
      t.label_viewports = r.read_bit();
      t.page_setup_wizard = read_reference(in);
      t.view = read_reference(in);
      t.visual_style = read_reference(in);
      t.text_style = read_reference(in);
      s.data = std::move(t);
      break;
    }
    case DataKind::PointCloudColorMap: {
      PointCloudColorMap m;
      m.class_version = data_short(r);
      m.intensity_scheme = r.read_text();
      m.elevation_scheme = r.read_text();
      m.classification_scheme = r.read_text();
      m.color_ramps = read_color_ramps(r);
      m.classification_ramps = read_color_ramps(r);
      s.data = std::move(m);
      break;
    }
    case DataKind::NavisworksModelDef: {
      NavisworksModelDef m;
      m.flags = data_short(r);
      m.path = r.read_text();
      m.is_loaded = r.read_bit();
      m.extents_min = r.read_3bd();
      m.extents_max = r.read_3bd();
      m.host_drawing_visible = r.read_bit();
      s.data = std::move(m);
      break;
    }
    case DataKind::PartialViewingIndex: {
      PartialViewingIndex x;
      const std::int64_t count = checked_count(r, r.read_bitlong(), 6);
      if (count != 0) {
        x.has_entities = r.read_bit();
        for (std::int64_t i = 0; i < count && !r.failed() && !in.handles.failed(); ++i) {
          PartialViewingEntry e;
          e.extents_min = r.read_3bd();
          e.extents_max = r.read_3bd();
          e.object = read_reference(in);
          x.entries.push_back(e);
        }
      }
      s.data = std::move(x);
      break;
    }
    case DataKind::ContextDataManager: {
      ContextDataManager m;
      m.context_object = read_reference(in);
      // Every sub-manager and every entry names a record on the handle stream.
      const std::int64_t groups = checked_count(in.handles, r.read_bitlong(), 8);
      for (std::int64_t i = 0; i < groups && !r.failed() && !in.handles.failed(); ++i) {
        ContextSubManager g;
        g.handle = read_reference(in);
        const std::int64_t items = checked_count(in.handles, r.read_bitlong(), 8);
        for (std::int64_t j = 0; j < items && !r.failed() && !in.handles.failed(); ++j) {
          ContextSubManagerEntry e;
          e.item = read_reference(in);
          e.name = r.read_text();
          g.entries.push_back(std::move(e));
        }
        m.sub_managers.push_back(std::move(g));
      }
      s.data = std::move(m);
      break;
    }
    case DataKind::DataLink: {
      DataLink l;
      l.data_adapter = r.read_text();
      l.description = r.read_text();
      l.tooltip = r.read_text();
      l.connection_string = r.read_text();
      l.option = data_long(r);
      l.update_option = data_long(r);
      l.link_value1 = data_long(r);
      // The time of the last update, then one more short.
      for (std::uint16_t* v : {&l.update_year, &l.update_month, &l.update_day, &l.update_hour, &l.update_minute,
                               &l.update_second, &l.update_millisecond, &l.path_option}) {
        *v = data_short(r);
      }
      l.link_value2 = data_long(r);
      l.update_status = r.read_text();
      const std::int64_t count = checked_count(in.handles, r.read_bitlong(), 8);
      for (std::int64_t i = 0; i < count && !r.failed() && !in.handles.failed(); ++i) {
        const Handle h = read_reference(in);
        l.custom_data.emplace_back(h, r.read_text());
      }
      l.data_owner = read_reference(in);
      s.data = std::move(l);
      break;
    }
    default:
      return false;
  }
  return true;
}

// View representations and their sources, and the command history records.
bool read_view_rep_data(ObjectBody& in, StubObjectKind kind, StubObject& s) {
  BitReader& r = in.data;
  switch (kind) {
    case DataKind::ViewRepSourceMgr: {
      ViewRepSourceManager m;
      m.flag = r.read_bit();
      m.source = read_reference(in);
      m.value = data_long(r);
      s.data = m;
      break;
    }
    case DataKind::ViewRepStandard: {
      ViewRepStandard v;
      for (std::uint32_t& x : v.values) x = data_long(r);
      s.data = v;
      break;
    }
    case DataKind::ViewRepOrientationDef:
      s.data = ViewRepOrientationDef{};
      break;
    case DataKind::ViewRepOrientation: {
      ViewRepOrientation o;
      o.point1 = r.read_3bd();
      o.point2 = r.read_3bd();
      o.normal = r.read_3bd();
      s.data = o;
      break;
    }
    case DataKind::ViewRepSectionDefinition: {
      ViewRepSectionDefinition d;
      d.value1 = data_long(r);
      d.real = r.read_bitdouble();
      d.value2 = data_long(r);
      d.value3 = data_long(r);
      s.data = d;
      break;
    }
    case DataKind::SyModelSpaceViewSelSet: {
      ModelSpaceViewSelectionSet v;
      v.class_version = data_long(r);
      const std::int64_t count = checked_count(in.handles, r.read_bitlong(), 8);
      for (std::int64_t i = 0; i < count && !in.handles.failed(); ++i) v.entities.push_back(read_reference(in));
      s.data = std::move(v);
      break;
    }
    case DataKind::ViewRepModelSpaceSource: {
      ViewRepModelSpaceSource m;
      m.flag = r.read_bit();
      for (std::uint32_t& v : m.values) v = data_long(r);
      for (double& v : m.transform) v = r.read_bitdouble();
      m.value_a = data_long(r);
      m.value_b = data_long(r);
      m.reference = r.read_handle().absolute(in.self);  // on the data stream
      const GuidParts id = read_guid(r);
      m.value_c = id.first;
      m.short_a = id.second;
      m.short_b = id.third;
      m.raw_value = id.bytes;
      m.pointer_a = read_reference(in);
      m.pointer_b = read_reference(in);
      const std::uint64_t low = data_long(r);
      m.wide_value = low | static_cast<std::uint64_t>(data_long(r)) << 32;
      m.owner = read_reference(in);
      s.data = m;
      break;
    }
    case DataKind::ViewRep:
      s.data = read_view_rep(in);
      break;
    case DataKind::AcmeCommandHistory:
    case DataKind::AcmeScope:
    case DataKind::AcmeStateMgr:
      s.data = AcmeClassVersion{data_short(r)};
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace

StubObject read_class_data_record(ObjectBody& in, StubObjectKind kind) {
  StubObject s;
  s.kind = kind;
  for (auto family : {read_background_data, read_path_and_device_data, read_study_and_link_data, read_view_rep_data}) {
    if (family(in, kind, s)) break;
  }
  return s;
}

void write_class_data_record_body(BitWriter& d, BitWriter& handles, const StubObject& s,
                                  const std::function<Handle(Handle)>& kept) {
  auto href = [&](Handle h) { handles.write_handle(5, kept(h)); };
  auto bl = [&](std::uint32_t v) { d.write_bit_long(static_cast<std::int32_t>(v)); };
  auto bs = [&](std::uint16_t v) { d.write_bit_short(static_cast<std::int16_t>(v)); };
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, SolidBackground>) {
          bl(x.class_version);
          bl(x.color);
        } else if constexpr (std::is_same_v<T, SkylightBackground>) {
          bl(x.class_version);
          href(x.sun);
        } else if constexpr (std::is_same_v<T, ImageBackground>) {
          bl(x.class_version);
          d.write_text(x.file_name);
          d.write_bit(x.fit_to_screen);
          d.write_bit(x.keep_aspect_ratio);
          d.write_bit(x.use_tiling);
          d.write_bit_double(x.offset.x);
          d.write_bit_double(x.offset.y);
          d.write_bit_double(x.scale.x);
          d.write_bit_double(x.scale.y);
        } else if constexpr (std::is_same_v<T, GradientBackground>) {
          bl(x.class_version);
          bl(x.top_color);
          bl(x.middle_color);
          bl(x.bottom_color);
          d.write_bit_double(x.horizon);
          d.write_bit_double(x.height);
          d.write_bit_double(x.rotation);
        } else if constexpr (std::is_same_v<T, GroundPlaneBackground>) {
          bl(x.class_version);
          for (std::uint32_t c : {x.sky_zenith_color, x.sky_horizon_color, x.underground_horizon_color,
                                  x.underground_azimuth_color, x.near_color, x.far_color}) {
            bl(c);
          }
        } else if constexpr (std::is_same_v<T, RapidRtRenderEnvironment>) {
          bl(x.class_version);
          d.write_bit(x.enabled);
          d.write_text(x.image_name);
          d.write_bit_double(x.rotation);
          d.write_bit(x.display_image);
          href(x.background);
        } else if constexpr (std::is_same_v<T, LayerFilter>) {
          bl(static_cast<std::uint32_t>(x.layer_names.size()));
          for (const std::string& name : x.layer_names) d.write_text(name);
        } else if constexpr (std::is_same_v<T, MotionPath>) {
          bl(x.class_version);
          href(x.camera_path);
          href(x.target_path);
          href(x.view_table);
          bs(x.frame_count);
          bs(x.frame_rate);
          d.write_bit(x.corner_deceleration);
        } else if constexpr (std::is_same_v<T, CurvePath>) {
          bl(x.class_version);
          href(x.curve);
        } else if constexpr (std::is_same_v<T, PointPath>) {
          bs(x.class_version);
          d.write_3bit_double(x.point);
        } else if constexpr (std::is_same_v<T, GeoMapImage>) {
          bl(x.class_version);
          d.write_raw_double(x.position.x);
          d.write_raw_double(x.position.y);
          d.write_raw_double(x.position.z);
          d.write_raw_double(x.size[0]);
          d.write_raw_double(x.size[1]);
          bs(x.display_properties);
          d.write_bit(x.clipping);
          d.write_byte(x.brightness);
          d.write_byte(x.contrast);
          d.write_byte(x.fade);
        } else if constexpr (std::is_same_v<T, TvDeviceProperties>) {
          bl(x.flags);
          bs(x.max_regen_threads);
          bl(x.use_lut_palette);
          d.write_bit_long_long(x.wide_value1);
          d.write_bit_long_long(x.wide_value2);
          d.write_bit_long_long(x.wide_value3);
          bl(x.blending_mode);
          d.write_bit_double(x.real_value1);
          d.write_bit_double(x.real_value2);
        } else if constexpr (std::is_same_v<T, LightList>) {
          bl(x.class_version);
          bl(static_cast<std::uint32_t>(x.lights.size()));
          for (const LightListEntry& e : x.lights) {
            href(e.light);
            d.write_text(e.name);
          }
        } else if constexpr (std::is_same_v<T, SunStudy>) {
          bl(x.class_version);
          d.write_text(x.setup_name);
          d.write_text(x.description);
          bl(x.output_type);
          if (x.output_type == 0) {
            d.write_bit(x.use_subset);
            d.write_text(x.sheet_set_name);
            d.write_text(x.sheet_subset_name);
          }
          d.write_bit(x.select_dates_from_calendar);
          bl(static_cast<std::uint32_t>(x.dates.size()));
          for (const SunStudyDate& date : x.dates) {
            bl(date.julian_day);
            bl(date.milliseconds);
          }
          d.write_bit(x.select_range_of_dates);
          if (x.select_range_of_dates) {
            bl(x.range_start_time);
            bl(x.range_end_time);
            bl(x.range_interval);
          }
          bl(static_cast<std::uint32_t>(x.hours.size()));
          for (bool hour : x.hours) d.write_bit(hour);
          bl(x.shade_plot_type);
          bl(x.step_count);
          bl(x.row_count);
          bl(x.column_count);
          d.write_bit_double(x.spacing);
          d.write_bit(x.lock_viewports);
          d.write_bit(x.label_viewports);
          href(x.page_setup_wizard);
          href(x.view);
          handles.write_handle(2, kept(x.visual_style));
          handles.write_handle(2, kept(x.text_style));
        } else if constexpr (std::is_same_v<T, PointCloudColorMap>) {
          bs(x.class_version);
          d.write_text(x.intensity_scheme);
          d.write_text(x.elevation_scheme);
          d.write_text(x.classification_scheme);
          write_color_ramps(d, x.color_ramps);
          write_color_ramps(d, x.classification_ramps);
        } else if constexpr (std::is_same_v<T, NavisworksModelDef>) {
          bs(x.flags);
          d.write_text(x.path);
          d.write_bit(x.is_loaded);
          d.write_3bit_double(x.extents_min);
          d.write_3bit_double(x.extents_max);
          d.write_bit(x.host_drawing_visible);
        } else if constexpr (std::is_same_v<T, PartialViewingIndex>) {
          bl(static_cast<std::uint32_t>(x.entries.size()));
          if (!x.entries.empty()) {
            d.write_bit(x.has_entities);
            for (const PartialViewingEntry& e : x.entries) {
              d.write_3bit_double(e.extents_min);
              d.write_3bit_double(e.extents_max);
              href(e.object);
            }
          }
        } else if constexpr (std::is_same_v<T, ContextDataManager>) {
          href(x.context_object);
          bl(static_cast<std::uint32_t>(x.sub_managers.size()));
          for (const ContextSubManager& g : x.sub_managers) {
            href(g.handle);
            bl(static_cast<std::uint32_t>(g.entries.size()));
            for (const ContextSubManagerEntry& e : g.entries) {
              handles.write_handle(2, kept(e.item));
              d.write_text(e.name);
            }
          }
        } else if constexpr (std::is_same_v<T, DataLink>) {
          for (const std::string* t : {&x.data_adapter, &x.description, &x.tooltip, &x.connection_string}) {
            d.write_text(*t);
          }
          bl(x.option);
          bl(x.update_option);
          bl(x.link_value1);
          for (std::uint16_t v : {x.update_year, x.update_month, x.update_day, x.update_hour, x.update_minute,
                                  x.update_second, x.update_millisecond, x.path_option}) {
            bs(v);
          }
          bl(x.link_value2);
          d.write_text(x.update_status);
          bl(static_cast<std::uint32_t>(x.custom_data.size()));
          for (const auto& [h, key] : x.custom_data) {
            handles.write_handle(3, kept(h));
            d.write_text(key);
          }
          handles.write_handle(3, kept(x.data_owner));
        } else if constexpr (std::is_same_v<T, ViewRepSourceManager>) {
          d.write_bit(x.flag);
          handles.write_handle(2, kept(x.source));
          bl(x.value);
        } else if constexpr (std::is_same_v<T, ViewRepStandard>) {
          for (std::uint32_t v : x.values) bl(v);
        } else if constexpr (std::is_same_v<T, ViewRepOrientation>) {
          d.write_3bit_double(x.point1);
          d.write_3bit_double(x.point2);
          d.write_3bit_double(x.normal);
        } else if constexpr (std::is_same_v<T, ViewRepSectionDefinition>) {
          bl(x.value1);
          d.write_bit_double(x.real);
          bl(x.value2);
          bl(x.value3);
        } else if constexpr (std::is_same_v<T, ModelSpaceViewSelectionSet>) {
          bl(x.class_version);
          bl(static_cast<std::uint32_t>(x.entities.size()));
          for (Handle h : x.entities) handles.write_handle(4, kept(h));
        } else if constexpr (std::is_same_v<T, ViewRepModelSpaceSource>) {
          d.write_bit(x.flag);
          for (std::uint32_t v : x.values) bl(v);
          for (double v : x.transform) d.write_bit_double(v);
          bl(x.value_a);
          bl(x.value_b);
          d.write_handle(0, kept(x.reference));
          write_guid(d, GuidParts{x.value_c, x.short_a, x.short_b, x.raw_value});
          handles.write_handle(4, kept(x.pointer_a));
          handles.write_handle(4, kept(x.pointer_b));
          bl(static_cast<std::uint32_t>(x.wide_value & 0xFFFFFFFFu));
          bl(static_cast<std::uint32_t>(x.wide_value >> 32));
          handles.write_handle(2, kept(x.owner));
        } else if constexpr (std::is_same_v<T, ViewRep>) {
          write_view_rep_body(d, handles, x, kept);
        } else if constexpr (std::is_same_v<T, AcmeClassVersion>) {
          bs(x.class_version);
        }
      },
      s.data);
}

}  // namespace dwgforge::io::dwg
