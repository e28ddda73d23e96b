// The settings exports' side of the engine's state: reading a drawing's
// settings file and forgetting a deleted drawing. The settings themselves are
// kept in the engine context (db/engine_context.h).
#pragma once
#include "db/engine_context.h"

// Reads the keys of d's settings file that a new editor takes (distance alert,
// stereo cursor colour and shape, preset zooms, the elevation snap to the point
// cloud, vertex acquisition); a missing or refused value leaves the default.
// The cursor colour goes to palette entry 256 when the file names it.
void vdReadEditorSettings(CDwgEdit* d);
// Called when a drawing is deleted: forgets whatever the exports kept for it.
void vdForgetDrawing(const CDwgEdit* d);

