// The built-in tools, created by the editor's command state in registry order.
#pragma once
#include <memory>
#include <vector>

class CCmdTool;
class CDwgEdit;
class CEntity;

void vdAddDrawTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);  // point, line, polyline
void vdAddEditTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);  // erase, copy, move, ...
void vdAddPropertyTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);  // 306, 5080
void vdAddJoinExplodeTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);  // 317, 318
void vdAddClipboardTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);  // 303, 304, 305
void vdAddBreakTool(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);        // 5060
void vdAddTrimExtendTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);  // 319, 320
void vdAddFilletTool(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);       // 5085
void vdAddOffsetTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);      // 336, 337
void vdAddSquaringTool(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);     // 5019
void vdAddPickTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);  // 212, 5066, 5000..5067
void vdAddUcsPickTool(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);      // 5090
void vdAddStretchTool(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);      // 5088
void vdAddSelectionTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);   // 501..505
void vdAddMeasureTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);     // 952, 953, 954
void vdAddVertexTools(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);      // 5057, 5059, 5061
// Gives every target but the source the source's colour, linetype, lineweight,
// page and layer; one undo record. 0 without a source or targets.
int vdMatchProperties(CDwgEdit* dwg, CEntity* src, const std::vector<CEntity*>& targets);
// The polyline tool's option commands (261 to 267, 297).
void vdPolylineOption(CCmdTool* t, int command);
// Keys K and keypad plus of the polyline and sketch tools; 1 when used.
int vdPolylineKey(CCmdTool* t, int vk);
// The polyline tool's last vertex (1), or 0 when it is not running or has none.
int vdPolylineLastVertex(CCmdTool* t, struct MPOINT* out);
