// The records of the ten symbol tables. Each keeps its own name (as spelt in the
// file) and handle (0 when it has none); the table keys them by the name upper-cased.
// Fields the readers and writers need beyond these are added with them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/color.h"
#include "model/handle.h"
#include "model/vector.h"
#include <optional>

namespace dwgforge {

struct LayerRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  Color color = Color::from_index(7);
  std::string linetype = "Continuous";
  LineWeight line_weight = LineWeight::default_weight();
  bool plot = true;
  bool off = false;  // a negative colour number in the file
  Transparency transparency{TransparencyKind::Explicit, 0};
  std::optional<std::string> book_name{};
  std::optional<std::string> color_name{};
  std::string description{};
  // The plot style (from R2000) and material (from R2007) the layer names; none when
  // it names none.
  Handle plot_style_handle = kNoHandle;
  Handle material_handle = kNoHandle;
  bool operator==(const LayerRecord&) const = default;
};

// One dash of a line type, with its optional shape or text.
struct LineTypeComplex {
  bool is_text = false;
  std::int16_t shape_number = 0;  // shape only
  std::string text{};             // text only
  Handle style_handle = kNoHandle;
  double scale = 1.0;
  double rotation = 0.0;  // radians
  Vector2 offset{};
  std::int16_t type_flags = 0;
  bool absolute_rotation = false;
  bool operator==(const LineTypeComplex&) const = default;
};

struct LineTypeElement {
  double length = 0.0;  // negative for a gap
  std::optional<LineTypeComplex> complex{};
  bool operator==(const LineTypeElement&) const = default;
};

struct LineTypeRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  std::string description{};
  double pattern_length = 0.0;
  std::uint8_t alignment = 65;  // 'A'
  std::vector<LineTypeElement> elements{};
  bool operator==(const LineTypeRecord&) const = default;
};

struct TextStyleRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  double height = 0.0;
  double width_factor = 1.0;
  std::string font_file{};
  std::string big_font_file{};
  double last_height = 2.5;
  double oblique_angle = 0.0;  // radians
  std::int16_t generation_flags = 0;  // 2 backward, 4 upside down
  bool annotative = false;
  std::string font_family{};
  std::int32_t font_style_flags = 34;
  bool operator==(const TextStyleRecord&) const = default;
};

struct BlockRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  Handle block_entity_handle = kNoHandle;      // its BLOCK entity
  Handle block_end_handle = kNoHandle;         // its ENDBLK entity
  std::vector<Handle> entity_handles{};  // the entities it owns, in order
  Handle layout_handle = kNoHandle;
  std::string xref_path{};
  std::string description{};
  Vector3 base_point{};
  bool is_anonymous = false;
  bool has_attributes = false;
  bool is_xref = false;
  bool is_xref_overlay = false;
  bool xref_loaded = false;  // an external reference's loaded bit, as the file gave it
  std::int16_t insert_units = 0;
  bool explodable = true;
  bool scalable = false;
  std::vector<std::uint8_t> preview{};
  std::vector<Handle> insert_handles{};
  // The byte a DWG file gave each insert of the block, in the order of insert_handles.
  std::vector<std::uint8_t> insert_count_bytes{};
  bool operator==(const BlockRecord&) const = default;
};

// A dimension style: the dimension variables by their DXF names. A plain record
// holds zeros; standard() gives the defaults of the "Standard" style.
struct DimStyleRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  std::string dimpost, dimapost;
  std::string dimblk, dimblk1, dimblk2;
  std::string text_style_name{};
  double dimscale = 0, dimasz = 0, dimexo = 0, dimdli = 0, dimexe = 0, dimrnd = 0, dimdle = 0, dimtp = 0, dimtm = 0;
  double dimfxl = 0, dimjogang = 0;
  double dimtxt = 0, dimcen = 0, dimtsz = 0, dimaltf = 0, dimlfac = 0, dimtvp = 0, dimtfac = 0, dimgap = 0;
  double dimaltrnd = 0;
  std::int16_t dimtfill = 0, dimtfillclr = 0;
  std::int16_t dimtol = 0, dimlim = 0, dimtih = 0, dimtoh = 0, dimse1 = 0, dimse2 = 0, dimtad = 0, dimzin = 0;
  std::int16_t dimazin = 0;
  std::int32_t dimarcsym = 0;  // DXF 90 is a 32-bit value; DWG holds it as a bit short
  std::int16_t dimalt = 0, dimaltd = 0, dimtofl = 0, dimsah = 0, dimtix = 0, dimsoxd = 0;
  std::int16_t dimclrd = 0, dimclre = 0, dimclrt = 0, dimadec = 0;
  // The true colours a file gives DIMCLRD, DIMCLRE, DIMCLRT and DIMTFILLCLR; a colour
  // here wins over its index, which then holds the nearest index for older releases.
  std::optional<Color> dimclrd_true, dimclre_true, dimclrt_true, dimtfillclr_true;
  std::int16_t dimunit = 0, dimdec = 0, dimtdec = 0, dimaltu = 0, dimalttd = 0, dimaunit = 0, dimfrac = 0;
  std::int16_t dimlunit = 0, dimdsep = 0, dimtmove = 0, dimjust = 0, dimsd1 = 0, dimsd2 = 0, dimtolj = 0;
  std::int16_t dimtzin = 0, dimaltz = 0, dimalttz = 0, dimfit = 0, dimupt = 0, dimatfit = 0;
  std::int16_t dimlwd = 0, dimlwe = 0;
  std::int16_t dimtxtdirection = 0, dimfxlon = 0;
  // From R2010: the sub-unit factors and suffixes of the primary and alternate units.
  double dimmzf = 0, dimaltmzf = 0;
  std::string dimmzs, dimaltmzs;
  Handle dimtxsty = kNoHandle, dimldrblk = kNoHandle, dimblk_handle = kNoHandle, dimblk1_handle = kNoHandle;
  Handle dimblk2_handle = kNoHandle, dimltype = kNoHandle, dimltex1 = kNoHandle, dimltex2 = kNoHandle;
  bool annotative = false;

  static DimStyleRecord standard();
  bool operator==(const DimStyleRecord&) const = default;
};

struct AppIdRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  bool operator==(const AppIdRecord&) const = default;
};

struct ViewRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  Vector3 center{};
  double height = 1.0, width = 1.0;
  Vector3 direction{0, 0, 1};
  Vector3 target{};
  double lens_length = 50.0, front_clip = 0.0, back_clip = 0.0, twist = 0.0;
  double real_141 = 0.0, real_142 = 0.0;
  Vector3 ucs_origin{}, ucs_x_axis{1, 0, 0}, ucs_y_axis{0, 1, 0};
  double elevation = 0.0;
  Handle handle_332 = kNoHandle, handle_334 = kNoHandle, handle_348 = kNoHandle, handle_361 = kNoHandle;
  Handle handle_345 = kNoHandle, handle_346 = kNoHandle;
  Color color{};
  std::int16_t short_282 = 1, short_79 = 0;
  std::int16_t view_mode = 0;
  bool flag_292 = true, flag_72 = false, flag_73 = false;
  std::int16_t render_mode = 0;
  bool operator==(const ViewRecord&) const = default;
};

struct VPortRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;  // xref bits 16, 32, 64
  Vector2 lower_left{}, upper_right{1, 1}, view_center{}, snap_base{}, snap_spacing{0.5, 0.5}, grid_spacing{10, 10};
  Vector3 view_direction{0, 0, 1}, view_target{};
  double view_height = 10.0, aspect_ratio = 1.0, lens_length = 50.0, front_clip = 0.0, back_clip = 0.0;
  double snap_rotation = 0.0, view_twist = 0.0;  // radians
  std::int16_t grid_flags = 2;
  std::int16_t grid_major = 5;
  Color ambient_color = Color::from_index(250);
  bool ucs_per_viewport = true;
  std::int16_t view_mode = 0;
  std::int16_t circle_zoom = 100;
  bool fast_zoom = true;
  bool ucs_icon_on = true, ucs_icon_at_origin = true;
  bool snap_on = false, grid_on = false, snap_style = false;
  std::int16_t snap_isopair = 0, ortho_type = 0;
  Vector3 ucs_origin{}, ucs_x_axis{1, 0, 0}, ucs_y_axis{0, 1, 0};
  double brightness = 0.0, contrast = 0.0, elevation = 0.0;
  std::int16_t render_mode = 0, default_lighting_type = 1;
  bool default_lighting = true;
  Handle background_handle = kNoHandle, named_ucs_handle = kNoHandle, base_ucs_handle = kNoHandle;
  Handle visual_style_handle = kNoHandle, sun_handle = kNoHandle;
  bool operator==(const VPortRecord&) const = default;
};

struct UcsRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  Vector3 origin{}, x_axis{1, 0, 0}, y_axis{0, 1, 0};
  double elevation = 0.0;
  Handle handle_345 = kNoHandle, handle_346 = kNoHandle;
  std::int16_t short_79 = 0, short_71 = 0;
  bool operator==(const UcsRecord&) const = default;
};

// A viewport entity header (VX) record: one per viewport entity of old files.
struct VxRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  Handle viewport_entity_handle = kNoHandle;
  bool on = false;  // the viewport entity is switched on
  bool operator==(const VxRecord&) const = default;
};

}  // namespace dwgforge
