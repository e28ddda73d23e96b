#include "io/dwg/dwg_writer.h"

#include "io/dwg/objects_writer.h"
#include "io/dxf/writer/assoc_object_writer.h"

namespace dwgforge::io::dwg {
namespace dwg_out {

constexpr std::uint8_t kHeaderStart[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                           0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
constexpr std::uint8_t kHeaderEnd[16] = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                                         0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
constexpr std::uint8_t kClassesStart[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                            0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
constexpr std::uint8_t kClassesEnd[16] = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                          0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};
constexpr std::uint8_t kFileHeaderEnd[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                             0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};

// --- sections ------------------------------------------------------------------

// The maintenance version the files written here record for each version.
std::uint8_t container_maintenance(DwgVersion v) {
  switch (v) {
    case DwgVersion::AC1021: return 25;
    case DwgVersion::AC1024: return 30;
    case DwgVersion::AC1027: return 29;
    case DwgVersion::AC1032: return 4;
    default: return 0;
  }
}

std::vector<std::uint8_t> wrap(const std::uint8_t* start, const std::uint8_t* end, std::vector<std::uint8_t> data,
                               DwgVersion version) {
  std::vector<std::uint8_t> out(start, start + 16);
  std::vector<std::uint8_t> body;
  push32(body, static_cast<std::uint32_t>(data.size()));
  // A zero word follows the size from AC1032 on, and in AC1024 and AC1027 files of
  // maintenance version 4 or more (as those written here are).
  if (version >= DwgVersion::AC1032 || (version >= DwgVersion::AC1024 && container_maintenance(version) >= 4)) {
    push32(body, 0);
  }
  body.insert(body.end(), data.begin(), data.end());
  const std::uint16_t crc = crc16_dwg(body.data(), body.size());
  out.insert(out.end(), body.begin(), body.end());
  push16(out, crc);
  out.insert(out.end(), end, end + 16);
  if (version >= DwgVersion::AC1018) out.insert(out.end(), 8, 0);
  return out;
}

std::vector<std::uint8_t> write_header_section(const CadDocument& doc, const ObjectsWriter& w, DwgVersion v, CodePage page) {
  const HeaderVariables& h = doc.header;
  // From AC1021 on the texts and the handle references have streams of their own and
  // the data begin with their size in bits.
  BitWriter d(v, page);
  BitWriter texts(v, page);
  BitWriter handles(v, page);
  const bool r2000 = v <= DwgVersion::AC1015;
  const bool r2004 = v >= DwgVersion::AC1018;
  const bool r2007 = v >= DwgVersion::AC1021;
  const bool r2010 = v >= DwgVersion::AC1024;
  const ObjectsWriter::HeaderReferences refs = w.header_references();
  std::optional<std::uint64_t> size_at;
  if (r2007) {
    d.set_text_stream(&texts);
    size_at = d.position_in_bits();
    d.write_raw_long(0);
  }
  auto hh = [&](std::uint8_t code, Handle value) { (r2007 ? handles : d).write_handle(code, value); };
  if (v >= DwgVersion::AC1027) d.write_bit_long_long(static_cast<std::uint64_t>(h.requiredversions));
  d.write_2bits(0);
  d.write_raw_double(412148564080.0);
  for (int i = 0; i < 3; ++i) d.write_bit_double(1.0);
  d.write_text("m");
  for (int i = 0; i < 3; ++i) d.write_text("");
  d.write_bit_long(24);
  d.write_bit_long(0);
  if (r2000) hh(5, refs.current_viewport);
  for (bool b : {h.dimaso, h.dimsho, h.plinegen, h.orthomode, h.regenmode, h.fillmode, h.qtextmode, h.psltscale,
                 h.limcheck}) {
    d.write_bit(b);
  }
  if (r2004) d.write_bit(false);
  d.write_bit(h.usrtimer);
  d.write_bit(h.skpoly != 0);
  d.write_bit(h.angdir != 0);
  for (bool b : {h.splframe, h.mirrtext, h.worldview, h.tilemode, h.plimcheck, h.visretain, h.dispsilh}) d.write_bit(b);
  d.write_bit(false);  // PELLIPSE
  for (std::int16_t s : {h.proxygraphics, h.treedepth, h.lunits, h.luprec, h.aunits, h.auprec, h.attmode, h.pdmode}) {
    d.write_bit_short(s);
  }
  if (r2004) {
    for (int i = 0; i < 3; ++i) d.write_bit_long(0);
  }
  for (std::int16_t s : {h.useri1, h.useri2, h.useri3, h.useri4, h.useri5, h.splinesegs, h.surfu, h.surfv, h.surftype,
                         h.surftab1, h.surftab2, h.splinetype, h.shadedge, h.shadedif}) {
    d.write_bit_short(s);
  }
  d.write_bit_short(0);  // UNITMODE
  for (std::int16_t s : {h.maxactvp, h.isolines, h.cmljust, h.textqlty}) d.write_bit_short(s);
  for (double x : {h.ltscale, h.textsize, h.tracewid, h.sketchinc, h.filletrad, h.thickness, h.angbase, h.pdsize,
                   h.plinewid, h.userr1, h.userr2, h.userr3, h.userr4, h.userr5, h.chamfera, h.chamferb, h.chamferc,
                   h.chamferd, h.facetres, h.cmlscale, h.celtscale}) {
    d.write_bit_double(x);
  }
  d.write_text(h.menu);
  auto date = [&](double value) {
    const auto [day, ms] = split_date(value);
    d.write_bit_long(day);
    d.write_bit_long(ms);
  };
  date(h.tducreate != 0.0 ? h.tducreate : h.tdcreate);
  date(h.tduupdate != 0.0 ? h.tduupdate : h.tdupdate);
  if (r2004) {
    for (int i = 0; i < 3; ++i) d.write_bit_long(0);
  }
  date(h.tdindwg);
  date(h.tdusrtimer);
  d.write_color(h.cecolor);
  d.write_handle(0, w.seed_);
  hh(5, w.clayer_);
  hh(5, w.ctextstyle_);
  hh(5, w.celtype_);
  if (r2007) hh(5, refs.material);  // CMATERIAL
  hh(5, w.cdimstyle_);
  hh(5, refs.mlstyle);  // CMLSTYLE
  d.write_bit_double(h.psvpscale);
  // Paper space, then model space: base, extents, limits, elevation and the UCS.
  auto space = [&](const Vector3& base, const Vector3& lo, const Vector3& hi, const Vector2& lim_lo,
                   const Vector2& lim_hi, double elevation, const Vector3& org, const Vector3& xdir,
                   const Vector3& ydir, Handle ucs, Handle ortho_ref, std::int16_t orthoview) {
    for (const Vector3* p : {&base, &lo, &hi}) d.write_3bit_double(*p);
    d.write_2raw_double(lim_lo);
    d.write_2raw_double(lim_hi);
    d.write_bit_double(elevation);
    for (const Vector3* p : {&org, &xdir, &ydir}) d.write_3bit_double(*p);
    hh(5, ucs);  // UCS name
    hh(5, ortho_ref);  // orthographic reference
    d.write_bit_short(orthoview);
    hh(5, 0);  // base UCS
    for (int i = 0; i < 6; ++i) d.write_3bit_double({});
  };
  space(h.pinsbase, h.pextmin, h.pextmax, h.plimmin, h.plimmax, h.pelevation, h.pucsorg, h.pucsxdir, h.pucsydir,
        refs.pucs, refs.pucs_ortho_ref, h.pucsorthoview);
  const std::optional<BoundingBox> extents = model_space_extents(doc);
  space(h.insbase, extents ? extents->min : h.extmin, extents ? extents->max : h.extmax, h.limmin,
        h.limmax, h.elevation, h.ucsorg, h.ucsxdir, h.ucsydir, refs.ucs, refs.ucs_ortho_ref, h.ucsorthoview);
  d.write_text(h.dimpost);
  d.write_text(h.dimapost);
  for (double x : {h.dimscale, h.dimasz, h.dimexo, h.dimdli, h.dimexe, h.dimrnd, h.dimdle, h.dimtp, h.dimtm}) {
    d.write_bit_double(x);
  }
  if (r2007) {
    d.write_bit_double(0.0);  // DIMFXL
    d.write_2bits(0);         // DIMJOGANG, a full double
    d.write_raw_double(0.7854);
    d.write_bit_short(0);  // DIMTFILL
    d.write_color(Color::by_block());  // DIMTFILLCLR
  }
  for (bool b : {h.dimtol, h.dimlim, h.dimtih, h.dimtoh, h.dimse1, h.dimse2}) d.write_bit(b);
  for (std::int16_t s : {h.dimtad, h.dimzin, h.dimazin}) d.write_bit_short(s);
  if (r2007) d.write_bit_short(0);  // DIMARCSYM
  for (double x : {h.dimtxt, h.dimcen, h.dimtsz, h.dimaltf, h.dimlfac, h.dimtvp, h.dimtfac, h.dimgap, h.dimaltrnd}) {
    d.write_bit_double(x);
  }
  d.write_bit(h.dimalt);
  d.write_bit_short(h.dimaltd);
  for (bool b : {h.dimtofl, h.dimsah, h.dimtix, h.dimsoxd}) d.write_bit(b);
  d.write_color(h.dimclrd);
  d.write_color(h.dimclre);
  d.write_color(h.dimclrt);
  for (std::int16_t s : {h.dimadec, h.dimdec, h.dimtdec, h.dimaltu, h.dimalttd, h.dimaunit, h.dimfrac, h.dimlunit,
                         static_cast<std::int16_t>(h.dimdsep), h.dimtmove, h.dimjust}) {
    d.write_bit_short(s);
  }
  d.write_bit(h.dimsd1);
  d.write_bit(h.dimsd2);
  for (std::int16_t s : {h.dimtolj, h.dimtzin, h.dimaltz, h.dimalttz}) d.write_bit_short(s);
  d.write_bit(h.dimupt);
  d.write_bit_short(h.dimfit);
  if (r2007) d.write_bit(false);  // DIMFXLON
  if (r2010) {
    d.write_bit(false);  // DIMTXTDIRECTION
    d.write_bit_double(0.0);
    d.write_text("");
    d.write_bit_double(0.0);
    d.write_text("");
  }
  hh(5, refs.dim_text_style);  // DIMTXSTY
  for (int i = 0; i < 4; ++i) hh(5, 0);
  if (r2007) {
    for (Handle lt : refs.dim_linetypes) hh(5, lt);  // DIMLTYPE, DIMLTEX1, DIMLTEX2
  }
  d.write_bit_short(h.dimlwd);
  d.write_bit_short(h.dimlwe);
  for (int i = 0; i < 9; ++i) hh(3, w.controls_[i]);
  if (r2000) hh(3, w.controls_[9]);
  hh(5, w.group_dict_);
  hh(5, w.mlstyle_dict_);
  hh(3, w.nod_);
  d.write_bit_short(1);
  d.write_bit_short(70);
  d.write_text(h.hyperlinkbase);
  d.write_text(h.stylesheet);
  hh(5, w.layouts_dict_);
  hh(5, w.plot_settings_dict_);
  hh(5, w.plot_styles_dict_);
  if (r2004) {
    hh(5, refs.materials_dict);
    hh(5, refs.colors_dict);
  }
  if (r2007) hh(5, refs.visual_styles_dict);
  if (v >= DwgVersion::AC1027) hh(5, 0);
  LineWeight celweight;
  if (h.celweight >= 0) {
    celweight.kind = LineWeightKind::Value;
    celweight.value = h.celweight;
  } else if (h.celweight == -2) {
    celweight.kind = LineWeightKind::ByBlock;
  } else if (h.celweight == -3) {
    celweight.kind = LineWeightKind::Default;
  }
  std::uint32_t flags = celweight.to_dwg_index() & 0x1Fu;
  flags |= static_cast<std::uint32_t>(h.endcaps & 3) << 5;
  flags |= static_cast<std::uint32_t>(h.joinstyle & 3) << 7;
  if (!h.lwdisplay) flags |= 1u << 9;
  if (!h.xedit) flags |= 1u << 10;
  if (h.extnames) flags |= 1u << 11;
  if (h.pstylemode) flags |= 1u << 13;
  if (h.olestartup) flags |= 1u << 14;
  d.write_bit_long(static_cast<std::int32_t>(flags));
  d.write_bit_short(h.insunits);
  d.write_bit_short(h.cepsntype == 3 ? 3 : h.cepsntype);
  if (h.cepsntype == 3) hh(5, 0);
  d.write_text(h.fingerprintguid);
  d.write_text(h.versionguid);
  if (r2004) {
    for (std::int16_t s : {h.sortents, h.indexctl, h.hidetext, h.xclipframe, h.dimassoc, h.halogap}) {
      d.write_byte(static_cast<std::uint8_t>(s));
    }
    d.write_bit_short(h.obscolor);
    d.write_bit_short(h.intersectioncolor);
    d.write_byte(static_cast<std::uint8_t>(h.obsltype));
    d.write_byte(static_cast<std::uint8_t>(h.intersectiondisplay));
    d.write_text(h.projectname);
  }
  hh(5, w.paper_);
  hh(5, w.model_);
  hh(5, w.bylayer_);
  hh(5, w.byblock_);
  hh(5, w.continuous_);
  if (r2007) {
    auto limited = [](std::int64_t x) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(x, 0, 2)); };
    auto full = [&](double x) {
      d.write_2bits(0);
      d.write_raw_double(x);
    };
    d.write_bit(h.cameradisplay);
    d.write_bit_long(0);
    d.write_bit_long(0);
    d.write_bit_double(0.0);
    d.write_bit_double(h.stepspersec);
    d.write_bit_double(h.stepsize);
    full(2.0);  // 3DDWFPREC
    d.write_bit_double(h.lenslength);
    d.write_bit_double(h.cameraheight);
    d.write_byte(h.solidhist);
    d.write_byte(limited(h.showhist));
    full(0.25);  // PSOLWIDTH
    full(0.25);  // PSOLHEIGHT
    for (double x : {h.loftang1, h.loftang2, h.loftmag1, h.loftmag2}) d.write_bit_double(x);
    d.write_bit_short(h.loftparam);
    d.write_byte(static_cast<std::uint8_t>(h.loftnormals));
    for (double x : {h.latitude, h.longitude, h.northdirection}) d.write_bit_double(x);
    d.write_bit_long(h.timezone);
    d.write_byte(0);  // LIGHTGLYPHDISPLAY
    d.write_byte(1);  // TILEMODELIGHTSYNCH
    d.write_byte(limited(h.dwfframe));
    d.write_byte(limited(h.dgnframe));
    d.write_bit(false);
    const std::int16_t ic = h.intersectioncolor;
    Color interfere = Color::from_aci(7);
    if (ic == 0) {
      interfere = Color::by_block();
    } else if (ic == 256) {
      interfere = Color::by_layer();
    } else if (ic == 257) {
      interfere = Color::none();
    } else if (ic > 0 && ic < 256) {
      interfere = Color::from_aci(ic);
    } else if (ic < 0) {
      interfere = Color::from_aci(static_cast<std::int16_t>(std::min(-static_cast<int>(ic), 255)));
    }
    d.write_color(interfere);  // INTERFERECOLOR
    for (int i = 0; i < 3; ++i) hh(5, 0);  // INTERFEREOBJVS, INTERFEREVPVS, DRAGVS
    d.write_byte(0);  // CSHADOW
    d.write_bit_double(h.shadowplanelocation);
  }
  for (int i = 0; i < 4; ++i) d.write_bit_short(-1);
  if (r2004) {
    d.write_2bits(2);
    d.write_2bits(2);
    d.write_bit(false);
  }
  if (!r2007) return wrap(kHeaderStart, kHeaderEnd, d.take(), v);
  std::uint64_t handle_start = 0;
  return wrap(kHeaderStart, kHeaderEnd, join_streams(d, &texts, handles, size_at, handle_start), v);
}

std::vector<std::uint8_t> classes_section(DwgVersion v, const std::vector<ClassDefinition>& classes, CodePage page) {
  BitWriter d(v, page);
  BitWriter texts(v, page);
  BitWriter handles(v, page);
  if (v >= DwgVersion::AC1021) d.set_text_stream(&texts);
  std::optional<std::uint64_t> size_at;
  if (v >= DwgVersion::AC1021) {
    size_at = d.position_in_bits();
    d.write_raw_long(0);
  }
  if (v >= DwgVersion::AC1018) {
    // The largest class number of the list; 0 when it is empty.
    std::int16_t largest = 0;
    for (const ClassDefinition& c : classes) largest = std::max(largest, c.class_number);
    d.write_bit_short(largest);
    d.write_byte(0);
    d.write_byte(0);
    d.write_bit(true);
  }
  for (const ClassDefinition& c : classes) {
    d.write_bit_short(c.class_number);
    d.write_bit_short(static_cast<std::int16_t>(c.proxy_flags));
    d.write_text(c.application_name);
    d.write_text(c.cpp_class_name);
    d.write_text(c.dxf_name);
    d.write_bit(c.was_a_proxy);
    d.write_bit_short(static_cast<std::int16_t>(c.item_class_id));
    if (v >= DwgVersion::AC1018) {
      d.write_bit_long(c.instance_count);
      d.write_bit_long(c.dwg_version);
      d.write_bit_long(c.maintenance_version);
      d.write_bit_long(c.unknown_1);
      d.write_bit_long(c.unknown_2);
    }
  }
  if (v < DwgVersion::AC1021) return wrap(kClassesStart, kClassesEnd, d.take(), v);
  std::uint64_t handle_start = 0;
  return wrap(kClassesStart, kClassesEnd, join_streams(d, &texts, handles, size_at, handle_start), v);
}

// The object map: pages of (handle step, offset step) pairs, each page at most 2032
// bytes with its size before and its CRC after, both high byte first; an empty page ends it.
std::vector<std::uint8_t> write_handle_map_section(std::vector<std::pair<Handle, std::uint32_t>> map, std::int64_t base) {
  std::sort(map.begin(), map.end());
  std::vector<std::uint8_t> out;
  auto close_page = [&](std::size_t start) {
    const std::size_t size = out.size() - start;
    out[start] = static_cast<std::uint8_t>(size >> 8);
    out[start + 1] = static_cast<std::uint8_t>(size);
    const std::uint16_t crc = crc16_dwg(out.data() + start, size);
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc));
  };
  // One entry: the handle step as an unsigned and the offset step as a signed
  // modular char.
  auto encode = [](std::uint64_t dh, std::int64_t delta, std::uint8_t* entry) {
    std::size_t n = 0;
    do {
      const auto b = static_cast<std::uint8_t>(dh & 0x7F);
      dh >>= 7;
      entry[n++] = dh != 0 ? static_cast<std::uint8_t>(b | 0x80) : b;
    } while (dh != 0);
    std::uint64_t mag = delta < 0 ? 0 - static_cast<std::uint64_t>(delta) : static_cast<std::uint64_t>(delta);
    while (mag >= 0x40) {
      entry[n++] = static_cast<std::uint8_t>((mag & 0x7F) | 0x80);
      mag >>= 7;
    }
    entry[n++] = static_cast<std::uint8_t>(mag | (delta < 0 ? 0x40 : 0));
    return n;
  };
  std::size_t start = out.size();
  out.resize(start + 2);
  Handle last_handle = 0;
  std::uint32_t last_offset = 0;
  for (const auto& [handle, offset] : map) {
    std::uint8_t entry[24];
    // Offsets and their steps are 32-bit quantities of the format.
    const auto absolute = static_cast<std::uint32_t>(base + static_cast<std::int64_t>(offset));
    const auto step = static_cast<std::int32_t>(absolute - last_offset);
    std::size_t n = encode(handle - last_handle, step, entry);
    if (out.size() - start + n > 2032) {
      close_page(start);
      start = out.size();
      out.resize(start + 2);
      n = encode(handle, static_cast<std::int32_t>(absolute), entry);  // a page starts from zero
    }
    out.insert(out.end(), entry, entry + n);
    last_handle = handle;
    last_offset = absolute;
  }
  close_page(start);
  start = out.size();
  out.resize(start + 2);
  close_page(start);
  return out;
}

std::vector<std::uint8_t> write_aux_header_section(const CadDocument& doc, DwgVersion v, Handle seed) {
  std::vector<std::uint8_t> out = {0xFF, 0x77, 0x01};
  const std::uint16_t number = version_number(v);
  // The version's own, whatever maintenance version the drawing came with.
  const std::uint8_t maintenance = container_maintenance(v);
  auto version_pair = [&] {
    push16(out, number);
    if (v >= DwgVersion::AC1032) {
      push32(out, maintenance);
    } else {
      push16(out, maintenance);
    }
  };
  version_pair();
  push32(out, 1);
  push32(out, 0xFFFFFFFFu);
  push16(out, 1);
  push16(out, 0);
  push32(out, 0);
  version_pair();
  version_pair();
  for (std::uint16_t x : {5, 0x893, 5, 0x893, 0, 1}) push16(out, x);
  for (int i = 0; i < 5; ++i) push32(out, 0);
  for (double date : {doc.header.tducreate != 0.0 ? doc.header.tducreate : doc.header.tdcreate,
                      doc.header.tduupdate != 0.0 ? doc.header.tduupdate : doc.header.tdupdate}) {
    const auto [day, ms] = split_date(date);
    push32(out, static_cast<std::uint32_t>(day));
    push32(out, static_cast<std::uint32_t>(ms));
  }
  push32(out, seed >= 0x80000000u ? 0xFFFFFFFFu : static_cast<std::uint32_t>(seed));
  push32(out, 0);
  push16(out, 0);
  push16(out, 1);
  for (std::uint32_t x : {0u, 0u, 0u, 1u, 0u, 0u, 0u, 0u}) push32(out, x);
  return out;
}

// The thumbnail block: sentinel, size, entries and the picture, whose place each
// entry gives as a file offset (`address` is where the block's first byte lands).
// A BMP has a header-data entry of 80 zero bytes before it. With no picture the
// block lists no entries.
std::vector<std::uint8_t> write_preview_section(const std::optional<PreviewImage>& preview, std::uint32_t address) {
  static const std::uint8_t end[16] = {0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7,
                                       0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4};
  std::vector<std::uint8_t> out(kPreviewSentinel, kPreviewSentinel + 16);
  const std::size_t n = preview ? preview->bytes.size() : 0;
  // The 32-bit fields of the block cannot place a picture past 4 GiB.
  if (n == 0 || n > 0xFFFFFFFFull - address - 256) {
    push32(out, 1);
    out.push_back(0);  // no images
  } else if (preview->format == PreviewFormat::Bmp) {
    push32(out, static_cast<std::uint32_t>(n + 99));
    out.push_back(2);
    out.push_back(1);  // header data
    push32(out, address + 39);
    push32(out, 80);
    out.push_back(2);  // the BMP
    push32(out, address + 119);
    push32(out, static_cast<std::uint32_t>(n));
    out.insert(out.end(), 80, 0);
    out.insert(out.end(), preview->bytes.begin(), preview->bytes.end());
  } else {
    push32(out, static_cast<std::uint32_t>(n + 10));
    out.push_back(1);
    out.push_back(preview->format == PreviewFormat::Wmf ? 3 : 6);
    push32(out, address + 30);
    push32(out, static_cast<std::uint32_t>(n));
    out.insert(out.end(), preview->bytes.begin(), preview->bytes.end());
  }
  out.insert(out.end(), end, end + 16);
  return out;
}

// The file dependency list: no features, no files.
std::vector<std::uint8_t> write_file_dep_list_section() { return std::vector<std::uint8_t>(8, 0); }

// The revision history: RL 0, 0, 1, 0.
std::vector<std::uint8_t> write_rev_history_section() {
  std::vector<std::uint8_t> out;
  for (std::uint32_t x : {0u, 0u, 1u, 0u}) push32(out, x);
  return out;
}

std::vector<std::uint8_t> write_obj_free_space_section(std::size_t records) {
  std::vector<std::uint8_t> out;
  push32(out, 0);
  push32(out, static_cast<std::uint32_t>(records));
  push64(out, 0);
  push32(out, 0);
  out.push_back(4);
  for (std::uint64_t x : {50ull, 100ull, 512ull, 0xFFFFFFFFull}) push64(out, x);
  return out;
}

// Encodes the objects, with the timing line when PERF is set.
void run_objects(const CadDocument& doc, ObjectsWriter& w, const char* format) {
  const auto start = std::chrono::steady_clock::now();
  w.run();
  settle_written_classes(w.classes_, w.raw_copied_ ? &doc.classes : nullptr);
  if (std::getenv("PERF") != nullptr) {
    std::fprintf(stderr, "[perf] dwg-write objects=%.1fms bytes=%zu handles=%zu format=%s\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                 w.objects_.size(), w.map_.size(), format);
  }
}

std::optional<CadError> check_measurement(const CadDocument& doc) {
  // 0 (imperial) or 1 (metric); the value is taken unsigned, so a negative one fails too.
  if (static_cast<std::uint16_t>(doc.header.measurement) <= 1) return std::nullopt;
  return CadError::make(CadErrorKind::InvalidFormat, "Invalid MEASUREMENT value: " + std::to_string(doc.header.measurement));
}

std::vector<std::uint8_t> write_template_section(const CadDocument& doc) {
  std::vector<std::uint8_t> out;
  push16(out, 0);
  push16(out, static_cast<std::uint16_t>(doc.header.measurement));
  return out;
}

// A text of the application-information section: counted UTF-16 with a zero unit.
void write_counted_utf16(std::vector<std::uint8_t>& out, std::string_view text) {
  const std::u16string units = lumetra::base::Utf8ToUtf16(std::string(text));
  push16(out, static_cast<std::uint16_t>(units.size() + 1));
  for (char16_t u : units) push16(out, static_cast<std::uint16_t>(u));
  push16(out, 0);
}

// The version the application information gives, as its version entry and in its
// product description.
constexpr std::string_view kAppVersion = "0.1.0";

std::vector<std::uint8_t> write_app_info_section(DwgVersion v) {
  std::vector<std::uint8_t> out;
  push32(out, v >= DwgVersion::AC1027 ? 3 : 2);
  write_counted_utf16(out, "AppInfoDataList");
  push32(out, 3);
  out.insert(out.end(), 16, 0);
  write_counted_utf16(out, kAppVersion);
  out.insert(out.end(), 16, 0);
  write_counted_utf16(out, "Generated by dwgforge");
  out.insert(out.end(), 16, 0);
  const std::string version(kAppVersion);
  write_counted_utf16(out, "<ProductInformation name=\"dwgforge\" build_version=\"" + version + "\" registry_version=\"" +
                               version + "\" install_id_string=\"dwgforge\" registry_localeID=\"1033\"/>");
  return out;
}

// A text of the summary information: counted code-page bytes and a zero byte before
// AC1021, counted UTF-16 units and a zero unit from AC1021; at most 65,534 of either.
void write_summary_info_text(std::vector<std::uint8_t>& out, std::string_view text, DwgVersion v, CodePage page) {
  constexpr std::size_t kMost = 65534;
  if (v >= DwgVersion::AC1021) {
    std::u16string units = lumetra::base::Utf8ToUtf16(std::string(text));
    if (units.size() > kMost) units.resize(kMost);
    push16(out, static_cast<std::uint16_t>(units.size() + 1));
    for (char16_t u : units) push16(out, static_cast<std::uint16_t>(u));
    push16(out, 0);
    return;
  }
  std::string bytes = io::dxf::code_page::encode_text(text, page);
  if (bytes.size() > kMost) bytes.resize(kMost);
  push16(out, static_cast<std::uint16_t>(bytes.size() + 1));
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.push_back(0);
}

// The drawing properties: the eight texts, the editing time and dates (zero), and the
// custom properties that have a name or a value.
std::vector<std::uint8_t> write_summary_info_section(DwgVersion v, const SummaryInfo& info, CodePage page) {
  std::vector<std::uint8_t> out;
  for (const std::string* text : {&info.title, &info.subject, &info.author, &info.keywords, &info.comments,
                                  &info.last_saved_by, &info.revision_number, &info.hyperlink_base}) {
    write_summary_info_text(out, *text, v, page);
  }
  out.insert(out.end(), 24, 0);
  std::vector<const std::pair<std::string, std::string>*> kept;
  for (const auto& p : info.custom_properties) {
    if ((!p.first.empty() || !p.second.empty()) && kept.size() < 65535) kept.push_back(&p);
  }
  push16(out, static_cast<std::uint16_t>(kept.size()));
  for (const auto* p : kept) {
    write_summary_info_text(out, p->first, v, page);
    write_summary_info_text(out, p->second, v, page);
  }
  out.insert(out.end(), 8, 0);
  return out;
}

using NameRenames = std::unordered_map<std::string, std::string>;

std::variant<std::vector<std::uint8_t>, CadError> write_r2000(const CadDocument& doc, DwgVersion v, CodePage page,
                                                              std::uint16_t page_number, DwgWriteSummary& summary,
                                                              const NameRenames& former_styles) {
  ObjectsWriter w(doc, v, page, summary);
  w.follow_renamed_text_styles(former_styles);
  run_objects(doc, w, "ac15");
  // The template section refuses the value once the objects are encoded (and timed).
  if (auto e = check_measurement(doc)) return *e;
  const bool aux = v == DwgVersion::AC1015;
  const std::size_t header_size = aux ? 97 : 88;
  struct Section {
    const char* name;
    int locator;
    std::vector<std::uint8_t> bytes;
    std::uint64_t offset = 0;
  };
  std::vector<std::uint8_t> free_space = write_obj_free_space_section(w.map_.size());
  std::vector<std::uint8_t> templ = write_template_section(doc);
  std::vector<Section> sections;
  sections.push_back({"AcDb:Header", 0, write_header_section(doc, w, v, page)});
  sections.push_back({"AcDb:Classes", 1, classes_section(v, w.classes_, page)});
  if (aux) {
    sections.push_back({"AcDb:ObjFreeSpace", 3, std::move(free_space)});
    sections.push_back({"AcDb:Template", 4, std::move(templ)});
    sections.push_back({"AcDb:AuxHeader", 5, write_aux_header_section(doc, v, w.seed_)});
    sections.push_back({"AcDb:AcDbObjects", -1, std::move(w.objects_)});
    sections.push_back({"AcDb:Handles", 2, {}});
  } else {
    sections.push_back({"AcDb:AcDbObjects", -1, std::move(w.objects_)});
    sections.push_back({"AcDb:Handles", 2, {}});
    sections.push_back({"AcDb:ObjFreeSpace", 3, std::move(free_space)});
    sections.push_back({"AcDb:Template", 4, std::move(templ)});
  }
  sections.push_back({"AcDb:Preview", -1, {}});
  std::uint64_t at = header_size;
  for (Section& s : sections) {
    if (std::strcmp(s.name, "AcDb:Handles") == 0) {
      s.bytes = write_handle_map_section(w.map_, static_cast<std::int64_t>(sections[aux ? 5 : 2].offset));
    } else if (std::strcmp(s.name, "AcDb:Preview") == 0) {
      s.bytes = write_preview_section(doc.preview, static_cast<std::uint32_t>(at));
    }
    s.offset = at;
    at += s.bytes.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(at);
  const std::string code(dwg_version_code(v));
  out.insert(out.end(), code.begin(), code.end());
  out.insert(out.end(), 5, 0);
  out.push_back(doc.maintenance_version == 0 ? 15 : doc.maintenance_version);
  out.push_back(1);
  push32(out, static_cast<std::uint32_t>(sections.back().offset));
  out.push_back(0x1B);
  out.push_back(0x19);
  push16(out, page_number);
  const int locators = aux ? 6 : 5;
  push32(out, static_cast<std::uint32_t>(locators));
  for (int number = 0; number < locators; ++number) {
    for (const Section& s : sections) {
      if (s.locator != number) continue;
      out.push_back(static_cast<std::uint8_t>(number));
      push32(out, static_cast<std::uint32_t>(s.offset));
      push32(out, static_cast<std::uint32_t>(s.bytes.size()));
    }
  }
  push16(out, crc16_dwg(out.data(), out.size()));
  out.insert(out.end(), kFileHeaderEnd, kFileHeaderEnd + 16);
  for (const Section& s : sections) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  return out;
}

std::variant<std::vector<std::uint8_t>, CadError> write_ac18(const CadDocument& doc, DwgVersion v, CodePage page,
                                                            std::uint16_t page_number, DwgWriteSummary& summary,
                                                            const NameRenames& former_styles) {
  ObjectsWriter w(doc, v, page, summary);
  w.follow_renamed_text_styles(former_styles);
  run_objects(doc, w, "ac18");
  // The template section refuses the value once the objects are encoded (and timed).
  if (auto e = check_measurement(doc)) return *e;
  Ac18ContainerWriter c(v, container_maintenance(v), page_number);
  std::optional<CadError> failed;
  auto add = [&](const char* name, const std::vector<std::uint8_t>& bytes, bool compressed, std::uint32_t page_size) {
    if (!failed) failed = c.add_section(name, bytes, compressed, page_size);
  };
  add("AcDb:Header", write_header_section(doc, w, v, page), true, 0x7400);
  add("AcDb:Classes", classes_section(v, w.classes_, page), true, 0x7400);
  add("AcDb:SummaryInfo", write_summary_info_section(v, doc.summary_info, page), false, 0x100);
  const std::vector<std::uint8_t> preview = write_preview_section(doc.preview, static_cast<std::uint32_t>(c.next_data_offset()));
  add("AcDb:Preview", preview, false, static_cast<std::uint32_t>(std::max<std::size_t>(32, (preview.size() + 31) / 32 * 32)));
  add("AcDb:AppInfo", write_app_info_section(v), false, 0x80);
  add("AcDb:FileDepList", write_file_dep_list_section(), false, 0x80);
  add("AcDb:RevHistory", write_rev_history_section(), true, 0x7400);
  add("AcDb:AuxHeader", write_aux_header_section(doc, v, w.seed_), true, 0x7400);
  add("AcDb:AcDbObjects", w.objects_, true, 0x7400);
  // Its pages hold it now.
  std::vector<std::uint8_t>().swap(w.objects_);
  if (writes_data_storage_section(doc, v, w.ds_records_)) {
    add("AcDb:AcDsPrototype_1b", write_data_storage_section(doc, v, w.ds_records_), true, 0x7400);
  }
  add("AcDb:ObjFreeSpace", write_obj_free_space_section(w.map_.size()), true, 0x7400);
  add("AcDb:Template", write_template_section(doc), true, 0x7400);
  add("AcDb:Handles", write_handle_map_section(w.map_, 0), true, 0x7400);
  if (failed) return *failed;
  return c.finish();
}

std::variant<std::vector<std::uint8_t>, CadError> write_ac21(const CadDocument& doc, CodePage page,
                                                            std::uint16_t page_number, DwgWriteSummary& summary,
                                                            const NameRenames& former_styles) {
  const DwgVersion v = DwgVersion::AC1021;
  ObjectsWriter w(doc, v, page, summary);
  w.follow_renamed_text_styles(former_styles);
  run_objects(doc, w, "ac21");
  Ac21ContainerWriter c(page_number);
  // Each section is built when its turn comes and dropped once the container has
  // paged it: the preview's addresses count from the start of the output so far, and
  // the object stream is handed over, not copied.
  // The data storage a drawing of this version held goes back with it.
  const bool data_storage = writes_data_storage_section(doc, v, w.ds_records_);
  const std::pair<const char*, std::function<std::vector<std::uint8_t>()>> sections[] = {
      {"AcDb:SummaryInfo", [&] { return write_summary_info_section(v, doc.summary_info, page); }},
      {"AcDb:Preview", [&] { return write_preview_section(doc.preview, static_cast<std::uint32_t>(c.output_size())); }},
      {"AcDb:AppInfo", [&] { return write_app_info_section(v); }},
      {"AcDb:FileDepList", [] { return write_file_dep_list_section(); }},
      {"AcDb:RevHistory", [] { return write_rev_history_section(); }},
      {"AcDb:AcDbObjects", [&] { return std::move(w.objects_); }},
      {data_storage ? "AcDb:AcDsPrototype_1b" : nullptr,
       [&] { return write_data_storage_section(doc, v, w.ds_records_); }},
      {"AcDb:ObjFreeSpace", [&] { return write_obj_free_space_section(w.map_.size()); }},
      {"AcDb:Template", [&] { return write_template_section(doc); }},
      {"AcDb:Handles", [&] { return write_handle_map_section(w.map_, 0); }},
      {"AcDb:Classes", [&] { return classes_section(v, w.classes_, page); }},
      {"AcDb:AuxHeader", [&] { return write_aux_header_section(doc, v, w.seed_); }},
      {"AcDb:Header", [&] { return write_header_section(doc, w, v, page); }},
  };
  for (const auto& [name, build] : sections) {
    if (name == nullptr) continue;
    // The template section refuses the value in its turn, after the sections before it.
    if (std::strcmp(name, "AcDb:Template") == 0) {
      if (auto e = check_measurement(doc)) return *e;
    }
    if (!c.add_section(name, build())) {
      return CadError::make(CadErrorKind::InvalidFormat, std::string("Unknown AC21 section: ") + name);
    }
  }
  return c.finish();
}

// An entity kept whole that the target cannot take: none when it is written.
std::optional<CadError> kept_entity_refusal(const CadDocument& doc, const Entity& e, DwgVersion v) {
  const auto* u = e.get_if<UnknownEntity>();
  if (u == nullptr) return std::nullopt;
  // An OLE frame is written from its DXF pairs in every version. An entity kept as
  // its stored DWG record refuses the write when that record does not fit the
  // target. One read from DXF as a kind no reader knows has no DWG form at all:
  // from R2000 on the block writer leaves it out and names it.
  const bool stored = u->raw_dwg_data || u->dwg_source_version;
  const bool usable = ole_frame_written(e) ||
                      (v != DwgVersion::AC1009 &&
                       (!stored || (!u->raw_dxf_codes && !stored_entity_refusal(*u, v, doc.classes))));
  if (usable) return std::nullopt;
  const std::string target = v == DwgVersion::Unknown ? std::string("Unknown") : std::string(dwg_version_code(v));
  return CadError::make(CadErrorKind::NotImplemented, "Cannot encode custom entity " + u->dxf_name + " at handle " +
                                                          handle_hex(u->common.handle) + " as DWG " + target +
                                                          ": compatible raw DWG data is required");
}

bool is_block_marker(const Entity& e) { return e.kind() == EntityKind::Block || e.kind() == EntityKind::BlockEnd; }

// The caller's document against its target, entity by entity in document order (the
// block markers aside): before AC1018 no attribute of an insert, then no entity, may
// name a colour or refer to a colour-book record; then an entity kept whole must fit
// the target. A document of no known version is held to the colour test too: it is
// refused for its version only after what it holds has been checked.
std::optional<CadError> check_entities_for_target(const CadDocument& doc, DwgVersion v) {
  const bool before_named_colors = v < DwgVersion::AC1018 || v == DwgVersion::Unknown;
  auto named = [](const EntityCommon& c) {
    const EntityExtras& x = c.extras();
    return (x.color_name && !x.color_name->empty()) || (x.color_book_handle && *x.color_book_handle != kNoHandle);
  };
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (is_block_marker(e)) continue;
    if (before_named_colors) {
      if (const auto* ins = e.get_if<Insert>()) {
        for (const AttributeEntity& a : ins->attributes) {
          if (named(a.common)) {
            return CadError::make(CadErrorKind::NotImplemented, "Named color on attribute " +
                                                                    handle_hex(a.common.handle) +
                                                                    " requires DWG R2004 or later");
          }
        }
      }
      if (named(e.common())) {
        return CadError::make(CadErrorKind::NotImplemented, "Named color on entity " + handle_hex(e.common().handle) +
                                                                " requires DWG R2004 or later");
      }
    }
    if (auto refused = kept_entity_refusal(doc, e, v)) return refused;
  }
  return std::nullopt;
}

// What the target version cannot hold once the write is prepared: named colours that
// the preparation brought in before AC1018, and entities kept whole without raw DWG
// data of the target version.
std::optional<CadError> check_compatibility(const CadDocument& doc, DwgVersion v) {
  auto named = [](const EntityCommon& c) { return c.extras().color_name && !c.extras().color_name->empty(); };
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (is_block_marker(e)) continue;
    if (v < DwgVersion::AC1018) {
      bool any = named(e.common());
      if (const auto* ins = e.get_if<Insert>()) {
        for (const AttributeEntity& a : ins->attributes) any = any || named(a.common);
      }
      if (any) return CadError::make(CadErrorKind::NotImplemented, "Named entity colors require DWG R2004 or later");
    }
    if (auto refused = kept_entity_refusal(doc, e, v)) return refused;
  }
  return std::nullopt;
}

// An object kept as its stored DWG record (of a class no reader knows) goes back
// only into a file of the version it was read from, and never into an R12 file. Of
// several, the one of the lowest handle is named.
std::optional<CadError> check_stored_objects(const CadDocument& doc, DwgVersion v) {
  std::optional<Handle> first;
  const UnknownObject* refused = nullptr;
  for (const auto& [h, o] : doc.objects()) {
    const auto* u = o.get_if<UnknownObject>();
    if (u == nullptr || u->raw_dxf_codes || !u->stored_record) continue;
    const bool usable =
        v != DwgVersion::AC1009 && !u->stored_record->data.empty() && u->stored_record->version == v;
    if (usable || (first && *first < h)) continue;
    first = h;
    refused = u;
  }
  if (refused == nullptr) return std::nullopt;
  const std::string target = v == DwgVersion::Unknown ? std::string("Unknown") : std::string(dwg_version_code(v));
  return CadError::make(CadErrorKind::NotImplemented, "Cannot encode custom object " + refused->dxf_name +
                                                          " at handle " + handle_hex(*first) + " as DWG " + target +
                                                          ": compatible raw DWG data is required");
}

// Every data table of the document, in handle order, checked before any object is
// written: the first that breaks its shape ends the write, so the object writer only
// meets tables whose columns are of a known type and hold a cell a row.
std::optional<CadError> check_data_tables(const CadDocument& doc) {
  std::vector<Handle> tables;
  for (const auto& [h, o] : doc.objects()) {
    const auto* st = o.get_if<StubObject>();
    if (st != nullptr && std::holds_alternative<DataTable>(st->data)) tables.push_back(h);
  }
  std::sort(tables.begin(), tables.end());
  for (Handle h : tables) {
    if (auto e = validate_data_table(std::get<DataTable>(doc.object(h)->get_if<StubObject>()->data))) return e;
  }
  return std::nullopt;
}

// Associative objects and solid-history nodes read from DXF are written from the
// pairs they were read as, as the objects of those classes that the model keeps
// whole are. An associative object is written from the pairs it now stands for: the
// kept ones while its record is still what they say, else those of its record (one
// changed since the read, or built in code without pairs).
template <typename Record>
bool kept_as_pairs(const CadObject& o) {
  const auto* r = o.get_if<Record>();
  return r != nullptr && r->raw_dxf_codes;
}

bool unfolded_for_write(const CadObject& o) {
  const auto* a = o.get_if<AssocObject>();
  return (a != nullptr && !a->dxf_name.empty()) || kept_as_pairs<DynamicBlockObject>(o);
}

bool holds_assoc_pairs(const CadDocument& doc) {
  for (const auto& [h, o] : doc.objects()) {
    if (unfolded_for_write(o)) return true;
  }
  return false;
}

void unfold_assoc_pairs(CadDocument& doc) {
  std::vector<Handle> handles;
  for (const auto& [h, o] : doc.objects()) {
    if (unfolded_for_write(o)) handles.push_back(h);
  }
  for (Handle h : handles) {
    UnknownObject u;
    std::visit(
        [&](const auto& r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, AssocObject> || std::is_same_v<T, DynamicBlockObject>) {
            u.handle = r.handle;
            u.owner_handle = r.owner_handle;
            u.xdictionary_handle = r.xdictionary_handle;
            u.reactors = r.reactors;
            u.dxf_name = r.dxf_name;
          }
          if constexpr (std::is_same_v<T, AssocObject>) u.raw_dxf_codes = io::dxf::assoc_object_pairs(r, doc.version);
          if constexpr (std::is_same_v<T, DynamicBlockObject>) u.raw_dxf_codes = r.raw_dxf_codes;
        },
        doc.object(h)->value());
    doc.set_object(h, std::move(u));
  }
}

}  // namespace dwg_out

void set_dwg_entity_runs(bool chunked, unsigned threads) {
  dwg_out::g_entity_runs_chunked = chunked;
  dwg_out::g_entity_run_threads = threads;
}

bool dwg_version_written(DwgVersion version) {
  return version == DwgVersion::AC1009 || version == DwgVersion::AC1015 || version == DwgVersion::AC1018 || version == DwgVersion::AC1021 ||
         version == DwgVersion::AC1024 ||
         version == DwgVersion::AC1027 || version == DwgVersion::AC1032;
}

std::variant<std::vector<std::uint8_t>, CadError> write_dwg_document(const CadDocument& given,
                                                                     DwgWriteSummary* summary) {
  using namespace dwg_out;
  // What no preparation can make writable ends the write before anything is prepared.
  if (auto e = check_entities_for_target(given, given.version)) return *e;
  if (auto e = check_stored_objects(given, given.version)) return *e;
  // Every preparation works on one copy of the document, made by the first step that
  // changes something; the caller's document is never changed. Loft and surface-history
  // data go to extension-dictionary records first, then the references the file states
  // outright are completed.
  std::optional<CadDocument> repaired = prepare_loft_surface_records(given);
  repair_references_for_write(given, repaired);
  // AC1012 and AC1014 give every viewport entity its viewport entity header record.
  if (needs_viewport_entity_headers(repaired ? *repaired : given, given.version)) {
    if (!repaired) repaired = given;
    add_viewport_entity_headers(*repaired, given.version);
  }
  // Before AC1021 the table and multileader styles a version has no records for go.
  if (needs_style_dictionary_pruning(repaired ? *repaired : given, given.version)) {
    if (!repaired) repaired = given;
    prune_style_dictionaries(*repaired, given.version);
  }
  // Up to AC1021 the named cell styles of table styles go to round-trip records.
  if (needs_table_style_roundtrip(repaired ? *repaired : given, given.version)) {
    if (!repaired) repaired = given;
    add_table_style_roundtrip(*repaired, given.version);
  }
  // AC1018 and AC1021 keep the later visual style properties in round-trip records.
  if (needs_visual_style_roundtrip(repaired ? *repaired : given, given.version)) {
    if (!repaired) repaired = given;
    add_visual_style_roundtrip(*repaired, given.version);
  }
  if (holds_assoc_pairs(repaired ? *repaired : given)) {
    if (!repaired) repaired = given;
    unfold_assoc_pairs(*repaired);
  }
  // Every writer finds table records by their keys, the standard ones ("*Model_Space",
  // "Standard", ...) among them: records renamed in place take fitting keys first, and
  // the layers and line types named the former way follow them. From AC1015 on the
  // records that name a text style the former way follow it as well (the file names
  // it by handle).
  NameRenames former_styles;
  if (has_mismatched_table_keys(repaired ? *repaired : given)) {
    if (given.version != DwgVersion::AC1009) {
      former_styles = ObjectsWriter::former_names_of((repaired ? *repaired : given).text_styles);
    }
    if (!repaired) repaired = given;
    prepare_document_for_write(*repaired);
  }
  apply_active_viewport_elevation(given, repaired);
  // Every table record can be referenced in the file: one without a handle gets one
  // above the drawing's seed, so no handle it held before is given out again.
  if (given.version != DwgVersion::AC1009 && has_handleless_table_record(repaired ? *repaired : given)) {
    if (!repaired) repaired = given;
    assign_table_record_handles(*repaired);
  }
  const CadDocument& document = repaired ? *repaired : given;
  DwgWriteSummary local;
  DwgWriteSummary& s = summary != nullptr ? *summary : local;
  s = DwgWriteSummary{};
  const DwgVersion v = document.version;
  if (v == DwgVersion::Unknown) return CadError::make(CadErrorKind::UnsupportedVersion, "Unknown version");
  if (!dwg_version_written(v)) {
    return CadError::make(CadErrorKind::NotImplemented, std::string("DWG writing of ") + std::string(dwg_version_code(v)));
  }
  if (auto e = check_compatibility(document, v)) return *e;
  if (v == DwgVersion::AC1009) return r12::write_r12_document(document, &s.skipped);
  if (auto e = check_data_tables(document)) return *e;
  const std::uint16_t page_number = io::dxf::code_page::number_from_name(document.header.dwgcodepage);
  const CodePage page = io::dxf::code_page::code_page_from_number(page_number);
  const bool perf = std::getenv("PERF") != nullptr;
  const auto start = std::chrono::steady_clock::now();
  auto result = v == DwgVersion::AC1021   ? write_ac21(document, page, page_number, s, former_styles)
                : v >= DwgVersion::AC1018 ? write_ac18(document, v, page, page_number, s, former_styles)
                                          : write_r2000(document, v, page, page_number, s, former_styles);
  if (perf) {
    // The document's own counts: its entities less the block markers, and its objects.
    std::uint64_t entities = 0;
    for (std::size_t i = 0; i < document.entity_count(); ++i) {
      const EntityKind k = document.entity_at(i).kind();
      if (k != EntityKind::Block && k != EntityKind::BlockEnd) ++entities;
    }
    std::fprintf(stderr, "[perf] dwg-write total=%.1fms version=%s entities=%llu objects=%llu\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                 std::string(dwg_version_code(v)).c_str(), static_cast<unsigned long long>(entities),
                 static_cast<unsigned long long>(document.objects().size()));
  }
  return result;
}

}  // namespace dwgforge::io::dwg
