// The entity walks of the exports: layer by layer in table order (deleted layers
// too), each layer's list in order, leaving out block members and, unless global
// parameter 30 is on, erased entities. No cursor is kept between calls.
#pragma once

class CDwgEdit;
class CEntity;
class CLayer;
class CTableRec;

CEntity* vdLayerFirstEntity(CLayer* l);
CEntity* vdLayerNextEntity(CEntity* e);
// The first walked entity on layer or on the layers after it.
CEntity* vdWalkFrom(CDwgEdit* d, CTableRec* layer);
// The walked entity after e; null at the end or when e's layer is unknown.
CEntity* vdWalkNext(CDwgEdit* d, CEntity* e);
