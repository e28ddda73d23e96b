/*
 * Builds, shares, edits and tears down the database of a drawing: nine tables of records, the
 * current record of each kind, and the draw properties that go with them. The constructor installs
 * the engine's hooks, creates the tables and fills them with default records, then enters the
 * editor in a registry guarded by a mutex. Adders, setters of current records and deleters work on
 * those tables; a deleter checks for uses, marks the record and reports refusals through the
 * engine's last_error. Tables carry a count of holders, so editors can share them and the last
 * holder frees them. Views, windows and command state are reached through registered links and
 * hooks.
 */
#include "editor/dwg_edit.h"
#include "editor/editor_context.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "editor/editor_settings.h"
#include "db/block.h"
#include "db/codepage.h"
#include "db/dimstyle.h"
#include "db/ent_dim.h"
#include "db/ent_mline.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/font_registry.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "editor/drawing_observer.h"
#include "platform/paths.h"
#include "platform/vwindow.h"
#include "render/display.h"
#include "render/vector_font.h"


namespace {
// The record is only marked and stays in its table, so the undo hook can name it by kind and id.
// The result of 1 is what the public deleters return as success.
int Deleted(CDwgEdit* d, CTableRec* rec, uint8_t kind) {
  rec->SetDeleted(1);
  if (vdEngine().undo_push_delete) vdEngine().undo_push_delete(d, kind, rec->GetID());
  if (kind == kTabLayers) vdNoteLayersChanged(d);  // the layer window lists it no more
  return 1;
}

// Deletes a style record: error 1 when there is none, standard_error for the
// standard record itself; where it is the current one, the standard record
// (which must be there) becomes current first; then in_use_error while uses()
// counts live entities drawn with the style.
template <class Style, class Uses>
int DeleteStyle(CDwgEdit* d, Style* s, Style* standard, CTableRec*& current, int standard_error, int in_use_error,
                Uses uses, uint8_t kind) {
  // The comma form stores the error and then returns 0, so each refusal is a single statement.
  if (!s) return vdEngine().last_error = 1, 0;
  if (s->IsStandard()) return vdEngine().last_error = standard_error, 0;
  if (s == current) {
    if (!standard) return vdEngine().last_error = 1, 0;
    // current is a reference to the table's own pointer, so this switches the drawing at once. The
    // switch stays in force even when the uses check below then refuses the deletion.
    current = standard;
  }
  if (uses()) return vdEngine().last_error = in_use_error, 0;
  return Deleted(d, s, kind);
}

// Deletes a record that is kept while it is the standard (or world) one, the
// current one, or has entities: error 1 when there is none, else the error of
// the first of those that holds.
template <class Rec>
int DeleteUnused(CDwgEdit* d, Rec* r, int (Rec::*is_standard)() const, const Rec* current, const int (&errors)[3],
                 uint8_t kind) {
  if (!r) return vdEngine().last_error = 1, 0;
  // The test is passed as a member pointer because layers ask IsStandard and coordinate systems
  // ask IsWCS. The errors array follows the order of the checks: with {111, 112, 113} the current
  // layer is refused with 112.
  if ((r->*is_standard)()) return vdEngine().last_error = errors[0], 0;
  if (r == current) return vdEngine().last_error = errors[1], 0;
  if (r->CountValidEntities()) return vdEngine().last_error = errors[2], 0;
  return Deleted(d, r, kind);
}
}  // namespace

// ------------------------------------------------------------------ registry

namespace {
// The private drawing of an external reference is an editor without a window.
CDrawing* OpenReference(const char* path, const char* name, bool converted, bool* opened) {
  // The drawing is handed back even when opening failed, and opened tells the two cases apart.
  // Without a path it holds just the default records and opened is false, because the constructor
  // leaves open_ok at 0.
  auto* d = new CDwgEdit(0);
  if (path) {
    if (converted) d->FileOpenNative(path, 1);
    else d->FileOpen(path, 1);
    d->PutFileName(name, 0);
  }
  *opened = d->open_ok != 0;
  return d;
}

// A static inside a function is built on first use, so the lock and the list exist even for an
// editor created during static initialisation.
std::mutex& RegistryMutex() {
  static std::mutex mu;
  return mu;
}
std::vector<CDwgEdit*>& Registry() {
  static std::vector<CDwgEdit*> list;
  return list;
}
}  // namespace

// Returns a copy taken under the lock, so a caller can walk it while editors are added or removed.
// The copy does not keep the editors alive.
std::vector<CDwgEdit*> vdGetEditorList() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return Registry();
}

void vdInitInsertParams(vdInsertParams* p) { *p = vdInsertParams{}; }

// Switching on copies the x scale to y and z; switching off leaves all three as they are. Scales
// (2, 3, 4) become (2, 2, 2).
void vdSetUniformScale(vdInsertParams* p, bool on) {
  p->uniform = on ? 1 : 0;
  if (on) p->scale_y = p->scale_z = p->scale_x;
}

void vdInitBlockParams(vdBlockParams* p) {
  std::memset(p->name, 0, sizeof p->name);
  std::memset(p->descr, 0, sizeof p->descr);
  p->base = {};
}

// vdInitBlockParams does not touch mode, so it has to be set here as well.
void vdDefaultBlockParams(vdBlockParams* p) {
  vdInitBlockParams(p);
  p->mode = 1;
}

CDwgEdit* vdActiveLoadTarget() {
  CDwgEdit* d = vdEngine().active_editor;
  return d ? d->load_target : nullptr;
}

// ------------------------------------------------------------------ construction

namespace {
const uint32_t kClassColors[10] = {0x808080, 0x80FFFF, 0xFF00FF, 0x80FF80, 0x00FF00,
                                   0x009600, 0x0000FF, 0xFFFFFF, 0x0080FF, 0xFF0000};
const char* const kClassNames[13] = {"Never Classified", "Unclassified", "Ground", "Low Vegetation",
                                     "Med Vegetation", "High Vegetation", "Building", "Low Point (Noise)",
                                     "Model key point", "Water", "ASPRS reserved", "ASPRS reserved", "Overlap"};

// Returns a reference to the stored pointer, so the same function serves for reading and for
// registering. It is null until a view is registered.
const vdActiveView*& EditorView() {
  static const vdActiveView* view = nullptr;
  return view;
}
}  // namespace

// The constructor copies this pointer into the engine, so a view registered later reaches the
// engine only when the next editor is constructed.
void vdRegisterEditorView(const vdActiveView* view) { EditorView() = view; }

namespace {
void (*&EditorGoneLink())(CDwgEdit*) {
  static void (*gone)(CDwgEdit*) = nullptr;
  return gone;
}
}  // namespace

// The destructor calls this link while the editor's tables still exist. The link must drop what it
// keeps for that address and not hold on to the pointer.
void vdRegisterEditorGoneLink(void (*gone)(CDwgEdit* d)) { EditorGoneLink() = gone; }

namespace {
void (*&EditorViewReleaseLink())(CDwgEdit*) {
  static void (*release)(CDwgEdit*) = nullptr;
  return release;
}
}  // namespace

// Called from the destructor after the gone link and before any table is released, so display
// objects can still unlink from living entities.
void vdRegisterEditorViewRelease(void (*release)(CDwgEdit* d)) { EditorViewReleaseLink() = release; }

void vdReadEditorSettings(CDwgEdit* d) {
  if (d) vdReadEditorSettings(d->settings_path, vdDrawingState(d));
}

// The order matters: hooks first, then tables, then state and settings, and the default records
// last, since each step uses what the earlier ones set up.
CDwgEdit::CDwgEdit(int full) {
  // What the database asks of editors, views and fonts, installed before it can ask.
  vdEngine().open_reference = OpenReference;
  vdEngine().active_view = EditorView();
  vdEngine().model_to_screen = [](CDwgEdit* d, const MPOINT& p) { return vdDisplayOf(d)->ModelToScreen(p); };
  vdEngine().screen_to_model = [](CDwgEdit* d, const MPOINT& p) { return vdDisplayOf(d)->ScreenToModel(p); };
  vdInstallFontNames();
  settings_path = vdSettingsFilePath();
  // Classes 0 to 9 are visible and have a colour of their own; the others start hidden and white.
  // Names come from the list up to 12 and are the plain number after that, so class 11 is hidden
  // but named, and class 200 is called "200".
  for (int i = 0; i < 256; ++i) {
    class_visible[i] = i <= 9 ? 1 : 0;
    class_color[i] = i <= 9 ? kClassColors[i] : 0xFFFFFF;
    class_name[i] = i <= 12 ? kClassNames[i] : std::to_string(i);
  }
  vdEngine().file_version = kVdCurrentVersion;
  // The tables must exist before InitState, which writes a kind into each of them.
  for (CTable*& t : m_tables) t = new CTable;
  InitState();
  vdReadEditorSettings(this);
  vdInitInsertParams(&insert_params);
  vdDefaultBlockParams(&block_params);
  (void)full;  // the display side regenerates and fits a full editor when it attaches
  SetDefaultFileName();
  open_ok = 0;
  open_failed = 1;
  CreateDefaultRecords();
  save_clouds = 1;
  // The editor is registered as the last step, so another thread that asks for the list never gets
  // one that is still being built.
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().push_back(this);
}

CDwgEdit::~CDwgEdit() {
  // The properties window must not keep showing a drawing that is gone.
  vdNoteDrawingGone(this);
  // Nor the aerial view or the layer window, and what is kept for it by address
  // goes with it: an editor made later at the same address starts afresh.
  if (void (*gone)(CDwgEdit*) = EditorGoneLink()) gone(this);
  // The display, the views of its windows and their device and GL contexts go
  // with the editor, while the entities that link into the display lists are
  // still there (CadDelete has released them already; an editor destroyed
  // directly, as a reference's or a scratch drawing, releases them here).
  if (void (*release)(CDwgEdit*) = EditorViewReleaseLink()) release(this);
  // Tables are destroyed after the registry lock is released: their entities may
  // own drawings of their own (loaded external references), whose destructors
  // take the lock again.
  std::vector<CTable*> doomed;
  std::unique_lock<std::mutex> lock(RegistryMutex());
  auto& reg = Registry();
  // This editor leaves the registry first, so the search below for another holder of the layers
  // cannot find the one being destroyed.
  reg.erase(std::remove(reg.begin(), reg.end(), this), reg.end());
  for (CTable*& t : m_tables) {
    // Only the last holder condemns a table. With two editors sharing the layers, the first
    // destructor brings the count from 2 to 1 and the table lives on.
    if (--t->holders == 0) {
      doomed.push_back(t);
    } else if (t == layers()) {
      // The layers stay with another holder: their owning editor becomes that one.
      for (CDwgEdit* other : reg)
        if (other->layers() == t) {
          // Each layer points back to its editor, and without this the shared layers would keep
          // the address of a destroyed one.
          for (CTableRec* r = t->First(); r; r = CTable::Next(r)) static_cast<CLayer*>(r)->m_dwg = other;
          break;
        }
    }
    t = nullptr;
  }
  // The active role passes to the editor registered last, or to none when this was the only one.
  if (vdEngine().active_editor == this) vdEngine().active_editor = reg.empty() ? nullptr : reg.back();
  if (vdEngine().command_window.editor == this) vdEngine().command_window.editor = nullptr;  // its line goes with it
  lock.unlock();
  for (CTable* t : doomed) delete t;
  // The epoch rises wherever entities may go in bulk: here, in ShareTablesOf and in ClearDrawing.
  // A pointer to an entity kept from an earlier epoch may no longer be valid.
  ++vdEngine().entity_epoch;
}

// Puts the fields that are not table records back to their starting values. The tables must
// already be there, but their contents are not touched.
void CDwgEdit::InitState() {
  host_data = nullptr;
  main_window = nullptr;
  window_style = 0;
  // Milliseconds of the steady clock cut to 32 bits, which is no calendar time and wraps after
  // about 49.7 days. It serves to tell moments apart, not to date them.
  creation_time = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
  open_ok = 0;
  open_failed = 1;
  m_filePath.clear();
  saved_path.clear();
  // The display layer takes the engine's choice of hatching selected areas.
  vdSetHatchSelectedFills(vdGlobalSettings().params29[37 - 29]);
  // The position in this list is the slot in m_tables, so pages are slot 0 and blocks slot 7.
  // ShareTablesOf picks its tables by the same numbers, and a change of order must be made in
  // both.
  static const uint8_t kinds[9] = {kTabPages, kTabLayers, kTabLinetypes, kTabTextStyles, kTabPntStyles,
                                   kTabDimStyles, kTabMlineStyles, kTabBlocks, kTabUCS};
  for (int i = 0; i < 9; ++i) m_tables[i]->kind = kinds[i];
  hatch_regen = 0;
  edit_block = nullptr;
  cur_tool = nullptr;
  cur_color = 256;
  cur_lweight = -1;
  lw_scale = kDefaultLwScale;
  lw_default = 25;
  modified = 0;
  text_params = vdTextParams{};
  dist_factor = dist_measured = dist_true = 1.0;
  m_exData.clear();
  m_descr.clear();
}

void CDwgEdit::AttachWindow(void* window) {
  main_window = window;
  // The style is read once when the window is attached, and later changes to the window do not
  // show here. Attaching null detaches and sets the style to 0.
  window_style = window ? uint32_t(GetWindowLongPtr(static_cast<HWND>(window), GWL_STYLE)) : 0;
}

// Makes this editor a holder of the source's tables in place of its own. Slots 0, 6 and 8 are left
// out, so pages, multiline styles and coordinate systems stay private to each editor.
void CDwgEdit::ShareTablesOf(CDwgEdit* src) {
  if (!src || src == this) return;
  // Table order: pages, layers, linetypes, text styles, point styles, dimension
  // styles, multiline styles, blocks, user coordinate systems.
  for (int i : {1, 2, 3, 4, 5, 7}) {
    // A slot that is already shared is skipped, so calling this twice does not disturb the counts.
    if (m_tables[i] == src->m_tables[i]) continue;
    // Gives up the old table before taking the new one; its records and entities go with it when
    // nobody else holds it.
    if (--m_tables[i]->holders == 0) delete m_tables[i];
    m_tables[i] = src->m_tables[i];
    ++m_tables[i]->holders;
  }
  ++vdEngine().entity_epoch;
  // The walk position points into the layers just replaced, which may have been freed, so the walk
  // has to start again.
  m_walkLayer = nullptr;
  m_walkEnt = nullptr;
}

void CDwgEdit::SetEditBlock(CBlock* block) {
  // The block is looked up again by id, so edit_block is always a record of this drawing's own
  // table or null. Null ends block editing, after which new entities no longer join a block.
  edit_block = block ? GetBlockByID(block->GetID()) : nullptr;
}

void CDwgEdit::ForgetEntities() {
  if (cmd_state) vdCmdStateHooks().forget_entities(this);
}

void CDwgEdit::ClearDrawing() {
  // The command state has to let go of its entities while they still exist; after the tables are
  // cleared its pointers would dangle.
  ForgetEntities();
  for (CTable* t : m_tables) t->Clear();
  ++vdEngine().entity_epoch;
  m_walkLayer = nullptr;
  m_walkEnt = nullptr;
  edit_block = nullptr;
}

// Turns the drawing into a new, empty one. Everything in it is lost, as it clears the tables
// before adding the standard records. No block or point style is made here.
void CDwgEdit::CreateDefaultRecords() {
  // The draw properties of a new drawing.
  header_rec = vdHeaderRecord{};
  vdDrawingSettings* st = vdDrawingState(this);
  st->attrib_mode = 1;
  st->mline_just = 1;
  st->mline_scale = 1.0;
  ltscale = 1.0;
  pnt_mode = 0;
  pnt_size = -0.7;  // 0.7 percent of the view's height
  // Clearing comes before the adders, so the standard records go into empty tables and cannot
  // clash with old ones of the same id.
  ClearDrawing();
  AddLinetype(kVdIdStandard);
  AddLinetype(kVdIdByBlock);
  AddLinetype(kVdIdContinuous);
  AddLayer(kVdIdStandard);
  AddTStyle(kVdIdStandard);
  AddMlineStyle(kVdIdStandard);
  AddPage(kVdIdStandard);
  AddDimStyle(kVdIdStandard);
  AddUCS(kVdIdStandard);
  // New entities take their page from cur_page_id and not from the table, so the two have to be
  // brought into step here.
  if (CPage* p = GetCurPage()) cur_page_id = p->GetID();
  // Entity ids can start again from 1 because no entity is left that could hold one.
  m_nextEntityId = 1;
  modified = 0;
}

// Mode 0 resets the whole drawing, 1 and 3 purge each layer in two different ways, 2 purges the
// current layer, 4 the selection and 5 the current page on each layer. With another mode no layer
// is purged, though the hooks before and after still run.
void CDwgEdit::Purge(int mode) {
  if (cmd_state) vdCmdStateHooks().before_purge(this);
  auto each_layer = [&](auto fn) {
    // Layers marked as deleted are visited too, so what lies on them is purged as well.
    for (CTableRec* r = layers()->First(); r; r = CTable::Next(r)) fn(static_cast<CLayer*>(r));
  };
  switch (mode) {
    case 0: CreateDefaultRecords(); break;
    case 1: each_layer([](CLayer* l) { l->Purge(0, 0); }); break;
    case 2: if (CLayer* l = GetCurLayer()) l->Purge(0, 0); break;
    case 3: each_layer([](CLayer* l) { l->Purge(1, 0); }); break;
    case 4:
      if (cmd_state) vdCmdStateHooks().purge_selection(this);
      break;
    case 5: each_layer([&](CLayer* l) { l->Purge(4, cur_page_id); }); break;
    default: break;
  }
  // Mode 0 has already made the command state forget its entities through ClearDrawing, and mode 4
  // is carried out by the command state itself. The other modes need this call to drop what was
  // purged.
  if (mode != 0 && mode != 4 && cmd_state) vdCmdStateHooks().drop_purged(this);
}

// ------------------------------------------------------------------ adders

void vdNoteLayersChanged(CDwgEdit* d) {
  if (vdEngine().layers_changed) vdEngine().layers_changed(d);
}

CLayer* CDwgEdit::AddLayer(uint32_t id) {
  auto* l = static_cast<CLayer*>(layers()->Add(new CLayer(id, this)));
  vdNoteLayersChanged(this);
  return l;
}

// Returns null for a missing name and also for one already in use, so the caller does not get the
// existing layer back.
CLayer* CDwgEdit::AddLayerNamed(const char* name, int16_t color, uint32_t ltype_id, int16_t lweight) {
  if (!name) return nullptr;
  // The rename comes before the check for duplicates: "?" is treated as "0" and is refused when a
  // layer "0" exists.
  if (std::strcmp(name, "?") == 0) name = "0";
  if (layers()->GetByName(name)) return nullptr;
  CLinetype* lt = GetLinetypeByID(ltype_id);
  // A layer cannot take its linetype from a layer or a block, since it is itself what such
  // entities refer to. Those two, and an unknown id, are replaced by the continuous linetype.
  if (!lt || lt == GetLinetypeByLayer() || lt == GetLinetypeByBlock()) lt = GetLinetypeContinuous();
  uint32_t lid = lt ? lt->GetID() : kVdIdContinuous;
  auto* l = static_cast<CLayer*>(layers()->Add(new CLayer(0, name, color, lid, lweight, this)));
  vdNoteLayersChanged(this);
  return l;
}

CLinetype* CDwgEdit::AddLinetype(uint32_t id) { return static_cast<CLinetype*>(linetypes()->Add(new CLinetype(id))); }

CLinetype* CDwgEdit::AddLinetypeNamed(const char* name, const char* descr, const char* definition) {
  if (!name || linetypes()->GetByName(name)) return nullptr;
  return static_cast<CLinetype*>(linetypes()->Add(new CLinetype(0, name, descr, definition)));
}

// The record is put in the table first and then loaded from the file, so a failed load has to take
// it out again.
CLinetype* CDwgEdit::AddLinetypeFromFile(const char* path, const char* name) {
  if (!name || linetypes()->GetByName(name)) return nullptr;
  auto* lt = static_cast<CLinetype*>(linetypes()->Add(new CLinetype(0, name, "", nullptr)));
  if (!lt->LoadFromFile(path, name)) {
    // Adding may have made the record the current one. The pointer is cleared before the delete so
    // that it does not dangle, and the table is then left without a current linetype.
    if (linetypes()->GetCurrent() == lt) linetypes()->m_current = nullptr;
    linetypes()->Detach(lt);
    delete lt;
    return nullptr;
  }
  return lt;
}

// Copies the current text style into the parameters that AddText uses by default. A style without
// a height of its own gives 2.5: height 3 stays 3, height 0 becomes 2.5.
static void TakeTextParams(CDwgEdit* d) {
  auto* ts = static_cast<CTextStyle*>(d->tstyles()->GetCurrent());
  if (!ts) return;
  d->text_params.style_id = ts->GetID();
  d->text_params.height = ts->m_height > 0 ? ts->m_height : 2.5;
  d->text_params.oblique = ts->m_oblique;
  d->text_params.width = ts->m_width;
}

CTextStyle* CDwgEdit::AddTStyle(uint32_t id) {
  auto* ts = static_cast<CTextStyle*>(tstyles()->Add(new CTextStyle(id)));
  // This reads the table's current style, which need not be the one just added.
  TakeTextParams(this);
  return ts;
}

CTextStyle* CDwgEdit::AddTStyleNamed(const char* name, const char* font, double height, double width) {
  if (!name || tstyles()->GetByName(name)) return nullptr;
  // A missing or empty font name gives font id 0 and no lookup.
  uint32_t font_id = font && *font ? vdFontIdOfFile(font) : 0;
  auto* ts = static_cast<CTextStyle*>(tstyles()->Add(new CTextStyle(0, name, font_id, height, width, 0)));
  TakeTextParams(this);
  return ts;
}

CPntStyle* CDwgEdit::AddPntStyle(uint32_t id) { return static_cast<CPntStyle*>(pntstyles()->Add(new CPntStyle(id))); }

CPntStyle* CDwgEdit::AddPntStyleNamed(const char* name, uint32_t block_id, double block_scale, uint32_t font_id,
                                      double label_height, double label_width) {
  if (!name || pntstyles()->GetByName(name)) return nullptr;
  return static_cast<CPntStyle*>(
      pntstyles()->Add(new CPntStyle(0, name, block_id, block_scale, font_id, label_height, label_width)));
}

CDimStyle* CDwgEdit::AddDimStyle(uint32_t id) { return static_cast<CDimStyle*>(dimstyles()->Add(new CDimStyle(id))); }

CDimStyle* CDwgEdit::AddDimStyleNamed(const char* name) {
  if (!name || dimstyles()->GetByName(name)) return nullptr;
  return static_cast<CDimStyle*>(dimstyles()->Add(new CDimStyle(0, name)));
}

CMlineStyle* CDwgEdit::AddMlineStyle(uint32_t id) {
  return static_cast<CMlineStyle*>(mlinestyles()->Add(new CMlineStyle(id)));
}

CMlineStyle* CDwgEdit::AddMlineStyleNamed(const char* name) {
  if (!name || mlinestyles()->GetByName(name)) return nullptr;
  return static_cast<CMlineStyle*>(mlinestyles()->Add(new CMlineStyle(0, name)));
}

CPage* CDwgEdit::AddPage(uint32_t id) { return static_cast<CPage*>(pages()->Add(new CPage(id))); }

CPage* CDwgEdit::AddPageNamed(const char* name, int code, int orient, uint32_t width, uint32_t height) {
  if (!name || pages()->GetByName(name)) return nullptr;
  return static_cast<CPage*>(pages()->Add(new CPage(0, name, code, orient, width, height)));
}

CBlock* CDwgEdit::AddBlock(uint32_t id) { return static_cast<CBlock*>(blocks()->Add(new CBlock(id))); }

CBlock* CDwgEdit::AddBlockNamed(const char* name, MPOINT base) {
  // The name is checked before the block is made, because AddBlock puts the record in the table at
  // once and the name is set only afterwards.
  if (!name || blocks()->GetByName(name)) return nullptr;
  CBlock* b = AddBlock(0);
  b->SetName(name);
  b->m_base = base;
  return b;
}

CCADUCS* CDwgEdit::AddUCS(uint32_t id) { return static_cast<CCADUCS*>(ucss()->Add(new CCADUCS(id, this))); }

CCADUCS* CDwgEdit::AddUCSAxes(const char* name, MPOINT origin, MPOINT x, MPOINT y, MPOINT z) {
  if (!name || ucss()->GetByName(name)) return nullptr;
  return static_cast<CCADUCS*>(ucss()->Add(new CCADUCS(0, name, origin, x, y, z, this)));
}

CCADUCS* CDwgEdit::AddUCSRotMat(const char* name, MPOINT origin, const vdMat3& rot) {
  if (!name || ucss()->GetByName(name)) return nullptr;
  return static_cast<CCADUCS*>(ucss()->Add(new CCADUCS(0, name, origin, rot, this)));
}


CLayer* CDwgEdit::SetCurLayerByID(uint32_t id) { return static_cast<CLayer*>(layers()->SetCurrentByID(id)); }

CLinetype* CDwgEdit::SetCurLinetypeByID(uint32_t id) {
  // Ids from the reserved range are resolved through GetLinetypeByID and set directly. One that
  // finds no record returns null and leaves the current linetype as it was.
  if (id >= kVdIdReservedFirst) {
    CLinetype* lt = GetLinetypeByID(id);
    if (lt) linetypes()->m_current = lt;
    return lt;
  }
  return static_cast<CLinetype*>(linetypes()->SetCurrentByID(id));
}

CTextStyle* CDwgEdit::SetCurTStyle(CTextStyle* ts) {
  if (!ts || !tstyles()->SetCurrentByID(ts->GetID())) return nullptr;
  // The record is read back from the table because the switch goes by id; the pointer passed in
  // might belong to another drawing.
  ts = GetCurTStyle();
  text_params.style_id = ts->GetID();
  text_params.height = ts->m_height > 0 ? ts->m_height : 2.5;
  return ts;
}

CTextStyle* CDwgEdit::SetCurTStyleByID(uint32_t id) { return SetCurTStyle(GetTStyleByID(id)); }

// Null is a valid choice and means no point style; AddPoint then gives its points style 0.
CPntStyle* CDwgEdit::SetCurPntStyle(CPntStyle* ps) {
  if (!ps) {
    pntstyles()->m_current = nullptr;
    return nullptr;
  }
  CPntStyle* cur = static_cast<CPntStyle*>(pntstyles()->SetCurrentByID(ps->GetID()));
  // A point style may name a layer, and choosing the style then moves the drawing to that layer
  // too. A layer that is missing or deleted is ignored and the current one stays.
  if (cur && cur->m_layerId) {
    CLayer* l = GetLayerByID(cur->m_layerId);
    if (l && !l->IsDeleted()) layers()->m_current = l;
  }
  return cur;
}

CPntStyle* CDwgEdit::SetCurPntStyleByID(uint32_t id) {
  // Id 0 clears the current style, whereas an unknown id returns null and changes nothing.
  if (id == 0) return SetCurPntStyle(nullptr);
  CPntStyle* ps = GetPntStyleByID(id);
  return ps ? SetCurPntStyle(ps) : nullptr;
}

CMlineStyle* CDwgEdit::SetCurMlineStyleByID(uint32_t id) {
  CMlineStyle* ms = GetMlineStyleByID(id);
  if (ms) mlinestyles()->m_current = ms;
  return ms;
}

CPage* CDwgEdit::SetCurPage(CPage* page) {
  if (!page) return nullptr;
  // Both values are compared because a failed switch sets cur_page_id to 0 while the table keeps
  // its current page. Choosing that page again must then go on and restore the view.
  if (GetCurPage() == page && cur_page_id == page->GetID()) return page;
  CPage* p = static_cast<CPage*>(pages()->SetCurrentByID(page->GetID()));
  if (!p) {
    cur_page_id = 0;
    return nullptr;
  }
  ApplyPageView(p, true);
  return p;
}

CPage* CDwgEdit::SetCurPageByID(uint32_t id) {
  CPage* cur = GetCurPage();
  if (cur && cur->GetID() == id) return cur;
  CPage* p = GetPageByID(id);
  if (!p) {
    cur_page_id = 0;
    return nullptr;
  }
  return SetCurPage(p);
}


CCADUCS* CDwgEdit::SetCurUCSByID(uint32_t id) {
  // Reserved ids are refused here without a lookup, and the current coordinate system stays in
  // place.
  if (id >= kVdIdReservedFirst) return nullptr;
  CCADUCS* u = static_cast<CCADUCS*>(ucss()->GetByID(id));
  return u ? SetCurUCS(u) : nullptr;
}

// ------------------------------------------------------------------ pages and counts

CPage* CDwgEdit::GetFirstPage() const {
  // Deleted pages stay in the list with a mark, so walking the pages means skipping them here and
  // in the next and previous steps.
  for (CTableRec* r = pages()->First(); r; r = CTable::Next(r))
    if (!r->IsDeleted()) return static_cast<CPage*>(r);
  return nullptr;
}
CPage* CDwgEdit::GetNextPage(const CPage* page) const {
  // A null page gives null and does not start from the beginning. The page passed may itself be
  // deleted, which DeletePage relies on.
  for (CTableRec* r = page ? CTable::Next(page) : nullptr; r; r = CTable::Next(r))
    if (!r->IsDeleted()) return static_cast<CPage*>(r);
  return nullptr;
}
CPage* CDwgEdit::GetPrevPage(const CPage* page) const {
  for (CVdObj* o = page ? page->prev : nullptr; o; o = o->prev)
    if (!static_cast<CTableRec*>(o)->IsDeleted()) return static_cast<CPage*>(o);
  return nullptr;
}

uint32_t CDwgEdit::CountPages() const {
  uint32_t n = 0;
  for (CTableRec* r = pages()->First(); r; r = CTable::Next(r))
    if (!r->IsDeleted()) ++n;
  return n;
}

namespace {
template <class Fn>
void ForLiveEntities(const CDwgEdit* d, Fn fn) {
  // A deleted layer is skipped with all that lies on it, so its entities do not count as live even
  // when they carry no mark themselves. The callback must not unlink the entity it is given, since
  // the next link is read afterwards.
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    if (r->IsDeleted()) continue;
    for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next) {
      auto* e = static_cast<CEntity*>(o);
      if (!e->IsDeleted()) fn(e);
    }
  }
}
}  // namespace

uint32_t CDwgEdit::CountPageEntities(uint32_t page_id) const {
  uint32_t n = 0;
  ForLiveEntities(this, [&](CEntity* e) { n += e->m_pageId == page_id; });
  return n;
}

// A block is used by its insertions and also by points whose style draws it. Two insertions and
// three points with such a style give 5.
uint32_t CDwgEdit::CountBlockUses(uint32_t block_id) const {
  uint32_t n = 0;
  ForLiveEntities(this, [&](CEntity* e) {
    if (e->m_type == kEntInsBlock && vdInsertBlockID(e) == block_id) ++n;
    if (e->m_type == kEntPoint) {
      CPntStyle* ps = GetPntStyleByID(static_cast<uint32_t>(static_cast<CEntPoint*>(e)->m_styleId));
      if (ps && ps->m_blockId == block_id) ++n;
    }
  });
  return n;
}

uint32_t CDwgEdit::CountLinetypeUses(uint32_t ltype_id) const {
  // Three of the reserved ids may stand for a record whose own id differs, so they are resolved
  // before comparing. One without a record gives 0, and other ids are compared as they are.
  auto denotes = [&](uint32_t ref) -> uint32_t {
    if (ref == kVdIdContinuous || ref == kVdIdByBlock || ref == kVdIdStandard) {
      CLinetype* lt = GetLinetypeByID(ref);
      return lt ? lt->GetID() : 0;
    }
    return ref;
  };
  // Adds up layers, entities and multiline elements. A multiline style with three elements in the
  // linetype adds 3, so this is a number of references, not of objects.
  uint32_t n = 0;
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r)) {
    auto* l = static_cast<CLayer*>(r);
    if (!l->IsDeleted() && l->m_ltypeId == ltype_id) ++n;
  }
  // An entity that names the linetype itself uses it on whatever layer it lies:
  // counting only the layers drawn with it would let a linetype go that entities
  // of other layers are still drawn with.
  ForLiveEntities(this, [&](CEntity* e) { n += denotes(e->m_ltypeId) == ltype_id; });
  for (CTableRec* r = mlinestyles()->First(); r; r = CTable::Next(r)) {
    auto* m = static_cast<CMlineStyle*>(r);
    for (int i = 0; i < m->m_count; ++i) n += m->m_elems[i].ltype_id == ltype_id;
  }
  return n;
}

// ------------------------------------------------------------------ deletes

int CDwgEdit::DeleteLayer(uint32_t id) {
  // Cleared first, so after a success last_error is 0 and not the error of an earlier call.
  vdEngine().last_error = 0;
  return DeleteUnused(this, GetLayerByID(id), &CLayer::IsStandard, GetCurLayer(), {111, 112, 113}, kTabLayers);
}

int CDwgEdit::DeleteLinetype(uint32_t id) {
  vdEngine().last_error = 0;
  CLinetype* lt = GetLinetypeByID(id);
  if (!lt) return vdEngine().last_error = 1, 0;
  // Records of kinds 1 to 3 are protected and refused with 131 before anything is changed.
  if (lt->m_kind >= 1 && lt->m_kind <= 3) return vdEngine().last_error = 131, 0;
  if (lt == GetCurLinetype()) {
    CLinetype* bl = GetLinetypeByLayer();
    if (!bl) return vdEngine().last_error = 1, 0;
    // As in DeleteStyle, the drawing moves to the by-layer linetype before the uses are counted,
    // and stays there if the deletion is then refused with 132.
    linetypes()->m_current = bl;
  }
  if (CountLinetypeUses(id)) return vdEngine().last_error = 132, 0;
  return Deleted(this, lt, kTabLinetypes);
}

// Does not go through DeleteStyle, because leaving the current style must use SetCurTStyle: that
// also updates text_params, which would otherwise still name the deleted style.
int CDwgEdit::DeleteTStyle(uint32_t id) {
  vdEngine().last_error = 0;
  CTextStyle* ts = GetTStyleByID(id);
  if (!ts) return vdEngine().last_error = 1, 0;
  if (ts->IsStandard()) return vdEngine().last_error = 141, 0;
  if (ts == GetCurTStyle()) {
    CTextStyle* st = GetTStyleByID(kVdIdStandard);
    if (!st) return vdEngine().last_error = 1, 0;
    SetCurTStyle(st);
  }
  uint32_t used = 0;
  ForLiveEntities(this, [&](CEntity* e) {
    if (e->m_type == kEntText && static_cast<CEntText*>(e)->m_styleId == id) ++used;
  });
  if (used) return vdEngine().last_error = 142, 0;
  return Deleted(this, ts, kTabTextStyles);
}

int CDwgEdit::DeleteDimStyle(uint32_t id) {
  vdEngine().last_error = 0;
  // Passed as a function so that the walk over all entities takes place only once the cheaper
  // checks have passed.
  auto uses = [this, id] {
    uint32_t n = 0;
    ForLiveEntities(this, [&](CEntity* e) {
      if ((e->m_type == kEntDim || e->m_type == kEntDimEx) && static_cast<CEntDim*>(e)->m_styleId == id) ++n;
    });
    return n;
  };
  // m_current is passed by reference, which lets DeleteStyle replace the current dimension style
  // in the table itself.
  return DeleteStyle(this, GetDimStyleByID(id), GetDimStyleByID(kVdIdStandard), dimstyles()->m_current, 121, 122,
                     uses, kTabDimStyles);
}

int CDwgEdit::DeleteMlineStyle(uint32_t id) {
  vdEngine().last_error = 0;
  auto uses = [this, id] {
    uint32_t n = 0;
    ForLiveEntities(this, [&](CEntity* e) {
      // Only entities drawn with the style count as uses here; the style's own elements matter for
      // linetypes instead.
      if (e->m_type == kEntMline && static_cast<uint32_t>(static_cast<CEntMline*>(e)->m_styleId) == id) ++n;
    });
    return n;
  };
  return DeleteStyle(this, GetMlineStyleByID(id), GetMlineStyleByID(kVdIdStandard), mlinestyles()->m_current,
                     161, 162, uses, kTabMlineStyles);
}

int CDwgEdit::DeletePntStyle(uint32_t id) {
  vdEngine().last_error = 0;
  CPntStyle* ps = GetPntStyleByID(id);
  if (!ps) return vdEngine().last_error = 151, 0;
  // Point styles have no standard record to fall back on, so the current style is simply cleared.
  // A missing style is reported as 151 where most of the other deleters give 1.
  if (ps == GetCurPntStyle()) pntstyles()->m_current = nullptr;
  uint32_t used = 0;
  ForLiveEntities(this, [&](CEntity* e) {
    if (e->m_type == kEntPoint && static_cast<uint32_t>(static_cast<CEntPoint*>(e)->m_styleId) == id) ++used;
  });
  if (used) return vdEngine().last_error = 152, 0;
  return Deleted(this, ps, kTabPntStyles);
}

int CDwgEdit::DeleteBlock(uint32_t id) {
  vdEngine().last_error = 0;
  CBlock* b = GetBlockByID(id);
  if (!b) return vdEngine().last_error = 1, 0;
  // Uses are checked before the current block is cleared, so a refusal with 163 changes nothing.
  if (CountBlockUses(id)) return vdEngine().last_error = 163, 0;
  if (blocks()->GetCurrent() == b) blocks()->m_current = nullptr;
  return Deleted(this, b, kTabBlocks);
}

int CDwgEdit::DeletePage(uint32_t id) {
  vdEngine().last_error = 0;
  // The last live page cannot be deleted. This check comes before the lookup, so an unknown id in
  // a drawing with one page gives 101 and not 1.
  if (CountPages() < 2) return vdEngine().last_error = 101, 0;
  CPage* p = GetPageByID(id);
  if (!p) return vdEngine().last_error = 1, 0;
  if (CountPageEntities(id)) return vdEngine().last_error = 102, 0;
  // The page is marked before its neighbour becomes current, so the search cannot return it. With
  // pages A, B and C, deleting B moves to C, and deleting C moves to B.
  p->SetDeleted(1);
  if (GetCurPage() == p) {
    CPage* np = GetNextPage(p);
    if (!np) np = GetPrevPage(p);
    if (np) SetCurPage(np);
  }
  // Recorded after the switch of pages. The page does not go through Deleted, so the undo hook is
  // called here.
  if (vdEngine().undo_push_delete) vdEngine().undo_push_delete(this, kTabPages, p->GetID());
  return 1;
}

int CDwgEdit::DeleteUCS(uint32_t id) {
  // The errors stand for the world system (171), the current one (172) and one that still has
  // entities (173).
  vdEngine().last_error = 0;
  return DeleteUnused(this, GetUCSByID(id), &CCADUCS::IsWCS, GetCurUCS(), {171, 172, 173}, kTabUCS);
}

// ------------------------------------------------------------------ coordinates and data

void CDwgEdit::WcsToOcs(MPOINT* pts, int count, const MPOINT& normal) const { vdWcsToOcs(pts, count, normal); }
void CDwgEdit::OcsToWcs(MPOINT* pts, int count, const MPOINT& normal) const { vdOcsToWcs(pts, count, normal); }

void CDwgEdit::PutExData(const void* data, uint32_t len) {
  const auto* b = static_cast<const uint8_t*>(data);
  // The bytes are copied, so the caller keeps its buffer. A null pointer or a length of 0 removes
  // the stored data.
  if (b && len) m_exData.assign(b, b + len);
  else m_exData.clear();
}

void CDwgEdit::PutDescr(const void* data, uint32_t len) {
  const auto* b = static_cast<const uint8_t*>(data);
  if (b && len) m_descr.assign(b, b + len);
  else m_descr.clear();
}

void CDwgEdit::FireLoadSave(int saving, int stage, int percent) {
  // A drawing that is read on behalf of another reports under that other one, so listeners see
  // progress for the editor they know.
  if (vdEngine().load_save_event) vdEngine().load_save_event(load_target ? load_target : this, saving, stage, percent);
}

// ------------------------------------------------------------------ current records by name

CTextStyle* CDwgEdit::SetCurTStyleByName(const char* name) {
  // An unknown name arrives as null, which SetCurTStyle answers with null while the current style
  // stays.
  return SetCurTStyle(static_cast<CTextStyle*>(tstyles()->GetByName(name)));
}

CPage* CDwgEdit::SetCurPageByName(const char* name) {
  CPage* cur = GetCurPage();
  // The comparison is exact as to case. A match returns without applying the page's view again.
  if (cur && name && std::strcmp(cur->GetName(), name) == 0) return cur;
  auto* p = static_cast<CPage*>(pages()->GetByName(name));
  if (!p) {
    cur_page_id = 0;  // as a switch to a page id that is not found
    return nullptr;
  }
  pages()->m_current = p;
  ApplyPageView(p, true);
  return p;
}

CPntStyle* CDwgEdit::SetCurPntStyleByName(const char* name) {
  // A null name clears the current style, as id 0 does; an unknown name returns null and leaves it
  // in place.
  if (!name) return SetCurPntStyle(nullptr);
  auto* ps = static_cast<CPntStyle*>(pntstyles()->GetByName(name));
  return ps ? SetCurPntStyle(ps) : nullptr;
}

CCADUCS* CDwgEdit::SetCurUCSByName(const char* name) {
  auto* u = static_cast<CCADUCS*>(ucss()->GetByName(name));
  // An unknown name gives back the current coordinate system, unlike the other setters by name,
  // which return null. The caller has to compare names to notice that nothing was switched.
  return u ? SetCurUCS(u) : GetCurUCS();
}


CPage* CDwgEdit::GetLastPage() const {
  CPage* last = nullptr;
  for (CTableRec* r = pages()->First(); r; r = CTable::Next(r))
    if (!r->IsDeleted()) last = static_cast<CPage*>(r);
  return last;
}



// ------------------------------------------------------------------ vertex buffer

int vdAddVertex(const vdVertex& v) {
  auto& b = vdEditing().vertices;
  // The whole buffer at the first vertex: filling it never allocates again.
  if (b.capacity() < static_cast<size_t>(kVdMaxVertices)) b.reserve(kVdMaxVertices);
  // Once the buffer is full, further vertices are dropped and the result stays at kVdMaxVertices,
  // so a caller sees the loss only by the count not rising.
  if (static_cast<int>(b.size()) < kVdMaxVertices) b.push_back(v);
  return static_cast<int>(b.size());
}
void vdClearVertices() { vdEditing().vertices.clear(); }
// The pointer stays valid while vertices are added, because the buffer was reserved in full at the
// first one. After a clear the count is 0 and nothing may be read through it.
const vdVertex* vdVertices() { return vdEditing().vertices.data(); }
int vdVertexCount() { return static_cast<int>(vdEditing().vertices.size()); }

// Besides the checks of AddLayerNamed this also refuses an empty name. Colour and lineweight are
// cut to 16 bits, so values outside that range do not survive.
CLayer* vdAddLayer(CDwgEdit* d, const char* name, int color, uint32_t ltype_id, int lweight) {
  if (!d || !name || !*name) return nullptr;
  return d->AddLayerNamed(name, int16_t(color), ltype_id, int16_t(lweight));
}

CTableRec* vdSetCurLinetype(CDwgEdit* d, uint32_t id) { return d->SetCurLinetypeByID(id); }

// Returns the one table of hooks by reference, so command code can put its own functions in it.
vdCmdStateFns& vdCmdStateHooks() {
  // The defaults do nothing, so editors work without any command code. The default list is a
  // single shared vector emptied at each call, so entries added to it by one caller are gone at
  // the next call.
  static vdCmdStateFns fns{[](CDwgEdit*) -> std::vector<CEntity*>& {
                             static std::vector<CEntity*> none;
                             none.clear();
                             return none;
                           },
                           [](CDwgEdit*) {}, [](CDwgEdit*) {}, [](CDwgEdit*) {}, [](CDwgEdit*) {}};
  return fns;
}
