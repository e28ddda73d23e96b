/*
 * Checks attribute entities from their stored bytes up to their behaviour in a drawing. Records
 * are built by hand with AttribFields, read, and compared byte for byte after rewriting; the other
 * tests drive setters, property rows, text alignment, grips and mirroring on objects made in
 * place. Several tests change shared engine state, such as the file version, the active editor or
 * the property sink, and put it back at the end so that later tests start clean. The constructor's
 * second argument is 1 for a definition and 0 for an attribute, which decides whether tag or value
 * is measured.
 */
#include "db/ent_attrib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "db/codepage.h"
#include "db/ent_insert.h"
#include "db/ent_test_util.h"
#include "db/geom.h"
#include "db/styles.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "platform/handles.h"

namespace {


// Appends the part that the full and the short record have in common, after whatever header the
// caller wrote. Strings are a 16-bit count of UTF-16 units followed by the units with no
// terminator, so ROOM_NO is stored as 7 and seven units.
TestBytes& AttribFields(TestBytes& b, const std::u16string& tag) {
  b.pt(1, 2, 0).pt(3, 4, 0).u8(0x0B).f64(2.5).f64(0.5).f64(1.25).f64(0.1).u8(0x02).u8(1).u8(2).f64(3).f64(4)
      .u32(kVdIdStandard).u16(uint16_t(tag.size()));
  for (char16_t c : tag) b.u16(c);
  // The prompt text, then a single euro sign that the round trip test reads back as the value. It
  // is outside ASCII, so a narrowing read would show.
  b.u16(2).u16('P').u16('?').u16(1).u16(0x20AC).u16(0);
  return b;
}

TEST(AttribEntity, FullAndShortRecordsRoundTrip) {
  TestBytes full;
  EntityBase(full, kEntAttrib, 9);
  AttribFields(full, u"ROOM_NO");
  CEntAttrib a(0, 1);
  EXPECT_EQ(full.bytes(), ReadWriteEntity(&a, full.bytes()));
  EXPECT_EQ(4, a.m_tp.align) << "centre / middle";
  EXPECT_EQ(u"\u20AC", a.ValueW());

  TestBytes shortf;
  // A short record has its own small header in place of EntityBase. The leading 77 is the ID,
  // which only versions from 634 on store.
  shortf.u32(77).u32(3).u32(kVdIdContinuous).i16(5).i16(-1);
  AttribFields(shortf, u"ROOM_NO");
  for (uint32_t version : {654u, 633u}) {
    vdEngine().file_version = version;
    std::vector<uint8_t> in = shortf.bytes();
    // Drops the four ID bytes to get the older layout; the reader must then leave the ID at 0 and
    // still end exactly at the last byte.
    if (version < 634) in.erase(in.begin(), in.begin() + 4);
    CVecStream r;
    r.OpenMemory(in.data(), int32_t(in.size()));
    CEntAttrib s(0, 0);
    ASSERT_EQ(1, s.ReadRecord(&r, false));
    EXPECT_EQ(int32_t(in.size()), r.GetPosition());
    EXPECT_EQ(version < 634 ? 0u : 77u, s.GetID());
    EXPECT_EQ(kVdIdContinuous, s.m_ltypeId);
    // Reading depends on the version set above, but writing is checked under the current one. Only
    // the newer input can match, as the older one has no ID.
    vdEngine().file_version = kVdCurrentVersion;
    if (version >= 634) {
      // The 16 spare bytes let a record that comes out too long be seen as a mismatch.
      std::vector<uint8_t> out(in.size() + 16);
      CVecStream w;
      w.OpenMemory(out.data(), int32_t(out.size()));
      ASSERT_EQ(1, s.WriteRecord(&w, false));
      out.resize(size_t(w.GetPosition()));
      EXPECT_EQ(in, out);
    }
  }
}

TEST(AttribEntity, NewAttributeAndTagRules) {
  CEntAttrib a(1, 1);
  EXPECT_DOUBLE_EQ(2.5, a.m_tp.height);
  EXPECT_DOUBLE_EQ(1, a.m_tp.width);
  EXPECT_EQ(0, a.m_tp.align);
  // Without a buffer the result for a new attribute is 1, whereas the calls below with a buffer
  // return the characters stored, terminator not counted: 11 for ROOM_NUMBER, and 4 when the
  // buffer holds 5.
  EXPECT_EQ(1, a.GetTag(nullptr, 0));
  a.PutTag("room number", 0);
  char buf[16];
  EXPECT_EQ(11, a.GetTag(buf, sizeof buf));
  EXPECT_STREQ("ROOM_NUMBER", buf);
  EXPECT_EQ(4, a.GetTag(buf, 5));
  EXPECT_STREQ("ROOM", buf);
  a.PutValueW(nullptr);
  EXPECT_TRUE(a.ValueW().empty());

  // The same rules for a tag read from a file, in every script.
  const std::pair<std::u16string, std::u16string> stored[] = {{u"two words", u"TWO_WORDS"},
                                                              {u"wysokość żerdzi", u"WYSOKOŚĆ_ŻERDZI"}};
  for (const auto& [in_file, tag] : stored) {
    TestBytes b;
    EntityBase(b, kEntAttrib, 9);
    AttribFields(b, in_file);
    CEntAttrib r(0, 1);
    ReadWriteEntity(&r, b.bytes());
    EXPECT_EQ(tag, r.TagW());
  }

  // Typed tags of other scripts are upper-cased too.
  const struct {
    const char* typed;
    std::u16string stored;
  } scripts[] = {
      {"numer działki", u"NUMER_DZIAŁKI"},
      {"łódź ulica", u"ŁÓDŹ_ULICA"},
      {"οικόπεδο", u"ΟΙΚΌΠΕΔΟ"},
      {"номер дома", u"НОМЕР_ДОМА"},
  };
  // Accents survive the change of case: ό must become Ό, not a plain Ο.
  for (const auto& c : scripts) {
    CEntAttrib t(2, 1);
    t.PutTag(c.typed, 0);
    EXPECT_EQ(c.stored, t.TagW()) << c.typed;
  }
}

// Texts in the properties rows are cut to their byte limits before a character
// that does not fit whole: accented and euro-sign texts stay well-formed UTF-8.
TEST(AttribEntity, PropertyRowsCutLongTextsAtCharacterBoundaries) {
  RowLog rows;
  vdSetPropSink(&rows);
  CEntAttrib a(1, 1);
  std::u16string prompt = u"a";
  for (int i = 0; i < 200; ++i) prompt += u"\u20AC";  // three bytes each: 601 bytes
  a.PutPromptW(prompt.c_str());
  a.ShowProps(nullptr);
  // 1 + 169 * 3 = 508 bytes; one more euro sign would need 511.
  EXPECT_EQ(508u, rows.txt[482].size()) << "169 euro signs after the a";
  EXPECT_EQ(vdU16ToAnsi(prompt).substr(0, 508), rows.txt[482]);
  // An edited row shows the stored text again within the same limit.
  rows.txt.clear();
  ASSERT_EQ(1, a.SetProp(nullptr, 483, vdU16ToAnsi(prompt).c_str()));
  EXPECT_EQ(prompt, a.DefValueW()) << "the stored text is not cut";
  EXPECT_EQ(vdU16ToAnsi(prompt).substr(0, 508), rows.txt[483]);

  CEntInsBlock ins(2);
  CEntAttrib* at = ins.AddAttrib(3, nullptr);
  std::u16string tag;
  for (int i = 0; i < 40; ++i) tag += u"\u00C9";  // two bytes each
  at->PutTagW(tag.c_str());
  std::u16string value = prompt + prompt.substr(1);  // 1201 bytes
  at->PutValueW(value.c_str());
  ins.ShowProps(nullptr);
  // Each letter takes two bytes, so 31 fill 62 and the 32nd would need a 64th byte.
  EXPECT_EQ(62u, rows.labels[501].size()) << "31 of the 40 letters in 63 bytes";
  // 1 + 340 * 3 = 1021, and the next sign would end at 1024.
  EXPECT_EQ(vdU16ToAnsi(value).substr(0, 1021), rows.txt[501]) << "340 euro signs in 1023 bytes";
  // The sink is a local of this test, so it must be detached before it goes out of scope.
  vdSetPropSink(nullptr);
}

TEST(AttribEntity, SetterLimits) {
  struct Case {
    double in, width;
  } widths[] = {{30, 25}, {-2, 2}, {0, 1}, {3, 3}};
  for (const Case& c : widths) {
    CEntAttrib a(1, 0);
    a.PutWidth(c.in);
    EXPECT_DOUBLE_EQ(c.width, a.m_tp.width) << c.in;
  }
  const double deg = kVdPi / 180;
  struct Obl {
    // The angle is brought into the half turn around zero before it is limited to 70 degrees
    // either way: 350 is -10 and stays, while limiting first would give 70.
    double in, out;
  } obliques[] = {{350, -10}, {80, 70}, {-80, -70}, {20, 20}};
  for (const Obl& c : obliques) {
    CEntAttrib a(1, 0);
    a.PutOblique(c.in * deg);
    EXPECT_NEAR(c.out * deg, a.m_tp.oblique, 1e-12) << c.in;
  }
}

// The mode bits are stored as given (low 8 bits) and change nothing drawn, so
// setting them through the export leaves the attribute unmarked.
TEST(AttribEntity, ModeExportStoresTheLowByteOnly) {
  CEntAttrib a(1, 0);
  // Clears the mark first, so that the last check sees only what the export did.
  a.SetModified(0);
  CadAttPutMode(vdToHandle(&a), 0x10B);
  EXPECT_EQ(0x0B, CadAttGetMode(vdToHandle(&a)));
  EXPECT_FALSE(a.IsModified());
}

TEST(AttribEntity, OriginFollowsAlignmentWithACurrentStyle) {
  CEntAttrib a(1, 0);
  a.PutValueW(u"ABCD");
  a.PutStyleID(kVdIdStandard);
  CDwgEdit* saved = vdEngine().active_editor;
  // Without an active editor no text style can be looked up, so the text cannot be measured.
  vdEngine().active_editor = nullptr;
  a.PutAlign(4);
  a.PutPoint({10, 10, 0});
  EXPECT_DOUBLE_EQ(10, a.m_origin.x) << "no editor: origin is the alignment point";
  {
    CDwgEdit d(0);
    vdEngine().active_editor = &d;
    const CTextStyle* st = d.GetTStyleByID(kVdIdStandard);
    ASSERT_NE(st, nullptr);
    // The same point is put again so that the origin is worked out with the style now within
    // reach. Alignment 4 centres the text: half its width to the left, and half the default height
    // of 2.5 down, which gives y = 8.75.
    a.PutPoint({10, 10, 0});
    EXPECT_NEAR(10 - a.GetTextWidth(st) / 2, a.m_origin.x, 1e-12);
    EXPECT_NEAR(10 - 1.25, a.m_origin.y, 1e-12);
    CEntAttrib other(2, 0);
    other.PutValueW(u"ABCD");
    other.PutTagW(u"SOMETHING_ELSE");
    EXPECT_DOUBLE_EQ(a.GetTextWidth(st), other.GetTextWidth(st)) << "attributes are measured by value";
    CEntAttrib def(3, 1);
    def.PutTagW(u"AB");
    def.PutValueW(u"ABCD");
    EXPECT_LT(def.GetTextWidth(st), a.GetTextWidth(st)) << "definitions are measured by tag";
  }
  // The editor d no longer exists here, so the engine must not keep its address.
  vdEngine().active_editor = saved;
}

TEST(AttribEntity, GripsAndMirror) {
  CDwgEdit* saved = vdEngine().active_editor;
  vdEngine().active_editor = nullptr;
  CEntAttrib a(1, 0);
  a.PutPoint({0, 0, 0});
  a.MoveGrip(nullptr, 1, 0, 2.5, 0);  // grip 1 sits at height 2.5 above the point
  EXPECT_DOUBLE_EQ(5, a.m_tp.height);
  // The height doubles from 2.5 to 5 and the width factor halves from 1 to 0.5, so dragging this
  // grip keeps the length of the text.
  EXPECT_DOUBLE_EQ(0.5, a.m_tp.width);

  CEntAttrib b(2, 0);
  b.PutBackward(1);
  MPOINT g4;
  b.GetGrip(4, &g4, nullptr);
  b.MoveGrip(nullptr, 4, -g4.x, 3 - g4.y, 0);  // onto (0, 3)
  // The drag points straight up, 90 degrees; backward text runs the other way, so half a turn is
  // taken off and -90 is stored.
  EXPECT_NEAR(kVdPi / 2 - kVdPi, b.m_tp.rotation, 1e-12);

  CEntAttrib m(3, 0);
  m.PutPoint({1, 1, 0});
  // Reflects in the x axis: y goes from 1 to -1 while the rotation stays 0, and flag bit 0x04
  // carries the flip. The second call must undo both.
  m.Mirror(nullptr, 0, 0);
  EXPECT_NEAR(0, m.m_tp.rotation, 1e-12);
  EXPECT_TRUE(m.m_tp.flags & 0x04);
  EXPECT_NEAR(-1, m.m_alignPt.y, 1e-12);
  m.Mirror(nullptr, 0, 0);
  EXPECT_FALSE(m.m_tp.flags & 0x04);
  EXPECT_NEAR(1, m.m_alignPt.y, 1e-12);

  // A dragged grip's preview gives the shape back and leaves the attribute to regenerate.
  CEntAttrib g(4, 0);
  // Unmarked first, so that the mark found afterwards comes from the preview.
  g.SetModified(0);
  g.MoveGrip(PreviewDisplay(), 1, 0, 2.5, 0);
  EXPECT_DOUBLE_EQ(2.5, g.m_tp.height);
  EXPECT_TRUE(g.IsModified());

  MPOINT before = a.m_alignPt, q;
  a.Move(PreviewDisplay(), 5, 5, 0);
  EXPECT_EQ(before.x, a.m_alignPt.x);
  // The attribute still lies at (0, 0, 0), the very point asked about, yet the far value 1e10 is
  // expected here and not 0.
  EXPECT_DOUBLE_EQ(1e10, a.GetDist({0, 0, 0}, &q));
  vdEngine().active_editor = saved;
}

}  // namespace
