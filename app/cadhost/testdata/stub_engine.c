/* A stand-in CAD engine for the binding tests: it exports a chosen subset of the
 * engine's names. Only the names matter to the binding; the few functions the
 * tests call keep the engine's signatures. */
#define EXPORT __attribute__((visibility("default")))

static int set_string_calls = 0;

EXPORT int StubSetStringCalls(void) { return set_string_calls; }
EXPORT void CadSetString(int id, const char* text) {
  (void)id;
  (void)text;
  ++set_string_calls;
}

/* The version of the interface the stand-in follows. */
#ifndef STUB_VERSION
#define STUB_VERSION 600061
#endif
EXPORT int CadGetVersion(char* out) {
  (void)out;
  return STUB_VERSION;
}

#define STUB(name) \
  EXPORT int name(void) { return 0; }

STUB(CadCreate)
STUB(CadDelete)
STUB(CadFileOpen)
STUB(CadRegen)
STUB(CadWndCreate)
STUB(CadWndResize)
STUB(CadWinPaint)
STUB(CadWinDraw)
STUB(CadWinSize)
STUB(CadViewRect)
STUB(CadGetWinRect)
STUB(CadGetExtentRect)
STUB(CadExecute)
STUB(CadGetWindow)
STUB(CadPutWindow)
STUB(CadStereoEnable)
#ifndef STUB_WITHOUT_STEREO_IS_ENABLED
STUB(CadStereoIsEnabled)
#endif

/* Group A without its first member, group D with three of its four sides,
 * group E complete, one optional entry. */
STUB(CadFileSaveAs)
STUB(CadGetExtentXmin)
STUB(CadGetExtentYmin)
STUB(CadGetExtentXmax)
STUB(CadSetHostEyeProjection)
STUB(CadSetHostEyeView)
STUB(CadUpdate)
