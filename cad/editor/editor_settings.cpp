#include "editor/editor_settings.h"

#include <string>

#include "db/engine_context.h"
#include "editor/profile.h"
#include "render/color_table.h"

void vdReadEditorSettings(const std::string& ini, vdDrawingSettings* s) {
  auto text = [&](const char* section, const char* key, size_t longest = 255) {
    return vdProfileGetString(ini, section, key, "").substr(0, longest);
  };
  auto real = [&](const char* section, const char* key, double def) {
    double v = def;
    vdParseProfileReal(text(section, key), &v);
    return v;
  };
  auto integer = [&](const char* section, const char* key, int def) {
    int v = def;
    vdParseProfileInt(text(section, key), &v);
    return v;
  };
  // The two switches marked for a short read take at most 7 characters.
  s->alert_on = 0;
  vdParseProfileSwitch(text("Distanza da Piano", "Attivato", 7), &s->alert_on);
  s->alert_best = real("Distanza da Piano", "Best Dist", 0.1);
  s->alert_mid = real("Distanza da Piano", "Middle Dist", 0.2);
  s->alert_mid_color = integer("Distanza da Piano", "Middle Color", 65535);
  s->alert_worst_color = integer("Distanza da Piano", "Worst Color", 255);
  int rgb[3] = {255, 255, 255};
  bool named = false;
  const char* const channel[3] = {"Cursor Color R", "Cursor Color G", "Cursor Color B"};
  for (int i = 0; i < 3; ++i) {
    named |= !text("Stereo", channel[i]).empty();
    rgb[i] = integer("Stereo", channel[i], 255) & 0xFF;
  }
  if (named) vdSetColorRGB(256, RGB(rgb[0], rgb[1], rgb[2]));
  s->cursor_type = integer("Stereo", "Cursor Type", 0);
  const char* const zoom[5] = {"Preset Zoom1", "Preset Zoom2", "Preset Zoom3", "Preset Zoom4", "Preset Zoom5"};
  for (int i = 0; i < 5; ++i) s->preset_zoom[i] = real("Stereo", zoom[i], 1);
  // A distance of 0.5 or less is no use for the elevation snap.
  const double cloud = real("SnapToCloudZ", "MaxAllowedDist", 0.0);
  s->snap_cloud_dist = cloud > 0.5 ? cloud : 2.5;
  s->va_module = real("Acquisizione Vettore", "Distanza massima", 1);
  s->va_min_dist = real("Acquisizione Vettore", "Distanza minima", 0.01);
  s->va_angle = real("Acquisizione Vettore", "Angolo", 1);
}
