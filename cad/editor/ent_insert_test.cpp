#include "db/ent_insert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "db/block.h"
#include "db/ent_attrib.h"
#include "db/ent_line.h"
#include "db/ent_test_util.h"
#include "db/layer.h"
#include "db/xref.h"
#include "editor/dwg_edit.h"

namespace {

TestBytes& InsertFields(TestBytes& b) {
  return b.i32(12).pt(10, 20, 0).pt(1, 2, 1).f64(0.5).f64(3).f64(4).i16(2).i16(3);
}

TestBytes& ShortAttrib(TestBytes& b, uint32_t id, const char* tag) {
  b.u32(id).u32(3).u32(kVdIdStandard).i16(256).i16(-1).pt(1, 2, 0).pt(1, 2, 0).u8(0).f64(2.5).f64(0).f64(1)
      .f64(0).u8(0).u8(0).u8(0).f64(1).f64(2).u32(kVdIdStandard);
  b.u16(uint16_t(std::strlen(tag)));
  for (const char* c = tag; *c; ++c) b.u16(uint16_t(*c));
  return b.u16(0).u16(1).u16('7').u16(0);
}

TEST(InsertEntity, RecordWithAttributesRoundTripsAndOlderVersionsReadLess) {
  TestBytes b;
  EntityBase(b, kEntInsBlock, 5);
  InsertFields(b).str("").u16(2);
  ShortAttrib(b, 6, "A");
  ShortAttrib(b, 7, "B");
  CEntInsBlock ins(0);
  EXPECT_EQ(b.bytes(), ReadWriteEntity(&ins, b.bytes()));
  EXPECT_EQ(2u, ins.Attribs().GetCount());
  EXPECT_EQ(12, ins.m_blockId);
  EXPECT_EQ(3, ins.m_cols);

  TestBytes v614;
  EntityBaseAt(v614, kEntInsBlock, 5, 614);
  InsertFields(v614);
  CEntInsBlock old(0);
  ReadWriteEntity(&old, v614.bytes(), 614);
  EXPECT_EQ(0u, old.Attribs().GetCount());

  TestBytes v632;
  EntityBaseAt(v632, kEntInsBlock, 5, 632);
  InsertFields(v632).str("");
  CEntInsBlock mid(0);
  ReadWriteEntity(&mid, v632.bytes(), 632);

  // A count larger than the record can hold is refused before anything is made.
  TestBytes huge;
  EntityBase(huge, kEntInsBlock, 5);
  InsertFields(huge).str("").u16(60000);
  std::vector<uint8_t> in = huge.bytes();
  CVecStream r;
  r.OpenMemory(in.data(), int32_t(in.size()));
  uint8_t t;
  r.ReadU8(&t);
  CEntInsBlock bad(0);
  EXPECT_EQ(0, bad.Read(&r, nullptr));
  EXPECT_EQ(0u, bad.Attribs().GetCount());
}

// A drawing's array counts outside 1..10000 (a damaged or hostile file) are read
// into that range, so nothing downstream sizes its work by 32767 rows or by none.
TEST(InsertEntity, ArrayCountsAreReadWithinTheirRange) {
  struct Case {
    int16_t rows, cols;
    int16_t want_rows, want_cols;
  };
  for (const Case& c : {Case{2, 3, 2, 3}, Case{32767, 10000, 10000, 10000}, Case{0, -5, 1, 1},
                        Case{-32768, 10001, 1, 10000}, Case{1, 1, 1, 1}}) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    TestBytes b;
    EntityBase(b, kEntInsBlock, 5);
    b.i32(12).pt(10, 20, 0).pt(1, 1, 1).f64(0).f64(3).f64(4).i16(c.rows).i16(c.cols).str("").u16(0);
    CEntInsBlock ins(0);
    ReadWriteEntity(&ins, b.bytes());
    EXPECT_EQ(c.want_rows, ins.m_rows);
    EXPECT_EQ(c.want_cols, ins.m_cols);
  }
}

// A record with a reference path binds the insert to that reference (made when the
// list lacks it): counted and listed there, the block id cleared. It is written with
// the reference's path as the list knows it then, and destroying it releases the
// reference.
TEST(InsertEntity, RecordWithAPathBindsToItsReference) {
  const uint32_t id = vdXrefNextID();
  TestBytes b;
  EntityBase(b, kEntInsBlock, 5);
  InsertFields(b).str("/no/such/survey.vec").u16(0);
  auto ins = std::make_unique<CEntInsBlock>(0);
  ReadWriteEntity(ins.get(), b.bytes());
  CXref* x = vdGetXrefByID(id);
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(id, ins->GetXrefID());
  EXPECT_EQ(0, ins->m_blockId);
  EXPECT_EQ(16, ins->GetType());
  EXPECT_EQ(1, x->GetLock());
  ASSERT_EQ(1u, x->Inserts().size());

  EXPECT_EQ(0, x->PutFile("/no/such/moved.vec"));  // not there: kept, not loaded
  TestBytes moved;
  EntityBase(moved, kEntInsBlock, 5);
  moved.i32(0).pt(10, 20, 0).pt(1, 2, 1).f64(0.5).f64(3).f64(4).i16(2).i16(3).str("/no/such/moved.vec").u16(0);
  EXPECT_EQ(moved.bytes(), WrittenEntity(ins.get(), 1024));
  // Its drawing is not loaded: the insert spans its insertion point, where its
  // label is drawn. Unbound and without a block it has no extents.
  MPOINT mn{-1, -1, -1}, mx{-1, -1, -1};
  ASSERT_EQ(1, ins->GetExtents(nullptr, &mn, &mx));
  EXPECT_EQ(10, mn.x);
  EXPECT_EQ(20, mx.y);
  EXPECT_EQ(0, mx.z);
  CEntInsBlock none(9);
  EXPECT_EQ(0, none.GetExtents(nullptr, &mn, &mx));
  ins.reset();
  EXPECT_EQ(nullptr, vdGetXrefByID(id));
}

TEST(InsertEntity, BoundInsertWithoutReferenceOrPathIsNotWritten) {
  CEntInsBlock ins(1);
  ins.PutXrefID(999, true);
  std::vector<uint8_t> out(1024);
  CVecStream w;
  w.OpenMemory(out.data(), int32_t(out.size()));
  EXPECT_EQ(0, ins.Write(&w));
  EXPECT_EQ(0, w.GetPosition());
}

TEST(InsertEntity, AttributeGripsSkipHiddenOnes) {
  CEntInsBlock ins(1);
  for (int i = 0; i < 5; ++i) {
    CEntAttrib* a = ins.AddAttrib(uint32_t(10 + i), nullptr);
    a->m_alignPt = {double(i), 0, 0};
    if (i == 1 || i == 3) a->PutMode(1);
  }
  EXPECT_EQ(8, ins.GetNumGrips());
  MPOINT g;
  ASSERT_EQ(1, ins.GetGrip(6, &g, nullptr));
  EXPECT_DOUBLE_EQ(2, g.x) << "the second visible attribute";
  EXPECT_EQ(0, ins.GetGrip(8, &g, nullptr));
}

// A copied insert's attributes keep what the host and the drawing gave them.
TEST(InsertEntity, CopiedAttributesKeepTheirLayerFlagsAndUserData) {
  CEntInsBlock ins(1);
  CEntAttrib* a = ins.AddAttrib(10, nullptr);
  a->m_layerId = 5;
  a->StoreUserData(42);
  a->m_ucsId = 3;
  a->m_dynZ = 1;
  a->m_flags |= kEfHidden | kEfBlink;
  a->m_color = 3;
  a->PutTagW(u"ROOM");
  std::unique_ptr<CEntity> copy(ins.Clone(2));
  auto* c = static_cast<CEntAttrib*>(static_cast<CEntInsBlock*>(copy.get())->Attribs().head);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(10u, c->GetID());
  EXPECT_EQ(0, c->m_def);
  EXPECT_EQ(5u, c->m_layerId);
  EXPECT_EQ(42, c->UserData());
  EXPECT_EQ(3u, c->m_ucsId);
  EXPECT_EQ(1, c->m_dynZ);
  EXPECT_EQ(kEfHidden | kEfBlink, c->m_flags & (kEfHidden | kEfBlink));
  EXPECT_EQ(3, c->m_color);
  EXPECT_EQ(u"ROOM", c->TagW());
}

struct BlockDrawing {
  CDwgEdit d{0};
  CDwgEdit* saved = vdEngine().active_editor;
  CBlock* block;
  CEntInsBlock ins{1};  // placed at the origin, unscaled
  BlockDrawing() {
    vdEngine().active_editor = &d;
    block = d.AddBlockNamed("B", {0, 0, 0});
    CEntLine* l = d.AddLine({0, 0, 0}, {4, 2, 0});
    l->SetInBlock(1);
    block->AddEntity(l);
    block->CalcExtents(&d);
    ins.m_blockId = int32_t(block->GetID());
  }
  ~BlockDrawing() { vdEngine().active_editor = saved; }
};

TEST(InsertEntity, GripDragsAndTransforms) {
  BlockDrawing bd;
  CEntInsBlock& ins = bd.ins;
  ins.m_scale = {1, 2, 1};
  CEntAttrib* a = ins.AddAttrib(2, nullptr);
  a->PutPoint({0, 3, 0});
  MPOINT g1;
  ASSERT_EQ(1, ins.GetGrip(1, &g1, nullptr));
  EXPECT_DOUBLE_EQ(2, g1.y);  // half of 2 x 2
  ins.MoveGrip(nullptr, 1, 0, g1.y, 0);
  EXPECT_DOUBLE_EQ(4, ins.m_scale.y);
  EXPECT_NEAR(6, a->m_alignPt.y, 1e-9);

  MPOINT g2;
  ins.GetGrip(2, &g2, nullptr);
  ins.MoveGrip(nullptr, 2, g2.x, g2.y, 0);
  EXPECT_DOUBLE_EQ(1, ins.m_scale.z) << "the centre grip leaves Z";
  EXPECT_DOUBLE_EQ(2, ins.m_scale.x);

  MPOINT o{}, z{0, 0, 1};
  ins.Rotate(nullptr, &o, 4, &z);
  ins.Rotate(nullptr, &o, 4, &z);
  EXPECT_DOUBLE_EQ(8, ins.m_angle);

  CEntInsBlock m(3);
  m.m_rowDist = 5;
  CEntAttrib* ma = m.AddAttrib(4, nullptr);
  ma->PutPoint({2, 3, 0});
  m.Mirror(nullptr, 0, 0);
  EXPECT_DOUBLE_EQ(-1, m.m_scale.y);
  EXPECT_DOUBLE_EQ(-5, m.m_rowDist);
  EXPECT_DOUBLE_EQ(3, ma->m_alignPt.y);

  MPOINT before = ins.m_point;
  ins.Move(PreviewDisplay(), 9, 9, 9);
  EXPECT_EQ(before.x, ins.m_point.x);
}

// The rotation grip lies at twice the half width along the angle; dragging it turns
// the insert and its attributes about the insertion point.
TEST(InsertEntity, RotationGripTurnsTheAttributesWithTheInsert) {
  BlockDrawing bd;  // the block is 4 wide
  bd.ins.m_point = {1, 1, 0};
  bd.ins.AddAttrib(2, nullptr)->PutPoint({2, 1, 0});
  MPOINT grips[6];
  bd.ins.GetGrips(grips);
  EXPECT_DOUBLE_EQ(5, grips[4].x);
  EXPECT_DOUBLE_EQ(2, grips[5].x) << "the attribute's alignment point";
  bd.ins.MoveGrip(nullptr, 4, -4, 4, 0);  // to (1, 5): straight up from the insertion point
  EXPECT_NEAR(M_PI / 2, bd.ins.m_angle, 1e-12);
  const auto* a = static_cast<const CEntAttrib*>(bd.ins.Attribs().head);
  EXPECT_NEAR(1, a->m_alignPt.x, 1e-12);
  EXPECT_NEAR(2, a->m_alignPt.y, 1e-12);
  EXPECT_NEAR(M_PI / 2, a->m_tp.rotation, 1e-12);
}

TEST(InsertEntity, ScaleRowsRefuseOutOfRange) {
  CEntInsBlock ins(1);
  for (const char* bad : {"0.00005", "20000"}) {
    EXPECT_EQ(1, ins.SetProp(nullptr, 406, bad));
    EXPECT_DOUBLE_EQ(1, ins.m_scale.x);
  }
  EXPECT_EQ(1, ins.SetProp(nullptr, 406, "-2"));
  EXPECT_DOUBLE_EQ(-2, ins.m_scale.x);
  EXPECT_EQ(1, ins.SetProp(nullptr, 412, "7.5"));
  EXPECT_DOUBLE_EQ(7.5, ins.m_rowDist);
  EXPECT_EQ(0, ins.SetProp(nullptr, 501, "x")) << "no attributes";
}

TEST(ExternalReference, TableIdsNamesAndLifetime) {
  const uint32_t next = vdXrefNextID();
  CXref* a = vdFindOrCreateXref(next + 40, "/no/such/Site.vec");
  EXPECT_EQ(next + 41, vdXrefNextID());
  EXPECT_EQ(0u, a->available);
  EXPECT_EQ(a, vdFindOrCreateXref(0, "/NO/SUCH/site.VEC"));
  CXref* b = vdFindOrCreateXref(3, "/no/such/other.vec");
  EXPECT_EQ(next + 41, vdXrefNextID()) << "a lower id leaves the next id";
  EXPECT_EQ(3u, b->GetID());
  EXPECT_EQ(0, a->Load());
  EXPECT_STREQ("site.plan", CXref(1, "C:\\maps\\site.plan.dwg").GetName(nullptr));

  {
    CEntInsBlock ins(1);
    ins.PutXrefID(a->GetID(), false);
    EXPECT_EQ(16, ins.GetType());
    EXPECT_EQ(1, a->GetLock());
    CEntInsBlock copy(2, ins);
    EXPECT_EQ(2, a->GetLock());
    copy.Erase();
    EXPECT_EQ(1, a->GetLock()) << "an erased insert releases its lock";
    copy.Unerase();
    EXPECT_EQ(2, a->GetLock());
    copy.Erase();
  }
  EXPECT_EQ(nullptr, vdGetXrefByID(next + 40)) << "the last insert released the reference";
  vdReleaseXref(b);
}

// Restoring an insert whose reference has left the table makes the reference
// again from the insert's path; a drawing that is gone is told to the user and
// the insert stays unbound.
TEST(ExternalReference, RestoringAnInsertWhoseDrawingIsGoneTellsTheUser) {
  MessageBoxWatch box(50021, "The reference drawing is missing");
  const uint32_t id = vdXrefNextID() + 10;
  CXref* x = vdFindOrCreateXref(id, "/no/such/gone.vec");
  auto copy = [&] {
    CEntInsBlock ins(1);
    ins.PutXrefID(id, false);
    return std::make_unique<CEntInsBlock>(2, ins);  // the copy keeps the reference's path
  }();
  EXPECT_STREQ("/no/such/gone.vec", copy->GetXrefPath());
  copy->Erase();
  ASSERT_EQ(1, vdReleaseXref(x));
  ASSERT_EQ(nullptr, vdGetXrefByID(id));
  copy->Unerase();
  EXPECT_FALSE(copy->IsDeleted());
  EXPECT_EQ("The reference drawing is missing", box.shown());
  EXPECT_STREQ("/no/such/gone.vec", copy->GetXrefPath()) << "the path stays for the next save";
  copy.reset();
  vdReleaseXref(vdGetXrefByID(id));
}

// A referenced DWG or DXF file reaches the reference as the converter's output,
// a native drawing under the converter's own extension ("ktv"): the private
// drawing reads it all the same, while an ordinary open still refuses that
// extension.
TEST(ExternalReference, TheConvertersOutputOpensWhateverItsExtension) {
  const std::string dir = ::testing::TempDir();
  const std::string converted = dir + "/xref_converted_042137.ktv";
  {
    CDwgEdit source(0);
    source.AddLine({0, 0, 0}, {5, 5, 0});
    ASSERT_EQ(1, source.WriteVecFile(converted.c_str()));
  }
  ASSERT_NE(nullptr, vdEngine().open_reference);
  const struct {
    bool converted;
    bool opens;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    bool opened = !c.opens;
    std::unique_ptr<CDrawing> d(vdEngine().open_reference(converted.c_str(), "/maps/site.DXF", c.converted, &opened));
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(c.opens, opened) << (c.converted ? "converted" : "opened as it is named");
    if (c.opens) EXPECT_EQ(1, static_cast<CDwgEdit*>(d.get())->CountEntities());
  }
  std::remove(converted.c_str());
}

}  // namespace
