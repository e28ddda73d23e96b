// The settings a new editor reads from its drawing's settings file.
#pragma once
#include <string>

struct vdDrawingSettings;

// Reads the keys of the settings file ini that a new editor takes into s (distance alert,
// stereo cursor colour and shape, preset zooms, the elevation snap to the point
// cloud, vertex acquisition); a missing or refused value leaves the default.
// The cursor colour (white unless the file names its channels) goes to palette
// entry 256. A "MaxAllowedDist" of 0.5 or less (or none) becomes 2.5 and is
// written back.
void vdReadEditorSettings(const std::string& ini, vdDrawingSettings* s);

// Writes the elevation snap's largest distance to the point cloud ("%lf").
void vdWriteSnapToCloudDist(const std::string& ini, double dist);

// The stereo keys a new editor's view takes, each parsed as the settings file's
// switches and integers are (a refused value keeps the default).
struct vdStereoKeys {
  int auto_pan = 0;          // "Stereo"/"AutoPan"
  int auto_pan_perc = 10;    // "Stereo"/"AutoPanFramePerc"
  int pseudoscopic = 0;      // "Stereo"/"Pseudoscopic"
  int mono_blend = 25;       // "Stereo"/"MonoBlendWindowSize", 1..100
  bool mono_blend_clamped = false;  // the file's value was outside 1..100 (and is written back)
  int draw_verts = 0;        // "Stereo"/"DrawEntitiesVerts" (always written back)
  int cursor_thickness = 1;  // "Stereo"/"Cursor Thickness"
  int shift_elev = 1;        // "Tervo"/"StereoUseShiftToElev"
  int auto_z_delay = 1000;   // "StereoAutoZ"/"OnMouseStopDelay", milliseconds
};
vdStereoKeys vdReadStereoKeys(const std::string& ini);
