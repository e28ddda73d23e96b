// CDwgEdit: the editor of one drawing. On the drawing's data (CDrawingData: the nine
// record tables, through the layers every entity) it keeps the current properties,
// and opens and saves drawings.
// Works without any window. A converter builds a drawing like this:
//   CDwgEdit d(0);
//   CLayer* roads = d.AddLayerNamed("Roads", 3, kVdIdContinuous, 35);
//   d.layers()->SetCurrent(roads);
//   d.AddLine({0, 0, 0}, {10, 0, 0});
//   d.FileSaveAs("out.vec");            // 1 on success; the file appears complete or not at all
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/drawing_data.h"
#include "db/vd_base.h"
#include "db/ent_text.h"
#include "db/engine_context.h"

class CVecStream;
class CEntLine;
class CEntPolyline;
class CEntPoint;
class CEntText;
class CEntInsBlock;
class CCmdTool;
class CDisplay;
struct vdVertex;
struct vdFace;

// Parameters of a block insert (the insert tool's record; defaults by vdInitInsertParams).
struct vdInsertParams {
  uint32_t block_id = 0;
  uint8_t point_typed = 0;
  MPOINT point{};
  uint8_t scale_typed = 1;
  double scale_x = 1, scale_y = 1, scale_z = 1;
  uint8_t angle_typed = 1;
  double angle = 0;
  uint8_t dialog_switch = 0;
  uint8_t uniform = 1;
  double row_dist = 0, col_dist = 0;
  uint32_t rows = 1, cols = 1;
};
void vdInitInsertParams(vdInsertParams* p);
// Switching uniform scale on copies the x scale into y and z.
void vdSetUniformScale(vdInsertParams* p, bool on);

// Parameters of a block definition (filled by the block dialog and tool).
struct vdBlockParams {
  uint32_t block_id = 0;
  char name[128] = {};
  char descr[192] = {};
  MPOINT base{};
  uint8_t mode = 0;
};
void vdDefaultBlockParams(vdBlockParams* p);
void vdInitBlockParams(vdBlockParams* p);

class CDwgEdit : public CDrawingData {
 public:
  explicit CDwgEdit(int full);
  ~CDwgEdit();
  CDwgEdit(const CDwgEdit&) = delete;
  CDwgEdit& operator=(const CDwgEdit&) = delete;

  // --- creation, state, destruction
  void InitState();
  void CreateDefaultRecords();
  void ClearDrawing();
  void Purge(int mode);
  void AttachWindow(void* window);
  // Makes this editor an echo of src: it shows src's layers, linetypes, text, point
  // and dimension styles and blocks (its own six are destroyed); pages, multiline
  // styles and user coordinate systems stay its own. Shared tables live until the
  // last editor holding them is destroyed.
  void ShareTablesOf(CDwgEdit* src);
  void SetEditBlock(CBlock* block);

  // Adders (table management): each returns the new record; a named adder returns
  // null when the name is in use, ignoring case (the last error is left alone).
  CLayer* AddLayer(uint32_t id);
  // The name "?" stands for "0". The linetype of ltype_id, unless it is none or the
  // first by layer or by block record: then the first continuous one.
  CLayer* AddLayerNamed(const char* name, int16_t color, uint32_t ltype_id, int16_t lweight);
  CLinetype* AddLinetype(uint32_t id);
  CLinetype* AddLinetypeNamed(const char* name, const char* descr, const char* definition);
  CLinetype* AddLinetypeFromFile(const char* path, const char* name);
  CTextStyle* AddTStyle(uint32_t id);
  CTextStyle* AddTStyleNamed(const char* name, const char* font, double height, double width);
  CPntStyle* AddPntStyle(uint32_t id);
  CPntStyle* AddPntStyleNamed(const char* name, uint32_t block_id, double block_scale, uint32_t font_id,
                              double label_height, double label_width);
  CDimStyle* AddDimStyle(uint32_t id);
  CDimStyle* AddDimStyleNamed(const char* name);
  CMlineStyle* AddMlineStyle(uint32_t id);
  CMlineStyle* AddMlineStyleNamed(const char* name);
  CPage* AddPage(uint32_t id);
  CPage* AddPageNamed(const char* name, int code, int orient, uint32_t width, uint32_t height);
  CBlock* AddBlock(uint32_t id);
  CBlock* AddBlockNamed(const char* name, MPOINT base);
  CCADUCS* AddUCS(uint32_t id);
  CCADUCS* AddUCSAxes(const char* name, MPOINT origin, MPOINT x, MPOINT y, MPOINT z);
  CCADUCS* AddUCSRotMat(const char* name, MPOINT origin, const vdMat3& rot);

  CLayer* SetCurLayerByID(uint32_t id);
  CLinetype* SetCurLinetypeByID(uint32_t id);
  CTextStyle* SetCurTStyleByID(uint32_t id);
  CPntStyle* SetCurPntStyleByID(uint32_t id);
  CMlineStyle* SetCurMlineStyleByID(uint32_t id);
  CPage* SetCurPageByID(uint32_t id);
  CCADUCS* SetCurUCSByID(uint32_t id);
  CTextStyle* SetCurTStyle(CTextStyle* ts);
  CTextStyle* SetCurTStyleByName(const char* name);
  CPage* SetCurPage(CPage* page);
  CPage* SetCurPageByName(const char* name);
  CPntStyle* SetCurPntStyle(CPntStyle* ps);
  CPntStyle* SetCurPntStyleByName(const char* name);
  CCADUCS* SetCurUCS(CCADUCS* ucs);
  CCADUCS* SetCurUCSByName(const char* name);
  // The page switch without touching the page table (null: current page id 0).
  void ApplyPageView(CPage* page, bool end_tool);
  // The page's window becomes the drawing's stored window (what a save writes).
  void KeepPageWindow(const CPage* page);
  // Orders the layer list by level (higher first, equal levels keep their order).
  void SortLayers();
  // The layer window's right click on an icon: every layer on when the clicked
  // one is off (either hide bit), otherwise every layer off.
  void ToggleAllLayers(CLayer* clicked);
  uint32_t CountPages() const;
  uint32_t CountPageEntities(uint32_t page_id) const;
  uint32_t CountBlockUses(uint32_t block_id) const;
  uint32_t CountLinetypeUses(uint32_t ltype_id) const;
  CPage* GetFirstPage() const;
  CPage* GetNextPage(const CPage* page) const;
  CPage* GetPrevPage(const CPage* page) const;
  CPage* GetLastPage() const;
  uint32_t cur_page_id = 0;

  // Deletes (flag only); 0 with vdEngine().last_error when refused.
  int DeleteLayer(uint32_t id);
  int DeleteLinetype(uint32_t id);
  int DeleteTStyle(uint32_t id);
  int DeletePntStyle(uint32_t id);
  int DeleteDimStyle(uint32_t id);
  int DeleteMlineStyle(uint32_t id);
  int DeletePage(uint32_t id);
  int DeleteBlock(uint32_t id);
  int DeleteUCS(uint32_t id);

  // --- entities
  // Keeps what the layer reader reports of each entity read, so that AfterOpen need
  // not walk the whole drawing again.
  void NoteReadEntity(CEntity* ent, bool layer_counts) override;
  // Starts the notes of a drawing file's read (ReadVecStream).
  void BeginReadNotes();

  // Creation on the current layer with the current properties.
  CEntLine* AddLine(MPOINT a, MPOINT b);
  CEntLine* AddRay(MPOINT base, MPOINT dir);
  CEntLine* AddXline(MPOINT base, MPOINT dir);
  CEntPolyline* AddPolyline(const vdVertex* verts, int count, int subtype);
  CEntPoint* AddPoint(MPOINT p);
  // Polygon of sides around centre (UCS coordinates), start angle a, radius r;
  // inscribed: vertices on the circle, otherwise sides touching it.
  int GetRegularPolygonPoints(int sides, MPOINT centre, double a, double r, bool inscribed, MPOINT* out) const;
  CEntPolyline* AddRegularPolygon(int sides, MPOINT centre, double a, double r, bool inscribed);
  CEntPolyline* AddPolyface(const vdFace* faces, int nfaces, const vdVertex* verts, int nverts);
  // Text from ANSI with the editor's current text parameters, in the plane of normal,
  // its baseline along dir.
  CEntText* AddText(MPOINT p, const char* text, MPOINT normal = {0, 0, 1}, MPOINT dir = {1, 0, 0});
  CEntText* AddText(MPOINT p, const char* text, const vdTextParams& tp, MPOINT normal, MPOINT dir);
  void ApplyCurProps(CEntity* ent) override;
  // A block insert on the current layer with one attribute per definition of the block.
  CEntInsBlock* AddInsBlock(const vdInsertParams& p);

  // --- copies between drawings, block definitions
  // Each copy appends a copy of src under id (0: the next free id). With a source
  // drawing the copy's references are rebound by name to this drawing's records,
  // copying the records it lacks.
  CBlock* AddBlockCopy(const CBlock* src, CDwgEdit* src_dwg, uint32_t id);
  // Blocks of a drawing file (name empty: every block that is not deleted); the count copied.
  int AddBlocksFromFile(const char* path, const char* name);
  CLayer* AddLayerCopy(const CLayer* src, CDwgEdit* src_dwg, uint32_t id);
  CLinetype* AddLinetypeCopy(const CLinetype* src, uint32_t id);
  CMlineStyle* AddMlineStyleCopy(const CMlineStyle* src, CDwgEdit* src_dwg, uint32_t id);
  CPntStyle* AddPntStyleCopy(const CPntStyle* src, CDwgEdit* src_dwg, uint32_t id);
  CTextStyle* AddTStyleCopy(const CTextStyle* src, CDwgEdit* src_dwg, uint32_t id);
  // The entities of page (ids kept) onto target_page of target; 1 when any was copied.
  int CopyPageTo(const CPage* page, CDwgEdit* target, CPage* target_page);
  // One page as a drawing file of its own; the save result.
  int SavePage(const CPage* page, const char* path);
  // Defines (block id 0) or redefines a block from the entities given, in their order;
  // null for an empty list or an unknown block id. Mode 0 keeps the entities, other
  // modes erase them, mode 1 also inserts the block at the base point.
  CBlock* MakeBlock(const vdBlockParams& p, const std::vector<CEntity*>& selection);
  // Into the coordinates of a block with base point base (in ucs; changed in place).
  void TransformToBlock(CEntity* e, const CCADUCS& ucs, MPOINT* base);
  // A copy of a member of ins's block into world coordinates.
  void TransformFromBlock(CEntity* e, const CEntInsBlock* ins);
  // Rebinds a copy from src_dwg to this drawing's records by name (page when given).
  void MapForeignEntity(CEntity* copy, const CPage* page, CDwgEdit* src_dwg);
  MPOINT last_point{};
  // Where chained input continues: the end of the last line, arc or polyline
  // added, with the direction there (the line, polyline and arc tools start
  // there on Enter at their first prompt).
  MPOINT cont_point{};
  double last_dir = 0;
  vdTextParams text_params;

  // --- coordinate systems
  void WcsToOcs(MPOINT* pts, int count, const MPOINT& normal) const;
  void OcsToWcs(MPOINT* pts, int count, const MPOINT& normal) const;

  // --- files
  // Opens a native drawing. The file is checked before the open drawing is touched:
  // a missing, foreign or broken file leaves the drawing as it was and returns 0.
  int FileOpen(const char* path, int option);
  // The same for a file known to hold a native drawing whatever its extension
  // (the converter's output for an external reference).
  int FileOpenNative(const char* path, int option);
  int FileSave(void* window = nullptr);
  int FileSaveAs(const char* path);
  // Memory image: SaveMem returns the bytes of a whole drawing; OpenMem reads one of len bytes.
  std::vector<uint8_t> FileSaveMem();
  // Host form: with a null buffer the size to allocate; otherwise writes at most size
  // bytes and returns the written size + 16 (0 when it does not fit).
  int32_t FileSaveMem(void* buffer, int32_t size);
  int FileOpenMem(const void* data, size_t len);
  // Extents of the current page (left, top, right, bottom) as the display measures
  // them, taken from the entities themselves; 0..100 for an empty model space.
  void GetPageExtents(double out[4]);
  // The drawing's extents over its layers that are not deleted (entities in
  // blocks and erased ones left out); all zero for a drawing without any.
  void ComputeExtents(MPOINT* mn, MPOINT* mx);
  // The view (left, top, right, bottom) that an opened drawing shows: the stored
  // window when it shows part of the page's extents, else those extents.
  void FitView(const double page[4], double out[4]) const;
  double open_view[4] = {0, 100, 100, 0};  // fitted by every successful open
  // Regenerates the editor's display, in plan view, and shows the opened drawing's
  // view fitted to the extents the display measured (window null: the editor's own).
  void ShowOpenedView(void* window);
  void SetDefaultFileName();
  // keep: the first rename remembers the path it replaced as the saved path.
  void PutFileName(const char* path, int keep = 0);
  const char* GetFileName() const { return m_filePath.c_str(); }
  std::string GetShortFileName() const;

  // Native drawing file.
  int ReadVecFile(int option);
  static int ReadVecHeader(CVecStream* s);
  int ReadVecStream(CVecStream* s);
  // Everything after the signature of a file of version 531 to 535.
  int ReadLegacyVec(CVecStream* s);
  int ReadVecSettings(CVecStream* s);
  int WriteVecStream(CVecStream* s);
  int WriteVecSettings(CVecStream* s);
  int WriteVecFile(const char* path);
  int WriteVecSource(const char* path, int32_t source_id);

  // --- attached data
  void PutExData(const void* data, uint32_t len);
  const std::vector<uint8_t>& GetExData() const { return m_exData; }
  void PutDescr(const void* data, uint32_t len);
  const std::vector<uint8_t>& GetDescr() const { return m_descr; }

  void FireLoadSave(int saving, int stage, int percent) override;
  void* HostHandle() override { return this; }
  std::string DefaultFileName() const;

  // --- public state (read and written by the other parts of the engine)
  void* host_data = nullptr;
  void* main_window = nullptr;
  uint32_t window_style = 0;
  uint32_t creation_time = 0;
  int32_t cur_color = 256;
  int32_t cur_lweight = -1;
  uint8_t read_only = 0;
  uint8_t hatch_regen = 0;
  uint8_t open_ok = 0, open_failed = 1;
  uint8_t only_cur_layer = 0;
  uint8_t lw_display = 0;
  static constexpr uint32_t kDefaultLwScale = 7;  // lineweight display scale, 1 to 20
  uint32_t lw_scale = kDefaultLwScale;
  int32_t lw_default = 25;
  double dist_factor = 1.0, dist_measured = 1.0, dist_true = 1.0;
  double grid_size[3] = {1, 1, 1};
  uint8_t grid_bold[3] = {10, 10, 10};  // a bold line every ten in a new drawing
  uint8_t grid_shown = 0, grid_snap = 0;
  double ltscale = 1.0;       // current linetype scale (draw properties)
  int16_t pnt_mode = 0;       // point display mode (draw properties)
  double pnt_size = 0;        // point size (draw properties)
  // View state kept with the drawing file.
  uint32_t view_page = 0, view_preset = 0, view_reserved = 0;
  MPOINT view_point{0, 0, 1}, view_target{}, view_rot{}, view_extra{};
  double view_window[4] = {0, 0, 0, 0};  // left, bottom, right, top
  // Geographic reference pairs of the latitude/longitude tool (value, entity id).
  double geo_value[4] = {0, 0, 0, 0};
  uint32_t geo_entity[4] = {0, 0, 0, 0};
  // Point classes (visibility, colour 0x00BBGGRR, name).
  uint8_t class_visible[256];
  uint32_t class_color[256];
  std::string class_name[256];
  std::string wkt;
  vdInsertParams insert_params;
  vdBlockParams block_params;
  CBlock* edit_block = nullptr;
  // The drawing's header record: the DWG version code of the file it came from
  // (empty for a drawing made here) and its code page number (0 when none is known).
  struct vdHeaderRecord {
    char version_code[8] = {};
    int16_t code_page = 0;
  } header_rec;
  CDisplay* display = nullptr;        // owned by the rendering side
  struct vdEditView* edit_view = nullptr;  // window, view and input state, owned by the rendering side
  CCmdTool* cur_tool = nullptr;
  std::shared_ptr<struct vdCmdState> cmd_state;  // tools, selection, undo stack (commands/cmd_state.h)
  std::string settings_path;
  std::string saved_path;
  uint32_t read_entity_total = 0;     // settings field of the file being read
  CDwgEdit* load_target = nullptr;    // a scratch reader's drawing: the one its load events name
  // Set while the editor lays out a text: a font lookup may ask the host, whose
  // answer must not refill the properties window from the drawing being drawn.
  int drawing_text = 0;

 private:
  // The selection, its grips and the undo records refer to entities by pointer:
  // they let go of the entities before these are destroyed.
  void ForgetEntities();
  void ConvertOldBlocks();
  void RelinkAttributes();
  // Moves the drawing (tables, attached data and drawing settings) of src into this editor.
  void TakeDrawing(CDwgEdit* src);
  int AfterOpen();

  std::string m_filePath;
  std::vector<uint8_t> m_exData;
  std::vector<uint8_t> m_descr;
  // What NoteReadEntity kept of the drawing being read, until AfterOpen; null when
  // the drawing came in another way (AfterOpen then walks it).
  struct ReadNotes;
  std::unique_ptr<ReadNotes> m_readNotes;
};

// The shared vertex buffer of the creation exports (at most 500,000 vertices).
constexpr int kVdMaxVertices = 500000;
// Appends a vertex; refused when full. Returns the count after the call.
int vdAddVertex(const vdVertex& v);
void vdClearVertices();
const vdVertex* vdVertices();
int vdVertexCount();

// Tells the layer window of d (when one shows it) that d's layer list changed.
void vdNoteLayersChanged(CDwgEdit* d);
// A new layer through CDwgEdit::AddLayerNamed; null also for an empty name.
CLayer* vdAddLayer(CDwgEdit* d, const char* name, int color, uint32_t ltype_id, int lweight);
// Makes the linetype of id current (the continuous, by block and standard ids
// name those records); null when there is none.
CTableRec* vdSetCurLinetype(CDwgEdit* d, uint32_t id);

// What the drawing needs of the command state above it (editor/cmd_state.h:
// the selection, the grips, the undo stack). The command state installs these
// when the engine is loaded; until then they do nothing. The drawing calls the
// purge and clear entries only for an editor that has a command state.
struct vdCmdStateFns {
  // The selection in selection order (the command state made on first use).
  std::vector<CEntity*>& (*selection)(CDwgEdit* d);
  // The entities are about to go: the selection (without notice) and undo
  // emptied, a grip drag ended.
  void (*forget_entities)(CDwgEdit* d);
  // Before a purge: the grips cooled and undo emptied.
  void (*before_purge)(CDwgEdit* d);
  // Purge mode 4: the selected entities destroyed and the selection emptied.
  void (*purge_selection)(CDwgEdit* d);
  // After a purge of entities: the selection and grips keep only living ones.
  void (*drop_purged)(CDwgEdit* d);
};
vdCmdStateFns& vdCmdStateHooks();

// The view entities measure on and draw rubber lines in (vdEngine().active_view):
// the view layer registers it at load and each new editor installs it.
void vdRegisterEditorView(const vdActiveView* view);
// What an editor's destructor tells of its going besides the drawing observer:
// the commands register at load the release of what is kept per editor outside
// it (its settings, hatch boundaries, the aerial view's and the layer window's
// link; vdForgetEditorState of commands/tool_commands.h).
void vdRegisterEditorGoneLink(void (*gone)(CDwgEdit* d));
// The release of an editor's display, the views of its windows and their device
// and GL contexts, which its destructor calls while the entities are still there:
// the view layer registers it at load (vdReleaseView of editor/edit_view.h).
void vdRegisterEditorViewRelease(void (*release)(CDwgEdit* d));
// Reads the keys of d's settings file that a new editor takes into d's settings
// (vdReadEditorSettings of editor/editor_settings.h).
void vdReadEditorSettings(CDwgEdit* d);

// The Z axis of the current UCS (the normal of new lines and polylines).
MPOINT vdCurUcsZ(const CDwgEdit* d);
// While a block is edited, a new entity also becomes a member of that block.
void vdJoinEditedBlock(CDwgEdit* d, CEntity* e);

// The engine makes every drawing as an editor: the editor of a drawing that the
// database hands back (a layer's, a reference's).
inline CDwgEdit* vdEditorOf(CDrawing* d) { return static_cast<CDwgEdit*>(d); }

// The registry of live editors (guarded by a mutex).
std::vector<CDwgEdit*> vdGetEditorList();
