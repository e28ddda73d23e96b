// The engine's objects behind the handles of its exported interface. The
// handle types are never defined: a handle is the object's address, and these
// are the only places that convert between the two.
#pragma once

#include "drafcore.h"
#include "platform/win_types.h"

class CDwgEdit;
class CEntity;
class CVdObj;
class CTableRec;
class CBlock;
class CDimStyle;
class CLayer;
class CLinetype;
class CMlineStyle;
class CPage;
class CPntStyle;
class CTextStyle;
class CCADUCS;
class CDisplay;
namespace gls {
struct Context;
}

inline CDwgEdit* vdDwg(CadDwg h) { return reinterpret_cast<CDwgEdit*>(h); }
inline CEntity* vdEntity(CadEnt h) { return reinterpret_cast<CEntity*>(h); }
inline HWND vdWnd(CadHwnd h) { return reinterpret_cast<HWND>(h); }
inline HDC vdDc(CadHdc h) { return reinterpret_cast<HDC>(h); }
inline gls::Context* vdGlc(CadGlc h) { return reinterpret_cast<gls::Context*>(h); }

inline CadDwg vdToHandle(CDwgEdit* d) { return reinterpret_cast<CadDwg>(d); }
inline CadEnt vdToHandle(CEntity* e) { return reinterpret_cast<CadEnt>(e); }
inline CadHwnd vdToHandle(HWND w) { return reinterpret_cast<CadHwnd>(w); }
// The editor and its dialogs carry their window untyped; it is always one of
// the engine's windows, or null.
inline CadHwnd vdWindowHandle(void* w) { return vdToHandle(static_cast<HWND>(w)); }
inline CadHdc vdToHandle(HDC dc) { return reinterpret_cast<CadHdc>(dc); }
inline CadGlc vdToHandle(gls::Context* c) { return reinterpret_cast<CadGlc>(c); }
inline CDisplay* vdDispList(CadDispList h) { return reinterpret_cast<CDisplay*>(h); }
inline CadDispList vdToHandle(CDisplay* d) { return reinterpret_cast<CadDispList>(d); }
inline CadBrush vdToHandle(HBRUSH b) { return reinterpret_cast<CadBrush>(b); }

// Table records: a record handle is the record's address, whichever kind of
// record the table holds.
inline CadBlock vdToHandle(CBlock* r) { return reinterpret_cast<CadBlock>(r); }
inline CadDimStyle vdToHandle(CDimStyle* r) { return reinterpret_cast<CadDimStyle>(r); }
inline CadLayer vdToHandle(CLayer* r) { return reinterpret_cast<CadLayer>(r); }
inline CadLinetype vdToHandle(CLinetype* r) { return reinterpret_cast<CadLinetype>(r); }
inline CadMlineStyle vdToHandle(CMlineStyle* r) { return reinterpret_cast<CadMlineStyle>(r); }
inline CadPage vdToHandle(CPage* r) { return reinterpret_cast<CadPage>(r); }
inline CadPntStyle vdToHandle(CPntStyle* r) { return reinterpret_cast<CadPntStyle>(r); }
inline CadTStyle vdToHandle(CTextStyle* r) { return reinterpret_cast<CadTStyle>(r); }
inline CadUCS vdToHandle(CCADUCS* r) { return reinterpret_cast<CadUCS>(r); }
// A record found through its table, which knows it only as a record.
template <class H>
H vdRecordHandle(CTableRec* r) {
  return reinterpret_cast<H>(r);
}
// The record behind a handle of any table.
template <class H>
CTableRec* vdRecord(H h) {
  return reinterpret_cast<CTableRec*>(h);
}

// List nodes (selection, block members, attributes) are the list's objects.
inline CVdObj* vdNode(CadNode n) { return reinterpret_cast<CVdObj*>(n); }
inline CadNode vdNodeHandle(CVdObj* o) { return reinterpret_cast<CadNode>(o); }
