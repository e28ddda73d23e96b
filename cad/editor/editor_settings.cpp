/*
 * Turns the text values of a drawing's settings file into typed settings for a new editor. Both
 * readers fetch through SettingsKeys, which cuts the text, parses it and falls back to a default.
 * They also have side effects: values out of range are corrected and written back to the same
 * file, and the cursor colour goes straight into the shared palette rather than into the settings
 * struct.
 */
#include "editor/editor_settings.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "db/engine_context.h"
#include "editor/profile.h"
#include "render/color_table.h"

namespace {
// The parsed reads of one settings file: a missing or refused value gives the default.
struct SettingsKeys {
  // Held by reference, so the path string must outlive this object; both readers use it only
  // within their own call.
  const std::string& ini;
  std::string text(const char* section, const char* key, size_t longest = 255) const {
    return vdProfileGetString(ini, section, key, "").substr(0, longest);
  }
  double real(const char* section, const char* key, double def) const {
    // Starts as the default because the parser's result is not looked at: a refused text leaves v
    // as it was.
    double v = def;
    vdParseProfileReal(text(section, key), &v);
    return v;
  }
  int integer(const char* section, const char* key, int def) const {
    int v = def;
    vdParseProfileInt(text(section, key), &v);
    return v;
  }
  int flag(const char* section, const char* key, int def, size_t longest = 255) const {
    int v = def;
    vdParseProfileSwitch(text(section, key, longest), &v);
    return v;
  }
};
}  // namespace

void vdWriteSnapToCloudDist(const std::string& ini, double dist) {
  // With no file named there is nowhere to write, so readers may call this without checking first.
  if (ini.empty()) return;
  char buf[64];
  // "%lf" gives six decimals, so 2.5 is stored as 2.500000 and finer digits are lost.
  std::snprintf(buf, sizeof buf, "%lf", dist);
  vdProfileWriteString(ini, "SnapToCloudZ", "MaxAllowedDist", buf);
}

vdStereoKeys vdReadStereoKeys(const std::string& ini) {
  const SettingsKeys k{ini};
  vdStereoKeys r;
  r.auto_pan = k.integer("Stereo", "AutoPan", 0);
  r.auto_pan_perc = k.integer("Stereo", "AutoPanFramePerc", 10);
  r.pseudoscopic = k.flag("Stereo", "Pseudoscopic", 0);
  const int blend = k.integer("Stereo", "MonoBlendWindowSize", 25);
  // A stored 250 becomes 100 and sets the clamped mark, so 100 is written back below. A missing
  // key gives 25, which is in range and writes nothing.
  r.mono_blend = std::clamp(blend, 1, 100);
  r.mono_blend_clamped = r.mono_blend != blend;
  r.draw_verts = k.flag("Stereo", "DrawEntitiesVerts", 0);
  r.cursor_thickness = k.integer("Stereo", "Cursor Thickness", 1);
  r.shift_elev = k.flag("Tervo", "StereoUseShiftToElev", 1, 7);
  r.auto_z_delay = k.integer("StereoAutoZ", "OnMouseStopDelay", 1000);
  if (!ini.empty()) {
    if (r.mono_blend_clamped)
      vdProfileWriteString(ini, "Stereo", "MonoBlendWindowSize", std::to_string(r.mono_blend).c_str());
    // Nonzero counts as on, so the file gets "1" or "0" whichever way the switch was spelled.
    vdProfileKeepString(ini, "Stereo", "DrawEntitiesVerts", r.draw_verts ? "1" : "0");
  }
  return r;
}

void vdReadEditorSettings(const std::string& ini, vdDrawingSettings* s) {
  const SettingsKeys k{ini};
  auto text = [&](const char* section, const char* key, size_t longest = 255) {
    return k.text(section, key, longest);
  };
  auto real = [&](const char* section, const char* key, double def) { return k.real(section, key, def); };
  auto integer = [&](const char* section, const char* key, int def) { return k.integer(section, key, def); };
  // The two switches marked for a short read take at most 7 characters.
  s->alert_on = 0;
  vdParseProfileSwitch(text("Distanza da Piano", "Attivato", 7), &s->alert_on);
  s->alert_best = real("Distanza da Piano", "Best Dist", 0.1);
  s->alert_mid = real("Distanza da Piano", "Middle Dist", 0.2);
  s->alert_mid_color = integer("Distanza da Piano", "Middle Color", 65535);
  s->alert_worst_color = integer("Distanza da Piano", "Worst Color", 255);
  int rgb[3] = {255, 255, 255};
  const char* const channel[3] = {"Cursor Color R", "Cursor Color G", "Cursor Color B"};
  // Only the low byte is kept, not clamped: 300 gives 44 and -1 gives 255.
  for (int i = 0; i < 3; ++i) rgb[i] = integer("Stereo", channel[i], 255) & 0xFF;
  vdSetColorRGB(256, RGB(rgb[0], rgb[1], rgb[2]));
  s->cursor_type = integer("Stereo", "Cursor Type", 0);
  const char* const zoom[5] = {"Preset Zoom1", "Preset Zoom2", "Preset Zoom3", "Preset Zoom4", "Preset Zoom5"};
  for (int i = 0; i < 5; ++i) s->preset_zoom[i] = real("Stereo", zoom[i], 1);
  // A distance of 0.5 or less is no use for the elevation snap.
  const double cloud = real("SnapToCloudZ", "MaxAllowedDist", 0.0);
  s->snap_cloud_dist = cloud > 0.5 ? cloud : 2.5;
  // Written as a negation so that it mirrors the test above exactly, NaN included: whenever the
  // default was taken, the file gets it too.
  if (!(cloud > 0.5)) vdWriteSnapToCloudDist(ini, s->snap_cloud_dist);
  s->va_module = real("Acquisizione Vettore", "Distanza massima", 1);
  s->va_min_dist = real("Acquisizione Vettore", "Distanza minima", 0.01);
  s->va_angle = real("Acquisizione Vettore", "Angolo", 1);
}
