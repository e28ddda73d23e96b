// The drawing, annotation, block, measuring and view tools of the editor's tool
// list (arcs, dimensions, texts, blocks, hatches, multilines, polygons, splines,
// rays, division, angles, notes, zoom, pan, print), and the context commands
// that the engine's popup menus send to the running tool.
#pragma once
#include <memory>
#include <vector>
#include "db/engine_context.h"

class CCmdTool;
class CDwgEdit;

void vdAddDrawingTools2(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);
// Commands 271..275 (spline) and 281..284 (multiline) for the running tool: 1 when
// used (the caller then ends the tool when its step counter is 0 or below).
int vdToolContextCommand(CDwgEdit* dwg, int command);

// Per file.
void vdAddArcTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);
void vdAddDimTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);
void vdAddTextBlockTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);
void vdAddShapeTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);
void vdAddInfoTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);
void vdAddViewTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);
int vdShapeContextCommand(CDwgEdit* dwg, int command);

