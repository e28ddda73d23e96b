// The built-in tools, created by the editor's command state in registry order.
#pragma once
#include <memory>
#include <vector>

class CCmdTool;
class CDwgEdit;

void vdAddDrawTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);  // point, line, polyline
void vdAddEditTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);  // erase, copy, move, ...
// The polyline tool's option commands (261 to 267, 297).
void vdPolylineOption(CCmdTool* t, int command);
