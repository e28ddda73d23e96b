// The reference line transform dialog.
#pragma once
#include "platform/win_types.h"

class CDwgEdit;

// Edits the editor's four references (values and entity ids). 1 OK (only with
// a selection), 2 Cancel (the drawing marked modified, the references kept),
// 151, 152, 161, 162 pick the entity of that reference; the typed values are
// kept on every answer but Cancel.
int vdAskReferenceTransform(CDwgEdit* d, HWND wnd, int selected);
