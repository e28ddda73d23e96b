// The settings exports' side of the engine's state: forgetting a deleted
// drawing (a new editor reads its settings file through
// editor/editor_settings.h). The settings themselves are kept in the engine
// context (db/engine_context.h).
#pragma once
#include "db/engine_context.h"
#include "editor/editor_settings.h"

// Called when a drawing is deleted: forgets whatever the exports kept for it.
void vdForgetDrawing(const CDwgEdit* d);

