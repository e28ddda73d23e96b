#include "app/display/nv3d_emitter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/foundation/paths.h"
#include "app/platform/usb_devices.h"
#include "base/atomic_file.h"
#include "base/read_file.h"

namespace lumetra {

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

void PutI32(std::vector<uint8_t>& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string ExecutableFolderText() {
  try {
    std::string folder = PathToUtf8(ExecutableFolder());
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
  } catch (...) {
    return {};
  }
}

constexpr const char* kGuidance =
    "\nThe emitter is on the bus but this program may not open it:\n"
    "  1) Install a udev rule that gives your user access to USB device 0955:0007\n"
    "  2) Unplug and replug the emitter\n"
    "  3) Copy nvstusb.fw into the emitter data folder (or beside the program)\n"
    "  4) Select the layout again";

// The USB port cycle: the bus resets the device, which then enumerates again.
// Its outcome is logged either way (a refusal leaves the wait to the device's
// own re-enumeration); false when refused.
bool CycleUsbPort(UsbDeviceHandle& device) {
  std::string error;
  const bool ok = device.ResetPort(&error);
  Nv3dLog("[nv3d] USB port cycle: reset=%s\n", ok ? "ok" : error.c_str());
  return ok;
}

bool RestartEmitterPort(const std::string& path) {
  std::string error;
  const std::unique_ptr<UsbDeviceHandle> device = UsbDeviceHandle::Open(path, &error);
  if (!device) {
    Nv3dLog("[nv3d] USB port cycle: device not found for path %s (%s)\n", path.c_str(), error.c_str());
    return false;
  }
  return CycleUsbPort(*device);
}

}  // namespace

// ---- commands ----

std::vector<std::vector<uint8_t>> TimingCommands(const EmitterTiming& in, EmitterTiming* resolved) {
  EmitterTiming t = in;
  if (!(t.refreshHz > 1)) t.refreshHz = 120;
  if (!(t.x > 0)) t.x = 4774.25f;
  if (!(t.y > 0)) t.y = 2080;
  if (!(t.w > 0)) t.w = 4568.5f;
  // The counts are worked out in single precision: double products give
  // some rates a count one higher (100.01 Hz: -119986 for z, not -119987).
  if (!(t.z > 0)) t.z = 1000000.0f / t.refreshHz;
  if (resolved) *resolved = t;
  const int32_t cw = static_cast<int32_t>(1.0f - 12.0f * t.w), cx = static_cast<int32_t>(1.0f - 4.0f * t.x);
  const int32_t cy = static_cast<int32_t>(1.0f - 4.0f * t.y), cz = static_cast<int32_t>(1.0f - 12.0f * t.z);
  const int32_t rate4 = static_cast<int32_t>(4.0f * t.refreshHz);
  std::vector<uint8_t> timing = {0x01, 0x00, 0x18, 0x00};
  PutI32(timing, cw);
  PutI32(timing, cx);
  PutI32(timing, cy);
  for (uint8_t b : {0x30, 0x28, 0x24, 0x22, 0x0A, 0x08, 0x05, 0x04}) timing.push_back(b);
  PutI32(timing, cz);
  return {timing,
          {0x01, 0x1C, 0x02, 0x00, 0x02, 0x00},
          {0x01, 0x1E, 0x02, 0x00, static_cast<uint8_t>(rate4 & 0xFF), static_cast<uint8_t>((rate4 >> 8) & 0xFF)},
          {0x01, 0x1B, 0x01, 0x00, 0x07}};
}

float DefaultEyePulse(float refreshHz) { return 1000000.0f / (refreshHz > 1 ? refreshHz : 120.0f) / 1.8f; }

std::array<uint8_t, 8> EyeCommand(int eye, float pulseUs, float refreshHz) {
  const float pulse = pulseUs > 0 ? pulseUs : DefaultEyePulse(refreshHz);
  const uint32_t count = static_cast<uint32_t>(static_cast<int32_t>(1.0f - 12.0f * pulse));
  std::array<uint8_t, 8> cmd = {0xAA, static_cast<uint8_t>(eye == 1 ? 0xFE : 0xFF), 0x00, 0x00};
  for (int i = 0; i < 4; ++i) cmd[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(count >> (8 * i));
  return cmd;
}

// ---- log ----

std::string EmitterDataFolder() {
  try {
    const std::filesystem::path folder = AppDataFolder() / "Nuvora3D";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return PathToUtf8(folder) + "/";
  } catch (...) {
    return {};
  }
}

std::string EmitterLogPath() {
  const std::string folder = EmitterDataFolder();
  return folder.empty() ? std::string() : folder + "nv3d_emitter.log";
}

void Nv3dLogWrite(const std::string& text) {
  std::string line = text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  static std::once_flag once;
  static bool fileOn = false;
  static std::string path;
  std::call_once(once, [] {
    const char* env = std::getenv("QV3D_NV3D_LOG");
    fileOn = !(env && std::string(env) == "0");
    path = EmitterLogPath();
  });
  if (!fileOn || path.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", local.tm_year + 1900u, local.tm_mon + 1u,
                static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
  static std::mutex fileLock;
  std::lock_guard<std::mutex> lock(fileLock);
  std::error_code ec;
  // A size that cannot be read (no file, or a race with another writer) is no
  // reason to rotate.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > 262144) {
    std::filesystem::remove(path + ".1", ec);
    std::filesystem::rename(path, path + ".1", ec);
  }
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << stamp << line;
}

void Nv3dLog(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  Nv3dLogWrite(buffer);
}

// ---- firmware file ----

std::optional<size_t> FindFirmwareInDriverImage(const std::vector<uint8_t>& b, std::string* error) {
  auto fail = [&](const char* text) -> std::optional<size_t> {
    if (error) *error = text;
    return std::nullopt;
  };
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return fail("not a Windows driver image (no MZ header)");
  const size_t h = u32(60);
  if (h + 24 > b.size() || b[h] != 'P' || b[h + 1] != 'E' || b[h + 2] != 0 || b[h + 3] != 0) {
    return fail("not a Windows driver image (no PE header)");
  }
  const uint32_t sections = u16(h + 6), optional = u16(h + 20);
  static constexpr uint8_t kHeader[8] = {0xC2, 0x55, 0x09, 0x07, 0x00, 0x00, 0x00, 0x00};
  for (uint32_t s = 0; s < sections; ++s) {
    const size_t at = h + 24 + optional + 40ull * s;
    if (at + 40 > b.size()) break;
    if (std::string(reinterpret_cast<const char*>(&b[at]), 6) != std::string(".data\0", 6)) continue;
    const size_t size = u32(at + 16), offset = u32(at + 20);
    if (offset + size > b.size()) return fail("no .data section in this nvstusb.sys");
    for (size_t k = 0; size >= 8 && k + 8 <= size; ++k) {
      if (std::equal(kHeader, kHeader + 8, b.begin() + static_cast<long>(offset + k))) return offset + k + 8;
    }
    return fail("no emitter firmware inside this nvstusb.sys");
  }
  return fail("no .data section in this nvstusb.sys");
}

bool ExtractFirmware(const std::filesystem::path& image, const std::filesystem::path& firmware, std::string* error) {
  const std::string imageText = image.string();
  // The driver files that carry the boot image are a few hundred kilobytes;
  // anything far larger is not one and is not read into memory.
  constexpr uint64_t kMaxDriverImageBytes = 64ull << 20;
  std::error_code ec;
  const std::uintmax_t fileSize = std::filesystem::file_size(image, ec);
  if (!ec && fileSize > kMaxDriverImageBytes) {
    *error = "cannot read " + imageText + " (larger than 64 MiB, not a driver file)";
    return false;
  }
  std::string text;
  if (!lumetra::base::ReadFile(image, text, kMaxDriverImageBytes)) {
    *error = "cannot read " + imageText;
    return false;
  }
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  if (bytes.empty()) {
    *error = imageText + " is empty";
    return false;
  }
  const std::optional<size_t> start = FindFirmwareInDriverImage(bytes, error);
  if (!start) return false;
  std::vector<uint8_t> out = {0x00, 0x01, 0xE6, 0x00, 0x01};
  int records = 0;
  for (size_t pos = *start;;) {
    if (pos + 4 > bytes.size()) {
      *error = "truncated firmware record stream in " + imageText;
      return false;
    }
    if (bytes[pos] & 0x80) break;
    const size_t n = static_cast<size_t>(bytes[pos] << 8 | bytes[pos + 1]);
    if (n > 4096 || pos + 4 + n > bytes.size()) {
      *error = "invalid firmware record in " + imageText;
      return false;
    }
    out.insert(out.end(), bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos + 4 + n));
    ++records;
    pos += 4 + n;
  }
  if (records == 0) {
    *error = "no firmware records found in " + imageText;
    return false;
  }
  for (uint8_t b : {0x00, 0x01, 0xE6, 0x00, 0x00}) out.push_back(b);
  // Written whole under a temporary name, moved into place when complete.
  if (!lumetra::base::WriteFileAtomic(
          firmware, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()))) {
    *error = "cannot write " + firmware.string();
    return false;
  }
  Nv3dLog("[nv3d] extracted %d firmware records from %s\n", records, imageText.c_str());
  return true;
}

std::string FindDriverImage() {
  for (const std::string& folder : {ExecutableFolderText(), EmitterDataFolder()}) {
    if (folder.empty()) continue;
    for (const char* name : {"nvstusb.sys", "nvstusb64.sys", "nvstusb32.sys"}) {
      if (FileExists(folder + name)) return folder + name;
    }
  }
  return {};
}

// ---- the emitter ----

Nv3dEmitter::Nv3dEmitter() = default;
Nv3dEmitter::~Nv3dEmitter() { Close(); }

void Nv3dEmitter::Close() {
  device_.reset();
  transport = 0;
  devicePath.clear();
  deviceKey.clear();
  transportName.clear();
}

bool Nv3dEmitter::Open() {
  firmwareUploaded = false;
  const std::vector<EmitterCandidate> list = EnumerateEmitters();
  if (list.empty()) {
    lastError = "No active-shutter IR emitter found (VID 0955 / PID 0007). Plug the USB transmitter.";
    Nv3dLogWrite("[nv3d] ERROR " + lastError);
    return false;
  }
  for (const EmitterCandidate& c : list) {
    if (!c.openable) continue;
    if (OpenDevice(c.path, c.transport)) return true;
    if (firmwareUploaded) return false;
  }
  return OpenDevice(list.front().path, list.front().transport);
}

bool Nv3dEmitter::OpenDevice(const std::string& path, const std::string& candidateTransport) {
  Close();
  devicePath = path;
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string key = MatchEmitterId(lower);
  if (key.empty()) key = EmitterKeyAt(ListUsbDevices(0x0955), path);
  deviceKey = key.empty() ? lower : key;
  unsigned endpoints = 0;
  if (OpenUsb(path, &endpoints)) {
    bool ok = true;
    if (endpoints > 0) {
      Nv3dLog("[nv3d] emitter already running firmware endpoints=%u\n", endpoints);
    } else {
      Nv3dLog("[nv3d] emitter in bootloader (0 endpoints) — loading firmware\n");
      if (!UploadFirmware()) {
        Close();
        ok = false;
      } else {
        firmwareUploaded = true;
        ok = WaitForReenumeration(path);
      }
    }
    if (ok && DiscoverPipes()) {
      transportName = "libusb";
      lastError.clear();
      return true;
    }
    if (ok) Close();
  }
  const std::string usbError = lastError;
  lastError = "Cannot open emitter.\n  USB: " + usbError;
  if (candidateTransport != "libusb" && usbError.find("Firmware uploaded") == std::string::npos &&
      usbError.find("bootloader") == std::string::npos) {
    lastError += kGuidance;
  }
  Nv3dLogWrite("[nv3d] ERROR " + lastError);
  Close();
  return false;
}

bool Nv3dEmitter::OpenUsb(const std::string& path, unsigned* endpoints) {
  std::string error;
  std::unique_ptr<UsbDeviceHandle> handle = UsbDeviceHandle::Open(path, &error);
  if (!handle) {
    lastError = "opening the USB device failed: " + error;
    return false;
  }
  // An interface whose settings cannot be read is no boot loader: firmware
  // is never sent to a device that has not said it lists no endpoint.
  const std::optional<std::vector<UsbEndpointInfo>> listed = handle->InterfaceEndpoints(&error);
  if (!listed) {
    lastError = "reading the USB interface settings failed: " + error;
    return false;
  }
  unsigned count = static_cast<unsigned>(listed->size());
  if (count == 0) {
    const int bulk = handle->ConfigurationBulkEndpoints();
    if (bulk > 0) {
      Nv3dLog("[nv3d] interface bNumEndpoints=0 but config has %u bulk eps — treating as running\n",
              static_cast<unsigned>(bulk));
      count = static_cast<unsigned>(bulk);
    }
  }
  device_ = std::move(handle);
  transport = 1;
  *endpoints = count;
  return true;
}

bool Nv3dEmitter::DiscoverPipes() {
  const std::optional<std::vector<UsbEndpointInfo>> listed =
      device_ ? device_->InterfaceEndpoints(nullptr) : std::nullopt;
  if (!listed) {
    lastError = "USB interface settings unreadable";
    return false;
  }
  commandEndpoint = 0x02;
  eyeEndpoint = 0x01;
  statusEndpoint = 0x84;
  bool eye = false, command = false;
  const std::vector<UsbEndpointInfo>& eps = *listed;
  for (const UsbEndpointInfo& ep : eps) {
    if (!ep.bulk) continue;
    if (ep.address & 0x80) {
      statusEndpoint = ep.address;
    } else if ((ep.address & 0x0F) == 1) {
      eyeEndpoint = ep.address;
      eye = true;
    } else if ((ep.address & 0x0F) == 2) {
      commandEndpoint = ep.address;
      command = true;
    } else if (!command) {
      commandEndpoint = ep.address;
      command = true;
    } else if (!eye) {
      eyeEndpoint = ep.address;
      eye = true;
    }
  }
  if (eye && command) {
    Nv3dLog("[nv3d] USB pipes eyeOut=0x%02X cmdOut=0x%02X statusIn=0x%02X\n", eyeEndpoint, commandEndpoint,
            statusEndpoint);
    return true;
  }
  if (firmwareUploaded && eps.empty()) {
    Nv3dLog("[nv3d] forcing NVIDIA bulk pipes eye=0x01 cmd=0x02 (cached 0-endpoint descriptor)\n");
    eyeEndpoint = 0x01;
    commandEndpoint = 0x02;
    statusEndpoint = 0x81;
    Nv3dLog("[nv3d] USB pipes eyeOut=0x%02X cmdOut=0x%02X statusIn=0x%02X\n", eyeEndpoint, commandEndpoint,
            statusEndpoint);
    return true;
  }
  lastError = "USB bulk OUT endpoints EP1/EP2 not found (endpoints=" + std::to_string(eps.size()) + ")";
  return false;
}

std::string Nv3dEmitter::FirmwarePath() const {
  if (!firmwarePath.empty()) return firmwarePath;
  const std::string beside = ExecutableFolderText() + "nvstusb.fw";
  if (FileExists(beside)) return beside;
  if (FileExists("nvstusb.fw")) return "nvstusb.fw";
  const std::string data = EmitterDataFolder();
  if (!data.empty() && FileExists(data + "nvstusb.fw")) return data + "nvstusb.fw";
  return beside;
}

bool Nv3dEmitter::Fx2VendorRead(uint16_t address, uint8_t* buffer, uint16_t length) {
  if (!device_ || !buffer || length == 0) {
    lastError = "Fx2VendorRead: bad args";
    return false;
  }
  std::string error;
  if (device_->Control(0xC0, 0xA0, address, 0, buffer, length, 2000, &error) == length) return true;
  lastError = "Fx2VendorRead failed addr=0x" + Hex(address) + " " + error;
  return false;
}

bool Nv3dEmitter::Fx2VendorWrite(uint16_t address, const uint8_t* data, uint16_t length) {
  if (!device_) {
    lastError = "Fx2VendorWrite: not open";
    return false;
  }
  std::vector<uint8_t> copy(data, data + length);
  std::string error;
  UsbFailure failure = UsbFailure::None;
  const int n = device_->Control(0x40, 0xA0, address, 0, copy.data(), length, 2000, &error, &failure);
  if (n == length) return true;
  // A core that starts makes the device leave the bus: a write to CPUCS that
  // times out or dies with the device is done. Any other refusal is not, the
  // core held in reset included.
  if (address == 0xE600 && (failure == UsbFailure::Timeout || failure == UsbFailure::DeviceLeft)) return true;
  if (failure == UsbFailure::Timeout) {
    lastError = "Fx2VendorWrite timeout addr=0x" + Hex(address);
  } else {
    lastError = "Fx2VendorWrite failed addr=0x" + Hex(address) + " " + (n >= 0 ? "short transfer" : error);
  }
  return false;
}

bool Nv3dEmitter::UploadFirmware() {
  std::string path = FirmwarePath();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::string extractError = "no nvstusb.sys found on this computer";
    const std::string folder = EmitterDataFolder();
    const std::string target = folder.empty() ? "nvstusb.fw" : folder + "nvstusb.fw";
    const std::string image = FindDriverImage();
    if (!image.empty()) {
      Nv3dLog("[nv3d] no firmware file — extracting from %s\n", image.c_str());
      if (ExtractFirmware(image, target, &extractError)) {
        path = target;
        in.open(path, std::ios::binary);
      }
    }
    if (!in) {
      lastError = "The emitter needs its firmware and it is not on this computer.\n  Looked for: nvstusb.fw beside the program, in " + folder + "\n  Then tried to extract it from nvstusb.sys: " + extractError +
                  "\n  The firmware belongs to NVIDIA and is not distributed with\n  Lumetra. Copy nvstusb.fw, or an NVIDIA driver file nvstusb.sys, into " + folder + "\n  and select this mode again.";
      Nv3dLogWrite("[nv3d] ERROR " + lastError);
      return false;
    }
  }
  uint8_t header[4];
  if (!in.read(reinterpret_cast<char*>(header), 4)) {
    lastError = "Firmware file empty or invalid: " + path;
    return false;
  }
  int records = 0;
  std::vector<uint8_t> data;
  for (;;) {
    const uint16_t n = static_cast<uint16_t>(header[0] << 8 | header[1]);
    const uint16_t address = static_cast<uint16_t>(header[2] << 8 | header[3]);
    if (n > 4096) {
      lastError = "Firmware record length too large in " + path;
      return false;
    }
    data.resize(n);
    if (n > 0 && !in.read(reinterpret_cast<char*>(data.data()), n)) {
      lastError = "Unexpected EOF reading firmware " + path;
      return false;
    }
    if (address == 0xE600) {
      const uint8_t value = n > 0 ? data[0] : 0;
      if (value == 0) {
        uint8_t ram[3];
        if (Fx2VendorRead(0, ram, 3)) {
          Nv3dLog("[nv3d] RAM@0 verify %02X %02X %02X (expect 02 xx xx LJMP)\n", ram[0], ram[1], ram[2]);
        }
      }
      Nv3dLog("[nv3d] FX2 CPUCS=%u\n", value);
      if (!Fx2VendorWrite(0xE600, data.data(), n)) {
        if (value != 0) return false;
        Nv3dLog("[nv3d] CPUCS leave-reset: %s (ok if device drops)\n", lastError.c_str());
        lastError.clear();
        ++records;
        break;
      }
      ++records;
    } else {
      if (!Fx2VendorWrite(address, data.data(), n)) return false;
      ++records;
    }
    if (!in.read(reinterpret_cast<char*>(header), 4)) break;
  }
  Nv3dLog("[nv3d] uploaded %d firmware records — closing handle for renumeration\n", records);
  const std::string remembered = devicePath;
  // The reset needs the open handle: it is cycled before the handle closes.
  const bool reset = device_ && CycleUsbPort(*device_);
  Close();
  SleepMs(500);
  if (!remembered.empty() && !reset) {
    Nv3dLog("[nv3d] USB port cycle skipped — relying on the device's own re-enumeration\n");
  }
  SleepMs(250);
  return true;
}

bool Nv3dEmitter::WaitForReenumeration(const std::string& bootPath) {
  Close();
  Nv3dLog("[nv3d] waiting for emitter re-enumeration after firmware...\n");
  SleepMs(250);
  for (int i = 1; i <= 12; ++i) {
    std::string error;
    if (!UsbDeviceHandle::Open(bootPath, &error)) {
      Nv3dLog("[nv3d] bootloader path gone after %d ms\n", 250 * i);
      break;
    }
    SleepMs(250);
  }
  SleepMs(250);
  unsigned lastEndpoints = 0;
  for (int a = 0; a < 12; ++a) {
    const std::vector<EmitterCandidate> list = EnumerateEmitters();
    int openable = 0;
    for (const EmitterCandidate& c : list) {
      unsigned endpoints = 0;
      if (c.path.empty() || !OpenUsb(c.path, &endpoints)) continue;
      lastEndpoints = endpoints;
      if (c.openable || endpoints > 0) ++openable;
      if (a == 0 || endpoints > 0 || (a + 1) % 10 == 0) {
        Nv3dLog("[nv3d] probe endpoints=%u openableHint=%d\n  %s\n", endpoints, c.openable ? 1 : 0, c.path.c_str());
      }
      if (endpoints > 0) {
        devicePath = c.path;
        deviceKey = c.key;
        transportName = "libusb";
        Nv3dLog("[nv3d] reopened after firmware endpoints=%u (attempt %d)\n", endpoints, a);
        lastError.clear();
        return true;
      }
      Close();
    }
    if (a == 0 || (a + 1) % 10 == 0) {
      Nv3dLog("[nv3d] reopen attempt %d/12 present=%d openable=%d lastEp=%u\n", a + 1, static_cast<int>(list.size()),
              openable, lastEndpoints);
    }
    if (a == 5) {
      Nv3dLog("[nv3d] mid-wait USB port cycle (still 0 endpoints)...\n");
      const auto real = std::find_if(list.begin(), list.end(), [](const EmitterCandidate& c) { return !c.path.empty(); });
      if (real != list.end()) RestartEmitterPort(real->path);
      SleepMs(250);
    }
    SleepMs(250);
  }
  lastError =
      "Firmware uploaded (RAM OK) but the emitter never came back with its endpoints\n"
      "  (still 0 bulk endpoints).\n"
      "  Unplug the IR emitter for 10s and plug it back in (LED red), then\n"
      "  select the layout again - a physical port cycle always works.\n"
      "  Prefer a rear USB 2.0 port (not a hub / front panel).\n"
      "  Success looks like: reopened after firmware endpoints=N, solid GREEN LED.";
  Nv3dLogWrite("[nv3d] ERROR " + lastError);
  return false;
}

bool Nv3dEmitter::WritePipe(uint8_t endpoint, const uint8_t* data, int length) {
  // The transfer takes a writable buffer; the commands are short enough for the stack.
  std::array<uint8_t, 64> copy{};
  if (length < 0 || length > static_cast<int>(copy.size())) {
    lastError = "USB bulk write failed ep=0x" + Hex(endpoint) + " command of " + std::to_string(length) + " bytes";
    return false;
  }
  std::copy(data, data + length, copy.begin());
  std::string error;
  if (device_ && device_->Bulk(endpoint, copy.data(), length, 1000, &error) == length) return true;
  lastError = "USB bulk write failed ep=0x" + Hex(endpoint) + " " + error;
  return false;
}

bool Nv3dEmitter::InitTiming(const EmitterTiming& timing) {
  if (!IsOpen()) {
    lastError = "InitTiming: emitter not open";
    return false;
  }
  EmitterTiming t;
  const auto commands = TimingCommands(timing, &t);
  refreshHz = t.refreshHz;
  w = t.w;
  x = t.x;
  y = t.y;
  Nv3dLog("[nv3d] InitTiming resolved us: w=%.2f x=%.2f y=%.2f z=%.2f (Hz=%.3f)\n", t.w, t.x, t.y, t.z, t.refreshHz);
  for (const auto& cmd : commands) {
    if (!WritePipe(commandEndpoint, cmd.data(), static_cast<int>(cmd.size()))) return false;
  }
  return true;
}

bool Nv3dEmitter::SetEye(int eye, float pulseUs) {
  if (!IsOpen()) {
    lastError = "SetEye: emitter not open";
    return false;
  }
  eyePulseUs = pulseUs > 0 ? pulseUs : DefaultEyePulse(refreshHz);
  const std::array<uint8_t, 8> cmd = EyeCommand(eye, eyePulseUs, refreshHz);
  if (!WritePipe(eyeEndpoint, cmd.data(), static_cast<int>(cmd.size()))) return false;
  currentEye = eye;
  return true;
}

}  // namespace lumetra
