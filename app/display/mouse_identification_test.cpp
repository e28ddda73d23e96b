#include "app/display/mouse_identification.h"

#include <gtest/gtest.h>

#include "app/platform/input_devices.h"

namespace lumetra {
namespace {

TEST(MouseIdentification, Keys) {
  EXPECT_EQ(HidVidPidKey("\\\\?\\hid#vid_046d&pid_c52b&mi_01&col02#7&1"), "vid_046d&pid_c52b");
  EXPECT_EQ(HidVidPidKey("hid#vid_046d&mi_01"), "");
  EXPECT_EQ(HidVidPidKey("hid#vid_046d&pid_c5"), "");
  EXPECT_EQ(HidVidPidKey("HID#VID_046D&PID_C52B"), "");
  InputDeviceInfo d;
  d.vendor = 0x046D;
  d.product = 0xC52B;
  d.phys = "usb-0000:00:14.0-2/input0";
  EXPECT_EQ(MouseDeviceName(d), "evdev:vid_046d&pid_c52b:usb-0000:00:14.0-2/input0");
  EXPECT_EQ(HidVidPidKey(MouseDeviceName(d)), "vid_046d&pid_c52b");
}

TEST(MouseIdentification, Descriptions) {
  EXPECT_EQ(MouseDescription("Logitech", "Logitech USB Receiver", ""), "Logitech USB Receiver");
  EXPECT_EQ(MouseDescription("Kensington", "Expert Mouse", ""), "Kensington Expert Mouse");
  EXPECT_EQ(MouseDescription("Kensington", "", "evdev:vid_047d&pid_1020:x"), "VID 047d PID 1020");
  EXPECT_EQ(MouseDescription("", "", "evdev:x"), "Mouse");

  // A device without strings, which the kernel names after its numbers, is
  // described by the numbers of its path.
  InputDeviceInfo bare;
  bare.vendor = 0x046D;
  bare.product = 0xC52B;
  bare.name = "HID 046d:c52b";
  EXPECT_EQ(MouseDescription("", MouseProductString(bare), MouseDeviceName(bare)), "VID 046d PID c52b");
  bare.name = "Logitech USB Receiver";
  EXPECT_EQ(MouseDescription("", MouseProductString(bare), MouseDeviceName(bare)), "Logitech USB Receiver");
}

TEST(MouseIdentification, Trackballs) {
  struct Case {
    const char* name;
    const char* description;
    bool trackball;
  };
  const Case cases[] = {
      {"evdev:vid_047d&pid_1020:x", "Something", true},
      {"evdev:vid_046d&pid_c408:x", "Receiver", true},
      {"evdev:vid_046d&pid_c52b:x", "Receiver", false},
      {"evdev:vid_046d&pid_c52b:x", "Logitech M575", true},
      {"bluetooth", "Logitech ERGO m575", true},
      {"bluetooth", "Generic m575", false},
      {"evdev:vid_1234&pid_5678:x", "Mouse", false},
      {"evdev:vid_1234&pid_5678:x", "Xorbital pointer", true},  // "orbit" inside a word
  };
  for (const Case& c : cases) EXPECT_EQ(IsTrackballDevice(c.name, c.description), c.trackball) << c.description;
}

}  // namespace
}  // namespace lumetra
