// Entity creation and shared helpers of the drawing and annotation tools. Every
// creation puts the entity on the current layer with the current properties and
// records it for undo (one record per entity, unless a vdCreateGroup is open);
// null when the layer or a needed style is missing. While a block is edited only
// the curves (arcs, circles, ellipses) join it; dimensions, leaders, centre
// marks, multilines and attribute definitions stay on their layer alone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/geom.h"
#include "db/vd_base.h"
#include "editor/cmd_tool.h"
#include "platform/win_types.h"

class CCmdTool;
class CDwgEdit;
struct vdInsertParams;
class CEntity;
class CEntArc;
class CEntDim;
class CEntLeader;
class CEntMline;
class CEntAttrib;
class CEntPolyline;
struct vdTextParams;

// The current UCS Z axis (unit length) and the current UCS id (0 for the world).
MPOINT vdUcsNormal(CDwgEdit* d);

// A circle (kind 1), arc (2) or ellipse (3) with its centre given in world
// coordinates (a zero normal is the Z axis); values out of the setters' ranges
// keep the entity's own. An arc becomes the editor's last point and direction.
CEntArc* vdNewArcFamily(CDwgEdit* d, int kind, MPOINT centre, double rx, double ry, double start, double sweep,
                        double rotation, MPOINT normal);
// Arc family; the centre is a world point, angles are in the object coordinates
// of the normal. An arc becomes the editor's last point and direction.
CEntArc* vdAddArc(CDwgEdit* d, MPOINT centre, double radius, double start, double sweep, MPOINT normal);
CEntArc* vdAddCircle(CDwgEdit* d, MPOINT centre, double radius, MPOINT normal);
CEntArc* vdAddEllipse(CDwgEdit* d, MPOINT centre, double r1, double r2, double rotation, MPOINT normal);
// Through three points in the plane of the normal; mean_z: the centre takes the
// mean elevation of the points (tilted planes), else the first point's.
CEntArc* vdAddArc3P(CDwgEdit* d, const MPOINT p[3], MPOINT normal, bool circle, bool mean_z);

// Dimensions. kind: 0 rotated, 1 aligned, 2 angular by two lines, 3 diameter,
// 4 radius, 5 angular by three points, 6 ordinate (datum from the leader); pts as
// the layer takes them. extended: a CEntDimEx from world points with no normal;
// otherwise the points are in the current object coordinates and the entity gets
// the UCS Z axis. Null without a current dimension style.
CEntDim* vdAddDim(CDwgEdit* d, int kind, const MPOINT* pts, double rotation, bool extended);
// The same with the ordinate's axis given; ordinate_x picks what an ordinate
// measures: 1 X, 0 Y, -1 chosen from the leader's extent.
CEntDim* vdNewDim(CDwgEdit* d, int kind, const MPOINT* pts, double rotation, int ordinate_x, bool extended);
// What the dimension vdAddDim would make draws, as runs of world points, from a
// temporary entity; none without a current dimension style (the angular kinds
// also need a current layer).
std::vector<std::vector<MPOINT>> vdPreviewDim(CDwgEdit* d, int kind, const MPOINT* pts, double rotation,
                                              bool extended);
// World vertices, stored as given; null without a current dimension style.
CEntLeader* vdAddLeader(CDwgEdit* d, const std::vector<MPOINT>& verts, const char* text);
// What that leader draws (arrow head included), as runs of world points, from a
// temporary entity with the current dimension style and linetype and the given
// extrusion; none without either of them or with fewer than two vertices.
std::vector<std::vector<MPOINT>> vdPreviewLeader(CDwgEdit* d, const std::vector<MPOINT>& verts,
                                                 const char* text, const MPOINT& normal);
// Two (or six) lines marking a centre given in the current object coordinates;
// 0 when the current dimension style's centre-mark size is 0.
int vdAddCenterMark(CDwgEdit* d, const MPOINT& centre, double radius);
CEntMline* vdAddMline(CDwgEdit* d, const std::vector<MPOINT>& verts, int closed);
// What that multiline draws (each element of the current style), as runs of
// world points, from a temporary entity; none with fewer than two vertices.
std::vector<std::vector<MPOINT>> vdPreviewMline(CDwgEdit* d, const std::vector<MPOINT>& verts, int closed);
// What an insert with these parameters would draw (its block's entities placed),
// as runs of world points, from a temporary insert; none without the block.
std::vector<std::vector<MPOINT>> vdPreviewInsert(CDwgEdit* d, const vdInsertParams& p);
CEntAttrib* vdAddAttdef(CDwgEdit* d, const CEntAttrib& src);

// While a group is open, entities created in the editor go into one undo record,
// pushed when the group closes (nothing when none was created).
class vdCreateGroup {
 public:
  explicit vdCreateGroup(CDwgEdit* d);
  ~vdCreateGroup();
  vdCreateGroup(const vdCreateGroup&) = delete;
  vdCreateGroup& operator=(const vdCreateGroup&) = delete;

 private:
  CDwgEdit* m_dwg;
  void (*m_prev)(CDwgEdit*, CEntity*);
};

// While it lives, entities created in the editor get no undo record of their
// own: the caller records them in a record of its edit, or not at all.
class vdCreateUnrecorded {
 public:
  vdCreateUnrecorded();
  ~vdCreateUnrecorded();
  vdCreateUnrecorded(const vdCreateUnrecorded&) = delete;
  vdCreateUnrecorded& operator=(const vdCreateUnrecorded&) = delete;

 private:
  void (*m_prev)(CDwgEdit*, CEntity*);
};

// Completes a creating tool: regeneration, the host's entity-created event, repaint.
void vdToolCreated(CCmdTool* t, CEntity* e);
// The entity nearest the tool's current point within the pick box, or null: on
// the current layer only while select-by-layer is on, unless anyLayer.
CEntity* vdToolPick(CCmdTool* t, bool anyLayer = false);
// The current colour as RGB for rubber bands (by layer: the layer's; 0: 7).
unsigned vdToolBandColor(CDwgEdit* d);
// The eye and projected views have no XOR rubber bands: a tool draws its band
// lines between model points on each repaint there (Redraw), in the given RGB.
bool vdToolEyeView(const CCmdTool* t);
// The 2D CAD window of a stereo editor (view mode 3, a GDI target): the line
// and polyline tools draw their bands there in XOR as in the plain view.
bool vdToolCad2dView(const CCmdTool* t);
void vdToolEyeLine(CCmdTool* t, const MPOINT& a, const MPOINT& b, unsigned rgb);
// A host text holding one conversion of a double ("%f", "%.2f", "%g", ...)
// filled with v as printf would; a text with any other conversions is never
// used as a format: its first one is replaced by v with up to 4 decimals.
std::string vdFormatHostDouble(const std::string& text, double v);
// A typed number ("" or junk: 0 with v unchanged).
int vdParseNumber(const char* text, double* v);
// An optional sign and digits only (a lone sign reads 0); v may be null for the check alone.
int vdParseInt(const char* text, int* v);
// A setting of the editor's settings file, and writing one.
std::string vdToolSetting(CDwgEdit* d, const char* section, const char* key, const char* def);
void vdToolWriteSetting(CDwgEdit* d, const char* section, const char* key, const char* value);
