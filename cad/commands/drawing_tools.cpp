/*
 * Passes one drawing and one list through the per-file adders in a fixed order.
 */
#include "commands/drawing_tools.h"

#include "editor/cmd_tool.h"

void vdAddDrawingTools2(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  vdAddArcTools(d, out);
  vdAddDimTools(d, out);
  vdAddTextBlockTools(d, out);
  vdAddShapeTools(d, out);
  vdAddInfoTools(d, out);
  vdAddViewTools(d, out);
}

// The shape tools' answer goes back unchanged.
int vdToolContextCommand(CDwgEdit* d, int command) { return vdShapeContextCommand(d, command); }
