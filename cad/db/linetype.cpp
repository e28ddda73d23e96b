/*
 * Converts linetype definitions between text and dash elements, finds them in linetype files, and
 * stores them in drawing records. PutData is the one parser: the defining constructor and
 * LoadFromFile both go through it, and GetData writes text that it can read again. The pattern
 * length (the sum of absolute lengths) and the dash length (the sum of positive ones) are kept
 * beside the elements; PutData and SetLength recompute them, while Read takes them as stored. A
 * nonzero m_kind marks a fixed linetype, whose name comes from the string resources and cannot be
 * changed through PutName.
 */
#include "db/linetype.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "db/codepage.h"
#include "db/font_registry.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "db/file_utils.h"

namespace {
// Uses SetName rather than PutName, which would refuse because m_kind is already set. Kind 3
// leaves the priority as it was.
void MakeFixed(CLinetype* lt, int kind) {
  lt->m_kind = static_cast<uint8_t>(kind);
  if (kind == 1) {
    lt->SetName(27203);
    lt->SetPriority(2);
  } else if (kind == 2) {
    lt->SetName(27204);
    lt->SetPriority(1);
  } else if (kind == 3) {
    lt->SetName(27441);
  }
}

// The decimal point is fixed as '.', since a decimal comma would split the number when PutData
// reads the text back.
std::string FormatValue(double v) { return vdNumToStr(v, 5, true, 1, '.'); }

// The decimal number at the start of a definition value: sign, digits, fraction
// and exponent, the rest ignored; text that starts with no number reads 0 (so do
// words such as inf or nan, and hexadecimal, which are no lengths).
double DecimalPrefix(const char* t) {
  const char* p = t;
  if (*p == '+' || *p == '-') ++p;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  bool any = p > digits;
  if (*p == '.') {
    const char* f = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    // Digits on either side of the point are enough: ".5" and "5." are numbers, "." alone is not.
    any = any || p > f;
  }
  if (!any) return 0;
  if (*p == 'e' || *p == 'E') {
    // The exponent counts only if a digit follows it: "2.5e1mm" gives 25, while "1em" stops before
    // the e and gives 1.
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (*e >= '0' && *e <= '9') {
      p = e;
      while (*p >= '0' && *p <= '9') ++p;
    }
  }
  // Only the span checked above reaches strtod. A value too large for a double, such as 1e999,
  // comes back infinite and becomes 0.
  const double v = std::strtod(std::string(t, p).c_str(), nullptr);
  return std::isfinite(v) ? v : 0;
}
}  // namespace

CLinetype::CLinetype(uint32_t id) : CTableRec(id) {
  if (id == kVdIdStandard) MakeFixed(this, 1);
  else if (id == kVdIdByBlock) MakeFixed(this, 2);
  else if (id == kVdIdContinuous) MakeFixed(this, 3);
}

CLinetype::CLinetype(uint32_t id, const char* name, const char* descr, const char* definition)
    : CTableRec(id, name) {
  if (descr) vdStrCopyN(m_descr, descr, 63);
  // A definition without any number leaves the linetype with no elements, which IsContinuous
  // reports as continuous.
  if (definition) PutData(definition);
}

// The kind is copied too, so a copy of a fixed linetype stays fixed whatever its new id is.
CLinetype::CLinetype(uint32_t id, const CLinetype* src) : CTableRec(id, src) {
  m_flags = src->m_flags;
  std::memcpy(m_descr, src->m_descr, sizeof m_descr);
  for (int i = 0; i < kMaxElements; ++i) m_elems[i] = src->m_elems[i];
  m_count = src->m_count;
  m_patternLen = src->m_patternLen;
  m_dashLen = src->m_dashLen;
  m_scale = src->m_scale;
  m_kind = src->m_kind;
}

void CLinetype::ClearElements() {
  for (auto& e : m_elems) e = vdLtElement{};
}

void CLinetype::PutName(const char* name) {
  if (m_kind == 0) SetName(name);
}

void CLinetype::PutDescr(const char* text) {
  if (!text) return;
  std::memset(m_descr, 0, sizeof m_descr);
  vdStrCopyN(m_descr, text, 63);
}

// Splits the text at commas. Outside brackets each token is a length and adds an element; a
// bracket group collects options and, on closing, gives them to the element before it. In
// ".5,-.25,[font,T=ab]" the text therefore lands on the -.25 element. Everything is gathered in
// parsed first, so a failed parse leaves the present elements alone.
int CLinetype::PutData(const char* def) {
  if (!def || !*def) return 0;
  std::vector<vdLtElement> parsed;
  bool in_group = false, shape = false;
  vdLtElement group;
  auto option = [&](const std::string& tok) {
    if (tok.empty()) return;
    // The value starts after the option letter and the character following it, so "S=2" yields
    // "2".
    const char* v = tok.size() > 2 ? tok.c_str() + 2 : "";
    switch (tok[0]) {
      case 'U': shape = true; group.text[0] = static_cast<char16_t>(std::strtoul(v, nullptr, 16)); group.text[1] = 0; break;
      case 'T': {
        shape = false;
        char buf[31];
        vdStrCopyN(buf, v, 30);
        char16_t w[31];
        vdAnsiToWide(buf, -1, w, 31);
        std::memset(group.text, 0, sizeof group.text);
        // At most 14 units are copied into the cleared array of 15, which keeps the text
        // terminated and free of an earlier, longer one.
        for (int i = 0; i < 14 && w[i]; ++i) group.text[i] = w[i];
        break;
      }
      case 'S': group.scale = DecimalPrefix(v); break;
      // Definitions give degrees and the element holds radians: R=90 becomes about 1.5708.
      case 'R': group.rotation = DecimalPrefix(v) * 0.0174532925199433; break;
      case 'X': group.x = DecimalPrefix(v); break;
      case 'Y': group.y = DecimalPrefix(v); break;
      case 'F': group.flags = static_cast<uint8_t>(std::atoi(v)); break;
      default: break;
    }
  };
  std::string text(def);
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    std::string tok = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // A trailing comma leaves pos equal to the size, and the loop runs once more on an empty
    // token; going one past the size ends it.
    pos = comma == std::string::npos ? text.size() + 1 : comma + 1;
    if (tok.empty()) continue;  // a run of commas is one separator
    // Leading spaces are skipped; a token of spaces only is still a token (a
    // length that reads 0 outside a group, an unknown option inside one).
    const size_t lead = tok.find_first_not_of(' ');
    tok.erase(0, lead == std::string::npos ? tok.size() : lead);
    if (!tok.empty() && tok[0] == 'A') continue;  // the alignment mark of linetype files, in or out of a group
    // A bracket opens a group, also inside an open one, which it starts afresh.
    if (!tok.empty() && tok[0] == '[') {
      in_group = true;
      std::string font = tok.substr(1, 127);
      vdLtElement g;
      g.font_id = vdFontIdOfFileUnasked(font.c_str());  // a definition asks nobody about its font
      group = g;
      continue;
    }
    if (in_group) {
      // The closing bracket is attached to the last option, as in "S=2]", and has to come off
      // before the option is read.
      const bool closes = !tok.empty() && tok.back() == ']';
      if (closes) tok.pop_back();
      option(tok);
      if (closes) {
        in_group = false;
        // A group that closes before the first number has no element to belong to and is dropped.
        if (!parsed.empty()) {
          vdLtElement& e = parsed.back();
          e.font_id = group.font_id;
          e.scale = group.scale;
          e.rotation = group.rotation;
          std::memcpy(e.text, group.text, sizeof e.text);
          e.x = group.x;
          e.y = group.y;
          // Bit 2 follows the U or T option rather than the F value: F=5 together with T=ab is
          // stored as 1.
          e.flags = static_cast<uint8_t>(shape ? (group.flags | 4) : (group.flags & ~4));
        }
      }
      continue;
    }
    vdLtElement e;
    e.length = DecimalPrefix(tok.c_str());
    parsed.push_back(e);
  }
  if (parsed.empty()) return 0;
  ClearElements();
  // Elements beyond the limit are cut before the sums are made, so sixteen lengths of 1 give a
  // pattern length of 15.
  m_count = static_cast<uint8_t>(parsed.size() > kMaxElements ? kMaxElements : parsed.size());
  m_patternLen = m_dashLen = 0;
  for (int i = 0; i < m_count; ++i) {
    m_elems[i] = parsed[static_cast<size_t>(i)];
    m_patternLen += std::fabs(m_elems[i].length);
    // A gap counts in the pattern length only: ".5,-.25" gives 0.75 for the pattern and 0.5 for
    // the dashes.
    if (m_elems[i].length > 0) m_dashLen += m_elems[i].length;
  }
  return 1;
}

// Options that still have their default value are left out, because PutData starts each group with
// the same defaults. Lengths and offsets are rounded to five decimals.
std::string CLinetype::GetData() const {
  std::string r;
  for (int i = 0; i < m_count; ++i) {
    const vdLtElement& e = m_elems[i];
    if (i) r += ", ";
    r += FormatValue(e.length);
    if (!e.text[0]) continue;
    // A font that the font list no longer holds is named "???".
    r += ", [" + (vdFontKnown(e.font_id) ? vdFontFileOfId(e.font_id) : std::string("???")) + ", ";
    char buf[160];
    if (e.flags & 4) {
      std::snprintf(buf, sizeof buf, "U=%x", static_cast<unsigned>(e.text[0]));
    } else {
      char a[128];
      vdWideToAnsi(e.text, -1, a, 128);
      std::snprintf(buf, sizeof buf, "T=%s", a);
    }
    r += buf;
    // The whole flags byte is written, but only when bit 0 is set; the U or T written before it
    // restores bit 2 on parsing.
    if (e.flags & 1) r += ", F=" + std::to_string(e.flags);
    if (e.x != 0) r += ", X=" + FormatValue(e.x);
    if (e.y != 0) r += ", Y=" + FormatValue(e.y);
    if (e.scale != 1) r += ", S=" + FormatValue(e.scale);
    if (e.rotation != 0) r += ", R=" + vdNumToStr(e.rotation * 57.29577951308232, 2, true, 1, '.');
    r += "]";
  }
  return r;
}

// A path without a slash or backslash is looked up in the module directory. Returns 0 when the
// file does not open, the name is not found, or its definition line holds no number.
int CLinetype::LoadFromFile(const char* path, const char* name) {
  std::string p = path ? path : "";
  if (p.find('/') == std::string::npos && p.find('\\') == std::string::npos)
    p = vdGetModulePath() + "/" + p;
  std::ifstream in(vdResolvePath(p));
  if (!in) return 0;
  std::string line, descr;
  bool matched = false;
  while (std::getline(in, line)) {
    if (line.size() > 509) line.resize(509);
    // Files with CR LF line ends leave a CR on each line, which would otherwise become part of the
    // description.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == ';') continue;
    if (!line.empty() && line[0] == '*') {
      size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      // Once the wanted name is found, later headers only bring their
      // description: the definition is the next line that is no header.
      descr = line.substr(comma + 1);
      // The name between '*' and the comma is compared without regard to case, so "border" finds
      // "*BORDER,...".
      matched = matched || vdStrICmp(line.substr(1, comma - 1).c_str(), name ? name : "") == 0;
      continue;
    }
    if (matched) {
      PutDescr(descr.substr(0, 63).c_str());
      // An empty line is not skipped: straight after the wanted header it is taken as the
      // definition, and the result is 0.
      return PutData(line.c_str());
    }
  }
  return 0;
}

void CLinetype::SetLength(int index, double length) {
  if (index < 0 || index >= m_count) return;
  m_elems[index].length = length;
  // Both sums are rebuilt from all elements, so repeated edits do not pile up rounding errors.
  m_patternLen = m_dashLen = 0;
  for (int i = 0; i < m_count; ++i) {
    m_patternLen += std::fabs(m_elems[i].length);
    if (m_elems[i].length > 0) m_dashLen += m_elems[i].length;
  }
}

// The exact comparison works because both sums add the same values in the same order and part only
// at a negative length: "1,2" gives 3 and 3, "1,-0.5" gives 1.5 and 1. An element with text or a
// shape makes the line non-continuous even without gaps.
int CLinetype::IsContinuous() const {
  if (m_patternLen <= 0 || m_count == 0) return 1;
  for (int i = 0; i < m_count; ++i)
    if (m_elems[i].text[0]) return 0;
  return m_dashLen == m_patternLen ? 1 : 0;
}

uint32_t CLinetype::GetFontID(int index) const { return index >= 0 && index < m_count ? m_elems[index].font_id : 0; }
// A shape code shares the first text unit with ordinary text, and bit 2 of the flags tells which
// it is. GetText returns an empty string for a shape.
int CLinetype::GetShapeCode(int index) const {
  if (index < 0 || index >= m_count) return 0;
  return (m_elems[index].flags & 4) ? m_elems[index].text[0] : 0;
}
std::u16string CLinetype::GetText(int index) const {
  if (index < 0 || index >= m_count || !m_elems[index].text[0] || (m_elems[index].flags & 4)) return {};
  return std::u16string(m_elems[index].text, vdWideLen(m_elems[index].text));
}

// The field order has to match the newest branch of Read, including all 15 text units, used or
// not.
int CLinetype::Write(CVecStream* s) {
  if (!s->WriteU8(m_flags) || !s->WriteString(m_descr) || !s->WriteF64(m_patternLen) || !s->WriteF64(m_dashLen) ||
      !s->WriteF64(m_scale) || !s->WriteU8(m_kind) || !s->WriteU8(m_count))
    return 0;
  for (int i = 0; i < m_count; ++i) {
    const vdLtElement& e = m_elems[i];
    if (!s->WriteF64(e.length)) return 0;
    for (char16_t c : e.text)
      if (!s->WriteU16(c)) return 0;
    // The font is stored by file name, cut to 31 characters, and Read looks up an id for that
    // name.
    std::string font = e.font_id ? vdFontFileOfId(e.font_id).substr(0, 31) : std::string();
    if (!s->WriteString(font.c_str()) || !s->WriteF64(e.x) || !s->WriteF64(e.y) || !s->WriteF64(e.scale) ||
        !s->WriteF64(e.rotation) || !s->WriteU8(e.flags))
      return 0;
  }
  return 1;
}

// The layout follows the global file version, with element changes at 632 and 638. A failed read
// returns 0 and may leave the record partly filled.
int CLinetype::Read(CVecStream* s, CDrawing*) {
  const uint32_t v = vdEngine().file_version;
  uint8_t n;
  if (!s->ReadU8(&m_flags) || !s->ReadString(m_descr, 64)) return 0;
  if (v < 632) {
    char skip[256];
    if (!s->ReadString(skip, 64) || !s->ReadString(skip, 256)) return 0;
  }
  if (!s->ReadF64(&m_patternLen) || !s->ReadF64(&m_dashLen) || !s->ReadF64(&m_scale) || !s->ReadU8(&m_kind) ||
      !s->ReadU8(&n))
    return 0;
  // Clears slots that the incoming record may not fill, so no element from earlier contents
  // survives.
  ClearElements();
  // At most 15 elements are kept; stored elements beyond them are read and dropped.
  for (int i = 0; i < n; ++i) {
    vdLtElement e;
    if (!s->ReadF64(&e.length)) return 0;
    if (v >= 632) {
      for (char16_t& c : e.text) {
        uint16_t u;
        if (!s->ReadU16(&u)) return 0;
        c = static_cast<char16_t>(u);
      }
      // All 15 stored units may be nonzero, so the last is overwritten to guarantee a terminator.
      e.text[14] = 0;
      if (v >= 638) {
        char font[128];
        if (!s->ReadString(font, 128)) return 0;
        // Unlike PutData, this lookup may ask the host to replace a font that is missing.
        e.font_id = font[0] ? vdFontIdOfFile(font) : 0;
      } else {
        // Versions 632 to 637 hold a 32-bit number where the font name later went; it is passed
        // over and the font id stays 0.
        uint32_t skip;
        if (!s->ReadU32(&skip)) return 0;
      }
      if (!s->ReadF64(&e.x) || !s->ReadF64(&e.y) || !s->ReadF64(&e.scale) || !s->ReadF64(&e.rotation) ||
          !s->ReadU8(&e.flags))
        return 0;
    } else {
      uint16_t c;
      uint8_t skip[3];
      // Here scale and rotation come before the offsets, the reverse of the later layout. The last
      // three bytes are dropped, so the flags stay 0.
      if (!s->ReadU16(&c) || !s->ReadF64(&e.scale) || !s->ReadF64(&e.rotation) || !s->ReadF64(&e.x) ||
          !s->ReadF64(&e.y) || !s->Read(skip, 3))
        return 0;
      e.text[0] = static_cast<char16_t>(c);
    }
    if (i < kMaxElements) m_elems[i] = e;
  }
  m_count = n > kMaxElements ? kMaxElements : n;
  if (v >= 616) {
    // The fixed name and priority are applied again, replacing whatever name the record had.
    if (m_kind >= 1 && m_kind <= 3) MakeFixed(this, m_kind);
  } else {
    // Before 616 the name alone decides the kind, so it must already be set when Read is called.
    if (vdStrICmp(GetName(), "ByLayer") == 0) MakeFixed(this, 1);
    else if (vdStrICmp(GetName(), "ByBlock") == 0) MakeFixed(this, 2);
    else if (vdStrICmp(GetName(), "Continuous") == 0) MakeFixed(this, 3);
  }
  return 1;
}
