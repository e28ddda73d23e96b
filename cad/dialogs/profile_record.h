// The settings profile: one record of the editor-wide settings, kept in a text
// file (".prf", one value per line, 67 lines). The engine has one current
// profile; the settings in force live in the settings block, the renderer and
// the device exports, and the record is brought in line with them by
// StoreDrawSettings (from the engine into the record) and ApplyDrawSettings
// (from the record into the engine).
#pragma once
#include <cstdint>
#include <string>

struct CProfile {
  // A new record: the default settings, path "Default", description "The
  // default profile", the id taken from the tick count.
  CProfile();

  char path[256];         // the profile file; also the name the lists show
  char description[256];
  uint32_t id;

  int char_quality, curve_quality;  // settings 5 and 4
  double miter_limit;               // setting 10
  int draw_check_step;              // setting 9
  int sys_cursor, show_cross;       // settings 1 and 3
  int min_char_size, min_ent_size, cross_size;  // settings 6, 8, 2
  int dxf_version, dwg_version, dxf_dec_prec;   // settings 23, 24, 22
  int auto_sel, auto_sel_rect, sel_inside, sel_shift_add, sel_by_layer, unsel_after_edit;  // 11, 12, 14, 13, 15, 16
  int sel_line, pickbox, use_grips, grip_size;  // settings 17, 18, 19, 20
  int snap_marker_size, aperture_size;          // settings 41 and 40
  int p39, spare_switch, p38, snap_search, feedback_drawing, polar_tooltip;
  int image_border;                                              // setting 21
  int mag_size, mag_scale, mag_pos, mag_shown;
  char palette[32];                                              // palette file of the engine folder
  int p29, p31, p33, p32, p34, p36, p37, p42, p43, p44, p45;
  int trackball_active, trackball_type;
  double trackball_speed;
  int trackball_inverse;
  double hatch_scale, point_label_height;
  int stealth_active, spare_value, stealth_type;
  double stealth_z_speed, stealth_xy_speed;
  int stealth_inverse;

  // Writes the 67 lines to path (empty or null: the record's own path) through
  // a temporary file; 1 when written, 0 when the file cannot be made.
  int Save(const char* to = nullptr) const;
  // Reads a profile file: 0 (record unchanged, *error says why) when the file
  // cannot be opened or is no profile file; otherwise the path is stored, the
  // lines present are taken, the palette it names is loaded and 1 returned.
  int Load(const char* from, std::string* error = nullptr);
  // The same without putting anything in force (the palette and the settings
  // taken once are left alone): for listing the profiles of a folder.
  int Read(const char* from, std::string* error = nullptr);
  // The lines of a profile file's text; values of missing lines are kept.
  // False (nothing changed) for text that cannot be a profile file.
  bool ReadText(const std::string& text, std::string* error = nullptr);
  std::string Text() const;

  // Copies the settings in force into the record.
  void StoreDrawSettings();
  // Puts the record's settings in force and keeps in the record what the
  // engine took (values out of range clamped or refused).
  void ApplyDrawSettings();

  // A fresh id (for a record read from a file whose id another record holds).
  void NewIdentity();
  void PutName(const char* text);         // at most 250 bytes
  void PutDescription(const char* text);  // at most 254 bytes
};

// The current profile of the process (made from the settings in force on first use).
CProfile& vdCurrentProfile();
