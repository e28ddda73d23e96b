/*
 * Runs PhotoMouseInput against a fake bus of evdev nodes and a clock moved by hand, so device
 * choice, hiding of window duplicates, the pointer hold and learning are checked without hardware.
 * A test configures a mouse, attaches the layer to the test window and sends packets to a node,
 * then drains them through Events() or asks a Filter call what the window would see. Time passes
 * only when a test raises now_, which is how holds run out and late messages are told from prompt
 * ones. AccumulateSteps is checked on its own, without the fixture.
 */
#include "app/display/photo_mouse_input.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "app/display/fake_input_bus.h"
#include "app/foundation/gl_test_context.h"

namespace lumetra {
namespace {

TEST(AccumulateSteps, WholeStepsWithinRange) {
  double remainder = 0;
  const StepRange ring{0.1, 0.05, 20.0};
  // 0.6 is less than a whole step, so the value stays and 0.6 waits in the remainder; the second
  // 0.6 makes 1.2, which gives one step of 0.1 and leaves 0.2.
  double v = AccumulateSteps(remainder, 1.0, 0.6, ring);
  EXPECT_DOUBLE_EQ(v, 1.0);
  v = AccumulateSteps(remainder, v, 0.6, ring);
  EXPECT_DOUBLE_EQ(v, 1.1);
  EXPECT_NEAR(remainder, 0.2, 1e-12);
  remainder = 0;
  // One step down from 0.1 would give 0, which the range lifts to its minimum; a NaN delta leaves
  // the value as it was.
  EXPECT_DOUBLE_EQ(AccumulateSteps(remainder, 0.1, -1.2, ring), 0.05);
  EXPECT_DOUBLE_EQ(AccumulateSteps(remainder, 0.1, std::nan(""), ring), 0.1);
}

// Offers three mice and one node that is not a mouse. event3 and event6 share VID/PID and
// description and differ only by port, while event5 is a second node of the event3 receiver.
class PhotoMouseTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A return inside the base SetUp does not end this one, so its skip or failure has to be asked
    // for.
    if (IsSkipped() || HasFatalFailure()) return;
    bus_.Add("/dev/input/event3", 0x046d, 0xc52b, "usb-1/input0", true, "Logitech Receiver");
    bus_.Add("/dev/input/event4", 0x1234, 0x0001, "usb-2/input0", true, "Office mouse");
    bus_.Add("/dev/input/event5", 0x046d, 0xc52b, "usb-1/input1", false);  // extra buttons of the receiver
    bus_.Add("/dev/input/event6", 0x046d, 0xc52b, "usb-3/input0", true, "Logitech Receiver");
    input_.listDevices = [this] { return bus_.devices; };
    input_.openDevice = [this](const std::string& node, std::string*) { return std::make_unique<FakeStream>(&bus_, node); };
    // Reads now_ at each call, so raising the member moves the layer's clock as well.
    input_.nowMs = [this] { return now_; };
    input_.foreground = [] { return true; };
  }
  void TearDown() override {
    input_.Detach();
    GlTest::TearDown();
  }
  // Works before and after Attach: an attached layer chooses its device again at once.
  void Configure(const std::string& name, int source = 0, std::function<bool(int)> bound = nullptr) {
    PhotoMouseConfig c;
    c.deviceName = name;
    c.elevationSource = source;
    c.isButtonBound = std::move(bound);
    input_.SetConfig(c);
  }
  // TakeEvents also reads the waiting packets, so tests call this after Send even when they only
  // want the packets handled.
  std::vector<PhotoMouseButtonEvent> Events() {
    std::vector<PhotoMouseButtonEvent> e;
    input_.TakeEvents(e, vertical_, horizontal_, motion_);
    return e;
  }

  FakeBus bus_;
  PhotoMouseInput input_;
  uint64_t now_ = 100000;
  double vertical_ = 0, horizontal_ = 0;
  int32_t motion_ = 0;
};

TEST_F(PhotoMouseTest, ChoosesByNameThenByModel) {
  Configure("evdev:vid_046d&pid_c52b:usb-3/input0");
  input_.Attach(window_);
  ASSERT_EQ(input_.selectedDevice, 2);  // the exact port among two identical receivers
  EXPECT_EQ(input_.ListDevices().size(), 3u);
  Configure("evdev:vid_046d&pid_c52b:usb-9/input0");  // same model, another port
  // No receiver sits on usb-9, so the first mouse with the same VID/PID is taken.
  EXPECT_EQ(input_.selectedDevice, 0);
  // The port and the product number both occur in the scan, but not with this vendor, so nothing
  // is chosen.
  Configure("evdev:vid_9999&pid_0001:usb-1/input0");
  EXPECT_EQ(input_.selectedDevice, -1);
}

TEST_F(PhotoMouseTest, BoundButtonsHideTheirWindowDuplicates) {
  Configure("evdev:vid_046d&pid_c52b:usb-1/input0", 0, [](int id) { return id == 1; });
  input_.Attach(window_);
  bus_.Send("/dev/input/event3", {{EV_KEY, BTN_RIGHT, 1}});
  EXPECT_TRUE(input_.FilterButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS));
  bus_.Send("/dev/input/event3", {{EV_KEY, BTN_RIGHT, 0}});
  EXPECT_TRUE(input_.FilterButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE));
  EXPECT_EQ(Events(), (std::vector<PhotoMouseButtonEvent>{{1, true}, {1, false}}));
  // An unbound button reaches the interface.
  bus_.Send("/dev/input/event3", {{EV_KEY, BTN_MIDDLE, 1}});
  EXPECT_FALSE(input_.FilterButton(GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS));
  // Extra buttons of the other node: ids from 5.
  bus_.Send("/dev/input/event5", {{EV_KEY, BTN_MISC + 2, 1}});
  // The first of the two is the middle press: an unbound button stays visible to the window and is
  // queued all the same. BTN_MISC + 2 becomes id 5 + 2 = 7.
  const auto events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], (PhotoMouseButtonEvent{7, true}));
  EXPECT_NE(input_.heldButtons & (1ull << 7), 0u);
  input_.Detach();
  EXPECT_EQ(input_.heldButtons, 0u);
}

TEST_F(PhotoMouseTest, WheelAndBall) {
  Configure("evdev:vid_046d&pid_c52b:usb-1/input0", 0);
  input_.Attach(window_);
  bus_.Send("/dev/input/event3", {{EV_REL, REL_WHEEL, 1}});
  bus_.Send("/dev/input/event3", {{EV_REL, REL_WHEEL, 2}});
  // The device has turned 3 notches and each hidden scroll uses up one, so one is still open when
  // the clock jumps. No Events() call comes first: the filter reads the waiting packets itself.
  EXPECT_TRUE(input_.FilterScroll(0, 1));
  EXPECT_TRUE(input_.FilterScroll(0, 1));
  now_ += 300;  // a late message passes and clears the count
  EXPECT_FALSE(input_.FilterScroll(0, 1));
  EXPECT_FALSE(input_.FilterScroll(0, 1));
  Events();
  // Hiding scrolls from the window takes nothing off the sum, 1 + 2.
  EXPECT_DOUBLE_EQ(vertical_, 3.0);

  Configure("evdev:vid_046d&pid_c52b:usb-1/input0", 2);
  bus_.Send("/dev/input/event3", {{EV_REL, REL_X, 4}, {EV_REL, REL_Y, -7}});
  Events();
  EXPECT_EQ(motion_, -7);
  EXPECT_TRUE(input_.MoveHeldPointer(10, 10));  // the hold is live
  // The held point is now 10, 10: a cursor report elsewhere is hidden, one at the point itself
  // passes.
  EXPECT_TRUE(input_.FilterCursor(30, 30));
  EXPECT_FALSE(input_.FilterCursor(10, 10));
  now_ += 200;
  input_.RefreshPointerHold();
  EXPECT_FALSE(input_.MoveHeldPointer(10, 10));
}

// A device pointer speed other than 1 holds the system pointer and moves the
// held point by the scaled motion, keeping the fractions between packets;
// the ordinary mouse moves it too while the hold lasts.
TEST_F(PhotoMouseTest, AScaledDeviceAndTheOrdinaryMouseMoveTheHeldPointer) {
  PhotoMouseConfig c;
  c.deviceName = "evdev:vid_046d&pid_c52b:usb-1/input0";
  // No elevation source, so the hold can come only from the pointer speed.
  c.elevationSource = 3;
  c.pointerSpeed = 2.5;
  input_.SetConfig(c);
  input_.Attach(window_);
  bus_.Send("/dev/input/event3", {{EV_REL, REL_X, 1}});
  Events();
  ASSERT_TRUE(input_.MoveHeldPointer(20, 30));  // held; the fractions start again
  bus_.Send("/dev/input/event3", {{EV_REL, REL_X, 1}, {EV_REL, REL_Y, -1}});
  Events();
  // y goes the same way: 30 - 2.5 gives 28 with minus half a count kept, and the next packet then
  // takes off 3 whole counts.
  EXPECT_FALSE(input_.FilterCursor(22, 28)) << "2.5 counts: 2 now, half a count kept";
  bus_.Send("/dev/input/event3", {{EV_REL, REL_X, 1}, {EV_REL, REL_Y, -1}});
  Events();
  EXPECT_FALSE(input_.FilterCursor(25, 25)) << "2.5 more and the kept half";
  EXPECT_TRUE(input_.FilterCursor(24, 25));
  // Motion of the ordinary mouse is added unscaled: 25 + 4 and 25 + 3.
  bus_.Send("/dev/input/event4", {{EV_REL, REL_X, 4}, {EV_REL, REL_Y, 3}});
  Events();
  EXPECT_FALSE(input_.FilterCursor(29, 28)) << "the ordinary mouse moves the held pointer";
  // Speed within 0.001 of 1: the system moves the pointer, nothing is held.
  now_ += 200;
  // The earlier hold must run out first, or the last check would still find it live.
  input_.RefreshPointerHold();
  c.pointerSpeed = 1.0005;
  input_.SetConfig(c);
  bus_.Send("/dev/input/event3", {{EV_REL, REL_X, 5}});
  Events();
  EXPECT_FALSE(input_.MoveHeldPointer(0, 0));
}

TEST_F(PhotoMouseTest, LearnsFromAnotherMouse) {
  Configure("evdev:vid_046d&pid_c52b:usb-1/input0");
  input_.Attach(window_);
  input_.learnArmed = true;
  // A left press chooses nothing and leaves the learning armed; the middle press that follows ends
  // it.
  bus_.Send("/dev/input/event4", {{EV_KEY, BTN_LEFT, 1}});
  EXPECT_FALSE(input_.TakeLearnedDevice().has_value());
  bus_.Send("/dev/input/event4", {{EV_KEY, BTN_MIDDLE, 1}});
  EXPECT_EQ(input_.TakeLearnedDevice().value_or(""), "evdev:vid_1234&pid_0001:usb-2/input0");
  EXPECT_FALSE(input_.learnArmed);
  EXPECT_FALSE(input_.TakeLearnedDevice().has_value());
  const auto list = input_.ListDevices();
  // The clock has not moved since the press, so event4 shows 0 seconds; event6 has sent nothing
  // and stays at -1.
  EXPECT_DOUBLE_EQ(list[1].secondsSinceInput, 0.0);
  EXPECT_DOUBLE_EQ(list[2].secondsSinceInput, -1.0);
}

TEST_F(PhotoMouseTest, AMousePluggedInOrOutLaterIsScannedAgain) {
  // The configured trackball is not there when the layer attaches.
  bool changed = false;
  // The exchange clears the flag as it is read, so one change is reported once.
  input_.devicesChanged = [&changed] { return std::exchange(changed, false); };
  Configure("evdev:vid_047d&pid_2048:usb-5/input0");
  input_.Attach(window_);
  EXPECT_EQ(input_.selectedDevice, -1);
  // Plugged in: the next look finds it, and its presses come through.
  bus_.Add("/dev/input/event9", 0x047d, 0x2048, "usb-5/input0", true, "Kensington Expert Mouse");
  changed = true;
  bus_.Send("/dev/input/event9", {{EV_KEY, BTN_MIDDLE, 1}});
  EXPECT_EQ(Events(), (std::vector<PhotoMouseButtonEvent>{{2, true}}));
  EXPECT_EQ(input_.selectedDevice, 3);
  // Pulled out: its stream reports it gone, and the scan no longer lists it.
  bus_.unplugged.insert("/dev/input/event9");
  // The changed flag stays false here, so the new scan follows from the dead stream alone.
  bus_.devices.pop_back();
  Events();
  EXPECT_EQ(input_.selectedDevice, -1);
  EXPECT_EQ(input_.ListDevices().size(), 3u);
}

TEST_F(PhotoMouseTest, BackgroundInputIgnored) {
  Configure("evdev:vid_046d&pid_c52b:usb-1/input0");
  input_.Attach(window_);
  input_.foreground = [] { return false; };
  // One packet carries both a press and a wheel turn; without the focus neither is kept.
  bus_.Send("/dev/input/event3", {{EV_KEY, BTN_RIGHT, 1}, {EV_REL, REL_WHEEL, 1}});
  EXPECT_TRUE(Events().empty());
  EXPECT_DOUBLE_EQ(vertical_, 0.0);
}

TEST_F(PhotoMouseTest, ANodeThatCannotBeReadIsLoggedAndTheOthersStillWork) {
  std::vector<std::pair<bool, std::string>> log;
  input_.logSink = [&log](bool error, const std::string& text) { log.emplace_back(error, text); };
  // event5 is opened because it belongs to the configured receiver; the text written to error ends
  // up at the end of the log line.
  input_.openDevice = [this](const std::string& node, std::string* error) -> std::unique_ptr<InputEventStream> {
    if (node == "/dev/input/event5") {
      *error = "Permission denied";
      return nullptr;
    }
    return std::make_unique<FakeStream>(&bus_, node);
  };
  Configure("evdev:vid_046d&pid_c52b:usb-1/input0");
  input_.Attach(window_);
  // Plain information can be logged too, so the first error is searched for instead of taking the
  // first entry.
  const auto error = std::find_if(log.begin(), log.end(), [](const auto& l) { return l.first; });
  ASSERT_NE(error, log.end());
  EXPECT_EQ(error->second,
            "[photomouse] /dev/input/event5 (evdev:vid_046d&pid_c52b:usb-1/input1) cannot be read: Permission denied");
  bus_.Send("/dev/input/event3", {{EV_KEY, BTN_MIDDLE, 1}});
  EXPECT_EQ(Events(), (std::vector<PhotoMouseButtonEvent>{{2, true}}));
}

}  // namespace
}  // namespace lumetra
