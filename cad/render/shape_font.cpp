#include "render/shape_font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "db/text_convert.h"
#include "render/vcf_file.h"

namespace {

constexpr size_t kMaxShapeFile = 32u << 20;
constexpr double kArcStep = 0.17453292519943298;  // 10 degrees
constexpr double kDeg = 0.017453292519943295;
constexpr int kMaxDepth = 16;
// Commands one shape may run, its subshapes included: a font whose subshapes
// call each other many times over cannot hold the reader up.
constexpr long kMaxSteps = 200000;
// Commands and points of a whole font: many shapes that each run up to the
// limit above cannot hold the load up or fill memory either. The largest real
// fonts use a small part of both.
constexpr long kMaxFontSteps = 8000000;
constexpr size_t kMaxShapePoints = 65536;
constexpr size_t kMaxFontPoints = 4000000;


std::string LowerExt(const std::string& p) {
  size_t k = p.find_last_of("./\\");
  if (k == std::string::npos || p[k] != '.') return {};
  std::string e = p.substr(k + 1);
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// Signed value of a definition byte: above 127 counts from -256.
int S8(int v) { return v > 127 ? v - 256 : v; }

// The direction vectors of the sixteen vector directions.
const double kDir[16][2] = {{1, 0},   {1, 0.5},   {1, 1},   {0.5, 1},  {0, 1},  {-0.5, 1}, {-1, 1},  {-1, 0.5},
                            {-1, 0}, {-1, -0.5}, {-1, -1}, {-0.5, -1}, {0, -1}, {0.5, -1}, {1, -1}, {1, -0.5}};

int16_t Thousandths(double v) {
  // Truncated toward zero, after a nudge that keeps 0.99999... of a unit a whole unit.
  double t = std::trunc(v * 1000 + (v >= 0 ? 1e-7 : -1e-7));
  if (std::isnan(t)) return 0;  // an overflowed scale (infinity times zero)
  return int16_t(std::clamp(t, -32768.0, 32767.0));
}

}  // namespace

// ---------------------------------------------------------------- reading

int CShapeFont::ReadShx(const char* p) {
  std::vector<uint8_t> b;
  if (!p || !vdReadFileBytes(p, kMaxShapeFile, &b) || b.size() < 25) return 0;
  if (b[0] != 'A' || std::memcmp(&b[4], "CAD", 3) != 0 || b[8] != '8' || b[9] != '6') return 0;
  const std::string word(reinterpret_cast<const char*>(&b[11]), 3);
  const size_t size = b.size();
  // One definition: its name up to the NUL, then its definition bytes.
  auto def = [&](int number, size_t off, size_t len) {
    if (off > size || len > size - off) return false;
    const uint8_t* d = b.data() + off;
    const void* nul = std::memchr(d, 0, len);
    if (!nul) return false;  // the definition ends inside its name
    const size_t nlen = size_t(static_cast<const uint8_t*>(nul) - d);
    if (nlen >= 120) return false;
    Shape s;
    s.number = number;
    s.name.assign(reinterpret_cast<const char*>(d), nlen);
    s.bytes.assign(d + nlen + 1, d + len);
    shapes.push_back(std::move(s));
    return true;
  };
  shapes.clear();
  if (word == "sha") {
    kind = 1;
    if (size < 30) return 0;
    const size_t count = vdFontU16(b, 28);
    size_t pos = 30 + 4 * count;
    if (pos > size) return 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t e = 30 + 4 * i;
      if (!def(vdFontU16(b, e), pos, vdFontU16(b, e + 2))) return 0;
      pos += vdFontU16(b, e + 2);
    }
  } else if (word == "uni") {
    kind = 2;
    if (size < 27) return 0;
    const size_t count = vdFontU16(b, 25);
    size_t pos = 27;
    for (size_t i = 0; i < count; ++i) {
      if (pos + 4 > size) return 0;
      const int number = vdFontU16(b, pos);
      const size_t len = vdFontU16(b, pos + 2);
      if (!def(number, pos + 4, len)) return 0;
      pos += 4 + len;
    }
  } else if (word == "big") {
    kind = 3;
    if (size < 27) return 0;
    const size_t words = vdFontU16(b, 25);
    const size_t block_end = 27 + 2 * words;
    if (words < 3 || block_end > size) return 0;
    const size_t info_len = vdFontU16(b, block_end - 6);
    const size_t index_end = vdFontU32(b, block_end - 4);
    if (index_end < block_end || index_end > size) return 0;  // the index overruns its data
    struct Entry {
      uint16_t number, len;
      uint32_t off;
    };
    std::vector<Entry> index;
    for (size_t pos = block_end; pos + 8 <= index_end; pos += 8) {
      Entry e{vdFontU16(b, pos), vdFontU16(b, pos + 2), vdFontU32(b, pos + 4)};
      if (e.off > index_end) index.push_back(e);
    }
    if (!def(0, index_end, info_len)) return 0;
    std::stable_sort(index.begin(), index.end(), [](const Entry& a, const Entry& c) { return a.number < c.number; });
    for (const Entry& e : index)
      if (!def(e.number, e.off, e.len)) return 0;
  } else {
    return 0;
  }
  return shapes.empty() ? 0 : 1;
}

int CShapeFont::ReadShp(const char* p) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(p ? p : "", ec);
  if (ec || size > kMaxShapeFile) return 0;
  std::ifstream f(p);
  if (!f) return 0;
  shapes.clear();
  kind = 1;
  Shape* cur = nullptr;
  size_t expected = 0;
  bool first = true;
  std::string line;
  auto upper_starts = [](const std::string& s, const char* w) {
    for (size_t i = 0; w[i]; ++i)
      if (i >= s.size() || std::toupper(static_cast<unsigned char>(s[i])) != w[i]) return false;
    return true;
  };
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 254) line.resize(254);
    if (!line.empty() && line[0] == '*') {
      const std::string rest = line.substr(1);
      cur = nullptr;
      if (upper_starts(rest, "BIG")) {
        kind = 3;
        continue;
      }
      const size_t c1 = rest.find(',');
      const size_t c2 = c1 == std::string::npos ? std::string::npos : rest.find(',', c1 + 1);
      long number;
      if (first) {
        if (upper_starts(rest, "UNI")) kind = 2;
        number = 0;
        first = false;
      } else {
        const std::string n = rest.substr(0, c1);
        number = std::strtol(n.c_str(), nullptr, !n.empty() && n[0] == '0' ? 16 : 10);
      }
      const long count = c1 == std::string::npos ? 0 : std::strtol(rest.c_str() + c1 + 1, nullptr, 10);
      if (number < 0 || count < 2) continue;
      Shape s;
      s.number = int(number);
      if (c2 != std::string::npos) {
        std::string name = rest.substr(c2 + 1, 60);
        if (!name.empty() && name[0] >= '0' && name[0] <= 'Z') s.name = name;
      }
      shapes.push_back(std::move(s));
      cur = &shapes.back();
      expected = size_t(count);
      continue;
    }
    if (!cur) continue;
    size_t start = 0;
    while (start <= line.size()) {
      size_t end = line.find(',', start);
      if (end == std::string::npos) end = line.size();
      std::string t;
      for (size_t i = start; i < end; ++i) {
        char c = line[i];
        if (c == '-' || std::isxdigit(static_cast<unsigned char>(c))) t += c;
      }
      start = end + 1;
      if (t.empty() || t == "-") continue;
      int v;
      if (t.rfind("-0", 0) == 0) v = int(std::strtol(t.c_str() + 1, nullptr, 16) & 0xFF) | 0x80;
      else if (t[0] == '0') v = int(std::strtol(t.c_str(), nullptr, 16));
      else v = int(std::strtol(t.c_str(), nullptr, 10));
      if (cur->bytes.size() < expected) cur->bytes.push_back(v);
    }
  }
  return shapes.empty() ? 0 : 1;
}

// ---------------------------------------------------------------- interpreting

struct CShapeFont::State {
  double x = 0, y = 0, scale = 1;
  bool down = true;
  std::vector<std::pair<double, double>> stack;
  std::vector<double> xy;
  std::vector<int> counts;
  bool open = false;
  long steps = 0;
  long stepLimit = kMaxSteps;
  size_t pointLimit = kMaxShapePoints;

  // Ends the open contour; a contour of one point is dropped.
  void Close() {
    if (open && counts.back() < 2) {
      xy.resize(xy.size() - 2 * size_t(counts.back()));
      counts.pop_back();
    }
    open = false;
  }
  void MoveTo(double nx, double ny) {
    if (down && xy.size() / 2 >= pointLimit) {
      steps = stepLimit;  // the shape stops here
      down = false;
    }
    if (down) {
      if (!open) {
        xy.push_back(x);
        xy.push_back(y);
        counts.push_back(1);
        open = true;
      }
      xy.push_back(nx);
      xy.push_back(ny);
      ++counts.back();
    }
    x = nx;
    y = ny;
  }
  // Arc about (cx, cy) from angle a0 over sweep (radians, signed), in 10 degree steps.
  void Arc(double cx, double cy, double r, double a0, double sweep) {
    const int n = std::max(1, int(std::ceil(std::fabs(sweep) / kArcStep - 1e-9)));
    for (int k = 1; k <= n; ++k) {
      const double a = k == n ? a0 + sweep : a0 + (sweep < 0 ? -kArcStep : kArcStep) * k;
      MoveTo(cx + r * std::cos(a), cy + r * std::sin(a));
    }
  }
  void Bulge(double dx, double dy, int bulge) {
    const double ex = x + dx, ey = y + dy, c = std::hypot(dx, dy);
    // A bulge runs -127 .. 127 (a half circle at most); the byte -128 is the half circle too.
    bulge = std::clamp(bulge, -127, 127);
    if (bulge == 0 || c == 0) {
      MoveTo(ex, ey);
      return;
    }
    const double h = std::abs(bulge) / 127.0 * c / 2, theta = 4 * std::atan(2 * h / c);
    const double r = c / (2 * std::sin(theta / 2)), d = r * std::cos(theta / 2);
    const double side = bulge > 0 ? 1 : -1;  // the centre lies left of the chord for a positive bulge
    const double cx = x + dx / 2 - dy / c * d * side, cy = y + dy / 2 + dx / c * d * side;
    Arc(cx, cy, r, std::atan2(y - cy, x - cx), side * theta);
    x = ex;  // the end point exactly
    y = ey;
    if (down && open) {
      xy[xy.size() - 2] = ex;
      xy[xy.size() - 1] = ey;
    }
  }
};

const CShapeFont::Shape* CShapeFont::Find(int number) const {
  // The first shape of each number, indexed again whenever the list changed.
  if (m_indexed != shapes.size() || m_index_data != shapes.data()) {
    m_index.clear();
    for (size_t k = 0; k < shapes.size(); ++k) m_index.emplace(shapes[k].number, k);
    m_indexed = shapes.size();
    m_index_data = shapes.data();
  }
  const auto it = m_index.find(number);
  return it == m_index.end() ? nullptr : &shapes[it->second];
}

void CShapeFont::Run(const Shape& s, State* st, int depth) {
  const std::vector<int>& b = s.bytes;
  const size_t n = b.size();
  size_t i = 0;
  auto arg = [&](int* v) {
    if (i >= n) return false;
    *v = b[i++];
    return true;
  };
  while (i < n && ++st->steps <= st->stepLimit) {
    const int code = b[i++] & 0xFF;
    int a = 0, c = 0, d = 0, e = 0, f = 0;
    if (code >= 16) {
      const double len = (code >> 4) * st->scale;
      st->MoveTo(st->x + kDir[code & 15][0] * len, st->y + kDir[code & 15][1] * len);
      continue;
    }
    switch (code) {
      case 0:
        if (depth == 0 && st->down) {
          st->Close();
          st->down = false;
        }
        break;
      case 1: st->down = true; break;
      case 2:
        st->Close();
        st->down = false;
        break;
      case 3:
        if (arg(&a) && (a & 0xFF)) st->scale /= (a & 0xFF);
        break;
      case 4:
        if (arg(&a)) st->scale *= (a & 0xFF);
        break;
      case 5:
        if (st->stack.size() < 3) st->stack.emplace_back(st->x, st->y);
        break;
      case 6:
        st->Close();
        if (!st->stack.empty()) {
          st->x = st->stack.back().first;
          st->y = st->stack.back().second;
          st->stack.pop_back();
        }
        break;
      case 7:
        if (arg(&a)) {
          const Shape* sub = Find(a & 0xFF);
          if (sub && depth < kMaxDepth) {
            st->down = true;
            Run(*sub, st, depth + 1);
          }
          st->Close();
        }
        break;
      case 8:
        if (arg(&a) && arg(&c)) st->MoveTo(st->x + S8(a) * st->scale, st->y + S8(c) * st->scale);
        break;
      case 9:
        while (arg(&a) && arg(&c) && (a != 0 || c != 0))
          st->MoveTo(st->x + S8(a) * st->scale, st->y + S8(c) * st->scale);
        break;
      case 10:
        if (arg(&a) && arg(&c)) {
          const double r = S8(a) * st->scale, a0 = ((c >> 4) & 7) * 45 * kDeg;
          const int oct = (c & 7) ? (c & 7) : 8;
          st->Arc(st->x - r * std::cos(a0), st->y - r * std::sin(a0), r, a0, (c & 0x80 ? -1 : 1) * oct * 45 * kDeg);
        }
        break;
      case 11:
        if (arg(&a) && arg(&c) && arg(&d) && arg(&e) && arg(&f)) {
          const double r = ((d & 0xFF) * 256 + (e & 0xFF)) * st->scale;
          const bool cw = (f & 0x80) != 0;
          const int oct = (f & 7) ? (f & 7) : 8;
          const double so = (a & 0xFF) * 45.0 / 256, eo = (c & 0xFF) * 45.0 / 256;
          const double start = (((f >> 4) & 7) * 45 + (cw ? -so : so)) * kDeg;
          const double sweep = ((eo != 0 ? (oct - 1) * 45 + eo : oct * 45) - so) * kDeg;
          st->Arc(st->x - r * std::cos(start), st->y - r * std::sin(start), r, start, cw ? -sweep : sweep);
        }
        break;
      case 12:
        if (arg(&a) && arg(&c) && arg(&d)) st->Bulge(S8(a) * st->scale, S8(c) * st->scale, S8(d));
        break;
      case 13:
        while (arg(&a) && arg(&c) && (a != 0 || c != 0)) {
          if (!arg(&d)) break;
          st->Bulge(S8(a) * st->scale, S8(c) * st->scale, S8(d));
        }
        break;
      case 14: {
        // Vertical text only: the next command with its arguments is skipped.
        if (i >= n) break;
        const int next = b[i] & 0xFF;
        size_t skip = 1;
        if (next == 3 || next == 4 || next == 7) skip = 2;
        else if (next == 8 || next == 10) skip = 3;
        else if (next == 11) skip = 6;
        else if (next == 12) skip = 4;
        i = std::min(n, i + skip);
        break;
      }
      default: break;
    }
  }
}

bool CShapeFont::RunShape(int number, std::vector<double>* xy, std::vector<int>* counts, double* advance) {
  const Shape* s = Find(number);
  if (!s) return false;
  RunDefinition(*s, xy, counts, advance, kMaxSteps, kMaxShapePoints);
  return true;
}

void CShapeFont::RunDefinition(const Shape& s, std::vector<double>* xy, std::vector<int>* counts, double* advance,
                               long step_limit, size_t point_limit) {
  State st;
  st.scale = m_scale;
  st.stepLimit = std::min(step_limit, kMaxSteps);
  st.pointLimit = std::min(point_limit, kMaxShapePoints);
  Run(s, &st, 0);
  st.Close();
  m_last_steps = std::min(st.steps, st.stepLimit);
  *xy = std::move(st.xy);
  *counts = std::move(st.counts);
  *advance = st.x;
}

int CShapeFont::Load(const char* p) {
  const std::string ext = LowerExt(p ? p : "");
  int ok = 0;
  if (ext == "shx") ok = ReadShx(p);
  else if (ext == "shp") ok = ReadShp(p);
  if (!ok) return 0;
  m_scale = 1.0;
  if (const Shape* info = Find(0); info && !info->bytes.empty() && (info->bytes[0] & 0xFF) > 0)
    m_scale = 1.0 / (info->bytes[0] & 0xFF);
  glyphs.clear();
  Glyph box;
  box.xy = {0, 0, 0, 1000, 800, 1000, 800, 0, 0, 0};
  box.counts = {5};
  box.advance = 900;
  glyphs.push_back(box);
  long steps_left = kMaxFontSteps;
  size_t points_left = kMaxFontPoints;
  for (const Shape& s : shapes) {
    if (s.number == 0) continue;
    if (steps_left <= 0 || points_left == 0) break;  // the rest of an overlong font is dropped
    std::vector<double> xy;
    std::vector<int> counts;
    double adv = 0;
    // Each definition runs itself: a number defined twice gives two records of their own strokes.
    RunDefinition(s, &xy, &counts, &adv, steps_left, points_left);
    steps_left -= std::max<long>(1, m_last_steps);
    points_left -= std::min(points_left, xy.size() / 2);
    if (xy.size() / 2 <= 1 && s.number != 32) continue;
    Glyph g;
    g.code = uint16_t(s.number);
    for (double v : xy) g.xy.push_back(Thousandths(v));
    for (int c : counts) g.counts.push_back(int16_t(std::min(c, 32767)));
    const double advance = std::trunc(adv * 1000 + 0.5);
    g.advance = std::isnan(advance) ? 0 : int16_t(std::clamp(advance, -32768.0, 32767.0));
    g.name = s.name;
    glyphs.push_back(std::move(g));
  }
  path = p;
  loaded = true;
  return 1;
}

uint16_t vdShapeCodeToUnicode(uint16_t code, int code_page) {
  if (code_page < 0) {
    // Shape fonts number their glyphs in Windows-1252.
    return code >= 128 && code <= 255 ? uint16_t(vdtext::Cp1252Char(uint8_t(code))) : code;
  }
  if (code_page == 0) return code;
  // The lead byte is the code below 256, else its high byte; the trail byte its
  // low byte. A single-byte page reads the lead byte alone; a double-byte page
  // takes the lead byte's own character first, then the pair.
  const uint8_t lead = code < 256 ? uint8_t(code) : uint8_t(code >> 8);
  if (lead == 0) return 0;
  auto single = [code_page](const std::string& bytes) -> int {
    const std::string utf8 = lumetra::base::DecodeCodePage(bytes, code_page);
    size_t at = 0;
    bool bad = false;
    const char32_t c = lumetra::base::DecodeUtf8(utf8, at, &bad);
    // A code the page cannot give, or more than one character: none.
    return bad || c == 0xFFFD || c > 0xFFFF || at != utf8.size() ? -1 : int(c);
  };
  const bool double_byte = code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950;
  int c = single(std::string(1, char(lead)));
  if (c < 0 && double_byte && code > 255) c = single(std::string{char(lead), char(code & 0xFF)});
  return c < 0 ? 0 : uint16_t(c);
}

std::vector<uint8_t> vdVcfFromShapeFont(const CShapeFont& main, const CShapeFont* big, const std::string& name,
                                        int main_code_page, int big_code_page,
                                        const std::function<void(int font, int done, int total)>& building,
                                        const std::function<void(int done, int total)>& saving) {
  std::vector<vdVcfGlyph> out;
  int code_page = main_code_page;
  bool skip_known = false;  // the big font adds no code the index holds already
  auto add = [&out, &code_page, &skip_known](const CShapeFont::Glyph& g) {
    const uint16_t code = vdShapeCodeToUnicode(g.code, code_page);
    if (skip_known)
      for (const vdVcfGlyph& v : out)
        if (v.code == code) return;
    vdVcfGlyph v;
    v.code = code;
    v.advance = uint16_t(std::abs(int(g.advance)));
    v.height = 1000;
    // Thousandths of the font height in units of 1/1000 of it, toward zero.
    auto unit = [](int16_t t) { return int16_t(double(t) / 1000.0 * 1000.0); };
    size_t at = 0;
    for (int16_t c : g.counts) {
      std::vector<vdVcfPoint> contour;
      for (int k = 0; k < c && at + 1 < g.xy.size(); ++k, at += 2)
        contour.push_back(vdVcfPoint{unit(g.xy[at]), unit(g.xy[at + 1]), true});
      v.contours.push_back(std::move(contour));
    }
    out.push_back(std::move(v));
  };
  const auto take = [&](int font, const CShapeFont& from) {
    const int n = int(from.glyphs.size());
    for (int i = 0; i < n; ++i) {
      add(from.glyphs[size_t(i)]);
      if (building) building(font, i + 1, n);
    }
  };
  take(0, main);
  code_page = big_code_page;
  skip_known = true;
  if (big) take(1, *big);
  return vdWriteVcf(name, 1000, false, 1, out, saving);
}
