// The viewport's grip move and stream record, and the binding of inserts to
// external references after a drawing is opened.
#include <gtest/gtest.h>

#include "db/block.h"
#include "db/ent_face.h"
#include "db/ent_insert.h"
#include "db/layer.h"
#include "db/vec_stream.h"
#include "db/xref.h"
#include "editor/dwg_edit.h"

namespace {

TEST(Viewport, GripListMovesOnlyTheCentre) {
  CDwgEdit d(0);
  CEntVport* v = d.GetCurLayer()->NewVport(d.NextEntityID());
  v->m_center = {1, 2, 3};
  const int zero[1] = {0}, others[2] = {1, 2}, twice[2] = {0, 0};
  v->MoveGrips(nullptr, zero, 1, 5, 0, 0);
  EXPECT_DOUBLE_EQ(v->m_center.x, 6);
  v->MoveGrips(nullptr, others, 2, 5, 0, 0);
  EXPECT_DOUBLE_EQ(v->m_center.x, 6);
  v->MoveGrips(nullptr, twice, 2, 1, 1, 0);
  EXPECT_DOUBLE_EQ(v->m_center.x, 8);
  EXPECT_DOUBLE_EQ(v->m_center.y, 4);
}

TEST(XrefBinding, MemberlessBlockNamingADrawingBindsEveryInsert) {
  CDwgEdit d(0);
  CBlock* b = d.AddBlockNamed("/nowhere/site plan.vec", MPOINT{});
  ASSERT_TRUE(b);
  CBlock* plain = d.AddBlockNamed("Tree", MPOINT{});
  CEntInsBlock* i1 = d.GetCurLayer()->NewInsBlock(d.NextEntityID());
  CEntInsBlock* i2 = d.GetCurLayer()->NewInsBlock(d.NextEntityID());
  CEntInsBlock* i3 = d.GetCurLayer()->NewInsBlock(d.NextEntityID());
  i1->m_blockId = int32_t(b->GetID());
  i2->m_blockId = int32_t(b->GetID());
  i3->m_blockId = int32_t(plain->GetID());
  vdBindXrefInserts(&d);
  EXPECT_NE(i1->GetXrefID(), 0u);
  EXPECT_EQ(i1->GetXrefID(), i2->GetXrefID());
  EXPECT_EQ(i1->m_blockId, 0);
  EXPECT_EQ(i2->m_blockId, 0);
  EXPECT_EQ(i3->GetXrefID(), 0u);  // a block name that is no drawing stays a block
  EXPECT_EQ(i3->m_blockId, int32_t(plain->GetID()));
}

}  // namespace
