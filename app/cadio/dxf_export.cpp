// Sections, in order:
//   - the engine's read interface and skipped kinds
//   - the group writer, linetype patterns and bulged polylines
//   - records of layers and linetypes, entity properties
//   - the writer: heads, subclasses, 3D polylines and extended data
//   - entities: polylines, arcs, texts, inserts and leaders
//   - blocks and model space
//   - the header, symbol tables, dictionaries and layouts
//   - the 2000 form, image handles, texts and extended data strings
//   - the drawing's DXF written

#include "app/cadio/dxf_export.h"


#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/tools/drawing_editor.h"
#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/text.h"

namespace lumetra::cadio {

namespace {

// The writer reads the drawing through the engine's table.
using ReadApi = DrafcoreApi;

// These are the engine's entity kinds that EntityGroups switches on, and their values are matched
// against what CadEntityGetType returns. A kind outside this list has no form here and goes to the
// skipped tally; kImage is listed because an image entity may stand for one of the placed images.
constexpr int kPoint = 1, kLine = 2, kPolyline = 3, kArc = 4, kText = 5, kInsert = 6, kImage = 10, kLeader = 13;
constexpr double kPi = 3.14159265358979323846;

// The tally key of a kind the writer has no form for.
const char* SkippedKindKey(int kind) {
  // The keys end up in the summary as "skipped:KEY=n". Kind 10 reaches this point when the image
  // entity matches no placed image. Leaders and inserts that cannot be written are tallied by
  // their own methods instead.
  switch (kind) {
    case 7: return "SHAPE";
    case 8: return "3DFACE";
    case 9: return "SOLID";
    case 10: return "IMAGE";
    case 11: return "DIMENSION";
    case 12: return "HATCH";
    case 14: return "MLINE";
    case 16: return "XREF";
    case 17: return "ATTRIB";
    default: return "OTHER";
  }
}

using XdataGroups = std::vector<std::pair<int, std::string>>;
using Point3 = std::array<double, 3>;

// Collects the DXF text in memory as pairs of lines, a group code and its value. All groups pass
// through Group with a string value, which is the one place that sees a group 0 and can therefore
// tell where an entity ends and its extended data has to go out.
class GroupWriter {
 public:
  // The extended data of the entity being written: the entity's head (its
  // first group 0) takes it over, and it goes out before the next group 0, so
  // that it ends the entity's own groups.
  void SetEntityXdata(XdataGroups groups) { current_ = std::move(groups); }
  // Counts the entities whose head took extended data over, not those for which some was set: data
  // that is replaced before a group 0 arrives is not counted.
  int XdataEntities() const { return xdataEntities_; }

  // With data X set, group 0 "POLYLINE" writes the type and moves X to pending_. The next group 0,
  // the first "VERTEX", writes X before itself, so X closes the POLYLINE's groups and the vertices
  // carry none. The last entity's data needs a following group 0 as well, which ENDBLK, ENDSEC or
  // the next entity supplies.
  void Group(int code, const std::string& value) {
    if (code == 0) {
      XdataGroups pending = std::move(pending_);
      // A moved-from vector is valid but its content is unspecified, so it is cleared to be
      // certainly empty before the next use.
      pending_.clear();
      for (const auto& [c, text] : pending) Line(c, text);
      Line(code, value);
      if (!current_.empty()) {
        pending_ = std::move(current_);
        current_.clear();
        ++xdataEntities_;
      }
      return;
    }
    Line(code, value);
  }
  void Group(int code, int value) { Group(code, std::to_string(value)); }
  // A real in the C locale with as many digits as it takes to read back the
  // same double, always with a decimal point or an exponent.
  void Real(int code, double value) {
    // NaN and infinities have no DXF notation and are written as zero, so the number stays
    // readable for any DXF reader.
    if (!std::isfinite(value)) value = 0;
    if (value == 0) value = 0;  // no "-0.0"
    char text[64];
    // Without a format argument to_chars gives the shortest text that reads back as the same
    // double and ignores the locale. The two characters held back leave room for ".0": 5 becomes
    // "5" and then "5.0", while 0.25 and 1e+30 stay as they are.
    char* end = std::to_chars(text, text + sizeof text - 2, value).ptr;
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
      *end++ = '.';
      *end++ = '0';
    }
    Group(code, std::string(text, end));
  }
  // DXF spaces the three coordinates ten codes apart: base 10 gives groups 10, 20 and 30, base 210
  // gives 210, 220 and 230.
  void Point(int base, double x, double y, double z) {
    Real(base, x);
    Real(base + 10, y);
    Real(base + 20, z);
  }
  void Point(int base, const Point3& p) { Point(base, p[0], p[1], p[2]); }
  std::string& Text() { return out_; }
  // The next free handle in the DXF 2000 form (hexadecimal, from 100).
  std::string NextHandle() {
    // The first call returns "100", the next "101", and after "109" comes "10A". Each call uses up
    // a number, so a handle that is needed in two places must be kept by the caller rather than
    // asked for again.
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(seed_++));
    return text;
  }
  // The first number not yet handed out. It belongs in the header as the handle seed, so it must
  // be read after the last NextHandle call.
  uint64_t Seed() const { return seed_; }

 private:
  // The value goes out as given. A line end inside it would shift every following code and value
  // pair by one line, so callers must pass a single line.
  void Line(int code, const std::string& value) {
    // The code in decimal, without leading blanks.
    char head[16];
    const char* end = std::to_chars(head, head + sizeof head, code).ptr;
    out_.append(head, static_cast<size_t>(end - head));
    out_ += '\n';
    out_ += value;
    out_ += '\n';
  }

  std::string out_;
  XdataGroups current_, pending_;
  int xdataEntities_ = 0;
  uint64_t seed_ = 0x100;
};

// A real in "%.12g" (the image objects and an ellipse's end parameter), so zero
// is the single digit 0.
void RealG(GroupWriter& g, int code, double value) {
  // Twelve significant digits, so a full turn of two pi reads 6.28318530718. Non-finite values
  // become zero, as in GroupWriter::Real.
  char text[40];
  std::snprintf(text, sizeof text, "%.12g", std::isfinite(value) ? value : 0.0);
  g.Group(code, text);
}

// These names are built into a drawing and get no pattern record of their own. The comparison
// ignores case, and the cast to unsigned char is needed because tolower is undefined for negative
// values such as a signed byte above 0x7F.
bool IsDefaultLinetypeName(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "bylayer" || lower == "byblock" || lower == "continuous";
}

// Tabs and line ends as blanks: a group value is one line.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

// Entity coordinates to world coordinates: the sum of the frame's axes, each weighted by its
// coordinate. ToFrame is the inverse as long as the axes are perpendicular and of unit length.
Point3 FromFrame(const cadtools::OcsFrame& f, const Point3& p) {
  Point3 out{};
  for (int k = 0; k < 3; ++k) out[k] = f.xAxis[k] * p[0] + f.yAxis[k] * p[1] + f.zAxis[k] * p[2];
  return out;
}

// World coordinates to entity coordinates by projecting the point on each axis. WriteArcEntity
// uses it after adding the shift, which is given in world coordinates.
Point3 ToFrame(const cadtools::OcsFrame& f, const Point3& p) {
  auto dot = [&](const auto& axis) { return axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2]; };
  return {dot(f.xAxis), dot(f.yAxis), dot(f.zAxis)};
}

}  // namespace

namespace {

// The name with each of `forbidden` as '_' and control characters left out.
std::string ReplaceInName(const std::string& name, std::string_view forbidden) {
  // The loop works on bytes, which is fine for UTF-8 because the forbidden characters are ASCII
  // and no byte of a multi-byte character is below 0x80. The cast keeps those bytes from comparing
  // as negative and being dropped as control characters.
  std::string out;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) continue;  // dropped from every group value
    out += forbidden.find(c) == std::string_view::npos ? c : '_';
  }
  return out;
}

}  // namespace

// The name cleaned but still in UTF-8, so that it can serve as a key and be made unique before
// encoding. "A/B" becomes "A_B". A name with nothing left falls back to "0", the standard layer.
std::string DxfNameUtf8(const std::string& name) {
  // The reverse solidus too: in a name it would read as the start of an escape.
  const std::string out = ReplaceInName(name, "<>/\\\":;?*|=`");
  return out.empty() ? std::string("0") : out;
}

// Cleaning has to come before encoding: DxfText writes a character outside the code page as an
// escape that starts with a reverse solidus, and ReplaceInName would turn that into an underscore.
std::string DxfName(const std::string& name) { return DxfText(DxfNameUtf8(name)); }

// The rule for linetype and block names and attribute tags. Unlike DxfNameUtf8 it also replaces
// the comma, so "A,B" becomes "A_B" here and stays "A,B" as a layer name, and an empty result
// becomes "_" because "0" would be taken for a real name.
std::string DxfSymbolNameUtf8(const std::string& name) {
  const std::string out = ReplaceInName(name, "<>/\\\":;?*|,=`");
  return out.empty() ? std::string("_") : out;
}

std::string DxfSymbolName(const std::string& name) { return DxfText(DxfSymbolNameUtf8(name)); }

// Reads the dash lengths out of a comma-separated definition and leaves out the alignment letter
// and whatever stands in square brackets. "A,0.5,-0.25,[X,Y,S=0.1],-0.25" gives 0.5, -0.25 and
// -0.25. The order is kept, since the signs alternate between dashes and gaps.
std::vector<double> ParseLinetypePattern(const std::string& definition) {
  std::vector<double> out;
  std::string token;
  int depth = 0;
  auto finish = [&] {
    size_t at = token.find_first_not_of(" \t");
    const std::string t = at == std::string::npos ? std::string() : token.substr(at);
    // The token is cleared before the tests, so a rejected one cannot run into the next element.
    token.clear();
    if (t.empty() || depth != 0 || t[0] == 'A' || t[0] == 'a') return;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // An end pointer still at the start means no number was read. Zero is a valid element, a dot,
    // and is kept; infinities and NaN are not.
    if (end != t.c_str() && std::isfinite(v)) out.push_back(v);
  };
  for (char c : definition) {
    if (c == ',') {
      finish();
    } else if (c == '[') {
      finish();
      ++depth;
    } else if (c == ']') {
      token.clear();
      // A closing bracket without an opening one leaves the depth at zero instead of going
      // negative, which would make finish reject all later elements.
      depth = std::max(0, depth - 1);
    } else {
      token += c;
    }
  }
  finish();
  return out;
}

// Replaces each arc of a polyline by chords, keeping the original vertices. A bulge is the tangent
// of a quarter of the arc's angle and belongs to the segment that starts at its vertex. Bulge 1
// from (0,0) to (2,0) is a half circle: centre (1,0), radius 1, counter-clockwise through (1,-1),
// cut into 36 chords.
std::vector<Point3> SegmentBulgedPolyline(const std::vector<Point3>& points, const std::vector<double>& bulges,
                                          bool closed) {
  std::vector<Point3> out;
  const size_t n = points.size();
  if (n == 0) return out;
  out.push_back(points[0]);
  // A closed polyline has one segment more, from the last vertex back to the first; the modulo
  // below supplies its end point. The empty case has returned already, so n - 1 cannot wrap
  // around.
  const size_t segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const Point3& a = points[i];
    const Point3& b = points[(i + 1) % n];
    // A bulge list shorter than the points counts as straight for the rest.
    const double bulge = i < bulges.size() ? bulges[i] : 0.0;
    const double h = std::hypot(b[0] - a[0], b[1] - a[1]);
    // The length test protects the divisions by h for coincident vertices, and the bulge test
    // protects the tangent of a zero angle. A segment failing either is written as a straight one.
    if (std::fabs(bulge) > 1e-12 && h > 1e-12 && std::isfinite(bulge)) {
      const double theta = 4 * std::atan(bulge);
      // The signed distance from the chord's middle to the centre, along the chord's left normal.
      // It is zero for a half circle and negative for a counter-clockwise arc longer than that,
      // which puts the centre on the other side.
      const double q = (h / 2) / std::tan(theta / 2);
      const double cx = (a[0] + b[0]) / 2 - (b[1] - a[1]) / h * q;
      const double cy = (a[1] + b[1]) / 2 + (b[0] - a[0]) / h * q;
      const double radius = std::hypot(a[0] - cx, a[1] - cy);
      const double start = std::atan2(a[1] - cy, a[0] - cx);
      // Steps of at most five degrees and at least two chords. The small subtraction keeps
      // rounding from adding a chord when the angle is an exact multiple: 90 degrees gives 18, not
      // 19.
      const int m = std::max(2, static_cast<int>(std::ceil(std::fabs(theta) / (kPi / 36) - 1e-9)));
      for (int j = 1; j < m; ++j) {
        const double t = static_cast<double>(j) / m;
        const double angle = start + theta * t;
        // The points in between lie on the circle in plan while the height runs evenly from one
        // vertex to the other, so an arc between different heights becomes a helix.
        out.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle), a[2] + (b[2] - a[2]) * t});
      }
    }
    // The closing segment ends in the first point, which is already in the list. The caller marks
    // the result as closed, so adding it would give a duplicate vertex.
    if (!(closed && i + 1 == segments)) out.push_back(b);
  }
  return out;
}

// All angles are in degrees, and a negative sweep runs clockwise. Both ends are included: a sweep
// of 90 gives 18 parts and 19 points, and a full 360 gives 73 points whose last falls on the
// first.
std::vector<Point3> SegmentEllipseArc(double cx, double cy, double z, double rx, double ry, double rotation,
                                      double start, double sweep) {
  const int parts = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / 5.0 - 1e-9)));
  const double turn = rotation * kPi / 180.0;
  std::vector<Point3> out;
  out.reserve(static_cast<size_t>(parts) + 1);
  for (int i = 0; i <= parts; ++i) {
    const double a = (start + i * sweep / parts) * kPi / 180.0;
    const double px = rx * std::cos(a), py = ry * std::sin(a);
    out.push_back({cx + std::cos(turn) * px - std::sin(turn) * py, cy + std::sin(turn) * px + std::cos(turn) * py, z});
  }
  return out;
}


namespace {

struct LayerRecord {
  std::string name;      // as written
  std::string utf8;      // the same name before the code page
  // Kept within 1 to 255 by WriteDrawingDxf. The tables mark a layer that is off by negating the
  // colour, which would be lost on a zero.
  int colour = 7;
  std::string linetype;  // empty: Continuous
  int lineweight = -3;
  bool off = false;
  bool locked = false;
};

struct LinetypeRecord {
  std::string name;  // as written, the scale suffix cut off
  // Scale and pattern belong together: the pattern is stored unscaled, and the scale reaches the
  // file as the linetype scale of each entity that uses the record.
  double scale = 1.0;
  std::vector<double> pattern;
};

// The common properties of one entity's head.
struct EntityProps {
  // The defaults stand for "write nothing": with them Head leaves out colour, linetype,
  // lineweight, scale and visibility. Vertices and sequence ends are written with an empty
  // EntityProps for that reason.
  int colour = 0;
  std::string linetype;
  int lineweight = -1;
  bool invisible = false;
  double linetypeScale = 1.0;
};

// Holds the state of one export. WriteDrawingDxf fills the linetypes first, then the layers, whose
// linetype names are looked up in them, then the block names, before any entity is written. While
// writing, owner and shift say where the current entity belongs and have to be set and put back
// around each block, polyline or insert.
struct Writer {
  const ReadApi& r;
  CadDwg drawing;
  GroupWriter g;
  std::map<uint32_t, LayerRecord> layers;
  std::vector<uint32_t> layerOrder;  // the layers' ids in the engine's order
  std::map<uint32_t, std::string> blockNames;
  std::map<uint32_t, LinetypeRecord> linetypes;             // by engine id
  std::map<std::string, std::vector<double>> patterns;      // by written name
  DxfExportCounts counts;
  bool form2000 = false;
  std::string owner = "0";  // the 2000 form's owner of the entities being written
  // WriteModelSpace sets it for its own duration. Members of a block stay in the block's
  // coordinates, and the INSERT that places the block is moved instead, so nothing is shifted
  // twice.
  Point3 shift{};           // added to world coordinates: the model space's, zero in blocks
  Point3 modelShift{};      // the shift of the model-space entities
  std::string application;  // empty: no extended data
  std::shared_ptr<const qv3d::cad::CadEntityAttributeSource> featureSource;
  // The lower-left corners of the images placed from the options, each taken
  // by at most one image entity of the drawing.
  std::vector<Point3> placedCorners;
  // Runs parallel to placedCorners and is sized once, after all corners are in.
  std::vector<bool> placedTaken;

  // An image entity of the drawing that one of the placed images stands for
  // (an orthophoto put into the drawing lies at its raster's lower-left
  // corner): the file holds it as that placement's IMAGE.
  bool PlacedImageOf(CadEnt e) {
    // If the engine's table cannot give the insertion point, no match is made and the entity is
    // tallied as a skipped image.
    if (!r.CadImageGetPoint) return false;
    Point3 at{};
    r.CadImageGetPoint(e, &at[0], &at[1], &at[2]);
    for (size_t i = 0; i < placedCorners.size(); ++i) {
      // A match needs x and y each within 0.01 drawing units; the height is not compared. Taking
      // each placement once means a second image entity at the same corner is reported as skipped
      // instead of vanishing behind the first.
      if (placedTaken[i] || std::fabs(at[0] - placedCorners[i][0]) >= 0.01 ||
          std::fabs(at[1] - placedCorners[i][1]) >= 0.01)
        continue;
      placedTaken[i] = true;
      return true;
    }
    return false;
  }

  const LayerRecord& LayerOf(CadEnt e) {
    // Static because the method returns a reference, which must outlive the call. An unknown layer
    // id also falls back to this record, so the entity lands on layer "0".
    static const LayerRecord zero{"0", "0"};
    // Without the layers' own ids the records are kept by their place in the
    // list, which an entity's layer id does not name.
    if (!r.CadEntityGetLayerID || !r.CadLayerGetID) return zero;
    auto it = layers.find(r.CadEntityGetLayerID(e));
    return it == layers.end() ? zero : it->second;
  }

  // The linetype name written for an engine linetype id: empty for ByLayer and
  // unknown ids (no group 6), else the table's name.
  std::string LinetypeName(uint32_t id) const {
    auto it = linetypes.find(id);
    if (it == linetypes.end()) return {};
    const std::string lower = lumetra::base::AsciiLower(it->second.name);
    if (lower == "bylayer") return {};
    if (lower == "byblock") return "BYBLOCK";
    // The two forms spell the built-in linetype differently, and the spelling has to fit the form
    // being written: the 2000 form's table lists it as "Continuous".
    if (lower == "continuous") return form2000 ? "Continuous" : "CONTINUOUS";
    return it->second.name;
  }

  void Tally(std::map<std::string, int32_t>& tally, const char* key) { ++tally[key]; }

  // Each getter may be absent from the engine's table, in which case the default stays and the
  // property is not written. An entity counts as visible unless the engine says otherwise.
  EntityProps PropsOf(CadEnt e) const {
    EntityProps p;
    if (!e) return p;
    if (r.CadEntityGetColor) p.colour = r.CadEntityGetColor(e);
    if (r.CadEntityGetLinetypeID) {
      const uint32_t id = r.CadEntityGetLinetypeID(e);
      p.linetype = LinetypeName(id);
      auto it = linetypes.find(id);
      // The scale is taken apart from the name, since LinetypeName drops it: an entity on
      // "DASHED@2" is written with linetype DASHED and scale 2.
      if (it != linetypes.end()) p.linetypeScale = it->second.scale;
    }
    if (r.CadEntityGetLineweight) p.lineweight = r.CadEntityGetLineweight(e);
    p.invisible = r.CadEntityGetVisible && !r.CadEntityGetVisible(e);
    return p;
  }

  // An entity's first groups: its type, in the 2000 form its handle, owner
  // and subclass marker, then layer, linetype, colour, lineweight, linetype
  // scale and visibility. The handle, or empty in R12.
  std::string Head(const EntityProps& p, const char* type, const std::string& layer, const char* subclass) {
    // Group 0 has to come first: it releases the previous entity's extended data and takes over
    // this entity's.
    g.Group(0, type);
    std::string handle;
    if (form2000) {
      // The handle is returned because the children of a polyline or insert name it as their
      // owner, and it cannot be asked for a second time.
      handle = g.NextHandle();
      g.Group(5, handle);
      g.Group(330, owner);
      g.Group(100, "AcDbEntity");
    }
    g.Group(8, layer);
    if (!p.linetype.empty()) g.Group(6, p.linetype);
    if (p.colour >= 1 && p.colour <= 255) g.Group(62, p.colour);  // 0 ByBlock and 256 ByLayer are the default
    // DXF lineweights: hundredths of a millimetre, -2 ByBlock, -3 the default.
    if (form2000 && p.lineweight != -1 && p.lineweight >= -3 && p.lineweight <= 211) g.Group(370, p.lineweight);
    // One is DXF's default and is left out; a zero, negative or non-finite scale is left out too
    // and so reads as one.
    if (p.linetypeScale != 1.0 && std::isfinite(p.linetypeScale) && p.linetypeScale > 0)
      g.Real(48, p.linetypeScale);
    if (p.invisible) g.Group(60, 1);
    // SEQEND passes a null subclass, as it has no marker beyond AcDbEntity.
    if (form2000 && subclass) g.Group(100, subclass);
    return handle;
  }
  void Subclass(const char* name) {
    if (form2000) g.Group(100, name);
  }
  Point3 Shifted(const Point3& p) const { return {p[0] + shift[0], p[1] + shift[1], p[2] + shift[2]}; }

  // Takes points in unshifted coordinates and adds the shift itself, so callers must not do it
  // beforehand.
  void Write3dPolyline(const EntityProps& p, const std::string& layer, const std::vector<Point3>& points,
                       bool closed) {
    const std::string handle = Head(p, "POLYLINE", layer, "AcDb3dPolyline");
    // Announces that VERTEX entities follow; the matching SEQEND below ends the list.
    g.Group(66, 1);
    // Bit 8 marks a 3D polyline and bit 1 a closed one, so the value is 8 or 9.
    g.Group(70, (closed ? 1 : 0) | 8);
    g.Point(10, 0, 0, 0);
    // Vertices and SEQEND belong to the polyline, so the owner is switched to its handle until
    // both are written and then put back. Without that the next entity would name this polyline as
    // its owner. In R12 the handle is empty and the owner stays untouched.
    const std::string parent = owner;
    if (form2000) owner = handle;
    for (const Point3& pt : points) {
      Head({}, "VERTEX", layer, "AcDbVertex");
      Subclass("AcDb3dPolylineVertex");
      g.Group(70, 32);
      g.Point(10, Shifted(pt));
    }
    Head({}, "SEQEND", layer, nullptr);
    owner = parent;
  }

  // The extended data of an entity: its code and values as the feature
  // source gives them, none without a code.
  XdataGroups EntityXdata(CadEnt e) const {
    // Extended data needs an application name, a source and the entity's id. WriteDrawingDxf sets
    // the application and the source together, so an export without attributes stops at the first
    // test.
    if (application.empty() || !featureSource || !r.CadEntityGetID) return {};
    lumetra::features::FeatureEntry entry;
    if (!featureSource->EntityAttributes(r.CadEntityGetID(e), entry) || entry.code.empty()) return {};
    // Group 1001 must lead, as it names the application that the following 1000 strings belong to.
    // Each string has the form KEY=VALUE, and the code comes ahead of the other values.
    XdataGroups groups{{1001, application}, {1000, DxfXdataString("FEATURE_CODE", entry.code)}};
    for (const auto& [name, value] : entry.values)
      if (!name.empty()) groups.emplace_back(1000, DxfXdataString(name, value));
    return groups;
  }

  // One entity; true when it was written. An entity that is not written
  // leaves its extended data behind.
  bool Entity(CadEnt e, const std::string& layerOverride = {}) {
    if (!e || (r.CadEntityGetDeleted && r.CadEntityGetDeleted(e))) return false;
    // The data is set before the groups are written, and the first head takes it. When one engine
    // entity becomes several DXF entities, such as a point with its label or a leader with its
    // text, the first one carries the data.
    g.SetEntityXdata(EntityXdata(e));
    const bool written = EntityGroups(e, layerOverride);
    // If nothing was written, no head has taken the data. Clearing it here keeps it from being
    // attached to the next entity.
    g.SetEntityXdata({});
    return written;
  }

  cadtools::OcsFrame FrameOf(CadEnt e) const {
    if (!r.CadEntityGetNormal) return {};
    std::array<double, 3> n{0, 0, 1};
    r.CadEntityGetNormal(e, &n[0], &n[1], &n[2]);
    // DXF stores just the normal and derives the X and Y axes from it by the arbitrary axis rule,
    // so the entity's coordinates have to be read in the same derived frame.
    return cadtools::ArbitraryAxisFrame(n);
  }
  void Extrusion(const cadtools::OcsFrame& f) {
    // The world's Z axis is DXF's default extrusion and is not written.
    if (!f.isWorld) g.Point(210, f.zAxis);
  }

  // Chooses one of four forms. Faces give a polyface mesh; arcs at one height give a 2D polyline
  // that keeps its bulges; arcs at varying heights are cut into chords; all others become a 3D
  // polyline, even when flat.
  bool WritePolylineEntity(CadEnt e, const EntityProps& p, const std::string& layer) {
    const int n = r.CadPlineGetNumVers(e);
    if (n < 2) {
      // Counted apart from the unsupported kinds, because WriteDrawingDxf has a message of its own
      // for a drawing that holds nothing but such polylines.
      ++counts.shortPolylines;
      return false;
    }
    std::vector<Point3> points(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      int flag = 0;
      r.CadPlineGetVer(e, i, &points[i][0], &points[i][1], &points[i][2], &flag);
    }
    const int faces = r.CadPlineGetNumFaces && r.CadPlineGetFace ? r.CadPlineGetNumFaces(e) : 0;
    if (faces > 0) {
      const std::string handle = Head(p, "POLYLINE", layer, "AcDbPolyFaceMesh");
      g.Group(66, 1);
      // 64 marks a polyface mesh. The vertex list then holds all positions first and the face
      // records after them, and the faces refer to the positions by number, so the two loops
      // cannot be swapped or merged.
      g.Group(70, 64);
      g.Group(71, n);
      g.Group(72, faces);
      g.Point(10, 0, 0, 0);
      const std::string parent = owner;
      if (form2000) owner = handle;
      for (const Point3& pt : points) {
        Head({}, "VERTEX", layer, "AcDbVertex");
        Subclass("AcDbPolyFaceMeshVertex");
        g.Point(10, Shifted(pt));
        // 192 is 128 plus 64, a vertex that is a position of the mesh. The face records below
        // carry 128 alone, which is how a reader tells the two apart.
        g.Group(70, 192);
      }
      for (int j = 0; j < faces; ++j) {
        int idx[4] = {0, 0, 0, 0}, count = 0;
        r.CadPlineGetFace(e, j, &idx[0], &idx[1], &idx[2], &idx[3], &count);
        // A face needs three corners. The indices go out as the engine gives them, sign included,
        // and the fourth just for a real quadrilateral.
        if (count < 3) continue;
        Head({}, "VERTEX", layer, "AcDbVertex");
        Subclass("AcDbFaceRecord");
        g.Point(10, 0, 0, 0);
        g.Group(70, 128);
        g.Group(71, idx[0]);
        g.Group(72, idx[1]);
        g.Group(73, idx[2]);
        if (count >= 4 && idx[3] != 0) g.Group(74, idx[3]);
      }
      Head({}, "SEQEND", layer, nullptr);
      owner = parent;
      return true;
    }
    const bool closed = r.CadPlineGetClosed && r.CadPlineGetClosed(e);
    std::vector<double> bulges(static_cast<size_t>(n), 0.0);
    bool arcs = false;
    if (r.CadPlineGetPrm) {
      for (int i = 0; i < n; ++i) {
        const double b = r.CadPlineGetPrm(e, i);
        // A non-finite bulge counts as straight. Below 1e-12 a bulge is treated as zero, the same
        // limit SegmentBulgedPolyline uses, so both agree on what an arc is.
        bulges[i] = std::isfinite(b) ? b : 0.0;
        arcs = arcs || std::fabs(bulges[i]) > 1e-12;
      }
    }
    // A note for the summary: the polyline is still written, with its vertices as they are and
    // without the fitted curve.
    if (r.CadPlineGetFit && r.CadPlineGetFit(e)) Tally(counts.approximated, "POLYLINE_FIT_AS_CONTROL_VERTICES");
    bool flat = true;
    // Compared with the first vertex rather than the previous one, so a slow climb in tiny steps
    // does not pass as flat.
    for (const Point3& pt : points) flat = flat && std::fabs(pt[2] - points[0][2]) < 1e-9;
    if (arcs && flat) {
      const std::string handle = Head(p, "POLYLINE", layer, "AcDb2dPolyline");
      g.Group(66, 1);
      // A 2D polyline takes its height from the z of this point, so the shift's z has to be
      // included here as well.
      g.Point(10, 0, 0, points[0][2] + shift[2]);
      g.Group(70, closed ? 1 : 0);
      const std::string parent = owner;
      if (form2000) owner = handle;
      for (int i = 0; i < n; ++i) {
        Head({}, "VERTEX", layer, "AcDbVertex");
        Subclass("AcDb2dVertex");
        g.Point(10, Shifted(points[i]));
        // The bulge stays on the vertex where its arc starts. DXF reads an absent group 42 as
        // zero, a straight segment.
        if (std::fabs(bulges[i]) > 1e-12) g.Real(42, bulges[i]);
        g.Group(70, 0);
      }
      Head({}, "SEQEND", layer, nullptr);
      owner = parent;
      return true;
    }
    if (arcs) {
      Tally(counts.approximated, "POLYLINE_3D_ARCS_AS_SEGMENTS");
      Write3dPolyline(p, layer, SegmentBulgedPolyline(points, bulges, closed), closed);
      return true;
    }
    Write3dPolyline(p, layer, points, closed);
    return true;
  }

  bool WriteArcEntity(CadEnt e, const EntityProps& p, const std::string& layer) {
    // Kind 2 is written as an arc and kind 3 as an ellipse; any other, and an engine that cannot
    // tell the kind, gives a circle.
    const int kind = r.CadArcGetType ? r.CadArcGetType(e) : 1;
    Point3 c{};
    r.CadArcGetCenter(e, &c[0], &c[1], &c[2]);
    const cadtools::OcsFrame frame = FrameOf(e);
    // The centre in the world with the shift, and back in the entity's frame.
    const Point3 world = Shifted(FromFrame(frame, c));
    const Point3 centre = frame.isWorld ? world : ToFrame(frame, world);
    if (kind == 2) {
      Head(p, "ARC", layer, "AcDbCircle");
      g.Point(10, centre);
      g.Real(40, r.CadArcGetRadius(e));
      Extrusion(frame);
      // The angles belong to the second subclass, so the centre, radius and extrusion of
      // AcDbCircle have to be written before this marker.
      Subclass("AcDbArc");
      double start = r.CadArcGetStartAngle ? r.CadArcGetStartAngle(e) : 0.0;
      double sweep = r.CadArcGetAngle ? r.CadArcGetAngle(e) : 360.0;
      // DXF arcs run counter-clockwise: a clockwise sweep starts at its end.
      if (sweep < 0) {
        // Start 30 with sweep -90 becomes start -60 with sweep 90, then start 300, and the end is
        // 390, written as 30. The same arc is described, run in the other direction.
        start += sweep;
        sweep = -sweep;
      }
      start = std::fmod(start, 360.0);
      if (start < 0) start += 360.0;
      g.Real(50, start);
      // An end that falls on a multiple of 360 is written as 360 rather than 0: start 270 with
      // sweep 90 ends at 360, and a full turn from 0 reads 0 to 360 instead of 0 to 0.
      g.Real(51, std::fmod(start + sweep, 360.0) == 0 && sweep > 0 ? 360.0 : std::fmod(start + sweep, 360.0));
      return true;
    }
    if (kind == 3 && r.CadArcGetRadHor && r.CadArcGetRadVer) {
      const double rh = r.CadArcGetRadHor(e), rv = r.CadArcGetRadVer(e);
      const double rotation = r.CadArcGetRotAngle ? r.CadArcGetRotAngle(e) : 0.0;
      // DXF describes an ellipse by its longer axis and a ratio of at most 1. If the vertical
      // radius is the longer one, the axis is turned by 90 degrees: radii 2 and 5 at rotation 10
      // give a major axis of 5 at 100 degrees and the ratio 0.4.
      const double t = (rotation + (rh >= rv ? 0.0 : 90.0)) * kPi / 180.0;
      const double major = std::max(rh, rv), minor = std::min(rh, rv);
      if (form2000 && major > 0) {
        Head(p, "ELLIPSE", layer, "AcDbEllipse");
        // Unlike arcs and circles, a DXF ELLIPSE has its centre in world coordinates. The axis end
        // in group 11 is relative to that centre, so it is turned into the world but not shifted.
        g.Point(10, world);
        g.Point(11, FromFrame(frame, {major * std::cos(t), major * std::sin(t), 0}));
        g.Point(210, frame.zAxis);
        g.Real(40, minor / major);
        g.Real(41, 0.0);
        // The end parameter is in radians, and zero to two pi makes the full ellipse.
        RealG(g, 42, 2 * kPi);
        return true;
      }
      std::vector<Point3> outline;
      // R12 has no ellipse entity, so the outline becomes a closed polyline of 72 points, five
      // degrees apart. The points start from the unshifted centre c, because Write3dPolyline adds
      // the shift.
      for (int k = 0; k < 72; ++k) {
        const double a = 2 * kPi * k / 72;
        outline.push_back(FromFrame(frame, {c[0] + std::cos(t) * major * std::cos(a) - std::sin(t) * minor * std::sin(a),
                                            c[1] + std::sin(t) * major * std::cos(a) + std::cos(t) * minor * std::sin(a),
                                            c[2]}));
      }
      Tally(counts.approximated, "ELLIPSE_R12_AS_POLYLINE");
      Write3dPolyline(p, layer, outline, true);
      return true;
    }
    double radius = r.CadArcGetRadius(e);
    // With the horizontal radius but no vertical one the shape cannot be known, so a circle of
    // that radius stands in and is tallied as an approximation.
    if (kind == 3 && r.CadArcGetRadHor) {
      radius = r.CadArcGetRadHor(e);
      Tally(counts.approximated, "ELLIPSE_AS_CIRCLE");
    }
    Head(p, "CIRCLE", layer, "AcDbCircle");
    g.Point(10, centre);
    g.Real(40, radius);
    Extrusion(frame);
    return true;
  }

  // The text's rotation in its plane: the engine's angle plus the turn of the
  // text's own X axis from the plane's, in degrees.
  double TextRotation(CadEnt e) const {
    double angle = r.CadTextGetAngle ? r.CadTextGetAngle(e) : 0.0;
    if (r.CadTextGetXAxis) {
      // Preset to the world's X axis. The axis is measured within the plane of the text, so an
      // engine angle of 30 and an X axis lying along the plane's Y axis give 120 degrees.
      Point3 x{1, 0, 0};
      r.CadTextGetXAxis(e, &x[0], &x[1], &x[2]);
      const cadtools::OcsFrame f = FrameOf(e);
      const double u = x[0] * f.xAxis[0] + x[1] * f.xAxis[1] + x[2] * f.xAxis[2];
      const double v = x[0] * f.yAxis[0] + x[1] * f.yAxis[1] + x[2] * f.yAxis[2];
      // An axis perpendicular to the plane projects to zero and gives no direction; the engine's
      // angle is then used alone.
      if (std::isfinite(u) && std::isfinite(v) && (u != 0 || v != 0)) angle += std::atan2(v, u) * 180.0 / kPi;
    }
    angle = std::fmod(angle, 360.0);
    if (angle < 0) angle += 360.0;
    // Rounding residue near 0 or 360 is set to exactly 0, which lets WriteTextGroups leave the
    // rotation out.
    if (std::fabs(angle) < 1e-12 || std::fabs(angle - 360.0) < 1e-12) angle = 0;
    return angle;
  }

  void WriteTextGroups(const EntityProps& p, const std::string& layer, const Point3& at, double height,
                       const std::string& text, double rotation, int align) {
    Head(p, "TEXT", layer, "AcDbText");
    g.Point(10, Shifted(at));
    g.Real(40, height);
    // Tabs and line ends must become blanks before encoding, because DxfText drops control
    // characters: "A", tab, "B" would otherwise run together as "AB".
    g.Group(1, DxfText(OneLine(text)));
    if (rotation != 0) g.Real(50, rotation);
    if (align >= 1 && align <= 8) {
      // The alignments 1 to 8 form rows of three: the remainder is the horizontal place and the
      // quotient the vertical one. Alignment 4 gives 72 = 1 and 73 = 2, centred in the middle; 8
      // gives 72 = 2 and 73 = 3, right at the top. Other values keep DXF's default, left on the
      // baseline.
      g.Group(72, align % 3);
      // For an aligned text DXF places it by this second point, so it must be written along with
      // the alignment; group 10 alone would be ignored.
      g.Point(11, Shifted(at));
      Subclass("AcDbText");
      static const int kVertical[3] = {0, 2, 3};
      g.Group(73, kVertical[align / 3]);
    } else {
      Subclass("AcDbText");
    }
  }

  bool WriteInsert(CadEnt e, const EntityProps& p, const std::string& layer) {
    // The name comes from blockNames, which holds the blocks that are written. An insert of a
    // deleted or unknown block finds no entry and is skipped, so the file does not refer to a
    // block it does not define.
    auto it = r.CadInsBlockGetBlockID && r.CadInsBlockGetPoint ? blockNames.find(r.CadInsBlockGetBlockID(e))
                                                                : blockNames.end();
    if (it == blockNames.end()) {
      Tally(counts.skipped, "INSERT_WITHOUT_BLOCK");
      ++counts.unsupported;
      return false;
    }
    Point3 at{};
    r.CadInsBlockGetPoint(e, &at[0], &at[1], &at[2]);
    const double sx = r.CadInsBlockGetScaleX ? r.CadInsBlockGetScaleX(e) : 1.0;
    const double sy = r.CadInsBlockGetScaleY ? r.CadInsBlockGetScaleY(e) : 1.0;
    const double sz = r.CadInsBlockGetScaleZ ? r.CadInsBlockGetScaleZ(e) : 1.0;
    const double angle = r.CadInsBlockGetAngle ? r.CadInsBlockGetAngle(e) : 0.0;
    const unsigned rows = r.CadInsBlockGetNumRows ? static_cast<unsigned>(r.CadInsBlockGetNumRows(e)) : 1u;
    const unsigned cols = r.CadInsBlockGetNumCols ? static_cast<unsigned>(r.CadInsBlockGetNumCols(e)) : 1u;
    const bool array = rows >= 2 || cols >= 2;
    const bool attributes = r.CadInsBlockGetFirstAtt && r.CadAttGetValue && r.CadAttGetTag && r.CadAttGetPoint &&
                            r.CadGetEntityByPtr;
    // Whether a first attribute exists decides both the "attributes follow" flag and the closing
    // SEQEND. The two must agree, or a reader would look for an end that is not there.
    CadNode first = attributes ? r.CadInsBlockGetFirstAtt(e) : nullptr;
    const std::string handle = Head(p, "INSERT", layer, array ? "AcDbMInsertBlock" : "AcDbBlockReference");
    if (first) g.Group(66, 1);
    g.Group(2, it->second);
    g.Point(10, Shifted(at));
    // The three scales are written together as soon as one of them differs from 1.
    if (sx != 1.0 || sy != 1.0 || sz != 1.0) {
      g.Real(41, sx);
      g.Real(42, sy);
      g.Real(43, sz);
    }
    if (angle != 0) g.Real(50, angle);
    if (array) {
      // Group 70 holds the columns and 71 the rows. An array needs two or more in one direction,
      // and a count of zero in the other is raised to one.
      g.Group(70, static_cast<int>(std::max(1u, cols)));
      g.Group(71, static_cast<int>(std::max(1u, rows)));
      g.Real(44, r.CadInsBlockGetColDist ? r.CadInsBlockGetColDist(e) : 0.0);
      g.Real(45, r.CadInsBlockGetRowDist ? r.CadInsBlockGetRowDist(e) : 0.0);
    }
    if (!first) return true;
    const std::string parent = owner;
    if (form2000) owner = handle;
    EntityProps attribute;
    // An attribute takes the insert's colour and layer; its other properties stay at their
    // defaults.
    attribute.colour = p.colour;
    int n = 0;
    // The limit ends the walk if the engine's list runs in a circle. A node without an entity is
    // passed over, and the walk goes on from it.
    for (CadNode node = first; node && n < 10000; ++n) {
      CadEnt a = r.CadGetEntityByPtr(node);
      if (a) {
        const std::string tag =
            cadhost::ReadEngineText([&](char* buffer, int size) { return r.CadAttGetTag(a, buffer, size); });
        const std::string value =
            cadhost::ReadEngineText([&](char* buffer, int size) { return r.CadAttGetValue(a, buffer, size); });
        Point3 pt{};
        r.CadAttGetPoint(a, &pt[0], &pt[1], &pt[2]);
        Head(attribute, "ATTRIB", layer, "AcDbText");
        g.Point(10, Shifted(pt));
        g.Real(40, r.CadAttGetHeight ? r.CadAttGetHeight(a) : 1.0);
        g.Group(1, DxfText(OneLine(value)));
        // The engine gives an attribute's turn in radians, whatever the angle unit.
        const double rotation = r.CadAttGetAngle ? r.CadAttGetAngle(a) * 180.0 / kPi : 0.0;
        if (rotation != 0) g.Real(50, rotation);
        Subclass("AcDbAttribute");
        g.Group(2, DxfSymbolName(tag));
        // Just the lowest bit is kept, which DXF reads as an invisible attribute.
        g.Group(70, (r.CadAttGetMode ? r.CadAttGetMode(a) : 0) & 1);
      }
      if (!r.CadInsBlockGetNextAtt) break;
      node = r.CadInsBlockGetNextAtt(e, node);
    }
    Head({}, "SEQEND", layer, nullptr);
    owner = parent;
    return true;
  }

  // DXF leaders are not used: the line becomes an open 3D polyline and the text a TEXT of height 1
  // at its last vertex. At most 100000 vertices are read, which bounds the memory taken for a
  // wrong count.
  bool WriteLeader(CadEnt e, const EntityProps& p, const std::string& layer) {
    const int n = r.CadLeaderGetNumVers ? r.CadLeaderGetNumVers(e) : 0;
    if (n < 2 || !r.CadLeaderGetVer) {
      Tally(counts.skipped, "LEADER");
      ++counts.unsupported;
      return false;
    }
    std::vector<Point3> points(static_cast<size_t>(std::min(n, 100000)));
    for (size_t i = 0; i < points.size(); ++i)
      r.CadLeaderGetVer(e, static_cast<int>(i), &points[i][0], &points[i][1], &points[i][2]);
    Write3dPolyline(p, layer, points, false);
    if (r.CadLeaderGetTextLen && r.CadLeaderGetTextLen(e) != 0 && r.CadLeaderGetText) {
      const std::string text =
          cadhost::ReadEngineText([&](char* buffer, int size) { return r.CadLeaderGetText(e, buffer, size); });
      WriteTextGroups(p, layer, points.back(), 1.0, text, 0, 0);
    }
    Tally(counts.approximated, "LEADER_AS_POLYLINE_AND_TEXT");
    return true;
  }

  bool EntityGroups(CadEnt e, const std::string& layerOverride) {
    // Model-space entities are given the name of the layer whose list holds them; block members
    // come without one and are looked up by their own layer id.
    const std::string layer = layerOverride.empty() ? LayerOf(e).name : layerOverride;
    const EntityProps p = PropsOf(e);
    const int kind = r.CadEntityGetType(e);
    switch (kind) {
      case kPoint: {
        Point3 pt{};
        r.CadPointGetCoord(e, &pt[0], &pt[1], &pt[2]);
        Head(p, "POINT", layer, "AcDbPoint");
        g.Point(10, Shifted(pt));
        // The text the point shows through its style (a contour's elevation,
        // a spot height's label) follows it as a TEXT where it is drawn.
        if (const std::optional<cadtools::PointLabel> label = cadtools::PointLabelOf(r, drawing, e))
          WriteTextGroups(p, layer, label->at, label->height, label->text, label->rotation, 0);
        return true;
      }
      case kLine: {
        Point3 a{}, b{};
        r.CadLineGetPoint1(e, &a[0], &a[1], &a[2]);
        r.CadLineGetPoint2(e, &b[0], &b[1], &b[2]);
        Head(p, "LINE", layer, "AcDbLine");
        g.Point(10, Shifted(a));
        g.Point(11, Shifted(b));
        return true;
      }
      case kPolyline: return WritePolylineEntity(e, p, layer);
      case kArc: return WriteArcEntity(e, p, layer);
      case kText: {
        const std::string text = cadhost::EngineEntityText(r, e);
        const Point3 at{r.CadTextGetX ? r.CadTextGetX(e) : 0.0, r.CadTextGetY ? r.CadTextGetY(e) : 0.0,
                        r.CadTextGetZ ? r.CadTextGetZ(e) : 0.0};
        WriteTextGroups(p, layer, at, r.CadTextGetHeight ? r.CadTextGetHeight(e) : 1.0, text, TextRotation(e),
                        r.CadTextGetAlign ? r.CadTextGetAlign(e) : 0);
        return true;
      }
      case kInsert: return WriteInsert(e, p, layer);
      case kLeader: return WriteLeader(e, p, layer);
      case kImage:
        // Returns without a tally, since WriteForm2000 counts the image when it writes the
        // placement.
        if (PlacedImageOf(e)) return false;  // written with the placed images
        break;
      default: break;
    }
    Tally(counts.skipped, SkippedKindKey(kind));
    ++counts.unsupported;
    return false;
  }
};

// Blocks are gathered completely before the first one is written. The record handle stays empty
// until WriteForm2000 writes the block records, and R12 does not use it.
struct Block {
  CadBlock handle;
  std::string name;
  std::vector<CadEnt> members;
  std::string record;  // the block record's handle in the 2000 form
};

// A gathered layer: the engine's handle and the id its record is kept under.
using WalkedLayers = std::vector<std::pair<CadLayer, uint32_t>>;

// The model-space entities of every layer, in the engine's order, each on the
// record of the layer whose list holds it, with the progress count running on
// from the blocks.
void WriteModelSpace(Writer& w, const WalkedLayers& layerHandles, const std::set<void*>& members, int& visits,
                     int total, const DxfProgress& progress) {
  const ReadApi& r = w.r;
  // Set for the model space and reset at the end, so the shift does not reach anything written
  // afterwards.
  w.shift = w.modelShift;
  for (const auto& [l, id] : layerHandles) {
    const LayerRecord& layer = w.layers.at(id);
    size_t guard = 0;
    for (CadEnt e = r.CadLayerGetFirstEntity(l); e && guard < 50000000; e = r.CadLayerGetNextEntity(l, e), ++guard) {
      // The layer lists can hold block members too. They are written inside their blocks, and here
      // they would appear a second time as loose entities.
      if (members.count(e)) continue;
      if (w.Entity(e, layer.name)) {
        ++w.counts.written;
        // Tallied under the UTF-8 name, not the encoded one in the file, so that the counts can be
        // matched and shown by the caller.
        ++w.counts.byLayer[layer.utf8];
      }
      // Counts entities that were not written as well. WriteDrawingDxf relies on that at the end
      // to tell an empty drawing from one without exportable entities.
      if (++visits % 256 == 0 && progress) progress(visits, total, "Writing entities");
    }
  }
  w.shift = {};
}

using FixedGroups = std::initializer_list<std::pair<int, const char*>>;

// Groups whose values are fixed text, written exactly as given.
void Fixed(GroupWriter& g, FixedGroups groups) {
  // Goes through Group and not straight into the text, so a fixed group 0 such as ENDSEC still
  // lets the last entity's extended data out ahead of it.
  for (const auto& [code, value] : groups) g.Group(code, std::string(value));
}

// A linetype record's groups after its name: flags, the empty description,
// the alignment, the pattern's length and its elements (each with 74 = 0 in
// the 2000 form).
void LinetypeGroups(GroupWriter& g, const std::vector<double>& pattern, bool form2000) {
  g.Group(70, 0);
  g.Group(3, "");
  g.Group(72, 65);
  // The count must match the number of 49 groups below, and group 40 is the length of one repeat.
  // The pattern 0.5, -0.25 gives 73 = 2 and 40 = 0.75, because gaps are negative and count by
  // their absolute value.
  g.Group(73, static_cast<int>(pattern.size()));
  double length = 0;
  for (double d : pattern) length += std::fabs(d);
  g.Real(40, length);
  for (double d : pattern) {
    g.Real(49, d);
    if (form2000) g.Group(74, 0);
  }
}

// A symbol table's opening in the 2000 form, at its fixed handle.
void SymbolTable(GroupWriter& g, const char* name, const char* handle, int count) {
  // The count goes into the opening, so callers must know their rows beforehand. The closing
  // ENDTAB is left to them.
  Fixed(g, {{0, "TABLE"}, {2, name}, {5, handle}, {330, "0"}, {100, "AcDbSymbolTable"}});
  g.Group(70, count);
}

// The opening of an object that its owner lists as a reactor.
void ObjectHead(GroupWriter& g, const char* type, const std::string& handle, const std::string& owner) {
  // The owner is written twice, once inside the reactor braces and once as the owner itself. DXF
  // keeps the two meanings apart by the braces, so neither replaces the other.
  g.Group(0, type);
  g.Group(5, handle);
  Fixed(g, {{102, "{ACAD_REACTORS"}});
  g.Group(330, owner);
  Fixed(g, {{102, "}"}});
  g.Group(330, owner);
}

// The two layouts: Layout1 (paper space) and Model.
void Layout(GroupWriter& g, bool model) {
  ObjectHead(g, "LAYOUT", model ? "1E" : "1C", "1A");
  Fixed(g, {{100, "AcDbPlotSettings"}, {1, ""}, {2, "none_device"}, {4, ""}, {6, ""}});
  for (int code = 40; code <= 49; ++code) Fixed(g, {{code, "0.0"}});
  Fixed(g, {{140, "0.0"}, {141, "0.0"}, {142, "1.0"}, {143, "1.0"}});
  g.Group(70, model ? 1712 : 688);
  Fixed(g, {{72, "0"}, {73, "0"}});
  g.Group(74, model ? 0 : 5);
  Fixed(g, {{7, ""}});
  g.Group(75, model ? 0 : 16);
  Fixed(g, {{147, "1.0"}, {148, "0.0"}, {149, "0.0"}, {100, "AcDbLayout"}});
  g.Group(1, model ? "Model" : "Layout1");
  g.Group(70, 1);
  g.Group(71, model ? 0 : 1);
  // The 1.0E+20 and -1.0E+20 corners put the minimum above the maximum, which marks the extents as
  // not set.
  Fixed(g, {{10, "0.0"},      {20, "0.0"},       {11, "12.0"},      {21, "9.0"},       {12, "0.0"},
            {22, "0.0"},      {32, "0.0"},       {14, "1.0E+20"},   {24, "1.0E+20"},   {34, "1.0E+20"},
            {15, "-1.0E+20"}, {25, "-1.0E+20"},  {35, "-1.0E+20"},  {146, "0.0"},      {13, "0.0"},
            {23, "0.0"},      {33, "0.0"},       {16, "1.0"},       {26, "0.0"},       {36, "0.0"},
            {17, "0.0"},      {27, "1.0"},       {37, "0.0"},       {76, "0"}});
  if (model) {
    // These handles tie the layout to its block record, 1D for the model and 1B for paper, and to
    // the viewport 21. The block records point back with group 340, so a change here has to be
    // made in both places.
    Fixed(g, {{330, "1D"}, {331, "21"}});
  } else {
    Fixed(g, {{330, "1B"}});
  }
}

// The DXF 2000 form: the body into the writer's text, then the header and the
// classes in front of it once the handle seed is known. The tables, the model
// and paper space and the fixed objects keep their fixed handles; every other
// object takes the next handle from 100 in the order it is written.
void WriteForm2000(Writer& w, std::vector<Block>& blocks, const WalkedLayers& layerHandles,
                   const std::set<void*>& members, const DxfExportOptions& options, int total,
                   const DxfProgress& progress, int& visits) {
  GroupWriter& g = w.g;
  const ReadApi& r = w.r;

  Fixed(g, {{0, "SECTION"}, {2, "TABLES"}});
  SymbolTable(g, "VPORT", "8", 1);
  Fixed(g, {{0, "VPORT"},     {5, "21"},       {330, "8"},   {100, "AcDbSymbolTableRecord"},
            {100, "AcDbViewportTableRecord"}, {2, "*Active"}, {70, "0"},   {10, "0.0"},  {20, "0.0"},
            {11, "1.0"},      {21, "1.0"},     {12, "0.0"},  {22, "0.0"},  {13, "0.0"},  {23, "0.0"},
            {14, "0.5"},      {24, "0.5"},     {15, "0.5"},  {25, "0.5"},  {16, "0.0"},  {26, "0.0"},
            {36, "1.0"},      {17, "0.0"},     {27, "0.0"},  {37, "0.0"},  {40, "10.0"}, {41, "1.4"},
            {42, "50.0"},     {43, "0.0"},     {44, "0.0"},  {50, "0.0"},  {51, "0.0"},  {71, "0"},
            {72, "100"},      {73, "1"},       {74, "3"},    {75, "0"},    {76, "0"},    {77, "0"},
            {78, "0"},        {281, "0"},      {65, "1"},    {110, "0.0"}, {120, "0.0"}, {130, "0.0"},
            {111, "1.0"},     {121, "0.0"},    {131, "0.0"}, {112, "0.0"}, {122, "1.0"}, {132, "0.0"},
            {79, "0"},        {146, "0.0"},    {0, "ENDTAB"}});

  // The three built-in linetypes below are added to the drawing's own patterns.
  SymbolTable(g, "LTYPE", "5", static_cast<int>(w.patterns.size()) + 3);
  for (const auto& [handle, name] : {std::pair<const char*, const char*>{"14", "ByBlock"}, {"15", "ByLayer"},
                                     {"16", "Continuous"}}) {
    Fixed(g, {{0, "LTYPE"}, {5, handle}, {330, "5"}, {100, "AcDbSymbolTableRecord"},
              {100, "AcDbLinetypeTableRecord"}, {2, name}, {70, "0"},
              {3, std::string_view(name) == "Continuous" ? "Solid line" : ""}, {72, "65"}, {73, "0"}, {40, "0.0"}});
  }
  for (const auto& [name, pattern] : w.patterns) {
    g.Group(0, "LTYPE");
    g.Group(5, g.NextHandle());
    Fixed(g, {{330, "5"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbLinetypeTableRecord"}});
    g.Group(2, name);
    LinetypeGroups(g, pattern, true);
  }
  g.Group(0, "ENDTAB");

  // Layers: "0" first when the drawing has none of that name, then the
  // engine's, then the images' layers that the drawing lacks.
  std::vector<LayerRecord> rows;
  std::set<std::string> names;
  // Every name goes into the set first, so that the test for "0" sees the whole drawing before the
  // first row is made.
  for (const auto& [id, rec] : w.layers) names.insert(rec.name);
  if (!names.count("0")) rows.push_back(LayerRecord{"0", "0"});
  for (uint32_t id : w.layerOrder) rows.push_back(w.layers.at(id));
  // Entered whether the drawing had it or not, since the row now exists; an image placed on layer
  // "0" therefore adds none.
  names.insert("0");
  for (const DxfImagePlacement& image : options.images) {
    const std::string layer = DxfName(image.layer);
    // The insertion succeeds once per name, so several images on one new layer give a single row.
    if (names.insert(layer).second) rows.push_back(LayerRecord{layer, DxfNameUtf8(image.layer)});
  }
  SymbolTable(g, "LAYER", "2", static_cast<int>(rows.size()));
  for (const LayerRecord& row : rows) {
    g.Group(0, "LAYER");
    g.Group(5, g.NextHandle());
    Fixed(g, {{330, "2"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbLayerTableRecord"}});
    g.Group(2, row.name);
    g.Group(70, row.locked ? 4 : 0);
    // DXF marks a layer that is off by a negative colour number; bit 4 in group 70 above marks a
    // locked one.
    g.Group(62, row.off ? -row.colour : row.colour);
    // A layer cannot take its linetype from a block or from a layer, so an empty or BYBLOCK name
    // becomes Continuous.
    g.Group(6, row.linetype.empty() || row.linetype == "BYBLOCK" ? std::string("Continuous") : row.linetype);
    // A layer's own lineweight; the default (-3, or a value a layer cannot hold) is not written.
    if (row.lineweight >= 0 && row.lineweight <= 211) g.Group(370, row.lineweight);
    // Refers to the plot style placeholder, which the objects section defines under the handle F.
    Fixed(g, {{390, "F"}});
  }
  g.Group(0, "ENDTAB");

  SymbolTable(g, "STYLE", "3", 1);
  Fixed(g, {{0, "STYLE"},  {5, "11"},  {330, "3"},   {100, "AcDbSymbolTableRecord"}, {100, "AcDbTextStyleTableRecord"},
            {2, "Standard"}, {70, "0"}, {40, "0.0"}, {41, "1.0"}, {50, "0.0"}, {71, "0"}, {42, "0.2"}, {3, "txt"},
            {4, ""},       {0, "ENDTAB"}});
  SymbolTable(g, "VIEW", "6", 0);
  g.Group(0, "ENDTAB");
  SymbolTable(g, "UCS", "7", 0);
  g.Group(0, "ENDTAB");

  SymbolTable(g, "APPID", "9", w.application.empty() ? 1 : 2);
  Fixed(g, {{0, "APPID"}, {5, "12"}, {330, "9"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbRegAppTableRecord"},
            {2, "ACAD"}, {70, "0"}});
  // The application has to be registered here, or a reader would reject the 1001 groups that name
  // it.
  if (!w.application.empty()) {
    g.Group(0, "APPID");
    g.Group(5, g.NextHandle());
    Fixed(g, {{330, "9"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbRegAppTableRecord"}});
    g.Group(2, w.application);
    g.Group(70, 0);
  }
  g.Group(0, "ENDTAB");

  SymbolTable(g, "DIMSTYLE", "A", 1);
  // A dimension style holds its handle in group 105 instead of 5. Group 340 names the text style
  // 11 from the STYLE table.
  Fixed(g, {{100, "AcDbDimStyleTable"}, {0, "DIMSTYLE"}, {105, "20"}, {330, "A"}, {100, "AcDbSymbolTableRecord"},
            {100, "AcDbDimStyleTableRecord"}, {2, "Standard"}, {70, "0"}, {178, "0"}, {340, "11"}, {0, "ENDTAB"}});

  SymbolTable(g, "BLOCK_RECORD", "1", static_cast<int>(blocks.size()) + 2);
  Fixed(g, {{0, "BLOCK_RECORD"}, {5, "1D"}, {330, "1"}, {100, "AcDbSymbolTableRecord"},
            {100, "AcDbBlockTableRecord"}, {2, "*Model_Space"}, {340, "1E"},
            {0, "BLOCK_RECORD"}, {5, "1B"}, {330, "1"}, {100, "AcDbSymbolTableRecord"},
            {100, "AcDbBlockTableRecord"}, {2, "*Paper_Space"}, {340, "1C"}});
  for (Block& block : blocks) {
    // The handle is kept in the block because the BLOCKS section names it as the owner of BLOCK,
    // ENDBLK and the members. This is why the blocks are passed as changeable.
    block.record = g.NextHandle();
    g.Group(0, "BLOCK_RECORD");
    g.Group(5, block.record);
    Fixed(g, {{330, "1"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbBlockTableRecord"}});
    g.Group(2, block.name);
  }
  Fixed(g, {{0, "ENDTAB"}, {0, "ENDSEC"}});

  Fixed(g, {{0, "SECTION"}, {2, "BLOCKS"}});
  // Model and paper space are blocks too and must exist, though they stay empty here: the model's
  // entities go into the ENTITIES section under the same record 1D.
  for (const bool paper : {false, true}) {
    const char* record = paper ? "1B" : "1D";
    const char* name = paper ? "*Paper_Space" : "*Model_Space";
    Fixed(g, {{0, "BLOCK"}, {5, paper ? "37" : "35"}, {330, record}, {100, "AcDbEntity"}});
    if (paper) g.Group(67, 1);
    Fixed(g, {{8, "0"}, {100, "AcDbBlockBegin"}, {2, name}, {70, "0"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
              {3, name}, {1, ""}, {0, "ENDBLK"}, {5, paper ? "38" : "36"}, {330, record}, {100, "AcDbEntity"}});
    if (paper) g.Group(67, 1);
    Fixed(g, {{8, "0"}, {100, "AcDbBlockEnd"}});
  }
  // BLOCK and ENDBLK open alike: a new handle, the owning record, layer 0.
  auto blockHead = [&](const char* type, const std::string& record) {
    g.Group(0, type);
    g.Group(5, g.NextHandle());
    g.Group(330, record);
    Fixed(g, {{100, "AcDbEntity"}, {8, "0"}});
  };
  for (const Block& block : blocks) {
    double bx = 0, by = 0, bz = 0;
    if (r.CadBlockGetBase) r.CadBlockGetBase(block.handle, &bx, &by, &bz);
    blockHead("BLOCK", block.record);
    g.Group(100, "AcDbBlockBegin");
    g.Group(2, block.name);
    g.Group(70, 0);
    g.Point(10, bx, by, bz);
    g.Group(3, block.name);
    g.Group(1, "");
    // Set for each block, so its members name the right record. The shift is zero at this point,
    // which keeps them in the block's own coordinates.
    w.owner = block.record;
    for (CadEnt e : block.members) {
      if (++visits % 256 == 0 && progress) progress(visits, total, "Writing blocks");
      if (w.Entity(e)) ++w.counts.written;
    }
    blockHead("ENDBLK", block.record);
    g.Group(100, "AcDbBlockEnd");
  }
  g.Group(0, "ENDSEC");

  Fixed(g, {{0, "SECTION"}, {2, "ENTITIES"}});
  // Must come before the entities are written, or they would still name the last block's record as
  // their owner.
  w.owner = "1D";
  WriteModelSpace(w, layerHandles, members, visits, total, progress);
  struct ImageHandles {
    std::string entity, definition, reactor, name;
  };
  std::vector<ImageHandles> imageHandles;
  std::set<std::string> imageNames;
  for (const DxfImagePlacement& image : options.images) {
    // Members of a braced list are evaluated from left to right, so the three handles follow each
    // other as entity, definition and reactor. They are drawn together because the IMAGE below
    // already refers to the definition and the reactor, which are written later with the objects.
    ImageHandles h{g.NextHandle(), g.NextHandle(), g.NextHandle(), DxfName(image.name)};
    // One dictionary entry per image: a repeated name takes a suffix.
    const std::string base = h.name;
    // Two images named "ortho" get the entries "ortho" and "ortho_2". Dictionary keys have to be
    // unique, or one definition would hide the other.
    for (int k = 2; imageNames.count(h.name); ++k) h.name = base + "_" + std::to_string(k);
    imageNames.insert(h.name);
    imageHandles.push_back(h);
    g.Group(0, "IMAGE");
    g.Group(5, h.entity);
    Fixed(g, {{330, "1D"}, {100, "AcDbEntity"}});
    g.Group(8, DxfName(image.layer));
    Fixed(g, {{100, "AcDbRasterImage"}, {90, "0"}});
    RealG(g, 10, image.insertX);
    RealG(g, 20, image.insertY);
    Fixed(g, {{30, "0"}});
    // Groups 11 to 31 are the vector along one pixel's width and 12 to 32 the one along its
    // height, both parallel to the axes. The size in pixels follows in 13 and 23.
    RealG(g, 11, image.pixelWidth);
    Fixed(g, {{21, "0"}, {31, "0"}, {12, "0"}});
    RealG(g, 22, image.pixelHeight);
    Fixed(g, {{32, "0"}});
    RealG(g, 13, image.width);
    RealG(g, 23, image.height);
    g.Group(340, h.definition);
    // The two values differ by bit 4, which switches clipping on; group 280 has to say the same.
    g.Group(70, image.clipped ? 15 : 11);
    g.Group(280, image.clipped ? 1 : 0);
    Fixed(g, {{281, "50"}, {282, "50"}, {283, "0"}});
    g.Group(360, h.reactor);
    Fixed(g, {{71, "1"}, {91, "2"}});
    // Clip corners are in pixels measured from pixel centres, so the whole image reaches half a
    // pixel beyond the first and last centre: a width of 100 runs from -0.5 to 99.5.
    const double corners[4] = {image.clipped ? image.clipMinX : -0.5, image.clipped ? image.clipMinY : -0.5,
                               image.clipped ? image.clipMaxX : image.width - 0.5,
                               image.clipped ? image.clipMaxY : image.height - 0.5};
    // The array holds x and y in turn, so even places go to group 14 and odd ones to 24, giving
    // two opposite corners.
    for (int k = 0; k < 4; ++k) RealG(g, k % 2 ? 24 : 14, corners[k]);
    // Placements count as written, so a drawing that holds nothing but images is exported without
    // an error.
    ++w.counts.written;
    ++w.counts.byLayer[DxfNameUtf8(image.layer)];
  }
  g.Group(0, "ENDSEC");

  std::string imageDictionary, imageVariables;
  // Drawn before the section starts because the root dictionary C names both objects ahead of
  // their own definitions.
  if (!options.images.empty()) imageDictionary = g.NextHandle(), imageVariables = g.NextHandle();
  Fixed(g, {{0, "SECTION"}, {2, "OBJECTS"}, {0, "DICTIONARY"}, {5, "C"}, {330, "0"}, {100, "AcDbDictionary"},
            {281, "1"}, {3, "ACAD_GROUP"}, {350, "D"}});
  if (!options.images.empty()) {
    g.Group(3, "ACAD_IMAGE_DICT");
    g.Group(350, imageDictionary);
    g.Group(3, "ACAD_IMAGE_VARS");
    g.Group(350, imageVariables);
  }
  Fixed(g, {{3, "ACAD_LAYOUT"}, {350, "1A"}, {3, "ACAD_MLINESTYLE"}, {350, "17"}, {3, "ACAD_PLOTSETTINGS"},
            {350, "19"}, {3, "ACAD_PLOTSTYLENAME"}, {350, "E"}});
  ObjectHead(g, "DICTIONARY", "D", "C");
  Fixed(g, {{100, "AcDbDictionary"}, {281, "1"}});
  ObjectHead(g, "ACDBDICTIONARYWDFLT", "E", "C");
  Fixed(g, {{100, "AcDbDictionary"}, {281, "1"}, {3, "Normal"}, {350, "F"}, {100, "AcDbDictionaryWithDefault"},
            {340, "F"}});
  ObjectHead(g, "ACDBPLACEHOLDER", "F", "E");
  ObjectHead(g, "DICTIONARY", "17", "C");
  Fixed(g, {{100, "AcDbDictionary"}, {281, "1"}, {3, "Standard"}, {350, "18"}});
  ObjectHead(g, "MLINESTYLE", "18", "17");
  Fixed(g, {{100, "AcDbMlineStyle"}, {2, "Standard"}, {70, "0"}, {3, ""}, {62, "256"}, {51, "90.0"}, {52, "90.0"},
            {71, "2"}, {49, "0.5"}, {62, "256"}, {6, "BYLAYER"}, {49, "-0.5"}, {62, "256"}, {6, "BYLAYER"}});
  ObjectHead(g, "DICTIONARY", "19", "C");
  Fixed(g, {{100, "AcDbDictionary"}, {281, "1"}});
  ObjectHead(g, "DICTIONARY", "1A", "C");
  Fixed(g, {{100, "AcDbDictionary"}, {281, "1"}, {3, "Layout1"}, {350, "1C"}, {3, "Model"}, {350, "1E"}});
  Layout(g, false);
  Layout(g, true);
  if (!options.images.empty()) {
    ObjectHead(g, "DICTIONARY", imageDictionary, "C");
    Fixed(g, {{100, "AcDbDictionary"}, {281, "1"}});
    for (const ImageHandles& h : imageHandles) {
      g.Group(3, h.name);
      g.Group(350, h.definition);
    }
    for (size_t i = 0; i < options.images.size(); ++i) {
      const DxfImagePlacement& image = options.images[i];
      const ImageHandles& h = imageHandles[i];
      g.Group(0, "IMAGEDEF");
      g.Group(5, h.definition);
      // Written out by hand instead of through ObjectHead, since a definition has two reactors:
      // the dictionary and its own reactor object.
      g.Group(102, "{ACAD_REACTORS");
      g.Group(330, imageDictionary);
      g.Group(330, h.reactor);
      g.Group(102, "}");
      g.Group(330, imageDictionary);
      Fixed(g, {{100, "AcDbRasterImageDef"}, {90, "0"}});
      g.Group(1, DxfText(image.file));
      RealG(g, 10, image.width);
      RealG(g, 20, image.height);
      RealG(g, 11, image.pixelWidth);
      RealG(g, 21, image.pixelHeight);
      Fixed(g, {{280, "1"}, {281, "0"}});
      g.Group(0, "IMAGEDEF_REACTOR");
      g.Group(5, h.reactor);
      g.Group(330, h.entity);
      Fixed(g, {{100, "AcDbRasterImageDefReactor"}, {90, "2"}});
      g.Group(330, h.entity);
    }
    ObjectHead(g, "RASTERVARIABLES", imageVariables, "C");
    Fixed(g, {{100, "AcDbRasterVariables"}, {90, "0"}, {70, "0"}, {71, "1"}});
    // Unit 4 is millimetres in DXF, and the image unit then is 1, also millimetres. For all other
    // drawing units the image unit is 3, metres.
    g.Group(72, options.insUnits == 4 ? 1 : 3);
  }
  Fixed(g, {{0, "ENDSEC"}, {0, "EOF"}});

  // The header is built last in a writer of its own, because it holds the handle seed, and that is
  // known once the final handle has been drawn. It is then inserted in front of the body.
  GroupWriter header;
  Fixed(header, {{0, "SECTION"},   {2, "HEADER"},     {9, "$ACADVER"},   {1, "AC1015"},    {9, "$ACADMAINTVER"},
                 {70, "6"},        {9, "$DWGCODEPAGE"}, {3, "ANSI_1252"}, {9, "$INSBASE"},  {10, "0.0"},
                 {20, "0.0"},      {30, "0.0"},       {9, "$EXTMIN"},    {10, "1.0E+20"},  {20, "1.0E+20"},
                 {30, "1.0E+20"},  {9, "$EXTMAX"},    {10, "-1.0E+20"},  {20, "-1.0E+20"}, {30, "-1.0E+20"},
                 {9, "$LIMMIN"},   {10, "0.0"},       {20, "0.0"},       {9, "$LIMMAX"},   {10, "12.0"},
                 {20, "9.0"},      {9, "$HANDSEED"}});
  char seed[24];
  std::snprintf(seed, sizeof seed, "%llX", static_cast<unsigned long long>(g.Seed()));
  header.Group(5, seed);
  header.Group(9, "$INSUNITS");
  header.Group(70, options.insUnits);
  Fixed(header, {{9, "$MEASUREMENT"}, {70, "1"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "CLASSES"}});
  const struct {
    const char* dxf;
    const char* cpp;
    const char* flags;
    const char* entity;
  } classes[] = {{"IMAGEDEF", "AcDbRasterImageDef", "0", "0"},
                 {"IMAGEDEF_REACTOR", "AcDbRasterImageDefReactor", "1", "0"},
                 {"RASTERVARIABLES", "AcDbRasterVariables", "0", "0"},
                 {"IMAGE", "AcDbRasterImage", "127", "1"}};
  for (const auto& c : classes)
    Fixed(header, {{0, "CLASS"}, {1, c.dxf}, {2, c.cpp}, {3, "ISM"}, {90, c.flags}, {280, "0"}, {281, c.entity}});
  header.Group(0, "ENDSEC");
  g.Text().insert(0, header.Text());
}

}  // namespace

// Turns UTF-8 into the file's form: ASCII stays, control characters are dropped, a character of
// Windows-1252 becomes its byte, and others become an escape. The result is not UTF-8 any more, so
// cutting and comparing of names is done before this step.
std::string DxfText(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (c >= 0x20) out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte tells the length, and a lone continuation byte gets length 1, which the test
    // below rejects. That test also checks the end of the text before any continuation byte is
    // read.
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    uint32_t cp = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
    bool ok = len > 1 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      // Each continuation byte adds six bits. E4 B8 AD starts with 4, becomes 0x138 and then
      // 0x4E2D, which is written as "\U+4E2D" when the code page has no such character.
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (!ok) {
      // A stray continuation byte, a lead byte without its continuation bytes
      // or one cut off at the end of the text: the byte is left out.
      ++i;
      continue;
    }
    // Windows-1252 where it has the character, else the escape.
    const std::string one = base::EncodeCodePage(utf8.substr(i, static_cast<size_t>(len)), 1252);
    // A lone "?" is the encoder's sign for a character it does not have. A real question mark
    // cannot be meant here, since ASCII was handled above.
    if (one.size() == 1 && one != "?") {
      out += one;
    } else {
      // The escape holds four hexadecimal digits: a character beyond them
      // reads as the replacement character, not as another one and a digit.
      char esc[16];
      std::snprintf(esc, sizeof esc, "\\U+%04X", cp > 0xFFFF ? 0xFFFDu : cp);
      out += esc;
    }
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string DxfXdataString(const std::string& key, const std::string& original) {
  std::string value = original;
  // Blanks have to be put in before encoding, which would otherwise drop these characters and join
  // the words around them.
  for (char& c : value)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  std::string text = DxfText(key + "=" + value);
  // An extended data string holds at most 255 bytes, counted after encoding, where one escaped
  // character takes seven. Key "NAME" with 40 such characters has 5 + 280 = 285 bytes; five are
  // dropped, leaving 35 and 250 bytes. The key itself is not shortened.
  while (text.size() >= 256 && !value.empty()) {
    // Steps back from the end to the lead byte of the last character, so that a whole character is
    // removed and not a part of it.
    size_t cut = value.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value.resize(cut);
    text = DxfText(key + "=" + value);
  }
  return text;
}

// Checks the options, gathers linetypes, layers and blocks, builds the whole text in memory and
// writes it in one go. Returns the number of written entities, or -1 with the reason in error if
// the caller passed one. The order of gathering matters, as each step looks names up in the one
// before.
int32_t WriteDrawingDxf(const DrafcoreApi& api, CadDwg drawing, const std::filesystem::path& path,
                        const DxfExportOptions& options, const DxfProgress& progress, std::string* error,
                        DxfExportCounts* counts) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return -1;
  };
  if (!drawing) return fail("no CAD drawing loaded");
  const ReadApi& r = api;
  if (!HasEntityReadApi(r)) return fail("drafcore lacks the entity read API (rebuild Drafcore)");
  if (options.version != 1 && !options.images.empty())
    return fail("raster images need DXF 2000: R12 has no IMAGE entity");
  // The mark goes out as one comment group, and a line end in it would put the following codes and
  // values out of step.
  if (options.provenance.find_first_of("\r\n") != std::string::npos)
    return fail("provenance mark spans more than one line");
  // Every angle read from the engine in degrees while the file is written;
  // the caller's unit comes back on every return.
  const EngineDegreesScope degrees(r);
  Writer w{r, drawing};
  w.form2000 = options.version == 1;
  w.modelShift = options.shift;
  for (const DxfImagePlacement& image : options.images) w.placedCorners.push_back({image.insertX, image.insertY, 0});
  w.placedTaken.assign(w.placedCorners.size(), false);
  // Without entity ids the attributes cannot be looked up, and the export goes on without extended
  // data. With them, an unusable application name stops it here, before anything is written.
  if (options.featureSource && r.CadEntityGetID) {
    const std::string app = options.featureSource->ApplicationName();
    const bool valid = !app.empty() && app.size() <= 31 && std::all_of(app.begin(), app.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
    if (!valid) return fail("invalid XDATA application name '" + app + "'");
    w.application = app;
    w.featureSource = options.featureSource;
  }

  // Linetypes: a name ending in "@scale" is the base linetype at that scale,
  // its definition the scaled pattern.
  if (r.CadGetFirstLinetype && r.CadGetNextLinetype && (r.CadLinetypeGetNameSized || r.CadLinetypeGetName) &&
      r.CadLinetypeGetID) {
    int seen = 0;
    for (CadLinetype t = r.CadGetFirstLinetype(drawing); t && seen < 100000; t = r.CadGetNextLinetype(drawing, t), ++seen) {
      std::string name = cadhost::EngineLinetypeName(r, t);
      LinetypeRecord rec;
      const size_t at = name.rfind('@');
      // The "@" must not be the first character, or nothing would be left as the base name.
      if (at != std::string::npos && at > 0) {
        const std::string tail = name.substr(at + 1);
        char* end = nullptr;
        const double scale = std::strtod(tail.c_str(), &end);
        if (!tail.empty() && end == tail.c_str() + tail.size() && scale > 0 && std::isfinite(scale)) {
          rec.scale = scale;
          name.resize(at);
        }
      }
      rec.name = DxfSymbolName(name);
      if (!IsDefaultLinetypeName(rec.name) && (r.CadLinetypeGetDataSized || r.CadLinetypeGetData)) {
        rec.pattern = ParseLinetypePattern(cadhost::EngineLinetypeData(r, t));
        // The definition holds scaled lengths, and the entity's linetype scale multiplies them
        // again on reading. At scale 2 the lengths 1.0 and -0.5 are therefore stored as 0.5 and
        // -0.25.
        for (double& d : rec.pattern) d /= rec.scale;
      }
      w.linetypes[r.CadLinetypeGetID(t)] = std::move(rec);
    }
    w.counts.linetypes = seen;
    // One pattern per name: the unscaled variant wins, else the first with a pattern.
    for (const auto& [id, rec] : w.linetypes) {
      if (IsDefaultLinetypeName(rec.name)) continue;
      auto it = w.patterns.find(rec.name);
      // The map runs by id, so variants arrive in that order. An entry with a pattern is replaced
      // just by an unscaled variant, whose lengths have not been through a division.
      if (it == w.patterns.end() || it->second.empty() || rec.scale == 1.0) w.patterns[rec.name] = rec.pattern;
    }
  }

  // Layers, in the engine's order; names made unique after sanitising, but
  // for "0": every layer of that name (the engine's unnamed one among them)
  // keeps it, so that its entities stay on the standard layer.
  WalkedLayers layerHandles;
  std::set<std::string> used;
  int total = 0;
  for (CadLayer l = r.CadGetFirstLayer(drawing); l && layerHandles.size() <= 65536; l = r.CadGetNextLayer(drawing, l)) {
    if (r.CadLayerGetDeleted && r.CadLayerGetDeleted(l)) continue;
    const std::string name = DxfNameUtf8(cadhost::EngineExportLayerName(r, l));
    LayerRecord rec;
    rec.utf8 = name;
    // "A/B" and "A_B" both clean to "A_B"; the second becomes "A_B_2". The names are compared in
    // UTF-8, and the one for the file is encoded after that.
    for (int k = 2; rec.utf8 != "0" && used.count(rec.utf8); ++k) rec.utf8 = name + "_" + std::to_string(k);
    used.insert(rec.utf8);
    rec.name = DxfText(rec.utf8);
    if (r.CadLayerGetColor) {
      const int c = r.CadLayerGetColor(l);
      rec.colour = c >= 1 && c <= 255 ? c : 7;
    }
    rec.off = r.CadLayerGetVisible && !r.CadLayerGetVisible(l);
    rec.locked = r.CadLayerGetLock && r.CadLayerGetLock(l);
    if (r.CadLayerGetLinetypeID) rec.linetype = w.LinetypeName(r.CadLayerGetLinetypeID(l));
    if (r.CadLayerGetLineweight) rec.lineweight = r.CadLayerGetLineweight(l);
    // Without layer ids the place in the list serves as key. WriteModelSpace still finds each
    // layer's record by it, while LayerOf knows that entity ids do not fit and returns layer "0".
    const uint32_t id = r.CadLayerGetID ? r.CadLayerGetID(l) : static_cast<uint32_t>(layerHandles.size());
    // A repeated id replaces the record but enters the order once, so the LAYER table has one row
    // per id and its count equals the number of records.
    if (w.layers.insert_or_assign(id, rec).second) w.layerOrder.push_back(id);
    layerHandles.emplace_back(l, id);
    // Used for the progress display alone, so a negative count from the engine is simply taken as
    // zero.
    if (r.CadLayerCountEntities) total += std::max(0, r.CadLayerCountEntities(l));
  }

  // Blocks and their members (members are written inside the block only).
  std::vector<Block> blocks;
  std::set<void*> members;
  if (r.CadGetFirstBlock && r.CadGetNextBlock && r.CadBlockGetName && r.CadBlockGetID && r.CadBlockGetFirstPtr &&
      r.CadBlockGetNextPtr && r.CadGetEntityByPtr) {
    std::set<std::string> blockUsed;
    // One step count over blocks and members bounds the walk of a damaged list.
    size_t steps = 0;
    for (CadBlock b = r.CadGetFirstBlock(drawing); b && steps < 1000000; b = r.CadGetNextBlock(drawing, b), ++steps) {
      // A deleted block's members stay out of the model space; its name is
      // free for the blocks that are written.
      Block block{b, {}, {}, {}};
      for (CadNode node = r.CadBlockGetFirstPtr(b); node && steps < 5000000; node = r.CadBlockGetNextPtr(b, node), ++steps) {
        CadEnt e = r.CadGetEntityByPtr(node);
        if (e) {
          block.members.push_back(e);
          // The set covers the members of all blocks, and WriteModelSpace tests each entity
          // against it.
          members.insert(e);
        }
      }
      if (r.CadBlockGetDeleted && r.CadBlockGetDeleted(b)) continue;
      std::string clean = DxfSymbolName(cadhost::EngineBlockName(r, b));
      if (!clean.empty() && clean[0] == '*') clean = "_" + clean.substr(1);
      std::string unique = clean;
      // Besides repeated names, the two reserved names of model and paper space are avoided by the
      // same suffix.
      for (int k = 2; blockUsed.count(unique) || unique == "$MODEL_SPACE" || unique == "$PAPER_SPACE"; ++k)
        unique = clean + "_" + std::to_string(k);
      blockUsed.insert(unique);
      block.name = unique;
      // All names have to be known before the first block is written, since a block may insert
      // another that comes later in the list.
      w.blockNames[r.CadBlockGetID(b)] = unique;
      blocks.push_back(std::move(block));
    }
  }
  if (progress) progress(0, total, "Writing header");

  GroupWriter& g = w.g;
  int visits = 0;
  if (w.form2000) {
    WriteForm2000(w, blocks, layerHandles, members, options, total, progress, visits);
  } else {
    // The code page is named: the texts are in Windows-1252, which a reader
    // cannot otherwise tell from its own default.
    Fixed(g, {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"}, {9, "$DWGCODEPAGE"}, {3, "ANSI_1252"},
              {9, "$INSUNITS"}});
    g.Group(70, options.insUnits);
    Fixed(g, {{0, "ENDSEC"}, {0, "SECTION"}, {2, "TABLES"}});
    // The drawing's patterns; the default linetypes are not listed.
    Fixed(g, {{0, "TABLE"}, {2, "LTYPE"}});
    g.Group(70, static_cast<int>(w.patterns.size()));
    for (const auto& [name, pattern] : w.patterns) {
      g.Group(0, "LTYPE");
      g.Group(2, name);
      LinetypeGroups(g, pattern, false);
    }
    Fixed(g, {{0, "ENDTAB"}, {0, "TABLE"}, {2, "LAYER"}});
    g.Group(70, static_cast<int>(w.layers.size()));
    for (uint32_t id : w.layerOrder) {
      const LayerRecord& rec = w.layers.at(id);
      g.Group(0, "LAYER");
      g.Group(2, rec.name);
      g.Group(70, rec.locked ? 4 : 0);
      g.Group(62, rec.off ? -rec.colour : rec.colour);
      // R12 spells the default in capitals, as LinetypeName does for this form.
      g.Group(6, rec.linetype.empty() || rec.linetype == "BYBLOCK" ? std::string("CONTINUOUS") : rec.linetype);
    }
    g.Group(0, "ENDTAB");
    if (!w.application.empty()) {
      Fixed(g, {{0, "TABLE"}, {2, "APPID"}, {70, "2"}, {0, "APPID"}, {2, "ACAD"}, {70, "0"}, {0, "APPID"}});
      g.Group(2, w.application);
      Fixed(g, {{70, "0"}, {0, "ENDTAB"}});
    }
    g.Group(0, "ENDSEC");

    // Without blocks the section is left out altogether. In the 2000 form it is always there,
    // because model and paper space are blocks themselves.
    if (!blocks.empty()) {
    g.Group(0, "SECTION");
    g.Group(2, "BLOCKS");
    for (const Block& block : blocks) {
      double bx = 0, by = 0, bz = 0;
      if (r.CadBlockGetBase) r.CadBlockGetBase(block.handle, &bx, &by, &bz);
      g.Group(0, "BLOCK");
      g.Group(8, "0");
      g.Group(2, block.name);
      g.Group(70, 0);
      g.Point(10, bx, by, bz);
      g.Group(3, block.name);
      for (CadEnt e : block.members) {
        if (w.Entity(e)) ++w.counts.written;
        if (++visits % 256 == 0 && progress) progress(visits, total, "Writing blocks");
      }
      g.Group(0, "ENDBLK");
      g.Group(8, "0");
    }
    g.Group(0, "ENDSEC");
    }

    g.Group(0, "SECTION");
    g.Group(2, "ENTITIES");
    WriteModelSpace(w, layerHandles, members, visits, total, progress);
    g.Group(0, "ENDSEC");
    g.Group(0, "EOF");
  }

  // Group 999 is a DXF comment, which readers pass over. It is inserted last so that it stands in
  // front of the header in both forms.
  if (!options.provenance.empty()) {
    GroupWriter comment;
    comment.Group(999, options.provenance);
    g.Text().insert(0, comment.Text());
  }
  base::AtomicWriteError detail;
  const base::Status status = base::WriteFileAtomic(path, g.Text(), &detail);
  // Tells a file that could not be created from one that failed later, so the message points at
  // the path or at the writing.
  if (!status.ok() && detail.step == base::AtomicWriteStep::kCreateTemp)
    return fail("cannot open output file: " + base::PathText(path) + " (" + status.message() + ")");
  if (!status.ok())
    return fail("write error while exporting DXF: " + base::PathText(path) + " (" + status.message() + ")");
  w.counts.blocks = static_cast<int32_t>(blocks.size());
  w.counts.xdata = g.XdataEntities();
  w.counts.application = w.application;
  // Handed over before the checks below, so a caller also gets the tallies when the export ends
  // with an error. The copy further down adds the summary.
  if (counts) *counts = w.counts;
  if (w.counts.written < 1) {
    // The three reasons are tested from the widest to the narrowest: nothing was visited,
    // something had no DXF form, or polylines were too short.
    if (visits == 0)
      return fail(
          "drawing has no entities in model space (finish/close draw tools before export - check CAD -> Layer Manager)");
    if (w.counts.unsupported >= 1)
      return fail(
          "drawing has " + std::to_string(visits) +
          " entities but none are exportable as DXF (supported: LINE, POLYLINE, ARC/CIRCLE, POINT, TEXT; skipped hatch/dimension/block/insert types)");
    if (w.counts.shortPolylines == 0)
      return fail("drawing has " + std::to_string(visits) + " entities but none could be written to DXF");
    return fail("drawing has polylines with fewer than 2 vertices — close the polyline with Enter or C before export");
  }
  // Gives text such as " skipped:HATCH=3 approximated:ELLIPSE_AS_CIRCLE=1", sorted by key within
  // each group. It serves both the summary and the last progress message.
  std::string tallies;
  for (const auto& [key, n] : w.counts.skipped) tallies += " skipped:" + key + "=" + std::to_string(n);
  for (const auto& [key, n] : w.counts.approximated) tallies += " approximated:" + key + "=" + std::to_string(n);
  w.counts.summary = "written=" + std::to_string(w.counts.written) + " blocks=" + std::to_string(w.counts.blocks) +
                     " linetypes=" + std::to_string(w.counts.linetypes) +
                     (w.application.empty() ? std::string() : " xdata=" + std::to_string(w.counts.xdata)) + tallies;
  if (counts) *counts = w.counts;
  if (progress) {
    const std::string done = tallies.empty() ? std::string("Done") : "Done |" + tallies;
    // If the engine could not count the layers' entities, total is zero and the number of written
    // entities is reported instead.
    progress(total >= 1 ? total : w.counts.written, total, done.c_str());
  }
  return w.counts.written;
}

}  // namespace lumetra::cadio
