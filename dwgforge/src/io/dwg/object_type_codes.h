/*
 * Names the built-in record types as plain 16-bit numbers, the form in which the objects writer
 * takes and stores a record's type.
 */
#pragma once
// The fixed object type codes of DWG files (classes beyond them are numbered
// by the file's class table).
#include <cstdint>

namespace dwgforge::io::dwg {

// Being unscoped, the names convert to std::uint16_t without a cast but share the namespace with
// everything else in it.
enum : std::uint16_t {
  kText = 1, kAttrib = 2, kAttdef = 3, kBlock = 4, kEndblk = 5, kSeqend = 6, kInsert = 7, kMinsert = 8,
  // Values are spelled out because the numbering has gaps, such as 9 here and 54 to 55 below.
  kVertex2D = 10, kVertex3D = 11, kVertexMesh = 12, kVertexPface = 13, kVertexPfaceFace = 14,
  kPolyline2D = 15, kPolyline3D = 16, kArc = 17, kCircle = 18, kLine = 19, kDimOrdinate = 20,
  kDimLinear = 21, kDimAligned = 22, kDimAng3Pt = 23, kDimAng2Ln = 24, kDimRadius = 25, kDimDiameter = 26,
  kPoint = 27, kFace3D = 28, kPolylinePface = 29, kPolylineMesh = 30, kSolid = 31, kTrace = 32, kShape = 33,
  kViewport = 34, kEllipse = 35, kSpline = 36, kRegion = 37, kSolid3D = 38, kBody = 39, kRay = 40,
  kXLine = 41, kDictionary = 42, kOleFrame = 43, kMText = 44, kLeader = 45, kTolerance = 46, kMLine = 47,
  // From here to kVx, each table's control code is directly followed by its record's:
  // kLayerControl 50, kLayer 51.
  kBlockControl = 48, kBlockHeader = 49, kLayerControl = 50, kLayer = 51, kStyleControl = 52, kStyle = 53,
  kLtypeControl = 56, kLtype = 57, kViewControl = 60, kView = 61, kUcsControl = 62, kUcs = 63,
  kVportControl = 64, kVport = 65, kAppidControl = 66, kAppid = 67, kDimstyleControl = 68, kDimstyle = 69,
  kVxControl = 70, kVx = 71, kGroup = 72, kMLineStyle = 73, kOle2Frame = 74, kLwPolyline = 77, kHatch = 78,
  // Both proxy codes stay below 500, where class numbers start, so they are not counted as class
  // records.
  kXRecord = 79, kPlaceholder = 80, kLayoutObject = 82, kProxyEntity = 498, kProxyObject = 499,
};

}  // namespace dwgforge::io::dwg
