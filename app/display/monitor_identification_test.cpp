#include "app/display/monitor_identification.h"

#include <gtest/gtest.h>

#include "app/display/test_edid.h"
#include "app/platform/display_outputs.h"

namespace lumetra {
namespace {

DisplayPathInfo Path(const std::string& gdi, uint64_t source, const std::string& name, int x, int w = 1920,
                     int h = 1080, bool origin = false) {
  DisplayPathInfo p;
  p.sourceGdiName = gdi;
  p.sourceKey = source;
  p.friendlyName = name;
  p.x = x;
  p.width = w;
  p.height = h;
  p.atOrigin = origin;
  return p;
}

TEST(MonitorIdentification, EdidAndOutputsBecomePaths) {
  const EdidInfo info = ParseEdid(TestEdid("BMTP024V02", 0x1234));
  ASSERT_TRUE(info.valid);
  EXPECT_EQ(info.monitorName, "BMTP024V02");
  EXPECT_EQ(DecodeManufacturerCode(info.manufacturerId), "VXO");
  EXPECT_EQ(info.productCode, 0x1234);
  EXPECT_FALSE(ParseEdid(std::vector<uint8_t>(127, 0)).valid);
  EXPECT_EQ(DecodeManufacturerCode(0), "");  // letters outside A..Z

  std::vector<DisplayOutput> outs(3);
  outs[0] = {"DP-1", 11, 0, 0, 1920, 1080, 60, "DisplayPort", "", true, TestEdid("DELL", 1)};
  outs[1] = {"HDMI-1", 12, 1920, 0, 1920, 1080, 120, "", "", false, TestEdid("BMTP024", 2)};
  outs[2] = {"HDMI-2", 13, 1920, 0, 1920, 1080, 120, "", "", false, {}};  // clone on its own CRTC
  const auto paths = DisplayPathsFromOutputs(outs);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_TRUE(paths[0].atOrigin);
  EXPECT_EQ(paths[0].connector, "DisplayPort");
  EXPECT_EQ(paths[1].connector, "HDMI");
  EXPECT_EQ(paths[1].displayNumber, 2);
  EXPECT_EQ(paths[2].sourceKey, paths[1].sourceKey);
  EXPECT_EQ(paths[2].displayNumber, 2);
  EXPECT_FALSE(paths[2].edidValid);
  EXPECT_EQ(paths[1].friendlyName, "BMTP024");
  EXPECT_EQ(ConnectorName("", "eDP-1"), "eDP (internal)");
  EXPECT_EQ(ConnectorName("", "DP-2"), "DisplayPort");
  EXPECT_EQ(ConnectorName("", "DPI-1"), "Internal");  // a parallel RGB panel, not a DisplayPort
  EXPECT_EQ(ConnectorName("DisplayPort", "DP-1"), "DisplayPort");
  EXPECT_EQ(ConnectorName("", "screen"), "Other");
  EXPECT_EQ(ConnectorName("USB", "USB-1"), "Indirect (USB/dock)");
  EXPECT_EQ(ConnectorName("HDMI", "USB-1"), "HDMI");  // the property wins over the name
  EXPECT_EQ(RefreshRateHz(59940000, 1000, 1000, false, false), 60);
}

TEST(MonitorIdentification, MirrorRecognition) {
  struct Case {
    const char* what;
    std::vector<DisplayPathInfo> paths;
    int kind;
    const char* left;
    const char* right;
  };
  const std::vector<Case> cases = {
      {"one source, identical pair", {Path("A", 1, "PV", 0), Path("B", 1, "PV", 0)}, 3, "A", ""},
      {"one source, different panels", {Path("A", 1, "PV", 0), Path("B", 1, "X", 0)}, 0, "", ""},
      {"primary and two panels", {Path("P", 1, "DELL", 0, 1920, 1080, true), Path("R", 2, "PV", 3840),
                                  Path("L", 3, "PV", 1920)}, 2, "L", "R"},
      {"two panels at different sizes", {Path("P", 1, "DELL", 0, 1920, 1080, true), Path("R", 2, "PV", 3840),
                                         Path("L", 3, "PV", 1920, 2560, 1440)}, 0, "", ""},
      {"three identical panels", {Path("P", 1, "DELL", 0, 1920, 1080, true), Path("a", 2, "PV", 1),
                                  Path("b", 3, "PV", 2), Path("c", 4, "PV", 3)}, 0, "", ""},
      {"primary and a cloned pair", {Path("P", 1, "DELL", 0, 1920, 1080, true), Path("C", 2, "PV", 1920),
                                     Path("D", 2, "PV", 1920)}, 1, "C", ""},
      {"two cloned pairs", {Path("P", 1, "DELL", 0, 1920, 1080, true), Path("C", 2, "PV", 1920),
                            Path("D", 2, "PV", 1920), Path("E", 3, "PV", 3840), Path("F", 3, "PV", 3840)}, 0, "", ""},
  };
  for (const Case& c : cases) {
    const MirrorStatus s = RecogniseBeamSplitterMirror(c.paths);
    EXPECT_EQ(s.kind, c.kind) << c.what;
    EXPECT_EQ(s.left, c.left) << c.what;
    EXPECT_EQ(s.right, c.right) << c.what;
  }
  MirrorStatus s{3, "HDMI-1", "", ""};
  EXPECT_EQ(MirrorRecognitionMessage(s),
            "Beam-splitter mirror recognised as the only display: two identical panels x2 cloned on HDMI-1 (one "
            "quad-buffer window beside the interface).");
  EXPECT_EQ(MirrorRecognitionMessage(MirrorStatus{}), "");

  DisplayPathInfo bad = Path("A", 1, "PV", 0);
  bad.edidValid = true;
  bad.productCode = 77;
  EXPECT_EQ(MirrorModelKey(bad), "PV|:77");
}

TEST(MonitorIdentification, KnownModelPlacement) {
  EXPECT_NE(FindKnownStereoMonitor("voxel bmtp024 panel", ""), nullptr);
  EXPECT_NE(FindKnownStereoMonitor("", "vxo"), nullptr);
  EXPECT_EQ(FindKnownStereoMonitor("DELL U2412", "DEL"), nullptr);

  auto known = Path("HDMI-1", 2, "BMTP024V02", 1920);
  known.displayNumber = 2;
  auto primary = Path("DP-1", 1, "DELL", 0, 1920, 1080, true);
  MonitorIdentification id = IdentifyMonitors({primary, known});
  EXPECT_EQ(id.placement, 1);
  EXPECT_EQ(id.sourceCount, 2);
  EXPECT_EQ(StereoMonitorMessage(id).rfind("Voxelspace BMTP024V02 Active Polarization 3D Monitor detected on Display 2. "
                                           "Stereo output goes to this monitor. Set the monitor's",
                                           0),
            0u);
  known.atOrigin = true;
  EXPECT_EQ(IdentifyMonitors({Path("DP-1", 1, "DELL", 1920), known}).placement, 2);
  EXPECT_EQ(IdentifyMonitors({known}).placement, 4);
  // Cloned with another display: duplicated even as the only source.
  EXPECT_EQ(IdentifyMonitors({known, Path("DP-1", 2, "DELL", 1920)}).placement, 3);
  EXPECT_EQ(IdentifyMonitors({primary}).placement, 0);
  EXPECT_EQ(StereoMonitorMessage(IdentifyMonitors({primary})), "");
}

TEST(MonitorIdentification, ReconcileEyeMonitors) {
  const std::vector<EyeMonitorCandidate> cands = {{"id-p", "P", true}, {"id-l", "L", false}, {"id-r", "R", false}};
  const MirrorStatus pair{2, "L", "R", "PV"};
  std::string left = "id-r", right = "id-l";
  EXPECT_EQ(ReconcileEyeMonitors(cands, pair, false, left, right), 0);  // operator's swap kept
  left = "id-p";
  right = "";
  EXPECT_EQ(ReconcileEyeMonitors(cands, pair, false, left, right), 1);
  EXPECT_EQ(left, "id-l");
  EXPECT_EQ(right, "id-r");
  left = "gone";
  right = "id-r";
  EXPECT_EQ(ReconcileEyeMonitors(cands, MirrorStatus{}, false, left, right), 2);
  left = right = "id-l";
  EXPECT_EQ(ReconcileEyeMonitors(cands, MirrorStatus{}, false, left, right), 2);

  // One quad-buffer window: the cloned pair's monitor, the right id cleared.
  left = "id-p";
  right = "id-r";
  EXPECT_EQ(ReconcileEyeMonitors(cands, MirrorStatus{1, "R", "", "PV"}, true, left, right), 1);
  EXPECT_EQ(left, "id-r");
  EXPECT_EQ(right, "");
  EXPECT_EQ(ReconcileEyeMonitors(cands, MirrorStatus{1, "R", "", "PV"}, true, left, right), 0);
  // Nothing recognised: the first non-primary monitor.
  left = "id-p";
  EXPECT_EQ(ReconcileEyeMonitors(cands, MirrorStatus{}, true, left, right), 1);
  EXPECT_EQ(left, "id-l");
  std::string l2 = "x", r2;
  EXPECT_EQ(ReconcileEyeMonitors({{"id-p", "P", true}}, MirrorStatus{}, true, l2, r2), 0);
  EXPECT_EQ(l2, "x");
  EXPECT_STREQ(EyeAssignmentChangeName(2), "positional");
}

}  // namespace
}  // namespace lumetra
