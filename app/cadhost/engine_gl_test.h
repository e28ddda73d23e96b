#pragma once
// Test fixture: an OpenGL context (GlTest) and the entries of this build's
// engine library, unloaded after the test.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cadhost/engine_test_path.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/drawing_editor.h"
#include "app/foundation/gl_test_context.h"

class EngineGlTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    api_ = LoadEngineEntriesForTest();
    ASSERT_NE(api_.module, nullptr) << TestEngineLibrary();
  }
  // Call last in a derived TearDown.
  void TearDown() override {
    if (api_.module) dlclose(api_.module);
    api_ = DrafcoreApi{};
    GlTest::TearDown();
  }
  // Opens the drawing file in the view, bound to this test's engine table.
  testing::AssertionResult OpenInView(qv3d::cadviews::MainMonoWcsView& view, const std::string& path, int width,
                                      int height) {
    view.UseEngineTable(api_);
    qv3d::cadviews::MainMonoWcsView::OpenOptions options;
    options.path = path;
    options.width = width;
    options.height = height;
    std::string error;
    if (view.Open(options, &error)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << error;
  }
  // Saves a new drawing, filled by `fill`, as `file`; *path takes its path. The
  // drawing is deleted either way.
  template <typename Fill>
  testing::AssertionResult SaveDrawing(const std::filesystem::path& file, Fill fill, std::string* path) {
    *path = file.string();
    CadDwg d = api_.CadCreate(0);
    fill(d);
    const int saved = api_.CadFileSaveAs(d, nullptr, path->c_str());
    api_.CadDelete(d);
    if (saved == 1) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the engine did not save " << *path << " (" << saved << ")";
  }
  // A new empty drawing saved in the folder and opened in the view (200 x 100),
  // with one open polyline through the points on the layer "Roads", selected
  // alone; *id takes its id.
  testing::AssertionResult OpenWithSelectedPolyline(qv3d::cadviews::MainMonoWcsView& view,
                                                    const std::filesystem::path& folder,
                                                    const std::vector<lumetra::cadtools::Point3>& points, uint32_t* id) {
    std::string path;
    if (testing::AssertionResult saved = SaveDrawing(folder / "drawing.vec", [](CadDwg) {}, &path); !saved)
      return saved;
    if (testing::AssertionResult opened = OpenInView(view, path, 200, 100); !opened) return opened;
    std::string error;
    lumetra::cadtools::DrawingEditor editor(&view);
    if (!editor.CreatePolyline(points, false, "Roads", 3, id, &error))
      return testing::AssertionFailure() << "no polyline: " << error;
    view.SelectEntityById(*id, true);
    return testing::AssertionSuccess();
  }
  // The pixels of a painted BGRA picture that have exactly this colour.
  static int CountColour(const std::vector<uint8_t>& bgra, uint8_t r, uint8_t g, uint8_t b) {
    int n = 0;
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) n += bgra[i] == b && bgra[i + 1] == g && bgra[i + 2] == r;
    return n;
  }
  // True when SetUp stopped early (skipped or failed).
  bool NotReady() { return IsSkipped() || HasFatalFailure() || !api_.module; }

  DrafcoreApi api_;
};
