#include "editor/dwg_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/hatch_boundaries.h"
#include "editor/cmd_state.h"
#include "db/ent_dim.h"
#include "db/ent_mline.h"
#include "db/block.h"
#include "db/dimstyle.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/ent_text.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "editor/edit_view.h"
#include "editor/window_views.h"
#include "platform/host_provider.h"

namespace fs = std::filesystem;

namespace {

class DwgEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dwgedit_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { if (!HasFailure()) fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void Put(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  fs::path dir_;
};

// A drawing with every entity kind of the database core and non-default records.
// Styles and linetypes that live entities are drawn with stay, whichever layer the
// entities lie on; a current point style in use is let go before the refusal.
TEST_F(DwgEditTest, RecordsInUseStayWhereverTheirEntitiesLie) {
  CDwgEdit d(0);
  CLinetype* dashed = d.AddLinetypeNamed("Dashed", "__ __", "A,.5,-.25");
  ASSERT_NE(dashed, nullptr);
  CLayer* plain = d.AddLayerNamed("Plain", 2, kVdIdContinuous, 25);  // the layer is drawn Continuous
  d.layers()->SetCurrent(plain);
  CEntLine* line = d.AddLine({0, 0, 0}, {1, 0, 0});
  line->PutLinetypeID(dashed->GetID());
  EXPECT_EQ(1u, d.CountLinetypeUses(dashed->GetID()));
  EXPECT_EQ(0, d.DeleteLinetype(dashed->GetID()));
  EXPECT_EQ(132u, vdEngine().last_error);
  EXPECT_FALSE(dashed->IsDeleted());
  line->Erase();
  EXPECT_EQ(1, d.DeleteLinetype(dashed->GetID()));
  EXPECT_TRUE(dashed->IsDeleted());

  CPntStyle* survey = d.AddPntStyleNamed("Survey", 0, 1.0, 0, 1.5, 1.0);
  d.SetCurPntStyle(survey);
  d.AddPoint({1, 2, 3});
  EXPECT_EQ(0, d.DeletePntStyle(survey->GetID()));
  EXPECT_EQ(152u, vdEngine().last_error);
  EXPECT_EQ(nullptr, d.GetCurPntStyle());
  EXPECT_FALSE(survey->IsDeleted());
}

void BuildSample(CDwgEdit* d) {
  CLayer* roads = d->AddLayerNamed("Roads", 3, kVdIdStandard, 35);
  roads->PutDescr("main roads", -1);
  d->layers()->SetCurrent(roads);
  d->AddLinetypeNamed("Dashed", "__ __", "A,.5,-.25");
  d->AddTStyleNamed("Notes", "txt.vcf", 3.0, 0.8);
  d->AddPntStyleNamed("Survey", 0, 1.0, 0, 1.5, 1.0);
  d->AddDimStyleNamed("Plans");
  d->AddMlineStyleNamed("Walls");
  d->AddPageNamed("A3", 3, 2, 0, 0);
  d->AddUCSAxes("Rotated", {10, 20, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  d->cur_color = 5;
  d->AddLine({0, 0, 0}, {10, 5, 1});
  d->AddRay({1, 1, 0}, {0, 1, 0});
  d->AddXline({2, 2, 0}, {1, 1, 0});
  vdVertex v[3] = {{0, 0, 0, 0.5, 1, 2, 1}, {5, 0, 0}, {5, 5, 0}};
  CEntPolyline* pl = d->AddPolyline(v, 3, 2);
  pl->PutClosed(1);
  d->SetCurPntStyleByID(d->pntstyles()->First()->GetID());
  CEntPoint* pt = d->AddPoint({7, 8, 9});
  pt->PutText("Pé 1");
  d->SetCurPntStyleByID(0);
  d->AddPoint({1, 1, 1});
  d->AddText({3, 4, 0}, "Café € text");
  CBlock* b = d->AddBlockNamed("Door", {0, 0, 0});
  d->SetEditBlock(b);
  d->AddLine({0, 0, 0}, {1, 1, 0});
  d->SetEditBlock(nullptr);
  const char ex[] = {1, 2, 3, 0, 5};
  d->PutExData(ex, 5);
  d->PutDescr("survey 2026", 11);
  d->class_name[200] = "Custom class";
}

TEST_F(DwgEditTest, NewDrawingHoldsTheStandardRecords) {
  CDwgEdit d(0);
  struct {
    CTable* t;
    uint32_t n;
  } counts[] = {{d.linetypes(), 3}, {d.layers(), 1}, {d.tstyles(), 1}, {d.mlinestyles(), 1}, {d.pages(), 1},
                {d.dimstyles(), 1}, {d.ucss(), 1}, {d.pntstyles(), 0}, {d.blocks(), 0}};
  for (auto& c : counts) {
    EXPECT_EQ(c.n, c.t->GetCount()) << int(c.t->kind);
    if (c.n) {
      EXPECT_EQ(c.t->First(), c.t->GetCurrent()) << int(c.t->kind);
    }
  }
  EXPECT_TRUE(d.GetUCSByID(kVdIdStandard)->IsWCS());
  CCADUCS* second = d.AddUCS(kVdIdStandard);  // the drawing already has its "WCS"
  EXPECT_FALSE(second->IsWCS());
  EXPECT_EQ(d.GetUCSByID(kVdIdStandard), d.ucss()->First());
  EXPECT_EQ("Ground", d.class_name[2]);
  EXPECT_EQ("13", d.class_name[13]);
  EXPECT_EQ(0x0000FFu, d.class_color[6]);
  EXPECT_EQ(1, d.class_visible[9]);
  EXPECT_EQ(0, d.class_visible[10]);
  EXPECT_EQ(d.GetLinetypeByID(kVdIdContinuous), d.GetLinetypeContinuous());
  EXPECT_EQ(nullptr, d.GetLinetypeByID(0xEE6BA7FC));
  EXPECT_EQ(nullptr, d.GetLayerByID(kVdIdByBlock));
}

// The world record is found by name whatever its case: a record made from the
// reserved id in a table that already holds "wcs" stays an ordinary, editable one
// with the name it was given (or none).
TEST_F(DwgEditTest, ReservedUcsIdBesideALowerCaseWcsGivesAnOrdinaryRecord) {
  CDwgEdit d(0);
  d.ucss()->Clear();
  d.ucss()->Add(new CCADUCS(5, "wcs", &d));
  CCADUCS named(kVdIdStandard, "Mine", &d), bare(kVdIdStandard, &d);
  EXPECT_FALSE(named.IsWCS());
  EXPECT_STREQ("Mine", named.GetName());
  EXPECT_FALSE(bare.IsWCS());
  EXPECT_STREQ("", bare.GetName());
  named.SetOrigin({1, 2, 3});
  named.SetRotMat(MPOINT{0, 1, 0}, MPOINT{-1, 0, 0}, MPOINT{0, 0, 1});
  EXPECT_DOUBLE_EQ(1, named.GetOrigin().x);
  EXPECT_DOUBLE_EQ(1, named.GetXAxis().y);
}

// A new drawing starts with the draw properties of a new drawing, whatever the
// one before had set: attribute display, multiline justification and scale,
// linetype scale and the point display.
TEST_F(DwgEditTest, ANewDrawingResetsTheDrawProperties) {
  CDwgEdit d(0);
  vdDrawingSettings* st = vdDrawingState(&d);
  st->attrib_mode = 2;
  st->mline_just = 0;
  st->mline_scale = 5;
  d.ltscale = 3;
  d.pnt_mode = 2;
  d.pnt_size = 4;
  d.Purge(0);
  EXPECT_EQ(1, st->attrib_mode);
  EXPECT_EQ(1, st->mline_just);
  EXPECT_DOUBLE_EQ(1.0, st->mline_scale);
  EXPECT_DOUBLE_EQ(1.0, d.ltscale);
  EXPECT_EQ(0, d.pnt_mode);
  EXPECT_DOUBLE_EQ(-0.7, d.pnt_size);
}

TEST_F(DwgEditTest, SaveOpenSaveGivesIdenticalBytes) {
  CDwgEdit d(0);
  BuildSample(&d);
  std::string a = Path("a.vec"), b = Path("b.vec");
  ASSERT_EQ(1, d.FileSaveAs(a.c_str()));
  CDwgEdit e(0);
  ASSERT_EQ(1, e.FileOpen(a.c_str(), 0));
  ASSERT_EQ(1, e.FileSaveAs(b.c_str()));
  std::vector<uint8_t> ba = Bytes(a), bb = Bytes(b);
  ASSERT_GT(ba.size(), 1000u);
  ASSERT_EQ(ba.size(), bb.size());
  auto diff = std::mismatch(ba.begin(), ba.end(), bb.begin());
  EXPECT_EQ(ba.end(), diff.first) << "first difference at byte " << (diff.first - ba.begin());
  EXPECT_EQ(0, std::memcmp(ba.data(), "VEC0654", 8));

  // What came back.
  EXPECT_EQ(5u, e.GetExData().size());
  EXPECT_EQ(std::string("survey 2026"), std::string(e.GetDescr().begin(), e.GetDescr().end()));
  EXPECT_STREQ("Roads", e.GetCurLayer()->GetName());
  EXPECT_EQ(5, e.cur_color);
  ASSERT_NE(nullptr, e.GetCurPage());
  EXPECT_EQ(e.GetCurPage()->GetID(), e.cur_page_id);
  EXPECT_EQ("Custom class", e.class_name[200]);
  auto* door = static_cast<CBlock*>(e.blocks()->GetByName("door"));
  ASSERT_NE(nullptr, door);
  ASSERT_EQ(1u, door->MemberCount());
  EXPECT_NE(nullptr, static_cast<CPtrEntity*>(door->Members().head)->entity);
  EXPECT_EQ(d.PeekNextEntityID(), e.PeekNextEntityID());
  CEntText* t = nullptr;
  for (CEntity* x = e.GetFirstEntity(); x; x = e.GetNextEntity())
    if (x->m_type == kEntText) t = static_cast<CEntText*>(x);
  ASSERT_NE(nullptr, t);
  char buf[64];
  t->GetText(buf, 64);
  EXPECT_STREQ("Café € text", buf);
}

// Counts that precede what they count are filled in after it: in the stream's
// buffer, in the file already written (a drawing larger than the buffer) and in a
// memory image, which therefore hold the same bytes; the drawing's entity total is
// that of its layers that are not deleted, saved or not (a save of its own source).
TEST_F(DwgEditTest, CountsFilledInAfterTheirRecordsMatchTheMemoryImage) {
  for (const bool merged : {false, true}) {
    SCOPED_TRACE(merged ? "with a merged layer left out" : "every layer saved");
    CDwgEdit d(0);
    for (int i = 0; i < 4000; ++i) d.AddLine({double(i), 0, 0}, {double(i), 1, 0});
    CLayer* second = d.AddLayerNamed("Second", 2, 0, -3);
    if (merged) second->m_sourceId = 7;
    d.layers()->SetCurrent(second);
    for (int i = 0; i < 2500; ++i) {
      vdVertex v[3] = {{double(i), 0, 0}, {double(i), 1, 0}, {double(i) + 1, 1, 0}};
      d.AddPolyline(v, 3, 2);
    }
    d.layers()->SetCurrent(d.layers()->First());
    const std::string path = Path("counts.vec");
    ASSERT_EQ(1, d.FileSaveAs(path.c_str()));
    const std::vector<uint8_t> file = Bytes(path);
    ASSERT_GT(file.size(), CVecStream::kBufSize);
    CDwgEdit e(0);
    ASSERT_EQ(1, e.FileOpen(path.c_str(), 0));
    EXPECT_EQ(d.CountValidEntities(), e.read_entity_total);
    EXPECT_EQ(merged ? 4000u : 6500u, e.CountValidEntities());
    if (!merged) EXPECT_TRUE(file == e.FileSaveMem());
  }
}

// A block-member flag that no block stands behind (left by older writers) is
// dropped at the open, so the entity is the drawing's again; real members and the
// control points' layer keep theirs.
TEST_F(DwgEditTest, AStrayBlockMemberFlagIsDroppedWhenTheDrawingOpens) {
  CDwgEdit d(0);
  d.AddLine({0, 0, 0}, {1, 0, 0});
  CEntLine* stray = d.AddLine({200, 0, 0}, {300, 50, 0});
  stray->SetInBlock(1);
  CBlock* block = d.AddBlockNamed("Member", MPOINT{0, 0, 0});
  ASSERT_NE(block, nullptr);
  CEntLine* member = d.AddLine({0, 0, 0}, {5, 5, 0});
  block->AddEntity(member);
  CLayer* points = d.AddLayerNamed("Punti di Controllo", 3, 0, -3);
  d.layers()->SetCurrent(points);
  CEntLine* control = d.AddLine({0, 0, 0}, {0, 0, 1});
  control->SetInBlock(1);
  d.layers()->SetCurrent(d.layers()->First());
  const uint32_t strayId = stray->GetID(), memberId = member->GetID(), controlId = control->GetID();
  ASSERT_EQ(d.GetEntityByID(strayId), nullptr);

  CDwgEdit e(0);
  const std::vector<uint8_t> image = d.FileSaveMem();
  ASSERT_EQ(1, e.FileOpenMem(image.data(), image.size()));
  CEntity* freed = e.GetEntityByID(strayId);
  ASSERT_NE(freed, nullptr) << "the stray is a model entity again";
  EXPECT_FALSE(freed->IsInBlock());
  double page[4];
  e.GetPageExtents(page);
  EXPECT_GE(page[2], 300 - 1e-9) << "and it counts in the drawing's extents";
  EXPECT_EQ(e.GetEntityByID(memberId), nullptr) << "a member of a block stays one";
  EXPECT_EQ(e.GetEntityByID(controlId), nullptr) << "the control points' layer keeps its flags";
}

TEST_F(DwgEditTest, EightBitNamesOfOlderFilesAreReadAsWindows1252) {
  // Names are stored as 8-bit text: UTF-8 from this engine, Windows-1252 in files
  // of older versions and of Windows programs (which name no code page).
  CDwgEdit src(0);
  src.AddLayerNamed("Name#1", 3, kVdIdStandard, 35);
  const std::vector<uint8_t> image = src.FileSaveMem();
  const std::string placeholder = "Name#1";
  auto at = std::search(image.begin(), image.end(), placeholder.begin(), placeholder.end());
  ASSERT_NE(image.end(), at);
  const struct {
    const char* version;
    const char* stored;  // six bytes in place of the placeholder
    const char* read;
  } cases[] = {{"0653", "Caf\xe9 1", "Café 1"},       {"0654", "Caf\xe9 1", "Café 1"},
               {"0653", "Caf\xc3\xa9", "CafÃ©"},       {"0654", "Caf\xc3\xa9", "Café"},
               {"0654", "\x80 \xe0\xe8\xec ", "€ àèì "}};
  for (const auto& c : cases) {
    std::vector<uint8_t> old = image;
    std::memcpy(old.data() + 3, c.version, 4);
    std::memcpy(old.data() + (at - image.begin()), c.stored, 6);
    CDwgEdit d(0);
    ASSERT_EQ(1, d.FileOpenMem(old.data(), old.size())) << c.version << " " << c.read;
    EXPECT_NE(nullptr, d.layers()->GetByName(c.read)) << c.version << " " << c.read;
  }
}

TEST_F(DwgEditTest, MemoryImagesRoundTripAndCheckTheirLength) {
  CDwgEdit d(0);
  BuildSample(&d);
  int32_t need = d.FileSaveMem(nullptr, 0);
  std::vector<uint8_t> buf(static_cast<size_t>(need));
  int32_t written = d.FileSaveMem(buf.data(), need);
  ASSERT_GT(written, 16);
  std::vector<uint8_t> image = d.FileSaveMem();
  ASSERT_EQ(static_cast<size_t>(written - 16), image.size());
  CDwgEdit e(0);
  ASSERT_EQ(1, e.FileOpenMem(image.data(), image.size()));
  EXPECT_EQ(image, e.FileSaveMem());
  // A cut image is refused and the open drawing stays.
  CDwgEdit f(0);
  BuildSample(&f);
  uint32_t layers = f.layers()->GetCount();
  EXPECT_EQ(0, f.FileOpenMem(image.data(), image.size() / 2));
  EXPECT_EQ(layers, f.layers()->GetCount());
  // A buffer too small for the image fails.
  EXPECT_EQ(0, d.FileSaveMem(buf.data(), need / 2));
}

TEST_F(DwgEditTest, FailedOpensKeepTheOpenDrawing) {
  CDwgEdit d(0);
  BuildSample(&d);
  std::string good = Path("good.vec");
  ASSERT_EQ(1, d.FileSaveAs(good.c_str()));
  std::vector<uint8_t> bytes = Bytes(good);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 2 / 3));
  Put(Path("cut.vec"), cut);
  Put(Path("plan.dxf"), bytes);
  std::vector<uint8_t> garbage = bytes;
  garbage[0] = 'X';
  Put(Path("garbage.vec"), garbage);
  for (const char* name : {"cut.vec", "plan.dxf", "garbage.vec", "missing.vec"}) {
    EXPECT_EQ(0, d.FileOpen(Path(name).c_str(), 0)) << name;
    EXPECT_STREQ("Roads", d.GetCurLayer()->GetName()) << name;
    EXPECT_EQ(good, d.GetFileName()) << name;
  }
  Put(Path("UPPER.VEC"), bytes);
  EXPECT_EQ(1, d.FileOpen(Path("UPPER.VEC").c_str(), 0));
}

TEST_F(DwgEditTest, UnsupportedVersionsAreRefused) {
  CDwgEdit d(0);
  std::string p = Path("v.vec");
  ASSERT_EQ(1, d.FileSaveAs(p.c_str()));
  std::vector<uint8_t> bytes = Bytes(p);
  std::vector<std::string> messages;
  HostProvider hp;
  static std::vector<std::string>* sink;
  sink = &messages;
  hp.message_box = [](CadHwnd, const char* text, const char*, uint32_t) -> int {
    sink->push_back(text);
    return kIdOk;
  };
  vdSetHostProvider(hp);
  vdSetHostString(101, "too old");
  vdSetHostString(102, "not supported");
  vdSetHostString(103, "too new");
  struct {
    const char* digits;
    const char* message;
  } cases[] = {{"4321", "too old"}, {"0611", "not supported"}, {"0655", "too new"}};
  for (auto& c : cases) {
    std::vector<uint8_t> b = bytes;
    std::memcpy(b.data() + 3, c.digits, 4);
    Put(p, b);
    messages.clear();
    EXPECT_EQ(0, d.FileOpen(p.c_str(), 0)) << c.digits;
    ASSERT_EQ(1u, messages.size()) << c.digits;
    EXPECT_EQ(c.message, messages[0]);
  }
  vdSetHostProvider(HostProvider{});
}

TEST_F(DwgEditTest, SavingKeepsABackupAndAsksForAName) {
  CDwgEdit d(0);
  // The default name: the question for a name dismissed, the drawing is written
  // under the default name in its folder all the same.
  const std::string unnamed = Path(d.DefaultFileName().c_str());
  d.PutFileName(unnamed.c_str());
  d.AddLine({0, 0, 0}, {2, 2, 0});
  ASSERT_EQ(1, d.FileSave());
  EXPECT_TRUE(fs::exists(unnamed));
  EXPECT_EQ(0, d.modified);
  CDwgEdit back(0);
  ASSERT_EQ(1, back.FileOpen(unnamed.c_str(), 0));
  EXPECT_EQ(1u, back.CountEntities());
  std::string plan = Path("plan.vec");
  ASSERT_EQ(1, d.FileSaveAs(plan.c_str()));
  std::vector<uint8_t> first = Bytes(plan);
  d.AddLine({0, 0, 0}, {1, 1, 1});
  ASSERT_EQ(1, d.FileSave());
  EXPECT_EQ(first, Bytes(Path("plan.bak")));
  EXPECT_NE(first, Bytes(plan));
  EXPECT_EQ(0, d.modified);
  // No temporary files are left behind.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(3, files);  // the drawing under its default name, plan.vec and plan.bak
}

// A layer made by name or by id is announced to the layer window, which lists
// it at once; a refused name announces nothing.
TEST_F(DwgEditTest, NewLayersAreAnnouncedToTheLayerWindow) {
  CDwgEdit d(0);
  static int told = 0;
  static CDwgEdit* about = nullptr;
  told = 0;
  vdEngine().layers_changed = [](CDwgEdit* e) { ++told, about = e; };
  ASSERT_NE(nullptr, d.AddLayerNamed("Walls", 2, 0, 25));
  EXPECT_EQ(1, told);
  EXPECT_EQ(&d, about);
  EXPECT_EQ(nullptr, d.AddLayerNamed("WALLS", 2, 0, 25));
  EXPECT_EQ(1, told);
  ASSERT_NE(nullptr, d.AddLayer(0));
  EXPECT_EQ(2, told);
  vdEngine().layers_changed = nullptr;
}

TEST_F(DwgEditTest, ANameJustChosenForANewDrawingIsNotAskedForAgain) {
  // The operator names the new drawing with an extension the engine cannot write:
  // the save refuses it without showing the dialog a second time.
  static int asked;
  static std::string chosen;
  asked = 0;
  chosen = Path("plan.dxf");
  HostProvider hp;
  hp.save_file = [](CadHwnd, const char*, const char*, const char*, char* path, int capacity) -> int {
    ++asked;
    std::snprintf(path, size_t(capacity), "%s", chosen.c_str());
    return 1;
  };
  vdSetHostProvider(hp);
  CDwgEdit d(0);
  EXPECT_EQ(0, d.FileSave());
  EXPECT_EQ(1, asked);
  EXPECT_FALSE(fs::exists(chosen));
  vdSetHostProvider(HostProvider{});
}

TEST_F(DwgEditTest, TableManagementRefusals) {
  CDwgEdit d(0);
  CLayer* l = d.AddLayerNamed("Walls", 2, kVdIdStandard, 25);
  EXPECT_EQ(d.GetLinetypeContinuous()->GetID(), l->m_ltypeId);
  EXPECT_EQ(nullptr, d.AddLayerNamed("walls", 2, 0, 25));
  EXPECT_EQ(nullptr, d.AddLayerNamed("?", 2, 0, 25));  // "0" exists
  struct {
    int (CDwgEdit::*del)(uint32_t);
    uint32_t id;
    int result;
    uint32_t error;
  } cases[] = {
      {&CDwgEdit::DeleteLayer, kVdIdStandard, 0, 111},
      {&CDwgEdit::DeleteLayer, 0xEE6BA7FA, 0, 1},
      {&CDwgEdit::DeletePage, 12345, 0, 101},  // the only page: tested before the search
      {&CDwgEdit::DeleteLinetype, kVdIdContinuous, 0, 131},
      {&CDwgEdit::DeleteTStyle, kVdIdStandard, 0, 141},
      {&CDwgEdit::DeleteUCS, kVdIdStandard, 0, 171},
      {&CDwgEdit::DeleteUCS, 0xEE6BA7FA, 0, 1},
      {&CDwgEdit::DeletePntStyle, 7, 0, 151},
      {&CDwgEdit::DeleteDimStyle, kVdIdStandard, 0, 121},
      {&CDwgEdit::DeleteDimStyle, 0xEE6BA7FA, 0, 1},
      {&CDwgEdit::DeleteMlineStyle, kVdIdStandard, 0, 161},
      {&CDwgEdit::DeleteMlineStyle, 0xEE6BA7FA, 0, 1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.result, (d.*c.del)(c.id));
    EXPECT_EQ(c.error, vdEngine().last_error);
  }
  d.layers()->SetCurrent(l);
  d.AddLine({0, 0, 0}, {1, 0, 0});
  EXPECT_EQ(0, d.DeleteLayer(l->GetID()));
  EXPECT_EQ(112u, vdEngine().last_error);
  d.layers()->SetCurrent(d.GetLayerByID(kVdIdStandard));
  EXPECT_EQ(0, d.DeleteLayer(l->GetID()));  // no longer current, but holds the line
  EXPECT_EQ(113u, vdEngine().last_error);
  EXPECT_FALSE(l->IsDeleted());
  // Deleting the current text style while texts use it makes the standard style current.
  CTextStyle* notes = d.AddTStyleNamed("Notes", "", 4.0, 1.0);
  d.SetCurTStyle(notes);
  d.AddText({0, 0, 0}, "x");
  EXPECT_EQ(0, d.DeleteTStyle(notes->GetID()));
  EXPECT_EQ(142u, vdEngine().last_error);
  EXPECT_EQ(d.GetTStyleByID(kVdIdStandard), d.GetCurTStyle());
  EXPECT_DOUBLE_EQ(2.5, d.text_params.height);
  // The current dimension or multiline style goes, and the standard one is current after it.
  CDimStyle* ds = d.AddDimStyleNamed("Survey");
  d.dimstyles()->SetCurrent(ds);
  EXPECT_EQ(1, d.DeleteDimStyle(ds->GetID()));
  EXPECT_TRUE(ds->IsDeleted());
  EXPECT_EQ(d.GetDimStyleByID(kVdIdStandard), d.GetCurDimStyle());
  CMlineStyle* ms = d.AddMlineStyleNamed("Kerb");
  d.mlinestyles()->SetCurrent(ms);
  EXPECT_EQ(1, d.DeleteMlineStyle(ms->GetID()));
  EXPECT_TRUE(ms->IsDeleted());
  EXPECT_EQ(d.GetMlineStyleByID(kVdIdStandard), d.GetCurMlineStyle());
  // A style that live dimensions or multilines are drawn with stays; once they are
  // erased it can go.
  CDimStyle* plan = d.AddDimStyleNamed("Plan");
  CEntDim* dim = d.GetCurLayer()->NewDimLinear(d.NextEntityID(), {0, 0, 0}, {10, 0, 0}, {5, 5, 0}, 0);
  dim->PutStyleID(plan->GetID());
  CMlineStyle* road = d.AddMlineStyleNamed("Road");
  d.mlinestyles()->SetCurrent(road);
  CEntMline* ml = d.GetCurLayer()->NewMline(d.NextEntityID());
  ml->PutStyleID(int32_t(road->GetID()));
  EXPECT_EQ(0, d.DeleteDimStyle(plan->GetID()));
  EXPECT_EQ(122u, vdEngine().last_error);
  EXPECT_FALSE(plan->IsDeleted());
  EXPECT_EQ(0, d.DeleteMlineStyle(road->GetID()));
  EXPECT_EQ(162u, vdEngine().last_error);
  EXPECT_FALSE(road->IsDeleted());
  EXPECT_EQ(d.GetMlineStyleByID(kVdIdStandard), d.GetCurMlineStyle()) << "current style replaced before the refusal";
  dim->Erase();
  ml->Erase();
  EXPECT_EQ(1, d.DeleteDimStyle(plan->GetID()));
  EXPECT_EQ(1, d.DeleteMlineStyle(road->GetID()));
}

TEST_F(DwgEditTest, OldBlocksMoveToTheirBasePoint) {
  CDwgEdit d(0);
  CBlock* b = d.AddBlockNamed("B", {10, 20, 0});
  d.SetEditBlock(b);
  CEntLine* l = d.AddLine({11, 21, 0}, {12, 22, 0});
  d.SetEditBlock(nullptr);
  std::vector<uint8_t> image = d.FileSaveMem();
  std::memcpy(image.data() + 3, "0651", 4);
  // Version 651 layers have no snap-class count: take it out of layer "0".
  const uint8_t head[] = {1, 0, '0', 0x80, 7, 0, 7, 0, 0xFD, 0xFF};
  auto at = std::search(image.begin(), image.end(), std::begin(head), std::end(head));
  ASSERT_NE(image.end(), at);
  auto snap = at + sizeof head + 4 + 4 + 4;
  image.erase(snap, snap + 4);
  std::string p = Path("old.vec");
  Put(p, image);
  CDwgEdit e(0);
  ASSERT_EQ(1, e.FileOpen(p.c_str(), 0));
  auto* eb = static_cast<CBlock*>(e.blocks()->GetByName("B"));
  EXPECT_DOUBLE_EQ(0, eb->m_base.x);
  auto* el = static_cast<CEntLine*>(static_cast<CPtrEntity*>(eb->Members().head)->entity);
  EXPECT_DOUBLE_EQ(1, el->m_p1.x);
  EXPECT_DOUBLE_EQ(1, el->m_p1.y);
  (void)l;
}

TEST_F(DwgEditTest, BlockMembersWithoutEntitiesFailTheRead) {
  CDwgEdit d(0);
  CBlock* b = d.AddBlockNamed("B", {0, 0, 0});
  CEntLine* l = d.AddLine({0, 0, 0}, {1, 0, 0});
  b->AddEntity(l);
  b->Members().head->SetID(4242);
  static_cast<CPtrEntity*>(b->Members().head)->ent_id = 4242;
  std::vector<uint8_t> image = d.FileSaveMem();
  CDwgEdit e(0);
  EXPECT_EQ(0, e.FileOpenMem(image.data(), image.size()));
}

// The layers leave erased entities out of the file, and with the clouds switch off
// the cloud kinds: a block keeps only the members that are written, so the saved
// drawing opens again with the block's other members.
TEST_F(DwgEditTest, BlockMembersTheLayersDoNotWriteAreLeftOutOfTheBlock) {
  CDwgEdit d(0);
  CBlock* b = d.AddBlockNamed("B", {0, 0, 0});
  CEntLine* kept = d.AddLine({0, 0, 0}, {1, 0, 0});
  CEntLine* erased = d.AddLine({0, 0, 0}, {0, 1, 0});
  CEntLine* cloud = d.AddLine({0, 0, 0}, {0, 0, 1});
  for (CEntity* e : {static_cast<CEntity*>(erased), static_cast<CEntity*>(kept), static_cast<CEntity*>(cloud)})
    b->AddEntity(e);
  erased->Erase();
  cloud->m_type = 79;
  d.save_clouds = 0;
  const std::vector<uint8_t> image = d.FileSaveMem();
  cloud->m_type = kEntLine;
  CDwgEdit e(0);
  ASSERT_EQ(1, e.FileOpenMem(image.data(), image.size()));
  auto* read = static_cast<CBlock*>(e.blocks()->GetByName("B"));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(1u, read->MemberCount());
  EXPECT_EQ(kept->GetID(), static_cast<CPtrEntity*>(read->Members().head)->ent_id);
  EXPECT_EQ(3u, b->MemberCount()) << "the drawing in memory keeps its members";
}

// A minimal insert entity, standing in for the insert class, to build nested blocks.
class TestInsert : public CEntity {
 public:
  TestInsert(uint32_t id, uint32_t block) : CEntity(id, kEntInsBlock), block_id(block) {}
  int Write(CVecStream* s) override { return WriteBase(s); }
  int Read(CVecStream* s, CDrawing*) override { return ReadBase(s); }
  CEntity* Clone(uint32_t id) const override { return new TestInsert(id, block_id); }
  uint32_t block_id;
};

TEST_F(DwgEditTest, NestedBlocksThatReferToEachOtherAreCut) {
  vdSetInsertBlockReader([](const CEntity* e) { return static_cast<const TestInsert*>(e)->block_id; });
  CDwgEdit d(0);
  CBlock* a = d.AddBlockNamed("A", {});
  CBlock* b = d.AddBlockNamed("B", {});
  CBlock* c = d.AddBlockNamed("C", {});
  CLayer* l = d.GetCurLayer();
  auto insert = [&](CBlock* into, CBlock* of) {
    CEntity* e = l->AppendEntity(new TestInsert(d.NextEntityID(), of->GetID()));
    into->AddEntity(e);
  };
  insert(a, b);
  insert(b, c);
  EXPECT_EQ(1, a->RefersToBlock(&d, "b"));
  EXPECT_EQ(1, a->RefersToBlock(&d, "C"));
  EXPECT_EQ(0, a->RefersToBlock(&d, "A"));
  insert(c, a);  // A -> B -> C -> A
  EXPECT_EQ(1, a->RefersToBlock(&d, "A"));
  EXPECT_EQ(0, a->RefersToBlock(&d, "Z"));  // terminates
  vdSetInsertBlockReader(nullptr);
}

TEST_F(DwgEditTest, DrawingsThatReferBackWhileOpeningAreCut) {
  CDwgEdit d(0);
  d.AddLine({0, 0, 0}, {1, 1, 0});
  static std::string path;
  path = Path("self.vec");
  ASSERT_EQ(1, d.FileSaveAs(path.c_str()));
  static int inner_result = -1;
  // A reference loader opening the same drawing again from inside its read.
  vdEngine().load_save_event = [](CDwgEdit*, int, int stage, int) {
    if (stage != 0 || inner_result != -1) return;
    CDwgEdit inner(0);
    inner_result = inner.FileOpen(path.c_str(), 0);
  };
  CDwgEdit e(0);
  EXPECT_EQ(1, e.FileOpen(path.c_str(), 0));
  EXPECT_EQ(0, inner_result);
  vdEngine().load_save_event = nullptr;
  CDwgEdit f(0);
  EXPECT_EQ(1, f.FileOpen(path.c_str(), 0));  // the guard is released afterwards
}

TEST_F(DwgEditTest, MergedLayersAreLeftOutOrSavedBySource) {
  CDwgEdit d(0);
  d.AddLine({0, 0, 0}, {1, 0, 0});
  CLayer* merged = d.AddLayerNamed("Merged-Roads", 2, 0, -3);
  merged->m_sourceId = 7;
  merged->m_mergedName = "Roads";
  d.layers()->SetCurrent(merged);
  d.AddLine({5, 5, 0}, {6, 6, 0});
  ASSERT_EQ(1, d.FileSaveAs(Path("own.vec").c_str()));
  EXPECT_EQ(merged, d.GetCurLayer());  // restored after the save
  CDwgEdit own(0);
  ASSERT_EQ(1, own.FileOpen(Path("own.vec").c_str(), 0));
  EXPECT_EQ(1u, own.layers()->GetCount());
  EXPECT_STREQ("0", own.GetCurLayer()->GetName());  // the standard layer was current in the file
  ASSERT_EQ(1, d.WriteVecSource(Path("source.vec").c_str(), 7));
  EXPECT_STREQ("Merged-Roads", merged->GetName());
  CDwgEdit src(0);
  ASSERT_EQ(1, src.FileOpen(Path("source.vec").c_str(), 0));
  ASSERT_EQ(1u, src.layers()->GetCount());
  EXPECT_STREQ("Roads", src.layers()->First()->GetName());
  EXPECT_EQ(1u, src.CountValidEntities());
  EXPECT_EQ(0, d.WriteVecSource(Path("x.vec").c_str(), -1));
}

TEST_F(DwgEditTest, EchoEditorsShareTheDrawingTables) {
  auto* src = new CDwgEdit(0);
  CEntLine* l = src->AddLine({0, 0, 0}, {1, 0, 0});
  CDwgEdit echo(0);
  echo.ShareTablesOf(src);
  EXPECT_EQ(src->layers(), echo.layers());
  EXPECT_EQ(src->blocks(), echo.blocks());
  EXPECT_NE(src->pages(), echo.pages());
  EXPECT_NE(src->ucss(), echo.ucss());
  EXPECT_EQ(l, echo.GetEntityByIDAny(l->GetID()));
  delete src;  // the shared tables stay with the echo
  EXPECT_EQ(1u, echo.CountValidEntities());
  EXPECT_EQ(&echo, static_cast<CLayer*>(echo.layers()->First())->m_dwg);
  echo.AddLine({1, 1, 0}, {2, 2, 0});
  EXPECT_EQ(2u, echo.CountValidEntities());
}

TEST_F(DwgEditTest, EntityLookupByIdFollowsLayerChanges) {
  CDwgEdit d(0);
  CEntLine* l1 = d.AddLine({0, 0, 0}, {1, 0, 0});
  CLayer* other = d.AddLayerNamed("Other", 1, 0, -3);
  EXPECT_EQ(l1, d.GetEntityByIDAny(l1->GetID()));
  ASSERT_EQ(1, d.MoveEntityToLayer(l1, other->GetID()));
  EXPECT_EQ(l1, d.GetEntityByIDAny(l1->GetID()));
  EXPECT_EQ(other, l1->m_layer);
  const uint32_t id = l1->GetID();
  other->Purge(3, 0);
  EXPECT_EQ(nullptr, d.GetEntityByIDAny(id));
}

TEST_F(DwgEditTest, CreationUsesTheCurrentProperties) {
  CDwgEdit d(0);
  CCADUCS* u = d.AddUCSAxes("Tilted", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  d.SetCurUCS(u);
  d.cur_color = 3;
  d.cur_lweight = 50;
  CEntLine* l = d.AddLine({0, 0, 0}, {3, 4, 0});
  EXPECT_EQ(3, l->m_color);
  EXPECT_EQ(50, l->m_lweight);
  EXPECT_EQ(u->GetID(), l->m_ucsId);
  EXPECT_DOUBLE_EQ(-1, l->Normal().y);
  EXPECT_DOUBLE_EQ(4, d.last_point.y);
  vdVertex one{1, 1, 1};
  EXPECT_EQ(nullptr, d.AddPolyline(&one, 1, 2));
  EXPECT_EQ(1, d.modified);
  CEntPolyline* p = d.AddPolyline(std::vector<vdVertex>{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}.data(), 3, 2);
  EXPECT_EQ(2u, p->Vertices().size());
}

TEST_F(DwgEditTest, RegistryBuffersAndParameters) {
  {
    auto* a = new CDwgEdit(0);
    auto* b = new CDwgEdit(0);
    auto* c = new CDwgEdit(0);
    vdEngine().active_editor = b;
    delete b;
    EXPECT_EQ(c, vdEngine().active_editor);  // the most recently registered survivor
    delete a;
    delete c;
  }
  vdClearVertices();
  for (int i = 0; i < kVdMaxVertices; ++i) vdAddVertex({1.0 * i, 0, 0});
  EXPECT_EQ(kVdMaxVertices, vdAddVertex({0, 0, 0}));
  vdClearVertices();

  vdInsertParams ip;
  ip.scale_x = 2;
  ip.scale_y = 3;
  vdSetUniformScale(&ip, true);
  EXPECT_DOUBLE_EQ(2, ip.scale_y);
  EXPECT_DOUBLE_EQ(2, ip.scale_z);
  vdInitInsertParams(&ip);
  EXPECT_EQ(0u, ip.block_id);
  EXPECT_EQ(1u, ip.rows);
  vdBlockParams bp;
  bp.block_id = 7;
  vdDefaultBlockParams(&bp);
  EXPECT_EQ(1, bp.mode);
  EXPECT_EQ(7u, bp.block_id);
}

// An editor made where another one was destroyed (a reference's drawing, the
// scratch drawing of a paste) starts from the settings of a new editor, not
// from what the one before left at that address.
TEST_F(DwgEditTest, AnEditorMadeWhereAnotherWentStartsAfresh) {
  void* place = ::operator new(sizeof(CDwgEdit));
  auto* before = new (place) CDwgEdit(0);
  vdDrawingSettings* st = vdDrawingState(before);
  st->pen_up = 1;
  st->pen_up_enabled = 0;
  st->plane_repr = 2;
  st->lock_z = 1;
  st->va_on = st->va_angle_on = st->va_length_on = 1;
  st->snap_on = 1;
  st->polar_on = 1;
  ASSERT_EQ(1, vdCollectHatchBoundary(before, before->AddLine({0, 0, 4}, {10, 0, 4})));
  ASSERT_EQ(1u, vdHatchBoundaries(before).size());
  before->~CDwgEdit();

  auto* after = new (place) CDwgEdit(0);
  st = vdDrawingState(after);
  EXPECT_EQ(0, st->pen_up);
  EXPECT_EQ(1, st->pen_up_enabled);
  EXPECT_EQ(0, st->plane_repr);
  EXPECT_EQ(0, st->lock_z);
  EXPECT_EQ(0, st->va_on + st->va_angle_on + st->va_length_on);
  EXPECT_EQ(0, st->snap_on);
  EXPECT_EQ(0, st->polar_on);
  EXPECT_TRUE(vdHatchBoundaries(after).empty());
  EXPECT_DOUBLE_EQ(0, vdHatchElevation(after));
  after->~CDwgEdit();
  ::operator delete(place);
}

// An editor destroyed without CadDelete (a reference's drawing, the scratch
// drawing of an open or a paste) lets go of its display, its views and the
// engine's links to it: an editor made later at the same address shows no
// window of the one before, and no input state names the one that went.
TEST_F(DwgEditTest, AnEditorDestroyedDirectlyLetsGoOfItsViews) {
  void* place = ::operator new(sizeof(CDwgEdit));
  auto* before = new (place) CDwgEdit(0);
  int window_stand_in = 0;
  HWND wnd = reinterpret_cast<HWND>(&window_stand_in);
  vdAddWindowView(before, wnd);
  ASSERT_TRUE(vdHasWindowView(before, wnd));
  ASSERT_NE(nullptr, before->display);
  vdEngine().current_editor = vdEngine().focus_editor = before;
  before->~CDwgEdit();
  EXPECT_EQ(nullptr, vdEngine().current_editor);
  EXPECT_EQ(nullptr, vdEngine().focus_editor);

  auto* after = new (place) CDwgEdit(0);
  EXPECT_FALSE(vdHasWindowView(after, wnd));
  EXPECT_EQ(nullptr, after->edit_view);
  vdEditView* own = vdViewOf(after);
  vdUseWindowView(after, nullptr);  // the first view: its own, not one left behind
  EXPECT_EQ(own, after->edit_view);
  vdReleaseView(after);
  after->~CDwgEdit();
  ::operator delete(place);
}

// The polar settings of a file come in as the editor keeps them: additional
// angles ascending and each once, the step a length, whatever order, repeats or
// sign another writer stored.
TEST_F(DwgEditTest, PolarAnglesReadFromAFileAreAscendingAndOnce) {
  CDwgEdit d(0);
  vdDrawingSettings* st = vdDrawingState(&d);
  st->polar_add_on = 1;
  st->polar_angles = {30, 10, 30, 22.5};
  st->polar_dist = -2.5;
  const std::vector<uint8_t> image = d.FileSaveMem();
  CDwgEdit e(0);
  ASSERT_EQ(1, e.FileOpenMem(image.data(), image.size()));
  st = vdDrawingState(&e);
  EXPECT_EQ(st->polar_angles, (std::vector<double>{10, 22.5, 30}));
  EXPECT_EQ(st->polar_dist, 2.5);
}

// Switching pages leaves the selection behind, also when the current page is asked
// for again by its name in other letter case; a block being edited keeps it.
TEST_F(DwgEditTest, APageSwitchClearsTheSelection) {
  CDwgEdit d(0);
  CPage* model = d.GetCurPage();
  CPage* a3 = d.AddPageNamed("A3", 3, 2, 0, 0);
  CEntLine* line = d.AddLine({0, 0, 0}, {1, 0, 0});
  auto& sel = vdCmdOf(&d)->selection;
  sel = {line};
  EXPECT_EQ(model, d.SetCurPage(model));
  EXPECT_EQ(1u, sel.size()) << "the current page again: nothing happens";
  EXPECT_EQ(a3, d.SetCurPage(a3));
  EXPECT_TRUE(sel.empty());
  sel = {line};
  EXPECT_EQ(a3, d.SetCurPageByName("A3"));
  EXPECT_EQ(1u, sel.size()) << "the current page by its exact name";
  EXPECT_EQ(a3, d.SetCurPageByName("a3"));
  EXPECT_TRUE(sel.empty()) << "the current page by another letter case switches again";
  CBlock* b = d.AddBlockNamed("B", {0, 0, 0});
  d.SetEditBlock(b);
  sel = {line};
  EXPECT_EQ(model, d.SetCurPageByID(model->GetID()));
  EXPECT_EQ(1u, sel.size());
  d.SetEditBlock(nullptr);
  // A page that is not found leaves the editor on no page, by id as by name.
  EXPECT_EQ(nullptr, d.SetCurPageByID(987654));
  EXPECT_EQ(0u, d.cur_page_id);
  d.SetCurPage(a3);
  EXPECT_EQ(nullptr, d.SetCurPageByName("no such page"));
  EXPECT_EQ(0u, d.cur_page_id);
}

// Deleting the current page switches to the next page that is not deleted, or
// without one to the previous, as a page switch does (the host hears the name);
// undo brings the page back.
TEST_F(DwgEditTest, DeletingTheCurrentPageSwitchesToItsNeighbour) {
  static std::vector<std::string> heard;
  heard.clear();
  auto saved = vdEngine().sel_page_event;
  vdEngine().sel_page_event = [](CDwgEdit*, const char* name) { heard.push_back(name); };
  CDwgEdit d(0);
  CPage* model = d.GetCurPage();
  CPage* a = d.AddPageNamed("A", 3, 2, 0, 0);
  CPage* b = d.AddPageNamed("B", 3, 2, 0, 0);
  d.SetCurPage(a);
  heard.clear();
  EXPECT_EQ(1, d.DeletePage(a->GetID()));
  EXPECT_EQ(b, d.GetCurPage()) << "the next page";
  EXPECT_EQ(b->GetID(), d.cur_page_id);
  EXPECT_EQ(std::vector<std::string>{"B"}, heard);
  EXPECT_EQ(model, d.GetPrevPage(b)) << "the deleted page is passed over";
  EXPECT_EQ(1, d.DeletePage(b->GetID()));
  EXPECT_EQ(model, d.GetCurPage()) << "no next page: the previous one";
  EXPECT_EQ(model->GetID(), d.cur_page_id);
  EXPECT_EQ(model, d.GetLastPage());
  EXPECT_EQ(0, d.DeletePage(model->GetID()));
  EXPECT_EQ(101u, vdEngine().last_error);
  vdCmdOf(&d)->undo.Undo(&d);
  EXPECT_FALSE(b->IsDeleted());
  EXPECT_EQ(2u, d.CountPages());
  vdEngine().sel_page_event = saved;
}

// Reserved ids: the standard id finds the standard record (for linetypes the
// three ids find the ByLayer, ByBlock and Continuous records), any other finds nothing.
TEST_F(DwgEditTest, ReservedIdsFindOnlyTheirRecords) {
  CDwgEdit d(0);
  EXPECT_EQ(nullptr, d.GetLinetypeByID(0xEE6BA7FC));
  EXPECT_EQ(nullptr, d.SetCurLinetypeByID(0xEE6BA7FC));
  EXPECT_EQ(d.GetLinetypeByBlock(), d.GetLinetypeByID(0xEE6BA7FE));
  EXPECT_EQ(d.GetLinetypeContinuous(), d.SetCurLinetypeByID(0xEE6BA7FD));
  EXPECT_EQ(d.GetLinetypeContinuous(), d.GetCurLinetype());
  EXPECT_EQ(nullptr, d.GetLayerByID(0xEE6BA7FE));
  EXPECT_NE(nullptr, d.GetLayerByID(kVdIdStandard));
  EXPECT_EQ(nullptr, d.GetTStyleByID(0xEE6BA7FD));
  EXPECT_EQ(nullptr, d.SetCurUCSByID(kVdIdStandard)) << "not resolved when made current";
  CCADUCS* world = d.GetCurUCS();
  EXPECT_EQ(world, d.SetCurUCSByName("no such system"));
  // A current linetype in use is replaced by ByLayer before the refusal.
  CLinetype* dashed = d.AddLinetypeNamed("Dashed", "__ __", "A,.5,-.25");
  d.linetypes()->SetCurrent(dashed);
  d.AddLayerNamed("Kerbs", 1, dashed->GetID(), 25);
  EXPECT_EQ(0, d.DeleteLinetype(dashed->GetID()));
  EXPECT_EQ(132u, vdEngine().last_error);
  EXPECT_EQ(d.GetLinetypeByLayer(), d.GetCurLinetype());
}

TEST_F(DwgEditTest, PagesPolygonsAndPurges) {
  CDwgEdit d(0);
  CPage* model = d.GetCurPage();
  CPage* a3 = d.AddPageNamed("A3", 3, 2, 0, 0);
  EXPECT_EQ(a3, d.SetCurPageByName("a3"));
  EXPECT_EQ(a3->GetID(), d.cur_page_id);
  EXPECT_EQ(a3, d.GetLastPage());
  d.AddLine({0, 0, 0}, {1, 0, 0});
  EXPECT_EQ(0, d.DeletePage(a3->GetID()));
  EXPECT_EQ(102u, vdEngine().last_error);
  EXPECT_EQ(1, d.DeletePage(model->GetID()));
  EXPECT_EQ(1u, d.CountPages());

  MPOINT pts[4];
  d.GetRegularPolygonPoints(4, {0, 0, 0}, 0, 1, false, pts);
  EXPECT_NEAR(1, pts[0].x, 1e-12);  // sides touch the circle: corners at sqrt(2) on the diagonals
  EXPECT_NEAR(1, pts[0].y, 1e-12);
  CEntPolyline* sq = d.AddRegularPolygon(4, {0, 0, 0}, 0, 1, true);
  ASSERT_NE(nullptr, sq);
  EXPECT_EQ(1, sq->m_closed);
  EXPECT_EQ(nullptr, d.AddRegularPolygon(1, {0, 0, 0}, 0, 1, true));

  CEntity* first = d.GetFirstEntity();
  first->Erase();
  d.Purge(3);
  EXPECT_EQ(1u, d.CountValidEntities());
  d.Purge(1);
  EXPECT_EQ(0u, d.CountValidEntities());
}

TEST_F(DwgEditTest, PurgesLeaveNoSelectedEntityBehind) {
  CDwgEdit d(0);
  CEntity* a = d.AddLine({0, 0, 0}, {1, 0, 0});
  CEntity* b = d.AddLine({0, 1, 0}, {1, 1, 0});
  CEntity* c = d.AddPoint({2, 2, 0});
  const uint32_t c_id = c->GetID();
  vdSelectEntity(&d, a, 1);
  vdSelectEntity(&d, b, 1);
  vdCmdOf(&d)->grips.push_back(CGrip{a, 0, {}, {}, {}, {}, 1});
  vdCmdOf(&d)->undo.PushCreate(c);
  d.Purge(4);  // the selected entities go, the others stay
  EXPECT_EQ(0, vdSelCount(&d));
  EXPECT_TRUE(vdCmdOf(&d)->grips.empty());
  EXPECT_EQ(0, vdCmdOf(&d)->undo.Count());
  EXPECT_EQ(1u, d.CountValidEntities());
  EXPECT_EQ(c, d.GetEntityByID(c_id));

  // The erased-entity purge drops only the purged ones from the selection.
  CEntity* e = d.AddLine({5, 5, 0}, {6, 6, 0});
  vdSelectEntity(&d, c, 1);
  vdSelectEntity(&d, e, 1);
  vdCmdOf(&d)->grips.push_back(CGrip{e, 0, {}, {}, {}, {}, 1});
  vdCmdOf(&d)->grips.push_back(CGrip{c, 0, {}, {}, {}, {}, 1});
  e->Erase();
  d.Purge(3);
  ASSERT_EQ(1, vdSelCount(&d));
  EXPECT_EQ(c, vdCmdOf(&d)->selection[0]);
  ASSERT_EQ(1u, vdCmdOf(&d)->grips.size());
  EXPECT_EQ(0, vdCmdOf(&d)->grips[0].hot) << "the purge ends the grip drag";
  // A new drawing and an opened one start without a selection.
  std::vector<uint8_t> image = d.FileSaveMem();
  ASSERT_EQ(1, d.FileOpenMem(image.data(), image.size()));
  EXPECT_EQ(0, vdSelCount(&d));
  vdSelectEntity(&d, d.GetFirstEntity(), 1);
  d.Purge(0);
  EXPECT_EQ(0, vdSelCount(&d));
}

TEST_F(DwgEditTest, AnOpenedDrawingShowsItsWindowOrItsExtents) {
  // Stored windows are left, bottom, right, top; views left, top, right, bottom.
  const double extents[4] = {-5, 30, 20, 10};
  struct Case {
    const char* what;
    double window[4];
    bool kept;
  } cases[] = {{"none stored", {0, 0, 0, 0}, false},
               {"the default window", {0, 0, 100, 100}, false},
               {"apart from the drawing", {200, 200, 300, 300}, false},
               {"of no size", {2, 15, 2, 15}, false},
               {"showing part of it", {0, 15, 5, 25}, true}};
  for (const Case& c : cases) {
    CDwgEdit src(0);
    src.AddLine({-5, 10, 0}, {20, 30, 0});
    std::copy(c.window, c.window + 4, src.view_window);
    const std::vector<uint8_t> image = src.FileSaveMem();
    CDwgEdit d(0);
    ASSERT_EQ(1, d.FileOpenMem(image.data(), image.size())) << c.what;
    const double kept[4] = {c.window[0], c.window[3], c.window[2], c.window[1]};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.kept ? kept[i] : extents[i], d.open_view[i]) << c.what << " " << i;
    EXPECT_EQ(image, d.FileSaveMem()) << c.what << ": the stored window stays as it was";
  }
  // With a display the view comes from the display's extents, in plan view.
  CDwgEdit src(0);
  src.AddLine({-5, 10, 0}, {20, 30, 0});
  const std::vector<uint8_t> image = src.FileSaveMem();
  CDwgEdit d(0);
  vdEditView* v = vdViewOf(&d);
  v->viewKind = 3;
  ASSERT_EQ(1, d.FileOpenMem(image.data(), image.size()));
  d.ShowOpenedView(nullptr);
  EXPECT_EQ(0, v->viewKind);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(extents[i], v->view[i], 1e-9) << i;
  vdReleaseView(&d);
}

TEST_F(DwgEditTest, PurgeModesRemoveTheirEntitiesOnly) {
  // Entities: a on the standard layer and page, b erased, c on page P, m a block
  // member, r on layer R (current while the drawing is built last).
  struct Case {
    int mode;
    const char* left;  // the survivors among a, b, c, m, r
  } cases[] = {{1, "m"}, {2, "abcm"}, {3, "acmr"}, {5, "cm"}};
  for (const Case& c : cases) {
    CDwgEdit d(0);
    CEntity* a = d.AddLine({0, 0, 0}, {1, 0, 0});
    CEntity* b = d.AddLine({0, 1, 0}, {1, 1, 0});
    b->Erase();
    CPage* model = d.GetCurPage();
    d.SetCurPage(d.AddPageNamed("P", 4, 1, 0, 0));
    CEntity* pc = d.AddLine({0, 2, 0}, {1, 2, 0});
    d.SetCurPage(model);
    CBlock* blk = d.AddBlockNamed("B", {0, 0, 0});
    d.SetEditBlock(blk);
    CEntity* m = d.AddLine({0, 3, 0}, {1, 3, 0});
    d.SetEditBlock(nullptr);
    d.layers()->SetCurrent(d.AddLayerNamed("R", 1, kVdIdContinuous, 25));
    CEntity* r = d.AddLine({0, 4, 0}, {1, 4, 0});
    const uint32_t ids[5] = {a->GetID(), b->GetID(), pc->GetID(), m->GetID(), r->GetID()};
    d.Purge(c.mode);
    std::string left;
    for (int i = 0; i < 5; ++i)
      if (d.GetEntityByIDAny(ids[i])) left += "abcmr"[i];
    EXPECT_EQ(c.left, left) << "mode " << c.mode;
  }
}

TEST(PolylineEdit, RegularPolygonWithTheDefaults) {
  CDwgEdit d(0);
  vdPolygonParams p;
  CEntPolyline* e = d.AddRegularPolygon(static_cast<int>(p.sides), p.centre, p.start_angle, p.radius, p.inscribed);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(1, e->m_closed);
  ASSERT_EQ(5, e->GetNumVers());
  for (const vdVertex& v : e->Vertices()) EXPECT_NEAR(1, std::hypot(v.x, v.y), 1e-12);
  static CEntPolyline* listed = nullptr;
  vdSetPolylineVerticesListFn([](CDrawing*, CEntPolyline* pl) { listed = pl; });
  EXPECT_EQ(0, e->SetProp(&d, 505, ""));
  EXPECT_EQ(e, listed);
  vdSetPolylineVerticesListFn(nullptr);
}

}  // namespace
