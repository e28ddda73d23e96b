// The HEADER, CLASSES, TABLES and BLOCKS sections, and the ENTITIES section.
#include "io/dxf/writer/record_writer.h"

#include "model/utf8.h"

namespace dwgforge::io::dxf::dxf_out {

// --- HEADER -------------------------------------------------------------------
void write_header_section(Writer& w, PairWriter& out, Handle seed) {
  // Variables go out in a fixed order, and the version tests below keep out names that an older
  // release does not define. Most values come straight from the document's header; the ones passed
  // through a helper first are those that have a narrower range in the file than in memory.
  const HeaderVariables& v = w.doc.header;
  const DwgVersion ver = w.version;
  // A header variable is a 9 group with its name followed by its value groups. The helpers below
  // write both together; where a value needs another group code, name() is called by hand and the
  // value has to come straight after it, before the next name.
  auto name = [&](const char* n) { out.text(9, n); };
  auto real = [&](const char* n, double x) { name(n); out.real(40, x); };
  auto flag = [&](const char* n, bool b) { name(n); out.i16(70, b ? 1 : 0); };
  auto i16 = [&](const char* n, int x) { name(n); out.i16(70, x); };
  auto str = [&](const char* n, int code, const std::string& s) { name(n); out.text(code, s); };
  auto p3 = [&](const char* n, const Vector3& p) { name(n); out.point(10, p); };
  auto p2 = [&](const char* n, const Vector2& p) { name(n); out.point2(10, p); };
  // Out-of-range settings are pulled to the nearest end, so 3 is written as 2 and -1 as 0.
  auto clamp2 = [](int x) { return std::clamp(x, 0, 2); };
  // An empty name counts as "Standard" too. The length test comes first, so the case-blind
  // comparison is made just for names of eight bytes.
  auto standard = [](const std::string& s) { return s.empty() || (s.size() == 8 && eq_ignore_ascii_case(s, "Standard")); };
  // Line weights are an enumeration in hundredths of a millimetre, not a free number. The negative
  // values -3 to -1 (default, ByBlock, ByLayer) pass as they are, and so does a listed width;
  // anything else becomes -1 and is not rounded: 25 stays 25, while 27 turns into -1.
  auto weight = [](int x) {
    static constexpr int kValid[] = {0, 5, 9, 13, 14, 15, 16, 18, 20, 23, 25, 30, 35, 40, 45, 50, 53, 55,
                                     60, 65, 70, 75, 78, 80, 85, 90, 95, 100, 103, 105, 109, 112, 118, 120,
                                     125, 130, 135, 140, 145, 150, 155, 158, 160, 165, 170, 175, 180, 185,
                                     190, 195, 200, 205, 209, 211};
    if (x >= -3 && x <= -1) return x;
    return std::find(std::begin(kValid), std::end(kValid), x) != std::end(kValid) ? x : -1;
  };
  out.text(0, "SECTION");
  out.text(2, "HEADER");
  str("$ACADVER", 1, std::string(dwg_version_code(ver)));
  // Three cases: AC1032 carries the maintenance version as a 32-bit value in group 90, the other
  // versions from AC1015 on write 0 in group 70, and older ones leave the variable out. The exact
  // match has to be tested first, since AC1032 would also pass the at_least test.
  if (ver == DwgVersion::AC1032) {
    name("$ACADMAINTVER");
    out.i32(90, 377);
  } else if (at_least(ver, DwgVersion::AC1015)) {
    i16("$ACADMAINTVER", 0);
  }
  str("$DWGCODEPAGE", 3, v.dwgcodepage);
  name("$HANDSEED");
  // The seed is the next free handle, so it has to lie above the handles used in the file,
  // including those that w.fresh() gives out while the tables are written. It therefore comes from
  // the caller and not from the stored header, and this function writes to the out it is given and
  // not to w.out, so the header can be produced after the other sections.
  out.handle(5, seed);
  p3("$INSBASE", v.insbase);
  p3("$EXTMIN", v.extmin);
  p3("$EXTMAX", v.extmax);
  p2("$LIMMIN", v.limmin);
  p2("$LIMMAX", v.limmax);
  flag("$ORTHOMODE", v.orthomode);
  name("$OSMODE");
  // The low 16 bits are kept and reread as a signed number, because group 70 is a signed 16-bit
  // value. A mode with the top bit set goes out negative: 0x9000 (36864) is written as -28672,
  // which has the same bits.
  out.i16(70, static_cast<std::int16_t>(v.osmode & 0xFFFF));
  flag("$REGENMODE", v.regenmode);
  flag("$FILLMODE", v.fillmode);
  flag("$QTEXTMODE", v.qtextmode);
  flag("$MIRRTEXT", v.mirrtext);
  real("$LTSCALE", v.ltscale);
  i16("$ATTMODE", v.attmode);
  real("$TEXTSIZE", v.textsize);
  real("$TRACEWID", v.tracewid);
  real("$ELEVATION", v.elevation);
  real("$THICKNESS", v.thickness);
  real("$FILLETRAD", v.filletrad);
  real("$CHAMFERA", v.chamfera);
  real("$CHAMFERB", v.chamferb);
  real("$SKETCHINC", v.sketchinc);
  i16("$SKPOLY", clamp2(v.skpoly));
  str("$TEXTSTYLE", 7, v.textstyle);
  str("$CMLSTYLE", 2, v.cmlstyle);
  // The table and multileader styles are named only when they differ from "Standard" in any letter
  // case; leaving the variable out stands for the default.
  if (!standard(v.ctablestyle)) str("$CTABLESTYLE", 2, v.ctablestyle);
  if (!standard(v.cmleaderstyle)) str("$CMLEADERSTYLE", 2, v.cmleaderstyle);
  str("$CLAYER", 8, v.clayer);
  str("$CELTYPE", 6, v.celtype);
  name("$CECOLOR");
  // The current colour has a single index group here. A true colour reaches the header just as the
  // index that to_aci gives for it, with no group for its RGB value.
  out.i16(62, v.cecolor.to_aci());
  name("$CELWEIGHT");
  out.i16(370, weight(v.celweight));
  real("$CELTSCALE", v.celtscale);
  flag("$DISPSILH", v.dispsilh);
  name("$LWDISPLAY");
  // This one is a real boolean in group 290, so the flag helper, which writes group 70, does not
  // fit. $PSTYLEMODE further down is the same.
  out.boolean(290, v.lwdisplay);
  i16("$LUNITS", v.lunits);
  i16("$LUPREC", v.luprec);
  i16("$AUNITS", v.aunits);
  i16("$AUPREC", v.auprec);
  name("$ANGBASE");
  // Angles are held in radians and written in degrees: a base angle of pi/2 goes out as 90.
  out.real(50, v.angbase * kToDegrees);
  i16("$ANGDIR", v.angdir);
  i16("$MEASUREMENT", v.measurement);
  i16("$INSUNITS", v.insunits);
  i16("$PDMODE", v.pdmode);
  real("$PDSIZE", v.pdsize);
  flag("$PLINEGEN", v.plinegen);
  flag("$PSLTSCALE", v.psltscale);
  real("$DIMSCALE", v.dimscale);
  real("$DIMASZ", v.dimasz);
  real("$DIMEXO", v.dimexo);
  real("$DIMDLI", v.dimdli);
  real("$DIMRND", v.dimrnd);
  real("$DIMDLE", v.dimdle);
  real("$DIMEXE", v.dimexe);
  real("$DIMTP", v.dimtp);
  real("$DIMTM", v.dimtm);
  real("$DIMTXT", v.dimtxt);
  real("$DIMCEN", v.dimcen);
  real("$DIMTSZ", v.dimtsz);
  flag("$DIMTOL", v.dimtol);
  flag("$DIMLIM", v.dimlim);
  flag("$DIMTIH", v.dimtih);
  flag("$DIMTOH", v.dimtoh);
  flag("$DIMSE1", v.dimse1);
  flag("$DIMSE2", v.dimse2);
  i16("$DIMTAD", v.dimtad);
  i16("$DIMZIN", v.dimzin);
  // The dimension colours are colour indexes in plain 70 groups, unlike $CECOLOR, which uses the
  // colour group 62.
  i16("$DIMCLRD", v.dimclrd.to_aci());
  i16("$DIMCLRE", v.dimclre.to_aci());
  i16("$DIMCLRT", v.dimclrt.to_aci());
  real("$DIMGAP", v.dimgap);
  flag("$DIMALT", v.dimalt);
  i16("$DIMALTD", v.dimaltd);
  real("$DIMALTF", v.dimaltf);
  real("$DIMLFAC", v.dimlfac);
  flag("$DIMTOFL", v.dimtofl);
  real("$DIMTVP", v.dimtvp);
  flag("$DIMTIX", v.dimtix);
  flag("$DIMSOXD", v.dimsoxd);
  flag("$DIMSAH", v.dimsah);
  str("$DIMPOST", 1, v.dimpost);
  str("$DIMAPOST", 1, v.dimapost);
  str("$DIMSTYLE", 2, v.dimstyle);
  i16("$DIMLUNIT", v.dimlunit);
  i16("$DIMDEC", v.dimdec);
  i16("$DIMTDEC", v.dimtdec);
  i16("$DIMALTU", v.dimaltu);
  i16("$DIMALTTD", v.dimalttd);
  i16("$DIMAUNIT", v.dimaunit);
  i16("$DIMADEC", v.dimadec);
  i16("$DIMJUST", v.dimjust);
  flag("$DIMSD1", v.dimsd1);
  flag("$DIMSD2", v.dimsd2);
  i16("$DIMTOLJ", v.dimtolj);
  i16("$DIMTZIN", v.dimtzin);
  i16("$DIMALTZ", v.dimaltz);
  i16("$DIMALTTZ", v.dimalttz);
  i16("$DIMATFIT", v.dimfit);
  // The separator is stored as its character code, so a decimal comma goes out as 44 and a point
  // as 46. Going through unsigned char keeps the number within 0 to 255 where a plain char would
  // be negative.
  i16("$DIMDSEP", static_cast<unsigned char>(v.dimdsep));
  i16("$DIMTMOVE", v.dimtmove);
  i16("$DIMFRAC", v.dimfrac);
  i16("$DIMLWD", v.dimlwd);
  i16("$DIMLWE", v.dimlwe);
  real("$DIMTFAC", v.dimtfac);
  flag("$SPLFRAME", v.splframe);
  if (at_least(ver, DwgVersion::AC1015)) {
    name("$XCLIPFRAME");
    out.u8(280, clamp2(v.xclipframe));
  }
  // The underlay frame and solid history variables exist from R2007 (AC1021) on, in 8-bit 280
  // groups.
  if (at_least(ver, DwgVersion::AC1021)) {
    name("$DWFFRAME");
    out.u8(280, clamp2(v.dwfframe));
    name("$DGNFRAME");
    out.u8(280, clamp2(v.dgnframe));
    name("$SOLIDHIST");
    out.u8(280, v.solidhist);
    name("$SHOWHIST");
    out.u8(280, clamp2(v.showhist));
  }
  i16("$SPLINETYPE", v.splinetype);
  i16("$SPLINESEGS", v.splinesegs);
  i16("$SURFTAB1", v.surftab1);
  i16("$SURFTAB2", v.surftab2);
  i16("$SURFTYPE", v.surftype);
  i16("$SURFU", v.surfu);
  i16("$SURFV", v.surfv);
  flag("$WORLDVIEW", v.worldview);
  real("$PELEVATION", v.pelevation);
  real("$PLINEWID", v.plinewid);
  i16("$MAXACTVP", v.maxactvp);
  flag("$TILEMODE", v.tilemode);
  flag("$PLIMCHECK", v.plimcheck);
  flag("$VISRETAIN", v.visretain);
  name("$PSTYLEMODE");
  out.boolean(290, v.pstylemode);
  real("$TDCREATE", v.tdcreate);
  // A universal time of 0 counts as not set and takes the local time in its place, without any
  // shift for the time zone. The update time below follows the same rule.
  if (at_least(ver, DwgVersion::AC1015)) real("$TDUCREATE", v.tducreate != 0 ? v.tducreate : v.tdcreate);
  real("$TDUPDATE", v.tdupdate);
  if (at_least(ver, DwgVersion::AC1015)) real("$TDUUPDATE", v.tduupdate != 0 ? v.tduupdate : v.tdupdate);
  real("$TDINDWG", v.tdindwg);
  // An empty identifier is left out altogether instead of being written as an empty string; the
  // same holds for the version identifier.
  if (at_least(ver, DwgVersion::AC1015) && !v.fingerprintguid.empty()) str("$FINGERPRINTGUID", 2, v.fingerprintguid);
  if (at_least(ver, DwgVersion::AC1015) && !v.versionguid.empty()) str("$VERSIONGUID", 2, v.versionguid);
  p3("$UCSORG", v.ucsorg);
  p3("$UCSXDIR", v.ucsxdir);
  p3("$UCSYDIR", v.ucsydir);
  out.text(0, "ENDSEC");
}

// --- CLASSES ------------------------------------------------------------------
void write_classes_section(Writer& w) {
  PairWriter& out = w.out;
  out.text(0, "SECTION");
  out.text(2, "CLASSES");
  for (const ClassDefinition& c : w.doc.classes) {
    out.text(0, "CLASS");
    out.text(1, c.dxf_name);
    out.text(2, c.cpp_class_name);
    out.text(3, c.application_name);
    out.i32(90, c.proxy_flags);
    // The instance count belongs to the class record from AC1018 on; older files go straight from
    // the proxy flags to the two 8-bit flags.
    if (at_least(w.version, DwgVersion::AC1018)) out.i32(91, c.instance_count);
    out.u8(280, c.was_a_proxy ? 1 : 0);
    // The class id is reduced to a yes or no: 1 when the class makes entities, which live in
    // blocks, and 0 when it makes plain objects.
    out.u8(281, c.item_class_id == kEntityClassId ? 1 : 0);
  }
  out.text(0, "ENDSEC");
}

// --- TABLES -------------------------------------------------------------------
// The lighting and background a viewport or a named view keeps from R2007 on: the
// background, live section, visual style and sun (each when set), the default light,
// brightness, contrast and ambient colour.
namespace {
// The xref-dependent, xref-resolved and referenced bits: all a viewport or dimension
// style record keeps in its 70 group.
constexpr int kXrefFlagBits = 16 | 32 | 64;

// The UCS a viewport or a named view keeps: its origin and axes, and its named and
// base UCS records (each when set).
void ucs_axes(PairWriter& out, const Vector3& origin, const Vector3& x_axis, const Vector3& y_axis) {
  out.point(110, origin);
  out.point(111, x_axis);
  out.point(112, y_axis);
}

// A handle that is not set gets no group at all, so a reader does not meet a null reference here.
void ucs_handles(PairWriter& out, Handle named, Handle base) {
  if (named != kNoHandle) out.handle(345, named);
  if (base != kNoHandle) out.handle(346, base);
}

// Both callers fill this by position with a braced list, and the four members have the same type.
// Changing their order would still compile and would put handles under the wrong group codes.
struct EnvironmentHandles {
  Handle background, live_section, visual_style, sun;
};

// The version is not tested here: the caller must ask for these groups only from AC1021 on. The
// handles are optional, while the lighting, brightness, contrast and colour index are written even
// at their defaults.
void render_environment(PairWriter& out, const EnvironmentHandles& h, bool default_lighting,
                        std::int16_t lighting_type, double brightness, double contrast, const Color& ambient) {
  if (h.background != kNoHandle) out.handle(332, h.background);
  if (h.live_section != kNoHandle) out.handle(334, h.live_section);
  if (h.visual_style != kNoHandle) out.handle(348, h.visual_style);
  if (h.sun != kNoHandle) out.handle(361, h.sun);
  out.boolean(292, default_lighting);
  out.i16(282, lighting_type);
  out.real(141, brightness);
  out.real(142, contrast);
  out.i16(63, ambient.to_aci());
  // The index above is written for any colour; an RGB one adds its exact value, so a reader that
  // knows just the index still gets a colour.
  if (ambient.kind == ColorKind::Rgb) out.i32(421, ambient.true_color_value());
}

// An application name without the characters a symbol name cannot hold: controls
// and ", *, ",", /, :, ;, <, =, >, ?, \, ` and |.
std::string clean_appid_name(std::string_view name) {
  // The name is taken apart into code points and put together again as UTF-8, so dropping a
  // character cannot cut a multi-byte one in half. "A*B" becomes "AB", and a name such as "**"
  // becomes empty, which appid_order uses to leave the record out.
  std::string out;
  for (char32_t c : utf8_to_code_points(name)) {
    // The c < 128 test must stand before the cast to char. Without it U+012A would be cut down to
    // 0x2A, the code of "*", and a legal letter would be dropped. The range 127 to 159 is DEL and
    // the second block of control codes.
    if (c < 32 || (c >= 127 && c <= 159) || (c < 128 && std::string_view("\"*,/:;<=>?\\`|").find(static_cast<char>(c)) != std::string_view::npos))
      continue;
    append_utf8(out, c);
  }
  return out;
}

// "ACAD" first (one record of that name in any case), then the others in their
// order; a record whose name is nothing but forbidden characters is left out.
std::vector<const AppIdRecord*> appid_order(const std::vector<const AppIdRecord*>& records) {
  // The result holds pointers to the caller's records, not copies, so the table must outlive it.
  std::vector<const AppIdRecord*> out;
  auto is_acad = [](const AppIdRecord* r) { return r->name.size() == 4 && eq_ignore_ascii_case(r->name, "ACAD"); };
  const auto acad = std::find_if(records.begin(), records.end(), is_acad);
  if (acad != records.end()) out.push_back(*acad);
  for (const AppIdRecord* r : records) {
    // This skips the record already put in front and also further ones that spell the name in
    // another case. For X, acad, Y, ACAD the result is acad, X, Y.
    if (acad != records.end() && is_acad(r)) continue;
    if (!clean_appid_name(r->name).empty()) out.push_back(r);
  }
  return out;
}
}  // namespace

// The extended data a record's own fields stand for, merged into what it stores:
// none for most tables.
template <typename Record>
std::vector<ExtendedDataRecord> no_fields(const Record&) {
  // write_table takes the address of this function as the default for its last parameter, so a
  // table without such data passes just a body.
  return {};
}

// Gives a pointer into the document's map, or null when nothing is stored under the handle. It
// stays good only while that map entry exists.
const ExtendedData* stored_extended_data(const CadDocument& d, Handle h) {
  const auto stored = d.extended_data.find(h);
  return stored == d.extended_data.end() ? nullptr : &stored->second;
}

// The first record of the application that a record's stored extended data holds.
const ExtendedDataRecord* carried_record(const CadDocument& d, Handle h, std::string_view application) {
  // The application name is compared exactly, letter case included, and the first match wins when
  // an application occurs twice.
  const auto stored = d.extended_data.find(h);
  if (stored == d.extended_data.end()) return nullptr;
  for (const ExtendedDataRecord& x : stored->second.records)
    if (x.application_name == application) return &x;
  return nullptr;
}

// The annotative mark of a text or dimension style: for an annotative one, and 0 for
// one that carries the mark but is no longer annotative.
template <typename Record>
void annotative_field(const CadDocument& d, const Record& r, std::vector<ExtendedDataRecord>& fields) {
  // Of the three cases, one writes nothing: a style that is not annotative and has no stored mark.
  // A style that lost the property needs an explicit 0, or the mark it was read with would go out
  // again and make it annotative once more.
  if (!r.annotative && carried_record(d, r.handle, "AcadAnnotative") == nullptr) return;
  fields.push_back({"AcadAnnotative", annotative_data(r.annotative)});
}

// Writes the frame that the tables share and leaves two things to the caller: body writes the
// record's own groups after the subclass markers, and fields returns extended data derived from
// the record. The order of the calls is the order in the file: handle, reactors and dictionary,
// owner, markers, body, extended data.
template <typename Record, typename Body, typename Fields = decltype(&no_fields<Record>)>
void write_table(Writer& w, const char* name, Handle table, const SymbolTable<Record>& records, const char* subclass,
                 Body body, Fields fields = &no_fields<Record>) {
  PairWriter& out = w.out;
  out.text(0, "TABLE");
  out.text(2, name);
  out.handle(5, table);
  // A table head names its extension dictionary, whatever the file holds, and no reactors.
  w.groups({}, w.xdict_of(table));
  // The table head has no owner, so it is 0 here, while each record below names the table as its
  // owner.
  out.handle(330, 0);
  out.text(100, "AcDbSymbolTable");
  out.i16(70, static_cast<std::int64_t>(records.size()));
  // Dimension styles are the exception in two places. Their table head has a second marker with
  // its own count from AC1015 on, and their records carry the handle in group 105, because group 5
  // in such a record is the name of an arrow block, as write_dim_style_fields writes it.
  const bool dimstyle = std::string_view(name) == "DIMSTYLE";
  if (dimstyle && at_least(w.version, DwgVersion::AC1015)) {
    out.text(100, "AcDbDimStyleTable");
    out.i16(71, static_cast<std::int64_t>(records.size()));
  }
  std::vector<const Record*> order;
  for (const auto& entry : records) order.push_back(&entry.record);
  // The branch has to be if constexpr: appid_order accepts just application records, so an
  // ordinary if would not compile for the other tables. Those keep the order of their symbol
  // table.
  if constexpr (std::is_same_v<Record, AppIdRecord>) order = appid_order(order);
  for (const Record* record : order) {
    const Record& r = *record;
    out.text(0, name);
    // A record that came without a handle (a layer made by a program) takes a new one.
    out.handle(dimstyle ? 105 : 5, r.handle != kNoHandle ? r.handle : w.fresh());
    w.groups(w.reactors_of(r.handle), w.xdict_of(r.handle), true);
    out.handle(330, table);
    out.text(100, "AcDbSymbolTableRecord");
    out.text(100, subclass);
    body(r);
    // The derived records are asked for after the body is out, since extended data closes a
    // record: no ordinary group may follow it.
    const std::vector<ExtendedDataRecord> extra = fields(r);
    // A text style's font record belongs to its body: it goes before the stored data.
    std::size_t leading = 0;
    // The STYLE callback pushes the font record before the annotative mark, so looking at the
    // front element is enough. A style with the mark but no font family has "AcadAnnotative" in
    // front, and leading stays 0.
    if constexpr (std::is_same_v<Record, TextStyleRecord>)
      leading = !extra.empty() && extra.front().application_name == "ACAD" ? 1 : 0;
    w.record_xdata(r.handle, extra, leading);
  }
  out.text(0, "ENDTAB");
}

namespace {

// The fields of a dimension style record, by the version's rules: arrow blocks by
// name before R2000 and by handle after, the R2007 fill, jog and fixed-length
// groups, the line types and weights.
void write_dim_style_fields(PairWriter& out, DwgVersion ver, const DimStyleRecord& r) {
  // The groups follow the order of their codes for the most part, with some codes used twice or
  // tied to a version. The caller has already written the handle and the subclass markers.
  out.text(2, r.name);
  // Bits outside the mask of 112 are dropped: stored flags of 81 (64 + 16 + 1) go out as 80.
  out.i16(70, r.flags & kXrefFlagBits);
  const bool r2000 = at_least(ver, DwgVersion::AC1015), r2007 = at_least(ver, DwgVersion::AC1021);
  // "<>" stands for the measured value with nothing around it, which is what an empty text means
  // too, so neither is written.
  if (!r.dimpost.empty() && r.dimpost != "<>") out.text(3, r.dimpost);
  if (!r.dimapost.empty()) out.text(4, r.dimapost);
  // Before R2000 the arrow blocks go by name; later by handle (341 to 344).
  if (!r2000) {
    if (!r.dimblk.empty()) out.text(5, r.dimblk);
    if (!r.dimblk1.empty()) out.text(6, r.dimblk1);
    if (!r.dimblk2.empty()) out.text(7, r.dimblk2);
  }
  const std::pair<int, double> reals[] = {{40, r.dimscale}, {41, r.dimasz}, {42, r.dimexo},
                                          {43, r.dimdli},   {44, r.dimexe}, {45, r.dimrnd},
                                          {46, r.dimdle},   {47, r.dimtp},  {48, r.dimtm}};
  for (const auto& [code, value] : reals) out.real(code, value);
  // Each only when it differs from its default; the jog angle in degrees, kept
  // within 5 to 90.
  if (r.dimfxl != 1.0) out.real(49, r.dimfxl);
  // The constant is pi/4, or 45 degrees, and a value equal to it is left out. The limits are
  // applied after the conversion: 0.05 radians is about 2.9 degrees and goes out as 5, and 2
  // radians, about 115 degrees, as 90.
  if (r.dimjogang != 0.7853981633974483) out.real(50, std::clamp(r.dimjogang * kToDegrees, 5.0, 90.0));
  const std::pair<int, double> text_reals[] = {{140, r.dimtxt}, {141, r.dimcen}, {142, r.dimtsz},
                                               {143, r.dimaltf}, {144, r.dimlfac}, {145, r.dimtvp},
                                               {146, r.dimtfac}, {147, r.dimgap}};
  for (const auto& [code, value] : text_reals) out.real(code, value);
  if (r.dimaltrnd != 0.0) out.real(148, r.dimaltrnd);
  // This is a second 70 group in the same record. A reader tells it from the flags by its place
  // after group 69, so the pair must stay together and must come after the flags.
  if (r2007 && r.dimtfill != 0) {
    out.i16(69, r.dimtfill);
    out.i16(70, r.dimtfillclr);
  }
  const std::pair<int, int> ints[] = {
      {71, r.dimtol}, {72, r.dimlim}, {73, r.dimtih}, {74, r.dimtoh}, {75, r.dimse1}, {76, r.dimse2},
      {77, r.dimtad}, {78, r.dimzin}, {79, r.dimazin}};
  // These are written even when 0, unlike the optional groups around them.
  for (const auto& [code, value] : ints) out.i16(code, value);
  if (r.dimarcsym != 0) out.i32(90, r.dimarcsym);
  const std::pair<int, int> more[] = {
      {170, r.dimalt}, {171, r.dimaltd}, {172, r.dimtofl}, {173, r.dimsah}, {174, r.dimtix},
      {175, r.dimsoxd}, {176, r.dimclrd}, {177, r.dimclre}, {178, r.dimclrt}, {179, r.dimadec}};
  for (const auto& [code, value] : more) out.i16(code, value);
  // The older combined unit setting goes out just before R2000; the separate unit and fraction
  // settings in the list below are written for every version.
  if (!r2000) out.i16(270, r.dimunit);
  const std::pair<int, int> units[] = {
      {271, r.dimdec}, {272, r.dimtdec}, {273, r.dimaltu}, {274, r.dimalttd}, {275, r.dimaunit},
      {276, r.dimfrac}, {277, r.dimlunit}, {278, r.dimdsep}, {279, r.dimtmove}, {280, r.dimjust},
      {281, r.dimsd1}, {282, r.dimsd2}, {283, r.dimtolj}, {284, r.dimtzin}, {285, r.dimaltz},
      {286, r.dimalttz}, {288, r.dimupt}};
  for (const auto& [code, value] : units) out.i16(code, value);
  // Code and value must change together: an older file takes dimfit under 287, a file from R2000
  // on takes dimatfit under 289. The two settings number their choices differently, so one cannot
  // stand in for the other.
  out.i16(r2000 ? 289 : 287, r2000 ? r.dimatfit : r.dimfit);
  // The group appears only when the fixed length is switched on; its absence means off. The text
  // direction below works the same way, from AC1024 on.
  if (r2007 && r.dimfxlon != 0) out.boolean(290, true);
  if (at_least(ver, DwgVersion::AC1024) && r.dimtxtdirection != 0) out.boolean(295, true);
  // The text style goes by handle in every version, while the arrow blocks below do so only from
  // R2000 on.
  if (r.dimtxsty != kNoHandle) out.handle(340, r.dimtxsty);
  if (r2000) {
    for (const auto& [code, h] : {std::pair<int, Handle>{341, r.dimldrblk}, {342, r.dimblk_handle},
                                  {343, r.dimblk1_handle}, {344, r.dimblk2_handle}})
      if (h != kNoHandle) out.handle(code, h);
  }
  if (r2007) {
    for (const auto& [code, h] :
         {std::pair<int, Handle>{345, r.dimltype}, {346, r.dimltex1}, {347, r.dimltex2}})
      if (h != kNoHandle) out.handle(code, h);
  }
  if (at_least(ver, DwgVersion::AC1015)) {
    out.i16(371, r.dimlwd);
    out.i16(372, r.dimlwe);
  }
}

}  // namespace

// Fills table_handles for the caller, from each table's name to the handle it was really written
// with, so later code can refer to tables whose handle was made up here.
void write_tables_section(Writer& w, std::unordered_map<std::string, Handle>& table_handles) {
  PairWriter& out = w.out;
  const CadDocument& d = w.doc;
  const DwgVersion ver = w.version;
  auto table_handle = [&](const char* name, Handle h) {
    // The callers pass the table's own handle or, failing that, the one from the header variables;
    // a new one is drawn when both are missing. This runs before write_table starts, as the
    // records need the handle for their owner group.
    const Handle t = h != kNoHandle ? h : w.fresh();
    table_handles[name] = t;
    return t;
  };
  // The text style of a line-type shape or text that names none: "Standard", else the
  // first style with a handle.
  Handle fallback_style = kNoHandle;
  if (const TextStyleRecord* standard = d.text_styles.get("Standard"); standard != nullptr)
    fallback_style = standard->handle;
  // The test at the top of the loop both skips the search when "Standard" gave a handle and stops
  // it after the first hit. A "Standard" without a handle does not end the search, and with no
  // usable style the fallback stays null.
  for (const auto& entry : d.text_styles) {
    if (fallback_style != kNoHandle) break;
    fallback_style = entry.record.handle;
  }
  out.text(0, "SECTION");
  out.text(2, "TABLES");
  write_table(w, "VPORT", table_handle("VPORT", d.vports.handle != kNoHandle ? d.vports.handle : d.header.vport_table_handle), d.vports, "AcDbViewportTableRecord",
              [&](const VPortRecord& r) {
                out.text(2, r.name);
                out.i16(70, r.flags & kXrefFlagBits);
                out.point2(10, r.lower_left);
                out.point2(11, r.upper_right);
                out.point2(12, r.view_center);
                out.point2(13, r.snap_base);
                out.point2(14, r.snap_spacing);
                out.point2(15, r.grid_spacing);
                out.point(16, r.view_direction);
                out.point(17, r.view_target);
                out.real(40, r.view_height);
                out.real(41, r.aspect_ratio);
                out.real(42, r.lens_length);
                out.real(43, r.front_clip);
                out.real(44, r.back_clip);
                out.real(50, r.snap_rotation * kToDegrees);
                out.real(51, r.view_twist * kToDegrees);
                out.i16(71, r.view_mode);
                out.i16(72, r.circle_zoom);
                out.i16(73, r.fast_zoom ? 1 : 0);
                // Two flags share one group, 1 for shown and 2 for placed at the origin, so an
                // icon that has both is written as 3.
                out.i16(74, (r.ucs_icon_on ? 1 : 0) | (r.ucs_icon_at_origin ? 2 : 0));
                out.i16(75, r.snap_on ? 1 : 0);
                out.i16(76, r.grid_on ? 1 : 0);
                out.i16(77, r.snap_style ? 1 : 0);
                out.i16(78, r.snap_isopair);
                if (at_least(ver, DwgVersion::AC1015)) {
                  out.i16(281, r.render_mode);
                  out.i16(65, r.ucs_per_viewport ? 1 : 0);
                  ucs_axes(out, r.ucs_origin, r.ucs_x_axis, r.ucs_y_axis);
                  out.i16(79, r.ortho_type);
                  out.real(146, r.elevation);
                  ucs_handles(out, r.named_ucs_handle, r.base_ucs_handle);
                }
                if (at_least(ver, DwgVersion::AC1021)) {
                  // Only the low four bits are grid settings that the file keeps; higher ones are
                  // masked off.
                  out.i16(60, r.grid_flags & 15);
                  out.i16(61, r.grid_major);
                  // A viewport passes no live section, so group 334 does not occur in this table;
                  // a named view passes all four handles.
                  render_environment(out, {r.background_handle, kNoHandle, r.visual_style_handle, r.sun_handle},
                                     r.default_lighting, r.default_lighting_type, r.brightness, r.contrast,
                                     r.ambient_color);
                }
              });
  write_table(w, "LTYPE", table_handle("LTYPE", d.line_types.handle != kNoHandle ? d.line_types.handle : d.header.line_type_table_handle), d.line_types,
              "AcDbLinetypeTableRecord", [&](const LineTypeRecord& r) {
                out.text(2, r.name);
                // Just the xref-dependent bit is kept for a line type.
                out.i16(70, r.flags & 16);
                out.text(3, r.description);
                out.i16(72, 65);  // the only alignment there is: 'A'
                // The number must match the elements written below, because a reader uses it to
                // know how many 49 groups to expect.
                out.i16(73, static_cast<std::int64_t>(r.elements.size()));
                out.real(40, r.pattern_length);
                for (const LineTypeElement& e : r.elements) {
                  // Group 49 opens an element, so it has to come before the groups that describe
                  // it. A positive length is a dash, a negative one a gap and 0 a dot.
                  out.real(49, e.length);
                  if (!e.complex) {
                    out.i16(74, 0);
                    continue;
                  }
                  // The kind bits come from the element itself (2 text, 4 shape), the
                  // rotation bit from its flag; only the bits above them are kept as read.
                  const LineTypeComplex& c = *e.complex;
                  // The mask clears the low three bits before they are set anew. With stored flags
                  // of 12 (8 + 4) on a text element with absolute rotation, the result is 1 + 8 +
                  // 2 = 11; without the mask the old 4 would mark the text as a shape as well.
                  out.i16(74, (c.absolute_rotation ? 1 : 0) | (c.type_flags & ~7) | (c.is_text ? 2 : 4));
                  // A text element has no shape, so its number is written as 0 whatever the
                  // element holds.
                  out.i16(75, c.is_text ? 0 : c.shape_number);
                  out.handle(340, c.style_handle != kNoHandle ? c.style_handle : fallback_style);
                  out.real(46, c.scale);
                  out.real(50, c.rotation * kToDegrees);
                  out.real(44, c.offset.x);
                  out.real(45, c.offset.y);
                  if (c.is_text && !c.text.empty()) out.text(9, c.text);
                }
              });
  write_table(w, "LAYER", table_handle("LAYER", d.layers.handle != kNoHandle ? d.layers.handle : d.header.layer_table_handle), d.layers, "AcDbLayerTableRecord",
              [&](const LayerRecord& r) {
                out.text(2, r.name);
                // Frozen, frozen in new viewports, locked and xref-dependent: the bits a
                // layer record defines (resolved and referenced are not kept on a layer).
                out.i16(70, r.flags & (1 | 2 | 4 | 16));
                // ByLayer and None have no number of their own on a layer and take 7;
                // ByBlock is 0, which stays 0 when the layer is off.
                std::int16_t aci = r.color.to_aci();
                // Layers have no use for the special indexes outside 0 to 255, and the sign is
                // needed on the next line to say that the layer is off: index 3 on a layer that is
                // off goes out as -3.
                if (aci < 0 || aci > 255) aci = 7;
                out.i16(62, r.off ? -aci : aci);
                // The true colour, line weight and plotting groups came with R2004 and
                // R2000: an older file does not carry them.
                if (r.color.kind == ColorKind::Rgb && at_least(ver, DwgVersion::AC1018))
                  out.i32(420, r.color.true_color_value());
                if (at_least(ver, DwgVersion::AC1018)) {
                  // The colour book name and colour name share a single string, and the group is
                  // left out when the join gives no value.
                  if (auto joined = join_with_dollar(r.book_name, r.color_name)) out.text(430, *joined);
                }
                out.text(6, r.linetype);
                if (at_least(ver, DwgVersion::AC1015)) {
                  out.i16(370, line_weight_value(r.line_weight));
                  // The layer's own plot style, else the drawing's default one.
                  const Handle plot_style = r.plot_style_handle != kNoHandle ? r.plot_style_handle : w.default_plot_style;
                  if (plot_style != kNoHandle) out.handle(390, plot_style);
                  out.boolean(290, r.plot);
                }
              },
              [&](const LayerRecord& r) {
                // Transparency and description have no group in the layer's body, so they travel
                // as extended data. The stored data is handed over as well, and it is null for a
                // layer that has none.
                return layer_property_records(r.transparency, r.description, stored_extended_data(d, r.handle), true);
              });
  write_table(w, "STYLE", table_handle("STYLE", d.text_styles.handle != kNoHandle ? d.text_styles.handle : d.header.text_style_table_handle), d.text_styles,
              "AcDbTextStyleTableRecord", [&](const TextStyleRecord& r) {
                // A shape file's style is known by its file, not by a name.
                out.text(2, (r.flags & 1) != 0 ? std::string_view() : std::string_view(r.name));
                // Shape file, vertical and xref-dependent; backwards and upside down.
                out.i16(70, r.flags & (1 | 4 | 16));
                out.real(40, r.height);
                out.real(41, r.width_factor);
                out.real(50, r.oblique_angle * kToDegrees);
                out.i16(71, r.generation_flags & (2 | 4));
                // A last height of 0 or less is not usable as a text height and is replaced by
                // 2.5.
                out.real(42, r.last_height > 0 ? r.last_height : 2.5);
                out.text(3, r.font_file);
                out.text(4, r.big_font_file);
              },
              [&](const TextStyleRecord& r) {
                using V = ExtendedDataValue;
                std::vector<ExtendedDataRecord> fields;
                // The TrueType family goes with its flags in an "ACAD" record ahead of the
                // stored data, in place of a stored "ACAD" record (a second record of one
                // application would hide the first, and grow with every round trip).
                const std::string_view family = str_trim(r.font_family);
                if (!family.empty())
                  fields.push_back({"ACAD", {V::string(ExtendedDataKind::String, std::string(family)), V::int32(r.font_style_flags)}});
                // This must come after the font record, since write_table looks for "ACAD" in the
                // first element.
                annotative_field(d, r, fields);
                return fields;
              });
  write_table(w, "VIEW", table_handle("VIEW", d.views.handle != kNoHandle ? d.views.handle : d.header.view_table_handle), d.views, "AcDbViewTableRecord",
              [&](const ViewRecord& r) {
                out.text(2, r.name);
                out.i16(70, r.flags & (1 | kXrefFlagBits));  // paper space and the xref bits
                out.real(40, r.height);
                // The centre is cut down to its x and y, as a view keeps a 2D centre.
                out.point2(10, Vector2{r.center.x, r.center.y});
                out.real(41, r.width);
                out.point(11, r.direction);
                out.point(12, r.target);
                out.real(42, r.lens_length);
                out.real(43, r.front_clip);
                out.real(44, r.back_clip);
                out.real(50, r.twist * kToDegrees);
                // Perspective, front and back clipping, front clip not at the eye: a view
                // has no UCS-follow bit 8, unlike a viewport.
                out.i16(71, r.view_mode & (1 | 2 | 4 | 16));
                if (at_least(ver, DwgVersion::AC1015)) {
                  // The flag says whether the view has its own UCS and must precede the groups it
                  // announces. When it is not set, the axes, elevation, type and UCS handles are
                  // left out together.
                  out.i16(72, r.flag_72 ? 1 : 0);
                  out.i16(281, r.render_mode);
                  if (r.flag_72) {
                    ucs_axes(out, r.ucs_origin, r.ucs_x_axis, r.ucs_y_axis);
                    out.real(146, r.elevation);
                    out.i16(79, r.short_79);
                    ucs_handles(out, r.handle_345, r.handle_346);
                  }
                }
                if (at_least(ver, DwgVersion::AC1021)) {
                  out.i16(73, r.flag_73 ? 1 : 0);
                  render_environment(out, {r.handle_332, r.handle_334, r.handle_348, r.handle_361}, r.flag_292,
                                     r.short_282, r.real_141, r.real_142, r.color);
                }
              });
  write_table(w, "UCS", table_handle("UCS", d.ucss.handle != kNoHandle ? d.ucss.handle : d.header.ucs_table_handle), d.ucss, "AcDbUCSTableRecord",
              [&](const UcsRecord& r) {
                out.text(2, r.name);
                out.i16(70, r.flags & kXrefFlagBits);
                out.point(10, r.origin);
                out.point(11, r.x_axis);
                out.point(12, r.y_axis);
                if (at_least(ver, DwgVersion::AC1015)) {
                  out.i16(71, r.short_71);
                  out.i16(79, r.short_79);
                  out.real(146, r.elevation);
                  if (r.handle_346 != kNoHandle) out.handle(346, r.handle_346);
                }
              });
  write_table(w, "APPID", table_handle("APPID", d.app_ids.handle != kNoHandle ? d.app_ids.handle : d.header.app_id_table_handle), d.app_ids, "AcDbRegAppTableRecord",
              [&](const AppIdRecord& r) {
                // The same cleaning decided in appid_order which records to keep, so the name
                // cannot be empty here.
                out.text(2, clean_appid_name(r.name));
                out.i16(70, 0);
              });
  write_table(w, "DIMSTYLE", table_handle("DIMSTYLE", d.dim_styles.handle != kNoHandle ? d.dim_styles.handle : d.header.dim_style_table_handle), d.dim_styles,
              "AcDbDimStyleTableRecord", [&](const DimStyleRecord& r) {
                write_dim_style_fields(out, ver, r);
              },
              [&](const DimStyleRecord& r) {
                std::vector<ExtendedDataRecord> fields;
                annotative_field(d, r, fields);
                return fields;
              });
  write_table(w, "BLOCK_RECORD", table_handle("BLOCK_RECORD", d.block_records.handle != kNoHandle ? d.block_records.handle : d.header.block_record_table_handle), d.block_records,
              "AcDbBlockTableRecord", [&](const BlockRecord& r) {
                out.text(2, r.name);
                Handle layout = r.layout_handle;
                // The pairs hold a layout and its block record. A match takes the place of the
                // handle stored in the record, and with several matches the last one counts.
                for (const auto& [l, rec] : w.layout_records) {
                  if (rec == r.handle) layout = l;
                }
                // The layout is named only if it is among the objects the file holds; otherwise
                // the group is still written, with a null handle, so that it does not point at
                // nothing.
                out.handle(340, layout != kNoHandle && w.object_handles.count(layout) != 0 ? layout : kNoHandle);
                // The block references that use the block, those the file holds.
                std::vector<Handle> refs;
                // The references are collected first so that the braces are left out when none
                // remains. A handle is dropped when it is null, when the document has no entity
                // for it, or when the entity is left out of the file.
                for (Handle h : r.insert_handles) {
                  if (h != kNoHandle && d.entity(h) != nullptr && !w.left_out(h)) refs.push_back(h);
                }
                if (!refs.empty()) {
                  out.text(102, "{BLKREFS");
                  for (Handle h : refs) out.handle(331, h);
                  out.text(102, "}");
                }
                if (!r.preview.empty()) out.bytes(310, r.preview);
                // From R2007 on; before, the design-centre data carries the units and
                // the record has no explode or scale setting.
                if (at_least(ver, DwgVersion::AC1021)) {
                  out.i16(70, r.insert_units);
                  out.u8(280, r.explodable ? 1 : 0);
                  out.i16(281, r.scalable ? 1 : 0);
                }
              },
              [&](const BlockRecord& r) {
                // Before R2007 the insertion units go in the design-centre data, also
                // units 0 when the record already carries that data.
                std::vector<ExtendedDataRecord> fields;
                const bool design_center = carries_design_center_data(stored_extended_data(d, r.handle));
                // From R2007 on this adds nothing, as group 70 in the body carries the units.
                // Before that, units of 0 with no stored data add nothing either, while units of 0
                // with stored data are written so that an old value does not survive.
                if (!at_least(ver, DwgVersion::AC1021) && (r.insert_units != 0 || design_center))
                  fields.push_back({"ACAD", design_center_data(r.insert_units)});
                return fields;
              });
  out.text(0, "ENDSEC");
}

// --- BLOCKS and ENTITIES --------------------------------------------------------
void write_blocks_section(Writer& w, std::unordered_map<Handle, std::pair<Handle, Handle>>& block_handles) {
  PairWriter& out = w.out;
  out.text(0, "SECTION");
  out.text(2, "BLOCKS");
  for (const auto& entry : w.doc.block_records) {
    const BlockRecord& r = entry.record;
    // The map must already hold a pair for each block record. The lookup with [] would quietly add
    // a pair of default handles for a missing one, which is also why the map cannot be const.
    const auto [begin, end] = block_handles[r.handle];
    const bool paper = w.paper_space_like(r);
    out.text(0, "BLOCK");
    out.handle(5, begin);
    out.handle(330, r.handle);
    out.text(100, "AcDbEntity");
    if (paper) out.i16(67, 1);
    out.text(8, "0");
    out.text(100, "AcDbBlockBegin");
    out.text(2, r.name);
    // A block named "*..." is anonymous, the spaces and layout blocks aside.
    const bool anonymous = r.is_anonymous || (!r.name.empty() && r.name[0] == '*' && r.handle != w.model && !paper &&
                                              !(r.name.size() == 12 && eq_ignore_ascii_case(r.name, "*Model_Space")));
    // The computed bits are added to the stored flags and do not clear any: an anonymous block
    // with attributes and stored flags of 0 gets 1 + 2 = 3.
    const int flags = r.flags | (anonymous ? 1 : 0) | (r.has_attributes ? 2 : 0) | (r.is_xref ? 4 : 0) |
                      (r.is_xref_overlay ? 8 : 0);
    out.i16(70, flags);
    out.point(10, r.base_point);
    out.text(3, r.name);
    out.text(1, r.xref_path);
    if (!r.description.empty()) out.text(4, r.description);
    // The entities of the model space and of the current paper space go into the ENTITIES section,
    // so their blocks are written empty here. Other layouts are not excluded and keep their
    // entities inside their blocks.
    if (r.handle != w.model && r.handle != w.paper) {
      // The state is saved and put back so that one paper space layout does not mark the blocks
      // after it as paper space.
      const bool was = w.in_paper_space;
      w.in_paper_space = paper || was;
      w.entities_of(r);
      w.in_paper_space = was;
    }
    // The end marker is an entity with its own handle. It repeats the owner, the layer and the
    // paper space mark of the BLOCK entity above, and the two have to agree.
    out.text(0, "ENDBLK");
    out.handle(5, end);
    out.handle(330, r.handle);
    out.text(100, "AcDbEntity");
    if (paper) out.i16(67, 1);
    out.text(8, "0");
    out.text(100, "AcDbBlockEnd");
  }
  out.text(0, "ENDSEC");
}

void write_entities_section(Writer& w) {
  w.out.text(0, "SECTION");
  w.out.text(2, "ENTITIES");
  // The spaces are found by handle, not by name or place in the table. Going through the table
  // twice puts the model space first, wherever the two records stand.
  for (const auto& entry : w.doc.block_records) {
    if (entry.record.handle == w.model) w.entities_of(entry.record);
  }
  // The flag must change between the two passes, so that entities_of runs for the paper space with
  // it set, as in the BLOCKS section.
  w.in_paper_space = true;
  for (const auto& entry : w.doc.block_records) {
    if (entry.record.handle == w.paper) w.entities_of(entry.record);
  }
  // The writer is shared between sections, so the flag is cleared again for whatever is written
  // next.
  w.in_paper_space = false;
  w.out.text(0, "ENDSEC");
}

}  // namespace dwgforge::io::dxf::dxf_out
