// Each display item draws itself through the display (the display holds the
// lists, so the items' own file does not include it).
#include "render/disp_list.h"
#include "render/display.h"

void CDispPolyline::Draw(CDisplay* d, CEntity*) { d->DrawDispPolyline(this); }
void CDispPolyPolyline::Draw(CDisplay* d, CEntity*) { d->DrawDispPolyPolyline(this); }
void CDispPolygon::Draw(CDisplay* d, CEntity* owner) { d->DrawDispPolygon(this, owner); }
void CDispPolyPolygon::Draw(CDisplay* d, CEntity* owner) { d->DrawDispPolyPolygon(this, owner, nullptr); }
void CDispHatch::Draw(CDisplay* d, CEntity*) { d->DrawDispHatch(this); }
void CDispPlineMark::Draw(CDisplay* d, CEntity*) { d->DrawDispPlineMark(this); }
void CDispPoint::Draw(CDisplay* d, CEntity*) { d->DrawDispPoint(this); }
void CDispLine::Draw(CDisplay* d, CEntity*) { d->DrawDispLine(this); }
void CDispQuad::Draw(CDisplay* d, CEntity*) { d->DrawDispQuad(this); }
void CDispXLine::Draw(CDisplay* d, CEntity*) { d->DrawDispXLine(this); }
void CDispNull::Draw(CDisplay* d, CEntity*) { d->DrawDispNull(this); }
void CDispImage::Draw(CDisplay* d, CEntity* owner) { d->DrawDispImage(this, owner); }
