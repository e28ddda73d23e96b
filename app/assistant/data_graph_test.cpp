#include "app/assistant/data_graph.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace {

const DataGraphNode& Node(const std::vector<DataGraphNode>& nodes, const std::string& id) {
  for (const DataGraphNode& n : nodes) {
    if (n.id == id) return n;
  }
  static DataGraphNode none;
  return none;
}

TEST(DataGraph, StatesFollowTheProjectFacts) {
  // An open project with an empty drawing, no block and images in its folder.
  DataGraphFacts f;
  f.imageCount = 12;
  f.entityCount = 0;
  EXPECT_EQ(DataGraphText(BuildDataGraphNodes(f)),
            "images=have camera=missing(aerial_triangulation) gcp=optional(aerial_triangulation) "
            "orientation=missing(aerial_triangulation) surface=blocked cloud=blocked dsm=blocked ortho=blocked "
            "stereo=blocked drawing=optional(import_cad)");

  // An oriented block of 120 images and 2 cameras from Metashape in EPSG:32633.
  DataGraphFacts o;
  o.oriented = o.imagesInBlock = true;
  o.imageCount = 120;
  o.cameraCount = 2;
  o.orientationSource = OrientationSourceLabel("photoscan-bundler");
  o.orientationNote = "EPSG:32633";
  auto nodes = BuildDataGraphNodes(o);
  EXPECT_EQ(Node(nodes, "images").detail, "120 in the block");
  EXPECT_EQ(Node(nodes, "orientation").detail, "120 images, from Metashape\nEPSG:32633");
  EXPECT_EQ(Node(nodes, "surface").detail, "Made by itself at the opening");
  EXPECT_EQ(Node(nodes, "cloud").action, "dense_dsm_ortho");
  EXPECT_EQ(Node(nodes, "cloud").actionLabel, "Dense cloud");
  EXPECT_EQ(Node(nodes, "drawing").detail, "Not open yet");

  o.satellite = true;
  o.cloudCount = 1;
  o.navigationOnly = true;
  o.orientationSource = OrientationSourceLabel("something new");
  nodes = BuildDataGraphNodes(o);
  EXPECT_EQ(Node(nodes, "images").label, "Satellite scenes");
  EXPECT_EQ(Node(nodes, "surface").state, NodeState::Optional);
  EXPECT_EQ(Node(nodes, "cloud").detail, "Light navigation cloud only");
  EXPECT_EQ(Node(nodes, "cloud").action, "dense_dsm_ortho");
  EXPECT_EQ(Node(nodes, "orientation").detail, "120 images oriented\nEPSG:32633");

  o.triangulationRunning = true;
  EXPECT_EQ(Node(BuildDataGraphNodes(o), "orientation").state, NodeState::Running);
}

TEST(DataGraph, CountsImageFilesOfTheFolderOnly) {
  TestFolder t;
  for (const char* name : {"a.JPG", "b.tiff", "c.Ecw", "d.txt", "e"}) WriteWholeFile(t / name, "x");
  std::filesystem::create_directories(t / "sub");
  WriteWholeFile(t / "sub" / "f.jpg", "x");
  EXPECT_EQ(CountImageFiles(t.path()), 3);
  EXPECT_EQ(CountImageFiles({}), 0);
  EXPECT_EQ(CountImageFiles(t / "missing"), 0);
}

}  // namespace
