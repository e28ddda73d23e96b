#include "io/dxf/reader/stub_object_reader.h"

#include <algorithm>
#include <utility>

#include "io/dxf/reader/raw_object.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

using K = StubObjectKind;

bool take_flag(DxfRawObject& r, std::string_view marker, std::int32_t code) { return r.take_i32(marker, code) != 0; }

// The entries a count announces: none below 1, at most `limit`.
std::size_t counted(std::int32_t count, std::size_t limit) {
  return count < 1 ? 0 : std::min(static_cast<std::size_t>(count), limit);
}

constexpr std::size_t kListLimit = 100000;
constexpr std::size_t kSunStudyLimit = 10000;

Sun read_sun(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbSun";
  Sun s;
  s.class_version = static_cast<std::uint32_t>(r.take_i32(m, 90));
  s.is_on = take_flag(r, m, 290);
  s.color = Color::from_aci(r.take_i16(m, 63));
  // A true colour beside the index is the colour the sun has.
  if (r.has_value(m, 421)) {
    if (auto c = true_color_of(parse_group_value(421, r.take_text(m, 421)))) s.color = *c;
  }
  s.intensity = r.take_real(m, 40);
  s.has_shadow = take_flag(r, m, 291);
  s.julian_day = static_cast<std::uint32_t>(r.take_i32(m, 91));
  s.milliseconds = static_cast<std::uint32_t>(r.take_i32(m, 92));
  s.daylight_saving = take_flag(r, m, 292);
  s.shadow_type = static_cast<std::uint32_t>(r.take_i32(m, 70));
  s.shadow_map_size = static_cast<std::uint16_t>(r.take_i16(m, 71));
  s.shadow_softness = static_cast<std::uint8_t>(r.take_i16(m, 280) & 0xFF);
  return s;
}

SunStudy read_sun_study(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbSunStudy";
  SunStudy s;
  s.class_version = static_cast<std::uint32_t>(r.take_i32(m, 90));
  s.setup_name = r.take_text(m, 1);
  s.description = r.take_text(m, 2);
  s.output_type = static_cast<std::uint32_t>(r.take_i32(m, 70));
  if (s.output_type == 0) {
    s.use_subset = take_flag(r, m, 290);
    s.sheet_set_name = r.take_text(m, 3);
    s.sheet_subset_name = r.take_text(m, 4);
  }
  s.select_dates_from_calendar = take_flag(r, m, 291);
  const std::size_t dates = counted(r.take_i32(m, 91), kSunStudyLimit);
  for (std::size_t i = 0; i < dates; ++i) {
    SunStudyDate d;
    d.julian_day = static_cast<std::uint32_t>(r.take_i32(m, 90));
    d.milliseconds = static_cast<std::uint32_t>(r.take_i32(m, 90));
    s.dates.push_back(d);
  }
  s.select_range_of_dates = take_flag(r, m, 292);
  s.range_start_time = static_cast<std::uint32_t>(r.take_i32(m, 93));
  s.range_end_time = static_cast<std::uint32_t>(r.take_i32(m, 94));
  s.range_interval = static_cast<std::uint32_t>(r.take_i32(m, 95));
  const std::size_t hours = counted(r.take_i32(m, 91), kSunStudyLimit);
  for (std::size_t i = 0; i < hours; ++i) s.hours.push_back(take_flag(r, m, 290));
  s.shade_plot_type = static_cast<std::uint32_t>(r.take_i32(m, 74));
  s.step_count = static_cast<std::uint32_t>(r.take_i32(m, 75));
  s.row_count = static_cast<std::uint32_t>(r.take_i32(m, 76));
  s.column_count = static_cast<std::uint32_t>(r.take_i32(m, 77));
  s.spacing = r.take_real(m, 40);
  s.lock_viewports = take_flag(r, m, 293);
  s.label_viewports = take_flag(r, m, 294);
  s.page_setup_wizard = r.take_handle(m, 340);
  s.view = r.take_handle(m, 341);
  s.visual_style = r.take_handle(m, 342);
  s.text_style = r.take_handle(m, 343);
  return s;
}

// The light handles are the body's code-5 values after the object's own.
LightList read_light_list(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbLightList";
  LightList l;
  l.class_version = static_cast<std::uint32_t>(r.take_i32(m, 90));
  const std::size_t n = counted(r.take_i32(m, 90), kListLimit);
  for (std::size_t i = 0; i < n; ++i) {
    LightListEntry e;
    e.light = r.take_handle(m, 5);
    e.name = r.take_text(m, 1);
    l.lights.push_back(std::move(e));
  }
  return l;
}

}  // namespace

std::optional<StubObjectKind> stub_kind_of_record(std::string_view name) {
  static constexpr std::pair<std::string_view, StubObjectKind> kNames[] = {
      {"SUN", K::Sun}, {"SUNSTUDY", K::SunStudy}, {"LIGHTLIST", K::LightList},
      {"RENDERSETTINGS", K::RenderSettings}, {"MENTALRAYRENDERSETTINGS", K::MentalRayRenderSettings},
      {"RAPIDRTRENDERSETTINGS", K::RapidRtRenderSettings}, {"RENDERENVIRONMENT", K::RenderEnvironment},
      {"RENDERGLOBAL", K::RenderGlobal}, {"RENDERENTRY", K::RenderEntry},
      {"GRADIENT_BACKGROUND", K::GradientBackground}, {"GROUND_PLANE_BACKGROUND", K::GroundPlaneBackground},
      {"IMAGE_BACKGROUND", K::ImageBackground}, {"SKYLIGHT_BACKGROUND", K::SkylightBackground},
      {"SOLID_BACKGROUND", K::SolidBackground}, {"IBL_BACKGROUND", K::RapidRtRenderEnvironment},
      {"RAPIDRTRENDERENVIRONMENT", K::RapidRtRenderEnvironment}, {"MOTIONPATH", K::MotionPath},
      {"ACDBMOTIONPATH", K::MotionPath}, {"CURVEPATH", K::CurvePath}, {"ACDBCURVEPATH", K::CurvePath},
      {"POINTPATH", K::PointPath}, {"ACDBPOINTPATH", K::PointPath}, {"TVDEVICEPROPERTIES", K::TvDeviceProperties},
      {"POINTCLOUDDEF", K::PointCloudDef}, {"ACDBPOINTCLOUDDEF", K::PointCloudDef},
      {"POINTCLOUDDEFEX", K::PointCloudDefEx}, {"ACDBPOINTCLOUDDEFEX", K::PointCloudDefEx},
      {"ACDBPOINTCLOUDDEF_EX", K::PointCloudDefEx}, {"POINTCLOUDDEF_REACTOR", K::PointCloudDefReactor},
      {"ACDBPOINTCLOUDDEF_REACTOR", K::PointCloudDefReactor},
      {"POINTCLOUDDEF_REACTOR_EX", K::PointCloudDefReactorEx},
      {"ACDBPOINTCLOUDDEF_REACTOR_EX", K::PointCloudDefReactorEx},
      {"POINTCLOUDCOLORMAP", K::PointCloudColorMap}, {"ACDBPOINTCLOUDCOLORMAP", K::PointCloudColorMap},
      {"NAVISWORKSMODELDEF", K::NavisworksModelDef}, {"COORDINATION_MODEL_DEFINITION", K::NavisworksModelDef},
      {"GEOMAPIMAGE", K::GeoMapImage}, {"SPATIAL_INDEX", K::SpatialIndex}, {"LAYERFILTER", K::LayerFilter},
      {"PARTIAL_VIEWING_INDEX", K::PartialViewingIndex}, {"VBA_PROJECT", K::VbaProject},
      {"SECTION_MANAGER", K::SectionManager}, {"SECTION_SETTINGS", K::SectionSettings},
      {"DATATABLE", K::DataTable}, {"ACDBDATATABLE", K::DataTable}, {"DATALINK", K::DataLink},
      {"ACDBPERSSUBENTMANAGER", K::PersSubentManager}, {"CONTEXTDATAMANAGER", K::ContextDataManager},
      {"DETAILVIEWSTYLE", K::DetailViewStyle}, {"ACDBDETAILVIEWSTYLE", K::DetailViewStyle},
      {"SECTIONVIEWSTYLE", K::SectionViewStyle}, {"ACDBSECTIONVIEWSTYLE", K::SectionViewStyle},
      {"ACDBVIEWREP", K::ViewRep}, {"ACDBVIEWREPMODELSPACESOURCE", K::ViewRepModelSpaceSource},
      {"ACDBVIEWREPSOURCEMGR", K::ViewRepSourceMgr}, {"ACDBVIEWREPSTANDARD", K::ViewRepStandard},
      {"ACDBVIEWREPORIENTATION", K::ViewRepOrientation},
      {"ACDBVIEWREPSECTIONDEFINITION", K::ViewRepSectionDefinition},
      {"ACDBSYMODELSPACEVIEWSELSET", K::SyModelSpaceViewSelSet},
      {"ACDBVIEWREPORIENTATIONDEF", K::ViewRepOrientationDef}, {"ACMECOMMANDHISTORY", K::AcmeCommandHistory},
      {"ACMESCOPE", K::AcmeScope}, {"ACMESTATEMGR", K::AcmeStateMgr}, {"CSACDOCUMENTOPTIONS", K::DocumentOptions},
  };
  for (const auto& [n, k] : kNames)
    if (n == name) return k;
  return std::nullopt;
}

bool stub_fields_read(StubObjectKind kind) {
  switch (kind) {
    case K::Sun: case K::SunStudy: case K::LightList: case K::PointCloudDefReactor: case K::PointCloudDefReactorEx:
    case K::AcmeCommandHistory: case K::AcmeScope: case K::AcmeStateMgr: case K::DocumentOptions:
    case K::ViewRepOrientationDef:
      return true;
    default:
      return false;
  }
}

std::variant<StubObject, CadError> read_stub_object(DxfStreamReader& reader, StubObjectKind kind, DwgVersion) {
  auto gathered = read_raw_object(reader, true);
  if (auto* e = std::get_if<CadError>(&gathered)) return *e;
  GatheredObject& g = std::get<GatheredObject>(gathered);
  StubObject s = StubObject::make(kind).value_or(StubObject{});
  s.kind = kind;
  s.handle = g.header.handle;
  s.owner_handle = g.header.owner.value_or(kNoHandle);
  s.reactors = std::move(g.header.reactors);
  s.xdictionary_handle = g.header.xdictionary;
  DxfRawObject& r = g.record;
  switch (kind) {
    case K::Sun: s.data = read_sun(r); break;
    case K::SunStudy: s.data = read_sun_study(r); break;
    case K::LightList: s.data = read_light_list(r); break;
    case K::PointCloudDefReactor:
      s.data = PointCloudDefReactor{static_cast<std::uint32_t>(r.take_i32("AcDbPointCloudDefReactor", 90))};
      break;
    case K::PointCloudDefReactorEx:
      s.data = PointCloudDefReactor{static_cast<std::uint32_t>(r.take_i32("AcDbPointCloudDefReactorEx", 90))};
      break;
    default: break;  // the kinds without fields of their own
  }
  s.raw_dxf_codes = std::move(g.pairs);
  return s;
}

}  // namespace dwgforge::io::dxf
