/*
 * Checks process-wide behaviour of the engine frame: the out-of-memory handler, the message title
 * and host texts, echo editors that share tables, and closing a modified drawing. Message boxes go
 * to a recorder whose globals keep the last text and title and supply the answer, so a test can
 * check a box without a user. The title and the host texts outlive a test, so tests that change
 * the title or fill the table put things back by hand at their end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>

#include "api/api_common.h"
#include "db/ent_line.h"
#include "db/file_utils.h"
#include "db/layer.h"
#include "db/table.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "render/display.h"

namespace {

std::string g_boxText, g_boxTitle;

int g_boxAnswer = 1;

int RecordBox(CadHwnd, const char* text, const char* title, uint32_t) {
  g_boxText = text;
  g_boxTitle = title;
  return g_boxAnswer;
}

// Installs a provider that records message boxes, and restores the previous one.
struct BoxRecorder {
  // This initialiser runs before the constructor body, so it holds the provider that was active
  // before the swap.
  HostProvider saved = vdGetHostProvider();
  BoxRecorder() {
    // Starting from a copy keeps the other callbacks of the active provider; just the message box
    // is replaced.
    HostProvider p = saved;
    p.message_box = RecordBox;
    vdSetHostProvider(p);
    g_boxText.clear();
    g_boxTitle.clear();
    // An answer left by an earlier test must not leak in, so a test that wants another one sets it
    // after constructing the recorder.
    g_boxAnswer = 1;
  }
  ~BoxRecorder() { vdSetHostProvider(saved); }
};

TEST(ExportFrame, OutOfMemoryFreesTheReserveShowsTheMessageAndFailsTheAllocation) {
  vdEnsureStarted();
  BoxRecorder boxes;
  CadSetString(50139, "Not enough memory");
  CadSetMsgTitle("Lumetra");
  vdArmMemoryReserve();
  ASSERT_TRUE(vdHasMemoryReserve());
  EXPECT_EQ(std::get_new_handler(), &vdOnOutOfMemory);
  EXPECT_THROW(vdOnOutOfMemory(), std::bad_alloc);
  EXPECT_FALSE(vdHasMemoryReserve());
  EXPECT_EQ(g_boxText, "Not enough memory");
  EXPECT_EQ(g_boxTitle, "Lumetra");
  // The handler gave up the reserve, so it is armed again, which also leaves one for the tests
  // that follow.
  vdArmMemoryReserve();
  EXPECT_TRUE(vdHasMemoryReserve());
  CadSetMsgTitle("Tervo");
}

TEST(ExportFrame, TitleIsKeptApartFromTheHostTextsAndCutAtSixtyThreeBytes) {
  // Id 1 sets the message title instead of a table entry: 63 of the 70 bytes are kept, and reading
  // id 1 still gives "?".
  CadSetString(1, std::string(70, 'T').c_str());
  EXPECT_EQ(std::string(vdMessageTitle()), std::string(63, 'T'));
  EXPECT_STREQ(CadGetString(1), "?");
  CadSetMsgTitle("Tervo");
}

TEST(ExportFrame, HostTextsAreCutAt300BytesAndTheTableHoldsAtMost100000) {
  CadSetString(9001, std::string(400, 'x').c_str());
  EXPECT_EQ(std::string(CadGetString(9001)).size(), 300u);
  CadSetString(9001, "");
  EXPECT_EQ(std::string(CadGetString(9001)).size(), 300u) << "an empty text changes nothing";
  CadSetString(9001, "first");
  EXPECT_STREQ(CadGetString(9001), "first");
  EXPECT_STREQ(CadGetString(0), "?");
  EXPECT_STREQ(CadGetString(-5), "?");
  // Fill the table, then a new id is dropped while known ids still change.
  int added = 0;
  // Id 9001 already takes a place, so the table is full before 100000 new ids fit and the loop
  // leaves through the break. The break skips the increment, so added counts just the ids that
  // were stored, which the removal loop below relies on.
  for (int id = 5000000; added < 100000; ++id, ++added) {
    CadSetString(id, "t");
    if (std::string(CadGetString(id)) == "?") break;
  }
  CadSetString(4999999, "late");
  EXPECT_STREQ(CadGetString(4999999), "?");
  CadSetString(9001, "second");
  EXPECT_STREQ(CadGetString(9001), "second");
  // A null text removes an entry, which makes the room that id 4999999 needs afterwards.
  for (int id = 5000000; id < 5000000 + added; ++id) vdSetHostString(id, nullptr);
  vdSetHostString(9001, nullptr);
  CadSetString(4999999, "room again");
  EXPECT_STREQ(CadGetString(4999999), "room again");
  vdSetHostString(4999999, nullptr);
}

TEST(ExportFrame, EchoSharesItsSourcesTablesAndShowsItsEntities) {
  CDwgEdit* src = vdDwg(CadCreate(0));
  CLayer* roads = src->AddLayerNamed("Roads", 3, kVdIdContinuous, 35);
  src->layers()->SetCurrent(roads);
  src->AddLine({0, 0, 0}, {10, 0, 0});
  CDwgEdit* echo = vdDwg(CadEchoCreate(vdToHandle(src)));
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->layers(), src->layers());
  EXPECT_EQ(echo->linetypes(), src->linetypes());
  EXPECT_EQ(echo->tstyles(), src->tstyles());
  EXPECT_EQ(echo->pntstyles(), src->pntstyles());
  EXPECT_EQ(echo->dimstyles(), src->dimstyles());
  EXPECT_EQ(echo->blocks(), src->blocks());
  EXPECT_NE(echo->pages(), src->pages());
  EXPECT_NE(echo->mlinestyles(), src->mlinestyles());
  EXPECT_NE(echo->ucss(), src->ucss());
  vdEnsureDisplayLists(echo);
  EXPECT_GT(vdDisplayOf(echo)->CountPrimitives(), 0) << "the echo's display shows the shared line";
  EXPECT_EQ(CadEchoCreate(nullptr), nullptr);
  // The tables are held by both: either editor can go first.
  CadDelete(vdToHandle(src));
  // The layer is read after its first editor is gone, which works only because the echo still
  // holds the layer table.
  EXPECT_EQ(echo->GetLayerByID(roads->GetID()), roads);
  CadDelete(vdToHandle(echo));
}

// Yes to the close question saves the drawing; a save that fails keeps the window
// open (the drawing would be lost), one that succeeds lets it close.
TEST(ExportFrame, CloseAfterAFailedSaveKeepsTheWindow) {
  BoxRecorder box;
  g_boxAnswer = kIdYes;
  CDwgEdit* d = vdDwg(CadCreate(0));
  d->AddLine({0, 0, 0}, {10, 0, 0});
  d->modified = 1;
  const std::string ext = vdGetFileExt(d->DefaultFileName());
  // A folder that cannot be made: its parent is a file.
  const std::string blocker = ::testing::TempDir() + "close_save_blocker";
  std::FILE* f = std::fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The path uses the blocker file as a folder, so the save cannot create the drawing.
  d->PutFileName((blocker + "/plan." + ext).c_str());
  EXPECT_EQ(vdOnClose(d, nullptr), 0) << "a failed save must not close the window";
  EXPECT_NE(d->modified, 0);
  const std::string good = ::testing::TempDir() + "close_save_test." + ext;
  d->PutFileName(good.c_str());
  EXPECT_EQ(vdOnClose(d, nullptr), 1);
  EXPECT_EQ(d->modified, 0);
  std::remove(good.c_str());
  std::remove(blocker.c_str());
  CadDelete(vdToHandle(d));
}

}  // namespace
