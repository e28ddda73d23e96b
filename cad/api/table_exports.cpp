// Table exports: walking, finding, adding, deleting and editing the named
// records of a drawing (blocks, dimension styles, layers, linetypes, multiline
// styles, pages, point styles, text styles, coordinate systems). A record handle
// is the record's address.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "api/api_common.h"
#include "db/block.h"
#include "db/dimstyle.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/entity.h"
#include "db/font_registry.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"

namespace {

// Turns a handle into the record class the caller names. The static_cast makes no check at run
// time, so T has to be the class that belongs to the handle type H, as CLayer does to CadLayer.
// Most exports test the handle for NULL before coming here.
template <class T, class H>
T* R(H r) { return static_cast<T*>(vdRecord(r)); }

// Copies a point of the interface into the point type of the drawing model, field by field.
MPOINT M(const CadPoint3& p) { return MPOINT{p.x, p.y, p.z}; }

// Start of a table walk; a missing table reads as an empty one. The walk goes on through
// CTable::Next, which needs just the record.
CTableRec* Walk(CTable* t) { return t ? t->First() : nullptr; }

// Shared body of the unsized name getters. The caller states no capacity, so its buffer has to
// hold kVdNameSize bytes.
template <class H>
char* CopyName(H rec, char* buffer) {
  // The buffer is emptied before the record is looked at, so a NULL record gives an empty name and
  // not the previous contents.
  if (!buffer) return buffer;
  buffer[0] = 0;
  if (rec) vdCopyOut(vdRecord(rec)->GetName(), buffer, kVdNameSize);
  return buffer;
}

// A name of at most 126 bytes; NULL or empty leaves the record as it was.
template <class H>
void Rename(H rec, const char* name) {
  // The tests sit here so that the rename exports can pass on whatever they were given. Built-in
  // records are not recognised at this level; exports that protect them do so before calling.
  if (rec && name && *name) vdRecord(rec)->SetName(name);
}

}  // namespace

extern "C" {

// ---- the families common to the named tables

#define CAD_TABLE_FAMILY(T, table)                                                              \
  CAD_API Cad##T CadGetFirst##T(CadDwg h) { return vdRecordHandle<Cad##T>(h ? Walk(vdDwg(h)->table()) : nullptr); } \
  CAD_API Cad##T CadGetNext##T(CadDwg, Cad##T rec) {                                          \
    return vdRecordHandle<Cad##T>(rec ? CTable::Next(vdRecord(rec)) : nullptr);               \
  }                                                                                           \
  CAD_API char* Cad##T##GetName(Cad##T rec, char* buffer) { return CopyName(rec, buffer); }    \
  CAD_API int Cad##T##GetNameSized(Cad##T rec, char* buffer, int capacity) {                  \
    return vdCopyOut(rec ? vdRecord(rec)->GetName() : "", buffer, capacity); \
  }

// Each use makes five things out of one name: the first and next record, the unsized name, and the
// sized name. For Block these are CadGetFirstBlock, CadGetNextBlock, CadBlockGetName and
// CadBlockGetNameSized. The second argument is the accessor of the drawing that returns the table.
// The next-record export ignores its drawing argument, and a NULL record ends the walk with NULL.
CAD_TABLE_FAMILY(Block, blocks)
CAD_TABLE_FAMILY(DimStyle, dimstyles)
CAD_TABLE_FAMILY(Layer, layers)
CAD_TABLE_FAMILY(Linetype, linetypes)
CAD_TABLE_FAMILY(MlineStyle, mlinestyles)
CAD_TABLE_FAMILY(Page, pages)
CAD_TABLE_FAMILY(PntStyle, pntstyles)
CAD_TABLE_FAMILY(TStyle, tstyles)
#undef CAD_TABLE_FAMILY
CAD_API CadUCS CadGetFirstUCS(CadDwg h) { return vdRecordHandle<CadUCS>(h ? Walk(vdDwg(h)->ucss()) : nullptr); }
// Coordinate systems have this pair written out because their name getter, CadUCSGetName, has
// another signature than the one the family macro makes.
CAD_API CadUCS CadGetNextUCS(CadDwg, CadUCS rec) { return vdRecordHandle<CadUCS>(rec ? CTable::Next(vdRecord(rec)) : nullptr); }

// Counts come straight from the table and are narrowed to int; a NULL drawing counts as empty. The
// T given here is already the plural, since it forms the export name.
#define CAD_TABLE_COUNT(T, table) \
  CAD_API int CadCount##T(CadDwg h) { return h ? int(vdDwg(h)->table()->GetCount()) : 0; }
// Pages are absent from this list: their count comes from CountPages of the drawing and not from
// the table.
CAD_TABLE_COUNT(Blocks, blocks)
CAD_TABLE_COUNT(DimStyles, dimstyles)
CAD_TABLE_COUNT(Layers, layers)
CAD_TABLE_COUNT(Linetypes, linetypes)
CAD_TABLE_COUNT(MlineStyles, mlinestyles)
CAD_TABLE_COUNT(PntStyles, pntstyles)
CAD_TABLE_COUNT(TStyles, tstyles)
CAD_TABLE_COUNT(UCSs, ucss)
#undef CAD_TABLE_COUNT
CAD_API int CadCountPages(CadDwg h) { return h ? int(vdDwg(h)->CountPages()) : 0; }

// Makes the lookup by id and the getter of the current record. Both go through methods of the
// drawing whose names are pasted together from T, so a new T needs Get<T>ByID and GetCur<T> there.
// A NULL drawing gives NULL.
#define CAD_TABLE_LOOKUP(T, table)                                                                   \
  CAD_API Cad##T CadGet##T##ByID(CadDwg h, uint32_t id) {                                          \
    return vdRecordHandle<Cad##T>(h ? vdDwg(h)->Get##T##ByID(id) : nullptr);                         \
  }                                                                                                  \
  CAD_API Cad##T CadGetCur##T(CadDwg h) { return vdRecordHandle<Cad##T>(h ? vdDwg(h)->GetCur##T() : nullptr); }
// Blocks are not listed because they get a lookup by id alone, without an export for a current
// block.
CAD_TABLE_LOOKUP(DimStyle, dimstyles)
CAD_TABLE_LOOKUP(Layer, layers)
CAD_TABLE_LOOKUP(Linetype, linetypes)
CAD_TABLE_LOOKUP(MlineStyle, mlinestyles)
CAD_TABLE_LOOKUP(Page, pages)
CAD_TABLE_LOOKUP(PntStyle, pntstyles)
CAD_TABLE_LOOKUP(TStyle, tstyles)
CAD_TABLE_LOOKUP(UCS, ucss)
#undef CAD_TABLE_LOOKUP
CAD_API CadBlock CadGetBlockByID(CadDwg h, uint32_t id) { return vdRecordHandle<CadBlock>(h ? vdDwg(h)->GetBlockByID(id) : nullptr); }

// A NULL name is answered with NULL without touching the table. An empty name is passed to the
// table like any other.
#define CAD_TABLE_BYNAME(T, table)                                                           \
  CAD_API Cad##T CadGet##T##ByName(CadDwg h, const char* name) {                            \
    return vdRecordHandle<Cad##T>(h && name ? vdDwg(h)->table()->GetByName(name) : nullptr); \
  }
// There is no entry for blocks, so this group makes no CadGetBlockByName.
CAD_TABLE_BYNAME(DimStyle, dimstyles)
CAD_TABLE_BYNAME(Layer, layers)
CAD_TABLE_BYNAME(Linetype, linetypes)
CAD_TABLE_BYNAME(MlineStyle, mlinestyles)
CAD_TABLE_BYNAME(Page, pages)
CAD_TABLE_BYNAME(PntStyle, pntstyles)
CAD_TABLE_BYNAME(TStyle, tstyles)
CAD_TABLE_BYNAME(UCS, ucss)
#undef CAD_TABLE_BYNAME

CAD_API CadLinetype CadGetLinetypeByLayer(CadDwg h) { return vdRecordHandle<CadLinetype>(h ? vdDwg(h)->GetLinetypeByLayer() : nullptr); }
// This and its neighbours reach the built-in linetypes through the drawing, so a client needs
// neither their ids nor their names.
CAD_API CadLinetype CadGetLinetypeByBlock(CadDwg h) { return vdRecordHandle<CadLinetype>(h ? vdDwg(h)->GetLinetypeByBlock() : nullptr); }
CAD_API CadLinetype CadGetLinetypeContinuous(CadDwg h) { return vdRecordHandle<CadLinetype>(h ? vdDwg(h)->GetLinetypeContinuous() : nullptr); }

// Plain current records: the record, its id or its name; NULL leaves the current one.
#define CAD_TABLE_SETCUR(T, table)                                                         \
  CAD_API Cad##T CadSetCur##T##ByID(CadDwg h, uint32_t id) {                               \
    if (!h) return nullptr;                                                                \
    CTableRec* r = vdDwg(h)->Get##T##ByID(id);                                             \
    return vdRecordHandle<Cad##T>(r ? vdDwg(h)->table()->SetCurrent(r) : nullptr);         \
  }                                                                                        \
  CAD_API Cad##T CadSetCur##T(CadDwg h, Cad##T rec) {                                      \
    return rec ? CadSetCur##T##ByID(h, vdRecord(rec)->GetID()) : nullptr;   \
  }                                                                                        \
  CAD_API Cad##T CadSetCur##T##ByName(CadDwg h, const char* name) {                        \
    CTableRec* r = h && name ? vdDwg(h)->table()->GetByName(name) : nullptr;               \
    return vdRecordHandle<Cad##T>(r ? vdDwg(h)->table()->SetCurrent(r) : nullptr);         \
  }
// The form that takes a record goes by its id and looks that id up in the drawing h. A handle from
// another drawing therefore selects the record of h with the same id, or gives NULL if h has none;
// the foreign record itself never becomes current in h. NULL from any of the three forms made here
// also means that SetCurrent was not reached or returned nothing.
CAD_TABLE_SETCUR(DimStyle, dimstyles)
CAD_TABLE_SETCUR(Layer, layers)
CAD_TABLE_SETCUR(MlineStyle, mlinestyles)
#undef CAD_TABLE_SETCUR

CAD_API CadLinetype CadSetCurLinetypeByID(CadDwg h, uint32_t id) {
  // Linetypes are set by id through vdSetCurLinetype, not through the lookup and SetCurrent pair
  // of the macro above, which is why they are written out.
  return vdRecordHandle<CadLinetype>(h ? vdSetCurLinetype(vdDwg(h), id) : nullptr);
}
CAD_API CadLinetype CadSetCurLinetype(CadDwg h, CadLinetype rec) {
  // Goes by id as the macro's record form does, so the id is resolved in h.
  return rec ? CadSetCurLinetypeByID(h, vdRecord(rec)->GetID()) : nullptr;
}
CAD_API CadLinetype CadSetCurLinetypeByName(CadDwg h, const char* name) {
  // A NULL drawing, a NULL name and a name not found all end in a null record here, and the
  // current linetype is then left as it is.
  CTableRec* r = h && name ? vdDwg(h)->linetypes()->GetByName(name) : nullptr;
  return vdRecordHandle<CadLinetype>(r ? vdDwg(h)->linetypes()->SetCurrent(r) : nullptr);
}

// The page itself is handed over, not its id, so unlike the layer form nothing here looks it up in
// h first.
CAD_API CadPage CadSetCurPage(CadDwg h, CadPage page) { return vdRecordHandle<CadPage>(h && page ? vdDwg(h)->SetCurPage(R<CPage>(page)) : nullptr); }
CAD_API CadPage CadSetCurPageByID(CadDwg h, uint32_t id) { return vdRecordHandle<CadPage>(h ? vdDwg(h)->SetCurPageByID(id) : nullptr); }
CAD_API CadPage CadSetCurPageByName(CadDwg h, const char* name) {
  // The drawing does both the lookup and the switch; this export just keeps a NULL name away from
  // it.
  return vdRecordHandle<CadPage>(h && name ? vdDwg(h)->SetCurPageByName(name) : nullptr);
}
// Point styles differ from pages in that the style, the id and the name are passed on untested;
// CDwgEdit decides what a missing one means.
CAD_API CadPntStyle CadSetCurPntStyle(CadDwg h, CadPntStyle ps) { return vdRecordHandle<CadPntStyle>(h ? vdDwg(h)->SetCurPntStyle(R<CPntStyle>(ps)) : nullptr); }
CAD_API CadPntStyle CadSetCurPntStyleByID(CadDwg h, uint32_t id) {
  return vdRecordHandle<CadPntStyle>(h ? vdDwg(h)->SetCurPntStyleByID(id) : nullptr);
}
CAD_API CadPntStyle CadSetCurPntStyleByName(CadDwg h, const char* name) {
  return vdRecordHandle<CadPntStyle>(h ? vdDwg(h)->SetCurPntStyleByName(name) : nullptr);
}

// The style's height becomes the current text height; the current width factor
// and oblique angle stay as the host set them.
#define CAD_TSTYLE_CUR(name, args, call)           \
  CAD_API CadTStyle name args {                    \
    return vdToHandle(h ? vdDwg(h)->call : nullptr); \
  }
// The second macro argument is a whole parameter list in parentheses and the third a call on the
// drawing that uses those parameters, so one macro serves three signatures. The parameter names h,
// rec, id and name must match between the two.
CAD_TSTYLE_CUR(CadSetCurTStyle, (CadDwg h, CadTStyle rec), SetCurTStyle(R<CTextStyle>(rec)))
CAD_TSTYLE_CUR(CadSetCurTStyleByID, (CadDwg h, uint32_t id), SetCurTStyleByID(id))
CAD_TSTYLE_CUR(CadSetCurTStyleByName, (CadDwg h, const char* name), SetCurTStyleByName(name))
#undef CAD_TSTYLE_CUR

CAD_API CadUCS CadSetCurUCS(CadDwg h, CadUCS ucs) {
  if (!h) return nullptr;
  // A NULL system changes nothing and returns the current one, so the call can also be used to ask
  // for it.
  return vdRecordHandle<CadUCS>(ucs ? vdDwg(h)->SetCurUCS(R<CCADUCS>(ucs)) : vdDwg(h)->GetCurUCS());
}
CAD_API CadUCS CadSetCurUCSByID(CadDwg h, uint32_t id) { return vdRecordHandle<CadUCS>(h ? vdDwg(h)->SetCurUCSByID(id) : nullptr); }
CAD_API CadUCS CadSetCurUCSByName(CadDwg h, const char* name) {
  if (!h) return nullptr;
  // A NULL name, or one for which the drawing returns nothing, falls back to the current system. A
  // non-NULL result is therefore no proof that the named system was selected; the caller has to
  // compare it.
  CCADUCS* u = name ? vdDwg(h)->SetCurUCSByName(name) : nullptr;
  return vdRecordHandle<CadUCS>(u ? u : vdDwg(h)->GetCurUCS());
}

// ---- renaming

CAD_API int CadBlockPutName(CadBlock rec, const char* name) {
  // The result is 1 whether or not the name was taken: a NULL record or an empty name also returns
  // 1.
  Rename(rec, name);
  return 1;
}
// Point styles have no protected standard record here, so each of them can be renamed.
CAD_API void CadPntStylePutName(CadPntStyle rec, const char* name) { Rename(rec, name); }
#define CAD_RENAME_NOT_STANDARD(name, H, T)           \
  CAD_API void name(H rec, const char* text) {        \
    if (rec && !R<T>(rec)->IsStandard()) Rename(rec, text); \
  }
// These four kinds have a standard record that keeps its name. A call on it is dropped silently,
// as the export returns nothing.
CAD_RENAME_NOT_STANDARD(CadDimStylePutName, CadDimStyle, CDimStyle)
CAD_RENAME_NOT_STANDARD(CadPagePutName, CadPage, CPage)
CAD_RENAME_NOT_STANDARD(CadTStylePutName, CadTStyle, CTextStyle)
CAD_RENAME_NOT_STANDARD(CadMlineStylePutName, CadMlineStyle, CMlineStyle)
#undef CAD_RENAME_NOT_STANDARD
CAD_API void CadLinetypePutName(CadLinetype rec, const char* name) {
  // Kinds 1, 2 and 3 are the ByLayer, ByBlock and Continuous linetypes, as the CadLinetypeIs
  // exports below show. Just the ordinary kind 0 may change its name.
  if (rec && R<CLinetype>(rec)->m_kind == 0) Rename(rec, name);
}
CAD_API void CadLayerPutName(CadLayer rec, const char* name) {
  // Layers bypass Rename: the layer's own PutName receives the text untested, NULL included, and
  // applies its own rules.
  if (rec) R<CLayer>(rec)->PutName(name);
}

// ---- adding

CAD_API CadBlock CadAddBlock(CadDwg h, const char* name, double x, double y, double z) {
  // An empty name is refused along with NULL, so no nameless block is asked for. The point becomes
  // the base point handed to AddBlockNamed.
  return vdRecordHandle<CadBlock>(h && name && *name ? vdDwg(h)->AddBlockNamed(name, MPOINT{x, y, z}) : nullptr);
}
CAD_API CadBlock CadAddBlockDrawing(CadDwg h, CadDwg src, const char* name) {
  // Copies one block definition between drawings under the same name. Both drawings and the name
  // are required.
  if (!h || !src || !name) return nullptr;
  CTableRec* b = vdDwg(src)->blocks()->GetByName(name);
  // A name already present in the target is refused instead of being replaced or merged, so
  // calling twice with the same arguments gives NULL the second time once the first has succeeded.
  if (!b || vdDwg(h)->blocks()->GetByName(name)) return nullptr;
  return vdRecordHandle<CadBlock>(vdDwg(h)->AddBlockCopy(static_cast<CBlock*>(b), vdDwg(src), 0));
}
CAD_API int CadAddBlockF(CadDwg h, const char* path, const char* name) {
  // The name is optional here, unlike in CadAddBlock: NULL is passed on as an empty string. The
  // number that AddBlocksFromFile returns is handed back unchanged.
  return h && path ? vdDwg(h)->AddBlocksFromFile(path, name ? name : "") : 0;
}
CAD_API CadDimStyle CadAddDimStyle(CadDwg h, const char* name) {
  return vdRecordHandle<CadDimStyle>(h && name && *name ? vdDwg(h)->AddDimStyleNamed(name) : nullptr);
}
CAD_API CadLayer CadAddLayer(CadDwg h, const char* name, int color, uint32_t ltype_id, int lweight) {
  // The arguments go to vdAddLayer as they are, without the test for an empty name made by most
  // other adders and without the colour and weight replacement of the layer setters below.
  return vdRecordHandle<CadLayer>(h ? vdAddLayer(vdDwg(h), name, color, ltype_id, lweight) : nullptr);
}
CAD_API CadLinetype CadAddLinetype(CadDwg h, const char* name, const char* descr, const char* definition) {
  // Description and definition are optional and become empty strings, so AddLinetypeNamed never
  // sees a null pointer. The name is not optional.
  return vdRecordHandle<CadLinetype>(h && name && *name ? vdDwg(h)->AddLinetypeNamed(name, descr ? descr : "", definition ? definition : "")
                            : nullptr);
}
CAD_API CadLinetype CadAddLinetypeF(CadDwg h, const char* name, const char* path) {
  // Both the file and the name are needed, since the name is passed along with the path to
  // AddLinetypeFromFile.
  return vdRecordHandle<CadLinetype>(h && name && path ? vdDwg(h)->AddLinetypeFromFile(path, name) : nullptr);
}
CAD_API CadMlineStyle CadAddMlineStyle(CadDwg h, const char* name) {
  return vdRecordHandle<CadMlineStyle>(h && name && *name ? vdDwg(h)->AddMlineStyleNamed(name) : nullptr);
}
CAD_API CadPage CadAddPage(CadDwg h, const char* name, int code, int orient, uint32_t width, uint32_t height) {
  if (!h || !name || !*name) return nullptr;
  // Code 255 takes its size from the caller, so it needs both sides. With width 500 and height 0
  // the code becomes 0 before the page is made. CadPagePutSize follows the same rule.
  if (code == 255 && (width == 0 || height == 0)) code = 0;
  return vdRecordHandle<CadPage>(vdDwg(h)->AddPageNamed(name, code, orient, width, height));
}
CAD_API CadPntStyle CadAddPntStyle(CadDwg h, const char* name, uint32_t block_id, double block_scale, const char* font,
                             double label_height, double label_width) {
  if (!h || !name || !*name) return nullptr;
  // The range test is written as a negation so that a NaN, for which each comparison is false,
  // also ends up as 1. A scale of 0 or 20000 becomes 1 as well, while 0.0001 and 10000 are still
  // accepted.
  if (!(block_scale >= 1e-4 && block_scale <= 10000)) block_scale = 1;
  // An accepted label height becomes the default of later point styles; one refused
  // gives the style that default (its constructor).
  vdPutDefaultLabelHeight(label_height);
  // The width factor is brought into range in the same way: 0.1 to 5 stays, anything else
  // including NaN becomes 1.
  if (!(label_width >= 0.1 && label_width <= 5)) label_width = 1;
  // Font id 0 stands for no font; FontName below treats it as such.
  uint32_t font_id = font ? vdFontIdOfFile(font) : 0;
  return vdRecordHandle<CadPntStyle>(vdDwg(h)->AddPntStyleNamed(name, block_id, block_scale, font_id, label_height, label_width));
}
CAD_API CadTStyle CadAddTStyle(CadDwg h, const char* name, const char* font) {
  // The font may be NULL, and AddTStyleNamed then gets an empty string; the name may not.
  if (!h || !name || !*name) return nullptr;
  // Adding takes the current text settings from the table's current style.
  return vdRecordHandle<CadTStyle>(vdDwg(h)->AddTStyleNamed(name, font ? font : "", 2.5, 1));
}

// ---- deleting and undeleting (the drawing model sets the last error)

#define CAD_TABLE_DELETE(T, Del)                                                  \
  CAD_API int CadDelete##T(CadDwg h, Cad##T rec) {                                \
    if (!h || !rec) return vdEngine().last_error = 1, 0;                                  \
    return vdDwg(h)->Del(vdRecord(rec)->GetID());                   \
  }
// A NULL drawing or record sets the last error to 1 here and returns 0, since the drawing model is
// never reached to set it. Otherwise the record is named by its id and the result is that of the
// drawing's delete method. As with the current records, the id is resolved in h, so the record
// should come from that drawing.
CAD_TABLE_DELETE(Block, DeleteBlock)
CAD_TABLE_DELETE(DimStyle, DeleteDimStyle)
CAD_TABLE_DELETE(Layer, DeleteLayer)
CAD_TABLE_DELETE(Linetype, DeleteLinetype)
CAD_TABLE_DELETE(MlineStyle, DeleteMlineStyle)
CAD_TABLE_DELETE(Page, DeletePage)
CAD_TABLE_DELETE(PntStyle, DeletePntStyle)
CAD_TABLE_DELETE(TStyle, DeleteTStyle)
CAD_TABLE_DELETE(UCS, DeleteUCS)
#undef CAD_TABLE_DELETE

#define CAD_TABLE_PUT_DELETED(T)                                      \
  CAD_API int Cad##T##PutDeleted(CadDwg h, Cad##T rec, int flag) {     \
    if (!h || !rec) return 0;                                          \
    if (flag) return CadDelete##T(h, rec);                             \
    vdRecord(rec)->SetDeleted(0);                                      \
    if (std::is_same_v<Cad##T, CadLayer>) vdNoteLayersChanged(vdDwg(h)); \
    CadRegen(h);                                                       \
    return 1;                                                          \
  }
CAD_TABLE_PUT_DELETED(Block)
CAD_TABLE_PUT_DELETED(Layer)
CAD_TABLE_PUT_DELETED(Linetype)
CAD_TABLE_PUT_DELETED(MlineStyle)
CAD_TABLE_PUT_DELETED(PntStyle)
CAD_TABLE_PUT_DELETED(TStyle)
#undef CAD_TABLE_PUT_DELETED

// ---- layers

CAD_API int CadLayerGetColor(CadLayer l) { return l ? R<CLayer>(l)->m_color : 0; }
// A colour outside 1 to 255 is replaced by 7, not ignored: 0, 256 and -1 all store 7. The test
// comes before the narrowing to int16_t, so a large number cannot wrap into the range.
CAD_API void CadLayerPutColor(CadLayer l, int c) {
  if (l) R<CLayer>(l)->PutColor(int16_t(c >= 1 && c <= 255 ? c : 7));
}
CAD_API int CadLayerGetLineweight(CadLayer l) { return l ? R<CLayer>(l)->m_lweight : 0; }
CAD_API void CadLayerPutLineweight(CadLayer l, int w) {
  // A weight that CLayer does not list as standard is stored as -3, the value that
  // CadInitControlPoints gives to its layer.
  if (l) R<CLayer>(l)->PutLineweight(int16_t(CLayer::IsStandardWeight(w) ? w : -3));
}
CAD_API uint32_t CadLayerGetLinetypeID(CadLayer l) { return l ? R<CLayer>(l)->m_ltypeId : 0; }
// The id is passed on without checking that a linetype with it exists.
CAD_API void CadLayerPutLinetypeID(CadLayer l, uint32_t id) {
  if (l) R<CLayer>(l)->PutLinetypeID(id);
}
CAD_API uint32_t CadLayerGetLevel(CadLayer l) { return l ? R<CLayer>(l)->m_level : 0; }
CAD_API void CadLayerPutLevel(CadLayer l, uint32_t v) {
  if (l) R<CLayer>(l)->m_level = v;
}
CAD_API uint32_t CadLayerGetUserData(CadLayer l) { return l ? R<CLayer>(l)->m_userData : 0; }
CAD_API void CadLayerPutUserData(CadLayer l, uint32_t v) {
  if (l) R<CLayer>(l)->m_userData = v;
}
// The flag records that a layer is off, so the answer is its inverse. A NULL layer reports 0, the
// same as a hidden one.
CAD_API int CadLayerGetVisible(CadLayer l) { return l && !(R<CLayer>(l)->m_flags & kLayOff) ? 1 : 0; }
CAD_API int CadLayerPutVisible(CadLayer l, int visible) {
  if (!l) return 0;
  const int before = R<CLayer>(l)->PutShown(visible);
  // The change is marked as pending on the drawing that owns the layer, which is why no drawing
  // handle is needed. No regeneration is called from here.
  vdSetLayerVisibilityPending(R<CLayer>(l)->m_dwg);
  // The value returned is the one PutShown gave, not the new setting passed in. For a NULL layer
  // it is 0.
  return before;
}
CAD_API int CadLayerGetLock(CadLayer l) { return l ? R<CLayer>(l)->IsLocked() : 0; }
CAD_API void CadLayerPutLock(CadLayer l, int on) {
  if (l) R<CLayer>(l)->PutLocked(on);
}
CAD_API int CadLayerGetPrintable(CadLayer l) { return l ? R<CLayer>(l)->IsPrintable() : 0; }
CAD_API void CadLayerPutPrintable(CadLayer l, int on) {
  if (l) R<CLayer>(l)->PutPrintable(on);
}
CAD_API void CadLayerPutDescr(CadLayer l, const char* text, int length) {
  if (!l) return;
  // NULL text or a length of 0 clears the description.
  if (!text || length == 0) return R<CLayer>(l)->PutDescr(nullptr, 0);
  // A negative length means that the text ends at its NUL: "abc" with -1 stores 3 bytes. A
  // positive length is taken as given, so the description may hold bytes of any value, zeros
  // included.
  R<CLayer>(l)->PutDescr(text, length < 0 ? int32_t(std::strlen(text)) : length);
}
CAD_API int CadLayerGetDescrLen(CadLayer l) { return l ? int(R<CLayer>(l)->m_descr.size()) : 0; }
CAD_API void* CadLayerGetDescr(CadLayer l, void* buffer) {
  // Copies the whole description without adding a terminator. The buffer must hold as many bytes
  // as CadLayerGetDescrLen reports. With an empty description nothing is written, not even a zero,
  // so the length has to be read too.
  if (l && buffer && !R<CLayer>(l)->m_descr.empty())
    std::memcpy(buffer, R<CLayer>(l)->m_descr.data(), R<CLayer>(l)->m_descr.size());
  return buffer;
}
CAD_API int CadLayerGetDescrSized(CadLayer l, void* buffer, int capacity) {
  // The bounded form, for a caller that knows its capacity and does not want to ask for the length
  // first.
  return l ? vdCopyBytes(R<CLayer>(l)->m_descr, buffer, capacity) : 0;
}
CAD_API int CadLayerCountEntities(CadLayer l) { return l ? int(R<CLayer>(l)->Entities().GetCount()) : 0; }
// A count separate from the one above, which takes the length of the layer's entity list as it
// stands.
CAD_API int CadLayerCountValidEntities(CadLayer l) { return l ? int(R<CLayer>(l)->CountValidEntities()) : 0; }
CAD_API void CadLayerPurge(CadLayer l) {
  if (l) R<CLayer>(l)->Purge(3, 0);
}
// The layer order is kept in the drawing file: a new order is a change to save.
CAD_API void CadSortLayers(CadDwg h) {
  if (!h) return;
  vdDwg(h)->SortLayers();
  vdDwg(h)->modified = 1;
}

// ---- linetypes

CAD_API int CadLinetypeIsByLayer(CadLinetype r) { return r && R<CLinetype>(r)->m_kind == 1; }
CAD_API int CadLinetypeIsByBlock(CadLinetype r) { return r && R<CLinetype>(r)->m_kind == 2; }
CAD_API int CadLinetypeIsContinuous(CadLinetype r) { return r && R<CLinetype>(r)->m_kind == 3; }
CAD_API char* CadLinetypeGetDescr(CadLinetype r, char* buffer) {
  // The copy is limited to 64 bytes, so the buffer must be at least that large. A NULL record is
  // treated as having an empty description. The sized form below serves longer texts.
  vdCopyOut(r ? R<CLinetype>(r)->m_descr : "", buffer, 64);
  return buffer;
}
CAD_API int CadLinetypeGetDescrSized(CadLinetype r, char* buffer, int capacity) {
  return vdCopyOut(r ? R<CLinetype>(r)->m_descr : "", buffer, capacity);
}
CAD_API void CadLinetypePutDescr(CadLinetype r, const char* text) {
  // NULL text leaves the description alone; an empty text is passed on and can clear it.
  if (r && text) R<CLinetype>(r)->PutDescr(text);
}
CAD_API double CadLinetypeGetScale(CadLinetype r) { return r ? R<CLinetype>(r)->m_scale : 0; }
CAD_API void CadLinetypePutScale(CadLinetype r, double s) {
  // A scale outside 0.0001 to 1000 is ignored and the old one stays, where CadAddPntStyle would
  // put 1 in its place. NaN fails the comparison and is ignored too.
  if (r && s >= 1e-4 && s <= 1000) R<CLinetype>(r)->m_scale = s;
}
// The definition text has no stated size; the copy is bounded at 4096 bytes.
CAD_API char* CadLinetypeGetData(CadLinetype r, int, char* buffer) {
  vdCopyOut(r ? R<CLinetype>(r)->GetData() : std::string(), buffer, 4096);
  return buffer;
}
CAD_API int CadLinetypeGetDataSized(CadLinetype r, char* buffer, int capacity) {
  // The text is built by GetData on each call, and a NULL record stands for an empty text, so the
  // sized copy runs in either case.
  return vdCopyOut(r ? R<CLinetype>(r)->GetData() : std::string(), buffer, capacity);
}
CAD_API int CadLinetypePutData(CadLinetype r, int, const char* text) {
  // The int argument is ignored; the text has to be NUL-terminated. 0 is returned for a NULL
  // record or text, otherwise the result of parsing in PutData.
  return r && text ? R<CLinetype>(r)->PutData(text) : 0;
}
CAD_API int CadLinetypePutDataF(CadLinetype r, const char* path) {
  // The record's own name is passed with the path, so the definition is asked for under the name
  // the linetype has now. Renaming the record first changes what is looked for.
  return r && path ? R<CLinetype>(r)->LoadFromFile(path, R<CLinetype>(r)->GetName()) : 0;
}

// ---- multiline styles

CAD_API int CadMlineStyleGetNumLines(CadMlineStyle r) { return r ? R<CMlineStyle>(r)->m_count : 0; }
CAD_API void CadMlineStylePutNumLines(CadMlineStyle r, int n) {
  // A negative count is ignored, while 0 is accepted.
  if (!r || n < 0) return;
  CMlineStyle* s = R<CMlineStyle>(r);
  // The limit is applied before the narrowing to uint8_t. Asked for 300 lines the style gets 10;
  // without the limit the cast would leave 44.
  s->m_count = uint8_t(n > 10 ? 10 : n);
  // This runs for each accepted count, even one equal to the old, so a client should set the
  // number of lines first and the single elements afterwards.
  s->ResetElements();
}
// Gate for all access to single elements. The index runs from 0 to m_count - 1; outside it, or
// with a NULL style, the result is null, the getters below give a fixed value and the setters do
// nothing. With 3 lines, index 2 is the last one accepted.
static vdMlineElement* MlElem(CadMlineStyle r, int i) {
  return r && i >= 0 && i < R<CMlineStyle>(r)->m_count ? &R<CMlineStyle>(r)->m_elems[i] : nullptr;
}
// 256 is the answer for an element that does not exist, which a client cannot tell from an element
// whose stored colour is 256.
CAD_API int CadMlineStyleGetColor(CadMlineStyle r, int i) { return MlElem(r, i) ? MlElem(r, i)->color : 256; }
CAD_API void CadMlineStylePutColor(CadMlineStyle r, int i, int c) {
  // The colour is narrowed to int16_t without a range test, unlike the layer colour.
  if (MlElem(r, i)) MlElem(r, i)->color = int16_t(c);
}
CAD_API uint32_t CadMlineStyleGetLtypeID(CadMlineStyle r, int i) { return MlElem(r, i) ? MlElem(r, i)->ltype_id : 0; }
CAD_API void CadMlineStylePutLtypeID(CadMlineStyle r, int i, uint32_t id) {
  if (MlElem(r, i)) MlElem(r, i)->ltype_id = id;
}
CAD_API double CadMlineStyleGetOffset(CadMlineStyle r, int i) { return MlElem(r, i) ? MlElem(r, i)->offset : 0; }
CAD_API void CadMlineStylePutOffset(CadMlineStyle r, int i, double v) {
  // The offset goes through the style, not straight into the element like colour and linetype, so
  // that CMlineStyle learns of the change. MlElem is called just to validate the index.
  if (MlElem(r, i)) R<CMlineStyle>(r)->PutOffset(i, v);
}
CAD_API int CadMlineStyleGetDrawMode(CadMlineStyle r) { return r ? R<CMlineStyle>(r)->m_drawMode : 0; }
CAD_API void CadMlineStylePutDrawMode(CadMlineStyle r, int m) {
  if (r) R<CMlineStyle>(r)->m_drawMode = uint16_t(m);
}

// ---- pages

CAD_API int CadPageGetSize(CadPage p) { return p ? R<CPage>(p)->m_code : 0; }
CAD_API int CadPagePutSize(CadPage p, int code) {
  // The code must be one that vdFindPaperSize knows, 255 included; any other leaves the page
  // untouched and returns 0.
  const vdPaperSize* paper = vdFindPaperSize(code);
  if (!p || !paper) return 0;
  CPage* g = R<CPage>(p);
  // Code 255 keeps the width and height the page already has. If either is 0 the code falls back
  // to 0, and the call still returns 1, so the size code has to be read back to see which was
  // stored.
  if (code == 255) {
    if (g->m_width == 0 || g->m_height == 0) code = 0;
    g->m_code = int16_t(code);
    return 1;
  }
  // The orientation is read before the sizes are overwritten and survives the change of paper. For
  // a paper of w 210 and h 297, a landscape page gets width 297 and height 210.
  const bool landscape = g->GetOrient() == 2;
  g->m_width = landscape ? paper->h : paper->w;
  g->m_height = landscape ? paper->w : paper->h;
  g->m_code = int16_t(code);
  return 1;
}
CAD_API int CadPageGetWidth(CadPage p) { return p ? int(R<CPage>(p)->m_width) : 0; }
CAD_API int CadPageGetHeight(CadPage p) { return p ? int(R<CPage>(p)->m_height) : 0; }
CAD_API void CadPagePutWidth(CadPage p, int mm) {
  // Widths from 1 to 999999 are accepted and others ignored, so the sizes that would make code 255
  // fall back to 0 cannot be set this way. The test also keeps negative numbers from the cast to
  // unsigned.
  if (p && mm >= 1 && mm <= 999999) R<CPage>(p)->PutWidth(uint32_t(mm));
}
CAD_API void CadPagePutHeight(CadPage p, int mm) {
  if (p && mm >= 1 && mm <= 999999) R<CPage>(p)->PutHeight(uint32_t(mm));
}
CAD_API int CadPageGetOrient(CadPage p) { return p ? R<CPage>(p)->GetOrient() : 0; }
// 1 portrait, any other value landscape.
CAD_API void CadPagePutOrient(CadPage p, int orient) {
  if (p) R<CPage>(p)->PutOrient(orient == 1);
}
CAD_API int CadPageCopy(CadDwg h, CadPage page, CadDwg target, CadPage target_page) {
  // Both drawings and both pages are required: the copy goes onto an existing page of the target
  // drawing, and none is created here.
  return h && page && target && target_page
             ? vdDwg(h)->CopyPageTo(R<CPage>(page), vdDwg(target), R<CPage>(target_page))
             : 0;
}
CAD_API int CadPageSave(CadDwg h, CadPage page, const char* path) {
  return h && page && path ? vdDwg(h)->SavePage(R<CPage>(page), path) : 0;
}

// ---- point styles

CAD_API uint32_t CadPntStyleGetBlockID(CadPntStyle r) { return r ? R<CPntStyle>(r)->m_blockId : 0; }
// The id is stored as given, without looking for a block with it.
CAD_API void CadPntStylePutBlockID(CadPntStyle r, uint32_t id) {
  if (r) R<CPntStyle>(r)->m_blockId = id;
}
CAD_API double CadPntStyleGetBlockScale(CadPntStyle r) { return r ? R<CPntStyle>(r)->m_blockScale : 0; }
CAD_API void CadPntStylePutBlockScale(CadPntStyle r, double s) {
  // The scale goes through the style's own setter, as do text height, text width and draw mode;
  // the plain ids are written directly.
  if (r) R<CPntStyle>(r)->PutBlockScale(s);
}
CAD_API double CadPntStyleGetTextHeight(CadPntStyle r) { return r ? R<CPntStyle>(r)->m_textHeight : 0; }
CAD_API void CadPntStylePutTextHeight(CadPntStyle r, double v) {
  if (r) R<CPntStyle>(r)->PutTextHeight(v);
}
CAD_API double CadPntStyleGetTextWidth(CadPntStyle r) { return r ? R<CPntStyle>(r)->m_textWidth : 0; }
CAD_API void CadPntStylePutTextWidth(CadPntStyle r, double v) {
  if (r) R<CPntStyle>(r)->PutTextWidth(v);
}
CAD_API int CadPntStyleGetDrawMode(CadPntStyle r) { return r ? R<CPntStyle>(r)->m_drawMode : 0; }
CAD_API void CadPntStylePutDrawMode(CadPntStyle r, int m) {
  if (r) R<CPntStyle>(r)->PutDrawMode(m);
}
// Shared by point and text styles. The result tells the cases apart: the buffer when a font file
// was found, NULL when the id is 0 or unknown to the registry. In the latter case the buffer holds
// an empty string. It must have room for kVdNameSize bytes.
static char* FontName(uint32_t id, char* buffer) {
  if (!buffer) return nullptr;
  buffer[0] = 0;
  if (!id || !vdFontKnown(id)) return nullptr;
  vdCopyOut(vdFontFileOfId(id), buffer, kVdNameSize);
  return buffer;
}
static int FontNameSized(uint32_t id, char* buffer, int capacity) {
  // An absent or unknown font is copied out as an empty string, so this form does not single it
  // out as FontName does with NULL.
  return vdCopyOut(id && vdFontKnown(id) ? vdFontFileOfId(id) : std::string(), buffer, capacity);
}
CAD_API char* CadPntStyleGetFont(CadPntStyle r, char* buffer) {
  // Emptied here as well because FontName is not reached for a NULL style.
  if (buffer) buffer[0] = 0;
  return r ? FontName(R<CPntStyle>(r)->m_fontId, buffer) : nullptr;
}
CAD_API int CadPntStyleGetFontSized(CadPntStyle r, char* buffer, int capacity) {
  return FontNameSized(r ? R<CPntStyle>(r)->m_fontId : 0, buffer, capacity);
}
CAD_API void CadPntStylePutFont(CadPntStyle r, const char* file) {
  // NULL removes the font by storing id 0. CadTStylePutFont, by contrast, ignores a NULL file.
  if (r) R<CPntStyle>(r)->m_fontId = file ? vdFontIdOfFile(file) : 0;
}
// Bit 1 of the flags means that snapping is off, so a style with flags 0 can be snapped to. Flags
// 2 answer 1 both here and in CadPntStyleGetFixed.
CAD_API int CadPntStyleGetSnap(CadPntStyle r) { return r && !(R<CPntStyle>(r)->m_flags & 1) ? 1 : 0; }
CAD_API void CadPntStylePutSnap(CadPntStyle r, int on) {
  if (!r) return;
  // Switching on clears the bit and switching off sets it. The other bits are kept.
  if (on)
    R<CPntStyle>(r)->m_flags &= uint8_t(~1);
  else
    R<CPntStyle>(r)->m_flags |= 1;
}
// Bit 2 has the direct sense: set means fixed. Getter and setter here are therefore not inverted
// like the snap pair above.
CAD_API int CadPntStyleGetFixed(CadPntStyle r) { return r && (R<CPntStyle>(r)->m_flags & 2) ? 1 : 0; }
CAD_API void CadPntStylePutFixed(CadPntStyle r, int on) {
  if (!r) return;
  if (on)
    R<CPntStyle>(r)->m_flags |= 2;
  else
    R<CPntStyle>(r)->m_flags &= uint8_t(~2);
}
CAD_API uint32_t CadPntStyleGetDefaultLayerID(CadPntStyle r) { return r ? R<CPntStyle>(r)->m_layerId : 0; }
CAD_API void CadPntStylePutDefaultLayerID(CadPntStyle r, uint32_t id) {
  // Stored without a check that the layer exists.
  if (r) R<CPntStyle>(r)->m_layerId = id;
}

// ---- text styles

CAD_API char* CadTStyleGetFont(CadTStyle r, char* buffer) {
  if (buffer) buffer[0] = 0;
  return r ? FontName(R<CTextStyle>(r)->m_fontId, buffer) : nullptr;
}
CAD_API int CadTStyleGetFontSized(CadTStyle r, char* buffer, int capacity) {
  return FontNameSized(r ? R<CTextStyle>(r)->m_fontId : 0, buffer, capacity);
}
CAD_API void CadTStylePutFont(CadTStyle r, const char* file) {
  // The file name is turned into an id by the registry, and the style stores that id;
  // CadTStyleGetFont goes the other way.
  if (r && file) R<CTextStyle>(r)->PutFont(vdFontIdOfFile(file));
}
CAD_API double CadTStyleGetHeight(CadTStyle r) { return r ? R<CTextStyle>(r)->m_height : 0; }
CAD_API void CadTStylePutHeight(CadTStyle r, double v) {
  // The sign is dropped, so -2.5 is passed on as 2.5. Any further limits are those of the style's
  // PutHeight.
  if (r) R<CTextStyle>(r)->PutHeight(std::fabs(v));
}
CAD_API double CadTStyleGetWidth(CadTStyle r) { return r ? R<CTextStyle>(r)->m_width : 0; }
CAD_API void CadTStylePutWidth(CadTStyle r, double v) {
  if (r) R<CTextStyle>(r)->PutWidth(v);
}
// The style keeps the angle in radians while the interface speaks degrees; this getter and the
// setter below convert in opposite directions. An angle of 15 is handed to PutOblique as about
// 0.2618.
CAD_API double CadTStyleGetOblique(CadTStyle r) { return r ? R<CTextStyle>(r)->m_oblique * 180 / M_PI : 0; }
CAD_API void CadTStylePutOblique(CadTStyle r, double degrees) {
  if (r) R<CTextStyle>(r)->PutOblique(degrees * M_PI / 180);
}
// Makes a getter and a setter for one bit of the text style flags. The setter changes that bit
// alone, and any non-zero value switches it on.
#define CAD_TSTYLE_BIT(Get, Put, bit)                                   \
  CAD_API int Get(CadTStyle r) { return r && (R<CTextStyle>(r)->m_flags & bit) ? 1 : 0; } \
  CAD_API void Put(CadTStyle r, int on) {                               \
    if (!r) return;                                                     \
    if (on)                                                             \
      R<CTextStyle>(r)->m_flags |= bit;                                 \
    else                                                                \
      R<CTextStyle>(r)->m_flags &= uint8_t(~bit);                       \
  }
// The masks have to be single bits that fit into the 8-bit flags, because the clearing branch
// casts the inverted mask to uint8_t.
CAD_TSTYLE_BIT(CadTStyleGetUpsideDown, CadTStylePutUpsideDown, 0x02)
CAD_TSTYLE_BIT(CadTStyleGetBackward, CadTStylePutBackward, 0x04)
#undef CAD_TSTYLE_BIT

// ---- dimension styles (the fields the style record names)

CAD_API double CadDimStyleGetArrowSize(CadDimStyle r) { return r ? R<CDimStyle>(r)->ArrowSize() : 0; }
CAD_API void CadDimStylePutArrowSize(CadDimStyle r, double v) {
  if (r) R<CDimStyle>(r)->PutArrowSize(v);
}
CAD_API double CadDimStyleGetCenMark(CadDimStyle r) { return r ? R<CDimStyle>(r)->CenterMarkSize() : 0; }
CAD_API void CadDimStylePutCenMark(CadDimStyle r, double v) {
  if (r) R<CDimStyle>(r)->PutCenterMarkSize(v);
}
CAD_API double CadDimStyleGetTextHeight(CadDimStyle r) { return r ? R<CDimStyle>(r)->TextHeight() : 0; }
CAD_API void CadDimStylePutTextHeight(CadDimStyle r, double v) {
  if (r) R<CDimStyle>(r)->PutTextHeight(v);
}
CAD_API double CadDimStyleGetExtBeyond(CadDimStyle r) { return r ? R<CDimStyle>(r)->ExtBeyond() : 0; }
CAD_API double CadDimStyleGetExtOffset(CadDimStyle r) { return r ? R<CDimStyle>(r)->ExtOffset() : 0; }
CAD_API double CadDimStyleGetTextGap(CadDimStyle r) { return r ? R<CDimStyle>(r)->TextGap() : 0; }
CAD_API double CadDimStyleGetScale(CadDimStyle r) { return r ? R<CDimStyle>(r)->Scale() : 0; }
CAD_API double CadDimStyleGetRound(CadDimStyle r) { return r ? R<CDimStyle>(r)->Round() : 0; }
CAD_API int CadDimStyleGetColor(CadDimStyle r, int type) {
  // Three colours are kept, numbered 1 to 3. Another number gives 0, which is also a value the
  // setter accepts.
  return r && type >= 1 && type <= 3 ? R<CDimStyle>(r)->Color(type) : 0;
}
CAD_API void CadDimStylePutColor(CadDimStyle r, int type, int c) {
  // Colours 0 and 256 are allowed here, unlike for layers, and a colour outside 0 to 256 is
  // ignored instead of replaced.
  if (r && type >= 1 && type <= 3 && c >= 0 && c <= 256) R<CDimStyle>(r)->PutColor(type, int16_t(c));
}
CAD_API uint32_t CadDimStyleGetTextStyleID(CadDimStyle r) { return r ? R<CDimStyle>(r)->TextStyleID() : 0; }
CAD_API void CadDimStylePutTextStyleID(CadDimStyle r, uint32_t id) {
  if (r) R<CDimStyle>(r)->PutTextStyleID(id);
}
CAD_API int CadDimStyleGetSeparator(CadDimStyle r) {
  if (!r) return 0;
  int16_t c = R<CDimStyle>(r)->Separator();
  // The stored character is reduced to a code: 0 for a point, 1 for a comma, 2 for anything else.
  // A NULL style also gives 0.
  return c == '.' ? 0 : c == ',' ? 1 : 2;
}

// ---- blocks

CAD_API int CadBlockCountEntities(CadBlock b) { return b ? int(R<CBlock>(b)->Members().GetCount()) : 0; }
// Starts a walk over the members; CadBlockGetNextPtr continues it from the node. What is returned
// is a list node, not an entity handle.
CAD_API CadNode CadBlockGetFirstPtr(CadBlock b) { return vdNodeHandle(b ? R<CBlock>(b)->Members().head : nullptr); }
// The shared next-node walker of member, selection and attribute lists.
// The owner argument is not used: one next-link walker serves every list.
CAD_API CadNode CadBlockGetNextPtr(CadBlock , CadNode node) { return vdNodeHandle(node ? vdNode(node)->next : nullptr); }
CAD_API CadNode CadInsBlockGetNextAtt(CadEnt, CadNode node) { return CadBlockGetNextPtr(nullptr, node); }
CAD_API void CadBlockAddEntity(CadBlock b, CadEnt e) {
  if (!b || !e) return;
  CEntity* ent = vdEntity(e);
  // The modified mark is cleared after the entity has been added, so a mark left by AddEntity does
  // not stay either. Setting the in-block state is a separate step, which CadInitControlPoints
  // also takes for each member it makes.
  R<CBlock>(b)->AddEntity(ent);
  ent->m_flags &= uint8_t(~kEfModified);
  ent->SetInBlock(1);
}
CAD_API void CadBlockClear(CadBlock b) {
  if (b) R<CBlock>(b)->Clear();
}
CAD_API CadEnt CadBlockGetAttrib(CadBlock b, const char* tag) {
  // Finds an attribute definition of the block by its tag; a NULL block or tag gives NULL.
  return b && tag ? vdToHandle(R<CBlock>(b)->GetAttribDef(tag)) : nullptr;
}
// Reads a flag kept on the block and does not search the members.
CAD_API int CadBlockHasAttribs(CadBlock b) { return b && (R<CBlock>(b)->m_flags & 0x02) ? 1 : 0; }
CAD_API void CadBlockGetBase(CadBlock b, double* x, double* y, double* z) {
  if (!b) return;
  const MPOINT& p = R<CBlock>(b)->m_base;
  // Each coordinate is optional: a NULL pointer skips it. With a NULL block none is written, so
  // the caller's variables keep their old values.
  if (x) *x = p.x;
  if (y) *y = p.y;
  if (z) *z = p.z;
}
CAD_API double CadBlockGetBaseX(CadBlock b) { return b ? R<CBlock>(b)->m_base.x : 0; }
CAD_API double CadBlockGetBaseY(CadBlock b) { return b ? R<CBlock>(b)->m_base.y : 0; }
CAD_API double CadBlockGetBaseZ(CadBlock b) { return b ? R<CBlock>(b)->m_base.z : 0; }
CAD_API void CadBlockPutBase(CadBlock b, double x, double y, double z) {
  // Just the stored base point changes here and in the three setters below; no member is moved and
  // no regeneration is asked for.
  if (b) R<CBlock>(b)->m_base = MPOINT{x, y, z};
}
CAD_API void CadBlockPutBaseX(CadBlock b, double v) {
  if (b) R<CBlock>(b)->m_base.x = v;
}
CAD_API void CadBlockPutBaseY(CadBlock b, double v) {
  if (b) R<CBlock>(b)->m_base.y = v;
}
CAD_API void CadBlockPutBaseZ(CadBlock b, double v) {
  if (b) R<CBlock>(b)->m_base.z = v;
}

// ---- control points: a layer, a block and a point style of one name

CAD_API int CadInitControlPoints(CadDwg h, int* layer_id, int* block_id, int* style_id) {
  // Finds, revives or creates the three records, so it can be called repeatedly. It returns 0,
  // without writing the ids, if there is no drawing or the layer cannot be had.
  if (!h) return 0;
  static const char kName[] = "Punti di Controllo";
  CDwgEdit* d = vdDwg(h);
  bool revived = false;
  CLayer* layer = static_cast<CLayer*>(d->layers()->GetByName(kName));
  if (!layer) {
    // The layer refers to the Continuous linetype by id; if the record is not found, the fixed id
    // kVdIdContinuous takes its place.
    CLinetype* c = d->GetLinetypeContinuous();
    layer = d->AddLayerNamed(kName, 3, c ? c->GetID() : kVdIdContinuous, -3);
  } else if (layer->IsDeleted()) {
    // A lookup by name can return a deleted record. It is brought back with its settings intact,
    // and the drawing is told that its layers changed, as when a client undeletes a layer.
    layer->SetDeleted(0);
    vdNoteLayersChanged(d);
    revived = true;
  }
  if (!layer) return 0;
  // An off layer is on for the duration and off again at the end; its other
  // flags stay as they are.
  const bool was_off = (layer->m_flags & kLayOff) != 0;
  // The state was saved in was_off just before; the matching restore stands near the end, so an
  // early return between the two would leave the layer switched on.
  if (was_off) layer->m_flags &= uint8_t(~kLayOff);
  // The current layer and point style are remembered before anything is switched, since this call
  // must not change what the user works with.
  CLayer* before = d->GetCurLayer();
  CPntStyle* style_before = d->GetCurPntStyle();
  d->layers()->SetCurrent(layer);

  // An existing block is reused with whatever members it has; the geometry is drawn for a new
  // block alone.
  CBlock* block = static_cast<CBlock*>(d->blocks()->GetByName(kName));
  if (!block) {
    block = d->AddBlockNamed(kName, MPOINT{0, 0, 0});
    if (block) {
      // The marker is three circles of radius 0.5 around the origin, one across each axis, plus a
      // line along each axis. It suggests a small ball of diameter 1 from any viewing direction.
      const MPOINT normals[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      for (const MPOINT& n : normals) {
        // The arc is created by the layer with a fresh entity id, then added to the block and
        // marked as a block member, the same sequence as for the lines below.
        CEntArc* c = layer->NewArc(d->NextEntityID(), 1);
        c->PutRadius(0.5);
        c->SetNormal(n.x, n.y, n.z);
        block->AddEntity(c);
        c->SetInBlock(1);
      }
      const MPOINT axes[3] = {{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}};
      for (const MPOINT& a : axes) {
        CEntLine* l = layer->NewLine(d->NextEntityID(), 0);
        // Each line runs through the centre from one side to the other: for the first axis from
        // (-0.5, 0, 0) to (0.5, 0, 0), so it ends on the circles.
        l->m_p1 = MPOINT{-a.x, -a.y, -a.z};
        l->m_p2 = a;
        block->AddEntity(l);
        l->SetInBlock(1);
      }
    }
  } else if (block->IsDeleted()) {
    block->SetDeleted(0);
    revived = true;
  }

  CPntStyle* style = static_cast<CPntStyle*>(d->pntstyles()->GetByName(kName));
  // The style needs the block's id, so the block has to be settled first. Without a block no new
  // style is made, but one that already exists is still used.
  if (!style && block)
    style = d->AddPntStyleNamed(kName, block->GetID(), 0.01, vdFontIdOfFile("Courier New"), 1.0, 1.0);
  if (style) {
    if (style->IsDeleted()) {
      style->SetDeleted(0);
      revived = true;
    }
    // The link is renewed on each call because the block may have been newly created with another
    // id than the one an older style holds.
    if (block) style->m_blockId = block->GetID();
    // At this scale the marker of diameter 1 is 0.01 drawing units across. The scale is set again
    // for an existing style too, overriding a change made to it in the meantime.
    style->PutBlockScale(0.01);
  }

  // Puts the remembered layer back as current; if there was none, the control point layer stays
  // current.
  if (before) d->layers()->SetCurrent(before);
  if (was_off) layer->m_flags |= kLayOff;
  // Regeneration is needed when something deleted has come back, because entities that depend on
  // it may have to appear again. Newly created records alone do not trigger it.
  if (revived) CadRegen(h);
  d->SetCurPntStyle(style_before);
  if (layer_id) *layer_id = int(layer->GetID());
  // A block or style that could not be made is reported as id 0 while the call still returns 1, so
  // a caller that needs them must check the ids. Each output pointer may be NULL.
  if (block_id) *block_id = block ? int(block->GetID()) : 0;
  if (style_id) *style_id = style ? int(style->GetID()) : 0;
  return 1;
}

// ---- coordinate systems

CAD_API CadUCS CadAddUCS_Axes(CadDwg h, CadPoint3 o, CadPoint3 x, CadPoint3 y, CadPoint3 z, const char* name) {
  // The origin and three axes are passed by value; drawing and name are tested here on behalf of
  // the array form below as well.
  return vdRecordHandle<CadUCS>(h && name && *name ? vdDwg(h)->AddUCSAxes(name, M(o), M(x), M(y), M(z)) : nullptr);
}
CAD_API CadUCS CadAddUCS_AxesA(CadDwg h, const double* o, const double* x, const double* y, const double* z,
                              const char* name) {
  // The four arrays are read before the call is passed on, so they must be tested here. Each has
  // to hold three doubles.
  if (!o || !x || !y || !z) return nullptr;
  auto P = [](const double* a) { return CadPoint3{a[0], a[1], a[2]}; };
  return CadAddUCS_Axes(h, P(o), P(x), P(y), P(z), name);
}
CAD_API CadUCS CadAddUCS_RotMat(CadDwg h, CadPoint3 o, const double* rot, const char* name) {
  if (!h || !rot || !name || !*name) return nullptr;
  vdMat3 m;
  // The caller's array must hold nine doubles. They are copied in the order given, which is the
  // order CadUCSGetRotMat hands them back from the matrix.
  std::memcpy(m.m, rot, sizeof(m.m));
  return vdRecordHandle<CadUCS>(vdDwg(h)->AddUCSRotMat(name, M(o), m));
}
CAD_API CadUCS CadAddUCS_RotMatA(CadDwg h, const double* o, const double* rot, const char* name) {
  // The origin is tested here because it is read here; the matrix and name are tested by the
  // function called.
  return o ? CadAddUCS_RotMat(h, CadPoint3{o[0], o[1], o[2]}, rot, name) : nullptr;
}
CAD_API int CadUCSCountEntities(CadUCS u) { return u ? int(R<CCADUCS>(u)->CountEntities()) : 0; }
CAD_API int CadUCSCountValidEntities(CadUCS u) { return u ? int(R<CCADUCS>(u)->CountValidEntities()) : 0; }
// Returns a pointer to the name instead of filling a buffer as the other tables' getters do. The
// client must not write through it or free it.
CAD_API const char* CadUCSGetName(CadUCS u) { return u ? R<CCADUCS>(u)->GetName() : nullptr; }
CAD_API void CadUCSSetName(CadUCS u, const char* name) {
  // An empty name is not filtered here as it is in Rename; put_Name receives it.
  if (u && name) R<CCADUCS>(u)->put_Name(name);
}
CAD_API int CadUCSIsWCS(CadUCS u) { return u ? R<CCADUCS>(u)->IsWCS() : 0; }
CAD_API void CadUCSGetOrigin(CadUCS u, double* x, double* y, double* z) {
  if (!u) return;
  MPOINT o = R<CCADUCS>(u)->GetOrigin();
  if (x) *x = o.x;
  if (y) *y = o.y;
  if (z) *z = o.z;
}
CAD_API void CadUCSSetOrigin(CadUCS u, double x, double y, double z) {
  // The world system is the fixed reference, so its origin cannot be moved; the call is silently
  // ignored for it. Both matrix setters below keep the same rule.
  if (u && !R<CCADUCS>(u)->IsWCS()) R<CCADUCS>(u)->SetOrigin(MPOINT{x, y, z});
}
CAD_API void CadUCSGetRotMat(CadUCS u, double* m) {
  // Writes nine doubles, so the buffer must have room for all of them.
  if (u && m) std::memcpy(m, R<CCADUCS>(u)->GetRotMat().m, 9 * sizeof(double));
}
CAD_API void CadUCSSetRotMat(CadUCS u, const double* m) {
  if (!u || !m || R<CCADUCS>(u)->IsWCS()) return;
  vdMat3 r;
  std::memcpy(r.m, m, sizeof(r.m));
  R<CCADUCS>(u)->SetRotMat(r);
}
CAD_API void CadUCSSetRotMatAxes(CadUCS u, const double* x, const double* y, const double* z) {
  if (!u || !x || !y || !z || R<CCADUCS>(u)->IsWCS()) return;
  // Builds the rotation from three axis vectors of three doubles each, in the order x, y, z.
  // Whether they are of unit length and at right angles is not tested here.
  R<CCADUCS>(u)->SetRotMat(MPOINT{x[0], x[1], x[2]}, MPOINT{y[0], y[1], y[2]}, MPOINT{z[0], z[1], z[2]});
}
// Makes an axis getter whose three output pointers are each optional, as in CadUCSGetOrigin.
#define CAD_UCS_AXIS(name, getter)                                  \
  CAD_API void name(CadUCS u, double* x, double* y, double* z) {    \
    if (!u) return;                                                 \
    MPOINT a = R<CCADUCS>(u)->getter();                             \
    if (x) *x = a.x;                                                \
    if (y) *y = a.y;                                                \
    if (z) *z = a.z;                                                \
  }
// The three axes can be read through these exports, but they are set together, through
// CadUCSSetRotMatAxes or CadUCSSetRotMat.
CAD_UCS_AXIS(CadUCSGetXAxis, GetXAxis)
CAD_UCS_AXIS(CadUCSGetYAxis, GetYAxis)
CAD_UCS_AXIS(CadUCSGetZAxis, GetZAxis)
#undef CAD_UCS_AXIS
static_assert(sizeof(CadPoint3) == sizeof(MPOINT), "points cross the interface as three doubles");
CAD_API void CadUCSUCSToWCS(CadUCS u, CadPoint3* pts, int n) {
  // Converts n points in place, so the caller's originals are overwritten. The cast avoids a copy
  // and relies on both point types being three doubles in the same order; the assertion above
  // guards their size. A count of 0 or less does nothing.
  if (u && pts && n > 0) R<CCADUCS>(u)->UCSToWCS(reinterpret_cast<MPOINT*>(pts), n);
}
CAD_API void CadUCSWCSToUCS(CadUCS u, CadPoint3* pts, int n) {
  // The opposite direction, on the same terms; applying both in turn brings the points back, apart
  // from rounding.
  if (u && pts && n > 0) R<CCADUCS>(u)->WCSToUCS(reinterpret_cast<MPOINT*>(pts), n);
}

}  // extern "C"
