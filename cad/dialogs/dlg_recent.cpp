// The recent files dialog.
#include "dialogs/dlg_recent.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <filesystem>
#include <fstream>

#include "base/atomic_file.h"
#include "db/codepage.h"
#include "db/file_utils.h"
#include "dialogs/dib.h"
#include "dialogs/dlg_frame.h"
#include "drafcore.h"

namespace {

constexpr size_t kMaxRecent = 100;

struct Recent {
  std::string file;
  std::vector<std::string> paths;  // most recent first
  int current = 0;
};
Recent& R() {
  static Recent r;
  return r;
}

bool SamePath(const std::string& a, const std::string& b) { return vdStrICmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

const std::vector<std::string>& vdRecentPaths() { return R().paths; }

int vdRecentAdd(const char* path) {
  if (!path || !*path) return 1;
  Recent& r = R();
  // Kept whole: a path cut to a length names another file.
  const std::string s(path);
  std::vector<std::string>& p = r.paths;
  p.erase(std::remove_if(p.begin(), p.end(), [&](const std::string& q) { return SamePath(q, s); }), p.end());
  p.insert(p.begin(), s);
  if (p.size() > kMaxRecent) p.resize(kMaxRecent);
  r.current = 0;
  return 1;
}

int vdRecentLoad(const char* listFile) {
  Recent& r = R();
  r.paths.clear();
  r.current = 0;
  if (!listFile) return 0;
  r.file = listFile;  // whole: a list file cut short would be saved over another file
  std::ifstream f(r.file);
  if (!f) return 0;
  std::string line;
  while (r.paths.size() < kMaxRecent && std::getline(f, line)) {
    if (line.size() > 299) line.resize(299);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::error_code ec;
    if (line.empty() || !std::filesystem::is_regular_file(line, ec)) continue;
    if (std::none_of(r.paths.begin(), r.paths.end(), [&](const std::string& p) { return SamePath(p, line); }))
      r.paths.push_back(line);
  }
  return 1;
}

int vdRecentSave() {
  const Recent& r = R();
  if (r.file.empty()) return 0;
  std::string text;
  for (const std::string& p : r.paths) text += p + '\n';
  return lumetra::base::WriteFileAtomic(r.file, text) ? 1 : 0;
}

int vdRecentCurrent() {
  const Recent& r = R();
  return r.current >= 0 && r.current < int(r.paths.size()) ? r.current : 0;
}

std::string vdRecentCurrentPath() {
  const Recent& r = R();
  return r.paths.empty() ? std::string() : r.paths[size_t(vdRecentCurrent())];
}

std::string vdRecentCurrentName() {
  const std::string path = vdRecentCurrentPath();
  return path.empty() ? std::string() : vdGetFileName(path, true);
}

std::string vdRecentFileDate(const std::string& path) {
  struct stat st {};
  std::tm t{};
  if (stat(path.c_str(), &st) == 0) {
    const std::time_t when = st.st_mtime;
    gmtime_r(&when, &t);  // as the system gives it, not in local time
  } else {
    t.tm_mday = 0, t.tm_mon = -1, t.tm_year = -1900;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d  %02dh%02dmin", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                t.tm_min);
  return buf;
}

std::string vdRecentFileSize(const std::string& path) {
  struct stat st {};
  const double kb = stat(path.c_str(), &st) == 0 ? double(st.st_size) / 1024 : 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f Kb", kb);
  return buf;
}

std::vector<uint32_t> vdRecentPreview(const std::string& path, int width, int height) {
  constexpr uint32_t kButtonFace = 0xFFF0F0F0;
  std::vector<uint32_t> out(size_t(std::max(0, width)) * size_t(std::max(0, height)), kButtonFace);
  if (out.empty()) return out;
  std::vector<char> buffer(256000);
  const int n = CadExtractImageSized(path.c_str(), buffer.data(), int(buffer.size()));
  std::vector<uint32_t> picture;
  int pw = 0, ph = 0;
  if (n <= 0 || !vdDibDecode(buffer.data(), size_t(n), &picture, &pw, &ph)) return out;
  // The whole width when the box is relatively taller than the picture, else the
  // whole height, centred the other way.
  int64_t dw = width, dh = height;
  if (int64_t(height) * pw > int64_t(ph) * width) dh = int64_t(double(ph) * width / pw + 0.5);
  else dw = int64_t(double(pw) * height / ph + 0.5);
  dw = std::clamp<int64_t>(dw, 1, width), dh = std::clamp<int64_t>(dh, 1, height);
  const int64_t x0 = (width - dw) / 2, y0 = (height - dh) / 2;
  // Each pixel of the box is the mean of the picture's pixels it covers.
  for (int64_t y = 0; y < dh; ++y) {
    const int64_t sy0 = y * ph / dh, sy1 = std::max(sy0 + 1, (y + 1) * ph / dh);
    for (int64_t x = 0; x < dw; ++x) {
      const int64_t sx0 = x * pw / dw, sx1 = std::max(sx0 + 1, (x + 1) * pw / dw);
      uint64_t r = 0, g = 0, bl = 0, count = 0;
      for (int64_t sy = sy0; sy < sy1; ++sy)
        for (int64_t sx = sx0; sx < sx1; ++sx) {
          const uint32_t c = picture[size_t(sy * pw + sx)];
          r += (c >> 16) & 0xFF, g += (c >> 8) & 0xFF, bl += c & 0xFF, ++count;
        }
      out[size_t((y0 + y) * width + x0 + x)] =
          0xFF000000u | uint32_t(r / count) << 16 | uint32_t(g / count) << 8 | uint32_t(bl / count);
    }
  }
  return out;
}

int vdRecentDialog(void* owner, std::string* path, int* option) {
  path->clear();
  const std::vector<std::string>& list = vdRecentPaths();
  if (list.empty()) return 0;
  // The caller's option, offered as a check box only when the caller asks for it.
  int checked = option ? (*option != 0) : 0;
  std::vector<std::string> names;
  for (const std::string& p : list) names.push_back(vdGetFileName(p, true));
  // The first entry is chosen at every opening; the entry shown is the list's
  // chosen one.
  int& current = R().current;
  current = 0;
  POINT place{-1, -1};  // centred at every opening; kept while it stays open
  for (;;) {
    const std::string& p = list[size_t(current)];
    vdDlgForm f(kVdDlgRecent, vdDlgLabel(5401, "Recent drawings"));
    f.PlaceAt(place);
    f.List(101, vdDlgLabel(5402, "Files"), names, current).flags |= CAD_DLG_NOTIFY;
    f.Text(102, vdDlgLabel(5403, "Date"), vdRecentFileDate(p), CAD_DLG_READONLY);
    f.Text(103, vdDlgLabel(5404, "Size"), vdRecentFileSize(p), CAD_DLG_READONLY);
    f.Text(135, vdDlgLabel(5405, "Path"), p, CAD_DLG_READONLY);
    f.Label(136, vdDlgLabel(5409, "Preview"));
    f.Picture(137, vdRecentPreview(p, kVdRecentPreviewWidth, kVdRecentPreviewHeight), kVdRecentPreviewWidth,
              kVdRecentPreviewHeight);
    if (option) f.Check(104, vdDlgLabel(5406, "Option"), checked != 0);
    f.Button(105, vdDlgLabel(5407, "Browse..."));
    f.Button(106, vdDlgLabel(5408, "New drawing"), CAD_DLG_SAME_LINE);
    const int answer = vdDlgAsk(nullptr, static_cast<HWND>(owner), f);
    place = f.place();
    const int row = f.ValueOf(101, current);
    if (option) checked = f.ValueOf(104, checked) ? 1 : 0;
    if (answer == 101) {
      if (row >= 0 && row < int(list.size())) current = row;
      if (!f.DoubleClicked(101)) continue;  // a double click on a row is OK for that row
    } else if (answer == 105) {
      // The engine's chooser of drawings: its filters, started in the folder last chosen.
      char chosen[256] = {};
      if (!CadDialogOpenFileSized(static_cast<CadHwnd>(owner), chosen, int(sizeof chosen))) continue;
      *path = chosen;
      return 1;
    } else if (answer == 106) {
      return 1;
    } else if (answer != kVdDlgOk) {
      return 0;
    } else if (row >= 0 && row < int(list.size())) {
      current = row;
    }
    *path = list[size_t(current)];
    if (option) *option = checked;
    return 1;
  }
}
