// Display generators of the arc, block insert, attribute, 3D face, shape, solid,
// viewport, multiline and custom entities (called by vdRegenEntity).
#pragma once
#include <cstdint>
#include <vector>

#include "db/vd_base.h"
#include "platform/win_types.h"

class CDwgEdit;
class CDisplay;
class CEntity;

// Direct (rubber-band) generation: while a scope is open the generators draw
// each primitive at once as XOR lines on wnd's plan view instead of appending
// display records, and an entity's modified flag is left as it was. Without a
// window they draw onto the drawing context's current output with its selected
// pen (a host drawing inside its paint). Scopes nest.
class vdDirectScope {
 public:
  explicit vdDirectScope(HWND wnd);
  ~vdDirectScope();
  vdDirectScope(const vdDirectScope&) = delete;
  vdDirectScope& operator=(const vdDirectScope&) = delete;

 private:
  HWND saved_;
  bool was_;
};
bool vdGenDirect();
// Direct mode drawing onto the output itself (a host's paint), neither as rubber
// lines of a window nor collected, where a filled area can be filled.
bool vdDirectFillsAreas();
// Direct mode whose rubber lines are collected as runs of model points (for a
// tool's XOR figure) instead of being drawn; with colours, the palette colour
// of each run beside it.
class vdCaptureScope {
 public:
  explicit vdCaptureScope(std::vector<std::vector<MPOINT>>* runs, std::vector<int>* colours = nullptr);
  ~vdCaptureScope();
  vdCaptureScope(const vdCaptureScope&) = delete;
  vdCaptureScope& operator=(const vdCaptureScope&) = delete;

 private:
  vdDirectScope direct_;
  std::vector<std::vector<MPOINT>>* saved_;
  std::vector<int>* savedColours_;
};

// The marker of point display flags in marker units (the size scales it): the
// paths (plus, cross or tick by flags & 15, then circle 32, square 64, triangle
// 128) and their point counts.
void vdBuildPointMarker(int flags, std::vector<MPOINT>* pts, std::vector<int>* counts);

// The curve quality setting (segments per quarter turn).
int vdCurveQuality();
// The second colour (outlines of filled areas) of the entity being generated,
// resolved like its colour.
void vdSetSecondColor(int color);
int vdSecondColor();

// The add operations of the generators, from the drawing context's vertex list:
// a display primitive in record mode, rubber lines in direct mode.
void vdEmitPolyline(CDisplay* disp, int dynZ, int closed, double width);
void vdEmitPolygon(CDisplay* disp, int dynZ);
// Loops of counts[i] vertices each; frame4: the glyph box of a character or null.
void vdEmitRings(CDisplay* disp, int dynZ, const int* counts, int rings, const MPOINT* frame4, bool filled);
// Pairs of vertices, one segment each (hatch pattern lines).
void vdEmitSegments(CDisplay* disp, int dynZ);
void vdEmitPoint(CDisplay* disp, int dynZ, CEntity* e, int mode, double size, const MPOINT* shape,
                 const int* counts, int shapes);
void vdEmitXLine(CDisplay* disp, int dynZ, CEntity* e, bool ray);

// The corners of one wide segment from a to b (start side first, then the end
// side reversed): each end is offset by half its width along the segment's
// normal, or, where a neighbour continues the line at an unchanged width, along
// the corner's bisector stretched up to the miter limit (past a stretch of 10
// the plain normal). wa, wb: the widths arriving at and leaving a and b.
void vdWideSegmentQuad(const MPOINT* prev, const MPOINT& a, const MPOINT& b, const MPOINT* next, const float wa[2],
                       const float wb[2], MPOINT out[4]);

// The point p moved by distance to the left of the travel prev -> p -> next along
// the corner's bisector, the corner stretch kept within the miter limit (past a
// stretch of 100 the plain normal of the segment from prev); a missing neighbour
// (null) moves p square to its one segment.
MPOINT vdMiterPoint(const MPOINT* prev, const MPOINT& p, const MPOINT* next, double distance);
// The neighbours of vertex i of a path (null past an open end); a closed path of
// three vertices or more wraps round at its ends. Vertices lying on vertex i in
// the plane are passed over, so a repeated vertex takes the corner of its twin.
void vdPathNeighbours(const std::vector<MPOINT>& path, size_t i, bool closed, const MPOINT** prev,
                      const MPOINT** next);
// Vertex i of a path moved so by distance between its neighbours. Multilines and
// offset copies take their corners so.
MPOINT vdPathOffsetPoint(const std::vector<MPOINT>& path, size_t i, bool closed, double distance);

// Adds a vertex through the transforms of the block references being expanded.
void vdChainVertex(CDisplay* disp, const MPOINT& p, std::uint8_t flag = 0);

// The block transforms of the references being expanded: points relative to
// base, through the row-major matrix m, moved to t (innermost pushed last).
void vdPushBlockTransform(const MPOINT& base, const double m[9], const MPOINT& t);
void vdPopBlockTransform();
bool vdInBlockTransform();

// What a block member inherits from its reference: the colour, lineweight and
// linetype in force for the reference, and the reference's layer.
struct vdRefProps {
  CEntity* ref = nullptr;
  class CLayer* layer = nullptr;
  int color = 7, color2 = 7;
  short weight = 0;
  int colorSet = 0;
  int ltype = 0;
  class CDispLayer* entLayer = nullptr;
};
vdRefProps vdCaptureRefProps(CDwgEdit* d, CDisplay* disp, CEntity* ref);
void vdRestoreRefProps(CDisplay* disp, const vdRefProps& r);
// Generates one member of drawing d with the reference's dynamic-Z flag. A
// block's member takes its properties from the reference (by layer: the member's
// layer, the reference's for the standard layer; by block: the reference's); an
// entity of an external reference's drawing (own_drawing) keeps those that drawing
// gives it as a top-level entity.
void vdGenMember(CDwgEdit* d, CDisplay* disp, const vdRefProps& r, CEntity* member, bool own_drawing = false);
// The warning box of a block whose member entry has lost its entity.
void vdWarnMissingMember(CDwgEdit* d, int message_id, const char* block_name);

void vdRegenArc(CDwgEdit* d, CDisplay* disp, CEntity* e);
// The block's members (or the referenced drawing) once per array cell, then the
// attributes. A block met again inside its own members is cut with an error.
void vdRegenInsert(CDwgEdit* d, CDisplay* disp, CEntity* e);
// The attribute display mode of a drawing: 0 none, 1 those not invisible, 2 all
// (attributes on layers that are off are never shown); the setter ignores others.
int vdGetAttribMode(const CDwgEdit* d);
void vdSetAttribMode(CDwgEdit* d, int mode);
void vdRegenAttrib(CDwgEdit* d, CDisplay* disp, CEntity* e);
// An attribute of a block reference as a text: an empty, "0" or "0.0" value
// shows the reference's insertion height ("%.3f"); by block takes r's values.
void vdRegenInsertAttrib(CDwgEdit* d, CDisplay* disp, const vdRefProps& r, class CEntAttrib* a);
void vdRegenFace3D(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenSolid(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenShape(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenVport(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenMline(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenCustom(CDwgEdit* d, CDisplay* disp, CEntity* e);
