/*
 * Reads .vcf font images, decodes their glyph records into polylines scaled for text, and keeps
 * the list that turns the font names of drawings into loaded fonts. The first call of vdFontList
 * fills the list from the font folders and makes sure a default font exists. A name then goes
 * through FindFont, which searches the list and hands a miss to Resolve for a replacement record,
 * a source file to convert, the host's or user's answer, or the fallback face. A font decodes on
 * demand: Open gets the bytes, ParseHeader and FindRecord check them, and ReadOutline relies on
 * those checks when it reads points. Aliases share one image by reference count, and
 * m_loadingAllowed stops an answer from starting another resolution.
 */
#include "render/vector_font.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "base/text.h"
#include "db/events.h"
#include "db/codepage.h"
#include "db/engine_context.h"
#include "db/file_utils.h"
#include "db/font_registry.h"
#include "platform/host_provider.h"
#include "render/shape_font.h"
#include "base/atomic_file.h"

namespace fs = std::filesystem;

namespace {

// 64 MiB; vdReadFileBytes compares the file's size with it before allocating, so an oversized file
// costs no memory.
constexpr size_t kMaxFontFile = 64u << 20;
// Longest run of off-curve points between two on-curve ones. The chain array in ReadOutline has
// two more places, for the end points of the run.
constexpr int kMaxControls = 26;
// Room for one sampled run. The longest, 26 controls, has 26 spans: at quality 5 that is 26 * 5 +
// 1 = 131 points, while at 6 the 157 points are cut to 140 with the end point kept last.
constexpr int kMaxSplineSamples = 140;

// The same two bytes read as two's complement: 0xFFFE gives -2, as points left of the origin or
// below the baseline need.
int16_t I16(const std::vector<uint8_t>& b, size_t o) { return int16_t(vdFontU16(b, o)); }

bool IEq(const std::string& a, const std::string& b) { return vdStrICmp(a.c_str(), b.c_str()) == 0; }

// File name of a path written with either separator.
std::string BaseName(const std::string& p) {
  size_t k = p.find_last_of("\\/");
  return k == std::string::npos ? p : p.substr(k + 1);
}
std::string Ext(const std::string& p) {
  // The folder part goes first, so a dot in a folder name is not taken for an extension:
  // "a.b/romans" has none, "TXT.SHX" gives "shx".
  std::string b = BaseName(p);
  size_t k = b.rfind('.');
  return k == std::string::npos ? std::string() : lumetra::base::AsciiLower(b.substr(k + 1));
}
std::string Stem(const std::string& p) {
  // Takes off the last extension alone: "a.b.shx" gives "a.b".
  std::string b = BaseName(p);
  size_t k = b.rfind('.');
  return k == std::string::npos ? b : b.substr(0, k);
}

// The header fields of an open .vcf image.
struct Header {
  // kind sets the size of a stored point: 1 means four bytes (x, y), 0 means five, the last
  // holding the on-curve flag.
  int version = 1, count = 0, units = 0, kind = 1;
  bool outline = false;
  // File offset of the record area; the offsets in the glyph directory count from here, not from
  // the start of the file.
  uint32_t data = 0;
};
bool ParseHeader(const std::vector<uint8_t>& b, Header* h) {
  // The 100-byte minimum covers the fixed fields below, which are read without further checks.
  if (b.size() < 100 || std::memcmp(b.data(), "VCFONT", 6) != 0) return false;
  if (b[6] < '0' || b[6] > '9' || b[7] < '0' || b[7] > '9') return false;
  h->version = (b[6] - '0') * 10 + (b[7] - '0');
  // Versions 00 to 02 pass; FindRecord reads those below 2 with the short record head.
  if (h->version > 2) return false;
  h->count = vdFontU16(b, 56);
  h->units = vdFontU16(b, 58);
  h->outline = (b[60] & 1) != 0;
  h->data = vdFontU32(b, 64);
  h->kind = b[68];
  return true;
}

// A glyph record located and checked against the file: its advance, height,
// contour counts and where its points start.
struct Record {
  // points is a byte offset into the image and total the sum of counts, both set before the points
  // themselves are checked.
  int advance = 0, height = 0;
  std::vector<int> counts;
  size_t points = 0;
  int total = 0;
};
// Searches the directory in file order, so the first entry wins when a code occurs twice. A false
// result may leave r partly filled, and a code above 0xFFFF matches nothing because entries hold
// 16 bits.
bool FindRecord(const std::vector<uint8_t>& b, const Header& h, uint32_t code, Record* r) {
  const size_t size = b.size();
  size_t rec = 0;
  bool found = false;
  for (int i = 0; i < h.count; ++i) {
    size_t e = 100 + 6 * size_t(i);
    // The header may claim more entries than the file holds; the search ends at the last complete
    // one. An entry is six bytes: the code in two, the record offset in four.
    if (e + 6 > size) break;
    if (vdFontU16(b, e) == code) {
      rec = size_t(h.data) + vdFontU32(b, e + 2);
      found = true;
      break;
    }
  }
  if (!found) return false;
  size_t counts;
  int ncont;
  // Before version 2 a record head has five bytes: advance, height and contour count. From version
  // 2 it has eight, with the same fields starting two bytes later.
  if (h.version < 2) {
    if (rec + 5 > size) return false;
    r->advance = vdFontU16(b, rec);
    r->height = vdFontU16(b, rec + 2);
    ncont = b[rec + 4];
    counts = rec + 5;
  } else {
    if (rec + 8 > size) return false;
    r->advance = vdFontU16(b, rec + 2);
    r->height = vdFontU16(b, rec + 4);
    ncont = b[rec + 6];
    // In kind 1 the last head byte tells how many further bytes lie between the head and the
    // contour counts; they are skipped.
    counts = rec + 8 + (h.kind == 1 ? b[rec + 7] : 0);
  }
  // Each contour has a one-byte point count, and this check must come before the loop that reads
  // them.
  if (counts + size_t(ncont) > size) return false;
  r->counts.clear();
  r->total = 0;
  for (int i = 0; i < ncont; ++i) {
    r->counts.push_back(b[counts + size_t(i)]);
    r->total += b[counts + size_t(i)];
  }
  r->points = counts + size_t(ncont);
  const size_t per = h.kind == 1 ? 4 : 5;
  // The final bounds check, on which ReadOutline's point loops depend. Counts of 3 and 4 in kind 1
  // need 7 * 4 = 28 bytes after r->points.
  return r->points + per * size_t(r->total) <= size;
}

// Built-in strokes of the digits and the number signs, in the cell 0.05..0.75 x 0..1.
const std::map<uint32_t, std::vector<MPOINT>>& Builtins() {
  static const std::map<uint32_t, std::vector<MPOINT>> g{
      {'0', {{0.05, 0, 0}, {0.75, 0, 0}, {0.75, 1, 0}, {0.05, 1, 0}, {0.05, 0, 0}}},
      {'1', {{0.2, 0.8, 0}, {0.45, 1, 0}, {0.45, 0, 0}}},
      {'2', {{0.05, 1, 0}, {0.75, 1, 0}, {0.75, 0.5, 0}, {0.05, 0.5, 0}, {0.05, 0, 0}, {0.75, 0, 0}}},
      {'3', {{0.05, 1, 0}, {0.75, 1, 0}, {0.75, 0.5, 0}, {0.2, 0.5, 0}, {0.75, 0.5, 0}, {0.75, 0, 0}, {0.05, 0, 0}}},
      {'4', {{0.6, 0, 0}, {0.6, 1, 0}, {0.05, 0.3, 0}, {0.75, 0.3, 0}}},
      {'5', {{0.75, 1, 0}, {0.05, 1, 0}, {0.05, 0.5, 0}, {0.75, 0.5, 0}, {0.75, 0, 0}, {0.05, 0, 0}}},
      {'6', {{0.75, 1, 0}, {0.05, 1, 0}, {0.05, 0, 0}, {0.75, 0, 0}, {0.75, 0.5, 0}, {0.05, 0.5, 0}}},
      {'7', {{0.05, 1, 0}, {0.75, 1, 0}, {0.3, 0, 0}}},
      {'8', {{0.05, 0.5, 0}, {0.05, 1, 0}, {0.75, 1, 0}, {0.75, 0, 0}, {0.05, 0, 0}, {0.05, 0.5, 0}, {0.75, 0.5, 0}}},
      {'9', {{0.05, 0, 0}, {0.75, 0, 0}, {0.75, 1, 0}, {0.05, 1, 0}, {0.05, 0.5, 0}, {0.75, 0.5, 0}}},
      {',', {{0.45, 0.15, 0}, {0.45, 0, 0}, {0.3, 0, 0}}},
      {'.', {{0.35, 0, 0}, {0.45, 0, 0}, {0.45, 0.1, 0}, {0.35, 0.1, 0}, {0.35, 0, 0}}},
      {'-', {{0.15, 0.5, 0}, {0.65, 0.5, 0}}},
      {'+', {{0.15, 0.5, 0}, {0.4, 0.5, 0}, {0.4, 0.75, 0}, {0.4, 0.25, 0}, {0.4, 0.5, 0}, {0.65, 0.5, 0}}},
  };
  return g;
}

// Box drawn for a character with neither a record nor a built-in shape. The stroke form is an open
// line with a gap on its left side from 0.5 to 0.7. The filled form is one contour that runs round
// the outside and back along the inside, so that filling it leaves a frame 0.1 thick, open at the
// top, and not a solid block.
void Replacement(bool outline, vdGlyph* out) {
  static const MPOINT vec[] = {{0, 0.7, 0}, {0, 1, 0}, {0.7, 1, 0}, {0.7, 0, 0}, {0, 0, 0}, {0, 0.5, 0}};
  static const MPOINT fill[] = {{0, 0, 0},     {0, 1, 0},     {0.3, 1, 0},   {0.1, 0.9, 0},
                                {0.1, 0.1, 0}, {0.6, 0.1, 0}, {0.6, 0.9, 0}, {0.4, 1, 0},
                                {0.7, 1, 0},   {0.7, 0, 0},   {0, 0, 0}};
  if (outline) out->pts.assign(std::begin(fill), std::end(fill));
  else out->pts.assign(std::begin(vec), std::end(vec));
  out->counts = {int(out->pts.size())};
  out->advance = 0.85;
}

}  // namespace

// ---------------------------------------------------------------- spline sampling

int vdGenQuadSplinePoints(const MPOINT* c, int n, int q, MPOINT* out, int max) {
  // Samples a quadratic B-spline as a chain of Bezier spans that meet halfway between neighbouring
  // control points, q points to a span. With n = 4 and q = 4 the spans are c0, c1, mid(c1, c2) and
  // mid(c1, c2), c2, c3: eight points, and the end point makes nine.
  int k = 0;
  auto put = [&](const MPOINT& p) {
    // Points beyond max are dropped while k stays at max, which the end of the function uses to
    // see that the output is full.
    if (k < max) out[k++] = p;
  };
  // Two points are a straight line and go out unchanged, without sampling; n of zero or less gives
  // no points.
  if (n <= 2) {
    for (int i = 0; i < n; ++i) put(c[i]);
    return k;
  }
  if (q < 1) q = 1;
  auto mid = [](const MPOINT& a, const MPOINT& b) { return MPOINT{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; };
  auto span = [&](const MPOINT& s, const MPOINT& ctl, const MPOINT& e) {
    put(s);
    // With one step the span's end is the next span's start (or the final point).
    for (int j = 1; j < q; ++j) {
      const double t = double(j) / q, u = 1 - t;
      put(MPOINT{u * u * s.x + 2 * t * u * ctl.x + t * t * e.x, u * u * s.y + 2 * t * u * ctl.y + t * t * e.y,
                 u * u * s.z + 2 * t * u * ctl.z + t * t * e.z});
    }
  };
  if (n == 3) {
    span(c[0], c[1], c[2]);
  } else {
    span(c[0], c[1], mid(c[1], c[2]));
    for (int i = 2; i <= n - 3; ++i) span(mid(c[i - 1], c[i]), c[i], mid(c[i], c[i + 1]));
    span(mid(c[n - 3], c[n - 2]), c[n - 2], c[n - 1]);
  }
  // The chain always ends on its last point, in the last place when the output is full.
  if (max <= 0) return k;
  // A full output gives up its last sample for the end point, so the next piece of the contour
  // still joins on.
  if (k == max) --k;
  out[k++] = c[n - 1];
  return k;
}

// Stored as given (at least 1): the export limits it to 1..7, a settings file may keep 11.
void vdSetCharQuality(int q) { vdRender().char_quality = q < 1 ? 1 : q; }
int vdGetCharQuality() { return vdRender().char_quality; }

// ---------------------------------------------------------------- CVecFont

CVecFont::CVecFont() : CVdObj(kVdEmptyFontId) {}

namespace {
// The font name of a header's 48-byte name field: at most 47 characters, cut at its last ".".
std::string HeaderFontName(const std::string& field) {
  // Without a zero byte find gives npos and the limit of 47 applies. "romans.shx" becomes
  // "romans".
  const std::string n = field.substr(0, std::min(field.find('\0'), size_t(47)));
  const size_t dot = n.rfind('.');
  return dot == std::string::npos ? n : n.substr(0, dot);
}
}  // namespace

CVecFont::CVecFont(uint32_t id, const std::string& header_name, const std::string& p) : CVdObj(id), path(p) {
  name = HeaderFontName(header_name);
  file = BaseName(p);
  if (Open()) {
    Record r;
    // The height of code 84 relative to the units becomes the font's height ratio: 7000 of 10000
    // gives 0.7. ReadOutline divides by it for kind 0, so that this character comes out one unit
    // high.
    Header h;
    if (ParseHeader(*m_data, &h) && h.units > 0 && FindRecord(*m_data, h, 84, &r) && r.height > 0)
      height_ratio = double(r.height) / h.units;
    // The bytes are let go once the header values are known, so a list of many fonts holds no
    // images until a glyph is asked for.
    Close();
  }
}

CVecFont::CVecFont(uint32_t id, std::shared_ptr<const std::vector<uint8_t>> image, const std::string& file_name)
    : CVdObj(id), file(file_name), m_data(std::move(image)), m_inMemory(true) {
  name = Stem(file_name);
  // The name field fills bytes 8 to 55, hence the 56. A null or shorter image, or an empty field,
  // leaves the name taken from the file name.
  if (m_data && m_data->size() >= 56) {
    const std::string n = HeaderFontName(std::string(reinterpret_cast<const char*>(m_data->data()) + 8, 48));
    if (!n.empty()) name = n;
  }
  if (Open()) {
    Record r;
    Header h;
    if (ParseHeader(*m_data, &h) && h.units > 0 && FindRecord(*m_data, h, 84, &r) && r.height > 0)
      height_ratio = double(r.height) / h.units;
  }
}

CVecFont::~CVecFont() { Close(); }

// Can be called before each use: bytes already held are not read again, though the header is
// parsed anew. The empty font reports success without bytes, so callers must test IsEmptyFont
// before they touch m_data.
int CVecFont::Open() {
  if (IsEmptyFont()) return 1;
  if (!m_data && !m_inMemory) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (!vdReadFileBytes(path, kMaxFontFile, bytes.get())) return 0;
    m_data = std::move(bytes);
  }
  Header h;
  if (!m_data || !ParseHeader(*m_data, &h)) {
    // Bytes from a file that fails the header check are dropped, so the next call reads the file
    // again. An image made in memory has no file to come back from and stays.
    if (!m_inMemory) m_data.reset();
    return 0;
  }
  version = h.version;
  m_outline = h.outline;
  m_glyphCount = h.count;
  return 1;
}

void CVecFont::Close() {
  // An in-memory image is the sole source of its glyphs, so closing leaves it; bytes from a file
  // can be read again from path.
  if (!m_inMemory) m_data.reset();
}

void CVecFont::Reset() {
  Close();
  // Close keeps an in-memory image, so it is released here as well. The font's id is left as it
  // was.
  m_data.reset();
  m_inMemory = false;
  name.clear();
  path.clear();
  file.clear();
  height_ratio = 1.0;
  m_outline = false;
  m_glyphCount = 0;
  version = 1;
}

// Takes the descriptive values but not the image: the copy reads its own bytes from path when it
// is opened. A null source leaves this font reset.
void CVecFont::CopyFrom(const CVecFont* src) {
  Reset();
  if (!src) return;
  name = src->name;
  path = src->path;
  file = src->file;
  height_ratio = src->height_ratio;
  m_outline = src->m_outline;
  m_glyphCount = src->m_glyphCount;
  version = src->version;
}

void CVecFont::BorrowGlyphs(const CVecFont* src) {
  Close();
  path = src->path;
  m_inMemory = src->m_inMemory;
  m_data = src->m_data;
  height_ratio = src->height_ratio;
  m_outline = src->m_outline;
  m_glyphCount = src->m_glyphCount;
  version = src->version;
}

// Decodes one character into out, or with advance_only set writes the width alone, in which case
// out may be null. The image must have been opened first.
bool CVecFont::ReadOutline(uint32_t code, vdGlyph* out, double* advance_only) {
  if (!m_data) return false;
  const std::vector<uint8_t>& b = *m_data;
  Header h;
  Record r;
  if (!ParseHeader(b, &h) || h.units == 0 || !FindRecord(b, h, code, &r)) return false;
  const double u = h.units, hr = height_ratio > 0 ? height_ratio : 1.0;
  // Kind 1 is measured in units alone, other kinds also by the height ratio: 5000 of 10000 units
  // at ratio 0.7 gives 0.714.
  const double adv = h.kind == 1 ? r.advance / u : r.advance / u / hr;
  if (advance_only) {
    *advance_only = adv;
    return true;
  }
  out->Clear();
  out->advance = adv;
  size_t at = r.points;
  if (h.kind == 1) {
    for (int n : r.counts) {
      const size_t first = out->pts.size();
      for (int i = 0; i < n; ++i, at += 4) out->pts.push_back(MPOINT{I16(b, at) / u, I16(b, at + 2) / u, 0});
      int count = n;
      // Outline contours are stored without a closing point, so the first is repeated and the
      // count grows with it: 4 stored points become 5.
      if (m_outline && n > 0) {
        out->pts.push_back(out->pts[first]);
        ++count;
      }
      out->counts.push_back(count);
    }
    return true;
  }
  if (h.kind != 0) return false;
  // One divisor for units and height ratio, so points get the same scale as the advance above.
  const double k = u * hr;
  MPOINT samples[kMaxSplineSamples];
  for (int n : r.counts) {
    const size_t first = out->pts.size();
    // Slot 0 takes the last on-curve point, slots 1 to ctl the pending controls, and slot ctl + 1
    // the point that ends the run.
    MPOINT chain[kMaxControls + 2];
    int ctl = 0;
    MPOINT prev{}, start{};
    auto spline = [&](const MPOINT& end) {
      chain[0] = prev;
      chain[ctl + 1] = end;
      int m = vdGenQuadSplinePoints(chain, ctl + 2, vdRender().char_quality, samples, kMaxSplineSamples);
      // Sample 0 is prev, which is already in the output, so copying starts at 1 and the joint is
      // not doubled.
      for (int j = 1; j < m; ++j) out->pts.push_back(samples[j]);
      if (m > 0) prev = samples[m - 1];
      ctl = 0;
    };
    for (int i = 0; i < n; ++i, at += 5) {
      const MPOINT p{I16(b, at) / k, I16(b, at + 2) / k, 0};
      const bool on = (b[at + 4] & 1) != 0;
      // The first point opens the contour whatever its flag says, since a curve needs a start to
      // be drawn from.
      if (i == 0) {
        out->pts.push_back(p);
        prev = start = p;
      } else if (!on) {
        // The check comes before the store because the chain array has no room beyond this. Points
        // decoded so far stay in out; GetGlyph clears them before it uses a built-in shape.
        if (ctl >= kMaxControls) return false;  // a run this long is treated as a missing glyph
        chain[1 + ctl++] = p;
      } else if (ctl > 0) {
        spline(p);
      } else {
        out->pts.push_back(p);
        prev = p;
      }
    }
    // Controls left at the end curve back to the start point; otherwise a straight line closes the
    // contour.
    if (m_outline && n > 0) {
      if (ctl > 0) spline(start);
      else out->pts.push_back(start);
    }
    out->counts.push_back(int(out->pts.size() - first));
  }
  return true;
}

// out is filled in either case: 1 says the glyph came from the font, 0 that a built-in shape or
// the replacement box stands in for it.
int CVecFont::GetGlyph(uint32_t code, vdGlyph* out) {
  out->Clear();
  if (!IsEmptyFont() && Open() && ReadOutline(code, out, nullptr)) return 1;
  auto it = Builtins().find(code);
  if (it != Builtins().end()) {
    out->Clear();
    out->pts = it->second;
    out->counts = {int(out->pts.size())};
    out->advance = 0.85;
    return 0;
  }
  Replacement(IsFilled(), out);
  return 0;
}

// ReadOutline stops after the record head when given an advance pointer, so measuring text decodes
// no points and no glyph is needed.
double CVecFont::GetCharWidth(uint32_t code) {
  if (IsEmptyFont()) return 0.85;
  double a;
  if (Open() && ReadOutline(code, nullptr, &a)) return a;
  return 1.0;
}

// Codes come in directory order, repeats included. The empty font reports the single code 0.
int CVecFont::GetCharCodes(std::vector<uint16_t>* codes) {
  codes->clear();
  if (IsEmptyFont()) {
    codes->push_back(0);
    return 1;
  }
  if (!Open()) return 0;
  const std::vector<uint8_t>& b = *m_data;
  Header h;
  // The result needs no test: Open has just accepted the same bytes.
  ParseHeader(b, &h);
  // Entry i ends at byte 106 + 6 * i, so this is the same limit FindRecord applies to a directory
  // cut short.
  for (size_t i = 0; i < size_t(h.count) && 106 + 6 * i <= b.size(); ++i) codes->push_back(vdFontU16(b, 100 + 6 * i));
  return int(codes->size());
}

// ---------------------------------------------------------------- files

bool vdReadFileBytes(const std::string& path, size_t max_bytes, std::vector<uint8_t>* out) {
  std::error_code ec;
  // Folders, devices and pipes are refused here, before a size is asked for or a read could block.
  if (path.empty() || !fs::is_regular_file(path, ec)) return false;
  const auto size = fs::file_size(path, ec);
  if (ec || size > max_bytes) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->resize(size_t(size));
  f.read(reinterpret_cast<char*>(out->data()), std::streamsize(size));
  // A file that shrank after its size was taken counts as a failure; out has been resized by then,
  // so callers must not use it after false.
  return size_t(f.gcount()) == size_t(size);
}

bool vdWriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  return lumetra::base::WriteFileAtomic(
             path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
      .ok();
}

std::vector<uint8_t> vdWriteVcf(const std::string& font_name, uint16_t units, bool outline, int point_kind,
                                const std::vector<vdVcfGlyph>& glyphs, const vdVcfProgress& saving) {
  // Records and directory grow separately. Offsets are relative to the record area, so they are
  // final at once, although the size of the directory before that area is known at the end alone.
  std::vector<uint8_t> data;
  std::vector<std::pair<uint16_t, uint32_t>> dir;
  std::map<std::vector<uint8_t>, uint32_t> stored;  // identical records are written once
  auto put16 = [](std::vector<uint8_t>& v, int x) {
    v.push_back(uint8_t(x & 0xFF));
    v.push_back(uint8_t((x >> 8) & 0xFF));
  };
  for (const vdVcfGlyph& g : glyphs) {
    // The header stores the glyph count in 16 bits, so glyphs past 65535 are left out.
    if (dir.size() >= 0xFFFF) break;
    std::vector<uint8_t> rec;
    put16(rec, g.advance);
    put16(rec, g.height);
    // Contours are chosen before anything is written, because the count byte and the point-count
    // bytes must agree with the points that follow.
    std::vector<const std::vector<vdVcfPoint>*> kept;
    for (const auto& c : g.contours)
      if (!c.empty() && c.size() <= 255 && kept.size() < 255) kept.push_back(&c);
    rec.push_back(uint8_t(kept.size()));
    for (auto* c : kept) rec.push_back(uint8_t(c->size()));
    for (auto* c : kept)
      for (const vdVcfPoint& p : *c) {
        put16(rec, p.x);
        put16(rec, p.y);
        // The flag byte makes a point five bytes long in kind 0; FindRecord and ReadOutline step
        // by the same size.
        if (point_kind == 0) rec.push_back(p.on ? 1 : 0);
      }
    // The whole record is the key, so two blank glyphs of equal advance share one offset while
    // each keeps its own directory entry.
    auto it = stored.find(rec);
    if (it == stored.end()) {
      it = stored.emplace(rec, uint32_t(data.size())).first;
      data.insert(data.end(), rec.begin(), rec.end());
    }
    dir.emplace_back(g.code, it->second);
    if (saving) saving(int(dir.size()), int(glyphs.size()));
  }
  // Zero filling matters: the name copy stops at 47 bytes, so its 48-byte field ends in a zero,
  // and header bytes not set below stay 0.
  std::vector<uint8_t> out(100, 0);
  std::memcpy(out.data(), "VCFONT01", 8);
  std::memcpy(out.data() + 8, font_name.c_str(), std::min(font_name.size(), size_t(47)));
  out[56] = uint8_t(dir.size() & 0xFF);
  out[57] = uint8_t(dir.size() >> 8);
  out[58] = uint8_t(units & 0xFF);
  out[59] = uint8_t(units >> 8);
  out[60] = outline ? 1 : 0;
  // The record area follows header and directory: 224 glyphs put it at 100 + 6 * 224 = 1444.
  const uint32_t area = uint32_t(100 + 6 * dir.size());
  for (int i = 0; i < 4; ++i) out[size_t(64 + i)] = uint8_t(area >> (8 * i));
  out[68] = uint8_t(point_kind);
  for (auto& [code, off] : dir) {
    put16(out, code);
    put16(out, int(off & 0xFFFF));
    put16(out, int(off >> 16));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// ---------------------------------------------------------------- CFontList

namespace {

// The order counts: LoadFonts takes the first folder that holds a .vcf, and EnsureDefaultFont
// writes a new font into the front one. Both spellings are listed because file names here can
// differ by case.
std::vector<std::string> DefaultFolders() {
  std::vector<std::string> f;
  if (const char* env = std::getenv("DRAFCORE_FONT_DIR"); env && *env) f.emplace_back(env);
  const std::string lib = vdGetModulePath();
  f.push_back(lib + "/FONTS");
  f.push_back(lib + "/fonts");
  f.push_back(lib);
  return f;
}

std::vector<std::string> DefaultSystemFolders() {
  std::vector<std::string> f{"/usr/share/fonts", "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME"); home && *home) {
    f.push_back(std::string(home) + "/.local/share/fonts");
    f.push_back(std::string(home) + "/.fonts");
  }
  return f;
}

// Files of a folder (or, deep, of its tree) with one of the extensions, by lower-case
// name; names that differ only in case are all kept.
void ScanFolder(const std::string& dir, bool deep, const std::set<std::string>& exts,
                std::multimap<std::string, std::string>* found) {
  // The error_code overloads do not throw, so a missing or unreadable folder simply adds nothing.
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  auto take = [&](const fs::directory_entry& e) {
    // A separate error code keeps one bad entry from ending the walk, whose loop condition tests
    // ec.
    std::error_code ec2;
    if (!e.is_regular_file(ec2)) return;
    std::string n = e.path().filename().string();
    if (exts.count(Ext(n))) found->emplace(lumetra::base::AsciiLower(n), e.path().string());
  };
  if (deep) {
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      // Entries directly in dir have depth 0, so files down to depth 7 are taken and folders at
      // that depth are not entered.
      if (it.depth() > 6) it.disable_recursion_pending();
      take(*it);
    }
  } else {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) take(*it);
  }
}

}  // namespace

namespace {
// The list's face for the drawing records.
class FontNames : public vdFontNames {
 public:
  uint32_t IdOfFile(const char* file_name, const char* style, int kind, bool ask) override {
    CFontList& list = vdFontList();
    // The style name is set for the length of the lookup so that Resolve can put it in the log,
    // then cleared so it does not reach a later message.
    if (style) list.SetStyleName(style, kind);
    // Mode 2 still allows replacements, source files and the fallback, but nobody is asked.
    // FindFont gives null for a null name, so file_name must not be null.
    const uint32_t id = list.FindFont(file_name, nullptr, ask ? 1 : 2)->GetID();
    if (style) list.SetStyleName(nullptr, 0);
    return id;
  }
  std::string FileOfId(uint32_t id) override { return vdFontList().GetFont(id)->file; }
  bool Known(uint32_t id) override {
    // GetFont answers an unknown id with another font, so it cannot tell whether an id exists;
    // hence the direct search.
    CFontList& list = vdFontList();
    for (int i = 0; i < list.Count(); ++i)
      if (list.At(i)->GetID() == id) return true;
    return false;
  }
  uint32_t DefaultId() override { return vdFontList().GetFont(0)->GetID(); }
  double CharAdvance(uint32_t id, char16_t c) override { return vdFontList().GetFont(id)->GetCharWidth(c); }
};
FontNames listFace;
// Records can be read before any editor exists (an editor installs it again).
const bool kFontNamesInstalled = (vdInstallFontNames(), true);
}  // namespace

// This stores an address and loads nothing; the font folders are read when a method first calls
// vdFontList.
void vdInstallFontNames() { vdEngine().fonts = &listFace; }

CFontList& vdFontList() {
  static CFontList list;
  static bool loaded = false;
  if (!loaded) {
    // Set before loading, so a call that comes back here meanwhile gets the list as it stands and
    // does not start a second load.
    loaded = true;
    list.LoadFonts();
    list.EnsureDefaultFont();
  }
  return list;
}

void CFontList::EnsureDefaultFont() {
  if (m_fonts.empty()) {
    // No vector font installed: "romans" is made from the system's Arial (or the
    // face fontconfig gives for it) in the font folder, and the folder read again.
    if (m_folders.empty()) m_folders = DefaultFolders();
    if (vdMakeDefaultVcfIn(m_folders.front(), "Arial", "romans")) LoadFonts();
  }
  if (m_fonts.empty()) {
    // A font folder that cannot be written: the default font is made in memory.
    CVecFont* src = FromSource("arial");
    if (!src) src = Fallback();
    if (src) {
      // The entry starts with a null image, so it takes its name from "romans.vcf", and then
      // borrows the glyphs of the source. Its own name matters because the default is set by that
      // name below.
      CVecFont* romans = AddImage(nullptr, "romans.vcf");
      romans->BorrowGlyphs(src);
    }
  }
  SetDefaultFont("romans");
}

void CFontList::SetSystemFolders(std::vector<std::string> folders) {
  // With folders set this way, LocateSource scans them again at each call and does not keep the
  // first result.
  m_system = std::move(folders);
  m_systemSet = true;
}

// Destroys the fonts loaded before, so pointers from FindFont or GetFont are invalid afterwards.
// Ids continue from m_nextId, so a new font does not take the number of an old one.
int CFontList::LoadFonts() {
  m_fonts.clear();
  m_replace.clear();
  m_replaceChanged = false;
  if (m_folders.empty()) m_folders = DefaultFolders();
  m_fontFolder.clear();
  std::multimap<std::string, std::string> found;
  for (const std::string& dir : m_folders) {
    ScanFolder(dir, false, {"vcf"}, &found);
    // The first folder with a .vcf file supplies the whole list; folders are not merged.
    if (!found.empty()) {
      m_fontFolder = dir;
      break;
    }
  }
  // In name order, whatever order the folder lists them in.
  std::vector<std::pair<std::string, std::string>> files(found.begin(), found.end());
  // Names that differ in case share a key, and a multimap keeps those in insertion order, which is
  // the folder's. Sorting the pairs settles them by path.
  std::sort(files.begin(), files.end());
  for (auto& [lower, path] : files) {
    std::ifstream f(path, std::ios::binary);
    char buf[56];
    if (!f.read(buf, 56) || std::memcmp(buf, "VCFONT", 6) != 0) continue;
    m_fonts.push_back(std::make_unique<CVecFont>(NextId(), std::string(buf + 8, 48), path));
  }
  // A stable sort keeps fonts of equal name in file order, and a search by name returns the first
  // of them. Ids were given out before this, so they follow file order.
  std::stable_sort(m_fonts.begin(), m_fonts.end(),
                   [](const auto& a, const auto& b) { return vdStrICmp(a->name.c_str(), b->name.c_str()) < 0; });
  // Must come after the fonts are loaded, because records whose font is not in the list are
  // dropped.
  if (!m_fontFolder.empty()) ReadReplaceFile(m_fontFolder + "/replace.txt");
  return int(m_fonts.size());
}

uint32_t CFontList::NextId() {
  if (m_nextId == kVdEmptyFontId) ++m_nextId;  // the empty font's
  return m_nextId++;
}

CVecFont* CFontList::ByFileName(const std::string& f) {
  for (auto& p : m_fonts)
    if (IEq(p->file, f)) return p.get();
  return nullptr;
}

// Does not return null: after the id come the default font, the first in the list and last the
// static empty font, which outlives any call.
CVecFont* CFontList::GetFont(uint32_t id) {
  static CVecFont empty;
  for (auto& p : m_fonts)
    if (p->GetID() == id) return p.get();
  // The default may be kept as a font name or as a file name; an extension in it decides which
  // field is compared.
  const bool by_file = !Ext(m_default).empty();
  for (auto& p : m_fonts)
    if (IEq(by_file ? p->file : p->name, m_default)) return p.get();
  if (!m_fonts.empty()) return m_fonts.front().get();
  return &empty;
}

// A name that matches no loaded font returns 0 and leaves the former default in place.
int CFontList::SetDefaultFont(const char* n) {
  if (!n || !*n) return 0;
  const bool by_file = !Ext(n).empty();
  for (auto& p : m_fonts)
    if (IEq(by_file ? p->file : p->name, n)) {
      m_default = n;
      return 1;
    }
  return 0;
}

void CFontList::SetStyleName(const char* n, int kind) {
  m_styleName = n ? std::string(n).substr(0, 127) : std::string();
  m_styleKind = kind;
}

CVecFont* CFontList::AddImage(std::shared_ptr<const std::vector<uint8_t>> image, const std::string& file_name) {
  // The list holds pointers, so fonts handed out earlier stay where they are when the vector
  // grows.
  m_fonts.push_back(std::make_unique<CVecFont>(NextId(), std::move(image), file_name));
  return m_fonts.back().get();
}

// Gives null for a null name alone; other misses end at the default font. may_ask 0 searches the
// list only, 1 may also resolve and ask, 2 resolves a named font without asking.
CVecFont* CFontList::FindFont(const char* n, const char* alt, int may_ask) {
  if (!n) return nullptr;
  std::string search = (alt && *alt ? std::string(alt) : std::string(n)).substr(0, 255);
  if (search.empty()) {
    // A style without a font name asks under the key "*empty*", so that a
    // replacement can be recorded for it; unanswered, the default font serves.
    CVecFont* f = m_loadingAllowed && may_ask ? Resolve("*empty*", 0, "*empty*", "", false) : nullptr;
    return f ? f : GetFont(0);
  }
  // With a known extension the file name decides: "txt.shx" looks for "txt.vcf". A plain name such
  // as "Arial" is first compared with the font names, then looked for as "Arial.vcf".
  const std::string ext = Ext(search);
  std::string wanted;
  if (ext != "vcf" && ext != "ttf" && ext != "shp" && ext != "shx") {
    for (auto& p : m_fonts)
      if (IEq(p->name, search)) return p.get();
    wanted = BaseName(search) + ".vcf";
  } else {
    wanted = Stem(search) + ".vcf";
  }
  if (CVecFont* f = ByFileName(wanted)) return f;
  if (m_loadingAllowed && may_ask) {
    const bool by_alt = alt && *alt;
    // An alternative name is resolved under kind 1 and a main name under kind 0, so replacement
    // records for the two stay apart.
    CVecFont* src = Resolve(by_alt ? std::string(alt) : std::string(n), by_alt ? 1 : 0, n, by_alt ? alt : "", true,
                            may_ask == 1);
    if (!src) return GetFont(0);
    if (IEq(src->file, wanted)) return src;
    // The stand-in keeps the name the drawing gave.
    m_fonts.push_back(std::make_unique<CVecFont>());
    CVecFont* alias = m_fonts.back().get();
    // A font made without arguments has the empty font's id; it needs its own before GetFont can
    // find it. Being listed under the wanted file name, it also answers the next request for that
    // font, without a second resolution.
    alias->SetID(NextId());
    alias->BorrowGlyphs(src);
    alias->file = wanted;
    alias->name = Stem(wanted);
    return alias;
  }
  return GetFont(0);
}

void vdSetFontAsk(vdFontAskFn fn) { vdRender().font_ask = fn; }

// Tries the sources in order: a recorded replacement, a source file, the host's event, the user,
// the fallback face. With fallback false, as for the "*empty*" key, the file search and the face
// are left out and null means that nobody answered.
CVecFont* CFontList::Resolve(const std::string& key, int kind, const std::string& asked, const std::string& alt,
                             bool fallback, bool ask) {
  for (const vdFontReplace& r : m_replace)
    if (r.kind == kind && IEq(r.missing, key))
      if (CVecFont* f = ByFileName(r.file)) return f;
  // A shape or TrueType file of that name in the font folders or the system's is
  // the font the drawing asks for, present on this computer: it is not missing.
  if (fallback)
    if (CVecFont* f = FromSource(Stem(key))) return f;
  if (void* fn = ask ? vdGetEventFn("FontReplace") : nullptr) {
    // Empties the return string first, so that an old value is not taken for the handler's answer.
    vdClearReturn();
    // While a file is read the event names the drawing that receives it.
    CDwgEdit* d = vdActiveLoadTarget();
    if (!d) d = vdEngine().active_editor;
    reinterpret_cast<void (*)(void*, const char*, int)>(fn)(d, key.c_str(), kind);
    const char* answer = vdGetReturnStr();
    if (answer && *answer) {
      const std::string a = answer;
      // With loading off and may_ask 0, looking up the answer cannot resolve or ask again, which
      // could otherwise recurse without end.
      m_loadingAllowed = false;
      CVecFont* f = FindFont(a.c_str(), nullptr, 0);
      m_loadingAllowed = true;
      // Without a loaded font of that name the host's answer may name a source file;
      // else the list's default font serves: the host has answered, nobody is asked.
      if (!f || (!IEq(f->file, Stem(a) + ".vcf") && !IEq(f->name, a)))
        if (CVecFont* source = FromSource(Stem(a))) f = source;
      if (f && !f->IsEmptyFont()) return f;
    }
  }
  // The person at the program, when there is one and no drawing file is being read.
  const bool reading = vdActiveLoadTarget() != nullptr;
  if (ask && vdRender().font_ask && !reading) {
    // Lookups that the callback makes through this list stay inside it until the flag is set
    // again.
    m_loadingAllowed = false;
    CVecFont* chosen = vdRender().font_ask(this, asked, alt);
    m_loadingAllowed = true;
    if (chosen) return chosen;
  }
  if (!fallback) {
    m_styleName.clear();
    return nullptr;
  }
  // Names come from drawing files: only printable characters reach the log.
  auto printable = [](std::string t) {
    // The cast matters because char may be signed: a byte above 127 would otherwise be negative. A
    // line break in a name becomes "?", so one name cannot produce two log lines.
    for (char& c : t)
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) c = '?';
    return t;
  };
  if (m_styleName.empty()) vdHostLog("font %s not found: drawn with DejaVu Sans", printable(key).c_str());
  else
    vdHostLog("font %s of style %s not found: drawn with DejaVu Sans", printable(key).c_str(),
              printable(m_styleName).c_str());
  m_styleName.clear();
  return Fallback();
}

std::string CFontList::LocateSource(const std::string& stem) {
  static std::multimap<std::string, std::string> system;
  static bool scanned = false;
  static const std::set<std::string> exts{"vcf", "shx", "shp", "ttf", "otf", "ttc"};
  // The system folders are walked once and the result is shared by later calls, so a font
  // installed there afterwards is not seen. The list's own folders are read at each call.
  if (!scanned || m_systemSet) {
    system.clear();
    for (const std::string& dir : m_systemSet ? m_system : DefaultSystemFolders()) ScanFolder(dir, true, exts, &system);
    scanned = true;
  }
  // The file type outranks the folder: a system "txt.vcf" is chosen before a "txt.shx" in the font
  // folders. Within one type the font folders come first.
  for (const char* e : {"vcf", "shx", "shp", "ttf", "otf", "ttc"}) {
    const std::string want = lumetra::base::AsciiLower(stem) + "." + e;
    std::multimap<std::string, std::string> local;
    for (const std::string& dir : m_folders) ScanFolder(dir, false, {e}, &local);
    if (auto it = local.find(want); it != local.end()) return it->second;
    if (auto it = system.find(want); it != system.end()) return it->second;
  }
  return {};
}

// Each success adds a font, without looking for one of the same name; callers search the list
// before they come here.
CVecFont* CFontList::FromSource(const std::string& stem) {
  if (stem.empty()) return nullptr;
  const std::string src = LocateSource(stem);
  if (src.empty()) return nullptr;
  const std::string ext = Ext(src);
  std::vector<uint8_t> image;
  if (ext == "vcf") {
    if (!vdReadFileBytes(src, kMaxFontFile, &image)) return nullptr;
  } else if (ext == "shx" || ext == "shp") {
    CShapeFont shapes;
    if (shapes.Load(src.c_str())) image = vdVcfFromShapeFont(shapes, nullptr, stem);
    if (image.empty()) vdHostLog("shape font %s could not be read", src.c_str());
  } else {
    image = vdVcfFromTrueType(src, stem);
  }
  Header h;
  // Also catches a failed conversion, since an empty image is shorter than the header.
  if (!ParseHeader(image, &h)) return nullptr;
  return AddImage(std::make_shared<const std::vector<uint8_t>>(std::move(image)), stem + ".vcf");
}

CVecFont* CFontList::Fallback() {
  // Made once and kept outside m_fonts, so LoadFonts does not destroy it. A failure is not
  // remembered, and the next call tries again.
  if (!m_fallback) {
    std::vector<uint8_t> image = vdVcfFromTrueType(vdFallbackFontPath(), "DejaVu Sans");
    Header h;
    if (!ParseHeader(image, &h)) {
      vdHostLog("fallback font DejaVu Sans not found: texts use the built-in glyphs");
      return nullptr;
    }
    m_fallback = std::make_unique<CVecFont>(0, std::make_shared<const std::vector<uint8_t>>(std::move(image)),
                                            "DejaVuSans.vcf");
  }
  return m_fallback.get();
}

void CFontList::AddReplacement(const std::string& missing, int kind, const std::string& f) {
  // Resolve takes the first matching record whose font is loaded, so an earlier record for the
  // same name stays in force. The cuts keep the key line at 254 + 2 = 256 characters, below the
  // 299 that the reader keeps.
  m_replace.push_back(vdFontReplace{missing.substr(0, 254), kind ? 1 : 0, f.substr(0, 45)});
  m_replaceChanged = true;
}

int CFontList::ReadReplaceFile(const std::string& p) {
  m_replacePath = p;
  std::ifstream f(p);
  if (!f) return 0;
  std::string l1, l2, l3;
  auto line = [&f](std::string* s) {
    if (!std::getline(f, *s)) return false;
    if (!s->empty() && s->back() == '\r') s->pop_back();
    if (s->size() > 299) s->resize(299);
    return true;
  };
  int n = 0;
  // A record is three lines: the name with its kind, the font file, and a separator whose content
  // is not looked at. A last record with fewer lines is ignored.
  while (line(&l1) && line(&l2) && line(&l3)) {
    // A record that names no loaded font is dropped, and so is not written back.
    if (l1.size() < 2 || l1[l1.size() - 2] != ' ' || (l1.back() != '0' && l1.back() != '1') || !ByFileName(l2)) {
      m_replaceChanged = true;
      continue;
    }
    // "txt.shx 0" is split from the end, so spaces within the name survive: the last two
    // characters go, leaving "txt.shx" and kind 0.
    m_replace.push_back(vdFontReplace{l1.substr(0, l1.size() - 2), l1.back() - '0', l2});
    ++n;
  }
  return n;
}

// Returns 0 both when there is nothing to save and when writing fails. After a failure the changed
// mark stays, so a later call tries again.
int CFontList::SaveReplaceFile() {
  if (!m_replaceChanged || m_replacePath.empty()) return 0;
  std::string text;
  for (const vdFontReplace& r : m_replace) text += r.missing + " " + char('0' + r.kind) + "\n" + r.file + "\n*\n";
  if (!vdWriteFileAtomic(m_replacePath, std::vector<uint8_t>(text.begin(), text.end()))) {
    vdHostLog("font replacements not saved to %s", m_replacePath.c_str());
    return 0;
  }
  m_replaceChanged = false;
  return 1;
}

CFontList::~CFontList() { SaveReplaceFile(); }
