/*
 * Checks the plan's block lookup, keys, view arithmetic and framing on small cases whose expected
 * numbers can be worked out by hand. The extents are read from a real folder tree that
 * ProjectFolder builds under the temporary directory and removes again; the other tests pass
 * literal values. Time is just a number given to the cache, so expiry is tested without waiting.
 * The framing tests feed entities one by one to a NearBlockFramer, then read Finish and FarLines.
 */
#include "app/triangulation/plan_blocks.h"

#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "pg/import/dataset_summary.h"
#include "project/layout.h"

namespace lumetra::triangulation {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

// Owns its folder: the destructor deletes the tree, so a copy would delete it under the original.
// The process id and the tag keep parallel runs and different tests apart.
struct ProjectFolder {
  fs::path path;
  explicit ProjectFolder(const std::string& tag)
      : path(fs::temp_directory_path() / ("lumetra_blocks_" + std::to_string(::getpid()) + "_" + tag)) {
    // A run that was killed may have left a tree under the same name, and its blocks would be
    // counted with the new ones.
    fs::remove_all(path);
    fs::create_directories(path / "dataset");
  }
  ~ProjectFolder() { fs::remove_all(path); }
  // A block with an active orientation "o1" and, when given, a plan extent.
  void AddBlock(const std::string& id, std::optional<BlockBox> extent, bool withDescription = true) const {
    // The first block has the empty id and lives in "dataset" itself; the others have a folder of
    // their own, as "blocco_2" in dataset/blocchi/blocco_2.
    const fs::path block = id.empty() ? path / "dataset" : path / "dataset" / "blocchi" / id;
    fs::create_directories(block / "orientamenti" / "o1");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(block / "attivo.txt") << "o1\n";
    if (!withDescription) return;
    photoimport::DatasetSummary summary;
    // Without an extent the description is still written, with hasExtent at its default. That is a
    // different case from the missing dataset.json above.
    if (extent) {
      summary.hasExtent = true;
      summary.minX = extent->xmin;
      summary.minY = extent->ymin;
      summary.maxX = extent->xmax;
      summary.maxY = extent->ymax;
    }
    // A failing ASSERT leaves only AddBlock, not the calling test, and needs a function returning
    // void.
    ASSERT_TRUE(photoimport::WriteDatasetSummary(summary, Layout::DatasetJsonPath(block / "orientamenti" / "o1")));
  }
};

TEST(PlanBlocks, ExtentsComeFromEachBlocksDescriptionAndAreCached) {
  ProjectFolder p("extents");
  p.AddBlock("", BlockBox{0, 0, 100, 50});
  p.AddBlock("blocco_2", BlockBox{200, 0, 300, 50});
  p.AddBlock("blocco_3", std::nullopt);             // no plan extent
  p.AddBlock("blocco_4", BlockBox{0, 0, 1, 1}, false);  // no description
  fs::create_directories(p.path / "dataset" / "blocchi" / "blocco_5" / "orientamenti");  // no orientation

  // Five blocks go in and two come out: blocco_3, blocco_4 and blocco_5 each drop out for a reason
  // of their own.
  const auto records = ReadBlockExtents(p.path);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, "");
  EXPECT_EQ(records[1].id, "blocco_2");
  EXPECT_DOUBLE_EQ(records[1].box.xmin, 200);
  const auto all = UnionOfBlocks(records);
  ASSERT_TRUE(all);
  EXPECT_DOUBLE_EQ(all->xmin, 0);
  // The union spans the gap between the boxes: 0..100 and 200..300 give 0..300.
  EXPECT_DOUBLE_EQ(all->xmax, 300);
  EXPECT_FALSE(UnionOfBlocks({}));
  EXPECT_EQ(ShownBlockId(""), "1");
  EXPECT_EQ(ShownBlockId("blocco_2"), "2");
  EXPECT_EQ(ShownBlockId("north"), "north");

  // The cache answers for two seconds, then reads again; another folder reads at once.
  BlockExtentsCache cache;
  EXPECT_EQ(cache.Get(p.path, 0).size(), 2u);
  p.AddBlock("blocco_6", BlockBox{500, 0, 600, 10});
  // The new block stays unseen at the greatest age the cache allows, counted from the read at time
  // 0.
  EXPECT_EQ(cache.Get(p.path, 1'999'999'999).size(), 2u);
  EXPECT_EQ(cache.Get(p.path, 4'000'000'000).size(), 3u);
  cache.Invalidate();
  EXPECT_EQ(cache.Get(p.path, 4'000'000'001).size(), 3u);
  // The list read just before is still fresh, yet it must not be given out for an empty project.
  EXPECT_TRUE(cache.Get({}, 4'000'000'002).empty());
}

TEST(PlanBlocks, TheBlockUnderTheViewCentre) {
  // Block 1 spans x 0..100, block 2 x 80..200 (they overlap on 80..100), block 3 x 150..250.
  const std::vector<BlockExtent> blocks = {
      {"", {0, 0, 100, 100}}, {"blocco_2", {80, 0, 200, 100}}, {"blocco_3", {150, 0, 250, 100}}};
  struct Case {
    const char* what;
    std::string current;
    double x, y;
    // Nothing means stay; a value of "" means switch to the first block, whose id is empty. The
    // two must not be confused.
    std::optional<std::string> expected;
  };
  // Block 1 is 100 wide and grows by 10 to x -10..110, so 110 stays and 111 leaves for block 2.
  // Block 2 is 120 wide and grows by 12 to 68..212, so 205 stays although block 3 holds it too.
  // "blocco_9" has no record, hence no grown box that could keep it current.
  const Case cases[] = {
      {"inside the current block", "", 50, 50, std::nullopt},
      {"in the overlap, current box holds it", "", 90, 50, std::nullopt},
      {"within the current box grown by 10 %", "", 109, 50, std::nullopt},
      {"on the grown bound", "", 110, 50, std::nullopt},
      {"past the grown box, over block 2", "", 111, 50, std::string("blocco_2")},
      {"over 2 and 3, the first in list order wins", "", 170, 50, std::string("blocco_2")},
      {"within block 2's grown box", "blocco_2", 205, 50, std::nullopt},
      {"over nothing", "", 400, 50, std::nullopt},
      {"current block without a box", "blocco_9", 50, 50, std::string("")},
      {"on block 3's edge", "", 250, 100, std::string("blocco_3")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlockUnderViewCentre(blocks, c.current, c.x, c.y), c.expected) << c.what;
  }
  // A single block is never switched away from.
  EXPECT_EQ(BlockUnderViewCentre({blocks[1]}, "", 100, 50), std::nullopt);
}

TEST(PlanBlocks, NewBlocksKeysAndTheDrawingOfTheProject) {
  // The count includes the first block, which has no number in its folder, so one existing block
  // leads to "blocco_2".
  EXPECT_EQ(NewBlockFolderName(1), "blocco_2");
  EXPECT_EQ(NewBlockFolderName(4), "blocco_5");

  const fs::path a = "/jobs/a", b = "/jobs/b";
  EXPECT_EQ(CurrentBlockKey(a, "blocco_2"), "/jobs/a|blocco_2");
  EXPECT_EQ(CurrentBlockKey({}, "x"), "");
  EXPECT_TRUE(IsOtherBlockOfSameProject(CurrentBlockKey(a, ""), CurrentBlockKey(a, "blocco_2"), a));
  EXPECT_FALSE(IsOtherBlockOfSameProject("", CurrentBlockKey(a, ""), a)) << "opening a project";
  EXPECT_FALSE(IsOtherBlockOfSameProject(CurrentBlockKey(b, ""), CurrentBlockKey(a, ""), a)) << "another project";
  EXPECT_FALSE(IsOtherBlockOfSameProject(CurrentBlockKey(a, ""), "", a)) << "closing";
  // "/jobs/ab" is not the project "/jobs/a".
  EXPECT_FALSE(IsOtherBlockOfSameProject("/jobs/ab|", CurrentBlockKey(a, "blocco_2"), a));

  EXPECT_TRUE(DrawingShouldMove("dataset/orientamenti/o1/cad/drawing.vec", ""));
  EXPECT_TRUE(DrawingShouldMove("dataset\\orientamenti\\o1\\cad\\drawing.vec", ""));
  EXPECT_FALSE(DrawingShouldMove("cad/drawing.vec", ""));
  // The folder decides, not the file name: a drawing outside "dataset" stays where it is.
  EXPECT_FALSE(DrawingShouldMove("cad/other.vec", ""));
  // The second argument is the target of the failed move, not the drawing's present place.
  EXPECT_FALSE(DrawingShouldMove("dataset/orientamenti/o1/cad/drawing.vec", "cad/drawing.vec"))
      << "a move that failed is not tried again";
}

TEST(PlanView, HistoryZoomStepsAndZoomWindow) {
  PlanViewHistory history;
  EXPECT_FALSE(history.Pop());
  // xmin carries the number of the push, so the pops below show which views survive: 50 down to 1,
  // with view 0 dropped.
  for (int i = 0; i < 51; ++i) history.Push(BlockBox{double(i), 0, double(i) + 1, 1});
  EXPECT_EQ(history.Size(), 50u);
  for (int i = 50; i >= 1; --i) {
    const auto v = history.Pop();
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ(v->xmin, i);
  }
  EXPECT_FALSE(history.Pop()) << "the oldest of 51 views is gone";

  // The centre is (50, 20) with half sizes 50 and 20. Factor 0.5 gives x 25..75 and y 10..30;
  // factor 2 gives x -50..150 and y -20..60.
  const BlockBox in = ScaleView({0, 0, 100, 40}, 0.5), out = ScaleView({0, 0, 100, 40}, 2);
  EXPECT_DOUBLE_EQ(in.xmin, 25);
  EXPECT_DOUBLE_EQ(in.ymax, 30);
  EXPECT_DOUBLE_EQ(out.xmin, -50);
  EXPECT_DOUBLE_EQ(out.ymax, 60);

  // A 200 x 100 image over x 1000..1200, y 500..600: one pixel is one metre.
  const BlockBox view{1000, 500, 1200, 600};
  // The drag runs from lower right to upper left, so the corners must be sorted. Image rows count
  // downwards and world y upwards: row 80 is 600 - 80 = 520, row 20 is 580.
  const auto box = ZoomWindowBox(view, 200, 100, 50, 80, 10, 20);
  ASSERT_TRUE(box);
  EXPECT_DOUBLE_EQ(box->xmin, 1010);
  EXPECT_DOUBLE_EQ(box->xmax, 1050);
  EXPECT_DOUBLE_EQ(box->ymin, 520);
  EXPECT_DOUBLE_EQ(box->ymax, 580);
  EXPECT_FALSE(ZoomWindowBox(view, 200, 100, 10, 10, 13, 50)) << "3 pixels in x";
  EXPECT_FALSE(ZoomWindowBox(view, 200, 100, 10, 10, 50, 13)) << "3 pixels in y";
  // An image without width has no scale from pixels to metres.
  EXPECT_FALSE(ZoomWindowBox(view, 0, 100, 10, 10, 50, 50));
}

TEST(PlanView, FramingNearTheBlocks) {
  // A block of 1 km at 500 km from the origin (x and y in metres); margin 10 km.
  const BlockBox block{500000, 0, 501000, 1000};
  // Wraps the name in a callable because Add asks for a layer through a function.
  auto layer = [](const char* name) { return [name] { return std::string(name); }; };
  const BlockBox nearBox{500100, 100, 500200, 200};
  const BlockBox atOrigin{0, 0, 10, 10};
  const BlockBox faraway{800000, 0, 800010, 10};
  struct Entity {
    BlockBox box;
    const char* layer;
    int count;
  };
  struct Case {
    const char* what;
    std::vector<Entity> entities;
    bool framed;
    int nearCount, farCount;
    const char* layers;
  };
  // With the margin the near zone runs over x 490000..511000. Strays at the origin are left out
  // even when they outnumber the near entities, 3 to 2, while a far group elsewhere wins with 10
  // to 5 and loses with 2 to 5. The line from 400000 to 600000 has both ends outside the zone but
  // passes over the block. A layer is listed once, however many entities it has.
  const Case cases[] = {
      {"all within the margin", {{nearBox, "a", 3}, {{509000, 0, 509500, 10}, "a", 1}}, false, 4, 0, ""},
      {"strays at the origin against fewer near", {{nearBox, "a", 2}, {atOrigin, "Zero", 2}, {atOrigin, "Stray", 1}},
       true, 2, 3, "Stray, Zero"},
      {"ten far against five near", {{nearBox, "a", 5}, {faraway, "far", 10}}, false, 5, 10, "far"},
      {"fewer far than near", {{nearBox, "a", 5}, {faraway, "far", 2}}, true, 5, 2, "far"},
      {"a long line crossing the margin is near", {{{400000, 500, 600000, 500}, "a", 1}}, false, 1, 0, ""},
  };
  for (const Case& c : cases) {
    // The counts add up over a framer's life, so each case needs a new one.
    NearBlockFramer framer(block);
    EXPECT_DOUBLE_EQ(framer.Margin(), 10000);
    for (const Entity& e : c.entities)
      for (int i = 0; i < e.count; ++i) framer.Add(2, e.box, layer(e.layer), "");
    const auto r = framer.Finish();
    EXPECT_EQ(r.frame.has_value(), c.framed) << c.what;
    EXPECT_EQ(r.farLeftOut, c.framed) << c.what;
    EXPECT_EQ(r.nearCount, c.nearCount) << c.what;
    EXPECT_EQ(r.farCount, c.farCount) << c.what;
    EXPECT_EQ(r.layers, c.layers) << c.what;
  }

  // The strays at the origin: about 500 km away, the frame holds only the block and its neighbours.
  NearBlockFramer framer(block);
  framer.Add(2, nearBox, layer("a"), "");
  framer.Add(1, atOrigin, layer("Zero"), "");
  framer.Add(6, atOrigin, layer("Zero"), "TITLE");
  const auto r = framer.Finish();
  ASSERT_TRUE(r.frame);
  // The near box lies inside the block, so the frame is the block's own x range.
  EXPECT_DOUBLE_EQ(r.frame->xmin, block.xmin);
  EXPECT_DOUBLE_EQ(r.frame->xmax, block.xmax);
  // Measured between centres: 500500 - 5 = 500495 m in x and 495 m in y, about 500.5 km.
  EXPECT_NEAR(r.kilometres, 500.5, 0.1);
  ASSERT_EQ(framer.FarLines().size(), 2u);
  EXPECT_EQ(framer.FarLines()[0], "[plan] far from the block: point on layer Zero, 0.000 0.000 .. 10.000 10.000");
  EXPECT_EQ(framer.FarLines()[1],
            "[plan] far from the block: block on layer Zero, 0.000 0.000 .. 10.000 10.000, in the definition of block "
            "TITLE");
}

// Far entities of a reference drawing never decide the frame, however many:
// alone they leave the block and what is near it; beside the operator's own
// far majority the frame holds the operator's objects but not the reference.
TEST(NearBlockFramer, FarReferencesAreLeftOutWhateverTheirCount) {
  const BlockBox block{500000, 0, 501000, 1000};
  const auto layer = [] { return std::string("x"); };
  NearBlockFramer onlyReferences(block);
  EXPECT_TRUE(onlyReferences.Add(2, {500100, 100, 500200, 200}, layer, ""));
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(onlyReferences.Add(2, {3500000, 0, 3500010, 10}, layer, "", true));
  auto r = onlyReferences.Finish();
  // A frame is needed although farCount is 0, since the whole drawing would take in the
  // references.
  ASSERT_TRUE(r.frame);
  EXPECT_DOUBLE_EQ(r.frame->xmax, block.xmax);
  EXPECT_EQ(r.farCount, 0);
  EXPECT_EQ(r.farReferenceCount, 50);
  // From centre to centre, 3500005 - 500500 = 2999505 m.
  EXPECT_NEAR(r.referenceKilometres, 2999.5, 0.1);

  NearBlockFramer both(block);
  both.Add(2, {500100, 100, 500200, 200}, layer, "");
  for (int i = 0; i < 3; ++i) both.Add(2, {600000, 0, 600010, 10}, layer, "");
  both.Add(2, {3500000, 0, 3500010, 10}, layer, "", true);
  r = both.Finish();
  ASSERT_TRUE(r.frame);
  // Three far entities outvote one near, so the frame reaches from the block to 600010. It is
  // still a frame and not "the whole drawing", which would stretch to the reference at 3500000.
  EXPECT_DOUBLE_EQ(r.frame->xmax, 600010);
  EXPECT_EQ(r.farCount, 3);
  EXPECT_FALSE(r.farLeftOut) << "the operator's far majority is framed, not left out";
}

}  // namespace
}  // namespace lumetra::triangulation
