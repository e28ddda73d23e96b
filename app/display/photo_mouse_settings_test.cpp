/*
 * Checks the default chord table, the shift handling, button names, trackball detection and
 * scaling, on plain settings records without a device.
 */
#include "app/display/photo_mouse_settings.h"

#include <gtest/gtest.h>

#include "app/foundation/settings.h"

namespace lumetra {
namespace {

TEST(PhotoMouseSettings, StealthVChords) {
  PhotoMouseSettings s;
  ApplyModelDefaults(s, kModelStealthV);
  // Four single entries plus four buttons with four chords each make 20.
  EXPECT_EQ(s.buttons.size(), 20u);
  bool sl = false, sr = false;
  EXPECT_EQ(PhotoButtonEvent(s, sl, sr, 13, true), "");  // SL alone runs nothing
  EXPECT_TRUE(sl);
  EXPECT_EQ(PhotoButtonEvent(s, sl, sr, 9, true), "cad.drawPoint");
  EXPECT_EQ(PhotoButtonEvent(s, sl, sr, 9, false), "");
  // Releasing SL must clear the flag, so that the next press of 9 finds the plain chord again.
  PhotoButtonEvent(s, sl, sr, 13, false);
  EXPECT_EQ(PhotoButtonEvent(s, sl, sr, 9, true), "stereo.changePair");
  PhotoButtonEvent(s, sl, sr, 13, true);
  PhotoButtonEvent(s, sl, sr, 14, true);
  EXPECT_EQ(PhotoButtonEvent(s, sl, sr, 12, true), "snap.perpendicular");
  EXPECT_EQ(ChordAction(s, false, false, 0), "");
  EXPECT_TRUE(IsButtonUsed(s, 13));
  EXPECT_TRUE(IsButtonUsed(s, 9));
  EXPECT_FALSE(IsButtonUsed(s, 1));
  EXPECT_EQ(PhotoButtonName(kModelStealthV, 9), "N");
  EXPECT_EQ(PhotoButtonName(kModelStealthZ, 14), "10");
  EXPECT_EQ(PhotoButtonName(kModelGeneric, 5), "HID 1");
  EXPECT_EQ(PhotoButtonName(kModelGeneric, 3), "X1");
}

TEST(PhotoMouseSettings, TrackballAndScales) {
  PhotoMouseSettings s;
  s.device = "evdev:vid_1234&pid_0001:usb-1";
  s.deviceName = "Expert Mouse";  // a trackball by name
  EXPECT_TRUE(AutoTrackballModel(s));
  EXPECT_EQ(s.model, kModelTrackball);
  EXPECT_EQ(s.zSource, 2);
  // The first call changed the model and filled the buttons, and either one now stops a second
  // change.
  EXPECT_FALSE(AutoTrackballModel(s));  // no longer untouched

  s.zSpeed = 2;
  EXPECT_DOUBLE_EQ(ScaleWheel(s, 3), 6);
  // -8 counts * -0.125 * speed 2 = 2.
  EXPECT_DOUBLE_EQ(BallElevation(s, -8), 2);  // forward rolling moves the mark up
  s.zInvert = true;
  EXPECT_DOUBLE_EQ(ScaleWheel(s, 3), -6);
  EXPECT_EQ(PhotoMouseHardwareKey("evdev:vid_046d&pid_c52b:x"), "vid_046dpid_c52b");
  // With no "pid_" part the whole name serves as the key.
  EXPECT_EQ(PhotoMouseHardwareKey("evdev:vid_046d"), "evdev:vid_046d");
}

}  // namespace
}  // namespace lumetra
