#include "app/shell/project_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>
#include <tuple>

#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "pg/import/orientation_folders.h"
#include "app/shell/project_tree_panel.h"
#include "base/worker.h"
#include "project/layout.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
namespace layout = project::ProjectLayout;
using ::testing::HasSubstr;

void WriteTreeFile(const fs::path& path, const std::string& bytes = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

const ProjectTreeNode* Child(const ProjectTreeNode& node, const std::string& labelStart) {
  for (const ProjectTreeNode& c : node.children)
    if (c.label.rfind(labelStart, 0) == 0) return &c;
  return nullptr;
}

TEST(ProjectTreeHelpers, SizesDatesAndCommonFolders) {
  struct Size {
    uint64_t bytes;
    const char* text;
  };
  for (const Size& s : {Size{0, "0 B"}, Size{999, "999 B"}, Size{1000, "1 KB"}, Size{1500000, "1.5 MB"},
                        Size{2000000000ULL, "2.0 GB"}, Size{1000000000000ULL, "1.00 TB"}})
    EXPECT_EQ(FormatSize(s.bytes), s.text);

  const char* oldTz = std::getenv("TZ");
  const std::string keep = oldTz ? oldTz : "";
  ::setenv("TZ", "CET-1", 1);  // one hour east of UTC
  ::tzset();
  EXPECT_EQ(FormatIsoDate("2025-03-14T09:05:00Z"), "14/03/2025 10:05");
  EXPECT_EQ(FormatIsoDate("yesterday"), "yesterday");
  EXPECT_EQ(FormatIsoDate(""), "");
  oldTz ? ::setenv("TZ", keep.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();

  EXPECT_EQ(CommonFolder({"/d/a/b/1.jpg", "/d/a/c/2.jpg"}), fs::path("/d/a"));
  EXPECT_EQ(CommonFolder({"/x/1.jpg", "/y/2.jpg"}), fs::path());
  EXPECT_EQ(CommonFolder({"/d/a/1.jpg"}), fs::path("/d/a"));
  EXPECT_EQ(CommonFolder({}), fs::path());

  TestFolder tmp;
  const ProjectTreeNode gone = MakeTreeNode("x", tmp / "gone");
  EXPECT_TRUE(gone.missing);
  EXPECT_FALSE(gone.isFolder);
  EXPECT_EQ(gone.detail, "missing");
  fs::create_directories(tmp / "empty");
  EXPECT_EQ(MakeTreeNode("e", tmp / "empty").detail, "0 files, 0 B");
}

TEST(ProjectTreeHelpers, OrientationsAreNamedByWhoMadeThem) {
  photoimport::OrientationInfo info;
  struct Case {
    const char* format;
    bool byAt;
    const char* name;
  };
  for (const Case& c : {Case{"metashape", false, "Imported from Agisoft Metashape"},
                        Case{"METASHAPE", false, "Imported from an OPK file (program not stated)"},
                        Case{"", false, "Imported from an OPK file (program not stated)"},
                        Case{"pix4d", true, "Lumetra aerial triangulation"}}) {
    info.sourceFormat = c.format;
    info.madeByTriangulation = c.byAt;
    EXPECT_EQ(OrientationSourceName(info), c.name);
  }
  // A triangulation to check: the Result row in the warning colour.
  info.verdict = "check";
  info.oriented = 118;
  info.imageCount = 120;
  info.rmsPx = 0.4213;
  ProjectTreeNode node;
  AddOrientationDetails(info, node);
  const ProjectTreeNode* result = Child(node, "Result");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->detail, "118 of 120 images oriented, RMS 0.42 px - to check");
  EXPECT_TRUE(result->warning);
  EXPECT_EQ(Child(node, "Data used")->detail, "?, no control points");
  EXPECT_EQ(Child(node, "When"), nullptr);
  EXPECT_EQ(Child(node, "Adjustment report"), nullptr);

  // An imported orientation shows its source file: its size, or the missing
  // mark when it is gone; a block that names no source has no such row.
  TestFolder dir;
  WriteTreeFile(dir / "cameras.xml", "<document/>");
  photoimport::OrientationInfo imported;
  imported.sourceFormat = "metashape";
  for (const auto& [source, shown, missing] :
       {std::tuple{(dir / "cameras.xml").string(), true, false}, std::tuple{(dir / "gone.xml").string(), true, true},
        std::tuple{std::string(), false, false}}) {
    imported.sourcePath = source;
    ProjectTreeNode row;
    AddOrientationDetails(imported, row);
    const ProjectTreeNode* file = Child(row, "Source file");
    ASSERT_EQ(file != nullptr, shown) << source;
    if (file) EXPECT_EQ(file->missing, missing) << source;
    EXPECT_NE(Child(row, "Quality"), nullptr);
  }
}

// A saved project "job" of that name in the test's folder (call through ASSERT_NO_FATAL_FAILURE).
void MakeJob(const TestFolder& tmp, const char* name, fs::path& folder) {
  folder = tmp / "job";
  fs::create_directories(folder);
  auto made = project::Qv3dProject::Create(folder, name);
  ASSERT_TRUE(made && made->Save());
}

TEST(ProjectTree, TheFolderBecomesTheTreeAndOldOrientationsCanBeDeleted) {
  TestFolder tmp;
  fs::path folder;
  ASSERT_NO_FATAL_FAILURE(MakeJob(tmp, "Survey 7", folder));
  WriteTreeFile(folder / "cad" / "drawing.vec", "vec");
  WriteTreeFile(folder / "cad" / "images.json", R"([{"file": "ortho/a.tif"}, {"nofile": 1}, {"file": "/abs/b.tif"},)"
                R"( {"file": "D:\\maps\\tile.tif"}, {"file": "1:/c.tif"}])");
  WriteTreeFile(folder / "notes" / "n.txt", "12345");
  ASSERT_TRUE(layout::SetActiveOrientation(folder, "run2"));
  const fs::path current = layout::OrientationFolder(folder, "run2");
  const fs::path old = layout::OrientationFolder(folder, "run1");
  fs::create_directories(current);
  WriteTreeFile(layout::ProductsFolder(old) / "dense1" / "dsm.tif", "dsm");
  WriteTreeFile(layout::ProductsFolder(old) / "dense1" / "report.json", R"({"points": 2500000})");

  WriteTreeFile(layout::DatasetFolder(folder) / "gcp_measures.txt", "m");

  const ProjectTreeNode root = BuildProjectTree(folder, *MakeBlockCopy(nullptr), {});
  EXPECT_EQ(root.label, "Project Survey 7");
  const ProjectTreeNode* dataset = Child(root, "Photogrammetric dataset");
  ASSERT_NE(dataset, nullptr);
  EXPECT_EQ(dataset->detail, "none: File > Import photogrammetric dataset");
  // Without a block the ground points still show, before the orientations.
  ASSERT_EQ(dataset->children.size(), 2u);
  EXPECT_EQ(dataset->children[0].label, "Ground points  gcp_measures.txt");
  EXPECT_FALSE(dataset->children[0].missing);
  const ProjectTreeNode* orientations = Child(*dataset, "Orientations (2)");
  ASSERT_NE(orientations, nullptr);
  ASSERT_EQ(orientations->children.size(), 2u);
  EXPECT_THAT(orientations->children[0].label, HasSubstr("Current: "));  // the current one first
  EXPECT_FALSE(orientations->children[0].deletable);
  const ProjectTreeNode& previous = orientations->children[1];
  EXPECT_TRUE(previous.deletable);
  EXPECT_TRUE(previous.warning);  // no block in it
  ASSERT_EQ(previous.productFolders.size(), 1u);
  const ProjectTreeNode* products = Child(previous, "Products (1)");
  ASSERT_NE(products, nullptr);
  const ProjectTreeNode& dense = products->children[0];
  EXPECT_THAT(dense.detail, HasSubstr("2.5 million points, "));
  const ProjectTreeNode* dsm = Child(dense, "DSM  dsm.tif");
  ASSERT_NE(dsm, nullptr);
  EXPECT_TRUE(dsm->children.at(0).warning);  // no orthophoto yet
  EXPECT_NE(Child(dense, "No view index"), nullptr);
  const ProjectTreeNode* drawing = Child(root, "CAD drawing");
  ASSERT_NE(drawing, nullptr);
  ASSERT_EQ(drawing->children.size(), 4u);
  EXPECT_EQ(drawing->children[0].path, folder / "ortho" / "a.tif");
  EXPECT_EQ(drawing->children[1].path, fs::path("/abs/b.tif"));
  // A drive path stands as written; a digit before the colon is no drive.
  EXPECT_EQ(drawing->children[2].path, fs::path("D:\\maps\\tile.tif"));
  EXPECT_EQ(drawing->children[3].path, folder / "1:" / "c.tif");
  const ProjectTreeNode* other = Child(root, "Other folders");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(Child(*other, "notes"), nullptr);
  EXPECT_EQ(Child(*other, "cad"), nullptr);

  // The window: built on its worker, then the old orientation deleted unless
  // one of its clouds is shown.
  ImGuiTestContext ui;
  ProjectTreePanel panel;
  bool open = true;
  const fs::path shown = layout::ProductsFolder(old) / "dense1";
  ui.Frame([&] { panel.Draw(&open, folder, nullptr, shown); });
  panel.WaitForBuild();
  ASSERT_NE(panel.Tree(), nullptr);
  const ProjectTreeNode& shownPrevious = Child(*Child(*panel.Tree(), "Photogrammetric"), "Orientations")->children[1];
  EXPECT_THAT(Child(shownPrevious, "Products")->children[0].label, HasSubstr("(shown)"));
  panel.AskDelete(shownPrevious);
  EXPECT_FALSE(panel.ConfirmDelete());
  EXPECT_EQ(panel.deleteError, "A point cloud of this orientation is shown: show another one first.");
  EXPECT_TRUE(fs::exists(old));
  ui.Frame([&] { panel.Draw(&open, folder, nullptr, {}); });
  panel.WaitForBuild();
  panel.AskDelete(Child(*Child(*panel.Tree(), "Photogrammetric"), "Orientations")->children[1]);
  EXPECT_TRUE(panel.ConfirmDelete());
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(panel.productsRemoved);
  // Rebuilt on the next frame.
  ui.Frame([&] { panel.Draw(&open, folder, nullptr, {}); });
  panel.WaitForBuild();
  EXPECT_NE(Child(*Child(*panel.Tree(), "Photogrammetric"), "Orientations (1)"), nullptr);
  // A language switch: the tree comes again in the new language.
  SetUiLanguage("it");
  ui.Frame([&] { panel.Draw(&open, folder, nullptr, {}); });
  panel.WaitForBuild();
  SetUiLanguage("en");
  const ProjectTreeNode* italian = Child(*panel.Tree(), "Dataset fotogrammetrico");
  ASSERT_NE(italian, nullptr);
  EXPECT_NE(Child(*italian, "Orientamenti (1)"), nullptr);
  EXPECT_EQ(Child(*panel.Tree(), "Photogrammetric"), nullptr);
}

// A reading thread the system refuses (a process at its thread limit) ends
// neither the program nor the window: the refusal is logged and said, the
// window does not ask again at every frame, and a later start builds the tree.
TEST(ProjectTree, ARefusedReadingThreadIsSaidAndTriedAgainLater) {
  TestFolder tmp;
  fs::path folder;
  ASSERT_NO_FATAL_FAILURE(MakeJob(tmp, "Survey 8", folder));
  ImGuiTestContext ui;
  ProjectTreePanel panel;
  bool open = true;
  base::RefuseThreadStartsForTest(1);
  ::testing::internal::CaptureStderr();
  ui.Frame([&] { panel.Draw(&open, folder, nullptr, {}); });
  const std::string log = ::testing::internal::GetCapturedStderr();
  base::RefuseThreadStartsForTest(0);
  EXPECT_THAT(log, HasSubstr("ERROR [ptree] the reading of the project folder not started, the program goes on "
                             "without it: the system could not start the thread \"project tree\""));
  EXPECT_TRUE(panel.Refused());
  EXPECT_FALSE(panel.Busy());
  // The next frames, within the pause after a refusal, start nothing.
  ui.Frame([&] { panel.Draw(&open, folder, nullptr, {}); });
  panel.WaitForBuild();
  EXPECT_EQ(panel.Tree(), nullptr);
  EXPECT_TRUE(panel.Refused());
  // Refresh (or the pause's end) reads the folder.
  EXPECT_TRUE(panel.StartRefresh(folder, nullptr, {}));
  panel.WaitForBuild();
  ASSERT_NE(panel.Tree(), nullptr);
  EXPECT_EQ(panel.Tree()->label, "Project Survey 8");
  EXPECT_FALSE(panel.Refused());
}

// What an orientation's products show: an imported product with its
// orthophoto under the DSM and its view index, points in millions, and a
// drawing of the orientation counted among the products.
TEST(ProjectTree, ProductsShowTheirFilesAndTheDrawingCounts) {
  TestFolder tmp;
  const fs::path folder = tmp / "job";
  fs::create_directories(folder);
  ASSERT_TRUE(layout::SetActiveOrientation(folder, "run1"));
  const fs::path run = layout::OrientationFolder(folder, "run1");
  const fs::path product = layout::ProductsFolder(run) / "dense1";
  for (const char* file : {"dsm.tif", "ortho.tif", "source.txt", "octree/octree_metadata.json"})
    WriteTreeFile(product / file, "x");
  WriteTreeFile(product / "report.json", R"({"points": 12345678})");
  WriteTreeFile(layout::ProductsFolder(run) / "notes.txt", "a plain file is no product");
  WriteTreeFile(layout::DrawingPath(run), "vec");

  const ProjectTreeNode root = BuildProjectTree(folder, *MakeBlockCopy(nullptr), product);
  const ProjectTreeNode* orientations = Child(*Child(root, "Photogrammetric dataset"), "Orientations (1)");
  ASSERT_NE(orientations, nullptr);
  const ProjectTreeNode* products = Child(orientations->children.at(0), "Products (2)");
  ASSERT_NE(products, nullptr);
  EXPECT_TRUE(products->openByDefault);  // of the current orientation
  const ProjectTreeNode& dense = products->children.at(0);
  EXPECT_EQ(dense.label, "dense1  (shown)  (imported)");
  EXPECT_TRUE(dense.openByDefault);
  EXPECT_EQ(dense.detail.rfind("12.3 million points, ", 0), 0u) << dense.detail;
  const ProjectTreeNode* dsm = Child(dense, "DSM  dsm.tif");
  ASSERT_NE(dsm, nullptr);
  EXPECT_TRUE(dsm->openByDefault);
  ASSERT_EQ(dsm->children.size(), 1u);
  EXPECT_EQ(dsm->children[0].label, "Orthophoto  ortho.tif");
  EXPECT_FALSE(dsm->children[0].warning);
  EXPECT_NE(Child(dense, "View index  octree"), nullptr);
  EXPECT_EQ(Child(dense, "No view index"), nullptr);
  EXPECT_EQ(products->children.at(1).label, "CAD drawing");
  EXPECT_EQ(products->children.at(1).path, layout::DrawingPath(run));
}

// The window reads the folder again by itself when a product appears on the
// disk: no Refresh, no change of project, block or shown cloud.
TEST(ProjectTree, ANewProductFolderIsReadWithoutAskingForIt) {
  TestFolder tmp;
  const fs::path folder = tmp / "job";
  fs::create_directories(folder);
  ASSERT_TRUE(layout::SetActiveOrientation(folder, "run1"));
  const fs::path products = layout::ProductsFolder(layout::OrientationFolder(folder, "run1"));
  WriteTreeFile(products / "dense1" / "dsm.tif", "x");
  ImGuiTestContext ui;
  ProjectTreePanel panel;
  bool open = true;
  ui.Frame([&] { panel.Draw(&open, folder, nullptr, {}); });
  panel.WaitForBuild();
  ASSERT_NE(panel.Tree(), nullptr);
  const auto productRow = [&](const char* label) {
    const ProjectTreeNode* dataset = Child(*panel.Tree(), "Photogrammetric dataset");
    const ProjectTreeNode* orientations = dataset ? Child(*dataset, "Orientations (1)") : nullptr;
    return orientations && !orientations->children.empty() ? Child(orientations->children[0], label) : nullptr;
  };
  ASSERT_NE(productRow("Products (1)"), nullptr);

  fs::create_directories(products / "dense2");
  WriteTreeFile(products / "dense2" / "dsm.tif", "x");
  // The watched write times are read at most every two seconds: wait for the
  // rebuilt tree with a generous bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!productRow("Products (2)") && std::chrono::steady_clock::now() < deadline) {
    ui.Frame([&] { panel.Draw(&open, folder, nullptr, {}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  panel.WaitForBuild();
  EXPECT_NE(productRow("Products (2)"), nullptr);
}

// Names on the disk that are not UTF-8 (a folder unpacked from an old archive)
// are listed and shown as they are: they end neither the reading thread nor the
// window's frame, and with them the program.
TEST(ProjectTree, NamesThatAreNotUtf8AreListedAndShown) {
  TestFolder tmp;
  const std::string latin1 = "caf\xe9";
  const fs::path folder = tmp / ("Survey " + latin1);
  fs::create_directories(folder);
  auto made = project::Qv3dProject::Create(folder, "Survey 9");
  ASSERT_TRUE(made && made->Save());
  ASSERT_TRUE(layout::SetActiveOrientation(folder, "run2"));
  fs::create_directories(layout::OrientationFolder(folder, "run2"));
  WriteTreeFile(folder / latin1 / "n.txt", "x");
  const fs::path old = layout::OrientationFolder(folder, "run1");
  const fs::path product = layout::ProductsFolder(old) / latin1;
  WriteTreeFile(product / "dsm.tif", "x");

  ProjectTreeNode root;
  ASSERT_NO_THROW(root = BuildProjectTree(folder, *MakeBlockCopy(nullptr), {}));
  EXPECT_EQ(root.label, "Project Survey 9");
  const ProjectTreeNode* other = Child(root, "Other folders");
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(std::any_of(other->children.begin(), other->children.end(),
                          [&](const ProjectTreeNode& n) { return n.path == folder / latin1 && n.isFolder; }));
  const ProjectTreeNode* orientations = Child(*Child(root, "Photogrammetric dataset"), "Orientations (2)");
  ASSERT_NE(orientations, nullptr);
  const ProjectTreeNode& previous = orientations->children.at(1);
  ASSERT_TRUE(previous.deletable);
  ASSERT_EQ(previous.productFolders.size(), 1u);
  EXPECT_EQ(Child(previous, "Products (1)")->children.at(0).path, product);

  // The window: the tooltips of the rows (hovered one after the other) and
  // the delete question with its product's name.
  ImGuiTestContext ui;
  ProjectTreePanel panel;
  bool open = true;
  const auto draw = [&] {
    ImGui::SetNextWindowSize(ImVec2(600, 600), ImGuiCond_FirstUseEver);
    panel.Draw(&open, folder, nullptr, {});
  };
  ui.Frame(draw);
  panel.WaitForBuild();
  ASSERT_NE(panel.Tree(), nullptr);
  ImGuiWindow* window = ImGui::FindWindowByName("Project###ProjectTree");
  ASSERT_NE(window, nullptr);
  for (float y = window->Pos.y; y < window->Pos.y + window->Size.y; y += 4) {
    ImGui::GetIO().MousePos = ImVec2(window->Pos.x + window->Size.x / 2, y);
    ASSERT_NO_THROW(ui.Frame(draw));
  }
  panel.AskDelete(previous);
  EXPECT_NO_THROW(ui.Frame(draw));
  EXPECT_NO_THROW(ui.Frame(draw));
  EXPECT_TRUE(panel.ConfirmDelete());
  EXPECT_FALSE(fs::exists(old));
}

TEST(ProjectTree, TheDatasetCountsImagesInUseAndMissing) {
  TestFolder tmp;
  const fs::path folder = tmp / "job";
  WriteTreeFile(folder / "photos" / "a.jpg", "a");
  WriteTreeFile(layout::DatasetFolder(folder) / "gcp_points.txt", "p");
  ProjectTreeBlockCopy block;
  block.loaded = true;
  block.sourceFormat = "colmap";
  block.crsText = "EPSG:32632";
  block.hasMetricFrame = true;
  block.k = 0.9996;
  block.cameras = {{"", 6000, 4000, 5000, 0.0039}, {"wide", 100, 50, 80.3, 0}};
  // Two in use, one of them on a drive no longer there; one without an image file.
  block.images = {{"a", folder / "photos" / "a.jpg", true},
                  {"b", folder / "photos" / "b.jpg", true},
                  {"c", folder / "photos" / "c.jpg", false}};
  const ProjectTreeNode root = BuildProjectTree(folder, block, {});
  const ProjectTreeNode* dataset = Child(root, "Photogrammetric dataset");
  ASSERT_NE(dataset, nullptr);
  EXPECT_EQ(dataset->detail, "colmap, 2 images in use of 3");
  ASSERT_EQ(dataset->children.size(), 7u);
  const ProjectTreeNode& images = dataset->children[0];
  EXPECT_EQ(images.path, folder / "photos");
  EXPECT_EQ(images.detail, "2 images, 1 missing");
  EXPECT_TRUE(images.warning);
  EXPECT_EQ(dataset->children[1].detail, "1 rows of the orientation file have no image file: not used");
  EXPECT_TRUE(dataset->children[1].warning);
  const ProjectTreeNode& cameras = dataset->children[2];
  EXPECT_EQ(cameras.label, "Cameras (2)");
  ASSERT_EQ(cameras.children.size(), 2u);
  EXPECT_EQ(cameras.children[0].label, "?");
  EXPECT_EQ(cameras.children[0].detail, "6000x4000 px, f 5000.0 px = 19.50 mm, pixel 3.90 um");
  EXPECT_EQ(cameras.children[1].detail, "100x50 px, f 80.3 px");
  EXPECT_EQ(dataset->children[3].detail, "EPSG:32632, metric frame k 0.9996000");
  const ProjectTreeNode& list = dataset->children[4];
  EXPECT_EQ(list.label, "Images (2)");
  ASSERT_EQ(list.children.size(), 2u);
  EXPECT_FALSE(list.children[0].missing);
  EXPECT_TRUE(list.children[1].missing);
  EXPECT_EQ(dataset->children[5].label, "Ground points  gcp_points.txt");
  EXPECT_THAT(dataset->children[6].label, HasSubstr("Orientations (0)"));
}

}  // namespace
}  // namespace lumetra
