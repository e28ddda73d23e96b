// Exports of the layer window.
#include "api/api_common.h"
#include "editor/layer_window.h"

extern "C" CAD_API int CadGetLayerWndVisible(void) { return vdLayerWnd().IsOpen() ? 1 : 0; }
