// The settings a new editor reads from its drawing's settings file.
#pragma once

class CDwgEdit;

// Reads the keys of d's settings file that a new editor takes (distance alert,
// stereo cursor colour and shape, preset zooms, the elevation snap to the point
// cloud, vertex acquisition); a missing or refused value leaves the default.
// The cursor colour goes to palette entry 256 when the file names it.
void vdReadEditorSettings(CDwgEdit* d);
