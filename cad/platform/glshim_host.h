// Back end A of the GL shim: the host's GL context. The engine draws in
// immediate mode into a framebuffer object whose colour texture the host shows;
// the host makes its compatibility context (sharing objects with its core
// context) current through the provider before the engine draws. Internal to
// the shim.
#pragma once

#include <cstdint>

namespace gls {

struct HostGL;

// Creates the framebuffer in the current host context; null when that fails.
HostGL* HostCreate(int width, int height);
// Draws into whatever the caller has bound in its current GL context (its own
// framebuffer, viewport and projection); nothing is bound or set here.
HostGL* HostCreateCaller();
void HostDestroy(HostGL* h);
unsigned HostTexture(const HostGL* h);
void HostBind(HostGL* h);  // framebuffer, viewport and a pixel-exact orthographic projection
// Reads the framebuffer back as top-down BGRA (the fallback when textures are not shared).
void HostRead(HostGL* h, std::uint32_t* out);

void HostBegin(int mode);
void HostVertex2d(double x, double y);
void HostEnd();
void HostColor3d(double r, double g, double b);
void HostLineWidth(float w);
void HostPointSize(float s);
float HostGetPointSize();
// Line stipple (pattern and switch) and point smoothing.
void HostCaps(bool stipple, int factor, unsigned short pattern, bool pointSmooth);
void HostViewport(int x, int y, int w, int h);
void HostClearColor(double r, double g, double b, double a);
void HostClear(int bits);
void HostColorMask(bool r, bool g, bool b, bool a);
void HostAccum(int op, float value);
void HostFlush();
void HostFinish();

}  // namespace gls
