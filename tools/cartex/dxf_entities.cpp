// The entity loop, the group reader and the block expansion.
#include <cmath>
#include <cstdio>

#include "tools/cartex/dxf_entities.h"
#include "tools/cartex/dxf_sampling.h"

namespace lumetra::cartex {
namespace {

// ExpandDxfBlock still expands a block at depth 16 and refuses one at 17.
constexpr int kMaxBlockDepth = 16;
// The primitives that one reference may place (copies times content) are capped so
// that a hostile grid or nesting cannot exhaust memory.
constexpr long long kMaxPlacedPrimitives = 2000000;

template <typename T>
void AppendAll(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Only a tilted frame sends points through CarryThroughOcs and forces circles and arcs to be
// sampled. Plain and mirrored frames are placed by scale, rotation and translation alone.
bool Tilted(const DxfInsertTransform& t) { return !t.frame.plain && !t.frame.mirrored; }

// Stores the pending vertex once both x and y are known. Clearing the flags makes a second call do
// nothing, and the 0 pushed with each vertex keeps lwBulges the same length as lwVertices.
void PushLwVertex(DxfEntityFields& f) {
  if (!(f.hasVertexX && f.hasVertexY)) return;
  f.lwVertices.push_back({f.vertexPoint.x, f.vertexPoint.y, f.hasVertexZ ? f.vertexPoint.z : f.elevation});
  f.lwBulges.push_back(0.0);
  f.hasVertexX = f.hasVertexY = f.hasVertexZ = false;
}

}  // namespace

// Feed uses this answer to decide whether an entity keeps its raw pairs, which the flatteners of
// complex kinds read. A kind missing here reaches them with no pairs.
bool IsDxfComplexKind(const std::string& kind) {
  static const std::unordered_set<std::string> kinds = {
      "HATCH", "SPLINE", "HELIX", "ELLIPSE", "LEADER", "MULTILEADER", "MLEADER", "MLINE",
      "MESH",  "TOLERANCE", "SOLID", "TRACE", "3DFACE", "ACAD_TABLE", "REGION"};
  return kinds.count(kind) != 0;
}

// Clears all fields except the header and the kind. The kind must therefore be set before the
// call, as Feed does.
void ResetDxfEntityFields(DxfEntityFields& f) {
  DxfEntityFields fresh;
  fresh.header = f.header;
  fresh.kind = std::move(f.kind);
  f = std::move(fresh);
}

// A 0 is an unused slot, so {1,2,3,0} becomes a face of three. Signs are kept for FlattenPolyface
// to resolve, and a face with fewer than two indices is dropped.
void AddDxfPolyfaceFace(DxfEntityFields& f) {
  std::vector<int32_t> face;
  for (int32_t v : f.faceIndices)
    if (v != 0) face.push_back(v);
  if (face.size() >= 2) f.faces.push_back(std::move(face));
  f.faceIndices = {0, 0, 0, 0};
}

void FlushLwVertex(DxfEntityFields& f) { PushLwVertex(f); }

void FlushPolylineVertex(DxfEntityFields& f) {
  // Flag 128 alone marks a face record, while 128 with 64 is a real vertex of a polyface mesh.
  // Face records must stay out of vertices, or the 1-based indices of the faces would point at the
  // wrong entries.
  bool face = (f.vertexFlags & 128) != 0 && (f.vertexFlags & 64) == 0;
  if (f.hasVertexX && f.hasVertexY) {
    if (face) {
      AddDxfPolyfaceFace(f);
    } else if ((f.vertexFlags & 16) == 0) {
      double z = f.hasVertexZ ? f.vertexPoint.z : (f.hasPointZ ? f.point.z : 0.0);
      f.vertices.push_back({f.vertexPoint.x, f.vertexPoint.y, z});
      f.bulges.push_back(f.vertexBulge);
    }
  } else if (f.inVertex && face) {
    AddDxfPolyfaceFace(f);
  }
  f.hasVertexX = f.hasVertexY = f.hasVertexZ = false;
}

void ReadDxfEntityGroup(DxfEntityFields& f, int32_t code, const std::string& value) {
  if (f.kind == "POLYLINE" && code == 0) {
    // The previous vertex has to be stored before its fields are cleared for the next one. Group 0
    // comes here only for VERTEX and SEQEND, as Feed handles the other values itself.
    FlushPolylineVertex(f);
    if (value == "VERTEX") {
      f.inVertex = true;
      f.vertexBulge = 0;
      f.vertexFlags = 0;
      f.faceIndices = {0, 0, 0, 0};
    } else {
      f.inVertex = false;
    }
    return;
  }
  // While a vertex is open its groups stop here, so that a vertex's layer, flags or coordinates do
  // not overwrite those of the polyline.
  if (f.inVertex) {
    switch (code) {
      case 10: f.vertexPoint.x = ParseDxfReal(value); f.hasVertexX = true; break;
      case 20: f.vertexPoint.y = ParseDxfReal(value); f.hasVertexY = true; break;
      case 30: f.vertexPoint.z = ParseDxfReal(value); f.hasVertexZ = true; break;
      case 42: f.vertexBulge = ParseDxfReal(value); break;
      case 70: f.vertexFlags = ParseDxfInt(value, 0); break;
      case 71: case 72: case 73: case 74: f.faceIndices[code - 71] = ParseDxfInt(value, 0); break;
      default: break;
    }
    return;
  }
  if (code == 100) {
    f.subclass = value;
    if (f.inEmbeddedObject) return;
  }
  // From group 101 on, the groups describe an embedded object that reuses codes such as 10 and 40.
  // They are dropped so that they do not overwrite the entity's own values, while extended data
  // after them is still collected.
  if (code == 101) {
    f.inEmbeddedObject = true;
    return;
  }
  if (code == 1001) {
    f.xdata.push_back({value, {}});
    return;
  }
  if (code >= 1000 && code <= 1071) {
    // Extended data belongs to the application named by the last 1001. Groups ahead of the first
    // 1001 have no owner and are dropped.
    if (!f.xdata.empty()) f.xdata.back().groups.push_back({code, value});
    return;
  }
  if (f.inEmbeddedObject) return;
  // The attribute subclasses use these codes again with other meanings. Skipping them keeps the
  // alignment point and the justification already read from the text part.
  if ((f.kind == "ATTRIB" || f.kind == "ATTDEF") &&
      (f.subclass == "AcDbAttribute" || f.subclass == "AcDbAttributeDefinition") &&
      (code == 11 || code == 21 || code == 31 || code == 71 || code == 72))
    return;
  // Pairs are kept only after the filters above, so the flatteners see neither extended data nor
  // embedded objects.
  if (f.keepRawPairs) f.rawPairs.push_back({code, value});
  if (f.kind == "LWPOLYLINE") {
    if (code == 10) {
      PushLwVertex(f);
      f.vertexPoint.x = ParseDxfReal(value);
      f.hasVertexX = true;
      return;
    }
    if (code == 20) {
      // The vertex is stored as soon as its y arrives, not at the next group 10. The bulge in
      // group 42 follows its vertex, so by then lwBulges.back() is the right entry.
      f.vertexPoint.y = ParseDxfReal(value);
      f.hasVertexY = true;
      PushLwVertex(f);
      return;
    }
    if (code == 42) {
      if (!f.lwBulges.empty()) f.lwBulges.back() = ParseDxfReal(value);
      return;
    }
  }
  switch (code) {
    case 8: f.layer = value; break;
    case 5: f.handle = value; break;
    case 2:
      // The first group 2 names the entity, and later ones do not replace it.
      if (!f.hasName) f.name = value;
      f.hasName = true;
      break;
    case 62: f.color = ParseDxfInt(value, 256); break;
    case 6: f.linetype = value; break;
    case 48: f.linetypeScale = ParseDxfReal(value); break;
    case 370: f.lineweight = ParseDxfInt(value, -1); break;
    case 60: f.invisible = ParseDxfInt(value, 0) == 1; break;
    case 67: f.paperSpace = ParseDxfInt(value, 0) == 1; break;
    case 10: f.point.x = ParseDxfReal(value); f.hasPointX = true; break;
    case 20: f.point.y = ParseDxfReal(value); f.hasPointY = true; break;
    case 30: f.point.z = ParseDxfReal(value); f.hasPointZ = true; break;
    case 11: f.point2.x = ParseDxfReal(value); f.hasPoint2X = true; break;
    case 21: f.point2.y = ParseDxfReal(value); f.hasPoint2Y = true; break;
    case 31: f.point2.z = ParseDxfReal(value); f.hasPoint2Z = true; break;
    case 40:
      f.real40 = ParseDxfReal(value);
      if (f.kind == "TEXT" || f.kind == "MTEXT" || f.kind == "ATTRIB") {
        f.textHeight = f.real40;
        f.hasTextHeight = true;
      }
      break;
    // Group 50 is the start angle of an arc but the rotation of the other kinds.
    case 50: (f.kind == "ARC" ? f.startAngle : f.rotation) = ParseDxfReal(value); break;
    case 51: f.endAngle = ParseDxfReal(value); break;
    case 38: f.elevation = ParseDxfReal(value); break;
    case 41: f.scaleX = ParseDxfReal(value); break;
    case 42: if (f.kind == "INSERT") f.scaleY = ParseDxfReal(value); break;
    case 43: f.scaleZ = ParseDxfReal(value); break;
    case 44: f.columnSpacing = ParseDxfReal(value); break;
    case 45: f.rowSpacing = ParseDxfReal(value); break;
    case 70: f.flags = ParseDxfInt(value, 0); break;
    case 71: f.int71 = ParseDxfInt(value, 0); break;
    case 72: f.int72 = ParseDxfInt(value, 0); break;
    case 73: f.int73 = ParseDxfInt(value, 0); break;
    case 74: f.int74 = ParseDxfInt(value, 0); break;
    case 210: f.extrusion.x = ParseDxfReal(value); break;
    case 220: f.extrusion.y = ParseDxfReal(value); break;
    case 230: f.extrusion.z = ParseDxfReal(value); break;
    case 1: f.text = value; break;
    // Long text is split into several group 3 pieces, which are joined in file order. The last
    // piece is in group 1 and is kept apart.
    case 3: f.textMore += value; break;
    default: break;
  }
}

DxfEntityLoop::DxfEntityLoop(DxfParseState& state) : state_(state) { fields_.header = state.header; }

void DxfEntityLoop::Finish() {
  // An empty kind means no entity is open, so calling this before the first entity or twice in a
  // row does nothing.
  if (fields_.kind.empty()) return;
  DxfFlatEntity flat = FlattenEntity(fields_);
  EmitDxfFlatEntity(flat, state_);
  fields_.kind.clear();
}

void DxfEntityLoop::Feed(int32_t code, const std::string& value) {
  DxfEntityFields& f = fields_;
  if (code != 0) {
    ReadDxfEntityGroup(f, code, value);
    return;
  }
  // The vertices of a POLYLINE and its SEQEND are separate records in the file but part of the
  // same entity here, so they must not finish it. Any other group 0 does, even when the SEQEND is
  // absent.
  if (f.kind == "POLYLINE" && (value == "VERTEX" || value == "SEQEND")) {
    ReadDxfEntityGroup(f, 0, value);
    return;
  }
  Finish();
  // The order matters: Finish still needs the old fields, the reset carries the new kind over, and
  // keepRawPairs is set last because the reset clears it.
  f.kind = value;
  ResetDxfEntityFields(f);
  f.keepRawPairs = IsDxfComplexKind(f.kind);
}

void ReadDxfEntities(DxfParseState& state, size_t begin, size_t end) {
  const DxfPairs& pairs = *state.pairs;
  DxfEntityLoop loop(state);
  for (size_t i = begin; i < end; ++i) {
    if (state.progress && ((i - begin) % 16384) == 0)
      (*state.progress)("parse", static_cast<double>(i - begin) / static_cast<double>(end - begin));
    loop.Feed(pairs[i].code, pairs[i].value);
  }
  // An entity is closed by the group 0 of the next one, and the last of the range has none, so it
  // has to be finished here.
  loop.Finish();
}

// ---- blocks ----

void IndexDxfBlocks(const DxfPairs& pairs, DxfRange range, DxfReadContext& ctx) {
  for (size_t i = range.first; i < range.second; ++i) {
    if (pairs[i].code != 0 || pairs[i].value != "BLOCK") continue;
    // The end of the range stands for "no ENDBLK found" until the scan below finds one.
    size_t endblk = range.second;
    std::string name;
    for (size_t k = i + 1; k < range.second; ++k) {
      if (pairs[k].code == 0 && pairs[k].value == "ENDBLK") {
        endblk = k;
        break;
      }
      if (pairs[k].code == 2 && name.empty() && !pairs[k].value.empty()) name = pairs[k].value;
    }
    if (endblk == range.second) break;  // no ENDBLK: this and every later block are absent
    if (name.empty()) {
      i = endblk;
      continue;
    }
    std::string xref;
    DxfXyz base;
    int flags = 0;
    size_t body = i + 1;
    // The header of the block runs up to the next group 0, which is its first entity or the
    // ENDBLK. With BLOCK at pair 100, the first entity at 108 and ENDBLK at 150, the stored range
    // is 108 to 150, its end excluded.
    for (; body < endblk && pairs[body].code != 0; ++body) {
      const DxfPair& p = pairs[body];
      if (p.code == 1) xref = p.value;
      else if (p.code == 10) base.x = ParseDxfReal(p.value);
      else if (p.code == 20) base.y = ParseDxfReal(p.value);
      else if (p.code == 30) base.z = ParseDxfReal(p.value);
      else if (p.code == 70) flags = ParseDxfInt(p.value, 0);
    }
    // When a name is defined twice, the later definition replaces the range and the base point,
    // but the name keeps its first place in blockOrder and is listed once.
    if (!ctx.blockRanges.count(name)) ctx.blockOrder.push_back(name);
    ctx.blockRanges[name] = {body, endblk};
    ctx.blockBases[name] = base;
    // Flag 4 marks an external reference, whose file path is in group 1.
    if ((flags & 4) && !xref.empty()) ctx.xrefPaths[name] = xref;
    i = endblk;
  }
}

const DxfPrimitives* ExpandDxfBlock(DxfReadContext& ctx, const std::string& name, int depth) {
  auto cached = ctx.expandedBlocks.find(name);
  // The result points into expandedBlocks, so that entry must stay in place while a caller uses
  // it. A null result is not cached, and a later call decides anew.
  if (cached != ctx.expandedBlocks.end()) return &cached->second;
  auto range = ctx.blockRanges.find(name);
  if (range == ctx.blockRanges.end()) return nullptr;
  // A block that contains itself, directly or through others, is met again while its name is still
  // in blocksInProgress. The depth limit also ends long chains without a cycle.
  if (ctx.blocksInProgress.count(name) || depth > kMaxBlockDepth) {
    ++ctx.model->skipped["BLOCK_RECURSIVE_OR_TOO_DEEP"];
    return nullptr;
  }
  ctx.blocksInProgress.insert(name);
  DxfPrimitives content;
  DxfParseState state;
  state.pairs = ctx.pairs;
  state.context = &ctx;
  state.header = ctx.header;
  state.depth = depth + 1;
  // The entities are read into a local target, so a block becomes visible in the cache only when
  // it is complete. Nested references come back here through EmitDxfFlatEntity with the raised
  // depth.
  state.target = &content;
  ReadDxfEntities(state, range->second.first, range->second.second);
  ctx.blocksInProgress.erase(name);
  const DxfXyz& base = ctx.blockBases[name];
  // Moving the base point to the origin lets each reference place the block with its insertion
  // point alone. With base (5,0,0), a line from x 5 to 8 is stored from 0 to 3. No reference is
  // passed, so "0" layers and BYBLOCK values stay open until placement.
  if (base.x != 0 || base.y != 0 || base.z != 0) {
    DxfInsertTransform t;
    t.translation = {-base.x, -base.y, -base.z};
    DxfPrimitives moved;
    TransformDxfPrimitives(content, t, nullptr, moved);
    content = std::move(moved);
  }
  return &ctx.expandedBlocks.emplace(name, std::move(content)).first->second;
}

// p must not be the target itself, because inserting a vector's own range into it is undefined.
void AppendDxfPrimitives(const DxfPrimitives& p, DxfParseState& state) {
  DxfPrimitives& t = *state.target;
  AppendAll(t.lines, p.lines);
  AppendAll(t.polylines, p.polylines);
  AppendAll(t.circles, p.circles);
  AppendAll(t.arcs, p.arcs);
  AppendAll(t.points, p.points);
  AppendAll(t.texts, p.texts);
}

void EmitDxfFlatEntity(DxfFlatEntity& flat, DxfParseState& state) {
  DxfModel& model = *state.context->model;
  if (flat.unsupported) {
    ++model.unsupportedCount;
    ++model.skipped[flat.kind];
    return;
  }
  // Both codes are counted before the drawn test, so an entity that yields no geometry still shows
  // up in the report.
  if (!flat.skipCode.empty()) ++model.skipped[flat.skipCode];
  if (!flat.approxCode.empty()) ++model.approximated[flat.approxCode];
  if (!flat.drawn) return;
  if (!flat.isBlockReference) {
    AppendDxfPrimitives(flat, state);
    return;
  }
  if (state.insertCounter) ++*state.insertCounter;
  // A block that exists but could not be expanded gives a null content and is counted as missing.
  // BLOCK_EMPTY needs both an entry and an expanded result.
  bool exists = state.context->blockRanges.count(flat.blockName) != 0;
  const DxfPrimitives* content = ExpandDxfBlock(*state.context, flat.blockName, state.depth);
  DxfEntityCommon ref = flat.common;
  ref.layer = flat.refLayer;
  ref.color = flat.refColor;
  bool none = content == nullptr || content->empty();
  if (flat.reportMissingBlock && none) {
    ++model.skipped[content != nullptr && exists ? "BLOCK_EMPTY" : "BLOCK_MISSING"];
    return;
  }
  double r = flat.rotation * M_PI / 180.0;
  // A reference without content places one marker point for each copy, so it counts as 1.
  // Otherwise a large grid of empty references would get past the limits.
  long long perCopy = none ? 1 : static_cast<long long>(content->PrimitiveCount());
  long long placed = 0;
  for (int i = 0; i < flat.rows; ++i) {
    for (int j = 0; j < flat.columns; ++j) {
      // The total is tested before the copy is made. At 300000 primitives a copy, the sixth
      // reaches 1800000 and is drawn, while the seventh would reach 2100000 and ends the
      // reference.
      placed += perCopy;
      if (placed > kMaxPlacedPrimitives) {
        std::fprintf(stderr,
                     "WARNING entity=INSERT block=%s reason=its copies would place more than %lld primitives: "
                     "%lld of %lld copies drawn\n",
                     flat.blockName.c_str(), kMaxPlacedPrimitives, static_cast<long long>(i) * flat.columns + j,
                     static_cast<long long>(flat.rows) * flat.columns);
        return;
      }
      // Blocks expanded (nested references) and the drawing have a budget each, so
      // that blocks nobody draws cannot use up the drawing's.
      DxfReadContext& ctx = *state.context;
      const bool inBlock = state.depth > 0;
      long long& used = inBlock ? ctx.placedInBlocks : ctx.placedInDrawing;
      if (used + perCopy > ctx.limits.placedThroughReferences) {
        // The notice is printed once for each of the two budgets, however many references run into
        // it.
        if (!ctx.overBudgetNoticed[inBlock])
          std::fprintf(stderr,
                       "WARNING entity=INSERT block=%s reason=block references would place more than %lld "
                       "primitives %s: this and later copies left out\n",
                       flat.blockName.c_str(), ctx.limits.placedThroughReferences,
                       inBlock ? "in the blocks" : "in the drawing");
        ctx.overBudgetNoticed[inBlock] = true;
        return;
      }
      used += perCopy;
      DxfInsertTransform t;
      t.scale = flat.scale;
      t.rotation = flat.rotation;
      t.frame = flat.frame;
      // The grid turns with the reference: at rotation 90 and column spacing 10, the second column
      // lies 10 up in y instead of 10 along x. The spacing is not multiplied by the scale.
      double ox = j * flat.columnSpacing, oy = i * flat.rowSpacing;
      t.translation = {flat.insertion.x + std::cos(r) * ox - std::sin(r) * oy,
                       flat.insertion.y + std::sin(r) * ox + std::cos(r) * oy, flat.insertion.z};
      DxfPrimitives copy;
      if (none) {
        DxfPoint marker;
        marker.layer = flat.refLayer;
        marker.color = flat.refColor;
        marker.position = TransformDxfPoint(t, {0, 0, 0});
        copy.points.push_back(std::move(marker));
      } else {
        TransformDxfPrimitives(*content, t, &ref, copy);
        // Finite content under a finite but huge placement can still overflow.
        if (!IsFiniteDxfPrimitives(copy)) {
          ++model.skipped[kDxfNonFiniteCode];
          // The remaining copies are given up as well, while those already appended stay in the
          // target.
          return;
        }
      }
      AppendDxfPrimitives(copy, state);
    }
  }
}

// The order is scale, rotate, translate, then the frame, because the insertion point is given in
// the frame's own coordinates. With scale 2, rotation 90 and translation (5,0,0), the point
// (1,0,0) lands on (5,2,0).
DxfXyz TransformDxfPoint(const DxfInsertTransform& t, const DxfXyz& p) {
  double r = t.rotation * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
  double x = t.scale.x * p.x, y = t.scale.y * p.y;
  DxfXyz q{x * c - y * s + t.translation.x, x * s + y * c + t.translation.y, t.scale.z * p.z + t.translation.z};
  return Tilted(t) ? CarryThroughOcs(t.frame, q) : q;
}

// Only open values are filled in: layer "0", color 0, the BYBLOCK linetype and lineweight -2 take
// the reference's value. Linetype scales multiply instead, so 0.5 inside a reference of 2 gives 1.
// Nested references apply this once per level, innermost first.
void InheritDxfBlockProperties(DxfEntityCommon& p, const DxfEntityCommon& ref) {
  if (p.layer == "0" && !ref.layer.empty()) p.layer = ref.layer;
  if (p.color == 0) p.color = ref.color;
  if (p.linetype == "BYBLOCK" || p.linetype == "ByBlock") p.linetype = ref.linetype;
  if (p.lineweight == -2) p.lineweight = ref.lineweight;
  p.linetypeScale *= ref.linetypeScale;
  p.invisible = p.invisible || ref.invisible;
  if (p.xdata.empty()) p.xdata = ref.xdata;
}

// The loops work on copies of the elements, so the cached block content in stays unchanged for the
// next reference. A null ref moves the geometry without inheriting properties.
void TransformDxfPrimitives(const DxfPrimitives& in, const DxfInsertTransform& t, const DxfEntityCommon* ref,
                            DxfPrimitives& out) {
  double sx = t.scale.x, sy = t.scale.y;
  // Circles and arcs carried into a tilted plane are no longer parallel to XY:
  // they are sampled like those that a non-uniform scale makes elliptic.
  bool uniform = std::max(std::fabs(sx), 1.0) * 1e-9 >= std::fabs(std::fabs(sx) - std::fabs(sy)) && !Tilted(t);
  double mean = (std::fabs(sx) + std::fabs(sy)) / 2;
  auto inherit = [&](DxfEntityCommon& c) {
    if (ref) InheritDxfBlockProperties(c, *ref);
  };
  // A curve that a non-uniform scale turns into an ellipse: sampled, transformed.
  auto curve = [&](const DxfEntityCommon& src, const DxfXyz& c, double radius, double start, double sweep,
                   bool closed) {
    DxfPolyline pl;
    pl.layer = src.layer;
    pl.color = src.color;
    inherit(pl);
    std::vector<DxfXyz> pts;
    SampleArc(pts, c.x, c.y, radius, start, sweep, c.z, c.z, true);
    // The last sample of a full circle repeats the first, and the closed flag already joins them.
    if (closed) pts.pop_back();
    for (auto& p : pts) pl.vertices.push_back(TransformDxfPoint(t, p));
    pl.closed = closed;
    out.polylines.push_back(std::move(pl));
  };
  for (DxfLine l : in.lines) {
    inherit(l);
    l.start = TransformDxfPoint(t, l.start);
    l.end = TransformDxfPoint(t, l.end);
    out.lines.push_back(std::move(l));
  }
  for (DxfPolyline p : in.polylines) {
    inherit(p);
    for (auto& v : p.vertices) v = TransformDxfPoint(t, v);
    out.polylines.push_back(std::move(p));
  }
  for (DxfCircle c : in.circles) {
    if (!uniform) {
      curve(c, c.center, c.radius, 0, 2 * M_PI, true);
      continue;
    }
    inherit(c);
    c.center = TransformDxfPoint(t, c.center);
    c.radius *= mean;
    out.circles.push_back(std::move(c));
  }
  for (DxfArc a : in.arcs) {
    if (!uniform) {
      // The end angle may be smaller than the start: an arc from 350 to 10 degrees has a
      // difference of -340 and needs a positive sweep of 20.
      double sweep = RaisedAboveZero((a.endAngle - a.startAngle) * M_PI / 180.0, 2 * M_PI);
      curve(a, a.center, a.radius, a.startAngle * M_PI / 180.0, sweep, false);
      continue;
    }
    inherit(a);
    a.center = TransformDxfPoint(t, a.center);
    a.radius *= mean;
    // A mirror reverses the direction of travel, so start and end swap to keep the arc
    // counterclockwise. With sy negative, 0 to 90 becomes -90 to 0; with sx negative, 30 to 60
    // becomes 120 to 150. Two negative scales are a half turn and need no swap.
    double s = a.startAngle, e = a.endAngle;
    if (sx >= 0 && sy < 0) { a.startAngle = -e; a.endAngle = -s; }
    else if (sx < 0 && sy >= 0) { a.startAngle = 180 - e; a.endAngle = 180 - s; }
    else if (sx < 0 && sy < 0) { a.startAngle = s + 180; a.endAngle = e + 180; }
    a.startAngle += t.rotation;
    a.endAngle += t.rotation;
    out.arcs.push_back(std::move(a));
  }
  for (DxfPoint p : in.points) {
    inherit(p);
    p.position = TransformDxfPoint(t, p.position);
    out.points.push_back(std::move(p));
  }
  for (DxfText x : in.texts) {
    inherit(x);
    x.position = TransformDxfPoint(t, x.position);
    x.height *= mean;
    // Only the direction of the text follows the mirror; its letters are not reversed. With sx
    // negative, a rotation of 30 becomes 150.
    if (sx >= 0) x.rotation = sy < 0 ? -x.rotation : x.rotation;
    else x.rotation = sy < 0 ? x.rotation + 180 : 180 - x.rotation;
    x.rotation += t.rotation;
    if (Tilted(t)) {  // the text stays flat, turned along its direction seen in the plane
      double r = x.rotation * M_PI / 180.0;
      // This needs the final rotation in the plane, so it comes after the reference's rotation is
      // added. The direction is carried as a unit vector and its angle is taken from x and y.
      DxfXyz d = CarryThroughOcs(t.frame, {std::cos(r), std::sin(r), 0});
      x.rotation = std::atan2(d.y, d.x) * 180.0 / M_PI;
    }
    out.texts.push_back(std::move(x));
  }
}

}  // namespace lumetra::cartex
