/*
 * Drives PhotoMousePoller frame by frame with a real PhotoMouseInput on a fake device bus, and
 * records what reaches the host: actions, elevation steps and saves. Most tests poll once to
 * attach and select the mouse, send packets, then poll again to have them handled. Layer and host
 * share one clock, so delayed saves are tested by raising now_.
 */
#include "app/display/photo_mouse_poll.h"

#include <gtest/gtest.h>

#include "app/display/fake_input_bus.h"
#include "app/display/photo_mouse_input.h"
#include "app/display/photo_mouse_settings.h"
#include "app/foundation/gl_test_context.h"
#include "app/foundation/settings.h"

namespace lumetra {
namespace {

// modalJob, ctrlHeld and setStatus stay unset on purpose of the setup: the poller has to work with
// a host that gives only part of its callbacks.
class PhotoMousePollTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    bus_.Add("/dev/input/event3", 0x0B33, 0x0001, "usb-1/input0", true, "Stealth V");
    bus_.Add("/dev/input/event4", 0x1234, 0x0001, "usb-2/input0", true, "Office mouse");
    input_.listDevices = [this] { return bus_.devices; };
    input_.openDevice = [this](const std::string& node, std::string*) { return std::make_unique<FakeStream>(&bus_, node); };
    // The host counts seconds and the layer milliseconds: 100 becomes 100000.
    input_.nowMs = [this] { return static_cast<uint64_t>(now_ * 1000); };
    input_.foreground = [] { return true; };
    settings_.enabled = true;
    settings_.device = "evdev:vid_0b33&pid_0001:usb-1/input0";
    settings_.deviceName = "Stealth V";
    host_.window = window_;
    host_.drawingReady = [] { return true; };
    host_.stereoPairOpen = [] { return true; };
    host_.runAction = [this](const std::string& id) {
      actions_.push_back(id);
      return true;
    };
    host_.stepElevation = [this](double steps, bool) { steps_ += steps; };
    host_.saveSettings = [this](const char* why) { saves_.push_back(why); };
    host_.now = [this] { return now_; };
  }
  void TearDown() override {
    // Members are destroyed in reverse order, settings_ before input_, while the layer's config
    // still refers to the settings; so it is detached here first.
    input_.Detach();
    GlTest::TearDown();
  }
  FakeBus bus_;
  PhotoMouseInput input_;
  PhotoMouseSettings settings_;
  PhotoMouseHost host_;
  PhotoMousePoller poller_;
  double now_ = 100;
  std::vector<std::string> actions_, saves_;
  double steps_ = 0;
};

TEST_F(PhotoMousePollTest, ChordsRunActions) {
  ApplyModelDefaults(settings_, kModelStealthV);
  poller_.Poll(input_, settings_, host_);
  ASSERT_EQ(input_.selectedDevice, 0);
  // Further buttons count from id 5 at BTN_MISC, so these codes arrive as buttons 13 and 9.
  const uint16_t sl = BTN_MISC + 13 - 5, n = BTN_MISC + 9 - 5;
  bus_.Send("/dev/input/event3", {{EV_KEY, sl, 1}});
  bus_.Send("/dev/input/event3", {{EV_KEY, n, 1}});
  bus_.Send("/dev/input/event3", {{EV_KEY, n, 0}});
  bus_.Send("/dev/input/event3", {{EV_KEY, sl, 0}});
  bus_.Send("/dev/input/event3", {{EV_KEY, n, 1}});
  poller_.Poll(input_, settings_, host_);
  // The same button gives two actions: drawPoint while SL was down, changePair after its release.
  EXPECT_EQ(actions_, (std::vector<std::string>{"cad.drawPoint", "stereo.changePair"}));
  EXPECT_EQ(poller_.lastButton, 9);
  // With the dialog open buttons only light up.
  poller_.dialogOpen = true;
  // The button is still down from before, so it is released to make the next event a new press.
  bus_.Send("/dev/input/event3", {{EV_KEY, n, 0}});
  bus_.Send("/dev/input/event3", {{EV_KEY, n, 1}});
  poller_.Poll(input_, settings_, host_);
  EXPECT_EQ(actions_.size(), 2u);
}

TEST_F(PhotoMousePollTest, WheelStepsAndTrackballRing) {
  settings_.zSpeed = 2;
  poller_.Poll(input_, settings_, host_);
  bus_.Send("/dev/input/event3", {{EV_REL, REL_WHEEL, 3}});
  poller_.Poll(input_, settings_, host_);
  // 3 notches at speed 2.
  EXPECT_DOUBLE_EQ(steps_, 6);

  ApplyModelDefaults(settings_, kModelTrackball);
  bus_.Send("/dev/input/event4", {{EV_REL, REL_X, 1}});  // another mouse moved: the ball is the elevation
  // Poll looks for another moving mouse before it reads new packets, so this frame only records
  // the motion and the next one makes the ball the elevation.
  poller_.Poll(input_, settings_, host_);
  bus_.Send("/dev/input/event3", {{EV_REL, REL_WHEEL, 2}});
  poller_.Poll(input_, settings_, host_);
  // The trackball defaults put the speed at 1.0, and two ring notches add 2 * 0.1. The save is
  // still waiting for its second to pass.
  EXPECT_DOUBLE_EQ(settings_.zSpeed, 1.2);
  EXPECT_TRUE(saves_.empty());
  now_ += 1.1;
  poller_.Poll(input_, settings_, host_);
  // A second Poll after the due time shows that the save is not repeated.
  poller_.Poll(input_, settings_, host_);
  EXPECT_EQ(saves_, std::vector<std::string>{"photogrammetric mouse: elevation speed from the ring"});
  bus_.Send("/dev/input/event3", {{EV_REL, REL_Y, -16}});
  steps_ = 0;
  poller_.Poll(input_, settings_, host_);
  // 16 counts upward make 2 steps, multiplied by the speed the ring has just set.
  EXPECT_DOUBLE_EQ(steps_, 2 * 1.2);
}

// The learning armed in the dialog ends with the dialog, however it was
// closed: the ordinary mouse's right click afterwards chooses nothing.
TEST_F(PhotoMousePollTest, ClosedDialogLearnsNoDevice) {
  const std::string chosen = settings_.device;
  poller_.dialogOpen = true;
  poller_.Poll(input_, settings_, host_);
  input_.learnArmed = true;  // the dialog's learn button
  poller_.dialogOpen = false;  // closed from the Tools menu
  // This Poll disarms the learning before it reads any packet, so the coming right press finds
  // nothing armed.
  poller_.Poll(input_, settings_, host_);
  bus_.Send("/dev/input/event4", {{EV_KEY, BTN_RIGHT, 1}});
  poller_.Poll(input_, settings_, host_);
  EXPECT_EQ(settings_.device, chosen);
  EXPECT_TRUE(saves_.empty());
  EXPECT_FALSE(input_.learnArmed);

  // Open, the dialog still learns from a press of another mouse.
  poller_.dialogOpen = true;
  poller_.Poll(input_, settings_, host_);
  input_.learnArmed = true;
  // Releases the button pressed above, so that the following event counts as a fresh press.
  bus_.Send("/dev/input/event4", {{EV_KEY, BTN_RIGHT, 0}});
  bus_.Send("/dev/input/event4", {{EV_KEY, BTN_RIGHT, 1}});
  // One Poll is enough to learn the device, look up its description in the list and save.
  poller_.Poll(input_, settings_, host_);
  EXPECT_NE(settings_.device, chosen);
  EXPECT_EQ(settings_.deviceName, "Office mouse");
  EXPECT_EQ(saves_, std::vector<std::string>{"photogrammetric mouse device chosen"});
}

TEST_F(PhotoMousePollTest, OffDetaches) {
  poller_.Poll(input_, settings_, host_);
  EXPECT_TRUE(input_.IsAttached());
  settings_.enabled = false;
  // The dialog is closed as well; with it open, the layer would stay attached.
  poller_.Poll(input_, settings_, host_);
  EXPECT_FALSE(input_.IsAttached());
}

}  // namespace
}  // namespace lumetra
