#pragma once
// The interface's pixels that a later opaque fill covers anyway.
//
// Every frame the whole interface is drawn from the bottom window up: window
// backgrounds, the plan's canvas, its pictures and overlays, and the floating
// windows over them. A pixel under an opaque fill drawn later (a window's
// background, a canvas filled with its colour) ends with that fill's colour
// whatever was drawn there before, so the earlier draws need not shade it.
// With a software renderer, which pays for every shaded pixel, that is a
// good part of a frame.
//
// `HiddenPixelPlan` finds the opaque fills of the draw data (convex solid
// polygons of the font atlas's white pixel with opaque colours) and, for each
// earlier command, the scissor rectangles that leave out the largest of them.
// `RenderUiDrawData` draws the frame with those commands. The picture is the
// same pixel for pixel: the left-out pixels are exactly those painted over
// with an opaque colour later in the same frame.
//
// An opaque fill of one colour ends, inside its rectangle, with exactly that
// colour (the white pixel times the colour, blended at full opacity), which a
// scissored clear writes far more cheaply than shading the triangles. Where
// asked, the plan splits the fill's command after the fill, leaves the
// rectangle out of what comes before and clears it right there.
#include <imgui.h>

#include <vector>

namespace lumetra::platform {

// A rectangle of whole framebuffer pixels, [x0, x1) x [y0, y1), y downwards.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  long long Area() const { return Empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
};

// `a` without `b`: at most four disjoint rectangles (above, below, left,
// right of `b`), appended to `out`. `a` itself when they do not meet.
void SubtractRect(const PixelRect& a, const PixelRect& b, std::vector<PixelRect>& out);

// The largest axis-aligned rectangle of whole pixels found inside the convex
// polygon `points` (in pixels) with every pixel at least `margin` pixels from
// its edges, by shrinking the polygon's bounding box; empty when the polygon
// is not convex or too small.
PixelRect InscribedRect(const std::vector<ImVec2>& points, float margin = 1.0f);

struct HiddenPixelOptions {
  // The font atlas and the coordinates of its white pixel: solid fills sample it.
  ImTextureID fontTexture = nullptr;
  ImVec2 whitePixel;
  // An opaque fill smaller than this is not looked at.
  long long smallestCover = 4096;
  // A command keeps at most this many scissor rectangles (each draws its
  // triangles once more).
  int maxPieces = 8;
  // A part of few triangles (a window's background and border) may keep more,
  // up to maxSmallPieces, while its indices over all its pieces stay within
  // maxRedrawnIndices: drawing those again costs less than shading the pixels
  // that the extra rectangles leave out.
  int maxSmallPieces = 16;
  long long maxRedrawnIndices = 1536;
  // Opaque fills of one colour are cleared to it rather than shaded.
  bool clearFills = false;
};

// A rectangle of the framebuffer cleared to an opaque colour, in the order of
// the commands (OpenGL's scissor box: from the bottom row up).
struct FillClear {
  int x = 0, y = 0, width = 0, height = 0;
  float colour[4] = {0, 0, 0, 1};
};

// Per draw list, the commands to draw in its place (same triangles, with the
// scissor rectangles that leave out what later fills cover; with clearFills,
// a fill's command split after it and followed by a callback command whose
// UserCallbackData is the position of its clear in `clears`). `usable` is false
// when the draw data is not in whole framebuffer pixels (a framebuffer scale
// other than 1 or a fractional display position): it is then drawn as it is.
struct HiddenPixelPlan {
  bool usable = false;
  std::vector<std::vector<ImDrawCmd>> commands;
  long long pixelsLeftOut = 0;  // scissor area taken off the commands
  std::vector<FillClear> clears;
};

// The callback of a clear command: clears `clears[UserCallbackData]` of the
// plan being drawn by RenderUiDrawData.
void ClearFillCallback(const ImDrawList* list, const ImDrawCmd* cmd);

HiddenPixelPlan PlanHiddenPixels(const ImDrawData& data, const HiddenPixelOptions& options);

// Draws the frame through the OpenGL 3 back end like
// ImGui_ImplOpenGL3_RenderDrawData, leaving out the hidden pixels and, with
// clearFills, clearing the opaque fills of one colour.
void RenderUiDrawData(ImDrawData* data, bool clearFills = true);

}  // namespace lumetra::platform
