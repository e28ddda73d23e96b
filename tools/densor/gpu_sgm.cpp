#include "tools/densor/gpu_sgm.h"

#include <dlfcn.h>

#include <cstdio>

namespace lumetra::dense {

namespace {

// The few driver entry points the probe needs, by their documented signatures.
using CuInit = int (*)(unsigned);
using CuDeviceGetCount = int (*)(int*);
using CuDeviceGet = int (*)(int*, int);
using CuDeviceGetName = int (*)(char*, int, int);
using CuDeviceTotalMem = int (*)(size_t*, int);
using CuDeviceGetAttribute = int (*)(int*, int, int);
constexpr int kComputeCapabilityMajor = 75;  // CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MAJOR
constexpr int kComputeCapabilityMinor = 76;

}  // namespace

std::vector<CudaDeviceInfo> ListCudaDevices(std::string* reason, std::string* status) {
  std::vector<CudaDeviceInfo> devices;
  auto fail = [&](const char* key, const char* why) {
    if (status) *status = key;
    if (reason) *reason = why;
    return std::vector<CudaDeviceInfo>();
  };
  void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!driver) return fail("nodriver", "no NVIDIA driver (libcuda.so.1)");
  auto init = reinterpret_cast<CuInit>(dlsym(driver, "cuInit"));
  auto count = reinterpret_cast<CuDeviceGetCount>(dlsym(driver, "cuDeviceGetCount"));
  auto get = reinterpret_cast<CuDeviceGet>(dlsym(driver, "cuDeviceGet"));
  auto name = reinterpret_cast<CuDeviceGetName>(dlsym(driver, "cuDeviceGetName"));
  auto memory = reinterpret_cast<CuDeviceTotalMem>(dlsym(driver, "cuDeviceTotalMem_v2"));
  auto attribute = reinterpret_cast<CuDeviceGetAttribute>(dlsym(driver, "cuDeviceGetAttribute"));
  if (!init || !count || !get || !name || !memory || !attribute) {
    return fail("olddriver", "the NVIDIA driver is too old (missing CUDA functions)");
  }
  int n = 0;
  if (init(0) != 0 || count(&n) != 0 || n < 1) return fail("nogpu", "no CUDA GPU");
  for (int i = 0; i < n; ++i) {
    int device = 0;
    if (get(&device, i) != 0) continue;
    CudaDeviceInfo info;
    info.ordinal = i;
    char deviceName[256] = "";
    if (name(deviceName, sizeof deviceName, device) == 0) info.name = deviceName;
    memory(&info.bytes, device);
    attribute(&info.major, kComputeCapabilityMajor, device);
    attribute(&info.minor, kComputeCapabilityMinor, device);
    devices.push_back(std::move(info));
  }
  if (devices.empty()) return fail("nogpu", "no CUDA GPU");
  return devices;
}

GpuSgm& GpuSgm::Instance() {
  static GpuSgm engine;
  return engine;
}

bool GpuSgm::Init(std::string* reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tried_) {
    tried_ = true;
    std::string why, key;
    const std::vector<CudaDeviceInfo> devices = ListCudaDevices(&why, &key);
    if (devices.empty()) {
      status_ = key;
      reason_ = why;
    } else {
      const CudaDeviceInfo& d = devices.front();
      if (d.major * 10 + d.minor < 75) {
        status_ = "oldgpu";
        reason_ = d.name + ": compute capability " + std::to_string(d.major) + "." + std::to_string(d.minor) +
                  ", at least 7.5 (Turing) is needed";
      } else {
        // The matching kernels are not part of this build: the device is
        // there but cannot be used.
        status_ = "kernels";
        reason_ = "cannot load the SGM kernels";
      }
    }
  }
  if (reason) *reason = reason_;
  return ok_;
}

std::string GpuSgm::DeviceLabel() {
  Init();
  std::lock_guard<std::mutex> lock(mutex_);
  return ok_ ? label_ : std::string();
}

std::string GpuSgm::StatusKey() {
  Init();
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

}  // namespace lumetra::dense
