#include "tools/densor/matching/patchmatch_engine.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <tuple>
#include <type_traits>

#include "tools/densor/kernel_images.h"

namespace lumetra::dense {

using CuResult = int;
struct PmDriverObject;
using CuHandle = PmDriverObject*;
using CuPointer = unsigned long long;

namespace {

constexpr CuResult kNoBinaryForGpu = 209;
constexpr int kComputeCapabilityMajor = 75;
constexpr int kComputeCapabilityMinor = 76;

// One block of device memory that only grows.
struct PmDeviceBuffer {
  CuPointer pointer = 0;  // first member: launches take its address
  size_t capacity = 0;
};

}  // namespace

// The driver binding of a usable engine, in the order it is bound.
struct PatchMatchGpu::Binding {
  void* library = nullptr;
  CuResult (*cuInit)(unsigned) = nullptr;
  CuResult (*cuDeviceGetCount)(int*) = nullptr;
  CuResult (*cuDeviceGet)(int*, int) = nullptr;
  CuResult (*cuDeviceGetAttribute)(int*, int, int) = nullptr;
  CuResult (*cuDevicePrimaryCtxRetain)(CuHandle*, int) = nullptr;
  CuResult (*cuCtxSetCurrent)(CuHandle) = nullptr;
  CuResult (*cuCtxSynchronize)() = nullptr;
  CuResult (*cuModuleLoadData)(CuHandle*, const void*) = nullptr;
  CuResult (*cuModuleGetFunction)(CuHandle*, CuHandle, const char*) = nullptr;
  CuResult (*cuMemAlloc)(CuPointer*, size_t) = nullptr;
  CuResult (*cuMemFree)(CuPointer) = nullptr;
  CuResult (*cuMemcpyHtoD)(CuPointer, const void*, size_t) = nullptr;
  CuResult (*cuMemcpyDtoH)(void*, CuPointer, size_t) = nullptr;
  CuResult (*cuLaunchKernel)(CuHandle, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, CuHandle,
                             void**, void**) = nullptr;
  CuResult (*cuGetErrorName)(CuResult, const char**) = nullptr;
  int device = 0;
  CuHandle context = nullptr, module = nullptr;
  CuHandle kernels[kPmKernelCount] = {};
  // Grey levels, views, source depths, hypotheses, costs, output depths, support counts.
  PmDeviceBuffer grey, views, depths, hypotheses, costs, outDepth, outSupport;

  std::string Error(const std::string& what, CuResult code) const {
    const char* name = nullptr;
    if (cuGetErrorName) cuGetErrorName(code, &name);
    return CudaErrorText(what, code, name);
  }
};

std::string CudaErrorText(const std::string& what, int code, const char* name) {
  if (name && *name) return what + ": " + name;
  return what + ": CUDA error " + std::to_string(code);
}

PatchMatchGpu::PatchMatchGpu() = default;
PatchMatchGpu::~PatchMatchGpu() = default;

PatchMatchGpu& PatchMatchGpu::Instance() {
  static PatchMatchGpu* engine = new PatchMatchGpu();  // the card's state lives until the process ends
  return *engine;
}

bool PatchMatchGpu::Init(std::string* message) {
  std::lock_guard<std::mutex> lock(initMutex_);
  if (!tried_) {
    tried_ = true;
    auto binding = std::make_unique<Binding>();
    Binding& b = *binding;
    auto setUp = [&]() -> std::string {
      b.library = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
      if (!b.library) return "no NVIDIA driver (libcuda.so.1)";
      bool bound = true;
      auto bind = [&](auto& fn, const char* symbol) {
        if (!bound) return;
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(b.library, symbol));
        bound = fn != nullptr;
      };
      bind(b.cuInit, "cuInit");
      bind(b.cuDeviceGetCount, "cuDeviceGetCount");
      bind(b.cuDeviceGet, "cuDeviceGet");
      bind(b.cuDeviceGetAttribute, "cuDeviceGetAttribute");
      bind(b.cuDevicePrimaryCtxRetain, "cuDevicePrimaryCtxRetain");
      bind(b.cuCtxSetCurrent, "cuCtxSetCurrent");
      bind(b.cuCtxSynchronize, "cuCtxSynchronize");
      bind(b.cuModuleLoadData, "cuModuleLoadData");
      bind(b.cuModuleGetFunction, "cuModuleGetFunction");
      bind(b.cuMemAlloc, "cuMemAlloc_v2");
      bind(b.cuMemFree, "cuMemFree_v2");
      bind(b.cuMemcpyHtoD, "cuMemcpyHtoD_v2");
      bind(b.cuMemcpyDtoH, "cuMemcpyDtoH_v2");
      bind(b.cuLaunchKernel, "cuLaunchKernel");
      bind(b.cuGetErrorName, "cuGetErrorName");
      if (!bound) return "the NVIDIA driver is too old (missing CUDA functions)";
      int count = 0;
      if (b.cuInit(0) != 0 || b.cuDeviceGetCount(&count) != 0 || count < 1 || b.cuDeviceGet(&b.device, 0) != 0) {
        return "no CUDA GPU";
      }
      int major = 0, minor = 0;
      b.cuDeviceGetAttribute(&major, kComputeCapabilityMajor, b.device);
      b.cuDeviceGetAttribute(&minor, kComputeCapabilityMinor, b.device);
      const int cc = major * 10 + minor;
      if (cc < 75) return "compute capability below 7.5";
      if (b.cuDevicePrimaryCtxRetain(&b.context, b.device) != 0 || b.cuCtxSetCurrent(b.context) != 0) {
        return "cannot create the CUDA context";
      }
      const SgmModuleImage* image = ChooseSgmModuleImage(cc, PatchMatchModuleImages());
      const CuResult code = image ? b.cuModuleLoadData(&b.module, image->image) : kNoBinaryForGpu;
      if (code != 0) return b.Error("cannot load the PatchMatch kernels", code);
      for (int k = 0; k < kPmKernelCount; ++k) {
        if (b.cuModuleGetFunction(&b.kernels[k], b.module, kPmKernelNames[k]) != 0) {
          return "a PatchMatch kernel is missing";
        }
      }
      return {};
    };
    message_ = setUp();
    // After a failure the driver stays loaded; the engine keeps no binding.
    if (message_.empty()) binding_ = std::move(binding);
  }
  if (message) *message = message_;
  return binding_ != nullptr;
}

namespace {

// Grows a buffer to hold max(bytes, 16); on failure it is left empty.
bool EnsureDeviceBuffer(const PatchMatchGpu::Binding& b, PmDeviceBuffer& buffer, size_t bytes, std::string& message) {
  bytes = std::max<size_t>(bytes, 16);
  if (buffer.capacity >= bytes) return true;
  if (buffer.pointer) b.cuMemFree(buffer.pointer);
  buffer = PmDeviceBuffer();
  CuPointer pointer = 0;
  const CuResult code = b.cuMemAlloc(&pointer, bytes);
  if (code != 0) {
    message = b.Error("cuMemAlloc", code);
    return false;
  }
  buffer.pointer = pointer;
  buffer.capacity = bytes;
  return true;
}

unsigned CeilDiv(size_t a, size_t b) { return static_cast<unsigned>((a + b - 1) / b); }

}  // namespace

bool PatchMatchGpu::Run(const std::vector<PmCamera>& views, const std::vector<PmImage>& images, float depthMin,
                        float depthMax, const PmPassOptions& pass, bool geometric, const std::vector<float>* initial,
                        PmResult& result, std::string* message) {
  std::string why;
  if (!Init(&why)) {
    if (message) *message = why;
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(runMutex_);
  auto fail = [&](const std::string& text) {
    if (message) *message = text;
    return false;
  };
  if (views.size() < 2 || views.size() > 13 || images.size() != views.size()) {
    return fail("PatchMatch: 1 to 12 source views");
  }
  Binding& b = *binding_;
  if (b.cuCtxSetCurrent(b.context) != 0) return fail("cannot make the CUDA context current");
  PmUpload up;
  if (!PreparePmRun(views, images, depthMin, depthMax, pass, geometric, initial, up, &why)) return fail(why);
  const int W = up.params.width, H = up.params.height;
  const size_t area = up.area;
  if (!EnsureDeviceBuffer(b, b.grey, 4 * up.grey.size(), why) ||
      !EnsureDeviceBuffer(b, b.views, sizeof(PmCamera) * up.views.size(), why) ||
      !EnsureDeviceBuffer(b, b.depths, 4 * up.depths.size(), why) ||
      !EnsureDeviceBuffer(b, b.hypotheses, 16 * area, why) || !EnsureDeviceBuffer(b, b.costs, 4 * area, why) ||
      !EnsureDeviceBuffer(b, b.outDepth, 4 * area, why) || !EnsureDeviceBuffer(b, b.outSupport, area, why)) {
    return fail(why);
  }
  auto upload = [&](const PmDeviceBuffer& to, const void* from, size_t bytes) {
    const CuResult code = b.cuMemcpyHtoD(to.pointer, from, bytes);
    if (code != 0) why = b.Error("cuMemcpyHtoD", code);
    return code == 0;
  };
  if (!upload(b.grey, up.grey.data(), 4 * up.grey.size()) ||
      !upload(b.views, up.views.data(), sizeof(PmCamera) * up.views.size()) ||
      !upload(b.depths, up.depths.data(), 4 * up.depths.size()) ||
      (up.initialFlag && !upload(b.hypotheses, initial->data(), 16 * area))) {
    return fail(why);
  }

  PmParams p = up.params;
  int initialFlag = up.initialFlag;
  float maxCost = up.maxCost, supportCost = up.supportCost;
  void* initArgs[] = {&b.grey, &b.views, &b.depths, &b.hypotheses, &b.costs, &p, &initialFlag};
  void* iterateArgs[] = {&b.grey, &b.views, &b.depths, &b.hypotheses, &b.costs, &p};
  void* finishArgs[] = {&b.grey,     &b.views,      &b.depths, &b.hypotheses, &b.costs,
                        &b.outDepth, &b.outSupport, &p,        &maxCost,      &supportCost};
  static_assert(std::size(initArgs) == size_t(KernelArity(kPmKernelArguments[0])), "pm_init arguments");
  static_assert(std::size(iterateArgs) == size_t(KernelArity(kPmKernelArguments[1])), "pm_iterate arguments");
  static_assert(std::size(finishArgs) == size_t(KernelArity(kPmKernelArguments[2])), "pm_finish arguments");
  // Bands of at most 128 rows keep each launch short on a card that also
  // drives a display.
  auto launch = [&](int kernel, unsigned gx, unsigned rows, void** args) {
    return b.cuLaunchKernel(b.kernels[kernel], gx, rows, 1, kPmBlockThreads, 1, 1, 0, nullptr, args, nullptr);
  };
  const unsigned fullGrid = CeilDiv(W, kPmBlockThreads), halfGrid = CeilDiv(CeilDiv(W, 2), kPmBlockThreads);
  for (int row0 = 0; row0 < H; row0 += kPmBandRows) {
    p.row0 = row0;
    const CuResult code = launch(0, fullGrid, std::min(kPmBandRows, H - row0), initArgs);
    if (code != 0) return fail(b.Error("pm_init", code));
  }
  for (int it = 0; it < up.iterations; ++it) {
    for (int parity = 0; parity < 2; ++parity) {
      p.iteration = up.firstIteration + it;
      p.parity = parity;
      for (int row0 = 0; row0 < H; row0 += kPmBandRows) {
        p.row0 = row0;
        CuResult code = launch(1, halfGrid, std::min(kPmBandRows, H - row0), iterateArgs);
        if (code == 0) code = b.cuCtxSynchronize();
        if (code != 0) return fail(b.Error("pm_iterate", code));
      }
    }
  }
  for (int row0 = 0; row0 < H; row0 += kPmBandRows) {
    p.row0 = row0;
    const CuResult code = launch(2, fullGrid, std::min(kPmBandRows, H - row0), finishArgs);
    if (code != 0) return fail(b.Error("pm_finish", code));
  }
  if (const CuResult code = b.cuCtxSynchronize(); code != 0) return fail(b.Error("PatchMatch kernels", code));

  std::vector<float> depth(area), hypotheses(4 * area);
  std::vector<uint8_t> support(area);
  for (auto [to, from, bytes] : {std::tuple<void*, CuPointer, size_t>{depth.data(), b.outDepth.pointer, 4 * area},
                                 {support.data(), b.outSupport.pointer, area},
                                 {hypotheses.data(), b.hypotheses.pointer, 16 * area}}) {
    if (const CuResult code = b.cuMemcpyDtoH(to, from, bytes); code != 0) return fail(b.Error("cuMemcpyDtoH", code));
  }
  result.depth = std::move(depth);
  result.supportCount = std::move(support);
  SplitPmHypotheses(hypotheses, result);
  result.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return true;
}

}  // namespace lumetra::dense
