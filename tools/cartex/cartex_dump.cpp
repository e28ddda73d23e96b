// R12 check dump of the parsed model.
#include <cmath>
#include <cstdio>

#include "base/atomic_file.h"
#include "tools/cartex/cartex_run.h"
#include "tools/cartex/cartex_writer.h"
#include "tools/cartex/dxf_reader.h"

namespace lumetra::cartex {
namespace {

// Collects the output as pairs of group code and value, each on a line of its own ending in CR LF.
// Values go in as given, so text from the drawing has to pass EscapeDxfText first.
class Groups {
 public:
  void Text(int code, const std::string& value) { out_ += std::to_string(code) + "\r\n" + value + "\r\n"; }
  void Int(int code, long long value) { Text(code, std::to_string(value)); }
  void Real(int code, double value) {
    char buf[40];
    // Seventeen significant digits bring a double back unchanged when it is read.
    std::snprintf(buf, sizeof buf, "%.17g", value);
    Text(code, buf);
  }
  // DXF spaces the coordinates of a point by ten: base 11 writes codes 11, 21 and 31.
  void Point(int base, const DxfXyz& p) {
    Real(base, p.x);
    Real(base + 10, p.y);
    Real(base + 20, p.z);
  }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

std::string LayerOf(const std::string& layer) { return layer.empty() ? "0" : EscapeDxfText(layer); }

// Writes the groups shared by all entities. Values equal to the DXF default are left out, and a
// colour outside 1 to 255 is omitted so that the layer's colour applies.
void Common(Groups& g, const char* kind, const DxfEntityCommon& c) {
  g.Text(0, kind);
  g.Text(8, LayerOf(c.layer));
  if (!c.linetype.empty()) g.Text(6, EscapeDxfText(c.linetype));
  if (c.color >= 1 && c.color <= 255) g.Int(62, c.color);
  if (std::fabs(c.linetypeScale - 1.0) > 1e-9) g.Real(48, c.linetypeScale);
  if (c.invisible) g.Int(60, 1);
}

std::string Upper(std::string s) { return UpperCaseInPlace(s); }

}  // namespace

// Turns UTF-8 into plain ASCII, with \U+XXXX for other characters. The bytes C3 A9 give (3 << 6) |
// 0x29 = 233, written \U+00E9.
std::string EscapeDxfText(const std::string& text) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c < 32) {
      // A line break inside a value would end the pair; control bytes take
      // DXF's caret form, as a text DXF holds them (^J for a line feed).
      out.push_back('^');
      out.push_back(static_cast<char>(c + 64));
      ++i;
      continue;
    }
    if (c < 128) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    uint32_t v = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len && i + k < n; ++k) v = (v << 6) | (s[i + k] & 0x3F);
    // The escape has four hex digits, so a character beyond FFFF becomes the replacement
    // character.
    if (v >= 65536) v = 0xFFFD;
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\U+%04X", v);
    out += buf;
    i += len;
  }
  return out;
}

// Builds the whole text in memory and writes it in one go at the end; the result is false if that
// write fails.
bool WriteR12Dump(const DxfModel& m, const std::filesystem::path& path) {
  Groups g;
  g.Text(0, "SECTION");
  g.Text(2, "HEADER");
  g.Text(9, "$ACADVER");
  g.Text(1, "AC1009");
  g.Text(9, "$DWGCODEPAGE");
  g.Text(3, "ANSI_1252");
  g.Text(0, "ENDSEC");
  g.Text(0, "SECTION");
  g.Text(2, "TABLES");
  g.Text(0, "TABLE");
  g.Text(2, "LTYPE");
  g.Int(70, static_cast<long long>(m.linetypes.size()) + 1);
  g.Text(0, "LTYPE");
  g.Text(2, "CONTINUOUS");
  g.Text(70, "0");
  g.Text(3, "Solid");
  g.Text(72, "65");
  g.Text(73, "0");
  g.Real(40, 0);
  for (const auto& [name, lt] : m.linetypes) {
    // Already written above, and a second entry would define the name twice.
    if (Upper(name) == "CONTINUOUS") continue;
    g.Text(0, "LTYPE");
    g.Text(2, EscapeDxfText(name));
    g.Text(70, "0");
    g.Text(3, "");
    g.Text(72, "65");
    g.Int(73, static_cast<long long>(lt.dashes.size()));
    // The pattern length counts gaps, which are negative, by their size: dashes 0.5 and -0.25 give
    // 0.75.
    double total = 0;
    for (double d : lt.dashes) total += std::fabs(d);
    g.Real(40, total);
    for (double d : lt.dashes) g.Real(49, d);
  }
  g.Text(0, "ENDTAB");
  g.Text(0, "TABLE");
  g.Text(2, "LAYER");
  g.Int(70, static_cast<long long>(m.layerColors.size()));
  for (const auto& [name, color] : m.layerColors) {
    const DxfLayer* rec = m.layers.find(name);
    int c = color >= 1 && color <= 255 ? color : 7;
    // A negative colour is how DXF marks a layer as off. Frozen layers are written the same way,
    // as the flags in group 70 stay 0.
    if (rec && (rec->off || rec->frozen)) c = -c;
    g.Text(0, "LAYER");
    g.Text(2, EscapeDxfText(name));
    g.Text(70, "0");
    g.Int(62, c);
    g.Text(6, rec && !rec->linetype.empty() ? EscapeDxfText(rec->linetype) : "CONTINUOUS");
  }
  g.Text(0, "ENDTAB");
  g.Text(0, "ENDSEC");
  g.Text(0, "SECTION");
  g.Text(2, "ENTITIES");
  for (const auto& l : m.lines) {
    Common(g, "LINE", l);
    g.Point(10, l.start);
    g.Point(11, l.end);
  }
  for (const auto& p : m.polylines) {
    Common(g, "POLYLINE", p);
    // Announces that VERTEX entities follow; SEQEND below has to end them.
    g.Text(66, "1");
    g.Point(10, {0, 0, 0});
    // Bit 8 marks a 3D polyline and bit 1 a closed one. The 32 on each vertex has to match the 3D
    // kind.
    g.Int(70, p.closed ? 9 : 8);
    for (const auto& v : p.vertices) {
      g.Text(0, "VERTEX");
      g.Text(8, LayerOf(p.layer));
      g.Point(10, v);
      g.Int(70, 32);
    }
    g.Text(0, "SEQEND");
  }
  for (const auto& c : m.circles) {
    Common(g, "CIRCLE", c);
    g.Point(10, c.center);
    g.Real(40, c.radius);
  }
  for (const auto& a : m.arcs) {
    Common(g, "ARC", a);
    g.Point(10, a.center);
    g.Real(40, a.radius);
    g.Real(50, a.startAngle);
    g.Real(51, a.endAngle);
  }
  for (const auto& p : m.points) {
    Common(g, "POINT", p);
    g.Point(10, p.position);
  }
  for (const auto& t : m.texts) {
    Common(g, "TEXT", t);
    g.Point(10, t.position);
    g.Real(40, t.height > 0 ? t.height : 1.0);
    g.Text(1, EscapeDxfText(t.text));
    g.Real(50, t.rotation);
    // The alignment holds the column in its remainder by 3 and the row in its quotient. A value of
    // 4 gives 72 = 1 and 73 = 2, centre and middle. Readers then place the text by point 11, so
    // the position is repeated there.
    if (t.alignment != 0) {
      g.Int(72, t.alignment % 3);
      g.Point(11, t.position);
      int v = t.alignment / 3;
      g.Int(73, v == 0 ? 0 : v == 1 ? 2 : 3);
    }
  }
  g.Text(0, "ENDSEC");
  g.Text(0, "EOF");
  return static_cast<bool>(base::WriteFileAtomic(path, g.str()));
}

}  // namespace lumetra::cartex
