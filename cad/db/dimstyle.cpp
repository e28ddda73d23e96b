#include "db/dimstyle.h"

#include <cstring>

#include "db/codepage.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"

CDimStyle::CDimStyle(uint32_t id) : CTableRec(id) {
  Reset();
  if (id == kVdIdStandard) {
    m_flags = 0x80;
    SetName(27561);
  }
}

CDimStyle::CDimStyle(uint32_t id, const char* name) : CTableRec(id, name) { Reset(); }

CDimStyle::CDimStyle(uint32_t id, const CDimStyle* src) : CTableRec(id, src) {
  std::memcpy(m_p, src->m_p, sizeof m_p);
  m_flags = src->m_flags;
}

double CDimStyle::F64(int off) const {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(m_p[off + i]) << (8 * i);
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}
void CDimStyle::SetF64(int off, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) m_p[off + i] = static_cast<uint8_t>(u >> (8 * i));
}
int16_t CDimStyle::I16(int off) const { return static_cast<int16_t>(m_p[off] | (m_p[off + 1] << 8)); }
void CDimStyle::SetI16(int off, int16_t v) {
  m_p[off] = static_cast<uint8_t>(v);
  m_p[off + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
uint32_t CDimStyle::U32(int off) const {
  return static_cast<uint32_t>(m_p[off]) | (static_cast<uint32_t>(m_p[off + 1]) << 8) |
         (static_cast<uint32_t>(m_p[off + 2]) << 16) | (static_cast<uint32_t>(m_p[off + 3]) << 24);
}
void CDimStyle::SetU32(int off, uint32_t v) {
  for (int i = 0; i < 4; ++i) m_p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

void CDimStyle::Reset() {
  std::memset(m_p, 0, sizeof m_p);
  m_p[6] = 2;
  SetF64(7, 25.4);
  SetF64(39, 2.5);
  SetI16(47, 2);
  SetF64(67, 2.5);
  SetF64(89, 0.38);
  SetF64(97, 1.25);
  SetF64(105, 0.625);
  SetF64(113, 0.625);
  SetF64(121, 1.0);
  SetF64(155, 1.0);
  SetF64(201, 2.5);
  m_p[218] = 1;
  m_p[220] = 8;
  SetI16(229, 2);
  SetI16(239, 2);
  SetI16(244, 44);
  SetI16(252, -2);
  SetI16(254, -2);
}

int CDimStyle::Write(CVecStream* s) {
  uint8_t out[kPayloadSize];
  std::memcpy(out, m_p, sizeof out);
  out[2] = m_flags;
  std::memset(out + 49, 0, 6);  // three reserved words
  return s->Write(out, kPayloadSize);
}

int CDimStyle::Read(CVecStream* s, CDrawing*) {
  uint8_t in[kPayloadSize];
  if (!s->Read(in, kPayloadSize)) return 0;
  std::memcpy(m_p, in, sizeof m_p);
  std::memset(m_p + 49, 0, 6);
  m_flags = in[2];
  bool standard = vdEngine().file_version >= 616 ? (m_flags & 0x80) != 0 : vdStrICmp(GetName(), "Standard") == 0;
  if (standard) {
    m_flags |= 0x80;
    SetName(27561);
  }
  return 1;
}

void CDimStyle::TemplateParts(std::string* prefix, std::string* suffix) const {
  vdSplitPrefixSuffix(std::string(TextTemplate(), strnlen(TextTemplate(), 16)), prefix, suffix);
}

void vdSplitPrefixSuffix(const std::string& tmpl, std::string* prefix, std::string* suffix) {
  prefix->clear();
  suffix->clear();
  bool seen = false, inside = false;
  for (char c : tmpl) {
    if (c == '<') seen = inside = true;
    else if (c == '>' && seen) inside = false;
    else if (!seen) *prefix += c;
    else if (!inside) *suffix += c;
  }
}
