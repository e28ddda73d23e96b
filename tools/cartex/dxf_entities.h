// Entities of cartex's DXF reader: the group accumulator of one entity, its
// flattening into primitives, and the block expansion that places them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/cartex/dxf_model.h"
#include "tools/cartex/dxf_reader.h"

namespace lumetra::cartex {

struct DxfEntityFields {
  const DxfHeader* header = nullptr;
  std::string kind;
  std::string handle;  // group 5, for messages
  std::string layer = "0";
  std::string name;
  bool hasName = false;  // only the first group 2 names the block
  int32_t color = 256;
  std::string linetype;
  double linetypeScale = 1.0;
  int32_t lineweight = -1;
  bool invisible = false;
  bool paperSpace = false;
  std::vector<DxfXdataApp> xdata;
  std::string subclass;
  bool inEmbeddedObject = false;
  DxfXyz point;
  bool hasPointX = false, hasPointY = false, hasPointZ = false;
  DxfXyz point2;
  bool hasPoint2X = false, hasPoint2Y = false, hasPoint2Z = false;
  double real40 = 0;
  double textHeight = 0;
  bool hasTextHeight = false;
  double startAngle = 0, rotation = 0, endAngle = 0, elevation = 0;
  double scaleX = 1, scaleY = 1, scaleZ = 1;
  double columnSpacing = 0, rowSpacing = 0;
  int32_t flags = 0, int71 = 0, int72 = 0, int73 = 0, int74 = 0;
  DxfXyz extrusion{0, 0, 1};
  std::string text, textMore;
  bool inVertex = false;
  DxfXyz vertexPoint;
  bool hasVertexX = false, hasVertexY = false, hasVertexZ = false;
  double vertexBulge = 0;
  int32_t vertexFlags = 0;
  std::array<int32_t, 4> faceIndices{0, 0, 0, 0};
  std::vector<DxfXyz> lwVertices;
  std::vector<double> lwBulges;
  std::vector<DxfXyz> vertices;
  std::vector<double> bulges;
  std::vector<std::vector<int32_t>> faces;
  std::vector<DxfPair> rawPairs;
  bool keepRawPairs = false;
};

struct DxfOcs {
  bool plain = true;
  bool mirrored = false;
  DxfXyz xAxis{1, 0, 0}, yAxis{0, 1, 0}, zAxis{0, 0, 1};
};

struct DxfFlatEntity : DxfPrimitives {
  bool drawn = false;
  bool unsupported = false;
  bool isBlockReference = false;
  bool reportMissingBlock = false;
  std::string kind;
  std::string skipCode;
  std::string approxCode;
  std::string blockName;
  std::string refLayer;
  int32_t refColor = 256;
  DxfXyz insertion;
  DxfXyz scale{1, 1, 1};
  double rotation = 0;
  int32_t columns = 1, rows = 1;
  double columnSpacing = 0, rowSpacing = 0;
  // A reference whose extrusion is tilted: insertion, rotation and grid are in this
  // plane, and the placed block is carried into it.
  DxfOcs frame;
  DxfEntityCommon common;
};

struct DxfInsertTransform {
  DxfXyz translation;
  DxfXyz scale{1, 1, 1};
  double rotation = 0;  // degrees
  DxfOcs frame;  // applied last; only a tilted (neither plain nor mirrored) frame is used
};

struct DxfReadContext {
  const DxfPairs* pairs = nullptr;
  const DxfHeader* header = nullptr;
  DxfModel* model = nullptr;
  std::unordered_map<std::string, DxfRange> blockRanges;
  std::vector<std::string> blockOrder;  // file order of first definition, for the pre-expansion
  std::unordered_map<std::string, DxfXyz> blockBases;
  std::map<std::string, std::string> xrefPaths;
  std::unordered_map<std::string, DxfPrimitives> expandedBlocks;
  std::unordered_set<std::string> blocksInProgress;
  DxfReadLimits limits;
  long long placedInBlocks = 0, placedInDrawing = 0;  // each held to the limit
  bool overBudgetNoticed[2] = {false, false};
};

struct DxfParseState {
  const DxfPairs* pairs = nullptr;
  DxfReadContext* context = nullptr;
  const DxfHeader* header = nullptr;
  int depth = 0;
  DxfPrimitives* target = nullptr;
  int32_t* insertCounter = nullptr;
  const DxfProgressFn* progress = nullptr;
};

// Entity loop and group reader. The loop takes the pairs one at a time, so that an
// entity section can stream from the file; each entity is flattened and emitted
// when the next one begins, and the last one by Finish.
class DxfEntityLoop {
 public:
  explicit DxfEntityLoop(DxfParseState& state);
  void Feed(int32_t code, const std::string& value);
  void Finish();

 private:
  DxfParseState& state_;
  DxfEntityFields fields_;
};
void ReadDxfEntities(DxfParseState& state, size_t begin, size_t end);
void ReadDxfEntityGroup(DxfEntityFields& f, int32_t code, const std::string& value);
void ResetDxfEntityFields(DxfEntityFields& f);
bool IsDxfComplexKind(const std::string& kind);
void AddDxfPolyfaceFace(DxfEntityFields& f);
void FlushLwVertex(DxfEntityFields& f);
void FlushPolylineVertex(DxfEntityFields& f);

// Flattening. An entity with a coordinate, size, angle or parameter that is not a
// finite number draws nothing: it is counted under this code, with a notice.
inline constexpr const char* kDxfNonFiniteCode = "NON_FINITE_VALUE";
bool IsFiniteDxfPrimitives(const DxfPrimitives& primitives);
bool AllFiniteDxfReals(const std::vector<double>& values);
// The warning for an entity left out for such a value (the first few are named).
void NoticeNonFiniteDxfEntity(const std::string& kind, const std::string& handle, const std::string& layer);
DxfFlatEntity FlattenEntity(DxfEntityFields& f);
DxfFlatEntity FlattenByKind(DxfEntityFields& f);
DxfOcs MakeDxfOcs(const DxfXyz& extrusion);
DxfXyz CarryThroughOcs(const DxfOcs& ocs, const DxfXyz& p);
void EmitPolyline(DxfFlatEntity& flat, std::vector<DxfXyz> points, bool closed, bool dedupe);
bool IsSkippedKind(const std::string& kind);
std::string MtextToPlain(const std::string& text);

// The closed arrowhead at a leader's first vertex, as a closed outline: tip at the
// vertex, one arrow size long back along the first segment (towards `next`), a
// third of that wide, in the plane of `normal`. None when the segment is shorter
// than `shortestSegment` arrow sizes.
void AddLeaderArrowhead(DxfFlatEntity& flat, const DxfXyz& tip, const DxfXyz& next, double size, DxfXyz normal,
                        double shortestSegment);

// Complex kinds.
DxfFlatEntity FlattenHatch(const DxfEntityFields& f, DxfFlatEntity flat, const DxfOcs& ocs);
DxfFlatEntity FlattenLeader(const DxfEntityFields& f, DxfFlatEntity flat);
DxfFlatEntity FlattenMultiLeader(const DxfEntityFields& f, DxfFlatEntity flat);
DxfFlatEntity FlattenTolerance(const DxfEntityFields& f, DxfFlatEntity flat);
DxfFlatEntity FlattenTable(const DxfEntityFields& f, DxfFlatEntity flat);
DxfFlatEntity FlattenEllipse(const DxfEntityFields& f, DxfFlatEntity flat);
DxfFlatEntity FlattenSpline(const DxfEntityFields& f, DxfFlatEntity flat);
DxfFlatEntity FlattenMline(const DxfEntityFields& f, DxfFlatEntity flat);
DxfFlatEntity FlattenSolidOutline(const DxfEntityFields& f, DxfFlatEntity flat, const DxfOcs& ocs);
DxfFlatEntity FlattenMesh(const DxfEntityFields& f, DxfFlatEntity flat);
DxfFlatEntity FlattenPolyface(const DxfEntityFields& f, DxfFlatEntity flat);
DxfFlatEntity FlattenPolygonMesh(const DxfEntityFields& f, DxfFlatEntity flat);
DxfFlatEntity FlattenRegion(const DxfEntityFields& f, DxfFlatEntity flat);

// Blocks.
void IndexDxfBlocks(const DxfPairs& pairs, DxfRange range, DxfReadContext& context);
const DxfPrimitives* ExpandDxfBlock(DxfReadContext& context, const std::string& name, int depth);
void EmitDxfFlatEntity(DxfFlatEntity& flat, DxfParseState& state);
void TransformDxfPrimitives(const DxfPrimitives& content, const DxfInsertTransform& t,
                            const DxfEntityCommon* reference, DxfPrimitives& result);
DxfXyz TransformDxfPoint(const DxfInsertTransform& t, const DxfXyz& p);
void InheritDxfBlockProperties(DxfEntityCommon& primitive, const DxfEntityCommon& reference);
void AppendDxfPrimitives(const DxfPrimitives& primitives, DxfParseState& state);

}  // namespace lumetra::cartex
