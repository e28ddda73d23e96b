#include "app/cadhost/dialogs/engine_dialogs.h"

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/cadhost/engine_test_path.h"
#include "app/foundation/gl_test_context.h"

namespace {

// A visible-sized hidden window with the main ImGui context of the program
// (its GLFW callbacks installed), as Lumetra has when the engine asks.
class EngineDialogWindowTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    big_ = CreateHiddenGlWindow(640, 480);
    ASSERT_NE(big_, nullptr);
    glfwMakeContextCurrent(big_);
    main_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(main_);
    ImGui_ImplGlfw_InitForOpenGL(big_, true);
  }
  void TearDown() override {
    lumetra::cadhost::SetEngineDialogScript(nullptr);
    if (big_) {
      glfwMakeContextCurrent(big_);
      lumetra::cadhost::ReleaseEngineDialogs();
      ImGui::SetCurrentContext(main_);
      ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext(main_);
      glfwDestroyWindow(big_);
    }
    GlTest::TearDown();
  }
  // Pixels of the dialog's frame that differ from the backdrop colour.
  int DrawnPixels() {
    const std::vector<Rgba8> pixels = ReadPixels(640, 480);
    const Rgba8 backdrop = At(pixels, 640, 480, 0, 0);
    int drawn = 0;
    for (const Rgba8& p : pixels) drawn += p == backdrop ? 0 : 1;
    return drawn;
  }
  GLFWwindow* big_ = nullptr;
  ImGuiContext* main_ = nullptr;
};

CadDlgField Field(int id, int kind, const char* label) {
  CadDlgField f{};
  f.id = id;
  f.kind = kind;
  f.label = label;
  return f;
}

// A form of these fields, centred.
CadDlgForm CentredForm(int id, const char* caption, CadDlgField* fields, int count) {
  CadDlgForm form{};
  form.id = id;
  form.caption = caption;
  form.x = form.y = -1;
  form.field_count = count;
  form.fields = fields;
  return form;
}

}  // namespace

// A form asked at the pointer is centred on it; one asked above it has its
// bottom edge the asked pixels below it; without the pointer in the window both
// are centred like a form without a place.
// The palette of a colour field: 1 to 9 and 250 to 255 first, then a column
// per hue with its shades 10c + 18, 16, 14, 12, 10, 11, 13, 15, 17, 19 from the
// top (column 0 holding 10 to 19, column 23 240 to 249); every colour once.
TEST(EngineColourPicker, RowsHoldEachColourOnceInTheHueColumns) {
  const std::vector<std::vector<int>> rows = lumetra::cadhost::EngineColourPickerRows();
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0], (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252, 253, 254, 255}));
  std::vector<int> column0, column23;
  for (size_t r = 1; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), 24u);
    column0.push_back(rows[r][0]);
    column23.push_back(rows[r][23]);
  }
  EXPECT_EQ(column0, (std::vector<int>{18, 16, 14, 12, 10, 11, 13, 15, 17, 19}));
  EXPECT_EQ(column23, (std::vector<int>{248, 246, 244, 242, 240, 241, 243, 245, 247, 249}));
  std::vector<int> all;
  for (const auto& row : rows) all.insert(all.end(), row.begin(), row.end());
  std::sort(all.begin(), all.end());
  std::vector<int> expected(255);
  for (int i = 0; i < 255; ++i) expected[size_t(i)] = i + 1;
  EXPECT_EQ(all, expected);

  // The engine's colour lists offer 1 to 254: the same palette without 255.
  const std::vector<std::vector<int>> listed = lumetra::cadhost::EngineColourPickerRows(true);
  ASSERT_EQ(listed.size(), rows.size());
  EXPECT_EQ(listed[0], (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252, 253, 254}));
  for (size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(listed[r], rows[r]);
}

// A colour field shows the engine's name and swatch of its value (ByLayer in the
// colour of its layer); a value outside 0..256 "?" on black; a field the engine
// gave neither the form's palette, ByLayer and ByBlock in colour 7.
TEST(EngineColourField, ShowsTheEnginesNameAndSwatchOfTheValue) {
  std::vector<std::string> names(257);
  std::vector<const char*> items;
  std::vector<uint32_t> swatches(257);
  for (int v = 0; v < 257; ++v) {
    names[size_t(v)] = "colour " + std::to_string(v);
    swatches[size_t(v)] = 0xFF000000u | uint32_t(v);
  }
  for (const std::string& n : names) items.push_back(n.c_str());
  uint32_t palette[256];
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i << 16;  // blue i, red in the low byte
  CadDlgForm form{};
  form.palette = palette;
  CadDlgField named = Field(5, CAD_DLG_COLOR, "Colour");
  named.items = items.data();
  named.item_count = 257;
  named.pixels = swatches.data();
  named.width = 257;
  named.height = 1;
  const CadDlgField bare = Field(6, CAD_DLG_COLOR, "Colour");
  struct Case {
    const CadDlgField* field;
    int value;
    uint32_t argb;
    const char* label;
  } cases[] = {
      {&named, 256, 0xFF000100u, "colour 256"}, {&named, 0, 0xFF000000u, "colour 0"},
      {&named, 42, 0xFF00002Au, "colour 42"},   {&named, 300, 0xFF000000u, "?"},
      {&named, -1, 0xFF000000u, "?"},           {&bare, 256, 0xFF000007u, "ByLayer"},
      {&bare, 0, 0xFF000007u, "ByBlock"},       {&bare, 42, 0xFF00002Au, "42"},
      {&bare, 300, 0xFF000000u, "?"},
  };
  for (const Case& c : cases) {
    const lumetra::cadhost::EngineColourShown shown = lumetra::cadhost::ShowEngineColour(form, *c.field, c.value);
    EXPECT_EQ(shown.argb, c.argb) << c.field->id << " " << c.value;
    EXPECT_EQ(shown.label, c.label) << c.field->id << " " << c.value;
  }
}

// Around a screen point: centred on it with a margin of 10 pixels, kept inside
// the screen and 20 pixels off its left and top edges.
TEST(EngineFormPlace, AroundAScreenPointKeptInsideTheScreen) {
  struct Case {
    int px, py;
    float want_x, want_y;
  } cases[] = {
      {320, 240, 320 - 110, 240 - 60},  // a 200 x 100 form: 220 x 120 with the margin
      {10, 10, 20, 20},                 // near the top left corner
      {630, 470, 640 - 220, 480 - 120}, // its right and bottom edges would leave the screen
      {531, 240, 420, 180},             // one pixel past the right edge moves it back
  };
  for (const Case& c : cases) {
    CadDlgForm form{};
    form.x = CAD_DLG_AROUND_POINT;
    form.around_x = c.px, form.around_y = c.py;
    const lumetra::cadhost::EngineFormPlace at = lumetra::cadhost::PlaceEngineForm(form, 640, 480, 5, 5, 200, 100);
    EXPECT_FLOAT_EQ(at.x, c.want_x) << c.px << " " << c.py;
    EXPECT_FLOAT_EQ(at.y, c.want_y) << c.px << " " << c.py;
    EXPECT_FLOAT_EQ(at.pivot_x, 0) << c.px;
    EXPECT_FLOAT_EQ(at.pivot_y, 0) << c.px;
  }
}

TEST(EngineFormPlace, AtThePointerAboveItCentredOrAtItsPlace) {
  struct Case {
    int x, y;
    double mouse_x, mouse_y;
    lumetra::cadhost::EngineFormPlace want;
  } cases[] = {
      {CAD_DLG_AT_POINTER, 0, 100, 50, {90, 40, 0, 0}},  // a form not yet drawn: 20 x 20 with its margin
      {CAD_DLG_ABOVE_POINTER, 24, 100, 50, {320, 74, 0.5f, 1.0f}},
      {CAD_DLG_AT_POINTER, 0, -1, -1, {320, 240, 0.5f, 0.5f}},     // the pointer is elsewhere
      {CAD_DLG_ABOVE_POINTER, 24, 700, 50, {320, 240, 0.5f, 0.5f}},  // right of the window
      {-1, -1, 100, 50, {320, 240, 0.5f, 0.5f}},
      {30, 40, 100, 50, {30, 40, 0, 0}},
  };
  for (const Case& c : cases) {
    CadDlgForm form{};
    form.x = c.x, form.y = c.y;
    const lumetra::cadhost::EngineFormPlace at = lumetra::cadhost::PlaceEngineForm(form, 640, 480, c.mouse_x, c.mouse_y);
    EXPECT_FLOAT_EQ(at.x, c.want.x) << c.x << " " << c.mouse_x;
    EXPECT_FLOAT_EQ(at.y, c.want.y) << c.x << " " << c.mouse_x;
    EXPECT_FLOAT_EQ(at.pivot_x, c.want.pivot_x) << c.x;
    EXPECT_FLOAT_EQ(at.pivot_y, c.want.pivot_y) << c.x;
  }
}

TEST_F(EngineDialogWindowTest, FormIsDrawnEditedAndAnsweredWithTheMainContextKept) {
  if (IsSkipped() || HasFatalFailure()) return;
  static const char* const kItems[] = {"0", "Roads", "Rivers"};
  CadDlgField fields[4] = {Field(111, CAD_DLG_TEXT, "Name"), Field(108, CAD_DLG_LIST, "Layers"),
                           Field(115, CAD_DLG_COLOR, "Colour"), Field(123, CAD_DLG_BUTTON, "New")};
  std::strcpy(fields[0].text, "Roads");
  fields[1].items = kItems;
  fields[1].item_count = 3;
  fields[1].value = 1;
  fields[2].value = 256;
  CadDlgForm form = CentredForm(1915, "Layer Manager", fields, 4);
  int drawn = 0;
  lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm& f, int frame, void*) {
    if (frame < 2) return 0;  // the window settles its size in the first frames
    drawn = DrawnPixels();
    f.fields[2].value = 3;  // the user picks a colour and presses OK
    return 1;
  });
  EXPECT_EQ(lumetra::cadhost::ShowEngineDialog(nullptr, &form), 1);
  EXPECT_GT(drawn, 2000) << "the dialog was not drawn";
  EXPECT_EQ(fields[2].value, 3);
  EXPECT_GE(form.x, 0);  // the place it was shown at goes back for the next opening
  EXPECT_EQ(ImGui::GetCurrentContext(), main_);
}

// A list and a drop-down whose rows carry samples draw each row's sample in
// the text colour before its text: the same list without them shows none.
TEST_F(EngineDialogWindowTest, RowSamplesAreDrawnBeforeTheRowsText) {
  if (IsSkipped() || HasFatalFailure()) return;
  static const char* const kItems[] = {"", "", ""};
  const int w = 40, h = 16;
  const std::vector<uint32_t> samples(size_t(w) * size_t(h) * 3, 0xFFFFFFFFu);  // every pixel inked
  auto inked = [&](bool withSamples) {
    CadDlgField fields[1] = {Field(101, CAD_DLG_LIST, "")};
    fields[0].items = kItems;
    fields[0].item_count = 3;
    fields[0].value = -1;
    if (withSamples) fields[0].pixels = samples.data(), fields[0].width = w, fields[0].height = h;
    CadDlgForm form = CentredForm(1918, "Lineweight Settings", fields, 1);
    int count = 0;
    lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm&, int frame, void*) {
      if (frame < 2) return 0;
      const ImVec4 ink = ImGui::GetStyle().Colors[ImGuiCol_Text];
      for (const Rgba8& p : ReadPixels(640, 480))
        count += std::abs(p.r - int(ink.x * 255)) < 8 && std::abs(p.g - int(ink.y * 255)) < 8 &&
                 std::abs(p.b - int(ink.z * 255)) < 8;
      return 2;
    });
    EXPECT_EQ(lumetra::cadhost::ShowEngineDialog(nullptr, &form), 2);
    return count;
  };
  const int plain = inked(false), sampled = inked(true);
  EXPECT_GE(sampled - plain, 3 * w * h * 9 / 10) << plain << " then " << sampled;
}

// Row samples marked as pictures keep their own colours whatever the text
// colour: red samples stay red under a green text colour, which turns a mask's
// red to black.
TEST_F(EngineDialogWindowTest, RowPicturesKeepTheirColours) {
  if (IsSkipped() || HasFatalFailure()) return;
  static const char* const kItems[] = {"", "", ""};
  const int w = 40, h = 16;
  const std::vector<uint32_t> samples(size_t(w) * size_t(h) * 3, 0xFFFF0000u);  // opaque red
  auto red = [&](int flags) {
    CadDlgField fields[1] = {Field(101, CAD_DLG_LIST, "")};
    fields[0].items = kItems;
    fields[0].item_count = 3;
    fields[0].value = -1;
    fields[0].flags = flags;
    fields[0].pixels = samples.data(), fields[0].width = w, fields[0].height = h;
    CadDlgForm form = CentredForm(1901, "Layers", fields, 1);
    int count = 0;
    ImVec4 text{};
    lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm&, int frame, void*) {
      ImVec4& ink = ImGui::GetStyle().Colors[ImGuiCol_Text];
      if (frame == 0) text = ink, ink = ImVec4(0, 1, 0, 1);
      if (frame < 3) return 0;
      for (const Rgba8& p : ReadPixels(640, 480)) count += p.r > 200 && p.g < 40 && p.b < 40;
      ink = text;
      return 2;
    });
    EXPECT_EQ(lumetra::cadhost::ShowEngineDialog(nullptr, &form), 2);
    return count;
  };
  EXPECT_GE(red(CAD_DLG_ROW_PICTURES), 3 * w * h * 9 / 10);
  EXPECT_LT(red(0), w * h / 10);
}

// An input string asked at a screen point near the top left corner is shown
// with its corner 20 pixels inside the window, once its size has settled.
TEST_F(EngineDialogWindowTest, AFormAroundAPointNearTheCornerStaysInside) {
  if (IsSkipped() || HasFatalFailure()) return;
  CadDlgField fields[1] = {Field(102, CAD_DLG_TEXT, "Name")};
  CadDlgForm form{};
  form.id = 1901;
  form.caption = "Input";
  form.x = CAD_DLG_AROUND_POINT;
  form.around_x = form.around_y = 10;
  form.field_count = 1;
  form.fields = fields;
  lumetra::cadhost::SetEngineDialogScript([](CadDlgForm&, int frame, void*) { return frame < 4 ? 0 : 1; });
  EXPECT_EQ(lumetra::cadhost::ShowEngineDialog(nullptr, &form), 1);
  EXPECT_EQ(form.x, 20);
  EXPECT_EQ(form.y, 20);
}

// A wrapped label of one long line (a tip of the day) keeps the dialog narrow:
// centred in the 640-pixel window it stands clear of the left edge, where the
// same label unwrapped would make it wider than the window.
TEST_F(EngineDialogWindowTest, AWrappedLabelKeepsTheDialogNarrow) {
  if (IsSkipped() || HasFatalFailure()) return;
  std::string tip;
  for (int i = 0; i < 40; ++i) tip += "word" + std::to_string(i) + " of a long tip ";
  CadDlgField fields[1] = {Field(101, CAD_DLG_LABEL, tip.c_str())};
  fields[0].flags = CAD_DLG_WRAP;
  CadDlgForm form = CentredForm(27903, "Tip of the day", fields, 1);
  lumetra::cadhost::SetEngineDialogScript([](CadDlgForm&, int frame, void*) { return frame < 4 ? 0 : 1; });
  EXPECT_EQ(lumetra::cadhost::ShowEngineDialog(nullptr, &form), 1);
  EXPECT_GT(form.x, 320 - CAD_DLG_WRAP_WIDTH / 2 - 60);
}

// An edit box marked to take the focus gets what is typed as the dialog
// opens; the other edit boxes keep their text.
TEST_F(EngineDialogWindowTest, AFocusedEditBoxTakesWhatIsTyped) {
  if (IsSkipped() || HasFatalFailure()) return;
  CadDlgField fields[3] = {Field(1003, CAD_DLG_TEXT, "Face"), Field(1005, CAD_DLG_TEXT, "Font name"),
                           Field(1007, CAD_DLG_TEXT, "File name")};
  fields[1].flags = CAD_DLG_FOCUS;
  CadDlgForm form = CentredForm(1992, "Convert a TrueType font", fields, 3);
  lumetra::cadhost::SetEngineDialogScript([](CadDlgForm&, int frame, void*) {
    if (frame == 3) ImGui::GetIO().AddInputCharactersUTF8("ab");
    return frame < 8 ? 0 : 1;
  });
  EXPECT_EQ(lumetra::cadhost::ShowEngineDialog(nullptr, &form), 1);
  EXPECT_STREQ(fields[0].text, "");
  EXPECT_STREQ(fields[1].text, "ab");
  EXPECT_STREQ(fields[2].text, "");
}

TEST_F(EngineDialogWindowTest, EngineColourCommandAsksTheHostAndTakesItsAnswer) {
  if (IsSkipped() || HasFatalFailure()) return;
  const DrafcoreApi api = LoadEngineEntriesForTest();
  void* module = api.module;
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(lumetra::cadhost::InstallEngineDialogs(api));
  auto create = reinterpret_cast<decltype(&CadCreate)>(dlsym(module, "CadCreate"));
  auto execute = reinterpret_cast<decltype(&CadExecute)>(dlsym(module, "CadExecute"));
  auto getColor = reinterpret_cast<decltype(&CadGetCurColor)>(dlsym(module, "CadGetCurColor"));
  auto destroy = reinterpret_cast<decltype(&CadDelete)>(dlsym(module, "CadDelete"));
  ASSERT_TRUE(create && execute && getColor && destroy);
  CadDwg drawing = create(1);
  int asked = 0;
  lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm& f, int, void*) {
    asked = f.id;
    for (int i = 0; i < f.field_count; ++i)
      if (f.fields[i].kind == CAD_DLG_COLOR) f.fields[i].value = 5;
    return 1;
  });
  execute(drawing, nullptr, 803);
  EXPECT_EQ(asked, 1962);
  EXPECT_EQ(getColor(drawing), 5);
  destroy(drawing);
  auto install = reinterpret_cast<void (*)(CadDialogFn)>(dlsym(module, "CadPlatSetDialogProvider"));
  install(nullptr);
  dlclose(module);
}

namespace {

CadDlgField* FieldOf(CadDlgForm& f, int id) {
  for (int i = 0; i < f.field_count; ++i)
    if (f.fields[i].id == id) return &f.fields[i];
  return nullptr;
}

// One answer of the user: the dialog expected, the edits made, the button pressed.
struct DialogStep {
  int form;
  std::function<void(CadDlgForm&)> edit;
  int answer;
  // The button pressed when only the form knows its id (a row of the properties).
  std::function<int(CadDlgForm&)> answer_of = nullptr;
};

struct SettingsDialogCase {
  const char* name;
  int command;
  std::vector<DialogStep> steps;
  // Reads back what the dialog stored, through the engine's exports.
  std::function<void(void* module, CadDwg drawing)> check;
  // What the drawing holds before the command (a block to manage, ...).
  std::function<void(void* module, CadDwg drawing)> setup = nullptr;
  // Runs the command the way a user reaches it (typed values, a click in a
  // window) in place of executing it plainly.
  std::function<void(void* module, CadDwg drawing)> drive = nullptr;
};

template <typename F>
F Export(void* module, const char* name) {
  return reinterpret_cast<F>(dlsym(module, name));
}

// Where the screenshots of the dialogs go: $LUMETRA_DIALOG_SCREENSHOTS, else a
// folder of the test's temporary directory.
std::filesystem::path ScreenshotFolder() {
  const char* env = std::getenv("LUMETRA_DIALOG_SCREENSHOTS");
  std::filesystem::path folder = env && *env ? env : ::testing::TempDir() + "engine_dialogs";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::string BitmapPath() {
  return ::testing::TempDir() + "engine_dialog_export_" + std::to_string(::getpid()) + ".bmp";
}

void SetText(CadDlgForm& f, int id, const char* text) {
  CadDlgField* field = FieldOf(f, id);
  ASSERT_NE(field, nullptr) << "field " << id << " of dialog " << f.id;
  std::snprintf(field->text, sizeof field->text, "%s", text);
}

void SetValue(CadDlgForm& f, int id, int value) {
  CadDlgField* field = FieldOf(f, id);
  ASSERT_NE(field, nullptr) << "field " << id << " of dialog " << f.id;
  field->value = value;
}

// The text a field shows when the command opens its dialog again (then cancelled).
std::string TextShownNextTime(void* module, CadDwg drawing, int command, int field_id) {
  std::string shown;
  lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm& f, int, void*) {
    if (CadDlgField* field = FieldOf(f, field_id)) shown = field->text;
    return 2;
  });
  Export<decltype(&CadExecute)>(module, "CadExecute")(drawing, nullptr, command);
  return shown;
}

// A block "Well" with one line and an attribute definition "DEPTH".
void AddWellBlock(void* m, CadDwg d) {
  void* block = Export<void* (*)(CadDwg, const char*, double, double, double)>(m, "CadAddBlock")(d, "Well", 0, 0, 0);
  ASSERT_NE(block, nullptr);
  auto addEntity = Export<void (*)(void*, CadEnt)>(m, "CadBlockAddEntity");
  addEntity(block, Export<CadEnt (*)(CadDwg, double, double, double, double, double, double)>(m, "CadAddLine")(
                       d, 0, 0, 0, 1, 1, 0));
  addEntity(block, Export<CadEnt (*)(CadDwg, const char*, const char*, double, double, double)>(m, "CadAddAttrib")(
                       d, "DEPTH", "0", 0, 0, 0));
}

// The rows of the block manager's list before a deletion.
int& BlockRows() {
  static int rows = 0;
  return rows;
}

// Palette entry 5 as it was before the palette case changed it.
uint32_t& PaletteFive() {
  static uint32_t rgb = 0;
  return rgb;
}

// The first field of a kind in the form, or null.
CadDlgField* FirstOfKind(CadDlgForm& f, int kind) {
  for (int i = 0; i < f.field_count; ++i)
    if (f.fields[i].kind == kind && !(f.fields[i].flags & CAD_DLG_READONLY)) return &f.fields[i];
  return nullptr;
}

// The user picks a colour in the form's first colour field and presses OK.
DialogStep PickColourAndOk(int form, int colour) {
  return {form,
          [colour](CadDlgForm& f) {
            CadDlgField* field = FirstOfKind(f, CAD_DLG_COLOR);
            ASSERT_NE(field, nullptr);
            field->value = colour;
          },
          1};
}


// A window of 200 x 100 pixels on the drawing whose view maps model (x, y) to
// pixel (x, 99 - y), as the drawing panel has it before a click.
CadHwnd PlanWindow(void* m, CadDwg d) {
  CadHwnd wnd = Export<CadHwnd (*)(CadDwg, CadHwnd, int, int, int, int, int)>(m, "CadWndCreate")(d, nullptr, 0, 0, 0,
                                                                                               200, 100);
  Export<int (*)(CadDwg)>(m, "CadRegen")(d);
  Export<int (*)(CadDwg, CadHwnd, double, double, double, double)>(m, "CadViewRect")(d, wnd, 0, 0, 199, 99);
  Export<int (*)(CadDwg, CadHwnd)>(m, "CadWinPaint")(d, wnd);
  return wnd;
}

void ClickAt(void* m, CadDwg d, CadHwnd wnd, int x, int y) {
  Export<void (*)(CadDwg, CadHwnd, unsigned, int, int)>(m, "CadWinLButtonDown")(d, wnd, 1, x, 99 - y);
  Export<void (*)(CadDwg, CadHwnd, unsigned, int, int)>(m, "CadWinLButtonUp")(d, wnd, 0, x, 99 - y);
}

// The "Well" block inserted at (50, 50) at scale 20: its line runs to (70, 70).
void AddWellInsert(void* m, CadDwg d) {
  AddWellBlock(m, d);
  void* block = Export<void* (*)(CadDwg, const char*)>(m, "CadGetBlockByName")(d, "Well");
  ASSERT_NE(block, nullptr);
  const uint32_t id = Export<uint32_t (*)(void*)>(m, "CadBlockGetID")(block);
  ASSERT_NE(Export<CadEnt (*)(CadDwg, uint32_t, double, double, double, double, double)>(m, "CadAddInsBlock")(
                d, id, 50, 50, 0, 20, 0),
            nullptr);
}

// The value of the first attribute of the first insert of the drawing.
std::string FirstAttributeValue(void* m, CadDwg d) {
  auto next = Export<CadEnt (*)(CadDwg, CadEnt)>(m, "CadGetNextEntity");
  auto type = Export<int (*)(CadEnt)>(m, "CadEntityGetType");
  auto hasAtts = Export<int (*)(CadEnt)>(m, "CadInsBlockHasAttribs");
  for (CadEnt e = Export<CadEnt (*)(CadDwg)>(m, "CadGetFirstEntity")(d); e; e = next(d, e)) {
    if (type(e) < 0 || !hasAtts(e)) continue;
    void* node = Export<void* (*)(CadEnt)>(m, "CadInsBlockGetFirstAtt")(e);
    CadEnt att = node ? Export<CadEnt (*)(void*)>(m, "CadGetEntityByPtr")(node) : nullptr;
    char value[64] = "";
    if (att) Export<int (*)(CadEnt, char*, int)>(m, "CadAttGetValue")(att, value, int(sizeof value));
    return value;
  }
  return "";
}

// The button beside the properties row labelled text.
int RowButton(CadDlgForm& f, const char* text) {
  for (int i = 0; i < f.field_count; ++i)
    if (f.fields[i].kind == CAD_DLG_LABEL && f.fields[i].label && std::string(f.fields[i].label) == text &&
        FieldOf(f, f.fields[i].id - 500))
      return f.fields[i].id - 500;
  ADD_FAILURE() << "no row " << text;
  return 2;
}

// A folder of the test with a script standing in for the desktop's file chooser
// that names path.
void ChooserNames(const std::string& folder, const std::string& path) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/chooser.sh") << "#!/bin/sh\necho '" << path << "'\n";
  std::filesystem::permissions(folder + "/chooser.sh", std::filesystem::perms::owner_all);
  setenv("LUMETRA_FILE_CHOOSER", (folder + "/chooser.sh").c_str(), 1);
}

std::string DialogTestFolder(const char* name) {
  return ::testing::TempDir() + "engine_dialogs_" + name + "_" + std::to_string(::getpid());
}

// What the glyph viewer showed after a character was picked.
std::string& ShownNumber() {
  static std::string number;
  return number;
}

// Styles, output, pages and the settings sheet.
std::vector<SettingsDialogCase> StyleOutputAndSettingsCases() {
  return {
      {"dimension styles: arrow size on the lines page",
       807,
       {{1951, [](CadDlgForm& f) { SetValue(f, 90, 1); }, 90},
        {1952, [](CadDlgForm& f) { SetText(f, 249, "0.75"); }, 1}},
       [](void* m, CadDwg d) {
         auto cur = Export<void* (*)(CadDwg)>(m, "CadGetCurDimStyle");
         auto size = Export<double (*)(void*)>(m, "CadDimStyleGetArrowSize");
         EXPECT_DOUBLE_EQ(size(cur(d)), 0.75);
       }},
      {"dimension styles: text height on the text page and precision on the units page",
       807,
       {{1952, [](CadDlgForm& f) { SetValue(f, 90, 2); }, 90},
        {1953,
         [](CadDlgForm& f) {
           SetText(f, 307, "3.5");
           SetValue(f, 90, 3);
         },
         90},
        {1954, [](CadDlgForm& f) { SetValue(f, 405, 3); }, 1}},
       [](void* m, CadDwg d) {
         void* cur = Export<void* (*)(CadDwg)>(m, "CadGetCurDimStyle")(d);
         EXPECT_DOUBLE_EQ(Export<double (*)(void*)>(m, "CadDimStyleGetTextHeight")(cur), 3.5);
         EXPECT_EQ(Export<int (*)(void*, int)>(m, "CadDimStyleGetPrecision")(cur, 0), 3);
       }},
      {"drafting settings: midpoint snap on the object snap page",
       956,
       {{1985, [](CadDlgForm& f) { SetValue(f, 90, 1); }, 90},
        {1984, [](CadDlgForm& f) { SetValue(f, 103, 1); }, 1}},
       [](void* m, CadDwg d) { EXPECT_EQ(Export<int (*)(CadDwg)>(m, "CadSnapGetMode")(d) & 4, 4); }},
      {"point styles: the point display mode in the details",
       808,
       {{1920, [](CadDlgForm&) {}, 106}, {1920, [](CadDlgForm& f) { SetValue(f, 153, 9); }, 1}},
       [](void* m, CadDwg d) { EXPECT_EQ(Export<int (*)(CadDwg)>(m, "CadGetPointMode")(d), 65); }},
      {"multiline styles: the colour of the first element",
       809,
       {{1921, [](CadDlgForm& f) { SetValue(f, 127, 0); }, 127},
        {1921, [](CadDlgForm& f) { SetValue(f, 162, 3); }, 1}},
       [](void* m, CadDwg d) {
         auto cur = Export<void* (*)(CadDwg)>(m, "CadGetCurMlineStyle");
         EXPECT_EQ(Export<int (*)(void*, int)>(m, "CadMlineStyleGetColor")(cur(d), 0), 3);
       }},
      {"bitmap export: the current view into a file",
       942,
       {{1905, [](CadDlgForm& f) { SetValue(f, 110, 1); }, 110},
        {1905,
         [](CadDlgForm& f) {
           SetText(f, 102, BitmapPath().c_str());
           SetText(f, 125, "50.8");
         },
         1}},
       [](void*, CadDwg) {
         EXPECT_TRUE(std::filesystem::exists(BitmapPath())) << BitmapPath();
         std::filesystem::remove(BitmapPath());
       }},
      {"print: the number of copies, kept when a window is to be picked",
       901,
       {{1903, [](CadDlgForm& f) { SetText(f, 162, "3"); }, 125}},
       [](void* m, CadDwg) { EXPECT_EQ(Export<int (*)()>(m, "CadPrintGetCopies")(), 3); }},
      {"reference line transform: a value kept for the next opening",
       11,
       {{1991, [](CadDlgForm& f) { SetText(f, 101, "40"); }, 151}},
       [](void* m, CadDwg d) {
         std::string shown;
         lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm& f, int, void*) {
           if (CadDlgField* value = FieldOf(f, 101)) shown = value->text;
           return 2;
         });
         Export<decltype(&CadExecute)>(m, "CadExecute")(d, nullptr, 11);
         EXPECT_EQ(shown, "40.0000");
       }},
      {"calibration: a typed factor shown at the next opening",
       954,
       {{1981, [](CadDlgForm& f) { SetText(f, 102, "2.5"); }, 1}},
       [](void* m, CadDwg d) {
         std::string shown;
         lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm& f, int, void*) {
           if (CadDlgField* factor = FieldOf(f, 102)) shown = factor->text;
           return 2;
         });
         Export<decltype(&CadExecute)>(m, "CadExecute")(d, nullptr, 954);
         EXPECT_EQ(shown, "2.500");
       }},
      {"pages: a new page made current and kept",
       810,
       {{1923, [](CadDlgForm&) {}, 121}, {1923, [](CadDlgForm& f) { SetText(f, 103, "Sheet A"); }, 1}},
       [](void* m, CadDwg d) {
         EXPECT_NE(Export<void* (*)(CadDwg, const char*)>(m, "CadGetPageByName")(d, "Sheet A"), nullptr);
       }},
      {"settings: the pick box size on the selection page, kept in the current profile's file",
       951,
       {{1971, [](CadDlgForm& f) { SetValue(f, 90, 1); }, 90},
        {1974, [](CadDlgForm& f) { SetValue(f, 123, 9); }, 1}},
       [](void* m, CadDwg) {
         EXPECT_EQ(Export<int (*)(int)>(m, "CadGetParam")(18), 10);
         char name[512] = "";
         Export<int (*)(char*, int)>(m, "CadProfileGetName")(name, int(sizeof name));
         std::ifstream in(name);
         std::string line;
         for (int n = 0; n < 26 && std::getline(in, line); ++n) {
         }
         EXPECT_EQ(line, "10") << name;  // line 26 of the profile file: the pick box size
       }},
  };
}

// Layers, linetypes, text styles, properties, views and profiles.
std::vector<SettingsDialogCase> TableAndPropertyCases() {
  return {
      {"layer manager: a new layer with its colour",
       801,
       {{1915, [](CadDlgForm&) {}, 104},
        {1915, [](CadDlgForm&) {}, 103},  // the details of the new layer
        {1915,
         [](CadDlgForm& f) {
           SetText(f, 126, "Roads");
           SetValue(f, 127, 3);
         },
         1}},
       [](void* m, CadDwg d) {
         void* roads = Export<void* (*)(CadDwg, const char*)>(m, "CadGetLayerByName")(d, "Roads");
         ASSERT_NE(roads, nullptr);
         EXPECT_EQ(Export<int (*)(void*)>(m, "CadLayerGetColor")(roads), 3);
       }},
      {"linetypes: a new linetype's scale",
       804,
       {{1916, [](CadDlgForm&) {}, 123},
        {1916,
         [](CadDlgForm& f) {
           SetText(f, 111, "Fence");
           SetText(f, 117, "2.5");
         },
         1}},
       [](void* m, CadDwg d) {
         void* fence = Export<void* (*)(CadDwg, const char*)>(m, "CadGetLinetypeByName")(d, "Fence");
         ASSERT_NE(fence, nullptr);
         EXPECT_DOUBLE_EQ(Export<double (*)(void*)>(m, "CadLinetypeGetScale")(fence), 2.5);
       }},
      {"linetypes: one loaded from a file the chooser gives",
       804,
       {{1916, [](CadDlgForm&) {}, 103},
        {1917,
         [](CadDlgForm& f) {
           SetValue(f, 108, 0);
           SetText(f, 108, "click 6");  // on the entry's check box
         },
         108},
        {1917, [](CadDlgForm&) {}, 1},
        {1916, [](CadDlgForm&) {}, 1}},
       [](void* m, CadDwg d) {
         unsetenv("LUMETRA_FILE_CHOOSER");
         std::filesystem::remove_all(::testing::TempDir() + "engine_dialogs_lin_" + std::to_string(::getpid()));
         EXPECT_NE(Export<void* (*)(CadDwg, const char*)>(m, "CadGetLinetypeByName")(d, "BORDER"), nullptr);
       },
       [](void*, CadDwg) {
         // The desktop's chooser stands in as a script that names the file.
         const std::string folder = ::testing::TempDir() + "engine_dialogs_lin_" + std::to_string(::getpid());
         std::filesystem::create_directories(folder);
         std::ofstream(folder + "/survey.lin") << "*BORDER,Border __ . __\nA,.5,-.25,0,-.25\n";
         std::ofstream(folder + "/chooser.sh") << "#!/bin/sh\necho '" << folder << "/survey.lin'\n";
         std::filesystem::permissions(folder + "/chooser.sh", std::filesystem::perms::owner_all);
         setenv("LUMETRA_FILE_CHOOSER", (folder + "/chooser.sh").c_str(), 1);
       }},
      {"lineweights: the display scale",
       805,
       {{1918, [](CadDlgForm& f) { SetText(f, 106, "7"); }, 1}},
       [](void* m, CadDwg d) { EXPECT_EQ(Export<int (*)(CadDwg)>(m, "CadGetLwScale")(d), 7); }},
      {"text styles: a new style's height",
       806,
       {{1919, [](CadDlgForm&) {}, 102}, {1901, [](CadDlgForm&) {}, 1}, {1919, [](CadDlgForm& f) { SetText(f, 106, "2.5"); }, 1}},
       [](void* m, CadDwg d) {
         void* style = Export<void* (*)(CadDwg, const char*)>(m, "CadGetTStyleByName")(d, "style1");
         ASSERT_NE(style, nullptr);
         EXPECT_DOUBLE_EQ(Export<double (*)(void*)>(m, "CadTStyleGetHeight")(style), 2.5);
       }},
      {"drawing information: shown and closed, the drawing unchanged",
       955,
       {{1982, [](CadDlgForm& f) { EXPECT_GT(f.field_count, 5); }, 1}},
       [](void*, CadDwg) {}},
      {"entity properties: the colour of the selected line",
       306,
       {PickColourAndOk(28481, 4)},
       [](void* m, CadDwg d) {
         CadEnt line = Export<CadEnt (*)(CadDwg)>(m, "CadGetFirstEntity")(d);
         EXPECT_EQ(Export<int (*)(CadEnt)>(m, "CadEntityGetColor")(line), 4);
       },
       [](void* m, CadDwg d) {
         CadEnt line = Export<CadEnt (*)(CadDwg, double, double, double, double, double, double)>(m, "CadAddLine")(
             d, 0, 0, 0, 10, 5, 0);
         Export<int (*)(CadDwg, CadEnt, int)>(m, "CadSelectEntity")(d, line, 1);
       }},
      {"blocks: a block renamed through the name dialog",
       811,
       {{1925, [](CadDlgForm& f) { SetValue(f, 103, 1); }, 103},
        {1925, [](CadDlgForm&) {}, 112},
        {1901, [](CadDlgForm& f) { SetText(f, 102, "Manhole"); }, 1},
        {1925, [](CadDlgForm&) {}, 1}},
       [](void* m, CadDwg d) {
         auto byName = Export<void* (*)(CadDwg, const char*)>(m, "CadGetBlockByName");
         EXPECT_NE(byName(d, "Manhole"), nullptr);
         EXPECT_EQ(byName(d, "Well"), nullptr);
       },
       AddWellBlock},
      {"view point: the vertical angle",
       161,
       {{1910, [](CadDlgForm& f) { SetText(f, 102, "30"); }, 1}},
       [](void* m, CadDwg d) {
         // Read in degrees, the unit the host had given back afterwards.
         const int unit = Export<int (*)()>(m, "CadGetAngleUnit")();
         Export<int (*)(int)>(m, "CadSetAngleUnit")(0);
         EXPECT_NEAR(Export<double (*)(CadDwg)>(m, "CadViewGetAngleVer")(d), 30, 1e-9);
         Export<int (*)(int)>(m, "CadSetAngleUnit")(unit);
       }},
      {"print stamp: its text, from the print dialog",
       901,
       {{1903, [](CadDlgForm&) {}, 172},
        {1904, [](CadDlgForm& f) { SetValue(f, 101, 1); }, 101},
        {1904, [](CadDlgForm& f) { SetText(f, 111, "Survey 12"); }, 1},
        {1903, [](CadDlgForm&) {}, 2}},
       [](void* m, CadDwg) {
         char a[512] = "", b[512] = "";
         Export<void (*)(char*, char*)>(m, "CadPrintGetStampText")(a, b);
         EXPECT_NE(std::string(a) + b, "") << "no stamp text kept";
         EXPECT_NE((std::string(a) + "|" + b).find("Survey 12"), std::string::npos) << a << "|" << b;
       }},
      {"settings profiles: a new profile kept in its own file",
       951,
       {{1974, [](CadDlgForm& f) { SetValue(f, 90, 4); }, 90},
        {1975, [](CadDlgForm&) {}, 107},
        {1976,
         [](CadDlgForm& f) {
           SetText(f, 122, "Survey");
           SetText(f, 124, "Field survey");
         },
         1},
        {1975, [](CadDlgForm&) {}, 1}},
       [](void* m, CadDwg) {
         char name[512] = "";
         Export<int (*)(char*, int)>(m, "CadProfileGetName")(name, int(sizeof name));
         const std::filesystem::path survey = std::filesystem::path(name).parent_path() / "Survey.prf";
         EXPECT_TRUE(std::filesystem::exists(survey)) << survey;
       }},
      {"palette editor from the settings sheet: the colour of entry 5",
       951,
       {{1975, [](CadDlgForm& f) { SetValue(f, 90, 0); }, 90},
        {1971, [](CadDlgForm&) {}, 114},
        {1960, [](CadDlgForm& f) { SetValue(f, 104, 5); }, 104},
        {1960, [](CadDlgForm& f) { SetText(f, 121, "#1020ff"); }, 120},
        {1971, [](CadDlgForm&) {}, 1}},
       [](void* m, CadDwg) {
         auto colour = Export<uint32_t (*)(int)>(m, "CadGetColor");
         EXPECT_EQ(colour(5), 0xff2010u);  // red in the low byte
         Export<uint32_t (*)(int, uint32_t)>(m, "CadSetColor")(5, PaletteFive());
       },
       [](void* m, CadDwg) { PaletteFive() = Export<uint32_t (*)(int)>(m, "CadGetColor")(5); }},
  };
}

// Blocks, attributes, hatches, text, vertices and shapes.
std::vector<SettingsDialogCase> BlockAttributeAndEntityCases() {
  return {
      {"settings: the DXF decimal places on the DXF and DWG page",
       951,
       {{1971, [](CadDlgForm& f) { SetValue(f, 90, 3); }, 90}, {1972, [](CadDlgForm& f) { SetText(f, 106, "4"); }, 1}},
       [](void* m, CadDwg) { EXPECT_EQ(Export<int (*)(int)>(m, "CadGetParam")(22), 4); }},
      {"settings: the aperture size on the object snap page",
       951,
       {{1972, [](CadDlgForm& f) { SetValue(f, 90, 2); }, 90}, {1977, [](CadDlgForm& f) { SetValue(f, 128, 11); }, 1}},
       [](void* m, CadDwg) { EXPECT_EQ(Export<int (*)(int)>(m, "CadGetParam")(40), 12); }},
      {"attribute manager: the default of a block's attribute",
       322,
       {{1999, [](CadDlgForm& f) { SetText(f, 177, "2.5"); }, 1}},
       [](void* m, CadDwg d) {
         std::string shown;
         lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm& f, int, void*) {
           if (CadDlgField* value = FieldOf(f, 177)) shown = value->text;
           return 2;
         });
         Export<decltype(&CadExecute)>(m, "CadExecute")(d, nullptr, 322);
         EXPECT_EQ(shown, "2.5");
       },
       AddWellBlock},
      {"attribute definition: a tag and its default, added to the drawing",
       258,
       {{1997,
         [](CadDlgForm& f) {
           SetText(f, 107, "DEPTH");
           SetText(f, 111, "1.5");
         },
         1}},
       [](void* m, CadDwg d) {
         CadEnt att = Export<CadEnt (*)(CadDwg)>(m, "CadGetFirstEntity")(d);
         char tag[32] = "";
         Export<int (*)(CadEnt, char*, int)>(m, "CadAttGetTag")(att, tag, int(sizeof tag));
         EXPECT_STREQ(tag, "DEPTH");
       }},
      {"insert block: the rotation kept for the next insert",
       252,
       {{1935, [](CadDlgForm& f) { SetText(f, 113, "30"); }, 1}},
       [](void* m, CadDwg d) { EXPECT_EQ(TextShownNextTime(m, d, 252, 113), "30.0000"); },
       AddWellBlock},
      {"make block: a name with nothing selected is refused with a message",
       257,
       {{1934, [](CadDlgForm& f) { SetText(f, 101, "Manhole"); }, 1},
        {lumetra::cadhost::kEngineMessageForm, [](CadDlgForm&) {}, 1},
        {1934, [](CadDlgForm&) {}, 2}},
       [](void* m, CadDwg d) {
         EXPECT_EQ(Export<void* (*)(CadDwg, const char*)>(m, "CadGetBlockByName")(d, "Manhole"), nullptr);
       }},
      {"colour for new entities: a palette colour",
       803,
       {PickColourAndOk(1962, 6)},
       [](void* m, CadDwg d) { EXPECT_EQ(Export<decltype(&CadGetCurColor)>(m, "CadGetCurColor")(d), 6); }},
      {"page selection: the second page made current",
       125,
       {{1922, [](CadDlgForm& f) { SetValue(f, 101, 1); }, 1}},
       [](void* m, CadDwg d) {
         char name[64] = "";
         Export<int (*)(void*, char*, int)>(m, "CadPageGetNameSized")(
             Export<void* (*)(CadDwg)>(m, "CadGetCurPage")(d), name, int(sizeof name));
         EXPECT_STREQ(name, "Sheet B");
       },
       [](void* m, CadDwg d) {
         Export<void* (*)(CadDwg, const char*, int, int, uint32_t, uint32_t)>(m, "CadAddPage")(d, "Sheet B", 0, 1,
                                                                                            297, 210);
       }},
      {"block delete: a block without references deleted",
       811,
       {{1925,
         [](CadDlgForm& f) {
           BlockRows() = FieldOf(f, 103)->item_count;
           SetValue(f, 103, 1);
         },
         103},
        {1925, [](CadDlgForm&) {}, 115},
        {1926, [](CadDlgForm&) {}, 1},
        {1925, [](CadDlgForm& f) { EXPECT_EQ(FieldOf(f, 103)->item_count, BlockRows() - 1); }, 1}},
       [](void*, CadDwg) {},
       AddWellBlock},
      {"simple list: a row picked, nothing changed",
       915,
       {{1987, [](CadDlgForm& f) { SetValue(f, 101, 2); }, 101}, {1987, [](CadDlgForm&) {}, 1}},
       [](void*, CadDwg) {}},
      {"hatch: the scale kept for the next hatch",
       246,
       {{1945, [](CadDlgForm& f) { SetText(f, 106, "2.5"); }, 1}},
       [](void* m, CadDwg d) { EXPECT_EQ(TextShownNextTime(m, d, 246, 106), "2.500"); }},
      {"text tool: the text, its height and its point typed into the dialog",
       245,
       {{1936,
         [](CadDlgForm& f) {
           EXPECT_STREQ(FieldOf(f, 110)->text, "10.0000");  // the point given to the tool
           SetText(f, 101, "MH 12");
           SetText(f, 104, "3.5");
           SetText(f, 111, "40");
         },
         1}},
       [](void* m, CadDwg d) {
         CadEnt text = Export<CadEnt (*)(CadDwg)>(m, "CadGetFirstEntity")(d);
         ASSERT_NE(text, nullptr);
         char body[32] = "";
         Export<int (*)(CadEnt, char*, int)>(m, "CadTextGetText")(text, body, int(sizeof body));
         EXPECT_STREQ(body, "MH 12");
         EXPECT_DOUBLE_EQ(Export<double (*)(CadEnt)>(m, "CadTextGetHeight")(text), 3.5);
         EXPECT_DOUBLE_EQ(Export<double (*)(CadEnt)>(m, "CadTextGetY")(text), 40);
       },
       nullptr,
       [](void* m, CadDwg d) {
         Export<decltype(&CadExecute)>(m, "CadExecute")(d, nullptr, 245);
         auto put = Export<int (*)(CadDwg, const char*, int)>(m, "CadToolPutValue");
         put(d, "10,20", 0);  // the insertion point
         put(d, "", 1);       // the height kept
         put(d, "", 1);       // the rotation kept: the dialog opens
       }},
      {"attribute edit: the value of a picked insert's attribute",
       321,
       {{1998, [](CadDlgForm& f) { SetText(f, 111, "4.2"); }, 1}},
       [](void* m, CadDwg d) { EXPECT_EQ(FirstAttributeValue(m, d), "4.2"); },
       AddWellInsert,
       [](void* m, CadDwg d) {
         CadHwnd wnd = PlanWindow(m, d);
         Export<decltype(&CadExecute)>(m, "CadExecute")(d, wnd, 321);
         ClickAt(m, d, wnd, 60, 60);  // on the insert's line
         Export<void (*)(CadHwnd)>(m, "CadPlatWindowDestroy")(wnd);
       }},
      {"vertex: the first vertex of a polyline moved from the properties",
       306,
       {{28481, [](CadDlgForm&) {}, 0, [](CadDlgForm& f) { return RowButton(f, "Vertices"); }},
        {1937,
         [](CadDlgForm& f) {
           EXPECT_STREQ(FieldOf(f, 102)->text, "0.0000");
           SetText(f, 102, "5");
         },
         1},
        {28481, [](CadDlgForm&) {}, 2}},
       [](void* m, CadDwg d) {
         CadEnt pl = Export<CadEnt (*)(CadDwg)>(m, "CadGetFirstEntity")(d);
         EXPECT_DOUBLE_EQ(Export<double (*)(CadEnt, int)>(m, "CadPlineGetX")(pl, 0), 5);
         Export<void (*)(int, const char*)>(m, "CadSetString")(50176, nullptr);
       },
       [](void* m, CadDwg d) {
         Export<void (*)(int, const char*)>(m, "CadSetString")(50176, "Vertices");
         Export<void (*)()>(m, "CadClearVertices")();
         auto vertex = Export<void (*)(double, double, double, int)>(m, "CadAddVertex");
         vertex(0, 0, 0, 0);
         vertex(10, 0, 0, 0);
         vertex(10, 10, 0, 0);
         CadEnt pl = Export<CadEnt (*)(CadDwg, int, int)>(m, "CadAddPolyline")(d, 0, 0);
         ASSERT_NE(pl, nullptr);
         Export<int (*)(CadDwg, CadEnt, int)>(m, "CadSelectEntity")(d, pl, 1);
       }},
      {"import blocks: a block of another drawing taken in from the block manager",
       811,
       {{1925, [](CadDlgForm&) {}, 114},
        {1927,
         [](CadDlgForm& f) {
           ASSERT_NE(FieldOf(f, 1000), nullptr);
           EXPECT_STREQ(FieldOf(f, 1000)->label, "Well");
           SetValue(f, 1000, 1);
         },
         1},
        {1925, [](CadDlgForm&) {}, 1}},
       [](void* m, CadDwg d) {
         unsetenv("LUMETRA_FILE_CHOOSER");
         std::filesystem::remove_all(DialogTestFolder("import"));
         EXPECT_NE(Export<void* (*)(CadDwg, const char*)>(m, "CadGetBlockByName")(d, "Well"), nullptr);
       },
       [](void* m, CadDwg) {
         const std::string folder = DialogTestFolder("import");
         std::filesystem::create_directories(folder);
         CadDwg other = Export<decltype(&CadCreate)>(m, "CadCreate")(1);
         AddWellBlock(m, other);
         const std::string path = folder + "/wells.vec";
         EXPECT_NE(Export<int (*)(CadDwg, CadHwnd, const char*)>(m, "CadFileSaveAs")(other, nullptr, path.c_str()), 0);
         Export<decltype(&CadDelete)>(m, "CadDelete")(other);
         ChooserNames(folder, path);
       }},
      {"shape font characters: one picked in the glyph viewer of the converter",
       0,
       {{1993, [](CadDlgForm& f) { SetText(f, 102, (DialogTestFolder("shx") + "/tiny.shp").c_str()); }, 105},
        {1994,
         [](CadDlgForm& f) {
           EXPECT_STREQ(FieldOf(f, 1003)->label, "tiny.shp");
           EXPECT_STREQ(FieldOf(f, 1004)->label, "4");  // the box glyph and three letters
           // A click in the middle of the third of the six cells of the first row.
           CadDlgField* cells = FieldOf(f, 101);
           ASSERT_NE(cells, nullptr);
           EXPECT_EQ(cells->kind, CAD_DLG_PICTURE);
           const int pitch = cells->width / 6;
           std::snprintf(cells->text, sizeof cells->text, "click %d %d", 2 * pitch + pitch / 2, pitch / 2);
         },
         101},
        {1994, [](CadDlgForm& f) { ShownNumber() = std::string(FieldOf(f, 1006)->label) + "|" + FieldOf(f, 1012)->label; }, 2},
        {1993, [](CadDlgForm&) {}, 2}},
       [](void*, CadDwg) {
         EXPECT_EQ(ShownNumber(), "0042  (66)|3");
         std::filesystem::remove_all(DialogTestFolder("shx"));
       },
       [](void*, CadDwg) {
         std::filesystem::create_directories(DialogTestFolder("shx"));
         std::ofstream(DialogTestFolder("shx") + "/tiny.shp") << "*0,4,tiny\n10,2,2,0\n*65,3,A\n1,014,0\n*66,3,B\n1,040,0\n*67,3,C\n1,020,0\n";
       },
       [](void* m, CadDwg) { Export<int (*)(CadHwnd)>(m, "CadSHX2VCF")(nullptr); }},
      {"polygon: the number of sides",
       210,
       {{1938, [](CadDlgForm& f) { SetText(f, 101, "7"); }, 1}},
       [](void* m, CadDwg d) { EXPECT_EQ(TextShownNextTime(m, d, 210, 101), "7"); }},
  };
}

// The drawing settings dialogs, each opened from its command, changed and
// applied, with how the change is read back from the engine.
std::vector<SettingsDialogCase> DrawingSettingsDialogCases() {
  std::vector<SettingsDialogCase> cases = StyleOutputAndSettingsCases();
  for (auto part : {TableAndPropertyCases(), BlockAttributeAndEntityCases()})
    cases.insert(cases.end(), part.begin(), part.end());
  return cases;
}

}  // namespace

// Each drawing settings dialog opened from its command, drawn by the host, a
// value changed and applied; the value is read back from the engine.
TEST_F(EngineDialogWindowTest, DrawingSettingsDialogsOpenChangeAndApply) {
  if (IsSkipped() || HasFatalFailure()) return;
  const DrafcoreApi api = LoadEngineEntriesForTest();
  void* module = api.module;
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(lumetra::cadhost::InstallEngineDialogs(api));
  const std::vector<SettingsDialogCase> cases = DrawingSettingsDialogCases();
  // The engine keeps its settings and profile files beside the settings of the
  // program: a folder of this test, not the user's.
  const char* userConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = userConfig ? userConfig : "";
  const std::string config = ::testing::TempDir() + "engine_dialogs_config_" + std::to_string(::getpid());
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  auto create = Export<decltype(&CadCreate)>(module, "CadCreate");
  auto execute = Export<decltype(&CadExecute)>(module, "CadExecute");
  auto destroy = Export<decltype(&CadDelete)>(module, "CadDelete");
  ASSERT_TRUE(create && execute && destroy);
  for (const SettingsDialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    CadDwg drawing = create(1);
    if (c.setup) c.setup(module, drawing);
    size_t step = 0;
    int drawn = 0;
    std::vector<int> asked;
    lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm& f, int frame, void*) {
      if (frame < 2) return 0;  // the window settles its size in the first frames
      asked.push_back(f.id);
      if (step >= c.steps.size()) return 2;
      const DialogStep& s = c.steps[step++];
      if (f.id != s.form) return 2;
      drawn = std::max(drawn, DrawnPixels());
      // The dialog as drawn before the user's edits (rows bottom-up from GL).
      const std::vector<Rgba8> px = ReadPixels(640, 480);
      std::vector<unsigned char> rgb(640 * 480 * 3);
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          const Rgba8& p = px[size_t(479 - y) * 640 + size_t(x)];
          unsigned char* o = &rgb[(size_t(y) * 640 + size_t(x)) * 3];
          o[0] = p.r, o[1] = p.g, o[2] = p.b;
        }
      const std::string shot = (ScreenshotFolder() / ("dialog_" + std::to_string(f.id) + ".png")).string();
      EXPECT_NE(stbi_write_png(shot.c_str(), 640, 480, 3, rgb.data(), 640 * 3), 0) << shot;
      s.edit(f);
      return s.answer_of ? s.answer_of(f) : s.answer;
    });
    if (c.drive) c.drive(module, drawing);
    else execute(drawing, nullptr, c.command);
    EXPECT_EQ(step, c.steps.size());
    ASSERT_GE(asked.size(), c.steps.size());
    for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(asked[i], c.steps[i].form);
    EXPECT_GT(drawn, 2000) << "the dialog was not drawn";
    c.check(module, drawing);
    destroy(drawing);
  }
  if (userConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(config);
  Export<void (*)(CadDialogFn)>(module, "CadPlatSetDialogProvider")(nullptr);
  dlclose(module);
}

// The engine's message boxes are drawn by the host with the buttons of their
// style; the button pressed is the answer, and a dismissed box answers its negative.
TEST_F(EngineDialogWindowTest, MessageBoxesAnswerTheButtonPressedOrTheirNegative) {
  if (IsSkipped() || HasFatalFailure()) return;
  using lumetra::cadhost::ShowEngineMessage;
  struct Case {
    uint32_t style;
    int press;  // the button's id, or 2 for Escape / a scripted cancel
    std::vector<int> buttons;
    int answer;
  } cases[] = {
      {0x30, 1, {1}, 1},           {0x30, 2, {1}, 1},           {0x1, 2, {1, 2}, 2},
      {0x4 | 0x30, 6, {6, 7}, 6},  {0x4 | 0x20, 2, {6, 7}, 7},  {0x3, 7, {6, 7, 2}, 7},
      {0x3, 2, {6, 7, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " pressed " << c.press);
    std::vector<int> buttons;
    std::string text;
    int drawn = 0;
    lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm& f, int frame, void*) {
      if (frame < 2) return 0;
      EXPECT_EQ(f.id, lumetra::cadhost::kEngineMessageForm);
      for (int i = 0; i < f.field_count; ++i) {
        if (f.fields[i].kind == CAD_DLG_BUTTON) buttons.push_back(f.fields[i].id);
        if (f.fields[i].id == 101) text = f.fields[i].label;
      }
      drawn = DrawnPixels();
      return c.press;
    });
    EXPECT_EQ(ShowEngineMessage(nullptr, "The block B exists already. Redefine it?", "Lumetra", c.style), c.answer);
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(text, "The block B exists already. Redefine it?");
    EXPECT_GT(drawn, 1000);
  }
  // No GL context current: never waits, answers the negative.
  lumetra::cadhost::SetEngineDialogScript(nullptr);
  GLFWwindow* current = glfwGetCurrentContext();
  glfwMakeContextCurrent(nullptr);
  EXPECT_EQ(ShowEngineMessage(nullptr, "Save?", "", 0x3), 2);
  EXPECT_EQ(ShowEngineMessage(nullptr, "Redefine?", "", 0x4), 7);
  glfwMakeContextCurrent(current);
}

// Escape answers a message box's cancel and Enter its first button (Yes), as
// the keys reach the dialog through the program's key map.
TEST_F(EngineDialogWindowTest, EscapeAndEnterAnswerAMessageBox) {
  if (IsSkipped() || HasFatalFailure()) return;
  using lumetra::cadhost::ShowEngineMessage;
  const struct {
    ImGuiKey key;
    int answer;
  } cases[] = {{ImGuiKey_Escape, 2}, {ImGuiKey_Enter, 6}, {ImGuiKey_KeyPadEnter, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key);
    ImGuiIO* io = nullptr;
    int pressed = -1;
    lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm&, int frame, void*) {
      io = &ImGui::GetIO();
      if (frame == 2) {
        pressed = io->KeyMap[c.key];
        io->KeysDown[pressed] = true;
      }
      return frame > 8 ? 7 : 0;  // the key was not taken: No
    });
    EXPECT_EQ(ShowEngineMessage(nullptr, "Save the changes?", "Lumetra", 0x3), c.answer);
    ASSERT_GE(pressed, 0);
    io->KeysDown[pressed] = false;
  }
}

// The font viewer (no command: the host's menu calls the export): a character
// picked in the list is shown with its number.
TEST_F(EngineDialogWindowTest, FontViewerShowsThePickedCharacter) {
  if (IsSkipped() || HasFatalFailure()) return;
  const DrafcoreApi api = LoadEngineEntriesForTest();
  void* module = api.module;
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(lumetra::cadhost::InstallEngineDialogs(api));
  int asked = 0, drawn = 0;
  std::string number;
  lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm& f, int frame, void*) {
    if (frame < 2) return 0;
    EXPECT_EQ(f.id, 1995);
    if (++asked == 1) {
      drawn = DrawnPixels();
      // A click in the middle of the sixth cell of the first row.
      CadDlgField* cells = FieldOf(f, 101);
      EXPECT_NE(cells, nullptr);
      if (!cells) return 2;
      const int pitch = cells->width / 6;
      std::snprintf(cells->text, sizeof cells->text, "click %d %d", 5 * pitch + pitch / 2, pitch / 2);
      return 101;
    }
    if (CadDlgField* shown = FieldOf(f, 1012)) number = shown->label ? shown->label : "";
    return 2;
  });
  Export<void (*)(CadHwnd)>(module, "CadFontsList")(nullptr);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(number, "6");
  EXPECT_GT(drawn, 2000);
  Export<void (*)(CadDialogFn)>(module, "CadPlatSetDialogProvider")(nullptr);
  dlclose(module);
}

// The TrueType converter from its export: an installed face chosen, its glyph
// cells drawn by the host (the selected cell's red frame in the window),
// converted into a vector font of the font folder, the message that says so
// drawn by the host.
TEST_F(EngineDialogWindowTest, TrueTypeConverterWritesAVectorFont) {
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(face)) GTEST_SKIP() << "no " << face;
  const DrafcoreApi api = LoadEngineEntriesForTest();
  void* module = api.module;
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(lumetra::cadhost::InstallEngineDialogs(api));
  const std::filesystem::path folder = ::testing::TempDir() + "engine_fonts_" + std::to_string(::getpid());
  setenv("DRAFCORE_FONT_DIR", folder.string().c_str(), 1);
  std::vector<int> asked;
  std::string told;
  int red = 0;
  lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm& f, int frame, void*) {
    if (frame < 2) return 0;
    asked.push_back(f.id);
    if (f.id == lumetra::cadhost::kEngineMessageForm) {
      if (CadDlgField* text = FieldOf(f, 101)) told = text->label ? text->label : "";
      return 1;
    }
    if (asked.size() == 1) {
      // The installed faces: DejaVu Sans at regular weight comes first of its family.
      CadDlgField* faces = FieldOf(f, 1002);
      EXPECT_NE(faces, nullptr);
      if (!faces) return 2;
      for (int i = 0; i < faces->item_count && faces->value < 0; ++i)
        if (std::string(faces->items[i]).rfind("DejaVu Sans ", 0) == 0) faces->value = i;
      return 1002;
    }
    if (asked.size() == 2) {
      for (const Rgba8& p : ReadPixels(640, 480)) red += p.r == 255 && p.g == 0 && p.b == 0;
      SetText(f, 1007, "dejavu");
      return 1008;
    }
    return 2;
  });
  EXPECT_EQ(Export<int (*)(CadHwnd)>(module, "CadTTF2VCF")(nullptr), 1);
  EXPECT_EQ(asked, (std::vector<int>{1992, 1992, lumetra::cadhost::kEngineMessageForm, 1992}));
  EXPECT_GT(red, 100) << "the glyph cells were not drawn";
  const std::filesystem::path vcf = folder / "dejavu.vcf";
  EXPECT_NE(told.find(vcf.string()), std::string::npos) << told;
  std::ifstream in(vcf, std::ios::binary);
  char magic[9] = {};
  in.read(magic, 8);
  EXPECT_STREQ(magic, "VCFONT01");
  unsetenv("DRAFCORE_FONT_DIR");
  std::filesystem::remove_all(folder);
  Export<void (*)(CadDialogFn)>(module, "CadPlatSetDialogProvider")(nullptr);
  dlclose(module);
}

// The engine may ask while the host draws into a framebuffer of its own (an eye
// picture): the message is drawn in the window, and the host's framebuffer is
// bound again afterwards.
TEST_F(EngineDialogWindowTest, AMessageAskedWhileAFramebufferIsBoundIsDrawnInTheWindow) {
  if (IsSkipped() || HasFatalFailure()) return;
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  ASSERT_TRUE(LoadGlProc(genFramebuffers, "glGenFramebuffers") &&
              LoadGlProc(framebufferTexture2D, "glFramebufferTexture2D") &&
              LoadGlProc(deleteFramebuffers, "glDeleteFramebuffers") &&
              LoadGlProc(bindFramebuffer, "glBindFramebuffer"));
  GLuint texture = 0, framebuffer = 0;
  gl_.genTextures(1, &texture);
  gl_.bindTexture(GL_TEXTURE_2D, texture);
  gl_.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  genFramebuffers(1, &framebuffer);
  bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  GLint during = -1, after = -1;
  int drawn = 0;
  lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm&, int frame, void*) {
    if (frame < 2) return 0;
    gl_.getIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &during);
    drawn = DrawnPixels();
    return 1;
  });
  EXPECT_EQ(lumetra::cadhost::ShowEngineMessage(nullptr, "The block B has a member that is missing.", "", 0x30), 1);
  gl_.getIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &after);
  EXPECT_EQ(during, 0);
  EXPECT_GT(drawn, 1000);
  EXPECT_EQ(after, GLint(framebuffer));
  bindFramebuffer(GL_FRAMEBUFFER, 0);
  deleteFramebuffers(1, &framebuffer);
  gl_.deleteTextures(1, &texture);
}
