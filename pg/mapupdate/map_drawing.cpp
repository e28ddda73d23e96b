/*
 * Reads the entities of a DXF map into a MapDrawing and writes a drawing back as DXF. The reader
 * takes the file as pairs of lines, a group code and its value, and collects the pairs of one
 * entity until the next code 0 shows that it has ended. Old-style polylines span several such
 * entities and are gathered in `pending` until their SEQEND. The writer puts out points, lines and
 * 3D polylines only, so that each vertex can keep a height of its own.
 */
#include "pg/mapupdate/map_drawing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "base/atomic_file.h"
#include "base/text.h"
#include "pg/output_stamp.h"

namespace lumetra::mapupdate {

namespace {

// Group codes may be padded with blanks, and the binary stream keeps the carriage return of
// Windows line ends.
std::string Trim(const std::string& s) { return std::string(lumetra::base::TrimChars(s, " \t\r")); }

// Text that does not start with a number gives 0.
double Number(const std::string& v) { return std::strtod(v.c_str(), nullptr); }

using Pairs = std::vector<std::pair<int, std::string>>;

}  // namespace

MapDrawing ReadMapDxf(const std::string& path) {
  MapDrawing out;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    out.error = "cannot open " + path;
    return out;
  }
  bool sectionMark = false, inEntities = false;
  std::string name;
  Pairs pairs;
  bool polylineOpen = false;
  MapEntity pending;
  double elevation = 0;
  bool is3d = false, mesh = false;

  // Handles the entities that are complete in themselves. False means that nothing was added, and
  // the caller counts the entity as skipped.
  auto completeSimple = [&](const std::string& kind, const Pairs& ps) -> bool {
    MapEntity e;
    e.kind = kind;
    if (kind == "LINE") {
      MapPoint a, b;
      for (const auto& [code, v] : ps) {
        switch (code) {
          case 8: e.layer = v; break;
          case 10: a.x = Number(v); break;
          case 20: a.y = Number(v); break;
          case 30: a.z = Number(v); break;
          case 11: b.x = Number(v); break;
          case 21: b.y = Number(v); break;
          case 31: b.z = Number(v); break;
        }
      }
      e.points = {a, b};
    } else if (kind == "POINT") {
      MapPoint a;
      for (const auto& [code, v] : ps) {
        if (code == 8) e.layer = v;
        else if (code == 10) a.x = Number(v);
        else if (code == 20) a.y = Number(v);
        else if (code == 30) a.z = Number(v);
      }
      e.points = {a};
    } else if (kind == "LWPOLYLINE") {
      double elev = 0;
      int flags = 0;
      for (const auto& [code, v] : ps) {
        // Code 10 repeats once per vertex and opens a new one; the code 20 that follows fills in
        // the y of the last.
        if (code == 8) e.layer = v;
        else if (code == 10) e.points.push_back({Number(v), 0, 0});
        else if (code == 20 && !e.points.empty()) e.points.back().y = Number(v);
        else if (code == 38) elev = Number(v);
        else if (code == 70) flags = std::atoi(v.c_str());
      }
      // This entity has a single elevation, code 38, for all its vertices. It is applied after the
      // loop so that its place among the pairs does not matter.
      for (auto& p : e.points) p.z = elev;
      e.closed = flags & 1;
      if (e.points.empty()) return false;
    } else {
      return false;
    }
    out.entities.push_back(std::move(e));
    return true;
  };

  // Turns the collected name and pairs into an entity. It runs when the following entity, a
  // section mark or the end of the file shows that no more pairs will come; with no name collected
  // it does nothing.
  auto complete = [&] {
    if (name.empty()) return;
    if (name == "POLYLINE") {
      pending = MapEntity{};
      pending.kind = "POLYLINE";
      elevation = 0;
      int flags = 0;
      for (const auto& [code, v] : pairs) {
        if (code == 8) pending.layer = v;
        else if (code == 30) elevation = Number(v);
        else if (code == 70) flags = std::atoi(v.c_str());
      }
      pending.closed = flags & 1;
      is3d = flags & 8;
      // 0x50 joins bits 16 and 64, the polygon and polyface meshes. Their vertices are still read,
      // but SEQEND then counts the whole as one skipped entity.
      mesh = flags & 0x50;
      polylineOpen = true;
    } else if (name == "VERTEX" && polylineOpen) {
      MapPoint p;
      int flags = 0;
      for (const auto& [code, v] : pairs) {
        if (code == 10) p.x = Number(v);
        else if (code == 20) p.y = Number(v);
        else if (code == 30) p.z = Number(v);
        else if (code == 70) flags = std::atoi(v.c_str());
      }
      // The vertices of a 2D polyline take the elevation of the POLYLINE header; their own z
      // counts only in a 3D one.
      if (!is3d) p.z = elevation;
      // Bit 16 marks a control point of a spline frame, which does not lie on the drawn line.
      if (!(flags & 16)) pending.points.push_back(p);
    } else if (name == "SEQEND" && polylineOpen) {
      polylineOpen = false;
      if (mesh || pending.points.empty())
        ++out.skipped;
      else
        out.entities.push_back(std::move(pending));
      pending = MapEntity{};
    } else {
      // Another entity between a POLYLINE and its SEQEND leaves the polyline
      // open; only a second POLYLINE, an ENDSEC or the end of the file drop it.
      if (!completeSimple(name, pairs)) ++out.skipped;
    }
    name.clear();
    pairs.clear();
  };

  std::string codeLine, valueLine;
  while (std::getline(in, codeLine) && std::getline(in, valueLine)) {
    const int code = std::atoi(Trim(codeLine).c_str());
    const std::string value = Trim(valueLine);
    if (code == 0 && value == "SECTION") {
      // Closes an entity still being collected when a section starts without an ENDSEC before it.
      if (inEntities) complete();
      sectionMark = true;
      continue;
    }
    if (sectionMark && code == 2) {
      sectionMark = false;
      inEntities = value == "ENTITIES";
      continue;
    }
    // Between a SECTION and the group 2 that names it nothing else counts.
    if (sectionMark) continue;
    if (code == 0 && value == "ENDSEC") {
      // The last entity has no code 0 entity after it, so it is completed here, before the state
      // is reset.
      if (inEntities) complete();
      polylineOpen = false;
      inEntities = false;
      continue;
    }
    if (!inEntities) continue;
    if (code == 0) {
      complete();
      name = value;
    } else if (!name.empty()) {
      pairs.emplace_back(code, value);
    }
  }
  // A file cut off before ENDSEC still yields the entity being read, with the pairs that arrived.
  if (inEntities) complete();
  if (out.entities.empty() && out.error.empty()) out.error = "no usable entities in " + path;
  return out;
}

bool WriteCorrectedMapDxf(const std::string& path, const MapDrawing& drawing, std::string* error) {
  // Built whole and written atomically: a failed write leaves the drawing
  // that was at the path as it was.
  std::string text;
  auto line = [&](const std::string& s) {
    text += s;
    text += '\n';
  };
  auto num = [&](double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.4f", v);
    line(b);
  };
  // DXF keeps layer "0" as the default, so an entity without a layer goes there, in the table as
  // well as in the entities.
  auto layerOf = [](const MapEntity& e) { return e.layer.empty() ? std::string("0") : e.layer; };
  std::set<std::string> layers;
  for (const auto& e : drawing.entities) layers.insert(layerOf(e));
  line("999");
  line(::pg::MakeProvenanceStamp("map-correction"));
  // AC1009 is the R12 format, which has no LWPOLYLINE; lines of several vertices are therefore
  // written as POLYLINE, VERTEX and SEQEND.
  for (const char* s : {"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1009", "0", "ENDSEC", "0", "SECTION",
                        "2", "TABLES", "0", "TABLE", "2", "LAYER", "70"})
    line(s);
  line(std::to_string(layers.size()));
  for (const auto& l : layers) {
    line("0"), line("LAYER"), line("2"), line(l), line("70"), line("0"), line("62"), line("7"), line("6");
    line("CONTINUOUS");
  }
  for (const char* s : {"0", "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"}) line(s);
  for (const auto& e : drawing.entities) {
    const std::string layer = layerOf(e);
    // The number of points decides before the kind does: one point is written as POINT whatever it
    // was, and two points not read from a LINE become a polyline.
    if (e.points.size() == 1) {
      line("0"), line("POINT"), line("8"), line(layer);
      line("10"), num(e.points[0].x), line("20"), num(e.points[0].y), line("30"), num(e.points[0].z);
    } else if (e.points.size() == 2 && e.kind == "LINE") {
      line("0"), line("LINE"), line("8"), line(layer);
      line("10"), num(e.points[0].x), line("20"), num(e.points[0].y), line("30"), num(e.points[0].z);
      line("11"), num(e.points[1].x), line("21"), num(e.points[1].y), line("31"), num(e.points[1].z);
    } else if (!e.points.empty()) {
      line("0"), line("POLYLINE"), line("8"), line(layer), line("66"), line("1");
      // Flag 8 marks a 3D polyline and 1 a closed one, hence 9 for both. ReadMapDxf needs the 8 to
      // keep the z of each vertex.
      line("10"), line("0.0"), line("20"), line("0.0"), line("30"), line("0.0"), line("70"), line(e.closed ? "9" : "8");
      for (const auto& p : e.points) {
        line("0"), line("VERTEX"), line("8"), line(layer);
        // Flag 32 marks a vertex of a 3D polyline.
        line("10"), num(p.x), line("20"), num(p.y), line("30"), num(p.z), line("70"), line("32");
      }
      line("0"), line("SEQEND"), line("8"), line(layer);
    }
  }
  line("0"), line("ENDSEC"), line("0"), line("EOF");
  const base::Status written = base::WriteFileAtomic(path, text);
  if (!written.ok()) {
    if (error) *error = "non scrivibile: " + path + " (" + written.message() + ")";
    return false;
  }
  return true;
}

}  // namespace lumetra::mapupdate
