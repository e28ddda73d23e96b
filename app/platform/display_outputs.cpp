/*
 * Lists the monitors in use on the X server with their position, size, refresh rate, EDID bytes,
 * connector type and adapter name. ReadDisplayOutputs opens its own connection for each call,
 * walks the RandR outputs and fills one entry for each that has a CRTC, calling the property and
 * adapter helpers on the way. X errors are ignored for the whole call, so trouble shows as an
 * empty field or a shorter list and not as an error.
 */
#include "app/platform/display_outputs.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <memory>

// The rate is the pixel clock divided by the pixels of a whole frame, blanking included: 148500000
// / (2200 * 1125) = 60. Double scan draws each line twice, and an interlaced field holds half the
// lines. Zero totals give 0 instead of a division by zero.
int32_t RefreshRateHz(uint64_t dotClock, uint32_t hTotal, uint32_t vTotal, bool doubleScan, bool interlaced) {
  double lines = static_cast<double>(vTotal);
  if (doubleScan) lines *= 2;
  if (interlaced) lines /= 2;
  if (hTotal == 0 || lines <= 0) return 0;
  return static_cast<int32_t>(std::lround(static_cast<double>(dotClock) / (hTotal * lines)));
}

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// An output that vanishes while it is read raises an X error; the default
// handler would end the program, so errors only end that output's reading.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib has one error handler for the whole process, not one for each connection, so the previous
// one is put back when the guard ends.
class ErrorGuard {
 public:
  ErrorGuard() : previous_(XSetErrorHandler(IgnoreXError)) {}
  ~ErrorGuard() { XSetErrorHandler(previous_); }

 private:
  int (*previous_)(Display*, XErrorEvent*);
};

// The property `name` of an output, at most `units` 32-bit units of it, handed
// to `use` (its type, format, item count and data) while it is held; `use` is
// not called when the output has no such property.
template <class Use>
void WithOutputProperty(Display* dpy, RROutput output, const char* name, long units, const Use& use) {
  // True asks only for an atom that already exists; a name unknown to the server cannot be a
  // property of the output.
  Atom atom = XInternAtom(dpy, name, True);
  if (atom == None) return;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XRRGetOutputProperty(dpy, output, atom, 0, units, False, False, AnyPropertyType, &type, &format, &count,
                           &remaining, &data) == Success &&
      data) {
    // The data is freed right after this call, so `use` has to copy what it wants to keep.
    use(type, format, count, data);
    XFree(data);
  }
}

std::vector<uint8_t> ReadByteProperty(Display* dpy, RROutput output, const char* name) {
  std::vector<uint8_t> bytes;
  // 256 units of 32 bits are 1024 bytes, room for eight EDID blocks of 128 bytes.
  WithOutputProperty(dpy, output, name, 256,
                     [&](Atom type, int format, unsigned long count, const unsigned char* data) {
                       if (type == XA_INTEGER && format == 8) bytes.assign(data, data + count);
                     });
  return bytes;
}

std::string ReadAtomProperty(Display* dpy, RROutput output, const char* name) {
  std::string text;
  WithOutputProperty(dpy, output, name, 1, [&](Atom type, int format, unsigned long count, const unsigned char* data) {
    if (type == XA_ATOM && format == 32 && count == 1) {
      // Xlib delivers 32-bit items as an array of long, which is 8 bytes wide on 64-bit Linux, so
      // the data is read through a long pointer.
      char* atomName = XGetAtomName(dpy, static_cast<Atom>(reinterpret_cast<const long*>(data)[0]));
      if (atomName) {
        text = atomName;
        XFree(atomName);
      }
    }
  });
  return text;
}

// The provider (adapter) name of every CRTC, where RandR 1.4 reports providers.
std::string AdapterOfCrtc(Display* dpy, XRRScreenResources* res, RRCrtc crtc) {
  int major = 0, minor = 0;
  if (!XRRQueryVersion(dpy, &major, &minor) || major < 1 || (major == 1 && minor < 4)) return {};
  std::string name;
  XRRProviderResources* providers = XRRGetProviderResources(dpy, DefaultRootWindow(dpy));
  if (!providers) return name;
  // The search ends at the first named provider that lists the CRTC.
  for (int p = 0; p < providers->nproviders && name.empty(); ++p) {
    XRRProviderInfo* info = XRRGetProviderInfo(dpy, res, providers->providers[p]);
    if (!info) continue;
    for (int c = 0; c < info->ncrtcs; ++c) {
      if (info->crtcs[c] == crtc && info->name) {
        name = info->name;
        break;
      }
    }
    XRRFreeProviderInfo(info);
  }
  XRRFreeProviderResources(providers);
  return name;
}

}  // namespace

std::vector<DisplayOutput> ReadDisplayOutputs() {
  std::vector<DisplayOutput> outputs;
  const ErrorGuard guard;  // outlives the connection, so late errors are caught too
  // A null name makes Xlib use the DISPLAY variable.
  std::unique_ptr<Display, DisplayCloser> dpy(XOpenDisplay(nullptr));
  if (!dpy) return outputs;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(dpy.get(), &eventBase, &errorBase) || !XRRQueryVersion(dpy.get(), &major, &minor) ||
      (major == 1 && minor < 2)) {
    return outputs;
  }
  Window root = DefaultRootWindow(dpy.get());
  // This variant returns what the server already knows and does not probe the monitors again,
  // which can be slow.
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy.get(), root);
  if (!res) return outputs;
  const RROutput primary = XRRGetOutputPrimary(dpy.get(), root);
  for (int i = 0; i < res->noutput; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(dpy.get(), res, res->outputs[i]);
    if (!info) continue;
    // A connected monitor without a CRTC is switched off and has no position or mode, so it is
    // left out.
    if (info->connection == RR_Connected && info->crtc != None) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy.get(), res, info->crtc);
      if (crtc) {
        DisplayOutput out;
        out.name.assign(info->name, static_cast<size_t>(info->nameLen));
        out.crtc = info->crtc;
        out.x = crtc->x;
        out.y = crtc->y;
        out.width = static_cast<int32_t>(crtc->width);
        out.height = static_cast<int32_t>(crtc->height);
        // The CRTC names its mode only by id; the timings have to be looked up in the screen's
        // mode table.
        for (int m = 0; m < res->nmode; ++m) {
          const XRRModeInfo& mode = res->modes[m];
          if (mode.id != crtc->mode) continue;
          out.refreshHz = RefreshRateHz(mode.dotClock, mode.hTotal, mode.vTotal,
                                        (mode.modeFlags & RR_DoubleScan) != 0, (mode.modeFlags & RR_Interlace) != 0);
        }
        out.primary = res->outputs[i] == primary;
        out.edid = ReadByteProperty(dpy.get(), res->outputs[i], "EDID");
        out.connectorType = ReadAtomProperty(dpy.get(), res->outputs[i], "ConnectorType");
        out.adapter = AdapterOfCrtc(dpy.get(), res, info->crtc);
        outputs.push_back(std::move(out));
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(info);
  }
  // Freed last, because the loop reads the output ids and the mode table from it.
  XRRFreeScreenResources(res);
  return outputs;
}
