// Both GL back ends draw the same eye picture within one pixel. Back end A
// needs a GL context: a headless Mesa context through EGL when the machine
// has one; otherwise the test is skipped.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/glshim.h"
#include "render/display.h"

#if defined(__SANITIZE_ADDRESS__)
// Allocations the Mesa driver keeps for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook by name and reads one pattern per line; a leak is ignored when a
  // pattern matches a module, function or source file in its allocation stack.
  return "leak:libEGL\nleak:libEGL_mesa\nleak:swrast_dri\nleak:libgallium\nleak:libglapi\nleak:libGLdispatch\n"
         "leak:libLLVM\nleak:libdrm\nleak:libexpat\n";
}
#endif

namespace {

// Owns the EGL context that the host back end draws with. It has to outlive the gls contexts made
// while it is current, so the test declares it first and it is destroyed last.
struct Headless {
  void* lib = nullptr;
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLContext ctx = EGL_NO_CONTEXT;
  // The cast is unchecked, so F must match the real signature of the symbol. A missing symbol
  // gives null.
  template <class F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
  }
  // Gives up at the first missing piece, which the test turns into a skip. ctx is stored before it
  // is made current, so the destructor also releases a context that could not be made current.
  bool Open() {
    lib = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    auto getProc = Fn<PFNEGLGETPROCADDRESSPROC>("eglGetProcAddress");
    auto initialize = Fn<PFNEGLINITIALIZEPROC>("eglInitialize");
    auto bindApi = Fn<PFNEGLBINDAPIPROC>("eglBindAPI");
    auto choose = Fn<PFNEGLCHOOSECONFIGPROC>("eglChooseConfig");
    auto create = Fn<PFNEGLCREATECONTEXTPROC>("eglCreateContext");
    auto makeCurrent = Fn<PFNEGLMAKECURRENTPROC>("eglMakeCurrent");
    if (!getProc || !initialize || !bindApi || !choose || !create || !makeCurrent) return false;
    // An extension function need not be exported by the library, so it is looked up through
    // eglGetProcAddress and not dlsym.
    auto platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(getProc("eglGetPlatformDisplayEXT"));
    if (!platformDisplay) return false;
    dpy = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major, minor;
    // EGL creates contexts for the bound API, which is OpenGL ES by default, so desktop OpenGL is
    // bound before the context is created.
    if (dpy == EGL_NO_DISPLAY || !initialize(dpy, &major, &minor) || !bindApi(EGL_OPENGL_API)) return false;
    const EGLint cfgAttrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig cfg;
    EGLint n = 0;
    if (!choose(dpy, cfgAttrs, &cfg, 1, &n) || n < 1) return false;
    const EGLint ctxAttrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                               EGL_NONE};
    ctx = create(dpy, cfg, EGL_NO_CONTEXT, ctxAttrs);
    // With no surfaces there is no default framebuffer to draw to, so the host back end depends on
    // framebuffer objects.
    return ctx != EGL_NO_CONTEXT && makeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
  }
  ~Headless() {
    if (ctx != EGL_NO_CONTEXT) {
      // EGL puts off destroying a context that is still current, so it is released from the thread
      // first.
      Fn<PFNEGLMAKECURRENTPROC>("eglMakeCurrent")(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      Fn<PFNEGLDESTROYCONTEXTPROC>("eglDestroyContext")(dpy, ctx);
    }
    // The display and the driver stay: the driver's own allocations live as long as the process.
  }
};

// Scales by 3, flips y and shifts x by eye: (2, 2) goes to (10, -6) for eye 0 and to (2, -6) for
// the other. z is ignored.
int Project(void*, int eye, double x, double y, double, double* ox, double* oy) {
  *ox = 3 * x + (eye == 0 ? 4 : -4);
  *oy = -3 * y;
  return 1;
}

// Builds the same drawing afresh for each call, so pictures differ only by back end. readFrom
// names the context whose pixels are read when gl draws into another one's framebuffer; it counts
// only when host is true.
std::vector<std::uint32_t> DrawEye(gls::Context* gl, bool host, gls::Context* readFrom = nullptr) {
  CDisplay d;
  d.view.SetHostProjection(&Project, nullptr, nullptr);
  d.AddPage(1, "Model", 0, 0);
  d.AddLayer(1, 7, 0, 0, 1, 1);
  const MPOINT lines[][2] = {{{2, 2, 0}, {60, 2, 0}}, {{5, 5, 0}, {40, 30, 0}}, {{50, 30, 0}, {10, 25, 0}}};
  for (const auto& l : lines) {
    d.BeginItem(1, nullptr, 1, 0, 0, 0);
    d.AddVertex(l[0].x, l[0].y, 0, 0);
    d.AddVertex(l[1].x, l[1].y, 0, 0);
    d.AddLine(0, nullptr);
  }
  d.ComputePageExtents();
  d.leftOrigin = MPOINT{100, -50, 0};
  d.leftScale = 1;
  d.SetTargetLeftEye();
  gls::MakeCurrent(gl);
  gls::ClearColor(0, 0, 0, 1);
  gls::Clear(gls::kColorBuffer);
  RECT client{0, 0, 200, 100};
  double view[4] = {0, 100, 200, 0};
  d.DrawPage(nullptr, &client, view, 1, 0, nullptr, nullptr, 1, 0, 1, nullptr);
  gls::Finish();
  std::vector<std::uint32_t> px(200 * 100);
  if (host) {
    gls::ReadBack(readFrom ? readFrom : gl, px.data());
  } else {
    int w, h;
    const std::uint32_t* p = gls::Pixels(gl, &w, &h);
    px.assign(p, p + size_t(w) * h);
  }
  // Leaves no context current, so the test makes host current again before it creates the caller
  // context.
  gls::MakeCurrent(nullptr);
  return px;
}

// Every lit pixel of one picture has a lit pixel within one pixel in the other.
int Unmatched(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  // Positions outside the picture count as unlit, so the neighbour search needs no border case.
  // The mask drops the top byte, so only the three lower ones decide.
  auto lit = [](const std::vector<std::uint32_t>& p, int x, int y) {
    return x >= 0 && y >= 0 && x < 200 && y < 100 && (p[size_t(y) * 200 + x] & 0xFFFFFF) != 0;
  };
  // Counts one way only: a pixel at (10, 6) is matched by one at (11, 7) but not by one at (12,
  // 6). Stray pixels in b go unnoticed, so callers compare both ways round.
  int missing = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      if (!lit(a, x, y)) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) near = lit(b, x + dx, y + dy);
      missing += !near;
    }
  return missing;
}

TEST(GlBackEnds, HostAndSoftwareDrawTheSameEyeWithinOnePixel) {
  Headless gl;
  if (!gl.Open()) GTEST_SKIP() << "no headless GL context on this machine";
  gls::Context* host = gls::CreateHost(200, 100);
  if (!host) GTEST_SKIP() << "no framebuffer objects in this GL context";
  gls::Context* soft = gls::CreateSoftware(200, 100);
  std::vector<std::uint32_t> a = DrawEye(host, true), b = DrawEye(soft, false);
  int litA = 0;
  for (auto p : a) litA += (p & 0xFFFFFF) != 0;
  // Two blank pictures would match each other perfectly, so the first must really show something.
  EXPECT_GT(litA, 100);
  EXPECT_EQ(Unmatched(a, b), 0);
  EXPECT_EQ(Unmatched(b, a), 0);
  // Drawing into the caller's own binding: the framebuffer and projection the
  // host set up stay as they are.
  gls::MakeCurrent(host);
  gls::Context* caller = gls::CreateCaller();
  std::vector<std::uint32_t> c = DrawEye(caller, true, host);
  EXPECT_EQ(Unmatched(c, b), 0);
  EXPECT_EQ(Unmatched(b, c), 0);
  gls::Destroy(caller);
  gls::Destroy(host);
  gls::Destroy(soft);
}

}  // namespace
