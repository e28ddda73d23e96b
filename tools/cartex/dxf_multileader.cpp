// MULTILEADER: leader lines with their arrowheads, doglegs and the text.
#include <cmath>

#include "tools/cartex/dxf_entities.h"

namespace lumetra::cartex {
namespace {

// A leader as gathered from the pairs between groups 302 and 303: `lines` takes the vertices of
// each 304 to 305 stretch, and all the lines share one landing point and one dogleg.
struct Leader {
  std::vector<std::vector<DxfXyz>> lines;
  DxfXyz landing, dogleg;
  double doglegLength = 0;
  bool hasLanding = false, hasDogleg = false;
};

// Draws one leader; counts the arrowheads drawn (at the first point of each line).
int FinishLeader(const Leader& leader, double arrowSize, DxfFlatEntity& flat) {
  int arrows = 0;
  for (const auto& line : leader.lines) {
    std::vector<DxfXyz> pts = line;
    // The landing ends every line, so a line with a single vertex still becomes a segment when
    // there is a landing.
    if (leader.hasLanding) pts.push_back(leader.landing);
    bool segment = pts.size() >= 2;
    // Taken before the next call, which moves the list away.
    DxfXyz tip = segment ? pts[0] : DxfXyz{}, next = segment ? pts[1] : DxfXyz{};
    EmitPolyline(flat, std::move(pts), false, false);
    // Measured after the line itself is emitted, so that only a polyline added for the arrowhead
    // raises the count.
    size_t before = flat.polylines.size();
    if (segment) AddLeaderArrowhead(flat, tip, next, arrowSize, {0, 0, 1}, 0);
    arrows += flat.polylines.size() > before;
  }
  if (leader.hasLanding && leader.hasDogleg && leader.doglegLength > 0) {
    DxfXyz d = leader.dogleg;
    double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Brought to unit length so that doglegLength alone sets the reach: direction (0, 2, 0) with
    // length 5 ends 5 from the landing, not 10. A zero direction is left as it is.
    if (len > 0) d = {d.x / len, d.y / len, d.z / len};
    const DxfXyz& l = leader.landing;
    double k = leader.doglegLength;
    EmitPolyline(flat, {l, {l.x + d.x * k, l.y + d.y * k, l.z + d.z * k}}, false, false);
  }
  return arrows;
}

// The arrow size: the context's (group 140), else the entity's (group 42) times the
// context's scale (group 40), else the drawing's.
double MultiLeaderArrowSize(const DxfEntityFields& f) {
  bool inContext = false;
  double contextSize = -1, entitySize = -1, scale = 1;
  for (const auto& p : f.rawPairs) {
    if (p.code == 300) inContext = true;
    else if (p.code == 301) inContext = false;
    else if (inContext && p.code == 140 && contextSize < 0) contextSize = ParseDxfReal(p.value);
    else if (inContext && p.code == 40 && scale == 1) scale = ParseDxfReal(p.value);
    else if (!inContext && p.code == 42) entitySize = ParseDxfReal(p.value);
  }
  // A size from the context is final and takes no scale; an entity size of 4 with a scale of 2.5
  // gives 10.
  if (contextSize > 0 && std::isfinite(contextSize)) return contextSize;
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  if (entitySize >= 0) return entitySize * scale;
  return f.header ? f.header->dimArrow.size * f.header->dimArrow.scale : 0.18;
}

}  // namespace

DxfFlatEntity FlattenMultiLeader(const DxfEntityFields& f, DxfFlatEntity flat) {
  bool inContext = false, inLeader = false, inLine = false;
  // Worked out in a pass of its own, because each leader is drawn at its group 303 and the sizes
  // may stand later in the list.
  const double arrowSize = MultiLeaderArrowSize(f);
  int arrows = 0;
  Leader leader;
  std::vector<DxfXyz> line;
  DxfXyz textPos;
  double dirX = 1, dirY = 0, height = 0;
  bool hasHeight = false;
  int attachment = 1;
  std::string text;
  bool hasText = false;
  for (const auto& p : f.rawPairs) {
    double v = ParseDxfReal(p.value);
    switch (p.code) {
      case 300: inContext = true; continue;
      case 301: inContext = false; continue;
      case 302: leader = Leader{}; inLeader = true; continue;
      case 303:
        if (inLeader) arrows += FinishLeader(leader, arrowSize, flat);
        leader = Leader{};
        inLeader = inLine = false;
        continue;
      // Group 304 has two meanings: inside a leader it opens a line, elsewhere it carries the text
      // and goes on to the context's switch below.
      case 304:
        if (inLeader) {
          line.clear();
          inLine = true;
          continue;
        }
        break;
      case 305:
        if (inLine) {
          leader.lines.push_back(line);
          inLine = false;
          continue;
        }
        break;
      default: break;
    }
    // The innermost open level takes the pair, since group 10 is a vertex in a line but the
    // landing point in a leader.
    if (inLine) {
      if (p.code == 10) line.push_back({v, 0, 0});
      else if (p.code == 20 && !line.empty()) line.back().y = v;
      else if (p.code == 30 && !line.empty()) line.back().z = v;
    } else if (inLeader) {
      switch (p.code) {
        case 10: leader.landing.x = v; leader.hasLanding = true; break;
        case 20: leader.landing.y = v; break;
        case 30: leader.landing.z = v; break;
        case 11: leader.dogleg.x = v; break;
        case 21: leader.dogleg.y = v; break;
        case 31: leader.dogleg.z = v; break;
        case 40: leader.doglegLength = v; break;
        case 290: leader.hasLanding = ParseDxfInt(p.value, 0) != 0; break;
        case 291: leader.hasDogleg = ParseDxfInt(p.value, 0) != 0; break;
        default: break;
      }
    } else if (inContext) {
      switch (p.code) {
        case 12: textPos.x = v; break;
        case 22: textPos.y = v; break;
        case 32: textPos.z = v; break;
        case 13: dirX = v; break;
        case 23: dirY = v; break;
        case 41: if (!hasHeight) { height = v; hasHeight = true; } break;
        case 171: attachment = ParseDxfInt(p.value, 1); break;
        case 304: text = p.value; hasText = true; break;
        default: break;
      }
    }
  }
  if (hasText) {
    std::string plain = MtextToPlain(text);
    if (!plain.empty()) {
      DxfText t;
      t.layer = f.layer;
      t.color = f.color;
      t.text = plain;
      t.position = textPos;
      t.height = height;
      t.rotation = std::atan2(dirY, dirX) * 180.0 / M_PI;
      // Clamped to 1..3, which 5 + a turns into 6, 7 or 8: in terms of 3 * v + h that is v = 2
      // with h = 0, 1 or 2.
      int a = attachment < 1 ? 1 : attachment > 3 ? 3 : attachment;
      t.alignment = 5 + a;
      flat.texts.push_back(std::move(t));
      flat.drawn = true;
    }
  }
  // Also holds for an entity with text alone: no leader means no arrowhead.
  if (arrows == 0) flat.approxCode = "MULTILEADER_WITHOUT_ARROWHEAD";
  return flat;
}

}  // namespace lumetra::cartex
