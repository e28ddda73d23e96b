// Drawings with the arc, insert, attribute, face, solid, shape, viewport, multiline
// and host-defined entities: file round trips, copies between drawings, block
// definition, external references and the insert display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "db/block.h"
#include "db/codepage.h"
#include "db/ent_arc.h"
#include "db/ent_attrib.h"
#include "db/ent_custom.h"
#include "db/ent_face.h"
#include "db/ent_insert.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_point.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/engine_context.h"
#include "db/xref.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/undo_stack.h"
#include "db/file_utils.h"
#include "db/font_registry.h"
#include "render/display.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a scratch directory of its own and clears the engine's active drawing
// afterwards, since that pointer is process-wide and would otherwise carry over from one test to
// the next.
class DrawingKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name make the directory unique, so test programs running side
    // by side do not overwrite each other's files.
    dir_ = fs::temp_directory_path() / ("dwgcopy_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The drawings are locals of the test body and are already destroyed when this runs, so the
    // pointer must not be left on one of them.
    vdEngine().active_editor = nullptr;
    // A failed test leaves its drawing files behind, so that they can be looked at.
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// A block "Door" of a line and an attribute definition, inserted with its attribute,
// and one entity of every other kind of this family.
void BuildKinds(CDwgEdit* d) {
  vdEngine().active_editor = d;
  CLayer* l = d->GetCurLayer();
  CBlock* door = d->AddBlockNamed("Door", {0, 0, 0});
  // While a block is set as the edit block, AddLine puts its line into that block. Setting it back
  // to null sends later entities to the drawing again.
  d->SetEditBlock(door);
  d->AddLine({0, 0, 0}, {1, 2, 0});
  d->SetEditBlock(nullptr);
  CEntAttrib* def = l->NewAttribDef(d->NextEntityID());
  def->PutTag("number", 0);
  def->PutDefValue("12", 0);
  def->PutPoint({0.5, 0.5, 0});
  // The definition is made on the layer first and then handed to the block. It has to be a member
  // before AddInsBlock runs, because that call walks the block's members and copies each attribute
  // definition it meets to the insert.
  door->AddEntity(def);
  door->CalcExtents(d);
  vdInsertParams ip;
  vdInitInsertParams(&ip);
  ip.block_id = door->GetID();
  ip.point = {10, 10, 0};
  ip.angle = 0.5;
  CEntInsBlock* ins = d->AddInsBlock(ip);
  EXPECT_EQ(1u, ins->Attribs().GetCount());

  // The last argument is the kind of arc: in the block transforms 1 has a radius but no start
  // angle, 2 has both, and 3 is an ellipse with a turned major axis.
  CEntArc* c = l->NewArc(d->NextEntityID(), 1);
  c->PutCenter({1, 2, 3});
  CEntArc* e = l->NewArc(d->NextEntityID(), 3);
  e->PutRadHor(4);
  e->PutAngle(1.5);
  CEntFace3D* f = l->NewFace3D(d->NextEntityID());
  f->m_pts[1] = {1, 0, 0};
  f->m_pts[2] = {1, 1, 1};
  CEntSolid* s = l->NewSolid(d->NextEntityID(), 1);
  s->m_pts[3] = {2, 2, 0};
  l->NewShape(d->NextEntityID())->m_shape = 7;
  CEntVport* v = l->NewVport(d->NextEntityID());
  v->m_width = 4;
  CEntMline* m = l->NewMline(d->NextEntityID());
  MPOINT pts[3] = {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}};
  m->SetVertices(pts, 3);
  uint8_t bytes[4] = {1, 2, 3, 4};
  l->NewCustom(d->NextEntityID(), 77)->PutData(bytes, 4);
}

// A block of one line from its origin to `end`.
CBlock* LineBlock(CDwgEdit* d, const char* name, const MPOINT& end) {
  CBlock* b = d->AddBlockNamed(name, {0, 0, 0});
  d->SetEditBlock(b);
  d->AddLine({0, 0, 0}, end);
  d->SetEditBlock(nullptr);
  return b;
}

// Saves, opens and saves again, then compares the two byte streams. Equal streams show that
// reading keeps what writing puts out; the count by kind further down is needed as well, because
// an entity that the first save dropped would be missing from both streams alike.
TEST_F(DrawingKinds, EveryKindSurvivesSaveOpenSave) {
  CDwgEdit d(0);
  BuildKinds(&d);
  std::vector<uint8_t> first = d.FileSaveMem();
  CDwgEdit e(0);
  ASSERT_EQ(1, e.FileOpenMem(first.data(), first.size()));
  std::vector<uint8_t> second = e.FileSaveMem();
  // A difference in length stops the test here, before the contents are compared.
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(first, second);

  int kinds[128] = {};
  // The mask keeps the index inside the 128 counters whatever type number comes back.
  for (CEntity* x = e.GetFirstEntity(); x; x = e.GetNextEntity()) ++kinds[x->GetType() & 127];
  for (int k : {kEntArc, kEntInsBlock, kEntFace3D, kEntSolid, kEntShape, kEntVport, kEntMline, kEntCustom})
    EXPECT_GE(kinds[k], 1) << "kind " << k;
  // The block was named "Door": table names are found without regard to letter case, unlike the
  // tags looked up below.
  auto* door = static_cast<CBlock*>(e.blocks()->GetByName("door"));
  ASSERT_NE(nullptr, door);
  vdEngine().active_editor = &e;
  // BuildKinds gave the tag as "number", and it is found as "NUMBER", so the tag is held in
  // capitals.
  EXPECT_NE(nullptr, door->GetAttribDef("NUMBER"));
  EXPECT_EQ(nullptr, door->GetAttribDef("Number")) << "tags are matched with their letter case";
  // Only the flag bit is cleared; the definition is still a member of the block, so the null
  // answer comes from the bit alone.
  door->m_flags &= uint8_t(~0x02);
  EXPECT_EQ(nullptr, door->GetAttribDef("NUMBER")) << "a block not marked as holding attributes has none";
}

// Copies a block whose layer the target lacks and whose linetype it has under another letter case.
// The layer must be created, the linetype must be matched by name instead of copied, and a point
// style copied afterwards must reuse the block that is already there.
TEST_F(DrawingKinds, BlocksCopiedBetweenDrawingsKeepTheirMembers) {
  CDwgEdit src(0);
  vdEngine().active_editor = &src;
  CLinetype* dashed = src.AddLinetypeNamed("Dashed", "__ __", "A,.5,-.25");
  CLayer* walls = src.AddLayerNamed("Walls", 2, dashed->GetID(), 25);
  src.layers()->SetCurrent(walls);
  CBlock* b = src.AddBlockNamed("Unit", {0, 0, 0});
  src.SetEditBlock(b);
  src.AddLine({0, 0, 0}, {3, 0, 0});
  src.AddLine({3, 0, 0}, {3, 3, 0});
  src.SetEditBlock(nullptr);
  b->CalcExtents(&src);
  CPntStyle* ps = src.AddPntStyleNamed("Marker", b->GetID(), 1.0, 0, 1.5, 1.0);

  CDwgEdit dst(0);
  // The same name with another pattern: if the linetype were copied instead of matched, the layer
  // would carry a different id from this one.
  CLinetype* target_dashed = dst.AddLinetypeNamed("DASHED", "-", "A,1,-1");
  vdEngine().active_editor = &dst;
  // Static, so that the lambda below can write to it without a capture.
  static CDwgEdit* told = nullptr;
  vdEngine().layers_changed = [](CDwgEdit* d) { told = d; };  // what the layer window hears
  CBlock* copy = dst.AddBlockCopy(b, &src, 0);
  // The hook is taken out before the first ASSERT that could leave the test, so that a failure
  // does not keep it installed for later tests.
  vdEngine().layers_changed = nullptr;
  EXPECT_EQ(&dst, told) << "the copied layer is announced to the layer window";
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(2u, copy->MemberCount());
  auto* tw = static_cast<CLayer*>(dst.layers()->GetByName("walls"));
  ASSERT_NE(nullptr, tw);
  EXPECT_EQ(target_dashed->GetID(), tw->m_ltypeId) << "bound to the target's linetype of that name";
  // AddBlockCopy makes new entities on the target's layer of the same name and marks them as block
  // members, so both the mark and the layer id are checked on each copy.
  for (CVdObj* o = copy->Members().head; o; o = o->next) {
    CEntity* m = static_cast<CPtrEntity*>(o)->entity;
    ASSERT_NE(nullptr, m);
    EXPECT_TRUE(m->IsInBlock());
    EXPECT_EQ(tw->GetID(), m->m_layerId);
  }
  CPntStyle* pc = dst.AddPntStyleCopy(ps, &src, 0);
  EXPECT_EQ(copy->GetID(), pc->m_blockId) << "the point style finds the block by name";
  // Still two: the style found "Unit" in the target, so the members were not added a second time.
  EXPECT_EQ(2u, copy->MemberCount());
}

// A text style copied from another drawing finds its font again by the font's
// file name; a font id the font list does not know leaves the copy without one.
TEST_F(DrawingKinds, TextStyleCopiesFindTheirFontByFileName) {
  CDwgEdit src(0), dst(0);
  vdEngine().active_editor = &src;
  CTextStyle* known = src.AddTStyleNamed("Notes", "romans.shx", 3.5, 1);
  // Both styles name the same font file, and only the font id of this one is replaced below, so
  // the id alone accounts for the different outcome.
  CTextStyle* lost = src.AddTStyleNamed("Lost", "romans.shx", 3.5, 1);
  ASSERT_NE(0u, known->m_fontId);
  lost->m_fontId = 0x7FFF0000u;
  ASSERT_FALSE(vdFontKnown(lost->m_fontId));
  vdEngine().active_editor = &dst;
  CTextStyle* a = dst.AddTStyleCopy(known, &src, 0);
  CTextStyle* b = dst.AddTStyleCopy(lost, &src, 0);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(vdFontIdOfFileUnasked("romans.shx"), a->m_fontId);
  EXPECT_EQ(0u, b->m_fontId);
  EXPECT_DOUBLE_EQ(3.5, b->m_height) << "the rest of the style is copied";
  // With a null source drawing AddTStyleCopy skips the font lookup, so even an id that the font
  // list does not know is carried over as it is.
  EXPECT_EQ(0x7FFF0000u, dst.AddTStyleCopy(lost, nullptr, 0)->m_fontId) << "without a source nothing is rebound";
}

TEST_F(DrawingKinds, BlocksFromAFileSkipDeletedOnes) {
  CDwgEdit src(0);
  vdEngine().active_editor = &src;
  for (const char* n : {"A", "B", "C"}) {
    CBlock* b = src.AddBlockNamed(n, {0, 0, 0});
    src.SetEditBlock(b);
    src.AddLine({0, 0, 0}, {1, 1, 0});
    src.SetEditBlock(nullptr);
  }
  // The block called B must not reach the target, whether it is left out on saving or passed over
  // by the copy loop. A and C remain, which gives the count of 2 below.
  src.blocks()->GetByName("B")->SetDeleted(1);
  std::string path = Path("blocks.vec");
  ASSERT_EQ(1, src.FileSaveAs(path.c_str()));
  CDwgEdit dst(0);
  vdEngine().active_editor = &dst;
  EXPECT_EQ(2, dst.AddBlocksFromFile(path.c_str(), ""));
  EXPECT_EQ(0, dst.AddBlocksFromFile(path.c_str(), "c")) << "the drawing has a block C already";
  // The same call that answered 0 above answers 1 here, because this drawing has no block C yet;
  // "c" finds the file's "C".
  CDwgEdit fresh(0);
  vdEngine().active_editor = &fresh;
  EXPECT_EQ(1, fresh.AddBlocksFromFile(path.c_str(), "c"));
  vdEngine().active_editor = &dst;
  // A file that cannot be opened gives 0. The active drawing is put back before that early return,
  // which the next line checks.
  EXPECT_EQ(0, dst.AddBlocksFromFile(Path("missing.vec").c_str(), ""));
  EXPECT_EQ(&dst, vdEngine().active_editor);
}

// Blocks copied from a file keep one record per name: a block the drawing has is
// neither copied again nor replaced (inserts of it bind to the drawing's own), and
// a block that a copied insert brought in before its turn is not copied twice.
TEST_F(DrawingKinds, BlocksFromAFileKeepOneRecordPerName) {
  CDwgEdit src(0);
  vdEngine().active_editor = &src;
  CBlock* outer = src.AddBlockNamed("Outer", {0, 0, 0});  // before the block it inserts
  CBlock* inner = src.AddBlockNamed("Inner", {0, 0, 0});
  src.SetEditBlock(inner);
  src.AddLine({0, 0, 0}, {1, 1, 0});
  src.SetEditBlock(nullptr);
  // The insert is built by hand and moved into Outer as a member. Its block id is that of Inner in
  // the source drawing and means nothing in a target until the copy rebinds it.
  CEntInsBlock* ins = src.GetCurLayer()->NewInsBlock(src.NextEntityID());
  ins->m_blockId = int32_t(inner->GetID());
  outer->AddEntity(ins);
  std::string path = Path("nested_blocks.vec");
  ASSERT_EQ(1, src.FileSaveAs(path.c_str()));

  // Counts by walking the records, since a lookup by name answers a single record and would hide a
  // duplicate.
  auto named = [](CDwgEdit& d, const char* name) {
    int n = 0;
    for (CTableRec* r = d.blocks()->First(); r; r = CTable::Next(r)) n += vdStrICmp(r->GetName(), name) == 0;
    return n;
  };
  // The block id held by the first member of Outer, or 0 when there is no such block, no member,
  // or a member that is not an insert.
  auto inserted = [](CDwgEdit& d) {
    auto* b = static_cast<CBlock*>(d.blocks()->GetByName("Outer"));
    CEntity* e = b && b->Members().head ? static_cast<CPtrEntity*>(b->Members().head)->entity : nullptr;
    return e && e->m_type == kEntInsBlock ? uint32_t(static_cast<CEntInsBlock*>(e)->m_blockId) : 0u;
  };

  CDwgEdit empty(0);
  vdEngine().active_editor = &empty;
  // Copying Outer meets the insert and brings Inner in with it. When the loop then reaches Inner
  // the name is taken and it is skipped, yet the answer is 2, because it is the growth of the
  // block table and not the number of copy calls.
  EXPECT_EQ(2, empty.AddBlocksFromFile(path.c_str(), ""));
  EXPECT_EQ(1, named(empty, "Inner"));
  EXPECT_EQ(1, named(empty, "Outer"));
  EXPECT_EQ(empty.blocks()->GetByName("Inner")->GetID(), inserted(empty));

  CDwgEdit has(0);
  vdEngine().active_editor = &has;
  // The base point of 5, 5, 5 marks this block as the drawing's own; the file's Inner has its base
  // at the origin.
  CBlock* own = has.AddBlockNamed("INNER", {5, 5, 5});
  EXPECT_EQ(0, has.AddBlocksFromFile(path.c_str(), "inner"));
  // Only Outer is gained. Its insert is rebound to INNER by name, so it must hold the id of the
  // drawing's own block.
  EXPECT_EQ(1, has.AddBlocksFromFile(path.c_str(), ""));
  EXPECT_EQ(1, named(has, "Inner"));
  EXPECT_DOUBLE_EQ(5, own->m_base.x) << "the drawing's own block stays as it was";
  EXPECT_EQ(own->GetID(), inserted(has));
  EXPECT_EQ(0, has.AddBlocksFromFile(path.c_str(), "")) << "nothing left to copy";
}

TEST_F(DrawingKinds, PageCopiesKeepEntityIds) {
  CDwgEdit src(0);
  vdEngine().active_editor = &src;
  // Starts the numbering at 10, so the two lines are entities 10 and 11, and the copies can be
  // looked up by those ids in the other drawing.
  src.SetNextEntityID(10);
  src.AddLine({0, 0, 0}, {1, 0, 0});
  src.AddLine({0, 1, 0}, {1, 1, 0});
  CDwgEdit dst(0);
  CPage* tp = dst.GetCurPage();
  ASSERT_NE(nullptr, tp);
  // CopyPageTo answers 1 when anything was copied and 0 otherwise, not the number of entities, so
  // 1 is right here for two lines.
  ASSERT_EQ(1, src.CopyPageTo(src.GetCurPage(), &dst, tp));
  EXPECT_NE(nullptr, dst.GetEntityByID(10));
  EXPECT_NE(nullptr, dst.GetEntityByID(11));

  std::string path = Path("page.vec");
  ASSERT_EQ(1, src.SavePage(src.GetCurPage(), path.c_str()));
  CDwgEdit back(0);
  ASSERT_EQ(1, back.FileOpen(path.c_str(), 0));
  // Both lines must be on a page that the saved drawing holds, which is why SavePage adds a copy
  // of the source page when the new drawing has none of that name.
  EXPECT_EQ(2u, back.CountValidEntities());
}

// A page saved as a drawing of its own opens on the whole of what it holds,
// whatever part of it the source window showed.
TEST_F(DrawingKinds, SavedPageOpensZoomedToItsEntities) {
  CDwgEdit src(0);
  vdEngine().active_editor = &src;
  CPage* page = src.GetCurPage();
  ASSERT_NE(nullptr, page);
  src.AddLine({1000, 2000, 0}, {1010, 2000, 0});
  src.AddLine({1000, 2000, 0}, {1000, 2006, 0});
  const double corner[4] = {1000, 2001, 1001, 2000};  // left, top, right, bottom
  // The source page shows a window of 1 by 1 at the corner, while the lines span 10 by 6. Had the
  // saved page kept this window, the top would read 2001 and the right edge 1001, well outside the
  // tolerance of 0.5 below.
  std::copy(corner, corner + 4, page->m_view);
  std::string path = Path("sheet.vec");
  ASSERT_EQ(1, src.SavePage(page, path.c_str()));
  // SavePage makes its temporary drawing the active one while it regenerates and zooms, and has to
  // put the caller's back before it returns.
  EXPECT_EQ(&src, vdEngine().active_editor);
  CDwgEdit back(0);
  ASSERT_EQ(1, back.FileOpen(path.c_str(), 0));
  const CPage* cur = back.GetCurPage();
  ASSERT_NE(nullptr, cur);
  EXPECT_STREQ(page->GetName(), cur->GetName());
  // The window is stored twice, on the page and as the drawing's own, and both must show the
  // extents, in the order left, top, right, bottom.
  for (const double* w : {static_cast<const double*>(cur->m_view), static_cast<const double*>(back.open_view)}) {
    EXPECT_NEAR(1000, w[0], 0.5);
    EXPECT_NEAR(2006, w[1], 0.5);
    EXPECT_NEAR(1010, w[2], 0.5);
    EXPECT_NEAR(2000, w[3], 0.5);
  }
}

// Runs the three modes: 0 leaves the originals alone, 1 erases them and puts an insert in their
// place, 2 erases them and inserts nothing. Each mode is then undone and followed by a
// redefinition of the same block.
TEST_F(DrawingKinds, MakeBlockModes) {
  for (uint8_t mode : {0, 1, 2}) {
    CDwgEdit d(0);
    vdEngine().active_editor = &d;
    CEntLine* a = d.AddLine({5, 5, 0}, {6, 5, 0});
    CEntLine* b = d.AddLine({5, 6, 0}, {6, 6, 0});
    vdBlockParams p;
    vdInitBlockParams(&p);
    std::strcpy(p.name, "Made");
    p.base = {5, 5, 0};
    p.mode = mode;
    // An empty selection is refused before a block record is added, so the name is still free for
    // the real call on the next line.
    EXPECT_EQ(nullptr, d.MakeBlock(p, {}));
    CBlock* blk = d.MakeBlock(p, {a, b});
    ASSERT_NE(nullptr, blk);
    EXPECT_EQ(2u, blk->MemberCount());
    auto* m0 = static_cast<CEntLine*>(static_cast<CPtrEntity*>(blk->Members().head)->entity);
    EXPECT_DOUBLE_EQ(0, m0->m_p1.x) << "members are relative to the base point";
    // The originals must stay when the mode is 0, since the block holds copies of them and not the
    // entities themselves.
    EXPECT_EQ(mode != 0, a->IsDeleted() != 0);
    int inserts = 0;
    for (CEntity* x = d.GetFirstEntity(); x; x = d.GetNextEntity()) inserts += x->GetType() == kEntInsBlock;
    EXPECT_EQ(mode == 1 ? 1 : 0, inserts);
    // The erased originals come back with one undo, taken after the insert's.
    CUndoStack& undo = *vdUndoOf(&d);
    // MakeBlock pushes the erase record before AddInsBlock adds the insert's own, so in mode 1 the
    // first undo takes away the insert and the originals need a second one. Mode 2 has no insert
    // and needs only that second step.
    if (mode == 1) {
      ASSERT_TRUE(undo.Undo(&d));
      EXPECT_TRUE(a->IsDeleted()) << "the insert is undone first";
    }
    if (mode != 0) {
      // Both lines come back in one step, because their erasures were gathered into a single
      // record.
      ASSERT_TRUE(undo.Undo(&d));
      EXPECT_FALSE(a->IsDeleted());
      EXPECT_FALSE(b->IsDeleted());
    }

    // A block id in the parameters turns the call into a redefinition; the name, base point and
    // mode stay as they were set above.
    p.block_id = blk->GetID();
    CEntLine* c = d.AddLine({7, 7, 0}, {8, 8, 0});
    // The very same record must come back, emptied and refilled, so that inserts holding its id go
    // on finding it.
    EXPECT_EQ(blk, d.MakeBlock(p, {c}));
    EXPECT_EQ(1u, blk->MemberCount()) << "a redefinition replaces the members";
    EXPECT_FALSE(undo.CanUndo()) << "a redefinition clears the undo history";
  }
}

// Calls the transform once with a coordinate system that it must refuse and once with the standard
// one, on an insert and a line that are plain locals and belong to no layer.
TEST_F(DrawingKinds, TransformFromBlockNeedsAKnownUcs) {
  CDwgEdit d(0);
  vdEngine().active_editor = &d;
  CBlock* b = d.AddBlockNamed("B", {0, 0, 0});
  CEntInsBlock ins(1);
  ins.m_blockId = int32_t(b->GetID());
  ins.m_point = {10, 0, 0};
  // Neither the standard id nor that of a system in this drawing, so TransformFromBlock returns
  // before it changes the line.
  ins.m_ucsId = 0xEE6BA7FBu;
  CEntLine l(2, 0);
  l.m_p2 = {1, 0, 0};
  d.TransformFromBlock(&l, &ins);
  EXPECT_DOUBLE_EQ(0, l.m_p1.x);
  // With the standard system the line goes through: the block's base is 0 and the insert stands at
  // x = 10, so the ends at 0 and 1 land on 10 and 11.
  ins.m_ucsId = kVdIdStandard;
  d.TransformFromBlock(&l, &ins);
  EXPECT_DOUBLE_EQ(10, l.m_p1.x);
  EXPECT_DOUBLE_EQ(11, l.m_p2.x);
}

// The block holds an insert of itself, so drawing it could recurse without end. The main proof is
// that vdRegen returns; the outer insert must also have a display record.
TEST_F(DrawingKinds, BlockInsertedInsideItselfIsDrawnOnce) {
  CDwgEdit d(0);
  vdEngine().active_editor = &d;
  CBlock* b = LineBlock(&d, "Loop", {1, 0, 0});
  CEntInsBlock* inner = d.GetCurLayer()->NewInsBlock(d.NextEntityID());
  inner->m_blockId = int32_t(b->GetID());
  // Added only once the block exists, as the insert needs its id; this closes the loop.
  b->AddEntity(inner);
  vdInsertParams ip;
  vdInitInsertParams(&ip);
  ip.block_id = b->GetID();
  CEntInsBlock* outer = d.AddInsBlock(ip);
  vdRegen(&d, nullptr, true);
  ASSERT_NE(nullptr, outer->m_disp);
  vdReleaseView(&d);
}

TEST_F(DrawingKinds, InsertsDrawTheirBlockThroughTheirPlacement) {
  CDwgEdit d(0);
  vdEngine().active_editor = &d;
  CBlock* b = LineBlock(&d, "Bar", {1, 0, 0});
  vdInsertParams ip;
  vdInitInsertParams(&ip);
  ip.block_id = b->GetID();
  ip.point = {10, 0, 0};
  // The scale applies to the spacing too: the line of length 1 becomes 2 long, and the column
  // distance of 5 becomes 10. Turned by a quarter, the first cell runs from y = 0 to 2 and the
  // second from 10 to 12.
  ip.scale_x = ip.scale_y = ip.scale_z = 2;
  ip.angle = 3.141592653589793 / 2;
  ip.cols = 2;
  ip.col_dist = 5;
  CEntInsBlock* ins = d.AddInsBlock(ip);
  vdRegen(&d, nullptr, true);
  auto* rec = static_cast<CDispItem*>(ins->m_disp);
  ASSERT_NE(nullptr, rec);
  // Two cells along the turned X axis, 10 apart: (10, 0)-(10, 2) and (10, 10)-(10, 12).
  EXPECT_NEAR(10, rec->emin.x, 1e-9);
  // Both cells keep x = 10, because the columns follow the insert's turned X axis; columns laid
  // along the world X axis would widen the box here.
  EXPECT_NEAR(10, rec->emax.x, 1e-9);
  EXPECT_NEAR(0, rec->emin.y, 1e-9);
  EXPECT_NEAR(12, rec->emax.y, 1e-9);
  vdReleaseView(&d);
}

// Writes two files that refer to each other, then loads one into a third drawing. Loading must
// end, with each file's own line shown.
TEST_F(DrawingKinds, ExternalReferencesThatReferBackAreCut) {
  const std::string a = Path("a.vec"), b = Path("b.vec");
  {
    CDwgEdit da(0);
    vdEngine().active_editor = &da;
    da.AddLine({0, 0, 0}, {1, 1, 0});
    CEntInsBlock* x = da.GetCurLayer()->NewInsBlock(da.NextEntityID());
    x->PutXrefID(vdFindOrCreateXref(0, b.c_str())->GetID(), false);
    ASSERT_EQ(1, da.FileSaveAs(a.c_str()));
    CDwgEdit db(0);
    vdEngine().active_editor = &db;
    db.AddLine({0, 0, 0}, {2, 2, 0});
    CEntInsBlock* y = db.GetCurLayer()->NewInsBlock(db.NextEntityID());
    y->PutXrefID(vdFindOrCreateXref(0, a.c_str())->GetID(), false);
    ASSERT_EQ(1, db.FileSaveAs(b.c_str()));
  }
  // The last id given out no longer finds a reference: leaving the scope above destroyed both
  // drawings and, with them, the inserts that used it.
  EXPECT_EQ(nullptr, vdGetXrefByID(vdXrefNextID() - 1)) << "the references went with their inserts";
  CDwgEdit top(0);
  vdEngine().active_editor = &top;
  CEntInsBlock* ins = top.GetCurLayer()->NewInsBlock(top.NextEntityID());
  CXref* ra = vdFindOrCreateXref(0, a.c_str());
  ins->PutXrefID(ra->GetID(), false);
  EXPECT_EQ(1, ra->Load());
  // Loading reads the file a; this binds the inserts inside it, which brings in b and its
  // reference back to a.
  vdBindXrefInserts(ra->GetDrawing());
  MPOINT mn, mx;
  ASSERT_EQ(1, ins->GetExtents(&top, &mn, &mx));
  // The line in a reaches x = 1 and the one in b reaches x = 2, so a maximum of 2 proves that b
  // was taken in.
  EXPECT_DOUBLE_EQ(2, mx.x) << "a holds its own line and b's, and b's reference back to a is cut";

  // A Windows path of a file that moved is found by name in the search folders.
  vdAddSearchFolder(a);
  // The search entry was given as the path of the file a, not as a folder, and b.vec lies beside
  // it. The name has to be cut from a path with backslashes whatever separator the platform uses.
  CXref* win = vdFindOrCreateXref(0, "C:\\old\\place\\b.vec");
  EXPECT_EQ(1u, win->available);
  // No insert holds this reference, so the test has to release it itself.
  vdReleaseXref(win);
}

}  // namespace

// A block made in a turned or tilted UCS and inserted at its base point draws its
// members where they were drawn before, whatever their kind: those placed by their
// own points and angles (a nested insert, a 3D face) as well as lines.
TEST_F(DrawingKinds, BlockMadeInAUcsIsInsertedOverItsOriginals) {
  // In TransformToBlock lines, arcs, ellipses and text have cases of their own, while the nested
  // insert and the face go through its default branch, by Move and Rotate. The two routes must
  // agree on where the block's members end up.
  enum Kind { kLine, kNested, kFace, kArc, kEllipse, kText };
  const double c = std::cos(0.5), s = std::sin(0.5);
  struct Case {
    Kind kind;
    bool tilted;
  } const cases[] = {{kLine, false},  {kLine, true}, {kNested, false}, {kFace, false},    {kFace, true},
                     {kArc, false},   {kArc, true},  {kEllipse, false}, {kEllipse, true}, {kText, false},
                     {kText, true}};
  // Each case has a fresh drawing, so the block name "Made" can be used again and the search for
  // the insert sees one case only.
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << (k.tilted ? " tilted" : " turned"));
    CDwgEdit d(0);
    vdEngine().active_editor = &d;
    CEntity* original = nullptr;
    if (k.kind == kLine) {
      original = d.AddLine({7, 5, 1}, {9, 8, 1});
    } else if (k.kind == kNested) {
      CBlock* inner = LineBlock(&d, "Inner", {2, 1, 0});
      vdInsertParams ip;
      vdInitInsertParams(&ip);
      ip.block_id = inner->GetID();
      ip.point = {7, 5, 1};
      ip.angle = 0.25;
      original = d.AddInsBlock(ip);
    } else if (k.kind == kText) {
      original = d.AddText({7, 5, 1}, "Ab", {0, 0, 1}, {std::cos(0.3), std::sin(0.3), 0});
    } else if (k.kind == kArc || k.kind == kEllipse) {
      CEntArc* a = d.GetCurLayer()->NewArc(d.NextEntityID(), k.kind == kArc ? 2 : 3);
      a->PutCenter({8, 6, 1});
      // The radii are 2 and 1 for the ellipse, which makes a wrongly turned major axis change the
      // box. The plain arc gets its second radius set back to 2 further down.
      a->PutRadHor(2);
      a->m_ry = 1;
      a->m_start = 0.2;
      a->PutAngle(2.0);
      if (k.kind == kEllipse) a->PutRotAngle(0.4);
      else a->m_ry = 2;
      original = a;
    } else {
      CEntFace3D* f = d.GetCurLayer()->NewFace3D(d.NextEntityID());
      f->m_pts[0] = {7, 5, 1};
      f->m_pts[1] = {9, 5, 2};
      f->m_pts[2] = {9, 8, 1};
      f->m_pts[3] = {7, 8, 1};
      original = f;
    }
    vdRegen(&d, nullptr, true);
    ASSERT_NE(nullptr, original->m_disp);
    // Copied by value before MakeBlock, which erases the original and regenerates the drawing; the
    // display record is not relied on after that.
    const MPOINT lo = static_cast<CDispItem*>(original->m_disp)->emin;
    const MPOINT hi = static_cast<CDispItem*>(original->m_disp)->emax;
    // Tilted by 0.7 about the world X axis, its X axis turned by 0.5 from the
    // object X axis of its Z axis.
    const double ct = std::cos(0.7), st = std::sin(0.7);
    const MPOINT tz{0, -st, ct}, tx{c, s * ct, s * st};
    // The cross product of Z and X, which completes a right-handed set of axes. The Z axis is
    // about (0, -0.644, 0.765) and the X axis about (0.878, 0.367, 0.309), so no coordinate plane
    // of the system matches one of the world's.
    const MPOINT ty{tz.y * tx.z - tz.z * tx.y, tz.z * tx.x - tz.x * tx.z, tz.x * tx.y - tz.y * tx.x};
    // The origin differs from the base point given below, so the shift to the base and the turn of
    // the axes are both put to work.
    d.SetCurUCS(k.tilted ? d.AddUCSAxes("T", {3, 4, 1}, tx, ty, tz)
                         : d.AddUCSAxes("R", {3, 4, 0}, {c, s, 0}, {-s, c, 0}, {0, 0, 1}));
    vdBlockParams p;
    vdInitBlockParams(&p);
    std::strcpy(p.name, "Made");
    p.base = {6, 5, 1};
    // Mode 1 places the insert at the base point in the current coordinate system and turns it by
    // that system's X axis, which should undo exactly what was done to the members.
    p.mode = 1;
    CBlock* blk = d.MakeBlock(p, {original});
    ASSERT_NE(nullptr, blk);
    CEntInsBlock* ins = nullptr;
    // A nested original is itself an insert, now erased, and its copy is a member of the new
    // block. The checks for deleted, in a block and block id leave only the insert that MakeBlock
    // added.
    for (CEntity* x = d.GetFirstEntity(); x; x = d.GetNextEntity())
      if (x->GetType() == kEntInsBlock && !x->IsDeleted() && !x->IsInBlock() &&
          uint32_t(static_cast<CEntInsBlock*>(x)->m_blockId) == blk->GetID())
        ins = static_cast<CEntInsBlock*>(x);
    ASSERT_NE(nullptr, ins);
    vdRegen(&d, nullptr, true);
    auto* rec = static_cast<CDispItem*>(ins->m_disp);
    ASSERT_NE(nullptr, rec);
    // The whole box is compared, height included, because in the tilted cases a wrong normal or
    // plane moves z as well as x and y.
    EXPECT_NEAR(lo.x, rec->emin.x, 1e-9);
    EXPECT_NEAR(lo.y, rec->emin.y, 1e-9);
    EXPECT_NEAR(lo.z, rec->emin.z, 1e-9);
    EXPECT_NEAR(hi.x, rec->emax.x, 1e-9);
    EXPECT_NEAR(hi.y, rec->emax.y, 1e-9);
    EXPECT_NEAR(hi.z, rec->emax.z, 1e-9);
    vdReleaseView(&d);
  }
}

// An attribute definition taken into a block made in a turned UCS gives the
// insert at the base point an attribute where the definition stood, as it was turned.
TEST_F(DrawingKinds, AttributeOfABlockMadeInATurnedUcsKeepsItsPlaceAndAngle) {
  CDwgEdit d(0);
  vdEngine().active_editor = &d;
  CEntAttrib* def = d.GetCurLayer()->NewAttribDef(d.NextEntityID());
  def->PutTag("number", 0);
  def->PutDefValue("12", 0);
  def->PutPoint({8, 6, 0});
  // Going into the block takes the system's turn off the text: 0.3 - 0.5 = -0.2. The insert is
  // turned by 0.5, and TransformFromBlock adds that back, giving 0.3 again.
  def->PutAngle(0.3);
  // Kept as a copy, since the definition is erased when the block is made.
  const MPOINT at = def->m_alignPt;
  const double c = std::cos(0.5), s = std::sin(0.5);
  d.SetCurUCS(d.AddUCSAxes("R", {3, 4, 0}, {c, s, 0}, {-s, c, 0}, {0, 0, 1}));
  vdBlockParams p;
  vdInitBlockParams(&p);
  std::strcpy(p.name, "Tagged");
  // From this base a point at (8, 6) is off by (2, 1), which is about (2.235, -0.081) in the
  // turned axes. The insert turns that back by 0.5 and adds the base, which returns (8, 6).
  p.base = {6, 5, 0};
  p.mode = 1;
  ASSERT_NE(nullptr, d.MakeBlock(p, {def}));
  CEntInsBlock* ins = nullptr;
  for (CEntity* x = d.GetFirstEntity(); x; x = d.GetNextEntity())
    if (x->GetType() == kEntInsBlock && !x->IsDeleted()) ins = static_cast<CEntInsBlock*>(x);
  ASSERT_NE(nullptr, ins);
  // The attribute is made from the definition's copy inside the block, so finding exactly one
  // shows that the copy was taken in as a member before the insert was added.
  ASSERT_EQ(1u, ins->Attribs().GetCount());
  auto* a = static_cast<CEntAttrib*>(ins->Attribs().head);
  EXPECT_NEAR(0.3, a->m_tp.rotation, 1e-9);
  EXPECT_NEAR(at.x, a->m_alignPt.x, 1e-9);
  EXPECT_NEAR(at.y, a->m_alignPt.y, 1e-9);
}
