#include "app/platform/glx_stereo.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

int CountStereoFrameBufferConfigs() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 0;
  int count = 0;
  int errorBase = 0, eventBase = 0;
  if (glXQueryExtension(dpy, &errorBase, &eventBase)) {
    int n = 0;
    GLXFBConfig* configs = glXGetFBConfigs(dpy, DefaultScreen(dpy), &n);
    for (int i = 0; configs && i < n; ++i) {
      int stereo = 0, doubleBuffer = 0, drawable = 0, renderType = 0;
      glXGetFBConfigAttrib(dpy, configs[i], GLX_STEREO, &stereo);
      glXGetFBConfigAttrib(dpy, configs[i], GLX_DOUBLEBUFFER, &doubleBuffer);
      glXGetFBConfigAttrib(dpy, configs[i], GLX_DRAWABLE_TYPE, &drawable);
      glXGetFBConfigAttrib(dpy, configs[i], GLX_RENDER_TYPE, &renderType);
      if (stereo && doubleBuffer && (drawable & GLX_WINDOW_BIT) && (renderType & GLX_RGBA_BIT)) ++count;
    }
    if (configs) XFree(configs);
  }
  XCloseDisplay(dpy);
  return count;
}
