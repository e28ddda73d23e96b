// The R12 writer's entry: the DXF text and its records, the header block with the
// header variables at their fixed places, the section layout and the auxiliary header.
#include "io/dwg/r12/r12_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "io/dwg/dwg_checksums.h"
#include "io/dwg/write_repairs.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/writer/dxf_writer.h"

namespace dwgforge::io::dwg::r12 {
namespace {

namespace cp = io::dxf::code_page;


using S16 = std::array<std::uint8_t, 16>;

// Inverts all 16 bytes, so 0xC4 becomes 0x3B. The end mark of a section is made this way from its
// begin mark, which leaves one table of constants to maintain. The VX table is the exception and
// has its own end constant.
constexpr S16 complement(const S16& s) {
  S16 out{};
  for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(~s[i]);
  return out;
}

constexpr S16 kEntitiesBegin = {0xC4, 0x6E, 0x68, 0x54, 0xF8, 0x6E, 0x33, 0x30,
                                0x63, 0x3E, 0xC1, 0x85, 0x2A, 0xDC, 0x94, 0x01};
constexpr S16 kBlocksBegin = {0x72, 0x2B, 0x7D, 0xEC, 0x3E, 0x8C, 0x88, 0x6C,
                              0x7A, 0x72, 0x0A, 0xFD, 0xC8, 0x6C, 0x84, 0x26};
constexpr S16 kExtrasBegin = {0xD5, 0xF9, 0xD3, 0xBB, 0x0A, 0xA9, 0x69, 0xA6,
                              0xCD, 0x1C, 0x87, 0xC7, 0xEE, 0x80, 0x4B, 0x17};
// Indexed by table slot, in the same order as the record lists, the encoded tables and the header
// descriptors: slot 0 is BLOCK_RECORD, 1 LAYER, 2 STYLE, 3 LTYPE, 7 APPID, 8 DIMSTYLE and 9 VX.
// Reordering the rows would put the wrong marks around a table.
constexpr S16 kTableBegin[10] = {
    {0xDB, 0xEF, 0xB3, 0xF0, 0xC7, 0x3E, 0x6D, 0xA6, 0xC9, 0xB6, 0x24, 0x5C, 0x4C, 0x6F, 0x32, 0xCB},
    {0x0E, 0xC4, 0x64, 0x6F, 0xBB, 0x1D, 0xD3, 0x8B, 0x00, 0x49, 0xC2, 0xEF, 0x18, 0xEA, 0x6F, 0xFB},
    {0xE2, 0x3E, 0xC1, 0x82, 0x43, 0x9F, 0x61, 0x77, 0x50, 0xAB, 0xC7, 0x66, 0x96, 0x00, 0x06, 0x18},
    {0xAC, 0x90, 0x1A, 0xCA, 0x1C, 0xBD, 0x95, 0x15, 0x16, 0x16, 0x4C, 0x14, 0xCE, 0x18, 0x88, 0xAF},
    {0xC1, 0x3C, 0xAA, 0x56, 0x68, 0xF4, 0xB4, 0x1E, 0x4B, 0x74, 0xF4, 0x08, 0x42, 0x4D, 0xBF, 0xA5},
    {0x60, 0x4A, 0xFA, 0x3D, 0x84, 0x90, 0xCC, 0x5B, 0xEF, 0xE7, 0xD6, 0xA5, 0x7F, 0x1E, 0x61, 0xCD},
    {0xF6, 0xED, 0x44, 0x61, 0x2A, 0xDC, 0xE4, 0x7B, 0x4E, 0xB9, 0x2B, 0xBB, 0x66, 0x60, 0x63, 0x8D},
    {0xE1, 0x25, 0xC2, 0x50, 0x36, 0x68, 0x6C, 0x0C, 0x3B, 0xD3, 0x5D, 0x56, 0xC1, 0x79, 0x1C, 0x3A},
    {0xB4, 0x18, 0x3E, 0x42, 0xC9, 0x9F, 0xFF, 0xE5, 0xB6, 0xE2, 0xCB, 0xB3, 0x75, 0xC3, 0xC3, 0xB0},
    {0xE0, 0xCA, 0x36, 0x7C, 0xCE, 0xE7, 0x58, 0x6F, 0x2B, 0x7D, 0x74, 0x55, 0x05, 0xF1, 0x44, 0x7F},
};
// The VX pair is not a complement pair: its end differs in bytes 4 to 9.
constexpr S16 kVxEnd = {0x1F, 0x35, 0xC9, 0x83, 0x11, 0x8A, 0x79, 0x0D, 0x48, 0x28, 0x8B, 0xAA, 0xFA, 0x0E, 0xBB, 0x80};
constexpr S16 kAuxBegin = {0x29, 0x8D, 0xD1, 0x49, 0xA9, 0x73, 0x1F, 0xEA,
                           0x99, 0xDE, 0x32, 0xF9, 0x4D, 0x0A, 0xE0, 0x19};

// Appends the low byte first whatever the host's byte order: 0x1234 goes out as 34 12. put_u32
// builds on it, low half first.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put_u16(out, static_cast<std::uint16_t>(v));
  put_u16(out, static_cast<std::uint16_t>(v >> 16));
}
void put_bytes(std::vector<std::uint8_t>& out, const S16& s) { out.insert(out.end(), s.begin(), s.end()); }

// The header image, walked field by field at a moving position in either
// direction: one list of fields serves writing a document's header and reading a
// drawing's header back.
struct R12HeaderCursor {
  // Starts zeroed, and writing depends on that: the gaps passed over by skip_to and the tail of a
  // short text are not written, so they stay 0.
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kR12HeaderImage, 0);
  // Byte offset of the next field. The transfer methods below use it and move it on by the field's
  // width in both directions, while the set_ and get_ methods take an absolute offset and leave it
  // alone.
  std::size_t position = 0;
  // Used by text() when writing. It has to be set before the header variables are transferred,
  // since several texts lie ahead of the code page number in the image.
  cp::CodePage page{};
  bool reading = false;
  std::optional<cp::CodePage> read_page;  // texts of a drawing read back

  // Neither this nor the getters check the offset against the image size; the fixed layout is what
  // keeps them inside it.
  void set_u16(std::size_t at, std::uint16_t v) {
    image[at] = static_cast<std::uint8_t>(v);
    image[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void set_u32(std::size_t at, std::uint32_t v) {
    set_u16(at, static_cast<std::uint16_t>(v));
    set_u16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }
  std::uint16_t get_u16(std::size_t at) const {
    return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
  }
  std::uint32_t get_u32(std::size_t at) const {
    return get_u16(at) | (static_cast<std::uint32_t>(get_u16(at + 2)) << 16);
  }
  void transfer_u32(std::uint32_t& v) {
    if (reading) {
      v = get_u32(position);
    } else {
      set_u32(position, v);
    }
    position += 4;
  }
  // Ten bytes: three 16-bit words and a 32-bit address. The steps of 10 in the variable list pass
  // over exactly one such descriptor.
  void transfer_table_descriptor(R12TableDescriptor& t) {
    word(t.record_size);
    word(t.record_count);
    word(t.flags);
    transfer_u32(t.address);
  }
  template <typename T>
  void word(T& v) {
    if (reading) {
      // The detour through int16_t extends the sign, so 0xFFFF read into a wider signed field
      // gives -1 and not 65535. A 16-bit unsigned field still gets 0xFFFF back.
      v = static_cast<T>(static_cast<std::int16_t>(get_u16(position)));
    } else {
      set_u16(position, static_cast<std::uint16_t>(v));
    }
    position += 2;
  }
  void flag16(bool& v) {
    if (reading) {
      // A nonzero word of whatever value reads as true, while writing stores 1 or 0, so a flag
      // read as 4 would be written back as 1.
      v = get_u16(position) != 0;
    } else {
      set_u16(position, v ? 1 : 0);
    }
    position += 2;
  }
  template <typename T>
  void byte(T& v) {
    if (reading) {
      v = static_cast<T>(image[position]);
    } else {
      image[position] = static_cast<std::uint8_t>(v);
    }
    ++position;
  }
  void flag8(bool& v) {
    if (reading) {
      v = image[position] != 0;
    } else {
      image[position] = v ? 1 : 0;
    }
    ++position;
  }
  void real(double& v) {
    if (reading) {
      // Copied bytewise because fields are packed without alignment; dimscale, for one, starts at
      // the odd offset 419.
      std::memcpy(&v, image.data() + position, 8);
    } else {
      std::memcpy(image.data() + position, &v, 8);
    }
    position += 8;
  }
  void point3(Vector3& p) {
    real(p.x);
    real(p.y);
    real(p.z);
  }
  void point2(Vector2& p) {
    real(p.x);
    real(p.y);
  }
  // A text fills a fixed slot of n bytes, and the position moves by n however long the text is.
  // Reading stops at the first zero byte or at the slot's end, so a slot without a terminator is
  // still read within its bounds.
  void text(std::string& s, std::size_t n) {
    if (reading) {
      std::size_t len = 0;
      while (len < n && image[position + len] != 0) ++len;
      const std::string raw = decode_r12_bytes(
          read_page, std::string_view(reinterpret_cast<const char*>(image.data() + position), len));
      // The bytes are decoded with the drawing's code page first, then the multibyte escapes and
      // last the Unicode escapes are resolved, since both kinds of escape are spelled out in the
      // decoded text.
      s = cp::decode_unicode_escapes(cp::decode_mbcs_escapes(raw));
    } else {
      const std::string bytes = cp::encode_text(s, page);
      // At most n - 1 bytes are copied, so the last byte of the slot stays zero as terminator: a
      // menu name, with n = 15, keeps up to 14 bytes.
      std::memcpy(image.data() + position, bytes.data(), std::min(bytes.size(), n - 1));
    }
    position += n;
  }
  // Stored as a signed 16-bit colour index. Writing goes through to_aci(), so the image holds an
  // index whatever form the colour has in the document.
  void color(Color& c) {
    if (!reading) {
      set_u16(position, static_cast<std::uint16_t>(c.to_aci()));
      position += 2;
      return;
    }
    c = Color::from_aci(static_cast<std::int16_t>(get_u16(position)));
    position += 2;
  }
  // A Julian day number and the milliseconds of the day.
  void date(double& x) {
    if (reading) {
      x = static_cast<double>(get_u32(position)) + static_cast<double>(get_u32(position + 4)) / 86400000.0;
      position += 8;
      return;
    }
    // Each part limited to the unsigned 32-bit range; a part that is not a number is 0.
    auto limited = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 4294967295.0); };
    // For 2451545.25 the day is 2451545 and the rest is 0.25 * 86400000 = 21600000 ms. A negative
    // date ends as 0 in both parts, because limited() clamps below at 0; the clamp also keeps the
    // conversions to uint32_t defined.
    const double day = limited(std::floor(x));
    const double ms = limited(std::round((x - std::trunc(x)) * 86400000.0));
    set_u32(position, static_cast<std::uint32_t>(day));
    set_u32(position + 4, static_cast<std::uint32_t>(ms));
    position += 8;
    // Gives the caller the value as stored, rounded to a millisecond and clamped, the same sum
    // that reading the two parts would yield.
    x = day + ms / 86400000.0;
  }
  void skip_to(std::size_t at) { position = at; }

  std::optional<CadError> transfer_header_variables(HeaderVariables& h, std::array<std::uint16_t, 5>& words,
                                                    std::uint16_t count);
};

// Runs the one ordered list of fields for both directions. Order and widths are the file layout,
// so a field can't be moved or resized without shifting those after it up to the next skip_to.
// When writing, h is changed too (osmode, skpoly, the dates, the code page name), so callers pass
// a copy. The five words are header values without a variable of their own, handed through as they
// are.
std::optional<CadError> R12HeaderCursor::transfer_header_variables(HeaderVariables& h,
                                                                  std::array<std::uint16_t, 5>& words,
                                                                  std::uint16_t count) {
  // The six section values end at 20 + 6 * 4 = 44, and the 50 bytes from there to 94 are left
  // untouched here, room for five table descriptors of 10 bytes.
  position = 94;
  point3(h.insbase);
  flag16(h.plinegen);
  point3(h.extmin);
  point3(h.extmax);
  point2(h.limmin);
  point2(h.limmax);
  skip_to(296);
  flag16(h.orthomode);
  flag16(h.regenmode);
  flag16(h.fillmode);
  flag16(h.qtextmode);
  word(h.dragmode);
  real(h.ltscale);
  real(h.textsize);
  real(h.tracewid);
  word(words[0]);
  skip_to(342);
  flag16(h.psltscale);
  word(h.treedepth);
  skip_to(356);
  word(h.lunits);
  word(h.luprec);
  skip_to(378);
  real(h.sketchinc);
  real(h.filletrad);
  word(h.aunits);
  word(h.auprec);
  word(words[1]);
  // Keeps the low 16 bits, the part the field can hold, so that h agrees with what is stored.
  if (!reading) h.osmode &= 0xFFFF;
  word(h.osmode);
  word(h.attmode);
  text(h.menu, 15);
  for (double* v : {&h.dimscale, &h.dimasz, &h.dimexo, &h.dimdli, &h.dimexe, &h.dimtp, &h.dimtm, &h.dimtxt,
                    &h.dimcen, &h.dimtsz}) {
    real(*v);
  }
  flag8(h.dimtol);
  flag8(h.dimlim);
  flag8(h.dimtih);
  flag8(h.dimtoh);
  flag8(h.dimse1);
  flag8(h.dimse2);
  byte(h.dimtad);
  flag8(h.limcheck);
  skip_to(553);
  real(h.elevation);
  real(h.thickness);
  skip_to(739);
  flag16(h.blipmode);
  byte(h.dimzin);
  real(h.dimrnd);
  real(h.dimdle);
  text(h.dimblk, 33);
  skip_to(793);
  word(h.coords);
  color(h.cecolor);
  word(words[2]);
  date(h.tdcreate);
  date(h.tdupdate);
  date(h.tdindwg);
  date(h.tdusrtimer);
  flag16(h.usrtimer);
  skip_to(835);
  // The field is written as a plain 0 or 1; other nonzero values become 1. Reading keeps the
  // number found.
  if (!reading) h.skpoly = h.skpoly != 0 ? 1 : 0;
  word(h.skpoly);
  skip_to(851);
  real(h.angbase);
  word(h.angdir);
  word(h.pdmode);
  real(h.pdsize);
  real(h.plinewid);
  for (std::int16_t* v : {&h.useri1, &h.useri2, &h.useri3, &h.useri4, &h.useri5}) word(*v);
  for (double* v : {&h.userr1, &h.userr2, &h.userr3, &h.userr4, &h.userr5}) real(*v);
  flag8(h.dimalt);
  byte(h.dimaltd);
  flag8(h.dimaso);
  flag8(h.dimsho);
  text(h.dimpost, 16);
  text(h.dimapost, 16);
  real(h.dimaltf);
  real(h.dimlfac);
  word(h.splinesegs);
  flag16(h.splframe);
  flag16(h.attreq);
  flag16(h.attdia);
  real(h.chamfera);
  real(h.chamferb);
  flag16(h.mirrtext);
  // Guards the widths of the fields since the last skip_to, which was to 851: one word too many
  // there would give 1009 here. A mistake ahead of that skip_to is hidden by it, so an edit
  // further up needs its offsets added up by hand.
  if (position != 1007) return invalid("AC1009 header layout error at " + std::to_string(position));
  position += 10;  // UCS table record
  // Lies at offset 1017, the place read_r12_header_fields looks at ahead of time to decode the
  // texts.
  std::uint16_t page_number = reading ? 0 : cp::number_from_name(h.dwgcodepage);
  word(page_number);
  if (reading) {
    // Numbers 1 to 44 are turned into their names; 0 or a number above 44 falls back to ANSI_1252,
    // so the name is set even for a damaged field.
    h.dwgcodepage = std::string(page_number >= 1 && page_number <= 44 ? cp::canonical_name(page_number) : "ANSI_1252");
  } else {
    h.dwgcodepage = std::string(cp::canonical_name(page_number));
    page = cp::code_page_from_number(page_number);
  }
  point3(h.ucsorg);
  point3(h.ucsxdir);
  point3(h.ucsydir);
  skip_to(1115);
  real(h.lenslength);
  real(h.viewtwist);
  skip_to(1149);
  flag8(h.dimtofl);
  text(h.dimblk1, 33);
  text(h.dimblk2, 33);
  flag8(h.dimsah);
  flag8(h.dimtix);
  flag8(h.dimsoxd);
  real(h.dimtvp);
  skip_to(1260);
  // A local stands in for the field: writing stores 1, and reading takes the value in and drops
  // it, just to move past the word.
  std::uint16_t one = 1;  // the handles switch
  word(one);
  // $HANDSEED, most significant byte first.
  if (reading) {
    // Cleared first because the loop shifts bytes in from the right. Unlike the other integers of
    // the header this one is stored high byte first: a seed of 0x1A is seven zero bytes followed
    // by 1A.
    h.handseed = 0;
    for (int i = 0; i < 8; ++i) h.handseed = (h.handseed << 8) | image[position++];
  } else {
    for (int i = 7; i >= 0; --i) image[position++] = static_cast<std::uint8_t>(h.handseed >> (8 * i));
  }
  word(h.surfu);
  word(h.surfv);
  word(h.surftype);
  word(h.surftab1);
  word(h.surftab2);
  // Checks the run that started at 1260: the switch word (2), the seed (8) and five words (10)
  // make 20 bytes.
  if (position != 1280) return invalid("AC1009 VPORT layout error at " + std::to_string(position));
  position += 10;  // VPORT table record
  skip_to(1292);
  word(h.splinetype);
  skip_to(1296);
  word(words[3]);
  position += 10;  // APPID table record
  flag16(h.worldview);
  skip_to(1329);  // DIMSTYLE table record at 1314
  color(h.dimclrd);
  color(h.dimclre);
  color(h.dimclrt);
  word(h.shadedge);
  word(h.shadedif);
  skip_to(1503);
  real(h.dimtfac);
  point3(h.pucsorg);
  point3(h.pucsxdir);
  point3(h.pucsydir);
  word(words[4]);
  flag16(h.tilemode);
  flag16(h.plimcheck);
  skip_to(1591);
  point3(h.pextmin);
  point3(h.pextmax);
  point2(h.plimmin);
  point2(h.plimmax);
  point3(h.pinsbase);
  // The run since 1591 is three 3D points and a further two 2D points, 3 * 24 + 2 * 16 = 104
  // bytes, which ends at 1695.
  if (position != 1695) return invalid("AC1009 VX layout error at " + std::to_string(position));
  position += 10;  // VX table record
  word(h.maxactvp);
  real(h.dimgap);
  real(h.pelevation);
  // A header with a count below 205 ends before this field, so h.visretain keeps the value it came
  // in with. The writer passes 205 and therefore stores it.
  if (count >= 205) flag16(h.visretain);
  return std::nullopt;
}

// Takes 64 bits so that sums of offsets can be formed without wrapping and tested before they are
// narrowed.
bool fits32(std::uint64_t v) { return v <= 0xFFFFFFFFull; }

}  // namespace

// The caller must supply kR12HeaderImage readable bytes; neither the length nor the version string
// is checked here. The section values go to out as stored, so blocks_size still carries the mark
// bit that write_r12_header sets in it.
std::optional<CadError> read_r12_header_fields(const std::uint8_t* image, std::uint16_t count, R12FileHeader& out) {
  R12HeaderCursor c;
  c.reading = true;
  std::memcpy(c.image.data(), image, kR12HeaderImage);
  // Fetched before the walk because the menu name and the dimension texts come earlier in the
  // image than the code page number they are encoded with.
  c.read_page = cp::code_page_from_number(c.get_u16(1017));
  c.position = 20;
  for (std::uint32_t* v : {&out.entities_start, &out.entities_end, &out.blocks_start, &out.blocks_size,
                           &out.extras_start, &out.extras_size})
    c.transfer_u32(*v);
  for (std::size_t i = 0; i < 10; ++i) {
    c.position = kR12TableDescriptorAt[i];
    c.transfer_table_descriptor(out.tables[i]);
  }
  return c.transfer_header_variables(out.header, out.aux_values, count);
}

// --- sentinels ------------------------------------------------------------------------

const R12Sentinel& r12_section_sentinel(std::size_t section) {
  // Section 0 is entities, 1 blocks and 2 extras. The index is not checked, so it must be below 3.
  static const R12Sentinel s[3] = {{kEntitiesBegin, complement(kEntitiesBegin)},
                                   {kBlocksBegin, complement(kBlocksBegin)},
                                   {kExtrasBegin, complement(kExtrasBegin)}};
  return s[section];
}

const R12Sentinel& r12_table_sentinel(std::size_t table) {
  static const auto s = [] {
    std::array<R12Sentinel, 10> out{};
    for (std::size_t i = 0; i < 10; ++i) out[i] = {kTableBegin[i], complement(kTableBegin[i])};
    // Replaces the complement made in the loop, which would not match the end mark of the VX
    // table.
    out[9].end = kVxEnd;
    return out;
  }();
  return s[table];
}

const R12Sentinel& r12_aux_sentinel() {
  static const R12Sentinel s{kAuxBegin, complement(kAuxBegin)};
  return s;
}

// --- records of the DXF text ----------------------------------------------------------

std::variant<std::string, CadError> write_dxf_to_memory(const CadDocument& document,
                                                        std::map<std::string, std::uint64_t>* skipped) {
  // Records renamed in place take fitting keys first, and the names that referred to
  // them the former way follow, on a copy; the document itself is never changed. The
  // DXF writer reserves its own buffer.
  io::dxf::DxfWriteOptions options;
  options.skipped = skipped;
  // The copy costs as much as the document, so it is made just for a document whose table keys and
  // record names disagree.
  if (has_mismatched_table_keys(document)) {
    CadDocument prepared = document;
    prepare_document_for_write(prepared);
    return io::dxf::write_dxf_bytes(prepared, options);
  }
  return io::dxf::write_dxf_bytes(document, options);
}

// Closes the record being collected and files it by section. With nothing open it does nothing,
// and the reset afterwards keeps the same record from being filed twice, so it can be called at
// each possible end of a record.
void push_section_record(std::optional<DxfRecord>& open, std::vector<DxfRecord>& entities,
                         std::vector<DxfRecord>& blocks) {
  if (!open) return;
  if (open->section == "BLOCKS") {
    blocks.push_back(std::move(*open));
  } else {
    entities.push_back(std::move(*open));
  }
  open.reset();
}

// Splits DXF text into records, one for each 0 group inside BLOCKS and ENTITIES, with the groups
// that follow it. The pairs 0/SECTION, 2/ENTITIES, 0/LINE, 8/WALL, 0/ENDSEC give a single LINE
// record holding group 8. Other sections are passed over. The records own their strings, so they
// outlive the text.
SectionRecords read_dxf_section_records(std::string_view bytes, std::string_view code_page_name) {
  const std::optional<cp::CodePage> page = cp::code_page_from_name(code_page_name);
  std::string decoded;
  std::string_view text = bytes;
  // With an unknown code page name the bytes are taken as they are. Otherwise text refers to
  // decoded, which is why that string is declared outside this block.
  if (page) {
    decoded = cp::decode_bytes(*page, bytes).text;
    text = decoded;
  }
  SectionRecords out;
  std::optional<DxfRecord> open;
  std::string section;  // empty: outside BLOCKS and ENTITIES
  bool naming = false;  // the previous pair was 0/SECTION
  std::size_t at = 0;
  auto next_line = [&](std::string_view& line) {
    if (at >= text.size()) return false;
    const std::size_t nl = text.find('\n', at);
    // A last line without a line end still counts, and a line end at the very end of the text does
    // not open another, empty line.
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    line = io::dxf::str_trim(text.substr(at, end - at));
    at = nl == std::string_view::npos ? text.size() : nl + 1;
    return true;
  };
  std::string_view code_line, value;
  // Lines are taken in pairs, code then value; a code line left over at the end has no value and
  // is dropped.
  while (next_line(code_line) && next_line(value)) {
    const auto parsed = io::dxf::parse_decimal(code_line, 32);
    // A code line that is not a number becomes -1, which matches none of the tests below, so the
    // pair cannot start or end a record or a section.
    const std::int32_t code = parsed ? static_cast<std::int32_t>(*parsed) : -1;
    if (naming) {
      naming = false;
      if (code == 2 && (ascii_iequal(value, "BLOCKS") || ascii_iequal(value, "ENTITIES"))) {
        section = ascii_iequal(value, "BLOCKS") ? "BLOCKS" : "ENTITIES";
        continue;
      }
      // The pair after 0/SECTION did not name a wanted section. It is not skipped here but goes on
      // through the tests below, so a 0/SECTION in this place is still recognised.
      section.clear();
    }
    if (code == 0 && ascii_iequal(value, "SECTION")) {
      // Files the last record even when the ENDSEC before this section is absent.
      push_section_record(open, out.entities, out.blocks);
      naming = true;
      section.clear();
      continue;
    }
    if (code == 0 && ascii_iequal(value, "ENDSEC")) {
      push_section_record(open, out.entities, out.blocks);
      section.clear();
      continue;
    }
    if (section.empty()) continue;
    if (code == 0) {
      push_section_record(open, out.entities, out.blocks);
      open = DxfRecord{std::string(value), section, {}};
      continue;
    }
    // The DXF text holds line ends, tabs and carets in caret notation; the record keeps
    // them as the drawing has them, as a DXF reader of the text would read them.
    if (open) open->groups.push_back({code, io::dxf::caret_unescaped(std::string(value))});
  }
  // Text that stops without ENDSEC leaves its last record open; it is filed here.
  push_section_record(open, out.entities, out.blocks);
  return out;
}

// --- group readers ----------------------------------------------------------------------

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Returns the first match when a code is repeated, or null. The pointer leads into the vector and
// is lost when the vector changes.
const DxfGroup* first_group(const std::vector<DxfGroup>& groups, std::int32_t code) {
  for (const DxfGroup& g : groups) {
    if (g.code == code) return &g;
  }
  return nullptr;
}

// The fallback serves two cases, a code that is absent and a value that does not parse; a caller
// cannot tell them apart.
std::int32_t group_int(const std::vector<DxfGroup>& groups, std::int32_t code, std::int32_t fallback) {
  const DxfGroup* g = first_group(groups, code);
  if (g == nullptr) return fallback;
  const auto v = io::dxf::parse_decimal(io::dxf::str_trim(g->value), 32);
  return v ? static_cast<std::int32_t>(*v) : fallback;
}

// Empty for an absent code, for callers that must tell that from a value of 0; group_real wraps it
// for those that have a default.
std::optional<double> group_real_value(const std::vector<DxfGroup>& groups, std::int32_t code) {
  const DxfGroup* g = first_group(groups, code);
  if (g == nullptr) return std::nullopt;
  return io::dxf::parse_real(io::dxf::str_trim(g->value));
}

double group_real(const std::vector<DxfGroup>& groups, std::int32_t code, double fallback) {
  return group_real_value(groups, code).value_or(fallback);
}

// --- table names ---------------------------------------------------------------------------

TableNames with_defaults(TableNames names) {
  ensure_r12_table_name_defaults(names);
  return names;
}

// Names keep the document's order, with the defaults ensured afterwards. Both the entity sections
// and the table records take their names from here, so the two agree on names and order; a change
// made for one of them alone would break that.
TableNames collect_table_names(const CadDocument& d) {
  TableNames n;
  for (const auto& e : d.layers) n.layers.push_back(e.record.name);
  for (const auto& e : d.line_types) n.linetypes.push_back(e.record.name);
  for (const auto& e : d.text_styles) n.text_styles.push_back(e.record.name);
  for (const auto& e : d.block_records) n.blocks.push_back(e.record.name);
  for (const auto& e : d.dim_styles) n.dim_styles.push_back(e.record.name);
  for (const auto& e : d.app_ids) n.app_ids.push_back(e.record.name);
  return with_defaults(std::move(n));
}

namespace {

// A layer keeps its colour (negative when switched off), its line type when the line
// type table holds it, and its frozen and locked bits; a layer the document lacks
// (a default name) is on colour 7 with CONTINUOUS.
void layer_groups(const CadDocument& document, const TableNames& names, const std::string& name,
                  std::vector<DxfGroup>& groups) {
  // By its own name: a record renamed in place keeps its former key.
  const LayerRecord* layer = nullptr;
  for (const auto& e : document.layers) {
    if (e.record.name == name) {
      layer = &e.record;
      break;
    }
  }
  std::string linetype = "CONTINUOUS";
  std::int32_t color = 7;
  std::int32_t flags = 0;
  if (layer != nullptr) {
    const std::int16_t aci = layer->color.to_aci();
    // An index outside 1 to 255, such as 0 or 256, is no colour of its own for a layer and becomes
    // 7. The sign is applied after this test: a red layer switched off is written as -1.
    color = aci >= 1 && aci <= 255 ? aci : 7;
    if (layer->off) color = -color;
    // Keeps the three lowest bits, so flags of 0x44 are written as 4. With none of them set, group
    // 70 is left out below.
    flags = layer->flags & 0x07;
    for (const std::string& known : names.linetypes) {
      // The comparison ignores case, but the layer's own spelling is kept. Without a match the
      // line type stays CONTINUOUS, so a layer never names a line type missing from the table.
      if (ascii_iequal(known, layer->linetype)) linetype = layer->linetype;
    }
  }
  if (flags != 0) groups.push_back({70, std::to_string(flags)});
  groups.push_back({6, linetype});
  groups.push_back({62, std::to_string(color)});
}

}  // namespace

// Fills six of the ten slots. Slots 4, 5, 6 and 9 stay empty, which later means no bytes in the
// table area and a zero descriptor in the header.
TableRecordLists build_r12_table_records(const CadDocument& document) {
  const TableNames n = collect_table_names(document);
  TableRecordLists lists;
  auto fill = [&](std::size_t table, const char* kind, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      DxfRecord r{kind, {}, {{2, name}}};
      // Layers alone get more than their name, so a document's text style, for example, comes out
      // with group 2 and nothing else.
      if (table == 1) layer_groups(document, n, name, r.groups);
      lists[table].push_back(std::move(r));
    }
  };
  fill(0, "BLOCK_RECORD", n.blocks);
  fill(1, "LAYER", n.layers);
  fill(2, "STYLE", n.text_styles);
  fill(3, "LTYPE", n.linetypes);
  fill(7, "APPID", n.app_ids);
  fill(8, "DIMSTYLE", n.dim_styles);
  return lists;
}

// Returns one entry per slot, empty lists included, because the caller pairs the result with the
// lists by index. The line type names are passed along for the layer records that refer to them.
// The first table that fails ends the work with its error.
std::variant<std::vector<EncodedTable>, CadError> encode_r12_tables(const TableRecordLists& lists,
                                                                    std::string_view code_page_name) {
  const TableNames names = collect_r12_table_names(lists);
  std::vector<EncodedTable> out;
  out.reserve(10);
  for (std::size_t t = 0; t < 10; ++t) {
    auto r = encode_r12_table(kR12Tables[t], lists[t], names.linetypes, code_page_name);
    if (auto* e = std::get_if<CadError>(&r)) return *e;
    out.push_back(std::move(std::get<EncodedTable>(r)));
  }
  if (out.size() != 10) return invalid("AC1009 table array length mismatch");
  return out;
}

// --- header and auxiliary header --------------------------------------------------------------

std::variant<std::vector<std::uint8_t>, CadError> write_r12_header(const CadDocument& document,
                                                                   const SectionAddresses& sections,
                                                                   const TableRecords& tables,
                                                                   const std::array<std::uint16_t, 5>& words,
                                                                   std::uint8_t maintenance_version) {
  R12HeaderCursor c;
  // Set ahead of transfer_header_variables, which sets the page itself only on reaching the number
  // at 1017, after the first texts have been encoded.
  c.page = cp::code_page_from_number(cp::number_from_name(document.header.dwgcodepage));
  std::memcpy(c.image.data(), "AC1009", 6);
  c.image[11] = maintenance_version;
  c.image[12] = 1;
  c.image[13] = 3;
  c.image[15] = 5;
  // The count stored here and the one passed to transfer_header_variables below must agree: a
  // reader decides by it whether the last field, visretain, is present.
  c.set_u16(17, 205);
  c.set_u32(20, sections[0]);
  c.set_u32(24, sections[1]);
  c.set_u32(28, sections[2]);
  // The block size shares its 32 bits with the mark, so it has to stay below kR12BlockSectionMark;
  // write_r12_document checks that before calling.
  c.set_u32(32, sections[3] | kR12BlockSectionMark);
  c.set_u32(36, sections[4]);
  // The top bit is set over the size of the extras, so the empty section that write_r12_document
  // passes is stored as 0x80000000.
  c.set_u32(40, sections[5] | 0x80000000u);
  for (std::size_t i = 0; i < 10; ++i) {
    c.position = kR12TableDescriptorAt[i];
    // A copy, since the cursor takes a reference it can also write through; the header variables
    // and words are copied for the same reason.
    R12TableDescriptor t = tables[i];
    c.transfer_table_descriptor(t);
  }
  HeaderVariables copy = document.header;
  std::array<std::uint16_t, 5> word_copy = words;
  if (auto e = c.transfer_header_variables(copy, word_copy, 205)) return *e;
  std::vector<std::uint8_t> out = std::move(c.image);
  out.reserve(kR12HeaderBlock);
  // The checksum covers the image alone and must be taken before anything is appended. The begin
  // mark of the entities then closes the header block, so entity records start right at
  // kR12HeaderBlock.
  put_u16(out, crc16_dwg(out.data(), kR12HeaderImage, kCrcSeed));
  put_bytes(out, kEntitiesBegin);
  return out;
}

// Repeats the section addresses, the handle seed and the table descriptors in a block of its own
// at the end of the file. Size and order are fixed: a mark of 16 bytes, a body with its checksum
// of 138 and the closing mark of 16, 170 bytes in all.
std::vector<std::uint8_t> write_r12_aux_header(const SectionAddresses& sections, const TableRecords& tables,
                                               std::uint64_t handle_seed, std::uint32_t own_offset) {
  // One number for each table slot, in slot order. They are not the slot index plus one
  // throughout: 4 is left out, so slot 3, LTYPE, has 5.
  static constexpr std::uint16_t kIds[10] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11};
  std::vector<std::uint8_t> out;
  out.reserve(kR12AuxHeader);
  put_bytes(out, kAuxBegin);
  put_u16(out, 16);
  put_u16(out, 138);
  put_u32(out, sections[0]);
  put_u32(out, sections[1]);
  put_u32(out, sections[2]);
  // Index 4, the start of the extras, follows index 2 on purpose: this block holds addresses, and
  // index 3 is the size of the blocks.
  put_u32(out, sections[4]);
  put_u16(out, 1);
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(handle_seed >> (8 * i)));
  put_u16(out, 10);
  for (std::size_t i = 0; i < 10; ++i) {
    // Ten bytes per table, like a header descriptor, but the number takes the place of the flags
    // and comes first.
    put_u16(out, kIds[i]);
    put_u16(out, tables[i].record_size);
    put_u16(out, tables[i].record_count);
    put_u32(out, tables[i].address);
  }
  put_u32(out, own_offset);
  // The body from offset 16 is 2 + 2 + 16 + 2 + 8 + 2 + 100 + 4 = 136 bytes, and 138 with this
  // checksum, the number stored near its start. A field added above changes both figures.
  put_u16(out, crc16_dwg(out.data() + 16, 136, kCrcSeed));
  put_bytes(out, complement(kAuxBegin));
  return out;
}

// --- the whole file ---------------------------------------------------------------------------------

std::variant<std::vector<std::uint8_t>, CadError> write_r12_document(const CadDocument& document,
                                                                     std::map<std::string, std::uint64_t>* skipped) {
  auto text = write_dxf_to_memory(document, skipped);
  if (auto* e = std::get_if<CadError>(&text)) return *e;
  const std::string& page_name = document.header.dwgcodepage;
  SectionRecords records = read_dxf_section_records(std::get<std::string>(text), page_name);
  records.entities = expand_lightweight_polylines(std::move(records.entities));
  records.blocks = expand_lightweight_polylines(std::move(records.blocks));
  // Releases the DXF text before the sections are built; the records hold copies of what they need
  // from it.
  text = std::string();
  const TableNames names = collect_table_names(document);

  // Receives the file offset of its first byte, because addresses inside the section count from
  // the start of the file.
  auto entities = write_r12_entity_section(records.entities, names, kR12HeaderBlock, page_name);
  if (auto* e = std::get_if<CadError>(&entities)) return *e;
  const auto& ent = std::get<std::vector<std::uint8_t>>(entities);
  const std::uint64_t E = ent.size();
  if (!fits32(kR12HeaderBlock + E) || !fits32(1775 + E)) return invalid("AC1009 entity section exceeds 32-bit offsets");
  // The entities' end mark and the blocks' begin mark, 32 bytes, lie between the last entity and
  // the first block record. With E = 100 the entities end at 1843 and B is 1875.
  const std::uint64_t B = 1775 + E;

  // A record of the block section is addressed as the block table addresses it: by
  // its offset in the section, marked with bit 30 (a closing SEQEND names its polyline
  // or insert so), as in the files R12 writes; the entity section's by file offset.
  auto blocks = write_r12_entity_section(records.blocks, names, kR12BlockSectionMark, page_name);
  if (auto* e = std::get_if<CadError>(&blocks)) return *e;
  const auto& blk = std::get<std::vector<std::uint8_t>>(blocks);
  const std::uint64_t K = blk.size();
  // The second test keeps bit 30 free: a section of that size would run into the mark that is
  // combined with its size and offsets.
  if (!fits32(B + K + 32) || K >= kR12BlockSectionMark) return invalid("AC1009 block section exceeds 32-bit offsets");
  records = {};

  const TableRecordLists lists = build_r12_table_records(document);
  auto encoded = encode_r12_tables(lists, page_name);
  if (auto* e = std::get_if<CadError>(&encoded)) return *e;
  const auto& tables = std::get<std::vector<EncodedTable>>(encoded);

  // Three marks follow the block records: the end of the blocks and the begin and end of the empty
  // extras. With B = 1875 and K = 50 the extras start at 1957 and the tables at 1973.
  const std::uint64_t T = B + K + 48;
  if (!fits32(T)) return invalid("AC1009 table section exceeds 32-bit offsets");
  TableRecords table_records{};
  std::vector<std::uint8_t> table_area;
  std::uint64_t offset = T;
  for (std::size_t t = 0; t < 10; ++t) {
    // An empty table takes no room and no marks; its descriptor stays all zero and the offset does
    // not move.
    if (tables[t].bytes.empty()) continue;
    // The descriptor points at the first record, past the begin mark. A table of 200 bytes at
    // offset 1973 has the address 1989, and the next table begins at 2205.
    const std::uint64_t first = offset + 16;
    const std::uint64_t after = first + tables[t].bytes.size() + 16;
    if (!fits32(after)) return invalid("AC1009 table section exceeds 32-bit offsets");
    table_records[t] = {tables[t].entry_size, static_cast<std::uint16_t>(lists[t].size()), 0,
                        static_cast<std::uint32_t>(first)};
    put_bytes(table_area, r12_table_sentinel(t).begin);
    table_area.insert(table_area.end(), tables[t].bytes.begin(), tables[t].bytes.end());
    put_bytes(table_area, r12_table_sentinel(t).end);
    offset = after;
  }
  // The place just after the last table, where the auxiliary header goes. It is also stored inside
  // that header, so it must equal the image size at the moment the header is appended.
  const auto A = static_cast<std::uint32_t>(offset);

  // Start and end of the entities, start and size of the blocks, start and size of the extras. The
  // second value is an end and not a size, unlike the fourth and sixth.
  const SectionAddresses sections = {static_cast<std::uint32_t>(kR12HeaderBlock),
                                     static_cast<std::uint32_t>(kR12HeaderBlock + E),
                                     static_cast<std::uint32_t>(B),
                                     static_cast<std::uint32_t>(K),
                                     static_cast<std::uint32_t>(B + K + 32),
                                     0};
  auto header = write_r12_header(document, sections, table_records, {0, 0, 0, 0, 0}, document.maintenance_version);
  if (auto* e = std::get_if<CadError>(&header)) return *e;

  std::vector<std::uint8_t> image;
  image.reserve(static_cast<std::size_t>(offset) + kR12AuxHeader);
  const auto& head = std::get<std::vector<std::uint8_t>>(header);
  // The order of the pieces from here on must follow the addresses computed above. They are
  // already stored in the header and the tables, so a piece added, dropped or moved here needs the
  // same change in B, T and the section list.
  image.insert(image.end(), head.begin(), head.end());
  image.insert(image.end(), ent.begin(), ent.end());
  put_bytes(image, complement(kEntitiesBegin));
  put_bytes(image, kBlocksBegin);
  image.insert(image.end(), blk.begin(), blk.end());
  put_bytes(image, complement(kBlocksBegin));
  put_bytes(image, kExtrasBegin);
  put_bytes(image, complement(kExtrasBegin));
  image.insert(image.end(), table_area.begin(), table_area.end());
  const auto aux = write_r12_aux_header(sections, table_records, document.header.handseed, A);
  image.insert(image.end(), aux.begin(), aux.end());
  return image;
}

}  // namespace dwgforge::io::dwg::r12
