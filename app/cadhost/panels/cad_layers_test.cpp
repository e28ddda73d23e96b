/*
 * Runs the layer helpers against the drawing and engine table that WindowlessDrawingTest provides.
 * The fixture builds a CadDrawingRef whose callbacks only count, so a test can tell how often an
 * action asked for a regeneration, a repaint or a modified mark. Rows are a snapshot, so tests
 * collect them again to see what an action did to the engine. The last test needs no drawing and
 * checks plain arithmetic.
 */
#include "app/cadhost/panels/cad_layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/cadhost/panels/windowless_drawing_test.h"

namespace {

// With callbacks that count.
class CadLayersTest : public WindowlessDrawingTest {
 protected:
  void SetUp() override {
    WindowlessDrawingTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so this check is needed
    // before its drawing is used.
    if (HasFatalFailure()) return;
    ref_.api = &api_;
    ref_.drawing = drawing_;
    ref_.regenerate = [this] { ++regens_; };
    ref_.markModified = [this] { ++marks_; };
    ref_.repaint = [this] { ++repaints_; };
    ASSERT_TRUE(ref_.IsUsable());
  }
  // Returns a pointer into the given vector, valid only while that vector lives and is not
  // changed; null when no row has the name.
  const CadLayerRow* Row(const std::vector<CadLayerRow>& rows, const std::string& name) {
    for (const CadLayerRow& r : rows) {
      if (r.name == name) return &r;
    }
    return nullptr;
  }

  CadDrawingRef ref_;
  int regens_ = 0, marks_ = 0, repaints_ = 0;
};

TEST_F(CadLayersTest, RowsSortedByNameIgnoringCase) {
  for (const char* name : {"beta", "Alpha", "al", "Zeta"}) ASSERT_NE(AddCadLayer(ref_, name), nullptr) << name;
  const std::vector<std::string> names = CadLayerNames(ref_);
  std::vector<std::string> expected = {"0", "al", "Alpha", "beta", "Zeta"};
  std::vector<std::string> mine;
  // Keeps only the names this test knows, so that other layers of the drawing do not break the
  // comparison. Ignoring case, "al" sorts before "Alpha" as its prefix.
  for (const std::string& n : names) {
    if (std::find(expected.begin(), expected.end(), n) != expected.end()) mine.push_back(n);
  }
  EXPECT_EQ(mine, expected);
  // A name that exists is refused.
  EXPECT_EQ(AddCadLayer(ref_, "beta"), nullptr);
  EXPECT_FALSE(CadDrawingRef{}.IsUsable());
  EXPECT_TRUE(CollectCadLayerRows(CadDrawingRef{}).empty());
}

TEST_F(CadLayersTest, UsedFilterAndAllOnWithNothingToChange) {
  std::vector<CadLayerRow> rows = CollectCadLayerRows(ref_);
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(CadUsedLayerStates(ref_).empty());
  const int before = regens_ + marks_;
  // No layer holds entities yet, so no row passes the used filter and neither callback runs.
  SetListedLayersVisible(ref_, rows, kLayersUsed, false);
  EXPECT_EQ(regens_ + marks_, before);
  // However many rows change, the drawing is marked and regenerated once for the whole batch.
  SetListedLayersVisible(ref_, rows, kLayersAll, false);
  EXPECT_EQ(marks_, 1);
  EXPECT_EQ(regens_, 1);
  for (const CadLayerRow& row : CollectCadLayerRows(ref_)) EXPECT_FALSE(row.visible) << row.name;

  // The line falls on a single layer, which becomes the only used one. All layers are hidden by
  // now, so this also shows that being used does not depend on visibility.
  api_.CadAddLine(drawing_, 0, 0, 0, 1, 1, 0);
  const auto used = CadUsedLayerStates(ref_);
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].entities, 1);
}

TEST_F(CadLayersTest, DeletionRules) {
  ASSERT_NE(AddCadLayer(ref_, "empty"), nullptr);
  ASSERT_NE(AddCadLayer(ref_, "qv3d_cloud_bounds"), nullptr);
  std::vector<CadLayerRow> rows = CollectCadLayerRows(ref_);
  const CadLayerRow* zero = Row(rows, "0");
  const CadLayerRow* empty = Row(rows, "empty");
  const CadLayerRow* bounds = Row(rows, "qv3d_cloud_bounds");
  ASSERT_TRUE(zero && empty && bounds);
  EXPECT_FALSE(CanDeleteLayer(ref_, zero));
  EXPECT_FALSE(CanDeleteLayer(ref_, bounds));
  EXPECT_FALSE(CanDeleteLayer(ref_, nullptr));
  ASSERT_TRUE(CanDeleteLayer(ref_, empty));
  // The handle is copied before the deletion so that it can be checked as stale afterwards.
  CadLayer handle = empty->layer;
  const CadLayerActionResult deleted = DeleteLayer(ref_, *empty);
  EXPECT_TRUE(deleted.ok) << deleted.status;
  EXPECT_EQ(ValidateCadLayer(api_, drawing_, handle), nullptr);
  EXPECT_EQ(Row(CollectCadLayerRows(ref_), "empty"), nullptr);
}

TEST_F(CadLayersTest, CloudBoundsLayerNeverBecomesCurrent) {
  ASSERT_NE(AddCadLayer(ref_, "Qv3d_Cloud_Bounds"), nullptr);
  ASSERT_NE(AddCadLayer(ref_, "roads"), nullptr);
  std::vector<CadLayerRow> rows = CollectCadLayerRows(ref_);
  const CadLayerActionResult refused = MakeLayerCurrent(ref_, *Row(rows, "Qv3d_Cloud_Bounds"));
  EXPECT_TRUE(refused.done);
  EXPECT_FALSE(refused.ok);
  const CadLayerActionResult made = MakeLayerCurrent(ref_, *Row(rows, "roads"));
  EXPECT_TRUE(made.ok);
  rows = CollectCadLayerRows(ref_);
  EXPECT_TRUE(Row(rows, "roads")->current);
  EXPECT_FALSE(Row(rows, "Qv3d_Cloud_Bounds")->current);
  EXPECT_FALSE(CanDeleteLayer(ref_, Row(rows, "roads")));  // the current layer
}

TEST_F(CadLayersTest, VisibilityByExactName) {
  ASSERT_NE(AddCadLayer(ref_, "Road"), nullptr);
  // The name differs in case, so no layer matches and no repaint is asked for.
  SetCadLayerVisibleByName(ref_, "road", false);
  EXPECT_EQ(repaints_, 0);
  SetCadLayerVisibleByName(ref_, "Road", false);
  EXPECT_EQ(repaints_, 1);
  EXPECT_FALSE(Row(CollectCadLayerRows(ref_), "Road")->visible);
}

// A drawing with more layers than the list holds: the rows are the first ones
// of the engine's walk, sorted by name, and a layer past the walk's bound no
// longer validates.
TEST_F(CadLayersTest, ManyLayersKeepTheFirstOfTheWalkSortedByName) {
  constexpr int kLayers = kMaxLayerRows + 16;
  for (int i = 0; i < kLayers; ++i) {
    // Names count down from L16400 to L1, so the order of creation differs from the order by name.
    const std::string name = "L" + std::to_string(kLayers - i);
    ASSERT_NE(api_.CadAddLayer(drawing_, name.c_str(), 7, 0, -1), nullptr) << name;
  }
  std::vector<CadLayer> walk;
  for (CadLayer l = api_.CadGetFirstLayer(drawing_); l; l = api_.CadGetNextLayer(drawing_, l)) walk.push_back(l);
  ASSERT_GT(walk.size(), static_cast<size_t>(kMaxLayerRows + 1));

  const std::vector<CadLayerRow> rows = CollectCadLayerRows(ref_);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kMaxLayerRows));
  std::vector<CadLayer> first(walk.begin(), walk.begin() + kMaxLayerRows);
  std::vector<CadLayer> listed;
  for (const CadLayerRow& row : rows) listed.push_back(row.layer);
  // The rows are sorted by name and the walk is not, so both lists are ordered by handle and
  // compared as sets.
  std::sort(first.begin(), first.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, first) << "the first layers of the walk, not any others";
  for (size_t i = 1; i < rows.size(); ++i) {
    std::string a = rows[i - 1].name, b = rows[i].name;
    for (std::string* t : {&a, &b}) {
      std::transform(t->begin(), t->end(), t->begin(), [](unsigned char c) { return std::tolower(c); });
    }
    ASSERT_LE(a, b) << "row " << i;
  }
  // When the walk reaches this handle, 16384 layers have been counted, which still meets the
  // bound; for the next one the count is 16385 and the loop ends first.
  EXPECT_EQ(ValidateCadLayer(api_, drawing_, walk[kMaxLayerRows]), walk[kMaxLayerRows]);
  EXPECT_EQ(ValidateCadLayer(api_, drawing_, walk[kMaxLayerRows + 1]), nullptr);
}

TEST(CadLayerHelpers, AciFieldAndTableHeight) {
  EXPECT_EQ(ClampLayerAci(0), 1);
  EXPECT_EQ(ClampLayerAci(300), 255);
  EXPECT_EQ(ClampLayerAci(7), 7);
  EXPECT_FLOAT_EQ(TableHeightForRows(3, 1, 13, 4, 2), 4 * 21 + 4);
  // Rows become 0 and headers 1, which leaves one line of 13 + 4 + 4 = 21 plus the spacing of 4.
  EXPECT_FLOAT_EQ(TableHeightForRows(-2, 0, 13, 4, 2), 21 + 4);
}

}  // namespace
