#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "db/styles.h"
#include "commands/test_editor.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_palette.h"
#include "dialogs/dlg_settings.h"
#include "dialogs/dlg_test_script.h"
#include "platform/vwindow.h"
#include "editor/edit_view.h"
#include "editor/magnifier.h"
#include "dialogs/profile_record.h"
#include "drafcore.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "editor/profile.h"
#include "db/file_utils.h"
#include "render/color_table.h"
#include "render/display.h"
#include "render/render_context.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// A folder of this test process for the profile files and the settings file.
fs::path Folder(const char* name) {
  const fs::path f = fs::path(::testing::TempDir()) / ("profiles-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(f);
  fs::create_directories(f);
  return f;
}

std::vector<std::string> PrfFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".prf") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> g_warnings;

using dlg_test::Field;
void SetText(CadDlgForm& f, int id, const char* text) { std::snprintf(Field(f, id)->text, 256, "%s", text); }

struct SettingsSheetTest : ::testing::Test {
  void SetUp() override {
    dlg_test::Steps().clear();
    g_warnings.clear();
    vdSetDialogProvider(dlg_test::Scripted);
    HostProvider host;
    host.message_box = [](CadHwnd, const char* text, const char*, uint32_t) {
      g_warnings.push_back(text);
      return 1;
    };
    vdSetHostProvider(host);
    saved = vdCurrentProfile();
    saved.StoreDrawSettings();
    folder = Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ed.d.settings_path = (folder / "engine.ini").string();
    vdCurrentProfile().PutName("Default");
  }
  void TearDown() override {
    vdSetDialogProvider(nullptr);
    vdSetHostProvider(HostProvider{});
    vdCurrentProfile() = saved;
    vdCurrentProfile().ApplyDrawSettings();
    fs::remove_all(folder);
  }
  // Opens the sheet on the given page and answers with the steps.
  int Run(int page, std::vector<dlg_test::Step> steps) {
    std::vector<dlg_test::Step> all;
    all.push_back([page](CadDlgForm& f) {
      Field(f, kVdDlgPageField)->value = page;
      return kVdDlgPageField;
    });
    for (auto& s : steps) all.push_back(std::move(s));
    dlg_test::Steps() = std::move(all);
    return CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 951);
  }
  CProfile saved;
  fs::path folder;
  vdTestEditor ed;
};

}  // namespace

TEST(ProfileFile, NewProfileWritesItsSixtySevenLinesAndReadsThemBack) {
  const fs::path folder = Folder("file");
  CProfile p;
  p.PutName((folder / "site.prf").string().c_str());
  ASSERT_EQ(p.Save(""), 1);  // an empty path is the profile's own
  const std::vector<std::string> lines = LinesOf(ReadAll(folder / "site.prf"));
  ASSERT_EQ(lines.size(), 67u);
  EXPECT_EQ(lines[1], "The default profile");
  EXPECT_EQ(lines[4], "10.000000");
  for (int n : {12, 13, 14, 24, 28, 36}) EXPECT_EQ(lines[size_t(n - 1)], "0") << "line " << n;
  EXPECT_EQ(lines[9], "-2");
  EXPECT_EQ(lines[43], "");  // no palette
  EXPECT_EQ(lines[62], "2");

  // Every value round-trips, the fields without a setting number included.
  CProfile q;
  q.id = 0xFFFFFFF0u;
  q.curve_quality = 99, q.char_quality = 11, q.miter_limit = 12.5, q.spare_switch = 1, q.spare_value = -7;
  q.snap_search = 0, q.feedback_drawing = 0, q.stealth_xy_speed = 0.25, q.p44 = 33;
  std::snprintf(q.palette, sizeof q.palette, "%s", "night");
  q.PutDescription(std::string(300, 'd').c_str());
  EXPECT_EQ(std::strlen(q.description), 255u);
  q.PutName(std::string(400, 'n').c_str());
  EXPECT_EQ(std::strlen(q.path), 250u);
  {
    // An accented letter across the limit is left out whole, not cut in half.
    CProfile u;
    u.PutDescription((std::string(254, 'd') + "é").c_str());
    EXPECT_EQ(std::string(u.description), std::string(254, 'd'));
    u.PutName((std::string(249, 'n') + "ü.prf").c_str());
    EXPECT_EQ(std::string(u.path), std::string(249, 'n'));
  }
  // Setting 29 is a flag (line 45), setting 45 a whole number (line 61).
  q.p29 = 2, q.p45 = 300;
  const std::vector<std::string> qlines = LinesOf(q.Text());
  ASSERT_EQ(qlines.size(), 67u);
  EXPECT_EQ(qlines[44], "1");
  EXPECT_EQ(qlines[60], "300");
  CProfile r;
  ASSERT_TRUE(r.ReadText(q.Text()));
  EXPECT_EQ(r.Text(), q.Text());
  EXPECT_EQ(r.p45, 300);
  EXPECT_EQ(r.id, q.id);
  EXPECT_STREQ(r.palette, "night");
  fs::remove_all(folder);
  EXPECT_EQ(p.Save((folder / "none" / "x.prf").string().c_str()), 1);  // the folder is made
  EXPECT_EQ(p.Save("/proc/no/such.prf"), 0);
}

TEST(ProfileFile, ShortOddAndHostileFilesKeepWhatTheyCannotGive) {
  const std::string good = CProfile().Text();
  struct Case {
    const char* name;
    std::string text;
    bool read;
    int curve, pickbox;  // expected after reading into a record of curve 55, pick box 9
    const char* description;
  } cases[] = {
      {"empty file", "", true, 55, 9, "kept"},
      {"three lines", "1\nshort\n7\n", true, 55, 9, "short"},
      {"last line without newline", "1\nd\n7\n42", true, 55, 9, "d"},
      {"CR LF lines", "1\r\nd\r\n7\r\n42\r\n", true, 42, 9, "d"},
      {"letters for numbers", "x\nd\nq\nzz\n", true, 0, 9, "d"},
      {"huge number", "1\nd\n7\n99999999999999999999\n", true, 2147483647, 9, "d"},
      // A line of at most 309 bytes with its newline is read (a text then cut to
      // its field); a longer one gives nothing and the lines after it stay in place.
      {"longest line", "1\n" + std::string(308, 'y') + "\n7\n42\n", true, 42, 9, nullptr},
      {"overlong description", "1\n" + std::string(309, 'y') + "\n7\n42\n", true, 42, 9, "kept"},
      {"overlong number", "1\nd\n7\n" + std::string(400, '3') + "\n5\n", true, 55, 9, "d"},
      {"binary", std::string("1\n\0\n7\n", 6), false, 55, 9, "kept"},
      {"whole file", good, true, 20, 4, "The default profile"},
  };
  for (const Case& c : cases) {
    CProfile p;
    p.curve_quality = 55, p.pickbox = 9;
    p.PutDescription("kept");
    std::string why;
    EXPECT_EQ(p.ReadText(c.text, &why), c.read) << c.name;
    EXPECT_EQ(p.curve_quality, c.curve) << c.name;
    EXPECT_EQ(p.pickbox, c.pickbox) << c.name;
    if (c.description) EXPECT_STREQ(p.description, c.description) << c.name;
    else EXPECT_EQ(std::strlen(p.description), 255u) << c.name;  // the line cut to the field
    if (!c.read) {
      EXPECT_FALSE(why.empty()) << c.name;
    }
  }
  // A real value that is not finite is not taken.
  std::vector<std::string> lines = LinesOf(good);
  lines[4] = "nan";
  lines[56] = "inf";
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  CProfile p;
  ASSERT_TRUE(p.ReadText(text));
  EXPECT_EQ(p.miter_limit, 10.0);
  EXPECT_EQ(p.trackball_speed, 1.0);

  // Files: a missing one and one far too large for a profile are refused with the reason.
  const fs::path folder = Folder("hostile");
  std::string why;
  EXPECT_EQ(p.Load((folder / "missing.prf").string().c_str(), &why), 0);
  EXPECT_FALSE(why.empty());
  Write(folder / "big.prf", std::string(1 << 20, '7'));
  EXPECT_EQ(p.Load((folder / "big.prf").string().c_str(), &why), 0);
  EXPECT_NE(why.find("larger"), std::string::npos) << why;
  // A palette name that points out of the engine's folder is not followed.
  lines = LinesOf(good);
  lines[43] = "../../etc/passwd";
  text.clear();
  for (const std::string& l : lines) text += l + "\n";
  Write(folder / "pal.prf", text);
  const uint32_t colour = CadGetColor(1);
  EXPECT_EQ(p.Load((folder / "pal.prf").string().c_str()), 1);
  EXPECT_EQ(CadGetColor(1), colour);
  fs::remove_all(folder);
}

// The label height a profile gives new point styles is one a point style takes:
// a loaded profile whose height a style would refuse leaves the default as it was,
// and the profile then holds the engine's height.
TEST(ProfileFile, ALabelHeightAPointStyleRefusesIsNotTheDefault) {
  CProfile before = vdCurrentProfile();
  before.StoreDrawSettings();
  const double kept = vdEngine().default_label_height;
  const fs::path folder = Folder("label-height");
  const std::string path = (folder / "labels.prf").string();
  CPntStyle(0).PutTextHeight(4);
  ASSERT_EQ(CadProfileSave(path.c_str()), 1);
  const std::vector<std::string> saved = LinesOf(ReadAll(path));
  ASSERT_EQ(saved.size(), 67u);
  const struct {
    const char* line60;
    double after;
  } cases[] = {{"-5.000000", 4}, {"0.000000", 4}, {"100000.000000", 4}, {"0.000050", 4}, {"2.750000", 2.75}};
  for (const auto& c : cases) {
    vdEngine().default_label_height = 4;
    std::vector<std::string> lines = saved;
    lines[59] = c.line60;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    Write(path, text);
    ASSERT_EQ(CadProfileLoad(path.c_str()), 1) << c.line60;
    EXPECT_DOUBLE_EQ(vdEngine().default_label_height, c.after) << c.line60;
    EXPECT_DOUBLE_EQ(CPntStyle(0).m_textHeight, c.after) << c.line60;
    EXPECT_DOUBLE_EQ(vdCurrentProfile().point_label_height, c.after) << c.line60;
  }
  vdCurrentProfile() = before;
  vdCurrentProfile().ApplyDrawSettings();
  vdEngine().default_label_height = kept;
  fs::remove_all(folder);
}

TEST(ProfileFile, ExportsSaveLoadAndNameTheCurrentProfile) {
  CProfile before = vdCurrentProfile();
  before.StoreDrawSettings();
  const fs::path folder = Folder("exports");
  const std::string path = (folder / "a.prf").string();
  CadSetParam(18, 11);
  ASSERT_EQ(CadProfileSave(path.c_str()), 1);
  CadSetParam(18, 5);
  CadSetColor(1, 0x123456);
  ASSERT_EQ(CadProfileLoad(path.c_str()), 1);
  EXPECT_EQ(CadGetParam(18), 11);
  EXPECT_EQ(CadGetColor(1), 0x0000FFu) << "a profile that names no palette has the default one (red)";
  char name[512];
  EXPECT_EQ(CadProfileGetName(name, sizeof name), int(path.size()));
  EXPECT_EQ(std::string(name), path);
  EXPECT_EQ(CadProfileLoad((folder / "none.prf").string().c_str()), 0);
  // Options 34 and 36 and the two device switches are 0 after every load.
  {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 67u);
    for (int line : {49, 50, 55, 62}) lines[size_t(line - 1)] = "1";
    std::ofstream out(path);
    for (const std::string& l : lines) out << l << "\n";
  }
  ASSERT_EQ(CadProfileLoad(path.c_str()), 1);
  EXPECT_EQ(vdCurrentProfile().p34, 0);
  EXPECT_EQ(vdCurrentProfile().p36, 0);
  EXPECT_EQ(vdCurrentProfile().trackball_active, 0);
  EXPECT_EQ(vdCurrentProfile().stealth_active, 0);
  vdCurrentProfile() = before;
  vdCurrentProfile().ApplyDrawSettings();
  fs::remove_all(folder);
}

// A loaded profile's qualities, draw-check step and decimal places are brought
// into their ranges; a curve quality of 99 stays, and with it a character quality of 11.
TEST(ProfileFile, ALoadedProfileKeepsItsQualitiesAndStepsInRange) {
  CProfile before = vdCurrentProfile();
  before.StoreDrawSettings();
  const fs::path folder = Folder("ranges");
  const std::string path = (folder / "ranges.prf").string();
  ASSERT_EQ(CadProfileSave(path.c_str()), 1);
  const std::vector<std::string> saved = LinesOf(ReadAll(path));
  ASSERT_EQ(saved.size(), 67u);
  const struct {
    const char *curve, *chars, *step, *places;
    int curve_after, chars_after, step_after, places_after;
  } cases[] = {
      {"300", "3", "100", "0", 200, 3, 3000, 1},
      {"99", "11", "0", "12", 99, 11, 0, 9},
      {"20", "11", "60000", "4", 20, 7, 50000, 4},
      {"1", "0", "8000", "9", 3, 1, 8000, 9},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = saved;
    lines[2] = c.chars, lines[3] = c.curve, lines[5] = c.step, lines[16] = c.places;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    Write(path, text);
    ASSERT_EQ(CadProfileLoad(path.c_str()), 1) << c.curve;
    EXPECT_EQ(CadGetParam(4), c.curve_after) << c.curve;
    EXPECT_EQ(CadGetParam(5), c.chars_after) << c.curve << " " << c.chars;
    EXPECT_EQ(CadGetParam(9), c.step_after) << c.step;
    EXPECT_EQ(CadGetParam(22), c.places_after) << c.places;
    EXPECT_EQ(vdCurrentProfile().curve_quality, c.curve_after) << c.curve;
    EXPECT_EQ(vdCurrentProfile().char_quality, c.chars_after) << c.chars;
  }
  vdCurrentProfile() = before;
  vdCurrentProfile().ApplyDrawSettings();
  fs::remove_all(folder);
}

// The numbered options start from the options record's defaults, and every
// new editor hands option 37 (hatch selected areas) to the display layer.
TEST(ProfileFile, NumberedOptionsStartFromTheRecordsDefaults) {
  const CProfile record;
  const vdSettings fresh;
  const std::pair<int, int> options[] = {{31, record.p31}, {32, record.p32}, {33, record.p33}, {34, record.p34},
                                         {36, record.p36}, {37, record.p37}, {38, record.p38}, {39, record.p39},
                                         {40, record.aperture_size}, {41, record.snap_marker_size},
                                         {42, record.p42}, {43, record.p43}, {45, record.p45}};
  for (const auto& [option, value] : options) EXPECT_EQ(fresh.params29[option - 29], value) << "option " << option;
  EXPECT_EQ(fresh.params29[35 - 29], 0);
  // The settings the host reaches by number below 29 that no display copy fixes.
  EXPECT_EQ(fresh.curve_quality, record.curve_quality);
  EXPECT_EQ(fresh.draw_check_step, record.draw_check_step);
  EXPECT_EQ(fresh.pickbox, record.pickbox);
  EXPECT_EQ(fresh.sel_inside, record.sel_inside);
  // Select inside is what the display does at first, so that storing the
  // settings into the record (the options dialog) does not switch it off.
  EXPECT_EQ(fresh.sel_inside, vdRenderSettings{}.pickInsideAreas);
  const vdMagnifier magnifier;
  EXPECT_EQ(magnifier.size, record.mag_size);
  EXPECT_EQ(magnifier.scale, record.mag_scale);
  EXPECT_EQ(magnifier.pos, record.mag_pos);
  EXPECT_EQ(magnifier.shown, record.mag_shown);
  const auto engine = std::make_unique<EngineContext>();
  EXPECT_EQ(engine->hatch_scale, record.hatch_scale);
  EXPECT_EQ(engine->stealth_mouse.zSpeed, record.stealth_z_speed);
  EXPECT_EQ(engine->stealth_mouse.xySpeed, record.stealth_xy_speed);
  EXPECT_EQ(record.p33, 0);
  EXPECT_EQ(record.p37, 1);
  EXPECT_EQ(record.aperture_size, 7);
  EXPECT_EQ(record.snap_marker_size, 7);

  const int kept = CadSetParam(37, 1);
  vdSetHatchSelectedFills(0);
  CadDwg h = CadCreate(0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(vdGetHatchSelectedFills(), 1);
  CadDelete(h);
  CadSetParam(37, kept);
}

TEST_F(SettingsSheetTest, CancelAfterChecksRestoresAndOkKeepsTheClampedValues) {
  const int cross = CadGetParam(2), autoRect = CadGetParam(12), shiftAdd = CadGetParam(13);
  const int showCross = CadGetParam(3);
  // Cancel: every check changed on two pages is put back.
  EXPECT_EQ(Run(1, {[](CadDlgForm& f) {
                      Field(f, 104)->value = !Field(f, 104)->value;
                      Field(f, 103)->value = !Field(f, 103)->value;
                      Field(f, kVdDlgPageField)->value = 0;
                      return kVdDlgPageField;
                    },
                    [](CadDlgForm& f) {
                      Field(f, 103)->value = !Field(f, 103)->value;
                      SetText(f, 105, "7");
                      return kVdDlgCancel;
                    }}),
            0);
  EXPECT_EQ(CadGetParam(12), autoRect);
  EXPECT_EQ(CadGetParam(13), shiftAdd);
  EXPECT_EQ(CadGetParam(3), showCross);
  EXPECT_EQ(CadGetParam(2), cross);

  // A cross size out of range is clamped, and shown clamped the next time; the
  // page left is applied; the next opening starts on the page shown last.
  std::string shown;
  EXPECT_EQ(Run(0, {[](CadDlgForm& f) {
                      SetText(f, 105, "500");
                      SetText(f, 123, "abc");  // not a number: not applied
                      Field(f, kVdDlgPageField)->value = 3;
                      return kVdDlgPageField;
                    },
                    [](CadDlgForm& f) {
                      Field(f, 104)->value = 2;  // DXF output: code 5
                      SetText(f, 106, "4");
                      Field(f, kVdDlgPageField)->value = 0;
                      return kVdDlgPageField;
                    },
                    [&](CadDlgForm& f) {
                      shown = Field(f, 105)->text;
                      return kVdDlgOk;
                    }}),
            1);
  EXPECT_EQ(shown, "100");
  EXPECT_EQ(CadGetParam(2), 100);
  EXPECT_EQ(CadGetDxfVersion(), 5);
  EXPECT_EQ(CadGetParam(22), 4);
  EXPECT_EQ(vdCurrentProfile().cross_size, 100);
  int firstForm = 0, version = -1;
  dlg_test::Steps() = {[&](CadDlgForm& f) {
                         firstForm = f.id;
                         Field(f, kVdDlgPageField)->value = 3;
                         return kVdDlgPageField;
                       },
                       [&](CadDlgForm& f) {
                         version = Field(f, 104)->value;
                         return kVdDlgCancel;
                       }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 951);
  EXPECT_EQ(firstForm, 1971);  // the display page was shown last
  EXPECT_EQ(version, 2);       // the stored version is shown
  // The cursor colour went to the editor's settings file.
  EXPECT_NE(vdProfileGetString(ed.d.settings_path, "Stereo", "Cursor Color R", ""), "");
}

// A check box takes its setting while the sheet is still open (the drawing
// behind shows it at once); the numbers typed on the page are kept as typed
// and applied only when the page is left; Cancel puts the checks back.
TEST_F(SettingsSheetTest, ACheckBoxTakesItsSettingAtOnceAndKeepsTheTypedNumbers) {
  const int showCross = CadGetParam(3), cross = CadGetParam(2), tooltip = CadGetShowPolarTooltip() != 0;
  int liveCross = -1, liveSize = -1, liveTooltip = -1, boxShown = -1, notify = 0;
  std::string typedShown;
  EXPECT_EQ(Run(0, {[&](CadDlgForm& f) {
                      notify = Field(f, 103)->flags & CAD_DLG_NOTIFY;
                      SetText(f, 105, "42");
                      Field(f, 147)->value = 5;
                      Field(f, 103)->value = !Field(f, 103)->value;
                      return 103;
                    },
                    [&](CadDlgForm& f) {
                      liveCross = CadGetParam(3);
                      liveSize = CadGetParam(2);
                      boxShown = Field(f, 103)->value;
                      typedShown = Field(f, 105)->text;
                      EXPECT_EQ(Field(f, 147)->value, 5);
                      Field(f, kVdDlgPageField)->value = 2;
                      return kVdDlgPageField;
                    },
                    [](CadDlgForm& f) {
                      Field(f, 113)->value = !Field(f, 113)->value;
                      return 113;
                    },
                    [&](CadDlgForm&) {
                      liveTooltip = CadGetShowPolarTooltip() != 0;
                      return kVdDlgCancel;
                    }}),
            0);
  EXPECT_TRUE(notify);
  EXPECT_EQ(liveCross, showCross ? 0 : 1);
  EXPECT_EQ(boxShown, showCross ? 0 : 1);
  EXPECT_EQ(typedShown, "42");
  EXPECT_EQ(liveSize, cross);  // typed, not yet applied
  EXPECT_EQ(liveTooltip, tooltip ? 0 : 1);
  EXPECT_EQ(CadGetParam(3), showCross);
  EXPECT_EQ(CadGetParam(2), cross);
  CadSetShowPolarTooltip(tooltip);
}

// The corner choice of the magnifier names the corner the magnifier takes:
// 0 bottom left, 1 top left, 2 bottom right, 3 top right; picking the entry
// "Top right" puts it there.
TEST_F(SettingsSheetTest, MagnifierCornerChoiceNamesTheCornerItSets) {
  const int pos = CadMagGetPos();
  const char* const corners[4] = {"Bottom left", "Top left", "Bottom right", "Top right"};
  for (int corner = 0; corner < 4; ++corner) {
    CadMagPutPos(corner);
    std::string shown;
    Run(0, {[&](CadDlgForm& f) {
      const CadDlgField* choice = Field(f, 145);
      if (choice->value >= 0 && choice->value < choice->item_count) shown = choice->items[choice->value];
      return kVdDlgCancel;
    }});
    EXPECT_EQ(shown, corners[corner]) << corner;
  }
  CadMagPutPos(0);
  EXPECT_EQ(Run(0, {[](CadDlgForm& f) {
              CadDlgField* choice = Field(f, 145);
              for (int i = 0; i < choice->item_count; ++i)
                if (std::string(choice->items[i]) == "Top right") choice->value = i;
              return kVdDlgOk;
            }}),
            1);
  EXPECT_EQ(CadMagGetPos(), 3);
  CadMagPutPos(pos);
}

// The version rows store a version only when the user picks another row: a
// version of a profile file that no row names goes through the page unchanged.
TEST_F(SettingsSheetTest, VersionPageKeepsAVersionNoRowNamesUnlessAnotherRowIsChosen) {
  vdSettings& s = vdGlobalSettings();
  const int dwg = s.dwg_version, dxf = s.dxf_version;
  s.dwg_version = 8, s.dxf_version = 8;
  EXPECT_EQ(Run(3, {[](CadDlgForm& f) {
                  Field(f, 104)->value = 3;  // DXF output: code 4
                  return kVdDlgOk;
                }}),
            1);
  EXPECT_EQ(s.dwg_version, 8);
  EXPECT_EQ(s.dxf_version, 4);
  s.dwg_version = dwg, s.dxf_version = dxf;
}

TEST_F(SettingsSheetTest, AutomaticSelectionOffDisablesItsWindowBox) {
  CadSetParam(11, 1);
  int flags = -1;
  Run(1, {[](CadDlgForm& f) {
            Field(f, 102)->value = 0;
            return 102;
          },
          [&](CadDlgForm& f) {
            flags = Field(f, 103)->flags;
            return kVdDlgOk;
          }});
  EXPECT_EQ(CadGetParam(11), 0);
  EXPECT_TRUE(flags & CAD_DLG_READONLY);
}

// After the sheet the drawing's selection mode follows automatic selection,
// whether the sheet was confirmed or cancelled; a switched system cursor
// switches the drawing window's cursor.
TEST_F(SettingsSheetTest, SelectionModeAndWindowCursorFollowTheSettings) {
  struct Case {
    int auto_sel, sys_before;
    bool toggle_cursor;
    int answer;
    int sel_mode;
    HCURSOR cursor;  // the window's cursor after the sheet
  } cases[] = {
      {0, 0, true, kVdDlgOk, 0, kVdCursorDefault},
      {1, 1, true, kVdDlgOk, 1, kVdCursorCrossHair},
      {1, 0, false, kVdDlgOk, 1, kVdCursorPan},  // unchanged setting: the cursor stays
      {0, 1, true, kVdDlgCancel, 0, kVdCursorPan},
  };
  for (const Case& c : cases) {
    CadSetParam(11, c.auto_sel);
    CadSetParam(1, c.sys_before);
    vdViewOf(&ed.d)->selRect = c.auto_sel ? 0 : 1;
    SetCursor(ed.wnd, kVdCursorPan);
    Run(0, {[&](CadDlgForm& f) {
      if (c.toggle_cursor) Field(f, 102)->value = !c.sys_before;
      return c.answer;
    }});
    EXPECT_EQ(vdViewOf(&ed.d)->selRect, c.sel_mode) << c.auto_sel << c.answer;
    EXPECT_EQ(SetCursor(ed.wnd, kVdCursorDefault), c.cursor) << c.sys_before << c.answer;
    EXPECT_EQ(CadGetParam(1), c.answer == kVdDlgOk && c.toggle_cursor ? !c.sys_before : c.sys_before);
  }
  CadSetParam(1, 0);
}

TEST_F(SettingsSheetTest, ProfilesPageNewRenameActivateAndWriteBack) {
  // Two profiles on disk beside the current one, and one file that is no profile.
  CProfile road;
  road.PutName((folder / "road.prf").string().c_str());
  road.PutDescription("Road survey");
  road.pickbox = 12;
  ASSERT_EQ(road.Save(), 1);
  CProfile river;
  river.PutName((folder / "river.prf").string().c_str());
  ASSERT_EQ(river.Save(), 1);
  Write(folder / "broken.prf", std::string("1\n\0\0", 4));
  const std::string roadBytes = ReadAll(folder / "road.prf");

  // Cancel writes no profile file, not even the current one's.
  Run(4, {[](CadDlgForm&) { return kVdDlgCancel; }});
  EXPECT_FALSE(fs::exists(folder / "Default.prf"));

  // OK without changes: the same files, the same contents.
  EXPECT_EQ(Run(4, {[](CadDlgForm&) { return kVdDlgOk; }}), 1);
  EXPECT_EQ(PrfFiles(folder), (std::vector<std::string>{"Default.prf", "broken.prf", "river.prf", "road.prf"}));
  EXPECT_EQ(ReadAll(folder / "road.prf"), roadBytes);

  // A new profile is lost with Cancel.
  auto newSite = [](CadDlgForm&) { return 107; };
  auto nameSite = [](CadDlgForm& f) {
    EXPECT_EQ(f.id, 1976);
    EXPECT_EQ(f.x, -1) << "centred at every opening";
    f.x = 40, f.y = 30;  // where the user moved it, not kept
    SetText(f, 122, "site");
    SetText(f, 124, "Site works");
    return kVdDlgOk;
  };
  Run(4, {newSite, nameSite, [](CadDlgForm&) { return kVdDlgCancel; }});
  EXPECT_FALSE(fs::exists(folder / "site.prf"));

  // Made again, a second time refused, the river renamed onto road refused,
  // then OK: site.prf is written.
  std::vector<std::string> rows;
  Run(4, {newSite, nameSite, newSite, nameSite,
          [&](CadDlgForm& f) {
            CadDlgField* list = Field(f, 104);
            for (int i = 0; i < list->item_count; ++i) rows.push_back(fs::path(list->items[i]).filename().string());
            EXPECT_STREQ(Field(f, 105)->label, "Site works");  // the new one is selected
            list->value = 1;  // river (the files are listed by name)
            return 104;
          },
          [](CadDlgForm&) { return 108; },
          [&](CadDlgForm& f) {
            SetText(f, 122, (folder / "ROAD.prf").string().c_str());
            return kVdDlgOk;
          },
          [](CadDlgForm&) { return kVdDlgOk; }});
  EXPECT_EQ(rows, (std::vector<std::string>{"Default.prf", "river.prf", "road.prf", "site.prf"}));
  ASSERT_EQ(g_warnings.size(), 2u);
  EXPECT_NE(g_warnings[0].find("site.prf"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder / "site.prf"));
  EXPECT_TRUE(fs::exists(folder / "river.prf"));
  EXPECT_TRUE(fs::exists(folder / "broken.prf"));  // a file that could not be read stays
  EXPECT_EQ(LinesOf(ReadAll(folder / "site.prf"))[1], "Site works");

  // Activating road and cancelling keeps road in force.
  const uint32_t before = vdCurrentProfile().id;
  Run(4, {[](CadDlgForm& f) {
            Field(f, 104)->value = 2;
            return 104;
          },
          [](CadDlgForm&) { return 106; },
          [](CadDlgForm& f) {
            EXPECT_NE(std::string(Field(f, 102)->label).find("road.prf"), std::string::npos);
            return kVdDlgCancel;
          }});
  EXPECT_NE(vdCurrentProfile().id, before);
  EXPECT_EQ(CadGetParam(18), 12);
  EXPECT_NE(std::string(vdCurrentProfile().path).find("road.prf"), std::string::npos);
}

// Another profile made current keeps for the one it replaced what the pages had
// changed; an entry renamed to a bare name stays a file of the profile folder.
TEST_F(SettingsSheetTest, ActivatingKeepsThePagesEditsAndABareNewNameStaysInTheFolder) {
  CProfile road;
  road.PutName((folder / "road.prf").string().c_str());
  road.cross_size = 40;
  ASSERT_EQ(road.Save(), 1);
  CProfile river;
  river.PutName((folder / "river.prf").string().c_str());
  river.PutDescription("River banks");
  ASSERT_EQ(river.Save(), 1);
  const int cross = CadGetParam(2) == 33 ? 34 : 33;
  // Rows: Default (the current one), river, road.
  Run(0, {[&](CadDlgForm& f) {
            SetText(f, 105, std::to_string(cross).c_str());
            Field(f, kVdDlgPageField)->value = 4;
            return kVdDlgPageField;
          },
          [](CadDlgForm& f) {
            Field(f, 104)->value = 2;
            return 104;
          },
          [](CadDlgForm&) { return 106; },
          [](CadDlgForm& f) {
            Field(f, 104)->value = 1;
            return 104;
          },
          [](CadDlgForm&) { return 108; },
          [](CadDlgForm& f) {
            SetText(f, 122, "banks");
            return kVdDlgOk;
          },
          [](CadDlgForm&) { return kVdDlgOk; }});
  EXPECT_EQ(CadGetParam(2), 40);  // road in force
  CProfile kept;
  ASSERT_EQ(kept.Read((folder / "Default.prf").string().c_str()), 1);
  EXPECT_EQ(kept.cross_size, cross);
  EXPECT_EQ(PrfFiles(folder), (std::vector<std::string>{"Default.prf", "banks.prf", "road.prf"}));
  EXPECT_EQ(LinesOf(ReadAll(folder / "banks.prf"))[1], "River banks");
  EXPECT_TRUE(g_warnings.empty());
}

// A double click on a row makes that profile current, as its button does; a
// single click only selects it.
TEST_F(SettingsSheetTest, ADoubleClickOnAProfileMakesItCurrent) {
  CProfile road;
  road.PutName((folder / "road.prf").string().c_str());
  road.PutDescription("Road survey");
  road.pickbox = 12;
  ASSERT_EQ(road.Save(), 1);
  const int pickbox = CadGetParam(18) == 12 ? 13 : CadGetParam(18);
  CadSetParam(18, pickbox);
  // Rows: Default (the current one), road.
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "double click" : "single click");
    std::string active, description;
    Run(4, {[&](CadDlgForm& f) {
              Field(f, 104)->value = 1;
              if (twice) std::snprintf(Field(f, 104)->text, 256, "%s", "double");
              return 104;
            },
            [&](CadDlgForm& f) {
              active = Field(f, 102)->label;
              description = Field(f, 105)->label;
              return kVdDlgCancel;
            }});
    EXPECT_EQ(description, "Road survey");
    EXPECT_EQ(active.find("road.prf") != std::string::npos, twice) << active;
    EXPECT_EQ(std::string(vdCurrentProfile().path).find("road.prf") != std::string::npos, twice);
    EXPECT_EQ(CadGetParam(18), twice ? 12 : pickbox);
  }
}

TEST_F(SettingsSheetTest, TheListHoldsAtMostOneHundredProfilesAndACopiedFileStaysItsOwn) {
  // The current profile's file, copied under another name: the copy holds the same id.
  Run(4, {[](CadDlgForm&) { return kVdDlgOk; }});
  std::vector<std::string> copy = LinesOf(ReadAll(folder / "Default.prf"));
  ASSERT_EQ(copy.size(), 67u);
  copy[1] = "Copy";
  std::string text;
  for (const std::string& l : copy) text += l + "\n";
  Write(folder / "copy.prf", text);
  for (int i = 0; i < 120; ++i) {
    CProfile p;
    p.PutName((folder / ("p" + std::to_string(1000 + i) + ".prf")).string().c_str());
    ASSERT_EQ(p.Save(), 1);
  }
  int rows = 0;
  Run(4, {[](CadDlgForm&) { return 107; },  // full: no name dialog
          [&](CadDlgForm& f) {
            EXPECT_EQ(f.id, 1975);
            rows = Field(f, 104)->item_count;
            return kVdDlgOk;
          }});
  EXPECT_EQ(rows, 100);
  EXPECT_EQ(PrfFiles(folder).size(), 122u);  // the ones not listed are kept on disk
  EXPECT_EQ(LinesOf(ReadAll(folder / "copy.prf"))[1], "Copy");
  char name[512];
  CadProfileGetName(name, sizeof name);
  EXPECT_EQ(fs::path(name).filename(), "Default.prf");
}

// The palette editor from the display page: an entry renamed and recoloured at
// once, saved as noname.vcp in the engine's folder after the question, read
// back by choosing the file; the default palette chosen again restores it.
TEST_F(SettingsSheetTest, PaletteEditorEditsSavesAndLoadsTheEnginesPalette) {
  const fs::path saved = fs::path(vdGetModulePath()) / "noname.vcp";
  fs::remove(saved);
  const uint32_t original = vdGetColorRGB(5);
  std::vector<std::string> files;
  HostProvider host;
  host.message_box = [](CadHwnd, const char* text, const char*, uint32_t) {
    g_warnings.push_back(text);
    return 6;  // Yes
  };
  vdSetHostProvider(host);
  EXPECT_EQ(Run(0, {[](CadDlgForm&) { return 114; },
                    [](CadDlgForm& f) {
                      EXPECT_EQ(f.id, 1960);
                      EXPECT_EQ(Field(f, 104)->item_count, 271);
                      Field(f, 104)->value = 5;
                      return 104;
                    },
                    [&](CadDlgForm& f) {
                      // The chosen entry's swatch beside its index, in its colour.
                      const CadDlgField* swatch = Field(f, 108);
                      EXPECT_EQ(swatch->kind, CAD_DLG_PICTURE);
                      const uint32_t argb = ((original & 0xFF) << 16) | (original & 0xFF00) | ((original >> 16) & 0xFF);
                      if (swatch->pixels) {
                        EXPECT_EQ(swatch->pixels[0] & 0xFFFFFFu, argb);
                      }
                      SetText(f, 116, "Lake blue with a name longer than thirty-one bytes");
                      SetText(f, 121, "#1020ff");
                      return 119;  // save
                    },
                    [](CadDlgForm&) { return 120; },  // close
                    [](CadDlgForm&) { return kVdDlgOk; }}),
            1);
  EXPECT_EQ(vdGetColorRGB(5), 0xff2010u);  // red in the low byte
  EXPECT_STREQ(vdGetColorName(5), "Lake blue with a name longer th");
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_NE(g_warnings[0].find("noname.vcp"), std::string::npos) << g_warnings[0];
  ASSERT_TRUE(fs::exists(saved));
  const std::vector<std::string> lines = LinesOf(ReadAll(saved));
  ASSERT_EQ(lines.size(), 271u);
  EXPECT_EQ(lines[5], "  5  16  32 255 Lake blue with a name longer th");
  files = vdPaletteFiles(vdGetModulePath());
  EXPECT_NE(std::find(files.begin(), files.end(), "noname.vcp"), files.end());

  // The default palette, then the saved file again: entry 5 as saved.
  int fileItem = -1;
  dlg_test::Steps() = {[&](CadDlgForm& f) {
                         for (int i = 0; i < Field(f, 102)->item_count; ++i)
                           if (std::string(Field(f, 102)->items[i]) == "noname.vcp") fileItem = i;
                         Field(f, 102)->value = 0;
                         return 102;
                       },
                       [&](CadDlgForm& f) {
                         EXPECT_EQ(vdGetColorRGB(5), original);
                         Field(f, 102)->value = fileItem;
                         return 102;
                       },
                       [](CadDlgForm&) { return kVdDlgCancel; }};
  EXPECT_EQ(vdDlgPalette(&ed.d, ed.wnd), 1);
  EXPECT_GT(fileItem, 0);
  EXPECT_EQ(vdGetColorRGB(5), 0xff2010u);
  EXPECT_EQ(ed.d.modified, 0);  // the palette is not the drawing's
  vdLoadColors(nullptr);
  fs::remove(saved);
}

// The palette editor shows each of the host's texts on its own control: the
// name's label, the save button, and red, green and blue each beside its label.
TEST_F(SettingsSheetTest, PaletteEditorLabelsItsControlsWithTheHostsTexts) {
  const struct {
    int id;
    const char* text;
  } texts[] = {{3526, "Rosso"}, {3527, "Verde"}, {3528, "Blu"}, {3529, "Nome"}, {3530, "Salva…"}};
  for (const auto& t : texts) CadSetString(t.id, t.text);
  vdLoadColors(nullptr);
  const uint32_t rgb = vdGetColorRGB(0);
  std::map<int, std::string> shown;
  dlg_test::Steps() = {[&](CadDlgForm& f) {
    for (int id : {110, 112, 114, 116, 119})
      if (const CadDlgField* field = Field(f, id)) shown[id] = field->label;
    return 120;
  }};
  EXPECT_EQ(vdDlgPalette(&ed.d, ed.wnd), 1);
  for (const auto& t : texts) CadSetString(t.id, nullptr);
  EXPECT_EQ(shown[110], "Rosso: " + std::to_string(rgb & 0xFF));
  EXPECT_EQ(shown[112], "Verde: " + std::to_string((rgb >> 8) & 0xFF));
  EXPECT_EQ(shown[114], "Blu: " + std::to_string((rgb >> 16) & 0xFF));
  EXPECT_EQ(shown[116], "Nome");
  EXPECT_EQ(shown[119], "Salva…");
}

// Each row of the palette editor's entry list shows its entry's swatch: a box
// 1 to 18 pixels from the row's left edge and 2 pixels inside its top and bottom,
// in the entry's colour with a black outline, the row showing around it.
TEST_F(SettingsSheetTest, PaletteEntryRowsShowTheirSwatches) {
  vdLoadColors(nullptr);
  vdSetColorRGB(5, RGB(16, 32, 255));
  std::vector<uint32_t> pixels;
  int width = 0, height = 0, flags = 0, rows = 0;
  dlg_test::Steps() = {[&](CadDlgForm& f) {
    const CadDlgField* list = Field(f, 104);
    rows = list->item_count, width = list->width, height = list->height, flags = list->flags;
    if (list->pixels) pixels.assign(list->pixels, list->pixels + size_t(width) * height * rows);
    return 120;
  }};
  EXPECT_EQ(vdDlgPalette(&ed.d, ed.wnd), 1);
  vdLoadColors(nullptr);
  ASSERT_EQ(rows, 271);
  ASSERT_EQ(pixels.size(), size_t(19) * 16 * 271);
  EXPECT_EQ(width, 19);
  EXPECT_TRUE(flags & CAD_DLG_ROW_PICTURES);
  const uint32_t* row5 = pixels.data() + size_t(5) * width * height;
  auto at = [&](int x, int y) { return row5[size_t(y) * width + x]; };
  EXPECT_EQ(at(9, 8), 0xFF1020FFu);   // inside: the entry's colour (red 16, green 32, blue 255)
  EXPECT_EQ(at(1, 8), 0xFF000000u);   // the outline's left, top, right and bottom
  EXPECT_EQ(at(9, 2), 0xFF000000u);
  EXPECT_EQ(at(18, 8), 0xFF000000u);
  EXPECT_EQ(at(9, 13), 0xFF000000u);
  EXPECT_EQ(at(0, 8) >> 24, 0u);      // around it the row shows
  EXPECT_EQ(at(9, 1) >> 24, 0u);
  EXPECT_EQ(at(9, 14) >> 24, 0u);
}

// The pages draw their samples from the settings they show: the swatches in
// their palette colour, the pick box, grip, marker and aperture as squares of
// the set half size, the selection line in its style; a changed size or style
// is drawn again at once.
TEST_F(SettingsSheetTest, PagesDrawTheirSamplesFromTheSettings) {
  struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
  };
  // The pixels of a picture that are not its background (its first pixel).
  auto drawn = [](CadDlgForm& f, int id) {
    const CadDlgField* p = Field(f, id);
    Box b;
    for (int y = 0; p->pixels && y < p->height; ++y)
      for (int x = 0; x < p->width; ++x)
        if (p->pixels[y * p->width + x] != p->pixels[0]) {
          b.left = std::min(b.left, x), b.top = std::min(b.top, y);
          b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
          ++b.count;
        }
    return b;
  };
  auto first = [](CadDlgForm& f, int id) { return Field(f, id)->pixels ? Field(f, id)->pixels[0] & 0xFFFFFF : 1u; };
  CadSetColor(262, 0x0000FF);  // the grips red (red in the low byte of a palette value)
  CadSetParam(18, 3);
  CadSetParam(17, 0);
  int solid = 0;
  Box pick, bigger;
  Run(1, {[&](CadDlgForm& f) {
            EXPECT_EQ(first(f, 133), 0xFF0000u) << "the grip swatch, in the grip colour (0xRRGGBB)";
            pick = drawn(f, 122);
            solid = drawn(f, 113).count;
            Field(f, 123)->value = 9;  // a pick box of 10
            Field(f, 116)->value = 2;  // dotted
            return 123;
          },
          [&](CadDlgForm& f) {
            bigger = drawn(f, 122);
            EXPECT_LT(drawn(f, 113).count, solid) << "a dotted line has gaps";
            EXPECT_GT(drawn(f, 113).count, 0);
            return kVdDlgCancel;
          }});
  EXPECT_EQ(pick.right - pick.left, 6) << "half size 3";
  EXPECT_EQ(bigger.right - bigger.left, 20) << "half size 10";
  EXPECT_EQ(bigger.bottom - bigger.top, 20);

  // The aperture has its cross through the centre: drawn across the whole box.
  CadSetParam(40, 5);
  Box aperture;
  Run(2, {[&](CadDlgForm& f) {
    aperture = drawn(f, 127);
    EXPECT_GT(drawn(f, 122).count, 0) << "the marker sample";
    return kVdDlgCancel;
  }});
  EXPECT_EQ(aperture.left, 0);
  EXPECT_EQ(aperture.top, 0);
  // The cursor sample: its lines cross at 30 % of the width and 40 % of the height.
  Run(0, {[&](CadDlgForm& f) {
    const CadDlgField* p = Field(f, 113);
    const uint32_t cursor = CadGetColor(256);
    const uint32_t at = p->pixels[(kVdCursorSampleHeight * 4 / 10) * p->width + 2] & 0xFFFFFF;
    // The picture's pixels are 0xRRGGBB; the palette's red is its low byte.
    EXPECT_EQ(at, ((cursor & 0xFF) << 16) | (cursor & 0xFF00) | ((cursor >> 16) & 0xFF));
    EXPECT_EQ(first(f, 107), at) << "the cursor swatch";
    return kVdDlgCancel;
  }});
}
