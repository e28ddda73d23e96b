#pragma once
// The engine's entity properties window beside the drawing: the rows of the
// selection (or of the drawing's current settings) as the engine gives them,
// edited in place; every finished edit goes back to the engine at once. It is
// open while the engine keeps it open (command 306, the Entity Properties item
// of the drawing settings menu, a double click on an entity) and follows the
// selection of the drawing. User-interface thread only.
#include "app/cadhost/drafcore_api.h"

namespace qv3d::app {

// Each frame: draws the window while the engine has it open; closing it closes
// the engine's window. Nothing without an engine or a drawing.
void DrawEnginePropertiesWindow(const DrafcoreApi* api, float areaRight, float areaTop);

}  // namespace qv3d::app
