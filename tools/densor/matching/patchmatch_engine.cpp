#include "tools/densor/matching/patchmatch_engine.h"

#include <dlfcn.h>

namespace lumetra::dense {

namespace {

using CuResult = int;
constexpr CuResult kNoBinaryForGpu = 209;
constexpr int kComputeCapabilityMajor = 75;
constexpr int kComputeCapabilityMinor = 76;

// The driver entry points the engine binds, in this order.
constexpr const char* kEntryPoints[15] = {
    "cuInit",           "cuDeviceGetCount",  "cuDeviceGet",     "cuDeviceGetAttribute", "cuDevicePrimaryCtxRetain",
    "cuCtxSetCurrent",  "cuCtxSynchronize",  "cuModuleLoadData", "cuModuleGetFunction", "cuMemAlloc_v2",
    "cuMemFree_v2",     "cuMemcpyHtoD_v2",   "cuMemcpyDtoH_v2", "cuLaunchKernel",       "cuGetErrorName"};

struct KernelImage {
  int architecture;
  const void* image;
  size_t size;
};

}  // namespace

std::string CudaErrorText(const std::string& what, int code, const char* name) {
  if (name && *name) return what + ": " + name;
  return what + ": CUDA error " + std::to_string(code);
}

PatchMatchGpu& PatchMatchGpu::Instance() {
  static PatchMatchGpu engine;
  return engine;
}

bool PatchMatchGpu::Init(std::string* message) {
  std::lock_guard<std::mutex> lock(initMutex_);
  if (!tried_) {
    tried_ = true;
    void* entries[15] = {};
    void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!driver) {
      message_ = "no NVIDIA driver (libcuda.so.1)";
    } else {
      bool all = true;
      for (int i = 0; i < 15; ++i) all = (entries[i] = dlsym(driver, kEntryPoints[i])) != nullptr && all;
      using Init0 = CuResult (*)(unsigned);
      using Count = CuResult (*)(int*);
      using Get = CuResult (*)(int*, int);
      using Attribute = CuResult (*)(int*, int, int);
      using ErrorName = CuResult (*)(CuResult, const char**);
      int devices = 0, device = 0, major = 0, minor = 0;
      if (!all) {
        message_ = "the NVIDIA driver is too old (missing CUDA functions)";
      } else if (reinterpret_cast<Init0>(entries[0])(0) != 0 || reinterpret_cast<Count>(entries[1])(&devices) != 0 ||
                 devices < 1 || reinterpret_cast<Get>(entries[2])(&device, 0) != 0) {
        message_ = "no CUDA GPU";
      } else {
        auto attribute = reinterpret_cast<Attribute>(entries[3]);
        attribute(&major, kComputeCapabilityMajor, device);
        attribute(&minor, kComputeCapabilityMinor, device);
        const int cc = major * 10 + minor;
        if (cc < 75) {
          message_ = "compute capability below 7.5";
        } else {
          // The table of precompiled kernel images of this build: none is
          // embedded, so no entry qualifies and the module cannot be loaded.
          const std::vector<KernelImage> table;
          const KernelImage* chosen = nullptr;
          for (const KernelImage& k : table) {
            if (k.architecture > 0 && k.architecture / 10 == major && k.architecture <= cc &&
                (!chosen || k.architecture > chosen->architecture)) {
              chosen = &k;
            }
          }
          const char* name = nullptr;
          reinterpret_cast<ErrorName>(entries[14])(kNoBinaryForGpu, &name);
          if (!chosen) message_ = CudaErrorText("cannot load the PatchMatch kernels", kNoBinaryForGpu, name);
        }
      }
      // The driver stays loaded; the engine keeps no binding after a failure.
    }
    bound_ = message_.empty();
  }
  if (message) *message = message_;
  return bound_;
}

bool PatchMatchGpu::Run(const std::vector<PmCamera>& views, const std::vector<PmImage>& images, float depthMin,
                        float depthMax, const PmPassOptions& pass, bool geometric, const std::vector<float>* initial,
                        PmResult& result, std::string* message) {
  std::string why;
  if (!Init(&why)) {
    if (message) *message = why;
    return false;
  }
  std::lock_guard<std::mutex> lock(runMutex_);
  (void)views, (void)images, (void)depthMin, (void)depthMax, (void)pass, (void)geometric, (void)initial,
      (void)result;
  if (message) *message = "cannot load the PatchMatch kernels";
  return false;
}

}  // namespace lumetra::dense
