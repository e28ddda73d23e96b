#include "app/display/space_mouse_poll.h"

#include <gtest/gtest.h>

#include "app/display/fake_hid_device.h"
#include "app/display/space_mouse_hid.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/platform/hid_devices.h"
#include "base/worker.h"

namespace lumetra {
namespace {

SpaceMouseState Pushed(std::initializer_list<std::pair<int, double>> axes) {
  SpaceMouseState s;
  s.connected = true;
  for (const auto& [i, v] : axes) s.axes[i] = v;
  return s;
}

// A cap that sends nothing by itself: the test feeds its reports, stamped now.
void AttachQuietCap(SpaceMouseHid& hid, int64_t now) {
  hid.listDevices = [] { return std::vector<HidDeviceInfo>{FakeHidDevice("cap", 0x256F, 0xC635, 8)}; };
  hid.openDevice = [](const std::string&, std::string*) -> std::unique_ptr<HidReportSource> {
    return std::make_unique<StillHidDevice>();
  };
  hid.nowNs = [=] { return now; };
}

TEST(SpaceMouseAxisMix, DeadZoneDominanceAndRotation) {
  SpaceMouseSettings s;  // tx pan h, ty pan v, tz zoom, rx tilt, ry heading, rz elevation
  bool rotation = false;
  auto out = SpaceMouseAxisMix(Pushed({{0, 0.06}}), s, &rotation);
  EXPECT_DOUBLE_EQ(out[kFnPanH], 0.0);  // exactly at the dead zone
  out = SpaceMouseAxisMix(Pushed({{0, 1.0}}), s, &rotation);
  EXPECT_DOUBLE_EQ(out[kFnPanH], 1.0);  // a full push gives the axis speed
  s.dominantAxis = true;
  out = SpaceMouseAxisMix(Pushed({{0, -0.9}, {5, 0.2}}), s, &rotation);
  EXPECT_LT(out[kFnPanH], 0.0);
  EXPECT_DOUBLE_EQ(out[kFnElevation], 0.0);
  s.dominantAxis = false;
  s.rotationEnabled = false;
  out = SpaceMouseAxisMix(Pushed({{3, 0.8}, {4, 0.8}}), s, &rotation);
  EXPECT_FALSE(rotation);
  EXPECT_DOUBLE_EQ(out[kFnTilt], 0.0);
  s.rotationEnabled = true;
  s.axisInvert[4] = true;
  out = SpaceMouseAxisMix(Pushed({{4, 1.0}}), s, &rotation);
  EXPECT_TRUE(rotation);
  EXPECT_DOUBLE_EQ(out[kFnHeading], -1.0);
}

TEST(SpaceMousePoll, TheStereoZoomsByWholeStepsAtTheCapsRate) {
  SpaceMouseHid hid;
  const int64_t now = 5'000'000'000;
  AttachQuietCap(hid, now);
  SpaceMouseSettings s;  // tz zooms
  SpaceMousePoller poller;
  bool stereo = true;
  std::vector<double> zooms;
  SpaceMouseHost host;
  host.drawingReady = [] { return true; };
  host.stereoInUse = [&] { return stereo; };
  host.frameTime = [] { return 0.05; };  // a cap at its stop: a quarter step a frame
  host.panZoom = [&](double, double, double z) { zooms.push_back(z); };
  bool enabled = true;
  poller.Poll(hid, enabled, s, host);
  ASSERT_TRUE(hid.IsRunning());
  ASSERT_TRUE(WaitConnected(hid));
  const uint8_t pressDown[7] = {1, 0, 0, 0, 0, 0x5E, 0x01};  // tz at 350: full deflection
  hid.DecodeReport(pressDown, 7, now);
  zooms.clear();
  for (int frame = 0; frame < 8; ++frame) poller.Poll(hid, enabled, s, host);
  // Five steps a second: one whole step every fourth frame of 50 ms.
  EXPECT_EQ(zooms, (std::vector<double>{1.0, 1.0}));
  // The plan takes the cap's share each frame.
  stereo = false;
  zooms.clear();
  poller.Poll(hid, enabled, s, host);
  EXPECT_EQ(zooms, (std::vector<double>{0.25}));
  enabled = false;
  poller.Poll(hid, enabled, s, host);
}

// A 3D-view orbit starts with the first rotation and ends once, 0.15 s after
// the cap came back to rest, or as soon as the 3D view is left.
TEST(SpaceMousePoll, TheOrbitEndsAfterTheCapRests) {
  SpaceMouseHid hid;
  const int64_t now = 5'000'000'000;
  AttachQuietCap(hid, now);
  SpaceMouseSettings s;  // ry turns the heading
  SpaceMousePoller poller;
  double clock = 10.0;
  bool view3d = true;
  std::vector<std::pair<double, double>> orbits;
  int ends = 0;
  SpaceMouseHost host;
  host.drawingReady = [] { return true; };
  host.view3dOn = [&] { return view3d; };
  host.frameTime = [] { return 0.05; };
  host.now = [&] { return clock; };
  host.orbit3d = [&](double heading, double tilt) {
    orbits.emplace_back(heading, tilt);
    return true;
  };
  host.endInteraction3d = [&] { ++ends; };
  bool enabled = true;
  poller.Poll(hid, enabled, s, host);
  ASSERT_TRUE(WaitConnected(hid));

  const uint8_t turn[7] = {2, 0, 0, 0x5E, 0x01, 0, 0};  // ry at 350: full deflection
  const uint8_t rest[7] = {2, 0, 0, 0, 0, 0, 0};
  hid.DecodeReport(turn, 7, now);
  poller.Poll(hid, enabled, s, host);
  ASSERT_EQ(orbits.size(), 1u);
  EXPECT_DOUBLE_EQ(orbits[0].first, -187.5 * 0.05);  // a full turn at speed 1
  EXPECT_DOUBLE_EQ(orbits[0].second, 0.0);
  EXPECT_TRUE(poller.interaction3d);

  hid.DecodeReport(rest, 7, now);
  clock += 0.1;
  poller.Poll(hid, enabled, s, host);
  EXPECT_EQ(ends, 0);  // still settling
  clock += 0.05;
  poller.Poll(hid, enabled, s, host);
  EXPECT_EQ(ends, 1);
  clock += 0.05;
  poller.Poll(hid, enabled, s, host);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(orbits.size(), 1u);

  hid.DecodeReport(turn, 7, now);
  poller.Poll(hid, enabled, s, host);
  view3d = false;
  poller.Poll(hid, enabled, s, host);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(orbits.size(), 2u);
  EXPECT_FALSE(poller.interaction3d);
  enabled = false;
  poller.Poll(hid, enabled, s, host);
}

TEST(SpaceMousePoll, KeysAndPath) {
  EXPECT_EQ(SpaceMouseKeyName(0), "Menu");
  EXPECT_EQ(SpaceMouseKeyName(12), "1");
  EXPECT_EQ(SpaceMouseKeyName(7), "#8");

  SpaceMouseSettings s;
  SpaceMousePoller poller;
  SpaceMouseHid hid;
  hid.listDevices = [] { return std::vector<HidDeviceInfo>{}; };
  std::vector<std::string> actions, statuses, saves;
  SpaceMouseHost host;
  host.runAction = [&](const std::string& id) {
    actions.push_back(id);
    return true;
  };
  host.setStatus = [&](const std::string& t) { statuses.push_back(t); };
  host.saveSettings = [&](const char* why) { saves.push_back(why); };

  poller.RunKey(26, s, host);
  poller.RunKey(26, s, host);
  EXPECT_TRUE(s.rotationEnabled);
  EXPECT_EQ(statuses, (std::vector<std::string>{Translate("spacemouse.rotation_locked"),
                                                Translate("spacemouse.rotation_unlocked")}));
  EXPECT_EQ(saves.size(), 2u);
  s.keys[5] = "stereo.misspelt";
  poller.RunKey(5, s, host);  // logged, nothing run
  EXPECT_TRUE(actions.empty());

  bool enabled = true;
  poller.Poll(hid, enabled, s, host);
  EXPECT_EQ(poller.path, 2);
  EXPECT_TRUE(hid.IsRunning());
  // With the panel open keys only light up, but Menu still closes it.
  poller.panelOpen = true;
  const uint8_t fit[2] = {3, 0x02};
  hid.DecodeReport(fit, 2, 0);
  poller.Poll(hid, enabled, s, host);
  EXPECT_TRUE(actions.empty());
  EXPECT_NE(poller.seenKeys & 2u, 0u);
  const uint8_t menu[2] = {3, 0x01};
  hid.DecodeReport(menu, 2, 0);
  poller.Poll(hid, enabled, s, host);
  EXPECT_FALSE(poller.panelOpen);
  const uint8_t fitAgain[2] = {3, 0x02};
  hid.DecodeReport(fitAgain, 2, 0);
  poller.Poll(hid, enabled, s, host);
  EXPECT_EQ(actions, std::vector<std::string>{"stereo.resetView"});

  enabled = false;
  poller.Poll(hid, enabled, s, host);
  EXPECT_FALSE(hid.IsRunning());
  EXPECT_EQ(poller.path, 0);
}

// A reader whose thread the system refuses is started again at the next poll,
// without the device being switched off and on.
TEST(SpaceMousePoll, RefusedReaderStartsAtALaterPoll) {
  SpaceMouseSettings s;
  SpaceMousePoller poller;
  SpaceMouseHid hid;
  hid.listDevices = [] { return std::vector<HidDeviceInfo>{}; };
  SpaceMouseHost host;
  bool enabled = true;
  base::RefuseThreadStartsForTest(1);
  poller.Poll(hid, enabled, s, host);
  base::RefuseThreadStartsForTest(0);
  EXPECT_FALSE(hid.IsRunning());
  EXPECT_EQ(poller.path, 2);
  poller.Poll(hid, enabled, s, host);
  EXPECT_TRUE(hid.IsRunning());
  enabled = false;
  poller.Poll(hid, enabled, s, host);
  EXPECT_FALSE(hid.IsRunning());
}

}  // namespace
}  // namespace lumetra
