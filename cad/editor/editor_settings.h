// The settings a new editor reads from its drawing's settings file.
#pragma once
#include <string>

struct vdDrawingSettings;

// Reads the keys of the settings file ini that a new editor takes into s (distance alert,
// stereo cursor colour and shape, preset zooms, the elevation snap to the point
// cloud, vertex acquisition); a missing or refused value leaves the default.
// The cursor colour goes to palette entry 256 when the file names it.
void vdReadEditorSettings(const std::string& ini, vdDrawingSettings* s);
