// Selection by what the user types or by the current layer: the searches behind
// CadSelectByText and CadSelectByLayer, and commands 507 to 510.
#pragma once
#include "platform/win_types.h"

class CDwgEdit;

// Texts and point labels whose text holds the given one (case folded; the text up to
// 59 characters, the entity's up to 2000) are selected (select 1) or released; the count.
int vdSelectByText(CDwgEdit* dwg, const char* text, int select);
// Every live entity of the current layer outside block definitions; the count.
int vdSelectByLayer(CDwgEdit* dwg, int select);

// Commands 507 (an entity id asked for, then zoomed to), 508 (the current layer,
// zoomed to), 509 (a text asked for) and 510 (a host user value asked for): the
// matches are selected and their count shown. The typed answers are offered again
// next time. 0 when the question is cancelled; else 507 whether the entity was
// found, 508 and 509 the number of matches, 510 whether anything is selected.
int vdSelectByInput(CDwgEdit* dwg, HWND wnd, int command);
