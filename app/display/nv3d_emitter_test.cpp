#include "app/display/nv3d_emitter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

// The emitter's data folder and log live under the test's own folder.
class Nv3dEmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
    setenv("QV3D_NV3D_LOG", "0", 1);
  }
  TestFolder folder_;
};

using Bytes = std::vector<uint8_t>;

TEST_F(Nv3dEmitterTest, TimingAndEyeCommands) {
  EmitterTiming used;
  auto cmds = TimingCommands(EmitterTiming{}, &used);
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_EQ(cmds[0], (Bytes{0x01, 0x00, 0x18, 0x00, 0xDB, 0x29, 0xFF, 0xFF, 0x68, 0xB5, 0xFF, 0xFF, 0x81, 0xDF,
                            0xFF, 0xFF, 0x30, 0x28, 0x24, 0x22, 0x0A, 0x08, 0x05, 0x04, 0x61, 0x79, 0xFE, 0xFF}));
  EXPECT_EQ(cmds[1], (Bytes{0x01, 0x1C, 0x02, 0x00, 0x02, 0x00}));
  EXPECT_EQ(cmds[2], (Bytes{0x01, 0x1E, 0x02, 0x00, 0xE0, 0x01}));
  EXPECT_EQ(cmds[3], (Bytes{0x01, 0x1B, 0x01, 0x00, 0x07}));
  EXPECT_FLOAT_EQ(used.refreshHz, 120);
  EmitterTiming at100;
  at100.refreshHz = 100;
  cmds = TimingCommands(at100, &used);
  EXPECT_EQ(Bytes(cmds[0].begin() + 24, cmds[0].end()), (Bytes{0x41, 0x2B, 0xFE, 0xFF}));  // -119999
  EXPECT_EQ(cmds[2][4], 0x90);
  EXPECT_EQ(cmds[2][5], 0x01);
  EmitterTiming one;
  one.refreshHz = 1;
  TimingCommands(one, &used);
  EXPECT_FLOAT_EQ(used.refreshHz, 120);

  const auto eye = [](int e) {
    const auto cmd = EyeCommand(e, 0, 120);
    return Bytes(cmd.begin(), cmd.end());
  };
  EXPECT_EQ(eye(1), (Bytes{0xAA, 0xFE, 0x00, 0x00, 0xFE, 0x26, 0xFF, 0xFF}));
  EXPECT_EQ(eye(0), (Bytes{0xAA, 0xFF, 0x00, 0x00, 0xFE, 0x26, 0xFF, 0xFF}));
  EXPECT_EQ(EyeCommand(2, 0, 120)[1], 0xFF);
}

// At rates where a double product would round the other way the counts
// are those of single precision: z of 100.01 Hz gives -119987, the eye
// pulse of 100.5 Hz (5527.9165 us) gives -66334.
TEST_F(Nv3dEmitterTest, CountsAreWorkedOutInSinglePrecision) {
  EmitterTiming at;
  at.refreshHz = 100.01f;
  const auto cmds = TimingCommands(at, nullptr);
  EXPECT_EQ(Bytes(cmds[0].begin() + 24, cmds[0].end()), (Bytes{0x4D, 0x2B, 0xFE, 0xFF}));
  const auto eye = EyeCommand(0, 0, 100.5f);
  EXPECT_EQ(Bytes(eye.begin() + 4, eye.end()), (Bytes{0xE2, 0xFC, 0xFE, 0xFF}));
  EXPECT_FLOAT_EQ(DefaultEyePulse(100.5f), 5527.9165f);
}

TEST_F(Nv3dEmitterTest, ClosedEmitterRefuses) {
  Nv3dEmitter e;
  EXPECT_FALSE(e.InitTiming(EmitterTiming{}));
  EXPECT_EQ(e.lastError, "InitTiming: emitter not open");
  EXPECT_FALSE(e.SetEye(1, 0));
  EXPECT_EQ(e.lastError, "SetEye: emitter not open");
  e.Close();
  e.Close();
  if (EnumerateEmitters().empty()) {
    EXPECT_FALSE(e.Open());
    EXPECT_EQ(e.lastError, "No active-shutter IR emitter found (VID 0955 / PID 0007). Plug the USB transmitter.");
  }
}

// The log file's switch is read once per process: each value is tried in a
// process of its own. Only "0" keeps the lines out of the file; a file above
// 256 KiB moves to ".1" (replacing the older one) and a new file starts. A
// line is written as given, a "%" in it included.
TEST_F(Nv3dEmitterTest, TheLogFileFollowsItsSwitchAndRotates) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [](const char* value) {
    if (value) {
      setenv("QV3D_NV3D_LOG", value, 1);
    } else {
      unsetenv("QV3D_NV3D_LOG");
    }
    const std::string path = EmitterLogPath();
    if (path.empty()) std::_Exit(10);
    const std::string big(262145, 'b');
    WriteWholeFile(path, big);
    WriteWholeFile(path + ".1", "older");
    Nv3dLogWrite("[nv3d] ERROR 100% refused");
    const bool fileOn = !(value && std::string(value) == "0");
    if (!fileOn) std::_Exit(ReadWholeFile(path) == big && ReadWholeFile(path + ".1") == "older" ? 0 : 11);
    if (ReadWholeFile(path + ".1") != big) std::_Exit(12);
    const std::string line = ReadWholeFile(path);
    // "YYYY-MM-DD HH:MM:SS " and the line with its line feed.
    if (line.size() != 20 + 26 || line[4] != '-' || line[10] != ' ' || line[13] != ':' || line[19] != ' ') std::_Exit(13);
    if (line.substr(20) != "[nv3d] ERROR 100% refused\n") std::_Exit(14);
    Nv3dLog("[nv3d] count=%d\n", 3);
    const std::string two = ReadWholeFile(path);
    std::_Exit(two.size() > line.size() && two.substr(two.size() - 15) == "[nv3d] count=3\n" ? 0 : 15);
  };
  for (const char* value : {"0", "00", "1", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(value ? value : "(unset)");
    EXPECT_EXIT(run(value), ::testing::ExitedWithCode(0), "");
  }
}

// A minimal PE image: the MZ and PE headers, one ".data" section holding the
// boot header and the given records.
Bytes DriverImage(const Bytes& records, bool withHeader = true) {
  Bytes b(0x200, 0);
  b[0] = 'M';
  b[1] = 'Z';
  b[60] = 0x80;
  b[0x80] = 'P';
  b[0x81] = 'E';
  b[0x80 + 6] = 1;   // one section
  b[0x80 + 20] = 0;  // no optional header
  const size_t section = 0x80 + 24;
  const char name[8] = {'.', 'd', 'a', 't', 'a', 0, 0, 0};
  std::copy(name, name + 8, b.begin() + section);
  Bytes data;
  if (withHeader) data = {0x11, 0x22, 0xC2, 0x55, 0x09, 0x07, 0x00, 0x00, 0x00, 0x00};
  data.insert(data.end(), records.begin(), records.end());
  const uint32_t offset = 0x200, size = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) {
    b[section + 16 + i] = static_cast<uint8_t>(size >> (8 * i));
    b[section + 20 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST_F(Nv3dEmitterTest, FirmwareFromDriverImage) {
  const Bytes records = {0x00, 0x02, 0x10, 0x00, 0xAB, 0xCD, 0x00, 0x01, 0x20, 0x00, 0xEF, 0x80, 0, 0, 0};
  const auto image = folder_ / "nvstusb.sys";
  const Bytes bytes = DriverImage(records);
  WriteWholeFile(image, std::string(bytes.begin(), bytes.end()));
  std::string error;
  ASSERT_TRUE(ExtractFirmware(image, folder_ / "nvstusb.fw", &error)) << error;
  const std::string fw = ReadWholeFile(folder_ / "nvstusb.fw");
  const Bytes expected = {0x00, 0x01, 0xE6, 0x00, 0x01, 0x00, 0x02, 0x10, 0x00, 0xAB, 0xCD,
                          0x00, 0x01, 0x20, 0x00, 0xEF, 0x00, 0x01, 0xE6, 0x00, 0x00};
  EXPECT_EQ(Bytes(fw.begin(), fw.end()), expected);

  struct Case {
    Bytes image;
    const char* error;
  };
  const std::vector<Case> cases = {
      {Bytes(10, 0), "not a Windows driver image (no MZ header)"},
      {DriverImage(records, false), "no emitter firmware inside this nvstusb.sys"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(FindFirmwareInDriverImage(c.image, &error));
    EXPECT_EQ(error, c.error);
  }
  // A boot image whose first record is the end marker leaves no file behind.
  WriteWholeFile(image, [] {
    const Bytes b = DriverImage({0x80, 0, 0, 0});
    return std::string(b.begin(), b.end());
  }());
  EXPECT_FALSE(ExtractFirmware(image, folder_ / "empty.fw", &error));
  EXPECT_EQ(error, "no firmware records found in " + image.string());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "empty.fw"));
  EXPECT_FALSE(ExtractFirmware(folder_ / "missing.sys", folder_ / "x.fw", &error));
  EXPECT_EQ(error, "cannot read " + (folder_ / "missing.sys").string());
  // A file far larger than any driver file is refused before it is read
  // (sparse here, so it takes no disk).
  const auto huge = folder_ / "huge" / "nvstusb.sys";
  std::filesystem::create_directories(huge.parent_path());
  WriteWholeFile(huge, "MZ");
  std::filesystem::resize_file(huge, (64ull << 20) + 1);
  EXPECT_FALSE(ExtractFirmware(huge, folder_ / "huge.fw", &error));
  EXPECT_EQ(error, "cannot read " + huge.string() + " (larger than 64 MiB, not a driver file)");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "huge.fw"));
}

TEST_F(Nv3dEmitterTest, FirmwarePathPrefersTheOwnersFile) {
  Nv3dEmitter e;
  e.firmwarePath = "/somewhere/own.fw";
  EXPECT_EQ(e.FirmwarePath(), "/somewhere/own.fw");
  e.firmwarePath.clear();
  const std::string data = EmitterDataFolder();
  ASSERT_FALSE(data.empty());
  WriteWholeFile(data + "nvstusb.fw", "x");
  EXPECT_EQ(e.FirmwarePath(), data + "nvstusb.fw");
}

// The upload's road to its firmware file, up to the first write to a device
// (none is open here, so that write is refused).
TEST_F(Nv3dEmitterTest, UploadFindsOrExtractsItsFirmware) {
  const std::string data = EmitterDataFolder();
  ASSERT_FALSE(data.empty());
  Nv3dEmitter e;

  // A driver file without the boot image: its reason is inside the missing-firmware text.
  const Bytes records = {0x00, 0x02, 0x10, 0x00, 0xAB, 0xCD, 0x80, 0, 0, 0};
  const Bytes withoutImage = DriverImage(records, false);
  WriteWholeFile(data + "nvstusb.sys", std::string(withoutImage.begin(), withoutImage.end()));
  EXPECT_FALSE(e.UploadFirmware());
  EXPECT_NE(e.lastError.find("The emitter needs its firmware and it is not on this computer."), std::string::npos)
      << e.lastError;
  EXPECT_NE(e.lastError.find("Then tried to extract it from nvstusb.sys: no emitter firmware inside this nvstusb.sys"),
            std::string::npos)
      << e.lastError;
  EXPECT_FALSE(std::filesystem::exists(data + "nvstusb.fw"));

  // A sound driver file: the firmware is written to the data folder and used.
  const Bytes image = DriverImage(records);
  WriteWholeFile(data + "nvstusb.sys", std::string(image.begin(), image.end()));
  EXPECT_FALSE(e.UploadFirmware());
  EXPECT_EQ(e.lastError, "Fx2VendorWrite: not open");
  const std::string fw = ReadWholeFile(data + "nvstusb.fw");
  EXPECT_EQ(Bytes(fw.begin(), fw.end()), (Bytes{0x00, 0x01, 0xE6, 0x00, 0x01, 0x00, 0x02, 0x10, 0x00, 0xAB, 0xCD,
                                               0x00, 0x01, 0xE6, 0x00, 0x00}));

  // A firmware file shorter than one record header.
  const auto shortFile = folder_ / "short.fw";
  WriteWholeFile(shortFile, std::string("\x00\x01", 2));
  e.firmwarePath = shortFile.string();
  EXPECT_FALSE(e.UploadFirmware());
  EXPECT_EQ(e.lastError, "Firmware file empty or invalid: " + shortFile.string());
}

}  // namespace
}  // namespace lumetra
