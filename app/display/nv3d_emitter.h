#pragma once
// The NVIDIA 3D Vision IR emitter (USB 0955:0007), driven directly over
// libusb: found among the USB devices, given its firmware when it still runs
// its boot loader (an EZ-USB FX2: records written to RAM with vendor request
// 0xA0, the core held in reset through CPUCS at 0xE600), then programmed with
// the refresh timing and told after every flip which eye is shown.
//
// One thread uses an emitter at a time (the frame-sequential panel's present
// thread while opening and timing, its eye-command thread in between). The
// firmware belongs to NVIDIA and is not shipped: it is read from "nvstusb.fw"
// or extracted from the driver file "nvstusb.sys" found on the computer.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/display/nv3d_emitter_list.h"

class UsbDeviceHandle;

namespace lumetra {

struct EmitterTiming {
  float refreshHz = 0, x = 0, y = 0, z = 0, w = 0;  // microseconds; 0 or less: the defaults
};

// The commands of InitTiming in sending order (timing, write 0x1C, rate,
// write 0x1B), with the timing resolved; resolved receives the values used.
std::vector<std::vector<uint8_t>> TimingCommands(const EmitterTiming& timing, EmitterTiming* resolved);
// The eye command: AA, FE (eye 1) or FF, 00, 00, the pulse count (pulse in
// microseconds; 0 or less: DefaultEyePulse). Built on the stack: it is sent
// after every flip.
std::array<uint8_t, 8> EyeCommand(int eye, float pulseUs, float refreshHz);
// A refresh period / 1.8, in microseconds (120 Hz for a rate not above 1).
float DefaultEyePulse(float refreshHz);

class Nv3dEmitter {
 public:
  Nv3dEmitter();
  ~Nv3dEmitter();
  Nv3dEmitter(const Nv3dEmitter&) = delete;
  Nv3dEmitter& operator=(const Nv3dEmitter&) = delete;

  bool Open();
  void Close();
  bool OpenDevice(const std::string& path, const std::string& candidateTransport);
  bool OpenUsb(const std::string& path, unsigned* endpoints);
  bool DiscoverPipes();

  bool UploadFirmware();
  bool WaitForReenumeration(const std::string& bootPath);
  std::string FirmwarePath() const;
  bool Fx2VendorRead(uint16_t address, uint8_t* buffer, uint16_t length);
  bool Fx2VendorWrite(uint16_t address, const uint8_t* data, uint16_t length);

  bool InitTiming(const EmitterTiming& timing);
  bool SetEye(int eye, float pulseUs);
  bool WritePipe(uint8_t endpoint, const uint8_t* data, int length);

  bool IsOpen() const { return transport == 1 && device_ != nullptr; }

  int32_t transport = 0;  // 0 closed, 1 libusb
  uint8_t commandEndpoint = 0x02, eyeEndpoint = 0x01, statusEndpoint = 0x84;
  float refreshHz = 120, eyePulseUs = 0, y = 2080, w = 4568.5f, x = 4774.25f;
  bool firmwareUploaded = false;
  std::string devicePath, deviceKey, transportName;
  int32_t currentEye = 0;
  std::string lastError;
  std::string firmwarePath;

 private:
  std::unique_ptr<UsbDeviceHandle> device_;
};

// The emitter's log: standard output, and unless QV3D_NV3D_LOG is "0" the file
// "nv3d_emitter.log" in the emitter data folder, rotated at 256 KiB.
void Nv3dLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Nv3dLogWrite(const std::string& line);
// The per-user folder of the emitter's log and firmware, with a trailing
// separator (created when missing); "" when there is no per-user folder.
std::string EmitterDataFolder();
std::string EmitterLogPath();

// Firmware from the driver file: the offset of the first boot record, or none
// with the reason.
std::optional<size_t> FindFirmwareInDriverImage(const std::vector<uint8_t>& bytes, std::string* error);
bool ExtractFirmware(const std::filesystem::path& image, const std::filesystem::path& firmware, std::string* error);
// "nvstusb.sys", "nvstusb64.sys", "nvstusb32.sys" beside the program or in the
// emitter data folder; "" when none.
std::string FindDriverImage();

}  // namespace lumetra
