/*
 * Turns the raw bytes of a drawing's header section into HeaderVariables. read_header_section
 * checks the framing, opens bit streams over the data, and has four functions walk the variables
 * in format order before it looks for a stored read error. The streams carry no field names, so
 * position alone says what a value is: the version decides which reads take place, and values
 * without a field here are still decoded and dropped. Values wraps the reads so that the walk
 * looks alike whether handles and texts share the main stream or have their own. The walk works on
 * a copy of the caller's variables, which replaces them after a read without errors.
 */
#include "io/dwg/header_section.h"

#include <cstring>

#include "model/color.h"

namespace dwgforge::io::dwg {
namespace {

constexpr std::uint8_t kHeaderSentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                              0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};

CadError header_parse_error(std::string text) { return CadError::make(CadErrorKind::Parse, std::move(text)); }

// Builds the number byte by byte, so neither the host's byte order nor the alignment of p matters.
// The bytes are widened before the shift, which keeps p[3] << 24 out of a signed int. The caller
// must have four bytes at p; 28 00 00 00 in hex gives 40.
std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A handle reference of the header: code nibble and byte count, then the bytes.
Handle handle_from(BitReader& r) {
  if (!r.ensure_bits(8)) return kNoHandle;
  const std::uint8_t head = r.read_byte();
  const unsigned code = head >> 4;
  const unsigned count = head & 0x0F;
  // A lambda, so that the value bytes are consumed just for the codes that call it; codes 6 and 8
  // leave the stream right after the head byte. The high byte comes first: head 0x51 is code 5
  // with one byte, and a following 0x2A gives handle 0x2A.
  auto value = [&]() -> std::uint64_t {
    // The count nibble can say up to 15, but more than eight bytes would shift the leading ones
    // out of v. The stream is failed before any of them is read.
    if (count > 8) {
      r.fail("DWG handle exceeds 64 bits");
      return 0;
    }
    std::uint64_t v = 0;
    for (unsigned i = 0; i < count; ++i) v = (v << 8) | r.read_byte();
    return v;
  };
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5: return value();
    // Codes 6, 8, 10 and 12 come out as offsets from a base of zero: plus one, minus one, plus the
    // value and minus the value, modulo 2^64.
    case 6: return 1;
    case 8: return ~std::uint64_t{0};
    case 10: return value();
    // Negation in unsigned arithmetic, where wrapping is well defined: a value of 2 gives
    // 0xFFFFFFFFFFFFFFFE, and the 0 of a failed value() stays 0.
    case 12: return ~value() + 1;
    default: return kNoHandle;
  }
}

// The reads of the header's value types; past the end each gives zero and the
// stream keeps its first error.
struct Values {
  // Held by reference, so all reads advance the caller's streams and the reader must outlive this
  // object.
  HeaderReader& hr;
  DwgVersion v;
  BitReader& r() { return hr.main; }

  bool b() { return read_header_bit(hr); }
  std::int16_t bs() { return read_header_bit_short(hr); }
  std::int32_t bl() { return r().read_bitlong(); }
  std::uint8_t rc() { return r().read_byte(); }
  // A two-bit code comes first: 0 means eight raw bytes follow, 1 stands for 1.0, and the other
  // two codes give 0.0. A real thus takes 2 or 66 bits, so one that is not wanted must still be
  // decoded to find the next value.
  double bd() {
    switch (r().read_2bits()) {
      case 0: {
        std::uint8_t bytes[8] = {};
        r().read_bytes(bytes, 8);
        double d;
        std::memcpy(&d, bytes, 8);
        return d;
      }
      case 1: return 1.0;
      default: return 0.0;
    }
  }
  Vector3 bd3() {
    const double x = bd();
    const double y = bd();
    return {x, y, bd()};
  }
  Vector2 rd2() { return r().read_2rd(); }
  // From AC1021 the texts stand in the string stream; a header without one keeps
  // them in the main stream, where they are read in turn with the other values.
  std::string t() { return r().has_string_stream() ? r().read_text() : r().read_main_text(); }
  Handle h() { return read_header_handle(hr); }
  // Two longs, days and milliseconds of a day, joined into one real: 2451545 and 43200000 give
  // 2451545.5. The separate locals fix the order of the two reads, which a single expression would
  // leave open.
  double date() {
    const std::int32_t day = bl();
    const std::int32_t ms = bl();
    return static_cast<double>(day) + static_cast<double>(ms) / 86400000.0;
  }
  // Before AC1018 a colour is just its index. From AC1018 the index is still read but the result
  // comes from the 32-bit value after it. The low two bits of the next byte each announce a text,
  // which is read and dropped so that later texts stay in step; a byte of 3 consumes two.
  Color cmc() {
    const std::int16_t index = bs();
    if (v < DwgVersion::AC1018) return Color::from_aci(index);
    const auto value = static_cast<std::uint32_t>(bl());
    const std::uint8_t names = rc();
    if ((names & 1) != 0) t();
    if ((names & 2) != 0) t();
    return cmc_value_color(value);
  }
  // A run of values of one type, each read into its field in turn.
  template <typename T, typename... Fields>
  void read_into(T (Values::*read)(), Fields&... fields) {
    ((fields = (this->*read)()), ...);
  }
  void skip_bd(int n) {
    for (int i = 0; i < n; ++i) bd();
  }
};

std::int16_t lineweight_of(std::uint32_t index) {
  return LineWeight::from_dwg_index(static_cast<std::uint8_t>(index)).to_code();
}

}  // namespace

std::optional<std::string> HeaderReader::stored_error() const {
  // When both streams have failed, the main stream's error is the one reported.
  if (main.first_error()) return main.first_error();
  if (handles && handles->first_error()) return handles->first_error();
  return std::nullopt;
}

std::variant<HeaderData, CadError> frame_header_section(const std::vector<std::uint8_t>& s, DwgVersion version,
                                                        std::uint8_t maintenance) {
  // This bound has to come first, because the sentinel compare and the size word below read bytes
  // 0 to 19.
  if (s.size() < 36) return header_parse_error("Header section too short");
  if (std::memcmp(s.data(), kHeaderSentinel, 16) != 0) {
    return CadError::make(CadErrorKind::InvalidSentinel, "Header section start sentinel mismatch");
  }
  const std::uint32_t size = load_le32(s.data() + 16);
  // The size counts as signed, so 0x80000000 and above is refused here instead of being reported
  // as a huge length.
  if ((size & 0x80000000u) != 0) return header_parse_error("Header section has a negative size");
  std::size_t offset = 20;
  // The data start at byte 20, right after the size word, or at 24 for AC1032 and, from
  // maintenance 4 on, for AC1024 up to it. The four extra bytes are stepped over unread. Below
  // AC1024 the maintenance number has no effect.
  if (version >= DwgVersion::AC1032 || (version >= DwgVersion::AC1024 && maintenance >= 4)) offset = 24;
  // The sum is taken in 64 bits so that it cannot wrap where size_t has 32. Data that end exactly
  // with the section pass: in 60 bytes with offset 20, size 40 is accepted and 41 is not. Bytes
  // after the data are ignored.
  if (offset + static_cast<std::uint64_t>(size) > s.size()) {
    return header_parse_error("Header section extends past input: offset=" + std::to_string(offset) +
                 ", size=" + std::to_string(size) + ", data_len=" + std::to_string(s.size()));
  }
  return HeaderData{offset, size};
}

HeaderReader open_header_reader(const std::uint8_t* data, std::size_t size, DwgVersion version,
                                io::dxf::code_page::CodePage code_page) {
  HeaderReader hr{BitReader(data, size, version), std::nullopt};
  hr.main.set_code_page(code_page);
  // With handles left empty, read_header_handle falls back to the main stream, so in these
  // versions handles are read in turn with the other values.
  if (version < DwgVersion::AC1021) return hr;
  // From AC1021 the data open with the bit size of the main and string streams (a
  // signed value); the handle stream follows them. A size outside the data leaves the
  // handle stream nowhere: it fails there, and the values of the main stream are
  // still read.
  const auto stated = static_cast<std::int32_t>(hr.main.read_raw_long());
  const std::uint64_t after = hr.main.position();
  const std::uint64_t total = static_cast<std::uint64_t>(size) * 8;
  // Created before the size is judged, so that a bad size has a stream to leave its error in.
  hr.handles.emplace(data, size, version);
  // Taken apart before the cast below, which would turn a negative size into an enormous bit
  // position: 0xFFFFFFF0 is -16 here.
  if (stated < 0) {
    hr.handles->fail("DWG bit seek exceeds input data");
    return hr;
  }
  const auto bits = static_cast<std::uint64_t>(stated);
  hr.handles->seek_bit(bits);
  // seek_bit has already met the position outside the data; returning now keeps the search for
  // strings from starting beyond the last byte. A size equal to the total goes on, with nothing
  // left for handles.
  if (bits > total) return hr;
  // The main stream ends where the strings begin, or at the flag bit before the
  // handles when the flag says there are none.
  if (!hr.main.set_string_stream(bits)) {
    hr.main.fail("Invalid DWG text-stream size");
    return hr;
  }
  // Without strings the main stream stops at the flag, the last bit before the handles: three
  // value bits after the 32-bit size word put the flag at bit 35 and the handles at 36, so the end
  // is 35. The test for zero keeps bits - 1 from wrapping.
  const std::uint64_t main_end = hr.main.string_stream_start().value_or(bits > 0 ? bits - 1 : 0);
  // An end before the bit behind the size word would leave the stream standing past its own end; a
  // size of 20 without strings gives 19, which is less than 32.
  if (main_end < after) {
    hr.main.fail("DWG stream boundary exceeds record data");
    return hr;
  }
  // From here on a read beyond the main values fails instead of taking string bits. The end test
  // in read_header_handles_and_tail depends on this boundary too.
  hr.main.set_end_bit(main_end);
  return hr;
}

std::int16_t read_header_bit_short(HeaderReader& reader) { return reader.main.read_bitshort(); }

bool read_header_bit(HeaderReader& reader) {
  BitReader& r = reader.main;
  // A bit asked for where the data's last byte has been read is past their end; one
  // inside a last byte the stream does not hold whole is cut short.
  if (!r.failed() && r.remaining() == 0 && r.position() % 8 == 0) {
    r.fail("Read past the end of DWG data");
    return false;
  }
  // With the end set at bit 12, the fifth bit asked for after one whole byte arrives here:
  // position 12 is not a byte edge, so ensure_bits records a truncated stream.
  if (!r.ensure_bits(1)) return false;
  return r.read_bit();
}

Handle read_header_handle(HeaderReader& reader) {
  return handle_from(reader.handles ? *reader.handles : reader.main);
}

namespace {

// The versions the header's variables depend on.
struct HeaderVersions {
  // read_header_variables fills this struct by position, so a change in the order of the members
  // must be made there as well.
  DwgVersion v;
  bool r13_14, before18, ge15, ge18, ge21, ge24, ge27;
};

// The flags and modes, the integer and real settings, the menu and the creation and
// update dates.
void read_header_modes(Values& x, const HeaderVersions& f, HeaderVariables& hv) {
  const bool r13_14 = f.r13_14;
  const bool before18 = f.before18;
  const bool ge18 = f.ge18;
  const bool ge27 = f.ge27;
  // Stands ahead of all other variables, so testing the wrong version here would shift the whole
  // walk.
  if (ge27) hv.requiredversions = static_cast<std::int64_t>(x.r().read_bitlonglong());
  x.skip_bd(4);
  // Dropped, but they must be read: where texts have their own stream, these four come before the
  // menu, and skipping them would put the first one into hv.menu.
  for (int i = 0; i < 4; ++i) x.t();
  x.bl();
  x.bl();
  if (r13_14) x.bs();
  if (before18) hv.current_viewport_handle = x.h();
  hv.dimaso = x.b();
  hv.dimsho = x.b();
  if (r13_14) x.b();
  // The order of the fields is the order in the stream, since the fold in read_into assigns from
  // left to right. Swapping two names swaps their values without any error.
  x.read_into(&Values::b, hv.plinegen, hv.orthomode, hv.regenmode, hv.fillmode, hv.qtextmode, hv.psltscale,
              hv.limcheck);
  if (r13_14) hv.blipmode = x.b();
  if (ge18) x.b();
  hv.usrtimer = x.b();
  hv.skpoly = x.b() ? 1 : 0;
  hv.angdir = x.b() ? 1 : 0;
  hv.splframe = x.b();
  if (r13_14) {
    hv.attreq = x.b();
    hv.attdia = x.b();
  }
  hv.mirrtext = x.b();
  hv.worldview = x.b();
  if (r13_14) x.b();
  hv.tilemode = x.b();
  hv.plimcheck = x.b();
  hv.visretain = x.b();
  if (r13_14) hv.delobj = x.b();
  hv.dispsilh = x.b();
  x.b();
  hv.proxygraphics = x.bs();
  if (r13_14) hv.dragmode = x.bs();
  x.read_into(&Values::bs, hv.treedepth, hv.lunits, hv.luprec, hv.aunits, hv.auprec);
  if (r13_14) hv.osmode = x.bs();
  hv.attmode = x.bs();
  if (r13_14) hv.coords = x.bs();
  hv.pdmode = x.bs();
  if (r13_14) hv.pickstyle = x.bs();
  if (ge18) {
    x.bl();
    x.bl();
    x.bl();
  }
  x.read_into(&Values::bs, hv.useri1, hv.useri2, hv.useri3, hv.useri4, hv.useri5, hv.splinesegs, hv.surfu, hv.surfv,
              hv.surftype, hv.surftab1, hv.surftab2, hv.splinetype, hv.shadedge, hv.shadedif);
  x.bs();
  x.read_into(&Values::bs, hv.maxactvp, hv.isolines, hv.cmljust, hv.textqlty);
  x.read_into(&Values::bd, hv.ltscale, hv.textsize, hv.tracewid, hv.sketchinc, hv.filletrad, hv.thickness, hv.angbase,
              hv.pdsize, hv.plinewid, hv.userr1, hv.userr2, hv.userr3, hv.userr4, hv.userr5, hv.chamfera, hv.chamferb,
              hv.chamferc, hv.chamferd, hv.facetres, hv.cmlscale, hv.celtscale);
  hv.menu = x.t();
  // The stream holds one creation date, and it serves both fields; the update date below is shared
  // in the same way.
  hv.tdcreate = hv.tducreate = x.date();
  hv.tdupdate = hv.tduupdate = x.date();
}

// The timers, the current colour and records, the handle seed, the extents, limits
// and UCS, and the settings that follow them.
void read_header_drawing_settings(Values& x, const HeaderVersions& f, HeaderVariables& hv) {
  HeaderReader& reader = x.hr;
  const bool r13_14 = f.r13_14;
  const bool ge15 = f.ge15;
  const bool ge18 = f.ge18;
  const bool ge21 = f.ge21;
  if (ge18) {
    x.bl();
    x.bl();
    x.bl();
  }
  hv.tdindwg = x.date();
  hv.tdusrtimer = x.date();
  hv.cecolor = x.cmc();
  // The seed is taken from the main stream even when a handle stream exists. Using x.h() here
  // would, from AC1021, give it the current layer's handle and move all later handles up by one.
  hv.handseed = handle_from(reader.main);
  hv.current_layer_handle = x.h();
  hv.current_text_style_handle = x.h();
  hv.current_linetype_handle = x.h();
  if (ge21) hv.current_material_handle = x.h();
  hv.current_dim_style_handle = x.h();
  hv.current_mlstyle_handle = x.h();
  if (ge15) hv.psvpscale = x.bd();
  // Paper space, then model space: base, extents, limits, elevation and the UCS (its
  // record, and from R2000 its orthographic reference and view; the base UCS and the
  // six orthographic origins are passed over).
  auto space = [&](Vector3& base, Vector3& lo, Vector3& hi, Vector2& lim_lo, Vector2& lim_hi, double& elevation,
                   Vector3& org, Vector3& xdir, Vector3& ydir, Handle& ucs, Handle& ortho_ref,
                   std::int16_t& orthoview) {
    for (Vector3* p : {&base, &lo, &hi}) *p = x.bd3();
    lim_lo = x.rd2();
    lim_hi = x.rd2();
    elevation = x.bd();
    for (Vector3* p : {&org, &xdir, &ydir}) *p = x.bd3();
    ucs = x.h();
    // R13 and R14 stop after the UCS record, so the orthographic reference and view keep the
    // values the caller had.
    if (!ge15) return;
    ortho_ref = x.h();
    orthoview = x.bs();
    x.h();
    for (int i = 0; i < 6; ++i) x.bd3();
  };
  space(hv.pinsbase, hv.pextmin, hv.pextmax, hv.plimmin, hv.plimmax, hv.pelevation, hv.pucsorg, hv.pucsxdir,
        hv.pucsydir, hv.pucs_name_handle, hv.pucs_ortho_ref_handle, hv.pucsorthoview);
  space(hv.insbase, hv.extmin, hv.extmax, hv.limmin, hv.limmax, hv.elevation, hv.ucsorg, hv.ucsxdir, hv.ucsydir,
        hv.ucs_name_handle, hv.ucs_ortho_ref_handle, hv.ucsorthoview);
  if (ge15) {
    hv.dimpost = x.t();
    hv.dimapost = x.t();
  }
  // R13 and R14 keep these variables here, several as single bytes; from R2000 they are read in
  // read_header_dimension_variables, partly with other widths. DIMALTD, for one, is a byte here
  // and a short there. The version tests exclude each other, so a variable is not read twice.
  if (r13_14) {
    x.read_into(&Values::b, hv.dimtol, hv.dimlim, hv.dimtih, hv.dimtoh, hv.dimse1, hv.dimse2, hv.dimalt, hv.dimtofl,
                hv.dimsah, hv.dimtix, hv.dimsoxd);
    hv.dimaltd = x.rc();
    hv.dimzin = x.rc();
    hv.dimsd1 = x.b();
    hv.dimsd2 = x.b();
    hv.dimtolj = x.rc();
    hv.dimjust = x.rc();
    hv.dimfit = x.rc();
    hv.dimupt = x.b();
    x.read_into(&Values::rc, hv.dimtzin, hv.dimaltz, hv.dimalttz, hv.dimtad);
    x.bs();
    x.read_into(&Values::bs, hv.dimaunit, hv.dimdec, hv.dimtdec, hv.dimaltu, hv.dimalttd);
    hv.dim_text_style_handle = x.h();
  }
  x.read_into(&Values::bd, hv.dimscale, hv.dimasz, hv.dimexo, hv.dimdli, hv.dimexe, hv.dimrnd, hv.dimdle, hv.dimtp,
              hv.dimtm);
  if (ge21) {
    x.skip_bd(2);
    x.bs();
    // Goes through cmc() rather than a fixed skip, because the colour may bring texts that have to
    // be consumed with it.
    x.cmc();
  }
}

// The dimension variables.
void read_header_dimension_variables(Values& x, const HeaderVersions& f, HeaderVariables& hv) {
  const bool r13_14 = f.r13_14;
  const bool ge15 = f.ge15;
  const bool ge21 = f.ge21;
  const bool ge24 = f.ge24;
  if (ge15) {
    x.read_into(&Values::b, hv.dimtol, hv.dimlim, hv.dimtih, hv.dimtoh, hv.dimse1, hv.dimse2);
    hv.dimtad = x.bs();
    hv.dimzin = x.bs();
    hv.dimazin = x.bs();
  }
  if (ge21) x.bs();
  x.read_into(&Values::bd, hv.dimtxt, hv.dimcen, hv.dimtsz, hv.dimaltf, hv.dimlfac, hv.dimtvp, hv.dimtfac, hv.dimgap);
  if (r13_14) {
    x.read_into(&Values::t, hv.dimpost, hv.dimapost, hv.dimblk, hv.dimblk1, hv.dimblk2);
  }
  if (!ge15) {
    hv.dimclrd = x.cmc();
    hv.dimclre = x.cmc();
    hv.dimclrt = x.cmc();
  }
  if (ge15) {
    hv.dimaltrnd = x.bd();
    hv.dimalt = x.b();
    hv.dimaltd = x.bs();
    x.read_into(&Values::b, hv.dimtofl, hv.dimsah, hv.dimtix, hv.dimsoxd);
    hv.dimclrd = x.cmc();
    hv.dimclre = x.cmc();
    hv.dimclrt = x.cmc();
    x.read_into(&Values::bs, hv.dimadec, hv.dimdec, hv.dimtdec, hv.dimaltu, hv.dimalttd, hv.dimaunit, hv.dimfrac,
                hv.dimlunit);
    // Stored as a short of which the low byte is the character: 44 gives a comma.
    hv.dimdsep = static_cast<char>(x.bs() & 0xFF);
    hv.dimtmove = x.bs();
    hv.dimjust = x.bs();
    hv.dimsd1 = x.b();
    hv.dimsd2 = x.b();
    x.read_into(&Values::bs, hv.dimtolj, hv.dimtzin, hv.dimaltz, hv.dimalttz);
    hv.dimupt = x.b();
    hv.dimfit = x.bs();
  }
  if (ge21) x.b();
  // None of these five is kept. The two texts matter most for what follows: left unread, the first
  // would turn up in hv.hyperlinkbase, the next text of the walk.
  if (ge24) {
    x.b();
    x.bd();
    x.t();
    x.bd();
    x.t();
  }
  if (ge15) {
    hv.dim_text_style_handle = x.h();
    // These four references have no field here, but leaving them unread would hand them to the
    // handles read next.
    for (int i = 0; i < 4; ++i) x.h();
  }
  if (ge21) {
    hv.dim_linetype_handle = x.h();
    hv.dim_ext1_linetype_handle = x.h();
    hv.dim_ext2_linetype_handle = x.h();
  }
  if (ge15) {
    hv.dimlwd = x.bs();
    hv.dimlwe = x.bs();
  }
}

// The table and dictionary handles and the variables after them (none in AC1012).
void read_header_handles_and_tail(Values& x, const HeaderVersions& f, HeaderVariables& hv) {
  const DwgVersion v = f.v;
  const bool ge15 = f.ge15;
  const bool ge18 = f.ge18;
  const bool ge21 = f.ge21;
  const bool ge27 = f.ge27;
  x.read_into(&Values::h, hv.block_record_table_handle, hv.layer_table_handle, hv.text_style_table_handle,
              hv.line_type_table_handle, hv.view_table_handle, hv.ucs_table_handle, hv.vport_table_handle,
              hv.app_id_table_handle, hv.dim_style_table_handle);
  // Versions after AC1015 have no such handle; reading one there would take the group dictionary's
  // and shift the rest.
  if (v <= DwgVersion::AC1015) hv.vx_table_handle = x.h();
  hv.group_dictionary_handle = x.h();
  hv.mlinestyle_dictionary_handle = x.h();
  hv.named_objects_dictionary_handle = x.h();
  if (ge15) {
    x.bs();
    x.bs();
    hv.hyperlinkbase = x.t();
    hv.stylesheet = x.t();
    hv.layout_dictionary_handle = x.h();
    hv.plot_settings_dictionary_handle = x.h();
    hv.plot_styles_dictionary_handle = x.h();
  }
  if (ge18) {
    hv.materials_dictionary_handle = x.h();
    hv.colors_dictionary_handle = x.h();
  }
  if (ge21) hv.visual_styles_dictionary_handle = x.h();
  if (ge27) x.h();
  if (ge15) {
    // Several settings share this long: bits 0-4 the line weight index, 5-6 the end caps, 7-8 the
    // join style, then single switches. For 0x2A0 the index is 0, ENDCAPS is (0x2A0 >> 5) & 3 = 1
    // and JOINSTYLE is (0x2A0 >> 7) & 3 = 1.
    const auto flags = static_cast<std::uint32_t>(x.bl());
    hv.celweight = lineweight_of(flags & 0x1F);
    hv.endcaps = static_cast<std::int16_t>((flags >> 5) & 3);
    hv.joinstyle = static_cast<std::int16_t>((flags >> 7) & 3);
    // This switch and the next are stored inverted, a set bit meaning off: 0x2A0 has bit 9 set and
    // bit 10 clear, so LWDISPLAY is false and XEDIT true. The three below them are stored
    // directly.
    hv.lwdisplay = (flags & (1u << 9)) == 0;
    hv.xedit = (flags & (1u << 10)) == 0;
    hv.extnames = (flags & (1u << 11)) != 0;
    hv.pstylemode = (flags & (1u << 13)) != 0;
    hv.olestartup = (flags & (1u << 14)) != 0;
    hv.insunits = x.bs();
    hv.cepsntype = x.bs();
    // The extra handle is there just for type 3. Reading it for another type, or missing it for
    // this one, would give the paper space block the wrong handle.
    if (hv.cepsntype == 3) x.h();
    hv.fingerprintguid = x.t();
    hv.versionguid = x.t();
  }
  if (ge18) {
    x.read_into(&Values::rc, hv.sortents, hv.indexctl, hv.hidetext, hv.xclipframe, hv.dimassoc, hv.halogap);
    hv.obscolor = x.bs();
    hv.intersectioncolor = x.bs();
    hv.obsltype = x.rc();
    hv.intersectiondisplay = x.rc();
    hv.projectname = x.t();
  }
  x.read_into(&Values::h, hv.paper_space_block_handle, hv.model_space_block_handle, hv.bylayer_linetype_handle,
              hv.byblock_linetype_handle, hv.continuous_linetype_handle);
  if (v == DwgVersion::AC1012) return;
  if (ge21) {
    hv.cameradisplay = x.b();
    x.bl();
    x.bl();
    x.bd();
    hv.stepspersec = x.bd();
    hv.stepsize = x.bd();
    x.bd();
    hv.lenslength = x.bd();
    hv.cameraheight = x.bd();
    // Any non-zero byte switches the history on.
    hv.solidhist = x.rc() != 0 ? 1 : 0;
    const std::uint8_t showhist = x.rc();
    // Held to 0..2; the byte is unsigned, so an upper bound is enough: 5 becomes 2.
    hv.showhist = showhist > 2 ? 2 : showhist;
    x.skip_bd(2);
    x.read_into(&Values::bd, hv.loftang1, hv.loftang2, hv.loftmag1, hv.loftmag2);
    hv.loftparam = x.bs();
    hv.loftnormals = x.rc();
    hv.latitude = x.bd();
    hv.longitude = x.bd();
    hv.northdirection = x.bd();
    hv.timezone = x.bl();
    x.rc();
    x.rc();
    hv.dwfframe = x.rc();
    hv.dgnframe = x.rc();
    x.b();
    x.cmc();
    x.h();
    x.h();
    x.h();
    x.rc();
    hv.shadowplanelocation = x.bd();
  }
  // AutoCAD's drawings from AC1021 on end their main stream with the shadow plane
  // location, where the strings begin; the unnamed values after it are read only
  // where a writer left them before the strings.
  if (ge21 && x.r().remaining() == 0) return;
  // These values go nowhere, yet a stream that ends inside them still stores an error, and
  // read_header_section then rejects the whole header.
  for (int i = 0; i < 4; ++i) x.bs();
  if (ge18) {
    x.bl();
    x.bl();
    x.b();
  }
}

}  // namespace

void read_header_variables(HeaderReader& reader, DwgVersion version, HeaderVariables& hv) {
  Values x{reader, version};
  const DwgVersion v = version;
  const HeaderVersions f{v,
                         v == DwgVersion::AC1012 || v == DwgVersion::AC1014,
                         v < DwgVersion::AC1018,
                         v >= DwgVersion::AC1015,
                         v >= DwgVersion::AC1018,
                         v >= DwgVersion::AC1021,
                         v >= DwgVersion::AC1024,
                         v >= DwgVersion::AC1027};
  // The four calls are one continuous walk: each starts at the bits where the one before stopped,
  // so they can be neither reordered nor left out.
  read_header_modes(x, f, hv);
  read_header_drawing_settings(x, f, hv);
  read_header_dimension_variables(x, f, hv);
  read_header_handles_and_tail(x, f, hv);
}

std::optional<CadError> read_header_section(const std::vector<std::uint8_t>& section, DwgVersion version,
                                            std::uint8_t maintenance, io::dxf::code_page::CodePage code_page,
                                            HeaderVariables& header) {
  auto framed = frame_header_section(section, version, maintenance);
  // A framing error goes back unchanged, so a bad sentinel keeps its own kind; errors from the
  // streams all become Parse errors below.
  if (auto* e = std::get_if<CadError>(&framed)) return *e;
  const HeaderData at = std::get<HeaderData>(framed);
  HeaderReader reader = open_header_reader(section.data() + at.offset, at.size, version, code_page);
  // Starts as a copy of the caller's variables, so those this version lacks keep their values, and
  // a failed read can be dropped without touching header.
  HeaderVariables read = header;
  read_header_variables(reader, version, read);
  // One check after the walk is enough, because the streams keep their first error. It must come
  // before the move, since after a failure the copy holds zeros for values that were never read.
  if (auto error = reader.stored_error()) return header_parse_error(*error);
  header = std::move(read);
  return std::nullopt;
}

}  // namespace dwgforge::io::dwg
