// The symbol-table records beside layers and block headers: each case writes a
// record body with the bit writer and checks what the reader makes of it and how far
// it read in both streams. From AC1021 on the texts live in a string stream these
// bodies do not have; they read as empty and are not written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/dwg/bit_writer.h"
#include "io/dwg/table_readers.h"

namespace dwgforge::io::dwg::tables {
namespace {

struct Streams {
  explicit Streams(DwgVersion version) : v(version), data(version), handles(version) {}
  DwgVersion v;
  BitWriter data, handles;
  void text(const std::string& s) {
    if (v < DwgVersion::AC1021) data.write_text(s);
  }
  // Name and common entry data: not referenced, no external reference.
  void entry(const std::string& name) {
    text(name);
    if (v >= DwgVersion::AC1021) {
      data.write_bit_short(0);
    } else {
      data.write_bit(false);
      data.write_bit_short(0);
      data.write_bit(false);
    }
  }
};

struct Consumed {
  bool failed = false;
  bool all_data = false, all_handles = false;
};

// Runs `read` over the two streams and says whether it read exactly what was written.
template <typename Record, typename Reader>
Consumed run(Streams& s, Record& out, Reader read) {
  const std::uint64_t data_bits = s.data.position_in_bits(), handle_bits = s.handles.position_in_bits();
  std::vector<std::uint8_t> d = s.data.take(), h = s.handles.take();
  BitReader r(d.data(), d.size(), s.v), hr(h.data(), h.size(), s.v);
  ObjectBody body{r, hr, s.v, 0x100, data_bits, nullptr};
  read(out, body);
  return {r.failed() || hr.failed(), r.position() == data_bits, hr.position() == handle_bits};
}

void write_dash(BitWriter& w, double length, std::int16_t number, std::int16_t flags) {
  w.write_bit_double(length);
  w.write_bit_short(number);
  w.write_raw_double(0.5);
  w.write_raw_double(-0.25);
  w.write_bit_double(1.0);
  w.write_bit_double(0.0);
  w.write_bit_short(flags);
}

// The strings area: always 256 bytes before AC1021, 512 from AC1021 only with a text
// dash; offsets are clamped inside the area and only text dashes take a text.
TEST(DwgTableReaders, LineTypeStringsArea) {
  struct Dash {
    std::int16_t number, flags;
    std::string text;  // expected
  };
  struct Case {
    const char* what;
    DwgVersion v;
    std::vector<Dash> dashes;
    std::size_t area;  // bytes written for the area
    std::vector<std::pair<std::size_t, std::string>> area_bytes;
  };
  const std::string two_words("N\0O\0R\0T\0\0\0S\0O\0U\0T\0H\0", 20);
  const Case cases[] = {
      {"no dashes, old area", DwgVersion::AC1015, {}, 256, {}},
      {"no dashes, no area", DwgVersion::AC1021, {}, 0, {}},
      {"offset past the area", DwgVersion::AC1018, {{300, 2, "Z"}}, 256, {{255, "Z"}}},
      {"shape dash keeps no text", DwgVersion::AC1015, {{5, 4, ""}, {0, 2, "GAS"}}, 256, {{0, "GAS"}, {5, "X"}}},
      // Wide offsets count characters: the second word at byte 10 is at offset 5.
      {"wide texts", DwgVersion::AC1024, {{0, 2, "NORT"}, {5, 2, "SOUTH"}}, 512, {{0, two_words}}},
      {"wide offset past the area", DwgVersion::AC1032, {{300, 2, ""}}, 512, {{0, std::string("A\0", 2)}}},
  };
  for (const Case& c : cases) {
    Streams s(c.v);
    s.entry("DASHED");
    s.text("- - -");
    s.data.write_bit_double(1.5);
    s.data.write_byte('A');
    s.data.write_byte(static_cast<std::uint8_t>(c.dashes.size()));
    for (const Dash& d : c.dashes) write_dash(s.data, 0.5, d.number, d.flags);
    std::vector<std::uint8_t> area(c.area, 0);
    for (const auto& [at, bytes] : c.area_bytes) std::memcpy(area.data() + at, bytes.data(), bytes.size());
    if (!area.empty()) s.data.write_bytes(area.data(), area.size());
    s.handles.write_handle(5, 0);
    for (std::size_t i = 0; i < c.dashes.size(); ++i) s.handles.write_handle(5, 0x11);
    LineTypeRecord out;
    const Consumed k = run(s, out, read_line_type);
    EXPECT_FALSE(k.failed) << c.what;
    EXPECT_TRUE(k.all_data && k.all_handles) << c.what;
    EXPECT_EQ(out.pattern_length, 1.5) << c.what;
    ASSERT_EQ(out.elements.size(), c.dashes.size()) << c.what;
    for (std::size_t i = 0; i < c.dashes.size(); ++i) {
      ASSERT_TRUE(out.elements[i].complex) << c.what;
      const LineTypeComplex& cx = *out.elements[i].complex;
      EXPECT_EQ(cx.text, c.dashes[i].text) << c.what << " dash " << i;
      EXPECT_EQ(cx.is_text, (c.dashes[i].flags & 2) != 0) << c.what;
      EXPECT_EQ(cx.style_handle, 0x11u) << c.what;
      EXPECT_EQ(cx.offset.y, -0.25) << c.what;
      if (!cx.is_text) EXPECT_EQ(cx.shape_number, c.dashes[i].number) << c.what;
    }
  }
}

// The two layouts of a dimension style and the handles each release adds.
TEST(DwgTableReaders, DimensionStyleLayouts) {
  // AC1014: flags, small numbers, reals, texts and colours; two handles.
  {
    Streams s(DwgVersion::AC1014);
    s.entry("OLD");
    for (int i = 0; i < 11; ++i) s.data.write_bit(i == 0);  // DIMTOL set
    s.data.write_byte(3);                                    // DIMALTD
    s.data.write_byte(8);                                    // DIMZIN
    s.data.write_bit(false);
    s.data.write_bit(false);
    for (std::uint8_t b : {0, 1, 2}) s.data.write_byte(b);  // DIMTOLJ, DIMJUST, DIMFIT
    s.data.write_bit(true);                                  // DIMUPT
    for (std::uint8_t b : {0, 0, 0, 1}) s.data.write_byte(b);
    for (std::int16_t x : {2, 0, 3, 3, 2, 2}) s.data.write_bit_short(x);
    for (int i = 0; i < 17; ++i) s.data.write_bit_double(i == 9 ? 2.5 : 1.0);  // DIMTXT tenth
    for (const char* t : {"<> mm", "", "_DOT", "", ""}) s.data.write_text(t);
    for (std::int16_t c : {1, 2, 3}) s.data.write_bit_short(c);
    s.data.write_bit(false);
    s.handles.write_handle(5, 0);
    s.handles.write_handle(5, 0x1F);
    DimStyleRecord d;
    const Consumed k = run(s, d, read_dim_style);
    EXPECT_FALSE(k.failed);
    EXPECT_TRUE(k.all_data && k.all_handles);
    EXPECT_EQ(d.name, "OLD");
    EXPECT_EQ(d.dimtol, 1);
    EXPECT_EQ(d.dimfit, 2);
    EXPECT_EQ(d.dimtad, 1);
    EXPECT_EQ(d.dimupt, 1);
    EXPECT_EQ(d.dimtxt, 2.5);
    EXPECT_EQ(d.dimpost, "<> mm");
    EXPECT_EQ(d.dimblk, "_DOT");
    EXPECT_EQ(d.dimclrt, 3);
    EXPECT_EQ(d.dimtxsty, 0x1Fu);
    // Not stored by this release: the defaults.
    EXPECT_EQ(d.dimatfit, 3);
    EXPECT_EQ(d.dimdsep, '.');
    EXPECT_EQ(d.dimaltrnd, 0.0);
  }
  // From AC1015: six handles, nine from AC1021; AC1024 adds the text direction and
  // the sub-unit fields, AC1021 does not have them.
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1024,
                       DwgVersion::AC1032}) {
    const bool r2007 = v >= DwgVersion::AC1021, r2010 = v >= DwgVersion::AC1024;
    Streams s(v);
    s.entry("ISO-25");
    s.text("");
    s.text("");
    for (int i = 0; i < 9; ++i) s.data.write_bit_double(i == 1 ? 2.5 : 1.0);  // DIMASZ second
    if (r2007) {
      s.data.write_bit_double(1.0);
      s.data.write_bit_double(0.7854);
      s.data.write_bit_short(0);
      s.data.write_color(Color::from_aci(0));
    }
    for (int i = 0; i < 6; ++i) s.data.write_bit(false);
    for (std::int16_t x : {1, 8, 0}) s.data.write_bit_short(x);
    if (r2007) s.data.write_bit_short(0);
    for (int i = 0; i < 9; ++i) s.data.write_bit_double(i == 7 ? 0.625 : 1.0);  // DIMGAP eighth
    s.data.write_bit(false);
    s.data.write_bit_short(3);
    for (int i = 0; i < 4; ++i) s.data.write_bit(false);
    for (int i = 0; i < 3; ++i) s.data.write_color(Color::from_aci(256));
    for (std::int16_t x : {0, 2, 2, 2, 3, 0, 0, 2, static_cast<int>(','), 0, 0}) s.data.write_bit_short(x);
    s.data.write_bit(false);
    s.data.write_bit(false);
    for (std::int16_t x : {1, 8, 0, 0}) s.data.write_bit_short(x);
    s.data.write_bit(false);
    s.data.write_bit_short(3);
    if (r2007) s.data.write_bit(true);  // DIMFXLON
    if (r2010) {
      s.data.write_bit(true);
      s.data.write_bit_double(100.0);
      s.text("cm");
      s.data.write_bit_double(10.0);
      s.text("mm");
    }
    s.data.write_bit_short(-2);
    s.data.write_bit_short(25);
    s.data.write_bit(false);
    s.handles.write_handle(5, 0);
    s.handles.write_handle(5, 0x11);
    for (int i = 0; i < (r2007 ? 7 : 4); ++i) s.handles.write_handle(5, 0x40 + i);
    DimStyleRecord d;
    const Consumed k = run(s, d, read_dim_style);
    const char* what = dwg_version_code(v).data();
    EXPECT_FALSE(k.failed) << what;
    EXPECT_TRUE(k.all_data && k.all_handles) << what;
    EXPECT_EQ(d.dimasz, 2.5) << what;
    EXPECT_EQ(d.dimgap, 0.625) << what;
    EXPECT_EQ(d.dimtad, 1) << what;
    EXPECT_EQ(d.dimaltd, 3) << what;
    EXPECT_EQ(d.dimdsep, ',') << what;
    EXPECT_EQ(d.dimclrd, 256) << what;
    EXPECT_EQ(d.dimlwd, -2) << what;
    EXPECT_EQ(d.dimlwe, 25) << what;
    EXPECT_EQ(d.dimfxlon, r2007 ? 1 : 0) << what;
    // Before R2007 the fixed length and the jog angle are not stored: their defaults stand.
    EXPECT_EQ(d.dimfxl, 1.0) << what;
    EXPECT_EQ(d.dimjogang, r2007 ? 0.7854 : 0.7853981633974483) << what;
    EXPECT_EQ(d.dimtxtdirection, r2010 ? 1 : 0) << what;
    EXPECT_EQ(d.dimunit, 2) << what;  // only the old layout stores it
    EXPECT_EQ(d.dimtxsty, 0x11u) << what;
    EXPECT_EQ(d.dimblk2_handle, 0x43u) << what;
    EXPECT_EQ(d.dimltex2, r2007 ? Handle{0x46} : kNoHandle) << what;
  }
}

void write_view_frame(Streams& s, double height, double second) {
  s.data.write_bit_double(height);
  s.data.write_bit_double(second);
  s.data.write_2raw_double({3, 4});
  s.data.write_3bit_double({0, 0, 0});
  s.data.write_3bit_double({0, 0, 1});
  for (int i = 0; i < 4; ++i) s.data.write_bit_double(i == 1 ? 50.0 : 0.0);
  for (bool b : {true, false, false, false}) s.data.write_bit(b);  // front clip not at the eye
  if (s.v >= DwgVersion::AC1015) s.data.write_byte(2);
  if (s.v >= DwgVersion::AC1021) {
    s.data.write_bit(false);
    s.data.write_byte(1);
    s.data.write_bit_double(0.25);
    s.data.write_bit_double(0.5);
    s.data.write_color(Color::from_aci(5));
  }
}

// Views: the associated UCS brings its fields and two handles; the lighting block
// and its handles come with AC1021.
TEST(DwgTableReaders, ViewRecords) {
  struct Case {
    DwgVersion v;
    bool associated;
  };
  for (const Case& c : {Case{DwgVersion::AC1014, false}, Case{DwgVersion::AC1018, false},
                        Case{DwgVersion::AC1018, true}, Case{DwgVersion::AC1027, true}}) {
    Streams s(c.v);
    s.entry("North");
    write_view_frame(s, 20.0, 30.0);
    s.data.write_bit(true);  // paper space
    if (c.v >= DwgVersion::AC1015) s.data.write_bit(c.associated);
    if (c.associated) {
      s.data.write_3bit_double({10, 20, 0});
      s.data.write_3bit_double({0, 1, 0});
      s.data.write_3bit_double({-1, 0, 0});
      s.data.write_bit_double(5.0);
      s.data.write_bit_short(2);
    }
    if (c.v >= DwgVersion::AC1021) s.data.write_bit(true);
    s.handles.write_handle(5, 0);
    if (c.v >= DwgVersion::AC1021) {
      for (Handle h : {0x31, 0x32, 0x33}) s.handles.write_handle(5, h);
    }
    if (c.associated) {
      s.handles.write_handle(5, 0x34);
      s.handles.write_handle(5, 0x35);
    }
    if (c.v >= DwgVersion::AC1021) s.handles.write_handle(4, 0x36);
    ViewRecord out;
    const Consumed k = run(s, out, read_view);
    const char* what = dwg_version_code(c.v).data();
    EXPECT_FALSE(k.failed) << what;
    EXPECT_TRUE(k.all_data && k.all_handles) << what;
    EXPECT_EQ(out.width, 30.0) << what;
    EXPECT_EQ(out.center.y, 4.0) << what;
    EXPECT_EQ(out.lens_length, 50.0) << what;
    EXPECT_EQ(out.view_mode, 1 | 16) << what;
    EXPECT_EQ(out.flags & 1, 1) << what;
    EXPECT_EQ(out.render_mode, c.v >= DwgVersion::AC1015 ? 2 : 0) << what;
    EXPECT_EQ(out.color, Color::from_index(c.v >= DwgVersion::AC1021 ? 5 : 250)) << what;
    EXPECT_EQ(out.flag_72, c.associated) << what;
    EXPECT_EQ(out.ucs_x_axis, (c.associated ? Vector3{0, 1, 0} : Vector3{1, 0, 0})) << what;
    EXPECT_EQ(out.handle_346, c.associated ? Handle{0x34} : kNoHandle) << what;
    EXPECT_EQ(out.handle_361, c.v >= DwgVersion::AC1021 ? Handle{0x33} : kNoHandle) << what;
  }
}

// Viewports: the second value of the frame is the view width; the UCS block comes
// with AC1015, the grid flags and the three handles of the lighting with AC1021.
TEST(DwgTableReaders, ViewportRecords) {
  for (DwgVersion v : {DwgVersion::AC1014, DwgVersion::AC1015, DwgVersion::AC1024}) {
    Streams s(v);
    s.entry("*Active");
    write_view_frame(s, 10.0, 15.0);
    s.data.write_2raw_double({0, 0});
    s.data.write_2raw_double({1, 1});
    s.data.write_bit(true);  // UCS follow
    s.data.write_bit_short(1000);
    s.data.write_bit(true);
    s.data.write_bit(true);
    s.data.write_bit(false);
    s.data.write_bit(true);  // grid on
    s.data.write_2raw_double({10, 10});
    s.data.write_bit(false);
    s.data.write_bit(false);
    s.data.write_bit_short(0);
    s.data.write_bit_double(0.0);
    s.data.write_2raw_double({0, 0});
    s.data.write_2raw_double({0.5, 0.5});
    if (v >= DwgVersion::AC1015) {
      s.data.write_bit(false);
      s.data.write_bit(false);  // UCS per viewport
      s.data.write_3bit_double({7, 8, 9});
      s.data.write_3bit_double({1, 0, 0});
      s.data.write_3bit_double({0, 1, 0});
      s.data.write_bit_double(0.0);
      s.data.write_bit_short(0);
    }
    if (v >= DwgVersion::AC1021) {
      s.data.write_bit_short(3);
      s.data.write_bit_short(4);
    }
    s.handles.write_handle(5, 0);
    if (v >= DwgVersion::AC1021) {
      for (Handle h : {0x31, 0x32, 0x33}) s.handles.write_handle(5, h);
    }
    if (v >= DwgVersion::AC1015) {
      s.handles.write_handle(5, 0x34);
      s.handles.write_handle(5, 0x35);
    }
    VPortRecord out;
    const Consumed k = run(s, out, read_vport);
    const char* what = dwg_version_code(v).data();
    EXPECT_FALSE(k.failed) << what;
    EXPECT_TRUE(k.all_data && k.all_handles) << what;
    EXPECT_EQ(out.view_height, 10.0) << what;
    EXPECT_EQ(out.aspect_ratio, 1.5) << what;
    EXPECT_EQ(out.view_mode, 1 | 8 | 16) << what;
    EXPECT_EQ(out.circle_zoom, 1000) << what;
    EXPECT_TRUE(out.grid_on) << what;
    EXPECT_EQ(out.snap_spacing.x, 0.5) << what;
    EXPECT_EQ(out.ucs_per_viewport, v < DwgVersion::AC1015) << what;
    EXPECT_EQ(out.ucs_origin.z, v >= DwgVersion::AC1015 ? 9.0 : 0.0) << what;
    EXPECT_EQ(out.grid_flags, v >= DwgVersion::AC1021 ? 3 : 2) << what;
    EXPECT_EQ(out.grid_major, v >= DwgVersion::AC1021 ? 4 : 5) << what;
    EXPECT_EQ(out.sun_handle, v >= DwgVersion::AC1021 ? Handle{0x33} : kNoHandle) << what;
    EXPECT_EQ(out.base_ucs_handle, v >= DwgVersion::AC1015 ? Handle{0x35} : kNoHandle) << what;
  }
}

// Text styles and UCSs; the common entry data of AC1021 marks an external
// reference by 256 and has no referenced flag.
TEST(DwgTableReaders, TextStylesAndUcs) {
  for (DwgVersion v : {DwgVersion::AC1014, DwgVersion::AC1018, DwgVersion::AC1024}) {
    Streams s(v);
    s.text("Annot");
    if (v >= DwgVersion::AC1021) {
      s.data.write_bit_short(256);
    } else {
      s.data.write_bit(true);
      s.data.write_bit_short(256);
      s.data.write_bit(true);
    }
    s.data.write_bit(false);  // not a shape file
    s.data.write_bit(true);   // vertical
    s.data.write_bit_double(2.5);
    s.data.write_bit_double(0.8);
    s.data.write_bit_double(0.1);
    s.data.write_byte(2 | 8);
    s.data.write_bit_double(3.5);
    s.text("isocp.shx");
    s.text("");
    s.handles.write_handle(5, 0);
    TextStyleRecord out;
    const Consumed k = run(s, out, read_text_style);
    const char* what = dwg_version_code(v).data();
    EXPECT_FALSE(k.failed) << what;
    EXPECT_TRUE(k.all_data && k.all_handles) << what;
    EXPECT_EQ(out.flags, 4 | 16) << what;
    EXPECT_EQ(out.height, 2.5) << what;
    EXPECT_EQ(out.width_factor, 0.8) << what;
    EXPECT_EQ(out.generation_flags, 2) << what;
    EXPECT_EQ(out.last_height, 3.5) << what;
    if (v < DwgVersion::AC1021) EXPECT_EQ(out.font_file, "isocp.shx") << what;

    Streams u(v);
    u.entry("Site");
    u.data.write_3bit_double({100, 200, 0});
    u.data.write_3bit_double({0, 1, 0});
    u.data.write_3bit_double({-1, 0, 0});
    if (v >= DwgVersion::AC1015) {
      u.data.write_bit_double(4.0);
      u.data.write_bit_short(1);
      u.data.write_bit_short(2);
    }
    u.handles.write_handle(5, 0);
    if (v >= DwgVersion::AC1015) {
      u.handles.write_handle(5, 0x21);
      u.handles.write_handle(5, 0x22);
    }
    UcsRecord ucs;
    const Consumed ku = run(u, ucs, read_ucs);
    EXPECT_FALSE(ku.failed) << what;
    EXPECT_TRUE(ku.all_data && ku.all_handles) << what;
    EXPECT_EQ(ucs.origin.y, 200.0) << what;
    EXPECT_EQ(ucs.y_axis.x, -1.0) << what;
    EXPECT_EQ(ucs.elevation, v >= DwgVersion::AC1015 ? 4.0 : 0.0) << what;
    EXPECT_EQ(ucs.short_71, v >= DwgVersion::AC1015 ? 2 : 0) << what;
  }
}

// A UCS keeps the three common flags: referenced (64), an external reference index
// of 256 (resolved, 32) and dependent on an external reference (16). From AC1021 the
// one number of 256 stands for both of the last two, and nothing says referenced.
TEST(DwgTableReaders, UcsKeepsTheThreeCommonFlags) {
  struct Case {
    DwgVersion v;
    bool referenced;
    std::int16_t index;
    bool dependent;
    std::int16_t flags;
  };
  const Case cases[] = {
      {DwgVersion::AC1015, true, 0, false, 64},   {DwgVersion::AC1015, false, 0, true, 16},
      {DwgVersion::AC1018, false, 256, true, 48}, {DwgVersion::AC1018, true, 3, false, 64},
      {DwgVersion::AC1021, false, 256, false, 48}, {DwgVersion::AC1032, false, 0, false, 0},
  };
  for (const Case& c : cases) {
    Streams s(c.v);
    s.text("SITE");
    if (c.v < DwgVersion::AC1021) s.data.write_bit(c.referenced);
    s.data.write_bit_short(c.index);
    if (c.v < DwgVersion::AC1021) s.data.write_bit(c.dependent);
    for (int i = 0; i < 3; ++i) s.data.write_3bit_double({0, 0, 0});
    s.data.write_bit_double(0.0);
    s.data.write_bit_short(0);
    s.data.write_bit_short(0);
    for (int i = 0; i < 3; ++i) s.handles.write_handle(5, 0);
    UcsRecord ucs;
    const Consumed k = run(s, ucs, read_ucs);
    EXPECT_FALSE(k.failed) << dwg_version_code(c.v) << " " << c.flags;
    EXPECT_EQ(ucs.flags, c.flags) << dwg_version_code(c.v) << " " << c.index;
  }
}

// A record cut short reads zeros and leaves the failure in its stream.
TEST(DwgTableReaders, CutShortRecordFails) {
  Streams s(DwgVersion::AC1015);
  s.entry("DASHED");
  s.text("- - -");
  s.data.write_bit_double(1.5);
  s.data.write_byte('A');
  s.data.write_byte(200);  // dashes the record does not hold
  LineTypeRecord out;
  const Consumed k = run(s, out, read_line_type);
  EXPECT_TRUE(k.failed);
  EXPECT_TRUE(out.elements.empty());
}

}  // namespace
}  // namespace dwgforge::io::dwg::tables
