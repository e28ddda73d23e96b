// The stub object record and the fields of its kinds. Records hold what the DWG
// object stream carries for these classes, unchanged, so the writers can write
// them again.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "compound_file/compound_file.h"
#include "model/color.h"
#include "model/dwg_version.h"
#include "model/handle.h"
#include "model/out_of_line_variant.h"
#include "model/vector.h"
#include "objects/stub_data.h"
#include "objects/stub_objects.h"
#include "objects/stub_render.h"
#include "objects/stub_views.h"

namespace dwgforge {

struct StubEmpty {
  bool operator==(const StubEmpty&) const = default;
};

struct SpatialIndex {
  std::uint32_t julian_day = 0;
  std::uint32_t milliseconds = 0;
  std::array<double, 6> values{};
  std::vector<Handle> entries;
  bool operator==(const SpatialIndex&) const = default;
};

struct LayerFilter {
  std::vector<std::string> layer_names;
  bool operator==(const LayerFilter&) const = default;
};

struct PartialViewingEntry {
  Vector3 extents_min;
  Vector3 extents_max;
  Handle object = kNoHandle;
  bool operator==(const PartialViewingEntry&) const = default;
};

struct PartialViewingIndex {
  bool has_entities = false;
  std::vector<PartialViewingEntry> entries;
  bool operator==(const PartialViewingIndex&) const = default;
};

// The drawing's VBA project: the storage the record carries, split into the records
// in front of the compound file, the compound file and the records behind it. Kept
// as it is; nothing of it is run or interpreted.
struct VbaProject {
  StructuredStoragePayload payload;
  bool operator==(const VbaProject&) const = default;
};

struct SectionManager {
  bool is_live = false;
  std::vector<Handle> sections;
  bool operator==(const SectionManager&) const = default;
};

struct SectionGeometrySettings {
  std::uint32_t geometry_type = 0;
  std::uint32_t generation = 0;
  std::uint32_t flags = 0;
  Color color;
  std::string layer;
  std::string linetype;
  double linetype_scale = 0.0;
  std::string plot_style;
  std::uint32_t line_weight = 0;
  std::uint16_t face_transparency = 0;
  std::uint16_t edge_transparency = 0;
  std::uint16_t hatch_pattern_type = 0;
  std::string hatch_pattern;
  double hatch_angle = 0.0;
  double hatch_spacing = 0.0;
  double hatch_scale = 0.0;
  bool operator==(const SectionGeometrySettings&) const = default;
};

struct SectionTypeSettings {
  std::uint32_t section_type = 0;
  std::uint32_t generation = 0;
  std::vector<Handle> sources;
  Handle destination_block = kNoHandle;
  std::string destination_file;
  std::vector<SectionGeometrySettings> geometry_settings;
  bool operator==(const SectionTypeSettings&) const = default;
};

struct SectionSettings {
  std::uint32_t current_type = 0;
  std::vector<SectionTypeSettings> types;
  bool operator==(const SectionSettings&) const = default;
};

struct LightListEntry {
  Handle light = kNoHandle;
  std::string name;
  bool operator==(const LightListEntry&) const = default;
};

struct LightList {
  std::uint32_t class_version = 0;
  std::vector<LightListEntry> lights;
  bool operator==(const LightList&) const = default;
};

struct GradientBackground {
  std::uint32_t class_version = 0;
  std::uint32_t top_color = 0, middle_color = 0, bottom_color = 0;  // packed colour cells
  double horizon = 0.0, height = 0.0, rotation = 0.0;
  bool operator==(const GradientBackground&) const = default;
};

struct GroundPlaneBackground {
  std::uint32_t class_version = 0;
  std::uint32_t sky_zenith_color = 0, sky_horizon_color = 0, underground_horizon_color = 0,
                underground_azimuth_color = 0, near_color = 0, far_color = 0;
  bool operator==(const GroundPlaneBackground&) const = default;
};

struct SkylightBackground {
  std::uint32_t class_version = 0;
  Handle sun = kNoHandle;
  bool operator==(const SkylightBackground&) const = default;
};

struct SolidBackground {
  std::uint32_t class_version = 0;
  std::uint32_t color = 0;  // packed colour cell
  bool operator==(const SolidBackground&) const = default;
};

struct CurvePath {
  std::uint32_t class_version = 0;
  Handle curve = kNoHandle;
  bool operator==(const CurvePath&) const = default;
};

struct PointPath {
  std::uint16_t class_version = 0;
  Vector3 point;
  bool operator==(const PointPath&) const = default;
};

// The reactors of point-cloud definitions (plain and Ex kinds share the record).
struct PointCloudDefReactor {
  std::uint32_t class_version = 0;
  bool operator==(const PointCloudDefReactor&) const = default;
};

// The three ACME kinds share the record.
struct AcmeClassVersion {
  std::uint16_t class_version = 0;
  bool operator==(const AcmeClassVersion&) const = default;
};

struct DocumentOptions {
  std::uint16_t class_version = 0;
  std::uint64_t raw_bit_count = 0;
  std::optional<std::vector<std::uint8_t>> raw_data;  // the record as read
  std::optional<DwgVersion> raw_version;

  // Whether a writer of `target` re-emits raw_data instead of the class version
  // (it also checks that no record with this handle was written yet).
  bool can_reemit_raw(DwgVersion target) const {
    return raw_data.has_value() && (!raw_version || *raw_version == target);
  }
  bool operator==(const DocumentOptions&) const = default;
};

struct ViewRepSourceManager {
  bool flag = false;
  Handle source = kNoHandle;
  std::uint32_t value = 0;
  bool operator==(const ViewRepSourceManager&) const = default;
};

struct ViewRepStandard {
  std::array<std::uint32_t, 6> values{};
  bool operator==(const ViewRepStandard&) const = default;
};

struct ViewRepOrientationDef {
  bool operator==(const ViewRepOrientationDef&) const = default;
};

struct ViewRepOrientation {
  Vector3 point1, point2, normal;
  bool operator==(const ViewRepOrientation&) const = default;
};

struct ViewRepSectionDefinition {
  std::uint32_t value1 = 0;
  double real = 0.0;
  std::uint32_t value2 = 0, value3 = 0;
  bool operator==(const ViewRepSectionDefinition&) const = default;
};

struct ModelSpaceViewSelectionSet {
  std::uint32_t class_version = 0;
  std::vector<Handle> entities;
  bool operator==(const ModelSpaceViewSelectionSet&) const = default;
};

struct ViewRepModelSpaceSource {
  bool flag = false;
  std::array<std::uint32_t, 6> values{};
  std::array<double, 16> transform{};
  std::uint32_t value_a = 0, value_b = 0;
  Handle reference = kNoHandle;
  std::uint32_t value_c = 0;
  std::uint16_t short_a = 0, short_b = 0;
  std::uint64_t raw_value = 0;
  Handle pointer_a = kNoHandle, pointer_b = kNoHandle;
  std::uint64_t wide_value = 0;
  Handle owner = kNoHandle;
  bool operator==(const ViewRepModelSpaceSource&) const = default;
};

using StubObjectVariant =
    std::variant<StubEmpty, SpatialIndex, LayerFilter, PartialViewingIndex, SectionManager, SectionSettings,
                 LightList, GradientBackground, GroundPlaneBackground, SkylightBackground, SolidBackground,
                 CurvePath, PointPath, PointCloudDefReactor, AcmeClassVersion, DocumentOptions,
                 ViewRepSourceManager, ViewRepStandard, ViewRepOrientationDef, ViewRepOrientation,
                 ViewRepSectionDefinition, ModelSpaceViewSelectionSet, ViewRepModelSpaceSource, Sun, RenderSettings,
                 MentalRayRenderSettings, RapidRtRenderSettings, RapidRtRenderEnvironment, ImageBackground,
                 RenderEntry, RenderEnvironment, RenderGlobal, SunStudy, MotionPath, TvDeviceProperties,
                 PointCloudDef, PointCloudColorMap, NavisworksModelDef, ContextDataManager, DataTable, DataLink,
                 PersSubentManager, GeoMapImage, DetailViewStyle, SectionViewStyle, ViewRep, VbaProject>;
DWGFORGE_OUT_OF_LINE_VARIANT(StubObjectData, StubObjectVariant);

// One stub object: its common object data, its kind and the kind's fields. Kinds
// that share a record (the point-cloud definitions and their reactors, the ACME kinds) are told
// apart by `kind`, which always names the record's kind.
struct StubObject {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary_handle;
  StubObjectKind kind = StubObjectKind::Empty;
  StubObjectData data;
  // A record read from DXF keeps every pair but its name and handle, in file order,
  // and is written back from them; the fields above are what the record says.
  std::optional<std::vector<std::pair<std::int32_t, std::string>>> raw_dxf_codes;
  // The name a record with its pairs stood under when that is another name of its
  // kind (IBL_BACKGROUND, ACDBDATATABLE, ...), which the drawing's classes name: the
  // pairs are written back under it. Empty for the kind's own name; a record written
  // from its fields takes the kind's name.
  std::string kept_name;
  // The version of the DXF file the pairs were read from: the render settings' class
  // version and the view styles' last groups depend on it. Unknown without pairs.
  DwgVersion source_version = DwgVersion::Unknown;

  // A record of the kind with its fields at zero; nullopt for kinds whose record
  // the model does not hold yet.
  static std::optional<StubObject> make(StubObjectKind kind);
  bool operator==(const StubObject&) const = default;
};

}  // namespace dwgforge
