#include "db/block.h"

#include <gtest/gtest.h>

#include "db/ent_attrib.h"
#include "db/ent_insert.h"
#include "db/ent_line.h"
#include "db/engine_context.h"
#include "db/layer.h"
#include "editor/dwg_edit.h"

namespace {

void ExpectPoint(const MPOINT& want, const MPOINT& got) {
  EXPECT_DOUBLE_EQ(want.x, got.x);
  EXPECT_DOUBLE_EQ(want.y, got.y);
  EXPECT_DOUBLE_EQ(want.z, got.z);
}

// A block's box starts at its base point; it refers to the blocks inserted in it
// at any depth, by name in any letter case, never to itself; an attribute
// definition is found by its exact tag, and the block keeps reporting attributes
// after its members are cleared.
TEST(Block, ExtentsNestedReferencesAndAttributeDefinitions) {
  CDwgEdit d(0);
  vdEngine().active_editor = &d;
  CLayer* l = d.GetCurLayer();
  CEntLine* line = l->NewLine(d.NextEntityID(), 0);
  line->m_p1 = {10, 10, 0};
  line->m_p2 = {20, 15, 0};
  CBlock* a = d.AddBlockNamed("A", {5, 5, 0});
  a->AddEntity(line);
  a->CalcExtents(&d);
  ExpectPoint({0, 0, 0}, a->m_extMin);
  ExpectPoint({15, 10, 0}, a->m_extMax);
  MPOINT size;
  EXPECT_EQ(15, a->GetSize(&size));
  ExpectPoint({15, 10, 0}, size);

  CBlock* b = d.AddBlockNamed("Bee", {0, 0, 0});
  CBlock* c = d.AddBlockNamed("C", {0, 0, 0});
  vdInsertParams p{};
  vdInitInsertParams(&p);
  p.block_id = b->GetID();
  a->AddEntity(d.AddInsBlock(p));
  p.block_id = c->GetID();
  b->AddEntity(d.AddInsBlock(p));
  EXPECT_EQ(1, a->RefersToBlock(&d, "bEE"));
  EXPECT_EQ(1, a->RefersToBlock(&d, "c"));
  EXPECT_EQ(0, a->RefersToBlock(&d, "A"));
  EXPECT_EQ(0, c->RefersToBlock(&d, "Bee"));

  CEntAttrib* def = l->NewAttribDef(d.NextEntityID());
  def->PutTag("HEIGHT", 0);
  CBlock* e = d.AddBlockNamed("E", {0, 0, 0});
  e->Members().AddTail(new CPtrEntity(def->GetID(), def));
  EXPECT_EQ(nullptr, e->GetAttribDef("HEIGHT")) << "the attribute bit is clear";
  e->Clear();
  e->AddEntity(def);
  EXPECT_EQ(def, e->GetAttribDef("HEIGHT"));
  EXPECT_EQ(nullptr, e->GetAttribDef("height"));
  e->Clear();
  EXPECT_NE(0, e->m_flags & 0x02);
  EXPECT_EQ(nullptr, e->Members().head);

  CBlock empty(0);
  MPOINT none{1, 1, 1};
  empty.GetSize(&none);
  ExpectPoint({0, 0, 0}, none);
  vdEngine().active_editor = nullptr;
}

}  // namespace
