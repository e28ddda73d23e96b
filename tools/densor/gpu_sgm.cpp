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
constexpr int kComputeCapabilityMajor = 75;
constexpr int kComputeCapabilityMinor = 76;

}  // namespace

GpuSgm& GpuSgm::Instance() {
  static GpuSgm engine;
  return engine;
}

bool GpuSgm::Init(std::string* reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tried_) {
    tried_ = true;
    auto fail = [&](const char* key, std::string why) {
      status_ = key;
      reason_ = std::move(why);
    };
    void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!driver) {
      fail("nodriver", "no NVIDIA driver (libcuda.so.1)");
    } else {
      auto init = reinterpret_cast<CuInit>(dlsym(driver, "cuInit"));
      auto count = reinterpret_cast<CuDeviceGetCount>(dlsym(driver, "cuDeviceGetCount"));
      auto get = reinterpret_cast<CuDeviceGet>(dlsym(driver, "cuDeviceGet"));
      auto name = reinterpret_cast<CuDeviceGetName>(dlsym(driver, "cuDeviceGetName"));
      auto memory = reinterpret_cast<CuDeviceTotalMem>(dlsym(driver, "cuDeviceTotalMem_v2"));
      auto attribute = reinterpret_cast<CuDeviceGetAttribute>(dlsym(driver, "cuDeviceGetAttribute"));
      int devices = 0, device = 0;
      if (!init || !count || !get || !name || !memory || !attribute) {
        fail("olddriver", "the NVIDIA driver is too old (missing CUDA functions)");
      } else if (init(0) != 0 || count(&devices) != 0 || devices < 1 || get(&device, 0) != 0) {
        fail("nogpu", "no CUDA GPU");
      } else {
        char deviceName[256] = "";
        size_t bytes = 0;
        int major = 0, minor = 0;
        name(deviceName, sizeof deviceName, device);
        memory(&bytes, device);
        attribute(&major, kComputeCapabilityMajor, device);
        attribute(&minor, kComputeCapabilityMinor, device);
        if (major * 10 + minor < 75) {
          fail("oldgpu", std::string(deviceName) + ": compute capability " + std::to_string(major) + "." +
                             std::to_string(minor) + ", at least 7.5 (Turing) is needed");
        } else {
          // The matching kernels are not part of this build: the device is
          // there but cannot be used.
          fail("kernels", "cannot load the SGM kernels");
        }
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
