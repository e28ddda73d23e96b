// The records of the ten symbol tables. Each keeps its own name (as spelt in the
// file) and handle (0 when it has none); the table keys them by the name upper-cased.
// Fields the readers and writers need beyond these are added with them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/color.h"
#include "model/handle.h"

namespace dwgforge {

struct LayerRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  Color color = Color::from_index(7);
  std::string linetype = "Continuous";
  LineWeight line_weight = LineWeight::default_weight();
  bool plot = true;
  bool operator==(const LayerRecord&) const = default;
};

struct LineTypeRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  std::string description{};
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
  std::int16_t dimazin = 0, dimarcsym = 0;
  std::int16_t dimalt = 0, dimaltd = 0, dimtofl = 0, dimsah = 0, dimtix = 0, dimsoxd = 0;
  std::int16_t dimclrd = 0, dimclre = 0, dimclrt = 0, dimadec = 0;
  std::int16_t dimunit = 0, dimdec = 0, dimtdec = 0, dimaltu = 0, dimalttd = 0, dimaunit = 0, dimfrac = 0;
  std::int16_t dimlunit = 0, dimdsep = 0, dimtmove = 0, dimjust = 0, dimsd1 = 0, dimsd2 = 0, dimtolj = 0;
  std::int16_t dimtzin = 0, dimaltz = 0, dimalttz = 0, dimfit = 0, dimupt = 0, dimatfit = 0;
  std::int16_t dimlwd = 0, dimlwe = 0;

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
  bool operator==(const ViewRecord&) const = default;
};

struct VPortRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  bool operator==(const VPortRecord&) const = default;
};

struct UcsRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  bool operator==(const UcsRecord&) const = default;
};

// A viewport entity header (VX) record: one per viewport entity of old files.
struct VxRecord {
  std::string name{};
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  Handle viewport_entity_handle = kNoHandle;
  bool operator==(const VxRecord&) const = default;
};

}  // namespace dwgforge
