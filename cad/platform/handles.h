// The engine's objects behind the handles of its exported interface. The
// handle types are never defined: a handle is the object's address, and these
// are the only places that convert between the two.
#pragma once

#include "drafcore.h"
#include "platform/win_types.h"

class CDwgEdit;
class CEntity;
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
inline CadHdc vdToHandle(HDC dc) { return reinterpret_cast<CadHdc>(dc); }
inline CadGlc vdToHandle(gls::Context* c) { return reinterpret_cast<CadGlc>(c); }
