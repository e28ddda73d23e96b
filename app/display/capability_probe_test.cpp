/*
 * Pins down, with literal inputs and expected outputs, the rules behind the stereo desk check and
 * the capability facts. The first tests cover the texts, keys and stored answers of the desk
 * check; the next turn raw inputs into facts and ask those facts why active shutter is blocked;
 * the last recognise emitters among USB devices. Several tests change one facts object step by
 * step, so an expectation depends on the assignments above it and the statements cannot be
 * reordered freely.
 */
#include "app/display/capability_probe.h"

#include <gtest/gtest.h>

#include "app/display/nv3d_emitter_list.h"
#include "app/platform/usb_devices.h"

namespace lumetra {
namespace {

TEST(DeskCheck, TextsAndKeys) {
  // The version is what follows "NVIDIA ". With nothing after it, or with another vendor's text,
  // the whole input comes back, trailing blank included; empty and null both give "?".
  EXPECT_EQ(DriverVersionFromGlVersion("4.6.0 NVIDIA 551.23"), "551.23");
  EXPECT_EQ(DriverVersionFromGlVersion("4.6.0 NVIDIA "), "4.6.0 NVIDIA ");
  EXPECT_EQ(DriverVersionFromGlVersion("4.5 (Core Profile) Mesa 22.3.6"), "4.5 (Core Profile) Mesa 22.3.6");
  EXPECT_EQ(DriverVersionFromGlVersion(""), "?");
  EXPECT_EQ(DriverVersionFromGlVersion(nullptr), "?");

  // The name is cut out when the text begins with "Display" and has a part after the colon.
  // "Screen 1: X" has the colon but not that beginning, so it stays whole.
  EXPECT_EQ(PanelNameFromMonitorText("Display 2: BMTP024"), "BMTP024");
  EXPECT_EQ(PanelNameFromMonitorText("Display 2"), "Display 2");
  EXPECT_EQ(PanelNameFromMonitorText("Screen 1: X"), "Screen 1: X");
  EXPECT_EQ(PanelNameFromMonitorText(""), "?");

  DeskCheckFacts f;
  f.gpu = "Quadro";
  f.driver = "551.23";
  f.panel = "PV";
  f.hz = 120;
  f.layout = "Active shutter";
  f.family = 2;
  // The key joins card, driver, panel, rate and family name; the layout text is not part of it, so
  // changing the layout alone does not make a new key.
  EXPECT_EQ(DeskCheckKey(f), "Quadro|551.23|PV|120|driver_shutter");
  EXPECT_EQ(FormatDeskCheckFacts(f, nullptr),
            "[stereo-desk-check] facts gpu=\"Quadro\" driver=551.23 panel=\"PV\" hz=120 layout=\"Active shutter\" "
            "family=driver_shutter nvidia_stereo=unknown usb_3dvision_driver=unknown");
  EXPECT_TRUE(DeskCheckExplanationKeys(f, 0).empty());
  // The second argument is the answer's number: 0 explains nothing, 1 reports swapped eyes, and 2
  // and 5 below give the lists for a flat picture. Vectors are compared, so the order of the keys
  // counts too.
  EXPECT_EQ(DeskCheckExplanationKeys(f, 1), std::vector<std::string>{"stereo.deskcheck.swapped"});
  f.nvidiaStereo = "off";
  f.usb3dVisionDriver = "missing";
  EXPECT_EQ(DeskCheckExplanationKeys(f, 2),
            (std::vector<std::string>{"stereo.deskcheck.flat.driver", "stereo.deskcheck.flat.driver_stereo_off",
                                      "stereo.deskcheck.flat.usb_driver_missing",
                                      "stereo.deskcheck.flat.update_driver"}));
  // Family 1 replaces the driver text with the passive one, and with "Off" and "installed" neither
  // of the two driver hints appears.
  f.family = 1;
  f.nvidiaStereo = "Off";
  f.usb3dVisionDriver = "installed";
  EXPECT_EQ(DeskCheckExplanationKeys(f, 5),
            (std::vector<std::string>{"stereo.deskcheck.flat.passive", "stereo.deskcheck.flat.update_driver"}));
  EXPECT_STREQ(DeskCheckAnswerName(7), "same_both_eyes");
}

TEST(DeskCheck, StoredAnswers) {
  std::vector<std::string> entries;
  StoreDeskCheckAnswer(entries, "a", "ok");
  StoreDeskCheckAnswer(entries, "b", nullptr);
  StoreDeskCheckAnswer(entries, "a", "ok_swapped");
  // An entry is key, tab, answer, and a null answer is stored as empty. Storing "a" again removes
  // its old entry and appends the new one, so "a" is now younger than "b".
  EXPECT_EQ(entries, (std::vector<std::string>{"b\t", "a\tok_swapped"}));
  EXPECT_EQ(FindDeskCheckAnswer(entries, "a"), "ok_swapped");
  EXPECT_EQ(FindDeskCheckAnswer(entries, ""), "");
  for (int i = 0; i < 32; ++i) StoreDeskCheckAnswer(entries, "k" + std::to_string(i), "ok");
  // Two entries plus 32 new ones would be 34; the limit of 32 drops the two oldest, "b" and then
  // "a".
  ASSERT_EQ(entries.size(), 32u);
  EXPECT_EQ(FindDeskCheckAnswer(entries, "b"), "");  // the oldest went
  EXPECT_EQ(FindDeskCheckAnswer(entries, "a"), "");
  EXPECT_EQ(FindDeskCheckAnswer(entries, "k31"), "ok");
}

TEST(DeskCheck, StereoOptionAndEmitterFacts) {
  // The commented line comes last and says 0, so a result of 3 shows that it was skipped.
  EXPECT_EQ(StereoOptionInText("Section \"Screen\"\n  Option  \"Stereo\" \"3\"\n  # Option \"Stereo\" \"0\"\n"), 3);
  EXPECT_EQ(StereoOptionInText("Option \"stereo\" \"0\"\nOption \"Other\" \"1\""), 0);
  EXPECT_FALSE(StereoOptionInText("Option \"Stereo\" \"x\"").has_value());
  DeskCheckFacts f;
  NvidiaStereoFactsFrom(f, std::nullopt, {});
  EXPECT_EQ(f.nvidiaStereo, "unknown");
  EXPECT_EQ(f.usb3dVisionDriver, "unknown");
  EmitterCandidate locked;
  locked.transport = "needs-access";
  // Option value 0 reads as "off", while the empty optional above stayed "unknown". An emitter
  // that is present but needs access makes the USB driver "missing".
  NvidiaStereoFactsFrom(f, 0, {locked});
  EXPECT_EQ(f.nvidiaStereo, "off");
  EXPECT_EQ(f.usb3dVisionDriver, "missing");
}

TEST(CapabilityFacts, BuiltFromInputs) {
  CapabilityInputs in;
  in.vendor = "NVIDIA Corporation";
  in.renderer = "Quadro RTX 4000/PCIe/SSE2";
  in.stereoOption = 3;
  in.refreshRates = {60, 144, 0};
  EmitterCandidate a, b;
  a.transport = "needs-access";
  b.transport = "libusb";
  b.openable = true;
  // The emitter that cannot be opened comes first on purpose: the access text must come from the
  // usable one, whatever its place in the list.
  in.emitters = {a, b};
  CapabilityFacts f = CapabilityFactsFrom(in);
  EXPECT_TRUE(f.nvidiaGpu);
  EXPECT_TRUE(f.driverStereoKnown);
  EXPECT_TRUE(f.driverStereoOn);
  EXPECT_EQ(f.maxRefreshHz, 144);
  EXPECT_TRUE(f.emitterFound);
  EXPECT_TRUE(f.emitterUsable);
  EXPECT_EQ(f.emitterAccess, "libusb");
  in.vendor = "Mesa";
  in.stereoOption.reset();
  in.emitters = {a};
  f = CapabilityFactsFrom(in);
  EXPECT_FALSE(f.nvidiaGpu);
  EXPECT_FALSE(f.driverStereoKnown);
  EXPECT_FALSE(f.emitterUsable);
  EXPECT_EQ(f.emitterAccess, "needs-access");
}

TEST(CapabilityFacts, ActiveShutterBlocks) {
  CapabilityFacts f;
  EXPECT_STREQ(ActiveShutterBlockKey(f, 1), "stereo.blocked.3dvision.no_panel");
  f.quadBufferAvailable = true;
  // A quad buffer lifts the block for family 2 before rate or emitter are looked at; neither is
  // set yet.
  EXPECT_EQ(ActiveShutterBlockKey(f, 2), nullptr);
  f.quadBufferAvailable = false;
  f.maxRefreshHz = 60;
  EXPECT_STREQ(ActiveShutterBlockKey(f, 2), "stereo.blocked.3dvision.no_driver_stereo");
  f.maxRefreshHz = 0;  // unknown: the emitter decides
  EXPECT_STREQ(ActiveShutterBlockKey(f, 2), "stereo.blocked.3dvision.no_emitter");
  EXPECT_NE(ActiveShutterBlockReason(f, 2), nullptr);
  f.emitterFound = true;
  f.renderer = "Quadro P4000";
  // The emitter is found but not usable, so the card decides the text: a workstation card gets the
  // USB driver notice, another card "no_driver".
  EXPECT_STREQ(ActiveShutterBlockKey(f, 2), "stereo.3dvision.notice.nvidia_usb_driver_missing");
  // The name contains "NVIDIA RTX" and still must not count as a workstation card, because it is a
  // GeForce.
  f.renderer = "GeForce RTX 3080 NVIDIA RTX";
  EXPECT_FALSE(IsWorkstationStereoCard(f));
  EXPECT_STREQ(ActiveShutterBlockKey(f, 2), "stereo.blocked.3dvision.no_driver");
  f.renderer = "NVIDIA RTX A4000";
  EXPECT_TRUE(IsWorkstationStereoCard(f));
  f.emitterUsable = true;
  EXPECT_EQ(ActiveShutterBlockReason(f, 2), nullptr);

  EXPECT_FALSE(UsesOwnFrameSequentialPath("driver", f));
  EXPECT_TRUE(UsesOwnFrameSequentialPath("app", f));
  EXPECT_TRUE(UsesOwnFrameSequentialPath("Driver", f));  // not "driver": automatic
  // "auto" follows the quad buffer: with one available the own path is not used.
  f.quadBufferAvailable = true;
  EXPECT_FALSE(UsesOwnFrameSequentialPath("auto", f));
}

TEST(EmitterList, MatchesAndMerges) {
  EXPECT_EQ(MatchEmitterId(UsbIdText(0x0955, 0x0007)), "usb#vid_0955&pid_0007");
  EXPECT_EQ(MatchEmitterId(UsbIdText(0x0955, 0x1234)), "");
  std::vector<UsbDeviceEntry> devices(4);
  devices[0] = {0x0955, 0x0007, 0, "usb:1-2@5", false, "access denied"};
  devices[1] = {0x0955, 0x700D, 0, "usb:1-3@6", true, ""};
  devices[2] = {0x0955, 0x0007, 0, "usb:1-2@5", true, ""};  // the same device again
  devices[3] = {0x046d, 0xc52b, 0, "usb:1-4@7", true, ""};
  const auto list = EmittersFromDevices(devices);
  // Four devices leave two: the repeated path is merged into its first entry, which keeps
  // "needs-access", and the last device is no known emitter.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].transport, "needs-access");
  EXPECT_EQ(list[1].key, "usb#vid_0955&pid_700d&mi_00");
  EXPECT_TRUE(list[1].openable);
}

// A USB path names a port, not the device on it: the emitter's key is that of
// the device listed at the path.
TEST(EmitterList, KeyOfTheDeviceAtAPath) {
  // The third device is listed but is no known emitter, so its path gives an empty key just like a
  // path that is not listed. "usb:1-2@9" differs from a listed path in its last digit alone, so
  // the whole path must match.
  const std::vector<UsbDeviceEntry> devices = {{0x0955, 0x0007, 0, "usb:1-2@5", true, ""},
                                               {0x0955, 0x700E, 0, "usb:1-3@6", true, ""},
                                               {0x0955, 0x1234, 0, "usb:1-4@7", true, ""}};
  const std::pair<std::string, std::string> cases[] = {{"usb:1-2@5", "usb#vid_0955&pid_0007"},
                                                       {"usb:1-3@6", "usb#vid_0955&pid_700e&mi_00"},
                                                       {"usb:1-4@7", ""},
                                                       {"usb:1-2@9", ""},
                                                       {"", ""}};
  for (const auto& [path, key] : cases) EXPECT_EQ(EmitterKeyAt(devices, path), key) << path;
}

}  // namespace
}  // namespace lumetra
