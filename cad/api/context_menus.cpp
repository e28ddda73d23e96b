// Exports of the context menus.
#include "api/api_common.h"
#include "editor/context_menus.h"

extern "C" {

CAD_API int CadMenuAdd(int menu, const char* text, int command) { return vdMenuAppend(menu, text, command); }
CAD_API void CadMenuClear(int menu) { vdMenuClear(menu); }

}  // extern "C"
