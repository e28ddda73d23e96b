// The fixed header block of an R12 drawing: section bounds, table descriptors and the
// header variables at their fixed offsets, closed by a CRC and the entity sentinel.
#include <charconv>
#include <cmath>
#include <cstring>

#include "io/dwg/dwg_checksums.h"
#include "io/dwg/r12/r12.h"

namespace dwgforge::io::dwg::r12 {
namespace {

namespace cp = io::dxf::code_page;

CadError invalid(std::string text) { return CadError::make(CadErrorKind::InvalidFormat, std::move(text)); }

constexpr std::uint8_t kEntitySentinel[16] = {0xC4, 0x6E, 0x68, 0x54, 0xF8, 0x6E, 0x33, 0x30,
                                              0x63, 0x3E, 0xC1, 0x85, 0x2A, 0xDC, 0x94, 0x01};

// Offsets of the ten table descriptors, in the fixed table order.
constexpr std::uint32_t kDescriptorAt[10] = {44, 54, 64, 74, 84, 1007, 1280, 1298, 1314, 1695};
constexpr std::uint32_t kAuxAt[5] = {330, 398, 797, 1296, 1583};

struct Block {
  const std::uint8_t* p;
  std::optional<cp::CodePage> page;

  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8)); }
  std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u32(std::size_t at) const {
    return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
           (static_cast<std::uint32_t>(p[at + 2]) << 16) | (static_cast<std::uint32_t>(p[at + 3]) << 24);
  }
  double f64(std::size_t at) const {
    double d;
    std::memcpy(&d, p + at, 8);
    return d;
  }
  bool flag16(std::size_t at) const { return u16(at) != 0; }
  bool flag8(std::size_t at) const { return p[at] != 0; }
  Vector3 p3(std::size_t at) const { return {f64(at), f64(at + 8), f64(at + 16)}; }
  Vector2 p2(std::size_t at) const { return {f64(at), f64(at + 8)}; }
  std::string text(std::size_t at, std::size_t n) const {
    std::size_t len = 0;
    while (len < n && p[at + len] != 0) ++len;
    std::string s = decode_r12_bytes(page, std::string_view(reinterpret_cast<const char*>(p + at), len));
    return cp::decode_unicode_escapes(cp::decode_mbcs_escapes(s));
  }
  Color color(std::size_t at) const {
    const std::int16_t c = i16(at);
    if (c == 0) return Color::by_block();
    if (c == 256) return Color::by_layer();
    if (c == 257) return Color::none();
    if (c >= 1 && c <= 255) return Color::from_index(static_cast<std::uint8_t>(c));
    if (c > 257) return Color::from_index(7);
    if (c >= -254) return Color::from_index(static_cast<std::uint8_t>(-c));
    return Color::from_index(255);
  }
  double date(std::size_t at) const { return static_cast<double>(u32(at)) + static_cast<double>(u32(at + 4)) / 86400000.0; }
  Handle handle_be(std::size_t at) const {
    Handle h = 0;
    for (int i = 0; i < 8; ++i) h = (h << 8) | p[at + i];
    return h;
  }
};

R12TableDescriptor descriptor(const Block& b, std::size_t at) {
  return {b.u16(at), b.u16(at + 2), b.u16(at + 4), b.u32(at + 6)};
}

void read_variables(const Block& b, std::uint16_t count, HeaderVariables& h) {
  h.insbase = b.p3(94);
  h.plinegen = b.flag16(118);
  h.extmin = b.p3(120);
  h.extmax = b.p3(144);
  h.limmin = b.p2(168);
  h.limmax = b.p2(184);
  h.orthomode = b.flag16(296);
  h.regenmode = b.flag16(298);
  h.fillmode = b.flag16(300);
  h.qtextmode = b.flag16(302);
  h.dragmode = b.i16(304);
  h.ltscale = b.f64(306);
  h.textsize = b.f64(314);
  h.tracewid = b.f64(322);
  h.psltscale = b.flag16(342);
  h.treedepth = b.i16(344);
  h.lunits = b.i16(356);
  h.luprec = b.i16(358);
  h.sketchinc = b.f64(378);
  h.filletrad = b.f64(386);
  h.aunits = b.i16(394);
  h.auprec = b.i16(396);
  h.osmode = b.i16(400);
  h.attmode = b.i16(402);
  h.menu = b.text(404, 15);
  h.dimscale = b.f64(419);
  h.dimasz = b.f64(427);
  h.dimexo = b.f64(435);
  h.dimdli = b.f64(443);
  h.dimexe = b.f64(451);
  h.dimtp = b.f64(459);
  h.dimtm = b.f64(467);
  h.dimtxt = b.f64(475);
  h.dimcen = b.f64(483);
  h.dimtsz = b.f64(491);
  h.dimtol = b.flag8(499);
  h.dimlim = b.flag8(500);
  h.dimtih = b.flag8(501);
  h.dimtoh = b.flag8(502);
  h.dimse1 = b.flag8(503);
  h.dimse2 = b.flag8(504);
  h.dimtad = b.p[505];
  h.limcheck = b.flag8(506);
  h.elevation = b.f64(553);
  h.thickness = b.f64(561);
  h.blipmode = b.flag16(739);
  h.dimzin = b.p[741];
  h.dimrnd = b.f64(742);
  h.dimdle = b.f64(750);
  h.dimblk = b.text(758, 33);
  h.coords = b.i16(793);
  h.cecolor = b.color(795);
  h.tdcreate = b.date(799);
  h.tdupdate = b.date(807);
  h.tdindwg = b.date(815);
  h.tdusrtimer = b.date(823);
  h.usrtimer = b.flag16(831);
  h.skpoly = b.i16(835);
  h.angbase = b.f64(851);
  h.angdir = b.i16(859);
  h.pdmode = b.i16(861);
  h.pdsize = b.f64(863);
  h.plinewid = b.f64(871);
  h.useri1 = b.i16(879);
  h.useri2 = b.i16(881);
  h.useri3 = b.i16(883);
  h.useri4 = b.i16(885);
  h.useri5 = b.i16(887);
  h.userr1 = b.f64(889);
  h.userr2 = b.f64(897);
  h.userr3 = b.f64(905);
  h.userr4 = b.f64(913);
  h.userr5 = b.f64(921);
  h.dimalt = b.flag8(929);
  h.dimaltd = b.p[930];
  h.dimaso = b.flag8(931);
  h.dimsho = b.flag8(932);
  h.dimpost = b.text(933, 16);
  h.dimapost = b.text(949, 16);
  h.dimaltf = b.f64(965);
  h.dimlfac = b.f64(973);
  h.splinesegs = b.i16(981);
  h.splframe = b.flag16(983);
  h.attreq = b.flag16(985);
  h.attdia = b.flag16(987);
  h.chamfera = b.f64(989);
  h.chamferb = b.f64(997);
  h.mirrtext = b.flag16(1005);
  const std::uint16_t page = b.u16(1017);
  h.dwgcodepage = std::string(page >= 1 && page <= 44 ? cp::canonical_name(page) : "ANSI_1252");
  h.ucsorg = b.p3(1019);
  h.ucsxdir = b.p3(1043);
  h.ucsydir = b.p3(1067);
  h.lenslength = b.f64(1115);
  h.viewtwist = b.f64(1123);
  h.dimtofl = b.flag8(1149);
  h.dimblk1 = b.text(1150, 33);
  h.dimblk2 = b.text(1183, 33);
  h.dimsah = b.flag8(1216);
  h.dimtix = b.flag8(1217);
  h.dimsoxd = b.flag8(1218);
  h.dimtvp = b.f64(1219);
  h.handseed = b.handle_be(1262);
  h.surfu = b.i16(1270);
  h.surfv = b.i16(1272);
  h.surftype = b.i16(1274);
  h.surftab1 = b.i16(1276);
  h.surftab2 = b.i16(1278);
  h.splinetype = b.i16(1292);
  h.worldview = b.flag16(1308);
  h.dimclrd = b.color(1329);
  h.dimclre = b.color(1331);
  h.dimclrt = b.color(1333);
  h.shadedge = b.i16(1335);
  h.shadedif = b.i16(1337);
  h.dimtfac = b.f64(1503);
  h.pucsorg = b.p3(1511);
  h.pucsxdir = b.p3(1535);
  h.pucsydir = b.p3(1559);
  h.tilemode = b.flag16(1585);
  h.plimcheck = b.flag16(1587);
  h.pextmin = b.p3(1591);
  h.pextmax = b.p3(1615);
  h.plimmin = b.p2(1639);
  h.plimmax = b.p2(1655);
  h.pinsbase = b.p3(1671);
  h.maxactvp = b.i16(1705);
  h.dimgap = b.f64(1707);
  h.pelevation = b.f64(1715);
  if (count == 205) h.visretain = b.flag16(1723);
}

}  // namespace

std::string real_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return "0";
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

void R12DxfRecord::push_real(std::int32_t code, double value) { groups.push_back({code, real_text(value)}); }

std::optional<cp::CodePage> r12_code_page(std::string_view name) {
  if (!cp::is_code_page_name(name)) return cp::CodePage{};
  return cp::code_page_from_name(name);
}

std::string decode_r12_bytes(const std::optional<cp::CodePage>& page, std::string_view bytes) {
  if (!page) return std::string(bytes);
  return cp::decode_bytes(*page, bytes).text;
}

std::variant<R12FileHeader, CadError> read_r12_file_header(const std::vector<std::uint8_t>& data) {
  if (data.size() < 1741 || data[0] != 'A' || (data[1] != 'C' && data[1] != 'D') ||
      std::memcmp(data.data() + 2, "1009", 4) != 0) {
    return invalid("Invalid AC1009 header");
  }
  Block b{data.data(), std::nullopt};
  const std::uint16_t count = b.u16(17);
  if (count != 204 && count != 205) {
    return invalid("Unsupported AC1009 header variable count: " + std::to_string(count));
  }
  const std::size_t len = count == 204 ? 1723 : 1725;
  if (crc16(data.data(), len, kCrcSeed) != b.u16(len)) return invalid("AC1009 header CRC mismatch");
  if (len + 18 > data.size() || std::memcmp(data.data() + len + 2, kEntitySentinel, 16) != 0) {
    return invalid("Missing AC1009 entity sentinel");
  }
  R12FileHeader out;
  out.raw_header.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(len));
  b.page = cp::code_page_from_number(b.u16(1017));
  out.entities_start = b.u32(20);
  out.entities_end = b.u32(24);
  out.blocks_start = b.u32(28);
  out.blocks_size = b.u32(32) & 0x3FFFFFFFu;
  out.extras_start = b.u32(36);
  out.extras_size = b.u32(40) & 0x3FFFFFFFu;
  for (std::size_t i = 0; i < 10; ++i) {
    const R12TableDescriptor t = descriptor(b, kDescriptorAt[i]);
    if (t.record_count != 0 &&
        (t.record_size == 0 || static_cast<std::uint64_t>(t.address) +
                                       static_cast<std::uint64_t>(t.record_size) * t.record_count >
                                   data.size())) {
      return invalid("AC1009 table exceeds file bounds");
    }
    out.tables[i] = t;
  }
  read_variables(b, count, out.header);
  for (std::size_t i = 0; i < 5; ++i) out.aux_values[i] = b.u16(kAuxAt[i]);
  out.variable_count = count;
  out.maintenance_version = data[11];
  if (out.entities_start < len + 18 || out.entities_start > out.entities_end || out.entities_end > data.size()) {
    return invalid("Invalid AC1009 entity bounds");
  }
  return out;
}

}  // namespace dwgforge::io::dwg::r12
