// The map update on an old map of a synthetic project's terrain: the
// displaced features found, the rest brought back onto the ground, the
// features without heights written as they were read.
#include "synthetic_old_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "pg/mapupdate/map_drawing.h"
#include "pg/mapupdate/map_measures.h"
#include "pg/mapupdate/map_update.h"
#include "synthetic_project.h"
#include "tests/support/test_folder.h"

namespace lumetra::synthetic {
namespace {

TEST(SyntheticOldMap, MapUpdateFindsTheDisplacedFeaturesAndCorrectsTheRest) {
  TestFolder dir;
  std::string error;
  const auto project = MakeSyntheticProject(dir / "block", SyntheticOptions{}, &error);
  ASSERT_TRUE(project) << error;
  SyntheticOldMap map;
  const std::filesystem::path oldMap = dir / "carta.dxf";
  ASSERT_TRUE(WriteSyntheticOldMap(project->terrainFile, oldMap, map, &error)) << error;
  ASSERT_EQ(map.displaced.size(), 2u);

  // As the map-update window asks: no declared system, the global geoid offered.
  mapupdate::DiagnoseInput in;
  in.mapPath = oldMap.string();
  in.dsmPath = project->terrainFile.string();
  in.outDir = (dir / "diagnosi").string();
  in.useEgm2008 = true;
  const mapupdate::DiagnoseResult r = mapupdate::RunDiagnose(in);
  ASSERT_EQ(r.status, mapupdate::Ok) << r.error;
  std::set<int> found;
  for (const auto& f : r.changedFeatures) found.insert(f.feature);
  for (int displaced : map.displaced) EXPECT_EQ(found.count(displaced), 1u) << "feature " << displaced;
  // No spot height but the displaced ones is set aside.
  for (int f : found) {
    if (f > map.contours) {
      EXPECT_EQ(map.displaced.count(f), 1u) << "spot height " << f - map.contours;
    }
  }

  mapupdate::ApplyInput ap;
  ap.correctionPath = r.correctionPath;
  ap.drawingPath = in.mapPath;
  ap.outputPath = (dir / "carta_corretta.dxf").string();
  ap.checkDsmPath = in.dsmPath;
  const mapupdate::ApplyResult a = mapupdate::RunApply(ap);
  ASSERT_EQ(a.status, mapupdate::Ok) << a.error;
  EXPECT_EQ(a.written, map.contours + map.spotHeights + map.boundaries);
  EXPECT_TRUE(a.checked && a.confirmed) << "left " << a.correctionLeft << " residual " << a.residual;

  // Every feature with heights was 0.6 m below the ground; after the
  // correction it lies on it within a tenth of the contour interval, but for
  // the displaced ones, which keep their own error.
  const mapupdate::MapDrawing before = mapupdate::ReadMapDxf(in.mapPath);
  const mapupdate::MapDrawing after = mapupdate::ReadMapDxf(ap.outputPath);
  ASSERT_TRUE(after.error.empty()) << after.error;
  ASSERT_EQ(after.entities.size(), before.entities.size());
  mapupdate::DsmGrid grid;
  ASSERT_TRUE(mapupdate::LoadDsmGrid(grid, in.dsmPath));
  const auto worstOff = [&](const mapupdate::MapEntity& e) {
    double worst = 0;
    for (const auto& p : e.points) {
      double z;
      if (grid.Sample(p.x, p.y, &z)) worst = std::max(worst, std::abs(z - p.z));
    }
    return worst;
  };
  int feature = 0;
  for (size_t i = 0; i < after.entities.size(); ++i) {
    if (after.entities[i].layer == "CONFINI") continue;
    ++feature;
    if (map.displaced.count(feature)) {
      EXPECT_GT(worstOff(after.entities[i]), 1.5) << "feature " << feature;
    } else {
      EXPECT_GT(worstOff(before.entities[i]), 0.45) << "feature " << feature;
      EXPECT_LT(worstOff(after.entities[i]), 0.2) << "feature " << feature;
    }
  }
  // The boundaries, without heights, keep every coordinate the old map gave them.
  int boundaries = 0;
  for (size_t i = 0; i < after.entities.size(); ++i) {
    if (after.entities[i].layer != "CONFINI") continue;
    ++boundaries;
    ASSERT_EQ(after.entities[i].points.size(), before.entities[i].points.size());
    for (size_t k = 0; k < after.entities[i].points.size(); ++k) {
      const auto& p = after.entities[i].points[k];
      const auto& q = before.entities[i].points[k];
      EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << "boundary " << boundaries << " vertex " << k;
    }
  }
  EXPECT_EQ(boundaries, map.boundaries);
}

}  // namespace
}  // namespace lumetra::synthetic
