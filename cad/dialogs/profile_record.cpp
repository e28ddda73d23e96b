#include "dialogs/profile_record.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "db/engine_context.h"
#include "db/styles.h"
#include "base/atomic_file.h"
#include "base/read_file.h"
#include "base/text.h"
#include "drafcore.h"
#include "render/vector_font.h"


namespace {

// A profile file is 67 short lines; anything much larger is not one.
constexpr uint64_t kMaxProfileBytes = 64 * 1024;
// A line is read as at most this many bytes, its newline included: a longer
// line gives no value and its field keeps what it held.
constexpr size_t kMaxLine = 309;
constexpr int kLineCount = 67;

// At most keep bytes of src, never ending inside a UTF-8 sequence.
void CopyCut(char* dst, size_t field, const char* src, size_t keep) {
  std::memset(dst, 0, field);
  if (!src) return;
  const std::string_view text(src, strnlen(src, keep + 1));
  std::memcpy(dst, src, lumetra::base::Utf8Fit(text, keep));
}

// The tick count in milliseconds, made unique within the process: the id tells
// the profiles apart, and two records made within one tick must not share one.
uint32_t NewId() {
  using namespace std::chrono;
  static uint32_t last = 0;
  uint32_t id = uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  if (id <= last && last - id < 0x80000000u) id = last + 1;
  last = id;
  return id;
}

// The file's lines: each one that ends with a newline (a carriage return before
// the newline dropped). A line longer than kMaxLine with its newline is there
// but gives no value; the rest of it is not read as the lines that follow. The
// last piece without a newline is no line.
std::vector<std::optional<std::string>> SplitLines(const std::string& text) {
  std::vector<std::optional<std::string>> lines;
  size_t start = 0;
  while (lines.size() < size_t(kLineCount)) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) break;
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() + 1 > kMaxLine) lines.emplace_back(std::nullopt);
    else lines.emplace_back(std::move(line));
    start = nl + 1;
  }
  return lines;
}

// The integer of a line as the C conversion reads it (leading blanks, a sign,
// digits), held within the range of an int; false when no digit leads.
bool ReadInt(const std::string& line, int* out) {
  const char* s = line.c_str();
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  if (end == s) {
    *out = 0;  // atoi of a non-number
    return true;
  }
  *out = int(std::clamp<long long>(v, INT_MIN, INT_MAX));
  return true;
}

bool ReadReal(const std::string& line, double* out) {
  const char* s = line.c_str();
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s) {
    *out = 0;
    return true;
  }
  if (!std::isfinite(v)) return false;  // an infinite or undefined value is not taken
  *out = v;
  return true;
}

int Flag(int v) { return v ? 1 : 0; }

}  // namespace

CProfile::CProfile() {
  std::memset(palette, 0, sizeof palette);
  CopyCut(path, sizeof path, "Default", 250);
  CopyCut(description, sizeof description, "The default profile", 254);
  id = NewId();
  char_quality = 3, curve_quality = 20, miter_limit = 10.0, draw_check_step = 8000;
  sys_cursor = 0, show_cross = 1, min_char_size = 5, min_ent_size = -2, cross_size = 100;
  dxf_version = 7, dwg_version = 7, dxf_dec_prec = 6;
  auto_sel = 1, auto_sel_rect = 1, sel_inside = 1, sel_shift_add = 0, sel_by_layer = 0, unsel_after_edit = 1;
  sel_line = 2, pickbox = 4, use_grips = 1, grip_size = 3, snap_marker_size = 7, aperture_size = 7;
  p39 = 1, spare_switch = 0, p38 = 1, snap_search = 1, feedback_drawing = 1, polar_tooltip = 1;
  image_border = 1, mag_size = 200, mag_scale = 7, mag_pos = 2, mag_shown = 0;
  p29 = 1, p31 = 0, p33 = 0, p32 = 1, p34 = 0, p36 = 0, p37 = 1, p42 = 1, p43 = 1, p44 = 2, p45 = 0;
  trackball_active = 0, trackball_type = 0, trackball_speed = 1.0, trackball_inverse = 0;
  hatch_scale = 50.0, point_label_height = 2.5;
  stealth_active = 0, spare_value = 2, stealth_type = 0, stealth_z_speed = 1.0, stealth_xy_speed = 1.0;
  stealth_inverse = 0;
}

void CProfile::NewIdentity() { id = NewId(); }

void CProfile::PutName(const char* text) { CopyCut(path, sizeof path, text, 250); }
void CProfile::PutDescription(const char* text) { CopyCut(description, sizeof description, text, sizeof description - 1); }

std::string CProfile::Text() const {
  std::string out;
  auto I = [&](long long v) { out += std::to_string(v) + "\n"; };
  auto F = [&](int v) { I(Flag(v)); };
  auto B = [&](int v) { I(v & 0xFF); };
  auto R = [&](double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f\n", v);
    out += buf;
  };
  auto T = [&](const char* s, size_t cap) { out += std::string(s, strnlen(s, cap)) + "\n"; };
  I(int32_t(id));
  T(description, sizeof description);
  I(char_quality), I(curve_quality), R(miter_limit), I(draw_check_step);
  F(sys_cursor), F(show_cross);
  I(min_char_size), I(min_ent_size), I(cross_size);
  I(0), I(0), I(0);
  I(dxf_version), I(dwg_version), I(dxf_dec_prec);
  F(auto_sel), F(auto_sel_rect), F(sel_inside), F(sel_shift_add), F(sel_by_layer), F(unsel_after_edit);
  I(0);
  I(sel_line), I(pickbox), F(use_grips);
  I(0);
  I(grip_size), I(snap_marker_size), I(aperture_size);
  B(p39), B(spare_switch), B(p38), B(snap_search);
  I(0);
  B(feedback_drawing), B(polar_tooltip);
  F(image_border);
  I(mag_size), I(mag_scale), I(mag_pos), F(mag_shown);
  T(palette, sizeof palette);
  F(p29), F(p31), F(p33), I(p32), F(p34), F(p36), F(p37), F(p42), F(p43), I(p44);
  B(trackball_active), I(trackball_type), R(trackball_speed), I(trackball_inverse);
  R(hatch_scale), R(point_label_height);
  I(p45), B(stealth_active), I(spare_value), I(stealth_type), R(stealth_z_speed), R(stealth_xy_speed);
  I(stealth_inverse);
  return out;
}

bool CProfile::ReadText(const std::string& text, std::string* error) {
  // A profile file is text: a NUL byte says it is something else.
  if (text.find('\0') != std::string::npos) {
    if (error) *error = "not a profile file (binary data)";
    return false;
  }
  const std::vector<std::optional<std::string>> lines = SplitLines(text);
  CProfile r = *this;
  size_t at = 0;
  auto next = [&]() -> const std::string* {
    const size_t i = at++;
    return i < lines.size() && lines[i] ? &*lines[i] : nullptr;
  };
  auto I = [&](int* v) {
    if (const std::string* l = next()) ReadInt(*l, v);
  };
  auto F = [&](int* v) {
    int x = 0;
    if (const std::string* l = next(); l && ReadInt(*l, &x)) *v = Flag(x);
  };
  auto B = [&](int* v) {
    int x = 0;
    if (const std::string* l = next(); l && ReadInt(*l, &x)) *v = x & 0xFF;
  };
  auto R = [&](double* v) {
    if (const std::string* l = next()) ReadReal(*l, v);
  };
  auto Skip = [&]() { next(); };
  int stamp = int32_t(r.id);
  I(&stamp);
  r.id = uint32_t(stamp);
  if (const std::string* l = next()) r.PutDescription(l->c_str());
  I(&r.char_quality), I(&r.curve_quality), R(&r.miter_limit), I(&r.draw_check_step);
  F(&r.sys_cursor), F(&r.show_cross);
  I(&r.min_char_size), I(&r.min_ent_size), I(&r.cross_size);
  Skip(), Skip(), Skip();
  I(&r.dxf_version), I(&r.dwg_version), I(&r.dxf_dec_prec);
  F(&r.auto_sel), F(&r.auto_sel_rect), F(&r.sel_inside), F(&r.sel_shift_add), F(&r.sel_by_layer),
      F(&r.unsel_after_edit);
  Skip();
  I(&r.sel_line), I(&r.pickbox), F(&r.use_grips);
  Skip();
  I(&r.grip_size), I(&r.snap_marker_size), I(&r.aperture_size);
  B(&r.p39), B(&r.spare_switch), B(&r.p38), B(&r.snap_search);
  Skip();
  B(&r.feedback_drawing), B(&r.polar_tooltip);
  F(&r.image_border);
  I(&r.mag_size), I(&r.mag_scale), I(&r.mag_pos), F(&r.mag_shown);
  if (const std::string* l = next()) CopyCut(r.palette, sizeof r.palette, l->c_str(), sizeof r.palette - 1);
  F(&r.p29), F(&r.p31), F(&r.p33), I(&r.p32), F(&r.p34), F(&r.p36), F(&r.p37), F(&r.p42), F(&r.p43), I(&r.p44);
  B(&r.trackball_active), I(&r.trackball_type), R(&r.trackball_speed), I(&r.trackball_inverse);
  R(&r.hatch_scale), R(&r.point_label_height);
  I(&r.p45), B(&r.stealth_active), I(&r.spare_value), I(&r.stealth_type), R(&r.stealth_z_speed),
      R(&r.stealth_xy_speed);
  I(&r.stealth_inverse);
  *this = r;
  return true;
}

int CProfile::Save(const char* to) const {
  const std::string target = to && *to ? to : std::string(path, strnlen(path, sizeof path));
  if (target.empty()) return 0;
  return lumetra::base::WriteFileAtomic(target, Text()).ok() ? 1 : 0;
}

int CProfile::Read(const char* from, std::string* error) {
  if (!from || !*from) {
    if (error) *error = "no profile file named";
    return 0;
  }
  lumetra::base::Result<std::string> text = lumetra::base::ReadFile(from, kMaxProfileBytes);
  if (!text.ok()) {
    if (error) *error = text.message();
    return 0;
  }
  std::string why;
  if (!ReadText(text.value(), &why)) {
    if (error) *error = std::string(from) + ": " + why;
    return 0;
  }
  PutName(from);
  return 1;
}

int CProfile::Load(const char* from, std::string* error) {
  if (!Read(from, error)) return 0;
  // The palette named by the file, from the engine's folder; the name is a plain
  // file name there (the loader refuses folders). A profile that names none has
  // the default palette.
  std::string name(palette, strnlen(palette, sizeof palette));
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vcp") == 0) name.resize(name.size() - 4);
  CadLoadColors(name.c_str());
  // Settings taken once from the file and switched off again.
  p34 = 0;
  if (p36) CadSetParam(36, 1);
  p36 = 0;
  CadSetParam(36, 0);
  // The trackball and the stealth mouse are not supported here: their activation
  // fails and clears the switch the file asked for.
  trackball_active = 0;
  stealth_active = 0;
  return 1;
}

void CProfile::StoreDrawSettings() {
  const vdSettings& s = vdGlobalSettings();
  char_quality = CadGetCharQuality(), curve_quality = s.curve_quality;
  miter_limit = CadGetMiterLimit();
  draw_check_step = s.draw_check_step;
  sys_cursor = s.show_sys_cursor, show_cross = s.show_cross;
  min_char_size = int(CadGetMinCharSize()), min_ent_size = CadGetParam(8), cross_size = CadGetCrossSize();
  dxf_version = s.dxf_version, dwg_version = s.dwg_version, dxf_dec_prec = s.dxf_dec_prec;
  auto_sel = s.auto_sel, auto_sel_rect = s.auto_sel_rect, sel_inside = s.sel_inside;
  sel_shift_add = s.sel_shift_add, sel_by_layer = s.sel_by_layer, unsel_after_edit = CadGetParam(16);
  sel_line = CadGetSelLine(), pickbox = s.pickbox, use_grips = s.use_grips, grip_size = CadGetGripSize();
  snap_marker_size = CadGetParam(41), aperture_size = CadGetParam(40);
  p39 = CadGetParam(39), p38 = CadGetParam(38);
  polar_tooltip = s.show_polar_tooltip;
  image_border = s.image_border;
  mag_size = CadMagGetSize(), mag_scale = CadMagGetScale(), mag_pos = CadMagGetPos(), mag_shown = CadMagGetShow();
  p29 = CadGetParam(29), p31 = CadGetParam(31), p33 = CadGetParam(33), p32 = CadGetParam(32);
  p34 = CadGetParam(34), p36 = CadGetParam(36), p37 = CadGetParam(37), p42 = CadGetParam(42);
  p43 = CadGetParam(43), p44 = CadGetParam(44), p45 = CadGetParam(45);
  trackball_type = CadTrackBallGetType(), trackball_speed = CadTrackBallGetSpeed();
  trackball_inverse = CadTrackBallGetInverseSense();
  hatch_scale = CadGetHatchScale(), point_label_height = vdEngine().default_label_height;
  stealth_z_speed = CadStealthMouseGetZSpeed(), stealth_xy_speed = CadStealthMouseGetXYSpeed();
  stealth_inverse = CadStealthMouseGetInverseSense();
}

void CProfile::ApplyDrawSettings() {
  vdSettings& s = vdGlobalSettings();
  CadSetCurveQuality(curve_quality == 99 ? 99 : std::clamp(curve_quality, 3, 200));
  if (curve_quality == 99 && char_quality == 11) vdSetCharQuality(11);
  else CadSetCharQuality(std::clamp(char_quality, 1, 7));
  CadSetMiterLimit(miter_limit);
  CadSetDrawCheckStep(draw_check_step);
  s.show_sys_cursor = Flag(sys_cursor);
  CadSetShowCross(show_cross);
  CadSetMinCharSize(min_char_size);
  CadSetMinEntSize(min_ent_size);
  CadSetCrossSize(cross_size);
  s.dxf_version = dxf_version, s.dwg_version = dwg_version;
  CadSetDxfDecPrec(std::clamp(dxf_dec_prec, 1, 9));
  CadSetAutoSel(auto_sel), CadSetAutoSelRect(auto_sel_rect), CadSetSelInside(sel_inside);
  CadSetSelShiftAdd(sel_shift_add), CadSetSelByLayer(sel_by_layer), CadSetParam(16, unsel_after_edit);
  CadSetSelLine(sel_line), CadSetPickboxSize(pickbox), CadSetUseGrips(use_grips), CadSetGripSize(grip_size);
  for (const auto& [n, v] : {std::pair{41, snap_marker_size}, {40, aperture_size}, {39, p39}, {38, p38}, {29, p29},
                             {31, p31}, {33, p33}, {32, p32}, {34, p34}, {36, p36}, {37, p37}, {42, p42}, {43, p43},
                             {44, p44}, {45, p45}})
    CadSetParam(n, v);
  CadSetShowPolarTooltip(polar_tooltip);
  CadSetImageBorder(image_border);
  CadMagPutSize(mag_size), CadMagPutScale(mag_scale), CadMagPutPos(mag_pos), CadMagPutShow(mag_shown);
  CadTrackBallSetType(trackball_type), CadTrackBallSetSpeed(trackball_speed);
  CadTrackBallSetInverseSense(trackball_inverse);
  CadSetHatchScale(hatch_scale);
  vdPutDefaultLabelHeight(point_label_height);
  CadStealthMouseSetType(stealth_type), CadStealthMouseSetZSpeed(stealth_z_speed);
  CadStealthMouseSetXYSpeed(stealth_xy_speed), CadStealthMouseSetInverseSense(stealth_inverse);
  // What the engine refused or clamped is what the record keeps.
  StoreDrawSettings();
}

CProfile& vdCurrentProfile() {
  static CProfile* current = [] {
    auto* p = new CProfile;
    p->StoreDrawSettings();
    return p;
  }();
  return *current;
}

extern "C" {

CAD_API int CadProfileSave(const char* path) {
  vdCurrentProfile().StoreDrawSettings();
  return vdCurrentProfile().Save(path);
}

CAD_API int CadProfileLoad(const char* path) {
  CProfile& p = vdCurrentProfile();
  if (!p.Load(path)) return 0;
  p.ApplyDrawSettings();
  return 1;
}

// Copies the current profile's name (its file path) into the caller's buffer of
// capacity bytes; returns the name's length.
CAD_API int CadProfileGetName(char* out, int capacity) {
  const CProfile& p = vdCurrentProfile();
  const size_t n = strnlen(p.path, sizeof p.path);
  if (out && capacity > 0) {
    const size_t k = std::min(n, size_t(capacity - 1));
    std::memcpy(out, p.path, k);
    out[k] = 0;
  }
  return int(n);
}

}  // extern "C"
