/*
 * Runs SurveyMapLayers on small drawings built in memory and compares the roles, reasons, contour
 * interval, scale and precisions it returns. Flat, Point and ContourLayer make the entities, and
 * Layer looks up one layer of the result by name. The first test mixes layers that their name
 * settles with layers that only their heights can settle. The second goes through the ways contour
 * heights can sit on an interval, then index contours, the flatness limit and an empty drawing.
 */
#include "pg/mapupdate/layer_survey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra::mapupdate {
namespace {

// A flat polyline of three vertices at height z, placed by its index so that
// lines do not overlap.
MapEntity Flat(const std::string& layer, double z, int index = 0, double wobble = 0) {
  // Only the middle vertex takes the wobble, so the height range of the line equals it. The
  // vertices lie 4 m apart, which the typicalSpacing check relies on.
  MapEntity e{layer, "LWPOLYLINE", {}, false};
  const double y = 10.0 * index;
  e.points = {{0, y, z}, {4, y, z + wobble}, {8, y, z}};
  return e;
}

MapEntity Point(const std::string& layer, double x, double y, double z) {
  return MapEntity{layer, "POINT", {{x, y, z}}, false};
}

// The pointer aims into s.layers, so the survey has to be a variable that outlives it. An absent
// name gives null.
const LayerInfo* Layer(const LayerSurvey& s, const std::string& name) {
  for (const LayerInfo& l : s.layers)
    if (l.name == name) return &l;
  return nullptr;
}

// Rows restart at index 0 on each call, so two layers built here and then merged coincide in plan.
MapDrawing ContourLayer(const std::string& layer, const std::vector<double>& heights) {
  MapDrawing d;
  for (size_t i = 0; i < heights.size(); ++i) d.entities.push_back(Flat(layer, heights[i], static_cast<int>(i)));
  return d;
}

TEST(LayerSurvey, RolesFromNamesAndHeights) {
  // The order of the keyword groups decides mixed names.
  EXPECT_EQ(LayerRoleFromName("curve_bosco"), Vegetation);
  EXPECT_EQ(LayerRoleFromName("EDIFICI_QUOTA"), Buildings);
  EXPECT_EQ(LayerRoleFromName("XCDLX"), Contours);
  EXPECT_EQ(LayerRoleFromName("Strada"), GroundLines);
  // A name without a keyword stays Other here; the survey below still makes L12 contours, from its
  // heights.
  EXPECT_EQ(LayerRoleFromName("L12"), Other);
  // The function takes a plain int, so a number past the end of the enum must still yield a text.
  EXPECT_STREQ(LayerRoleName(9), "altro");
  EXPECT_STREQ(LayerRoleName(NoHeights), "senza quote");

  MapDrawing d = ContourLayer("CURVE", {100, 105, 110, 115});
  for (const MapEntity& e : ContourLayer("L12", {100, 105, 110, 115}).entities) d.entities.push_back(e);
  for (int i = 0; i < 5; ++i) d.entities.push_back(Point("L7", i, 0, 50 + i));
  d.entities.push_back(Flat("L7", 60));  // 5 points of 6 entities: still spot heights
  // The name says contours, but heights that are all zero must win over the name.
  for (const MapEntity& e : ContourLayer("CURVE_ZERO", {0, 0}).entities) d.entities.push_back(e);
  d.entities.push_back(Flat("EDIFICI", 120));
  d.entities.push_back(Flat("BOSCO", 90));
  const LayerSurvey s = SurveyMapLayers(d);

  ASSERT_EQ(s.layers.size(), 6u);
  EXPECT_EQ(s.layers.front().name, "BOSCO");  // ascending byte order
  const LayerInfo* curve = Layer(s, "CURVE");
  ASSERT_TRUE(curve);
  EXPECT_EQ(curve->role, Contours);
  EXPECT_EQ(curve->reason, "dal nome dello strato");
  EXPECT_EQ(curve->levels, 4);
  EXPECT_EQ(curve->flatEntities, 4);
  EXPECT_TRUE(curve->used);
  EXPECT_DOUBLE_EQ(curve->zMin, 100);
  EXPECT_DOUBLE_EQ(curve->zMax, 115);

  const LayerInfo* byHeights = Layer(s, "L12");
  ASSERT_TRUE(byHeights);
  EXPECT_EQ(byHeights->role, Contours);
  EXPECT_EQ(byHeights->reason, "quote costanti a passo regolare");

  const LayerInfo* spots = Layer(s, "L7");
  ASSERT_TRUE(spots);
  EXPECT_EQ(spots->role, SpotHeights);
  EXPECT_EQ(spots->reason, "punti isolati con quota");

  const LayerInfo* zero = Layer(s, "CURVE_ZERO");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->role, NoHeights);
  EXPECT_EQ(zero->reason, "tutte le quote a zero");
  EXPECT_FALSE(zero->used);

  const LayerInfo* buildings = Layer(s, "EDIFICI");
  ASSERT_TRUE(buildings);
  EXPECT_FALSE(buildings->used);
  EXPECT_EQ(buildings->reason,
            "dal nome dello strato; escluso: quota di colmo, gronda o piede incerta, edifici forse modificati");
  EXPECT_EQ(Layer(s, "BOSCO")->reason, "dal nome dello strato; usato come zona esclusa");

  // CURVE and L12 together: 8 contour lines on 4 levels 5 m apart.
  EXPECT_EQ(s.contourLines, 8);
  EXPECT_EQ(s.contourLevels, 4);
  EXPECT_DOUBLE_EQ(s.contourInterval, 5);
  EXPECT_DOUBLE_EQ(s.intervalFit, 1);
  EXPECT_EQ(s.scale, 5000);
  EXPECT_EQ(s.scaleBasis, "dall'equidistanza");
  // For the 5 m interval the contour sigma is a quarter of it, 1.25, and the spot height sigma is
  // half of that.
  EXPECT_DOUBLE_EQ(s.sigmaContour, 1.25);
  EXPECT_DOUBLE_EQ(s.sigmaSpot, 0.625);
  EXPECT_DOUBLE_EQ(s.sigmaPlan, 1.0);
  // Spacing over the measured layers: the 4 m segments of the lines.
  EXPECT_DOUBLE_EQ(s.typicalSpacing, 4);
}

TEST(LayerSurvey, IntervalOffsetAndIndexContours) {
  struct Case {
    std::vector<double> heights;
    double interval;
    LevelHeights sitting;
    double offset;
  };
  const Case cases[] = {
      {{100, 105, 110}, 5, LevelsRound, 0},
      {{101.3, 106.3, 111.3}, 5, LevelsShifted, 1.3},
      {{100, 102, 104, 106}, 2, LevelsRound, 0},  // 100 .. 2.5 fail first
      {{100, 105}, 0, LevelsNone, 0},             // two heights give no interval
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heights.front());
    const LayerSurvey s = SurveyMapLayers(ContourLayer("CURVE", c.heights));
    EXPECT_DOUBLE_EQ(s.contourInterval, c.interval);
    EXPECT_EQ(s.levelHeights, c.sitting);
    // Taking multiples of 5 away from 101.3 leaves 1.3 only up to rounding, hence the tolerance
    // instead of an exact comparison.
    EXPECT_NEAR(s.levelOffset, c.offset, 1e-9);
    // Without an interval no scale can be presumed, and the sigmas keep the defaults of
    // LayerSurvey.
    if (c.interval == 0) {
      EXPECT_EQ(s.scale, 0);
      EXPECT_EQ(s.scaleBasis, "non presumibile: niente curve di livello");
      EXPECT_DOUBLE_EQ(s.sigmaPlan, 1.0);
      EXPECT_DOUBLE_EQ(s.sigmaContour, 1.0);
      EXPECT_DOUBLE_EQ(s.sigmaSpot, 0.5);
    }
  }

  MapDrawing d = ContourLayer("CURVE", {105, 110, 115, 120});
  // The index heights 100 and 125 are 25 apart, five intervals of 5. Together with the other layer
  // they fill the six levels from 100 to 125. On their own, two heights show no regular step,
  // hence the reason expected below.
  for (const MapEntity& e : ContourLayer("CURVE_DIRETTRICI", {100, 125}).entities) d.entities.push_back(e);
  const LayerSurvey s = SurveyMapLayers(d);
  EXPECT_DOUBLE_EQ(s.contourInterval, 5);
  EXPECT_EQ(s.contourLevels, 6);
  EXPECT_EQ(s.indexLayer, "CURVE_DIRETTRICI");
  EXPECT_DOUBLE_EQ(s.indexInterval, 25);
  EXPECT_EQ(Layer(s, "CURVE_DIRETTRICI")->reason, "dal nome; quote non a passo regolare, da controllare");

  // Flat within a millimetre, not beyond.
  MapDrawing wobbly;
  wobbly.entities = {Flat("A", 10, 0, 0.0009), Flat("B", 10, 1, 0.002)};
  const LayerSurvey w = SurveyMapLayers(wobbly);
  EXPECT_EQ(Layer(w, "A")->flatEntities, 1);
  EXPECT_EQ(Layer(w, "B")->flatEntities, 0);

  const LayerSurvey empty = SurveyMapLayers(MapDrawing{});
  EXPECT_TRUE(empty.layers.empty());
  EXPECT_EQ(empty.scale, 0);
  EXPECT_EQ(empty.scaleBasis, "non presumibile: niente curve di livello");
}

}  // namespace
}  // namespace lumetra::mapupdate
