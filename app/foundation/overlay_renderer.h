#pragma once
// A small OpenGL 3.3 renderer of flat shapes drawn straight into the bound
// framebuffer, outside the interface library's draw lists: rectangles (solid or
// textured), thick lines, discs and rings, the floating mark and short texts in
// a built-in stroke font. Every call is complete in itself: it sets the state it
// needs, uploads its vertices and draws at once. Failures draw nothing.
//
// W and H are the size in pixels of the surface drawn into (the window's
// framebuffer or a render target); the viewport becomes (0, 0, W, H).
// Rectangles are PixelRects (top-left origin, y down); points of lines, discs,
// marks and texts have their origin at the bottom-left corner, y up. Colours
// are red, green, blue, alpha in 0..1.
//
// After any call the depth test, the scissor test and blending are off, and the
// renderer's program, vertex array and buffer stay bound. Use it on the thread
// on which the context is current.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/foundation/pixel_rect.h"

struct GLFWwindow;

// The floating mark's look.
enum class MarkStyle : int32_t { Point = 0, PointCross = 1, PointX = 2, Cross = 3, X = 4 };

// Clip-space position and texture coordinate.
struct OverlayVertex {
  float x, y, u, v;
};

// Builds the current context's shader program once; false when it cannot (then
// nothing is drawn; after a missing OpenGL function, never again).
bool EnsureOverlayProgram();

// Drops the renderer's objects of the window's context; call with that context
// current before the window is destroyed, so a later window cannot inherit them.
void ReleaseOverlayContext(GLFWwindow* window);

// The clip rectangle of DrawOverlayQuad (and its wrappers): set when given and
// not empty, cleared otherwise.
void SetOverlayClip(const std::optional<PixelRect>& rect);

// One rectangle. (uLeft, vBottom, uRight, vTop) is the texture rectangle;
// flipV swaps vBottom and vTop. With blend, a texture is blended premultiplied
// (texels below alpha 0.05 dropped, the rest scaled by alpha) and a colour by
// its alpha. Texels darker than discardBelowLuma (Rec. 601) are dropped; a
// negative threshold switches that test off.
void DrawOverlayQuad(const PixelRect& rect, int32_t W, int32_t H, uint32_t texture, bool flipV, bool blend,
                     bool useTexture, float red, float green, float blue, float alpha, float uLeft, float vBottom,
                     float uRight, float vTop, float discardBelowLuma);

// An opaque rectangle (alpha has no effect).
void DrawSolidRect(const PixelRect& rect, int32_t W, int32_t H, float red, float green, float blue, float alpha);

// A texture drawn into rect; nothing for texture 0. opacity is clamped to 0..1
// and acts only with blend.
void DrawTextureRect(uint32_t texture, const PixelRect& rect, int32_t W, int32_t H, float uLeft, float vBottom,
                     float uRight, float vTop, bool blend, float opacity);

// A render target's whole colour texture drawn into rect.
void DrawRenderTarget(uint32_t texture, const PixelRect& rect, int32_t W, int32_t H, bool flipV, bool blend);

// Vertices in one colour as GL_TRIANGLES or GL_TRIANGLE_STRIP (mode), clipped
// to clip when given and not empty. additive: one-one blending; else
// alphaBlend: blending by alpha; else opaque.
void DrawOverlayTriangles(const std::vector<OverlayVertex>& vertices, int32_t W, int32_t H, uint32_t mode,
                          const std::optional<PixelRect>& clip, float red, float green, float blue, float alpha,
                          bool additive, bool alphaBlend);

// A segment of the given width with square ends at the end points: opaque, or
// with alphaBlend blended by its alpha.
void DrawThickLine(int32_t W, int32_t H, float x0, float y0, float x1, float y1, float width, float red,
                   float green, float blue, float alpha, const std::optional<PixelRect>& clip,
                   bool alphaBlend = false);

// A filled disc, or with ring a ring of lineWidth, around (cx, cy); the shape
// is scaled by sx and sy (0 or less: 1); radii below 1 are drawn as 1. Opaque
// unless additive (one-one) or alphaBlend (by its alpha).
void DrawDisc(int32_t W, int32_t H, float cx, float cy, float radius, float lineWidth, bool ring, float sx, float sy,
              float red, float green, float blue, float alpha, const std::optional<PixelRect>& clip, bool additive,
              bool alphaBlend = false);

// The floating mark at (x, y): a dot (Point, PointCross, PointX with a dot
// radius) and arms (a cross or an X, at least 2 pixels long, 1 wide).
void DrawFloatingMark(int32_t W, int32_t H, float x, float y, MarkStyle style, float dotRadius, float armLength,
                      float lineWidth, bool ring, float sx, float sy, float red, float green, float blue, float alpha,
                      const std::optional<PixelRect>& clip, bool additive);

// A text in the stroke font ('-', '.', digits, ':', and the letters C S U V W
// X Y Z in either case) whose baseline starts at (x, y); size is the glyph
// height in pixels (nothing at 1 or less).
void DrawStrokeText(int32_t W, int32_t H, float x, float y, float size, float sx, float sy, float thickness,
                    float red, float green, float blue, float alpha, const char* text,
                    const std::optional<PixelRect>& clip);

// The width DrawStrokeText advances over the text: 0.45 size for '.' and ':',
// 0.92 size for every other byte, times sx.
float StrokeTextWidth(float size, float sx, const char* text);
