// Entities the document keeps in records of their own rather than as ordinary
// geometry (cameras, section planes, point clouds, proxies, registered classes...),
// and entities of kinds no reader knows, kept with their raw data.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "classes/registered_class.h"
#include "compound_file/compound_file.h"
#include "entities/entity_common.h"
#include "entities/text_entities.h"
#include "model/dwg_version.h"
#include "model/out_of_line_variant.h"
#include "objects/dynamic_block.h"
#include "xdata/proxy_payload.h"

namespace dwgforge {

// A DXF group pair kept as read: the code and the value text.
using DxfCodePair = std::pair<std::int32_t, std::string>;

// The record holds no geometry of its own, only the handle of the view.
struct CameraData {
  Handle view_handle = kNoHandle;
  bool operator==(const CameraData&) const = default;
};

// The section line and its back line are separate vertex lists, and nothing here requires them to
// be equally long.
struct SectionObjectData {
  std::int32_t state = 0;
  std::int32_t flags = 0;
  std::string name;
  Vector3 vertical_direction = kZAxis;
  double top_height = 0.0, bottom_height = 0.0;
  std::int16_t indicator_alpha = 0;
  Color indicator_color;
  std::vector<Vector3> vertices;
  std::vector<Vector3> back_line_vertices;
  Handle settings_handle = kNoHandle;
  bool operator==(const SectionObjectData&) const = default;
};

// The arc is described twice, by centre, radius and angles and by `arc_handle`. Nothing in the
// record keeps the two in step, so code that changes one must think of the other.
struct ArcAlignedTextData {
  std::string text;
  std::string font_name, big_font_name, style_name;
  Vector3 center;
  double radius = 0.0, x_scale = 1.0, text_size = 0.0, character_spacing = 0.0, offset_from_arc = 0.0,
         right_offset = 0.0, left_offset = 0.0, start_angle = 0.0, end_angle = 0.0;
  bool reverse = false;
  std::int16_t text_direction = 0, alignment = 0, text_position = 0;
  bool bold = false, italic = false, underlined = false;
  std::int16_t character_set = 0, pitch_and_family = 0;
  bool is_shx = false;
  // A plain number, unlike the Color used for the section indicator, so it needs converting before
  // it is compared with one.
  std::int32_t text_color = 0;
  Vector3 normal = kZAxis;
  bool wizard_flag = false;
  Handle arc_handle = kNoHandle;
  bool operator==(const ArcAlignedTextData&) const = default;
};

struct RemoteTextData {
  Vector3 position;
  Vector3 normal = kZAxis;
  double rotation = 0.0, height = 0.0;
  // The style can be given by handle or by name. The record stores both and does not check that
  // they agree.
  Handle style_handle = kNoHandle;
  std::string style_name;
  std::int16_t flags = 0;
  std::string text;
  bool operator==(const RemoteTextData&) const = default;
};

struct GeoPositionMarkerData {
  std::int32_t class_version = 0;
  Vector3 position;
  double radius = 0.0;
  std::string notes;
  double landing_gap = 0.0;
  bool mtext_visible = false;
  std::uint8_t text_alignment = 0;
  bool enable_frame_text = false;
  // No text and a text with only default values are different states, and equality tells them
  // apart.
  std::optional<MText> embedded_mtext;
  bool operator==(const GeoPositionMarkerData&) const = default;
};

struct CoordinationModelData {
  std::uint16_t flags = 0;
  Handle definition_handle = kNoHandle;
  // The empty braces set all sixteen numbers to 0, so a fresh record does not hold an identity
  // transform; whoever fills the record has to set it.
  std::array<double, 16> transform{};
  double unit_factor = 0.0;
  bool operator==(const CoordinationModelData&) const = default;
};

// The outline is flat, and `z_min` and `z_max` carry its depth range separately.
struct PointCloudClip {
  bool inverted = false;
  std::uint16_t clip_type = 0;
  std::vector<Vector2> vertices;
  double z_min = 0.0, z_max = 0.0;
  bool operator==(const PointCloudClip&) const = default;
};

struct PointCloudData {
  std::int16_t class_version = 0;
  Vector3 origin;
  std::string saved_filename;
  std::vector<std::string> source_files;
  Vector3 extents_min, extents_max;
  // 64 bits wide, since a scan can have more points than the 4294967295 that 32 bits can count.
  std::uint64_t point_count = 0;
  std::string ucs_name;
  Vector3 ucs_origin;
  // The axes start as the world axes, so a record whose file gives none still has a usable
  // coordinate system.
  Vector3 ucs_x_direction{1, 0, 0}, ucs_y_direction{0, 1, 0}, ucs_z_direction{0, 0, 1};
  Handle definition_handle = kNoHandle, reactor_handle = kNoHandle;
  bool show_intensity = false;
  std::int16_t intensity_scheme = 0;
  double minimum_intensity = 0.0, maximum_intensity = 0.0, low_intensity_threshold = 0.0,
         high_intensity_threshold = 0.0;
  bool show_clipping = false;
  std::vector<PointCloudClip> clippings;
  bool operator==(const PointCloudData&) const = default;
};

// Unlike the outline of PointCloudClip, the points here are three-dimensional, and the crop has a
// plane and two directions of its own. The directions start as unit vectors, but `plane` starts as
// the zero vector.
struct PointCloudExCrop {
  std::uint16_t crop_type = 0;
  bool inside = false, inverted = false;
  Vector3 plane;
  Vector3 x_direction{1, 0, 0}, y_direction{0, 1, 0};
  std::vector<Vector3> points;
  bool operator==(const PointCloudExCrop&) const = default;
};

struct PointCloudExData {
  std::int16_t class_version = 0;
  Vector3 extents_min, extents_max;
  Vector3 ucs_origin;
  Vector3 ucs_x_direction{1, 0, 0}, ucs_y_direction{0, 1, 0}, ucs_z_direction{0, 0, 1};
  bool locked = false;
  Handle definition_handle = kNoHandle, reactor_handle = kNoHandle;
  std::string name;
  bool show_intensity = false, show_cropping = false;
  // Scans are hidden by name and regions by number, so the two lists cannot be handled alike.
  std::vector<std::string> hidden_scans;
  std::vector<std::int32_t> hidden_regions;
  std::int16_t stylization_type = 0;
  std::string intensity_color_scheme, current_color_scheme, classification_color_scheme;
  double elevation_min = 0.0, elevation_max = 0.0;
  std::int32_t intensity_min = 0, intensity_max = 0;
  std::int16_t intensity_out_of_range_behavior = 0, elevation_out_of_range_behavior = 0;
  bool elevation_apply_to_fixed_range = false, intensity_as_gradient = false, elevation_as_gradient = false;
  std::vector<PointCloudExCrop> croppings;
  bool operator==(const PointCloudExData&) const = default;
};

// Used in two places: as an alternative of ExtendedEntityVariant and as the proxy form of an
// UnknownEntity. A change to its fields affects both.
struct ProxyEntityData {
  std::int32_t proxy_id = 0;
  std::int32_t class_id = 0;
  std::string dxf_subclass;
  // The versions are plain integers here, not the DwgVersion enum that the raw records below use.
  std::int32_t version = 0, dwg_version = 0, maintenance_version = 0;
  bool from_dxf = false;
  ProxyPayload graphics, payload, text_payload;
  std::vector<ProxyObjectReference> object_ids;
  bool operator==(const ProxyEntityData&) const = default;
};

// A legacy OLE frame (the record before OLE2FRAME): its flag and mode and the embedded
// object's storage.
struct OleFrameData {
  std::int16_t flag = 0, mode = 0;
  StructuredStoragePayload storage;
  bool operator==(const OleFrameData&) const = default;
};

struct LayoutPrintConfigData {
  std::int16_t class_version = 0, flag = 0;
  // Absent means that no DWG record was kept, while an empty list is a record without bytes. The
  // handle bits and the version below describe these bytes, so the three must be changed together.
  std::optional<std::vector<std::uint8_t>> raw_dwg_data;
  std::uint64_t raw_dwg_handle_bits = 0;
  std::optional<DwgVersion> raw_dwg_version;
  bool operator==(const LayoutPrintConfigData&) const = default;
};

// Holds the raw form from either format, DWG bytes or DXF pairs. Both are optional, so test which
// one is there before reading it.
struct FormatData {
  std::optional<std::vector<std::uint8_t>> raw_dwg_data;
  std::uint64_t raw_dwg_handle_bits = 0;
  std::optional<DwgVersion> raw_dwg_version;
  std::optional<std::vector<DxfCodePair>> raw_dxf_codes;  // in order, duplicates kept
  bool operator==(const FormatData&) const = default;
};

// The R12 control entities.
struct LegacyRepeat {
  // Without fields there is nothing to compare, so two of these are always equal.
  bool operator==(const LegacyRepeat&) const = default;
};
struct LegacyEndRepeat {
  std::uint16_t columns = 0, rows = 0;
  double column_spacing = 0.0, row_spacing = 0.0;
  bool operator==(const LegacyEndRepeat&) const = default;
};
struct LegacyLoad {
  std::string filename;
  bool operator==(const LegacyLoad&) const = default;
};
struct LegacyJump {
  std::int32_t address = 0;
  bool operator==(const LegacyJump&) const = default;
};
using LegacyEntity = std::variant<LegacyRepeat, LegacyEndRepeat, LegacyLoad, LegacyJump>;

// The sub-kinds, numbered as in the formats' union.
enum class ExtendedKind : std::uint8_t {
  // The numbers run from Camera = 0 to RegisteredClass = 14, in the same order as the variant
  // below. Inserting a kind in the middle would renumber those after it.
  Camera, SectionObject, ArcAlignedText, RemoteText, GeoPositionMarker, CoordinationModel, PointCloud, PointCloudEx,
  Proxy, OleFrame, LayoutPrintConfig, Format, Legacy, DynamicBlock, RegisteredClass,
};

using ExtendedEntityVariant =
    std::variant<CameraData, SectionObjectData, ArcAlignedTextData, RemoteTextData, GeoPositionMarkerData,
                 CoordinationModelData, PointCloudData, PointCloudExData, ProxyEntityData, OleFrameData,
                 LayoutPrintConfigData,
                 FormatData, LegacyEntity, DynamicBlockData, RegisteredClassEntityData>;
// std::visit and std::get work on this type as they do on the variant itself.
DWGFORGE_OUT_OF_LINE_VARIANT(ExtendedEntityData, ExtendedEntityVariant);

// The alternative in `data` alone decides what the entity is: assigning another one changes both
// kind() and dxf_name(), while `common` stays as it was.
struct ExtendedEntity {
  EntityCommon common;
  ExtendedEntityData data;

  ExtendedKind kind() const;
  // The DXF class name of the sub-kind ("CAMERA", "ACAD_PROXY_ENTITY", "Format"...).
  std::string_view dxf_name() const;
  bool operator==(const ExtendedEntity&) const = default;
};

struct UnknownEntity {
  EntityCommon common;
  // A stored field, unlike ExtendedEntity::dxf_name(), which is worked out from the data.
  std::string dxf_name;
  std::uint16_t dwg_type_code = 0;
  std::optional<std::vector<std::uint8_t>> raw_dwg_data;
  // Signed here but unsigned in the raw records above, so take care when copying a count from one
  // to the other.
  std::int64_t dwg_handle_bits = 0;
  std::optional<std::vector<DxfCodePair>> raw_dxf_codes;
  // The layout of a DWG record depends on the format version, so the raw bytes can only be
  // interpreted together with this value.
  std::optional<DwgVersion> dwg_source_version;
  // A DWG record of a class no reader knows, as a proxy entity holds it: the class
  // number, the drawing format of the class, the body's data and text bits and its
  // references. The DXF output carries the entity in this form, with its drawing.
  std::optional<ProxyEntityData> proxy_form;
  bool operator==(const UnknownEntity&) const = default;
};

}  // namespace dwgforge
