// The functions over an editor's command state that need none of its members:
// the selection, picking, prompts, the host events of the tools, the input
// points and the typed values. The parts the state holds (its command line,
// grips and undo stack) reach the rest of it only through these, since the
// state's own header includes theirs. Defined with the state (cmd_tool.cpp).
#pragma once
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "db/vd_base.h"

class CCmdWnd;
class CDwgEdit;
class CEntity;

// The command line of the editor (the command state made on first use).
CCmdWnd& vdCmdLineOf(CDwgEdit* dwg);
// The needs-selection tool waiting for entities (0 for none), and its prompt id
// (0 when no tool has that id).
int vdPendingCmd(CDwgEdit* dwg);
int vdToolPromptId(CDwgEdit* dwg, int id);
// The command the repeat command runs again, and its option.
void vdSetLastCmd(CDwgEdit* dwg, int cmd, int option);
// A table command ran: the repeat command runs it again (no tool is repeated).
void vdSetLastTableCommand(CDwgEdit* dwg, int command, const char* name);
// A typed value for the running tool (ends it at step 0 or less); -1 without a tool.
int vdToolPutValue(CDwgEdit* dwg, const char* text, int code);
// Whether the running tool is the one of that id at that step.
int vdToolAtStep(CDwgEdit* dwg, int id, int step);
// The command line's cursor point as a click there would take it: snapped
// (object_snap.cpp).
MPOINT vdSnappedCursor(CDwgEdit* dwg);

// The input-point history: null empties it.
void vdPushInputPoint(CDwgEdit* dwg, const MPOINT* p);

// Selection.
int vdSelCount(CDwgEdit* dwg);
// Adds (add 1) or removes the entity; returns the selection count.
int vdSelectEntity(CDwgEdit* dwg, CEntity* ent, int add);
// Empties the selection; with notify the host's EntSelect callback hears of each entity.
int vdSelClear(CDwgEdit* dwg, int notify);

// The live entity nearest the model point within `pixels` of the view (null when
// none), of those a pick may find (with anyLayer, on every layer whatever
// select-by-layer says).
CEntity* vdPickEntity(CDwgEdit* dwg, const MPOINT& model, int pixels, bool anyLayer = false);
// What a pick may find: the live, visible entities of the current page on layers
// that are shown and not locked; only the current layer's while select-by-layer is
// on, unless anyLayer.
std::vector<CEntity*> vdPickCandidates(CDwgEdit* dwg, bool anyLayer = false);
// The pick box size setting, in pixels.
int vdPickBoxPixels();
// Of the candidates, those within `pixels` of the model point in the view, nearest
// first (or, with nearestFirst false, in the candidates' order): by their own
// distance, else by what their display record draws; with byBox, a record whose
// drawing measures nothing near the point by its box.
std::vector<std::pair<double, CEntity*>> vdPickAround(CDwgEdit* dwg, const std::vector<CEntity*>& candidates,
                                                      const MPOINT& model, int pixels, bool byBox,
                                                      bool nearestFirst = true);
// The pick of hits sorted nearest first (of equal distances in drawing order): of
// the nearest, a later one on the same layer wins a tie, one of a later layer does
// not; null when there is none. The hit (or none) becomes the engine's last pick.
CEntity* vdNearestHit(const std::vector<std::pair<double, CEntity*>>& hits);
// Adds (or removes) the entity under the point with the host's consent; returns it.
CEntity* vdSelectByPoint(CDwgEdit* dwg, const MPOINT& model, int remove);
// Entities of the current page inside the rectangle of two display points (window:
// extents inside; crossing: extents meeting it); returns the number changed.
int vdSelectByRect(CDwgEdit* dwg, const MPOINT& disp_a, const MPOINT& disp_b, int crossing, int remove);
// What a region selection does with the entities it reached (of the pick
// candidates): with Shift-adds off, remove releases the selected ones and
// otherwise the others are added; with it on, remove toggles and otherwise
// every unselected one is added. Each change asks the host, an end call closes
// the action, and the selection status follows; returns the number changed.
int vdApplyRegionSelection(CDwgEdit* dwg, const std::vector<CEntity*>& reached, int remove);
// After a selection change: while a tool waits for its selection, text 302 with
// the number changed and the selection count on the command line; the
// properties window is told in any case.
void vdShowSelStatus(CDwgEdit* dwg, int changed);
// Clears every highlight of the display and highlights the selected entities'
// records again.
void vdHighlightSelection(CDwgEdit* dwg);
// The host's text with its integer conversions (%d, %i, %u) replaced in order by
// the values; the text is never used as a format string.
std::string vdFormatInts(const char* text, std::initializer_list<int> values);

// The previous selection (entity ids): Save refuses (0) a list holding a null or
// erased entity; Get fills the entities, 0 (and none) when one no longer lives.
int vdSavePrevSelection(CDwgEdit* dwg, const std::vector<CEntity*>& ents);
int vdGetPrevSelection(CDwgEdit* dwg, std::vector<CEntity*>* out);

// Prompts: prefix + ":  " + message (formatted with the argument when it holds one
// "%s") to the host's Prompt callback; a non-empty message also starts a new
// command line. The Id form looks both texts up in the host's string table
// (ids of 0 or less are left out).
int vdShowPrompt(CDwgEdit* dwg, const char* prefix, const char* message, const char* arg);
int vdShowPromptId(CDwgEdit* dwg, int prefix_id, int message_id, const char* arg = nullptr);
// The host's status line alone (the command window is left as it is): the host
// text of the id, a single blank for ids of 0 or less.
int vdShowStatusId(CDwgEdit* dwg, int text_id);

// Host events raised by the tools and edits (callbacks by name, return channel cleared first).
void vdFireEntCreate(CDwgEdit* dwg, CEntity* ent);
int vdFireEntChange(CDwgEdit* dwg, CEntity* ent);
int vdFireEntErase(CDwgEdit* dwg, CEntity* ent);                               // nonzero: veto
int vdFireEntMove(CDwgEdit* dwg, CEntity* ent, double* dx, double* dy, double* dz);  // nonzero: veto
int vdFireEntSelect(CDwgEdit* dwg, CEntity* ent, int select, int end);         // 1: consent

// Two points coincide when each coordinate of b lies within [a - tol, a + tol].
int vdPointsNear(const MPOINT& a, const MPOINT& b, double tol);
