/*
 * Turns strings into placed glyph outlines and hands them to a sink, which either adds records to
 * a display or draws the contours at once. vdLayoutText chooses a single line, paragraph or arc
 * layout by the entity's kind. Paragraphs take two steps that must run in order:
 * vdParseParagraphText puts the characters on one endless line with their advances, then
 * vdLayoutParagraph breaks that line and positions the pieces. The same glyph placement also
 * measures text boxes and builds the shapes of linetype patterns.
 */
#include "editor/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "db/events.h"
#include "db/codepage.h"
#include "db/ent_text.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/engine_context.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/display.h"
#include "render/vector_font.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// The glyph scratch of the layouts: each glyph is consumed before the next is fetched.
vdGlyph& Scratch() {
  // One object serves every caller here, so layouts must not run on two threads at once, and
  // points needed later have to be copied out.
  static vdGlyph g;
  return g;
}

char16_t Upper(char16_t c) { return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c; }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
// Reads exactly the given number of digits, so "00B0" gives 176. The result -1 for a short string
// or a foreign character keeps failure apart from a valid 0.
int HexValue(const std::u16string& s, size_t at, int digits) {
  int v = 0;
  for (int k = 0; k < digits; ++k) {
    if (at + size_t(k) >= s.size()) return -1;
    const char16_t c = s[at + size_t(k)];
    int d = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The percent codes shared by both code converters: the characters consumed and
// the character made (0 for a code that makes nothing); 0 consumed when none.
size_t PercentCode(const std::u16string& s, size_t i, char16_t* out) {
  // i must not lie past the end, as the subtraction is unsigned. Without the "%%" prefix *out
  // stays unwritten, so callers read it only after a non-zero return.
  const size_t left = s.size() - i;
  if (left < 3 || s[i] != '%' || s[i + 1] != '%') return 0;
  const char16_t e = Upper(s[i + 2]);
  *out = 0;
  switch (e) {
    // The overline and underline switches are swallowed: they take three characters and add none
    // to the text.
    case 'O': case 'U': return 3;
    case 'D': *out = 176; return 3;
    case 'P': *out = 177; return 3;
    case 'C': *out = 8709; return 3;
    case '%': *out = '%'; return 3;
    default: break;
  }
  // Three decimal digits name a character: "%%065" gives 65, the letter A. "%%256" passes the
  // digit test but not the range, so it is left to be shown as plain text.
  if (e >= '0' && e <= '2' && left >= 5 && IsDigit(s[i + 3]) && IsDigit(s[i + 4])) {
    const int v = (e - '0') * 100 + (s[i + 3] - '0') * 10 + (s[i + 4] - '0');
    if (v >= 1 && v <= 255) {
      *out = char16_t(v);
      return 5;
    }
  }
  return 0;
}

vdTextPlacement Placement(double height, double rotation, double width, double oblique, bool backward, bool upside) {
  vdTextPlacement tp;
  tp.height = height;
  tp.rotation = rotation;
  tp.width = width;
  tp.oblique = oblique;
  tp.backward = backward;
  tp.upside_down = upside;
  return tp;
}

// Places the glyph of one character at the pen and hands it to the sink.
void EmitChar(vdGlyphSink* sink, CVecFont* font, char16_t c, const vdTextPlacement& tp, MPOINT* pen,
              const double* ucs, int color) {
  vdGlyph& g = Scratch();
  font->GetGlyph(c, &g);
  MPOINT box[5];
  // Transforms the scratch points in place and moves the pen on by the advance, which is why a
  // caller sets a whole string by passing the same pen again.
  vdPlaceTextPoints(tp, pen, g.pts.data(), g.counts.data(), g.Contours(), g.advance, box, ucs);
  sink->Glyph(g.pts.data(), g.counts.data(), g.Contours(), box, font->IsFilled() != 0, color);
}

// Glyph records of one entity in the current record of a drawing context.
struct RecordSink : vdGlyphSink {
  CDisplay* disp;
  CEntity* ent;
  int dynZ;
  RecordSink(CDisplay* d, CEntity* e, int z) : disp(d), ent(e), dynZ(z) {}
  void Glyph(const MPOINT* pts, const int* counts, int n, const MPOINT* box, bool filled, int color) override {
    // Colour 0 means the character has none of its own and leaves the draw colour as it is.
    if (color) disp->SetDrawColor(unsigned(color));
    int total = 0;
    for (int i = 0; i < n; ++i) total += counts[i];
    // The contours are queued as one flat run of vertices; vdEmitRings then divides them by
    // counts, so the counts must add up to exactly the vertices queued.
    for (int i = 0; i < total; ++i) vdRegenVertex(disp, pts[i]);
    MPOINT frame[4];
    for (int i = 0; i < 4; ++i) frame[i] = vdRegenPoint(box[i]);
    // A character without contours (a space) still makes a record with its box.
    vdEmitRings(disp, dynZ, counts, total ? n : 0, frame, filled && total > 0);
  }
  // An entity whose text comes out empty gets a point at its origin and so still has a record.
  void Empty(const MPOINT& base) override {
    vdRegenVertex(disp, base);
    vdEmitPoint(disp, dynZ, ent, 0, 0, nullptr, nullptr, 0);
  }
};

// Rubber-band drawing of the contours, without records.
struct DirectSink : vdGlyphSink {
  CDisplay* disp;
  bool fill;
  DirectSink(CDisplay* d, bool f) : disp(d), fill(f) {}
  void Glyph(const MPOINT* pts, const int* counts, int n, const MPOINT*, bool filled, int) override {
    int total = 0;
    for (int i = 0; i < n; ++i) total += counts[i];
    if (total == 0) return;
    // The incoming points are const, so the transformation works on a copy.
    std::vector<MPOINT> p(pts, pts + total);
    for (MPOINT& m : p) m = vdRegenPoint(m);
    // Filled only where asked and not while a host drawing callback runs.
    if (fill && filled && !vdPublishedDisplay()) {
      disp->DrawModelPolyPolygon(p.data(), counts, n, nullptr, nullptr);
    } else {
      disp->DrawRubberPolyPolyline(p.data(), counts, n);
    }
  }
};

CTextStyle* StyleOf(CDwgEdit* d, uint32_t id) { return d ? d->GetTStyleByID(id) : nullptr; }

void LayoutSingle(CDwgEdit* d, CEntText* e, vdGlyphSink* sink) {
  CTextStyle* st = StyleOf(d, e->m_styleId);
  // A missing style is replaced by the standard one, and the entity itself is changed to refer to
  // it. Without a drawing the layout goes on with font 0 and neutral factors, whereas the
  // paragraph and arc layouts make nothing when they have no style.
  if (!st && d) {
    st = d->GetTStyleByID(kVdIdStandard);
    if (st) e->m_styleId = st->GetID();
  }
  const std::u16string s = vdConvertTextCodes(e->GetTextW());
  if (s.empty()) {
    sink->Empty(e->m_origin);
    return;
  }
  const uint8_t sf = st ? st->m_flags : 0;
  // Widths multiply and oblique angles add: an entity width of 1.5 in a style of 0.8 gives 1.2.
  // Mirroring is on when either side asks for it, but the bits differ: backward is 2 in the entity
  // and 4 in the style, upside down the reverse.
  const vdTextPlacement tp = Placement(e->m_height, e->m_rotation, e->m_width * (st ? st->m_width : 1.0),
                                       e->m_oblique + (st ? st->m_oblique : 0), (e->m_tflags & 2) || (sf & 4),
                                       (e->m_tflags & 4) || (sf & 2));
  CVecFont* font = vdFontList().GetFont(st ? st->m_fontId : 0);
  MPOINT pen = e->m_origin;
  for (char16_t c : s) EmitChar(sink, font, c, tp, &pen, e->m_frame.m, 0);
}

void LayoutParagraph(CDwgEdit* d, CEntText* e, vdGlyphSink* sink) {
  CTextStyle* st = StyleOf(d, e->m_styleId);
  if (!st) return;
  // Used for the advances in the parser and again for placing the glyphs; the two must agree, or
  // the characters would overlap or drift apart.
  const double width = e->m_width * st->m_width;
  std::vector<vdParaEntry> entries;
  if (!vdParseParagraphText(e->GetTextW(), &entries, vdFontList().GetFont(st->m_fontId), e->m_height, width)) return;
  vdLayoutParagraph(&entries, e->Extra().wrap_width, e->Extra().line_spacing, e->m_attach, e->m_origin, e->m_rotation);
  for (const vdParaEntry& en : entries) {
    // Line breaks and entries without a font only take part in the layout and have nothing to
    // draw.
    if (en.ch == 10 || !en.font) continue;
    // The entry positions are already rotated about the insertion point, so the rotation here only
    // turns the glyph itself. Each entry starts from its own pen, and the advanced pen is dropped.
    const vdTextPlacement tp = Placement(en.height, e->m_rotation, width, st->m_oblique, (st->m_flags & 4) != 0,
                                         (st->m_flags & 2) != 0);
    MPOINT pen{en.x, en.y, e->m_origin.z};
    EmitChar(sink, en.font, en.ch, tp, &pen, nullptr, en.color);
  }
}

void LayoutArc(CDwgEdit* d, CEntText* e, vdGlyphSink* sink) {
  CTextStyle* st = StyleOf(d, e->m_styleId);
  if (!st) return;
  const std::u16string s = vdConvertTextCodes(e->GetTextW());
  if (s.empty()) return;
  vdTextPlacement tp = Placement(e->m_height, 0, e->m_width * st->m_width, e->m_oblique + st->m_oblique,
                                 (e->m_tflags & 2) || (st->m_flags & 4), (e->m_tflags & 4) || (st->m_flags & 2));
  const vdTextExtra& arc = e->Extra();
  const bool rev = arc.arc_dir != 0;
  const double r = rev ? arc.arc_radius + arc.arc_offset : arc.arc_radius - arc.arc_offset;
  if (!(r > 0)) return;
  // The angle a stands for the room of one character, half of it kept free at each end, and the
  // centres are spread evenly between. With height 1, radius 10, a sweep of 1.1 and six
  // characters, a is about 0.1 and the step about 0.2. A single character gets step 0, which
  // avoids dividing by zero.
  const double a = std::atan(e->m_height / r), span = arc.arc_sweep;
  const size_t n = s.size();
  const double step = n > 1 ? (span - a) / double(n - 1) : 0;
  // With arc_dir set the string starts at the far end and runs clockwise with its glyph tops
  // outward: at the top of the circle t is pi/2 and the rotation 0. Otherwise it runs
  // counter-clockwise with the tops towards the centre.
  double t = rev ? arc.arc_start + span - a / 2 : arc.arc_start + a / 2;
  CVecFont* font = vdFontList().GetFont(st->m_fontId);
  const MPOINT c = e->m_origin;
  for (char16_t ch : s) {
    tp.rotation = rev ? t - kHalfPi : t + kHalfPi;
    // The pen marks the left end of the character's baseline, so it is moved back by half the
    // width along the baseline to centre the character on its ray.
    const double half = font->GetCharWidth(ch) * tp.height * tp.width / 2;
    MPOINT pen{c.x + r * std::cos(t) - half * std::cos(tp.rotation),
               c.y + r * std::sin(t) - half * std::sin(tp.rotation), c.z};
    EmitChar(sink, font, ch, tp, &pen, nullptr, 0);
    t += rev ? -step : step;
  }
}

}  // namespace

// ---------------------------------------------------------------- codes

std::u16string vdConvertTextCodes(const std::u16string& in) {
  // Trailing spaces and line ends go first: "AB \r\n" becomes "AB", and a text of blanks alone
  // becomes empty, which the single line layout shows as a point.
  size_t n = in.size();
  while (n > 0 && (in[n - 1] == ' ' || in[n - 1] == '\r' || in[n - 1] == '\n')) --n;
  const std::u16string s = in.substr(0, n);
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    const char16_t c = s[i];
    // Carriage returns are dropped anywhere in the text, while a line feed inside it is copied
    // like other characters.
    if (c == '\r') {
      ++i;
      continue;
    }
    char16_t made;
    if (size_t used = PercentCode(s, i, &made)) {
      if (made) out += made;
      i += used;
      continue;
    }
    // Seven characters make one: "\U+00B0" gives 176. When the four digits are not hexadecimal,
    // the backslash is copied as text and reading goes on behind it.
    if (c == '\\' && n - i >= 7 && s[i + 1] == 'U' && s[i + 2] == '+') {
      const int v = HexValue(s, i + 3, 4);
      if (v >= 0) {
        out += char16_t(v);
        i += 7;
        continue;
      }
    }
    // The digit after the plus selects the code page, and the four hex digits are the two bytes of
    // the character: 82A0 is passed on as 0x82 and 0xA0. A pair the code page does not hold leaves
    // the code in the text as it stands.
    if (c == '\\' && n - i >= 8 && s[i + 1] == 'M' && s[i + 2] == '+' && IsDigit(s[i + 3])) {
      const int v = HexValue(s, i + 4, 4);
      const int digit = s[i + 3] - '0';
      const int kind = digit == 1 ? 101 : (digit == 3 || digit == 4) ? 103 : digit == 5 ? 102 : 104;
      char16_t code = 0;
      if (v >= 0 && vdCodePageChar(kind, uint8_t(v >> 8), uint8_t(v & 0xFF), &code) && code) {
        out += code;
        i += 8;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

// One pass over the text with a running font, height, colour and x; a code changes these for the
// characters after it. The x values form a single endless line starting at 0, ready for
// vdLayoutParagraph. The width factor enters the advances only and is not stored, so the caller
// needs it again for drawing.
bool vdParseParagraphText(const std::u16string& s, std::vector<vdParaEntry>* out, CVecFont* def_font, double height,
                          double width) {
  out->clear();
  out->reserve(s.size() + 512);
  CVecFont* font = def_font;
  double h = height, x = 0;
  int color = 0;
  const size_t n = s.size();
  auto emit = [&](char16_t c) {
    vdParaEntry e;
    e.ch = c;
    e.x = x;
    e.font = font;
    e.height = float(h);
    // Character widths are per unit of height: a width of 0.5 at height 2 and factor 0.8 advances
    // by 0.8. Without a font the entry takes no room.
    e.advance = font ? float(font->GetCharWidth(c) * h * width) : 0.0f;
    e.color = color;
    out->push_back(e);
    x += e.advance;
  };
  // The argument text from at up to the next ";" (at most max characters kept),
  // and the index after the ";" (the end of the string when there is none).
  auto argument = [&](size_t at, size_t max, size_t* next) {
    size_t end = s.find(u';', at);
    if (end == std::u16string::npos) end = n;
    *next = end < n ? end + 1 : n;
    // at may equal the length but not exceed it, or substr would throw. A max of 0 serves callers
    // that only want the index behind the semicolon.
    return s.substr(at, std::min(end - at, max));
  };
  for (size_t i = 0; i < n;) {
    const char16_t c = s[i];
    if (c == '{') {
      ++i;
      continue;
    }
    // No state is stacked: a closing brace returns to the font and height passed in, however deep
    // the braces nest.
    if (c == '}') {
      font = def_font;
      h = height;
      ++i;
      continue;
    }
    if (c == '\\') {
      // A lone backslash at the end stops the parsing and adds nothing. The test also ensures that
      // i + 2 is at most n, as argument requires.
      if (i + 1 >= n) break;
      size_t next;
      switch (Upper(s[i + 1])) {
        case 'F': {
          std::u16string name = argument(i + 2, 127, &next);
          // Only the name before the first bar counts, so "\Fabc|b1;" looks for "abc". A font that
          // is not found falls back to the default one.
          name = name.substr(0, name.find(u'|'));
          CVecFont* f = vdFontList().FindFont(vdU16ToAnsi(name).c_str(), nullptr, 1);
          font = f ? f : def_font;
          i = next;
          break;
        }
        case 'H': {
          // The number is collected by hand because an "x" may follow it: "\H2.5;" sets the height
          // to 2.5, while "\H0.5x;" turns a height of 4 into 2. A comma serves as decimal point,
          // and an empty, zero or negative number leaves the height unchanged.
          size_t j = i + 2;
          std::string num;
          while (j < n && num.size() < 31 && (IsDigit(s[j]) || s[j] == ',' || s[j] == '-' || s[j] == '.')) {
            num += char(s[j] == ',' ? '.' : s[j]);
            ++j;
          }
          const double v = std::strtod(num.c_str(), nullptr);
          if (v > 0) h = (j < n && s[j] == 'x') ? h * v : v;
          argument(j, 0, &next);
          i = next;
          break;
        }
        case 'A': argument(i + 2, 0, &next); i = next; break;
        case 'P': {
          // emit moves x on by whatever width the font has for character 10, so x is put back and
          // the advance cleared; the break takes no room on its line.
          const double keep = x;
          emit(10);
          out->back().advance = 0;
          x = keep;
          i += 2;
          break;
        }
        case 'L': i += 2; break;
        case 'C': {
          const long v = std::strtol(vdU16ToAnsi(argument(i + 2, 31, &next)).c_str(), nullptr, 10);
          // Numbers outside 1 to 255 fall back to 0, which leaves the character without a colour
          // of its own.
          color = v >= 1 && v <= 255 ? int(v) : 0;
          i = next;
          break;
        }
        case 'U': {
          const int v = (i + 2 < n && s[i + 2] == '+') ? HexValue(s, i + 3, 4) : -1;
          if (v >= 0) {
            emit(char16_t(v));
            i += 7;
          } else {
            i += 2;  // the code is dropped, the rest read as text
          }
          break;
        }
        default:
          emit('\\');
          i += 2;
          break;
      }
      continue;
    }
    char16_t made;
    if (size_t used = PercentCode(s, i, &made)) {
      if (made) emit(made);
      i += used;
      continue;
    }
    emit(c);
    ++i;
  }
  // False also for a text made of codes alone, such as "{}".
  return !out->empty();
}

// Expects entries fresh from the parser, since x is changed in place and a second call would start
// from placed positions. The steps depend on each other: lines first, then baselines, vertical and
// horizontal attachment, and the rotation last because the earlier steps work along the axes.
void vdLayoutParagraph(std::vector<vdParaEntry>* entries, double wrap, double spacing, int attach, const MPOINT& ins,
                       double rotation) {
  std::vector<vdParaEntry>& E = *entries;
  const size_t n = E.size();
  if (n == 0) return;
  if (wrap <= 0) wrap = 1e46;
  // Line breaking. The entries from start on form the last line so far; their
  // x is measured from base until they are placed on their line.
  size_t start = 0;
  int line = 0;
  double base = 0;
  auto X = [&](size_t j) { return E[j].x - base; };
  for (;;) {
    // Each round fixes one line. A break is only sought behind a space, so a first word wider than
    // the wrap width stays whole. The next line begins after start in each case, which makes the
    // loop end.
    size_t moved = n;  // where the next line begins, n when nothing moves
    for (size_t i = start; i < n && moved == n;) {
      if (E[i].ch == 10) {
        if (i + 1 < n) moved = i + 1;
        ++i;
        continue;
      }
      if (E[i].ch != ' ') {
        ++i;
        continue;
      }
      // The whole run of spaces stays on the old line, so a wrapped line begins with its word.
      // Spaces that reach the end of the text need no further line.
      size_t j = i;
      while (j < n && E[j].ch == ' ') ++j;
      if (j >= n) break;
      if (E[j].ch == 10) {
        i = j;
        continue;
      }
      if (X(j) > wrap) {
        moved = j;
        break;
      }
      // The end of the word: the next space or the last entry; a line break on
      // the way ends the search without a break.
      size_t k = j;
      bool at_break = false;
      while (k + 1 < n) {
        ++k;
        if (E[k].ch == ' ') break;
        if (E[k].ch == 10) {
          at_break = true;
          break;
        }
      }
      // X gives the left edge of an entry, which for the space after a word is where the word
      // ends. At wrap 10, a word from 7 to 12 moves to the next line and then starts at 0.
      if (!at_break && X(k) > wrap) {
        moved = j;
        break;
      }
      i = k;
    }
    for (size_t j = start; j < moved; ++j) {
      E[j].line = line;
      E[j].x -= base;
    }
    if (moved == n) break;
    // The entry that opens the next line was not touched above, so its x still counts along the
    // endless line and can serve as the new origin.
    base = E[moved].x;
    start = moved;
    ++line;
  }
  // Line positions: baselines go down by each line's tallest character; the
  // entries are in line order.
  const int lines = E.back().line + 1 + (E.back().ch == 10 ? 1 : 0);
  // The extra element holds n and closes the last line. Filling from the back leaves the smallest
  // index of each line, and a line without entries takes the start of the next one, which makes
  // its range empty.
  std::vector<size_t> first(size_t(lines) + 1, n);
  for (size_t j = n; j-- > 0;) first[size_t(E[j].line)] = j;
  for (int l = lines - 1; l >= 0; --l)
    if (first[size_t(l)] == n) first[size_t(l)] = first[size_t(l) + 1];
  auto end_of = [&](int l) { return first[size_t(l) + 1]; };
  double y = 0, total = 0;
  for (int l = 0; l < lines; ++l) {
    double h = 0;
    for (size_t j = first[size_t(l)]; j < end_of(l); ++j) h = std::max(h, double(E[j].height));
    y -= h;
    for (size_t j = first[size_t(l)]; j < end_of(l); ++j) E[j].y = y;
    // The total is the depth of the last baseline below the top. Two lines of height 3 at spacing
    // 1 have baselines at -3 and -8.001, as 0.667 of the height is added between them.
    total = std::fabs(y);
    y -= h * 0.667 * spacing;
  }
  // Attachments 1 to 3 hang the text from the insertion point and 4 to 6 halve the depth; the
  // others put the last baseline on it, as -8.001 + 8.001 gives 0.
  const double dy = (attach >= 1 && attach <= 3) ? 0 : (attach >= 4 && attach <= 6) ? total / 2 : total;
  for (vdParaEntry& e : E) e.y += dy + ins.y;
  const bool left = attach == 1 || attach == 4 || attach == 7;
  const bool centre = attach == 2 || attach == 5 || attach == 8;
  for (int l = 0; l < lines; ++l) {
    // The line ends at its last character that is not a space, so trailing spaces do not shift it.
    // Two characters of width 1 and a space give an end of 2: the line moves left by 1 when
    // centred and by 2 when right-aligned.
    double end = 0;
    bool first_entry = true;
    for (size_t j = first[size_t(l)]; j < end_of(l); ++j) {
      const vdParaEntry& e = E[j];
      if (first_entry) {
        end = e.x + e.advance;  // a line of spaces only ends after its first entry
        first_entry = false;
      }
      if (e.ch != ' ') end = e.x + (e.ch == 10 ? 0 : e.advance);
    }
    const double shift = left ? 0 : centre ? end / 2 : end;
    for (size_t j = first[size_t(l)]; j < end_of(l); ++j) E[j].x += ins.x - shift;
  }
  if (rotation != 0) {
    const double c = std::cos(rotation), s = std::sin(rotation);
    for (vdParaEntry& e : E) {
      // Both offsets are taken before x is overwritten, because the new y needs the old x.
      const double dx = e.x - ins.x, dyy = e.y - ins.y;
      e.x = ins.x + dx * c - dyy * s;
      e.y = ins.y + dx * s + dyy * c;
    }
  }
}

// ---------------------------------------------------------------- entities

void vdLayoutText(CDwgEdit* d, CEntText* e, vdGlyphSink* sink) {
  if (d) {
    vdEngine().active_editor = d;
    // A counter rather than a flag, so layouts may nest; each path through the switch has to reach
    // the matching decrement.
    ++d->drawing_text;
  }
  e->PutAlign(-1);
  switch (e->m_kind) {
    case 1: LayoutParagraph(d, e, sink); break;
    case 2: LayoutArc(d, e, sink); break;
    default: LayoutSingle(d, e, sink); break;
  }
  if (d) --d->drawing_text;
}

void vdRegenText(CDwgEdit* d, CDisplay* disp, CEntity* ent) {
  // The cast is unchecked, so the function may be called for text entities only.
  auto* e = static_cast<CEntText*>(ent);
  RecordSink sink(disp, e, e->m_dynZ);
  vdLayoutText(d, e, &sink);
}

void vdDrawTextDirect(CDwgEdit* d, CDisplay* disp, CEntText* e) {
  // Fill is off here, so even a filled font appears as contours.
  DirectSink sink(disp, false);
  vdLayoutText(d, e, &sink);
}

// The corners run lower left, upper left, upper right, lower right. The first two come from the
// first character and the last two from the last. Characters are measured as they stand, so
// percent and backslash codes have to be converted beforehand.
void vdGetTextBox(const MPOINT& p, const std::u16string& s, uint32_t font_id, double height, double width,
                  double angle, MPOINT box[4]) {
  if (s.empty()) {
    // An empty string still gets a small square around the point, not turned by the angle: a
    // height of 5 gives sides of 0.1.
    const double c = height / 100;
    box[0] = {p.x - c, p.y - c, p.z};
    box[1] = {p.x - c, p.y + c, p.z};
    box[2] = {p.x + c, p.y + c, p.z};
    box[3] = {p.x + c, p.y - c, p.z};
    return;
  }
  CVecFont* font = vdFontList().GetFont(font_id);
  const vdTextPlacement tp = Placement(height, angle, width, 0, false, false);
  MPOINT pen = p, b[5];
  vdGlyph& g = Scratch();
  for (size_t i = 0; i < s.size(); ++i) {
    font->GetGlyph(s[i], &g);
    vdPlaceTextPoints(tp, &pen, g.pts.data(), g.counts.data(), g.Contours(), g.advance, b, nullptr);
    if (i == 0) {
      box[0] = b[0];
      box[1] = b[1];
    }
  }
  box[2] = b[2];
  box[3] = b[3];
}

void vdDrawString(CDisplay* disp, int dynZ, const MPOINT& p, const std::u16string& s, uint32_t font_id,
                  double height, double width, double angle, const double* ucs, bool direct) {
  CVecFont* font = vdFontList().GetFont(font_id);
  const vdTextPlacement tp = Placement(height, angle, width, 0, false, false);
  // The entity may be null because only Empty uses it, and Empty is not called here: an empty
  // string simply draws nothing.
  RecordSink records(disp, nullptr, dynZ);
  DirectSink drawn(disp, true);
  vdGlyphSink* sink = direct ? static_cast<vdGlyphSink*>(&drawn) : &records;
  MPOINT pen = p;
  for (char16_t c : s) EmitChar(sink, font, c, tp, &pen, ucs, 0);
}

std::vector<CDispLtype::Element> vdBuildLinetypePattern(const CLinetype* lt, double drawing_scale) {
  std::vector<CDispLtype::Element> out;
  if (!lt || lt->m_kind != 0) return out;
  // The shapes are built at a fixed quality, whatever setting is in force, and the setting is
  // restored after the loop. A return added in between would leave it changed.
  const int quality = vdGetCharQuality();
  vdSetCharQuality(3);
  vdGlyph& g = Scratch();
  for (int i = 0; i < lt->m_count && i < CLinetype::kMaxElements; ++i) {
    const vdLtElement& el = lt->m_elems[i];
    CDispLtype::Element e;
    // One factor scales dash lengths, offsets and glyph heights alike, so the pattern keeps its
    // proportions: a length of 0.5 with scales 2 and 10 becomes 10.
    const double k = lt->m_scale * drawing_scale;
    e.length = el.length * k;
    std::u16string chars = lt->GetText(i);
    // A non-zero shape code takes precedence over the element's text.
    if (const int code = lt->GetShapeCode(i)) chars = std::u16string(1, char16_t(code));
    if (!chars.empty()) {
      CVecFont* font = vdFontList().GetFont(el.font_id);
      e.filled = (el.flags & 1) ? 1 : 0;
      const vdTextPlacement tp = Placement(el.scale * k, el.rotation, 1, 0, false, false);
      MPOINT pen{el.x * k, el.y * k, 0};
      for (char16_t c : chars) {
        font->GetGlyph(c, &g);
        if (!font->IsFilled()) e.filled = 0;
        vdPlaceTextPoints(tp, &pen, g.pts.data(), g.counts.data(), g.Contours(), g.advance, nullptr, nullptr);
        size_t at = 0;
        for (int run : g.counts) {
          // An element holds at most 200 runs and 1000 points. The run that crosses the limit is
          // cut: with 990 points stored, a run of 30 adds only 10, and later characters add
          // nothing.
          if (e.runs.size() >= 200 || e.shape.size() >= 1000) break;
          const int take = int(std::min<size_t>(size_t(run), 1000 - e.shape.size()));
          e.shape.insert(e.shape.end(), g.pts.begin() + long(at), g.pts.begin() + long(at) + take);
          e.runs.push_back(take);
          at += size_t(run);
        }
      }
    }
    // Elements without a shape are added too, so the dashes keep their order and number.
    out.push_back(std::move(e));
  }
  vdSetCharQuality(quality);
  return out;
}
