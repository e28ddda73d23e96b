// The engine's OpenGL drawing, through one small shim with two back ends.
// The engine issues the immediate-mode calls it was written for (begin/vertex/
// end, colour, line width, point size, stipple, viewport, clear, colour mask,
// accumulation) against the current context. Back end B draws in software into
// a BGRA buffer; vertices are window pixels (the eye passes set an orthographic
// projection of the client rectangle with y down, which this back end assumes).
// Lines follow the engine's raster rule (no last pixel), wide lines and points
// are squares of the width, polygons and quads cover the pixel centres inside.
// Back end A draws with the host's GL context (made current by the host
// before the engine draws) into a framebuffer texture; a host whose contexts do
// not share objects reads the picture back.
#pragma once

#include <cstdint>

#include "platform/glshim_types.h"

namespace gls {


struct Context;

Context* CreateSoftware(int width, int height);
// Back end A: a framebuffer in the current host GL context; null when it cannot be made.
Context* CreateHost(int width, int height);
// Back end A drawing into whatever the caller has bound in its current GL context.
Context* CreateCaller();
unsigned HostTextureOf(Context* ctx);                // the colour texture of a host context
bool IsHost(Context* ctx);
void ReadBack(Context* ctx, std::uint32_t* topDownBgra);  // width x height pixels
// A quad-buffered stereo context: back-left and back-right colour buffers.
Context* CreateSoftwareStereo(int width, int height);
bool IsStereo(Context* ctx);
enum Buffer { kBack = 0, kBackLeft = 1, kBackRight = 2 };
void DrawBuffer(int buffer);  // kBack draws into the left buffer of a stereo context
// Pixels of one buffer (kBack and kBackLeft are the same buffer).
std::uint32_t* BufferPixels(Context* ctx, int buffer, int* width, int* height);
void Destroy(Context* ctx);
void MakeCurrent(Context* ctx);  // null: no current context (calls do nothing)
Context* Current();
// Pixels of a software context (top-down BGRA); resize keeps nothing.
std::uint32_t* Pixels(Context* ctx, int* width, int* height);
void Resize(Context* ctx, int width, int height);

void Begin(int mode);
void Vertex2i(int x, int y);
void Vertex2d(double x, double y);
void End();
void Color3d(double r, double g, double b);
void Color3ub(unsigned char r, unsigned char g, unsigned char b);
void GetColor(double rgb[3]);
void LineWidth(float w);
float GetLineWidth();
void PointSize(float s);
float GetPointSize();
void Enable(int cap);
void Disable(int cap);
void LineStipple(int factor, unsigned short pattern);
void Viewport(int x, int y, int w, int h);  // GL convention: y from the bottom
void ClearColor(double r, double g, double b, double a);
void Clear(int bits);
void ColorMask(bool r, bool g, bool b, bool a);
void Accum(int op, float value);
void Flush();
void Finish();
void SwapBuffers(Context* ctx);

}  // namespace gls
