// The constants of the GL shim that its back ends share.
#pragma once

namespace gls {

enum Mode { kPoints = 0, kLines = 1, kLineLoop = 2, kLineStrip = 3, kTriangles = 4, kQuads = 7, kPolygon = 9 };
// kPointSmooth draws points as round discs of the point size.
enum Cap { kLineStipple = 1, kPointSmooth = 2 };
enum ClearBits { kColorBuffer = 1, kDepthBuffer = 2, kAccumBuffer = 4 };
enum AccumOp { kAccum = 0, kLoad = 1, kReturn = 2 };

}  // namespace gls
