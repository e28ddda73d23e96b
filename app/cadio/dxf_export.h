#pragma once
// Writing the engine's open drawing as a text DXF file: the R12 form (header,
// linetype, layer and style tables, blocks, entities) or the DXF 2000 form
// (the same with handles, subclass markers, every symbol table, raster images
// and the objects section). The drawing is read through the engine's exported
// functions only.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/features/cad_attribute_source.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra::cadio {

// One raster image placed in the drawing (the 2000 form only).
struct DxfImagePlacement {
  std::string name;   // the image's name in the image dictionary
  std::string file;   // the file as the image definition records it
  std::string layer;  // empty: "0"
  int32_t width = 0, height = 0;
  double insertX = 0, insertY = 0;          // world position of the lower-left corner
  double pixelWidth = 1, pixelHeight = 1;   // ground size of one pixel, both positive
  bool clipped = false;
  double clipMinX = 0, clipMinY = 0, clipMaxX = 0, clipMaxY = 0;  // pixel coordinates
};

struct DxfExportOptions {
  int32_t version = 0;   // 1: the DXF 2000 form, else R12
  int32_t insUnits = 6;  // $INSUNITS: 6 metres
  std::vector<DxfImagePlacement> images;
  // The feature codes and attribute values written as each entity's extended
  // data under the source's application name; none writes no extended data.
  std::shared_ptr<const qv3d::cad::CadEntityAttributeSource> featureSource;
  // One line written as a comment at the top of the file; empty writes none.
  std::string provenance;
  // Added to the world coordinates of every model-space entity written (not
  // to block members or placed images); zero leaves them as they are.
  std::array<double, 3> shift{};
};

struct DxfExportCounts {
  int32_t written = 0;         // entities and images written, block members among them
  int32_t unsupported = 0;     // entities of kinds the writer has no form for
  int32_t shortPolylines = 0;  // polylines of fewer than two vertices, not written
  int32_t blocks = 0;          // block definitions written
  int32_t linetypes = 0;       // linetype records read from the drawing
  std::map<std::string, int32_t> skipped;       // entities not written, by kind
  std::map<std::string, int32_t> approximated;  // entities written in another form, by what was done
  std::map<std::string, int32_t> byLayer;  // written model-space entities per layer (UTF-8 names)
  int32_t xdata = 0;        // entities written with extended data
  std::string application;  // the registered application; empty when no extended data was asked
  // "written=N blocks=N linetypes=N[ xdata=N]" and the tallies, " skipped:KIND=N"
  // and " approximated:WHAT=N" in key order; empty when nothing was written.
  std::string summary;
};

using DxfProgress = std::function<void(int done, int total, const char* text)>;

// Writes the drawing to path through an atomic write; the number of written
// entities, or -1 with the reason in error.
int32_t WriteDrawingDxf(const DrafcoreApi& api, CadDwg drawing, const std::filesystem::path& path,
                        const DxfExportOptions& options, const DxfProgress& progress, std::string* error,
                        DxfExportCounts* counts = nullptr);

// The points of a polyline whose segments may be arcs (bulge i belongs to the
// segment from vertex i to the next; a missing bulge is 0), every arc replaced
// by chords of at most 5 degrees, at least two per arc; heights run linearly
// along each arc. A closed polyline does not repeat its first point.
std::vector<std::array<double, 3>> SegmentBulgedPolyline(const std::vector<std::array<double, 3>>& points,
                                                         const std::vector<double>& bulges, bool closed);

// The points of an elliptic arc (degrees throughout): the centre (cx, cy, z),
// the radii along its own axes, the turn of those axes, the start angle and
// the sweep (negative: clockwise); one part per 5 degrees of sweep, at least
// two, and one point more than parts.
std::vector<std::array<double, 3>> SegmentEllipseArc(double cx, double cy, double z, double rx, double ry,
                                                     double rotation, double start, double sweep);

// The numbers of a linetype definition ("A,.5,-.25,[X],0"): the dash, gap and
// dot lengths, the alignment letter and bracketed elements left out.
std::vector<double> ParseLinetypePattern(const std::string& definition);

// A DXF group value for text in the file's code page (Windows-1252): control
// characters dropped, characters the code page lacks as \U+XXXX escapes.
std::string DxfText(const std::string& utf8);

// A layer name as it reads back from the file: the characters DXF forbids in
// names as underscores, control characters left out, "0" for an empty name.
std::string DxfNameUtf8(const std::string& name);
// The same name as the file takes it: DxfText of DxfNameUtf8.
std::string DxfName(const std::string& name);
// A block, linetype or attribute tag name: as a layer name, the comma too, and
// "_" for an empty name.
std::string DxfSymbolNameUtf8(const std::string& name);
std::string DxfSymbolName(const std::string& name);

// One extended-data text "key=value" in the file's form: tabs and line ends of
// the value as blanks, the value shortened on a character boundary until the
// group holds at most 255 bytes (a key too long on its own stays whole).
std::string DxfXdataString(const std::string& key, const std::string& value);

}  // namespace lumetra::cadio
