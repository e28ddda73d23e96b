// Selection by search: texts and point labels holding a text, the entities of
// the current layer, and the searches whose value a text dialog asks for (by
// id, by text, by the host's user value), with their count message and zoom.
#pragma once

#include "platform/win_types.h"

class CDwgEdit;

// Texts and point labels containing the text, case ignored (the searched text
// up to 59 characters, an entity's up to 2000), each passed to the selection
// with the select switch; the number found. 0 for a missing or empty text.
int vdSelectByText(CDwgEdit* dwg, const char* text, int select);
// The live entities of the current layer passed to the selection; with message
// text 124 with the selection count follows; with a window and a selection the
// view zooms to it. The number passed.
int vdSelectByLayer(CDwgEdit* dwg, HWND wnd, int message, int select);
// The value asked in the text dialog (title text 123; prompt 125, 127 or 126),
// the last answer offered again; 0 when cancelled. By id: the first layer with
// an entity of that id ends the search, a live one is selected and zoomed to;
// the answer is whether one was found. By text: as vdSelectByText, zoomed to
// the selection; the number found. By user value: every live entity carrying
// it; the answer is whether the selection holds any.
int vdSelectByIdPrompt(CDwgEdit* dwg, HWND wnd, int message, int select);
int vdSelectByTextPrompt(CDwgEdit* dwg, HWND wnd, int message, int select);
int vdSelectByUserDataPrompt(CDwgEdit* dwg, HWND wnd, int message, int select);
