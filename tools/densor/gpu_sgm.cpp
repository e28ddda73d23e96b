/*
 * Runs semi-global matching on an NVIDIA card through a driver library opened at run time, so no
 * CUDA library is needed at link time. Init binds the driver and loads the kernels once per
 * process; its outcome, good or bad, is kept in the status, the reason and the context. A run
 * takes the card's lock, makes the context current, plans strips of rows to fit the memory,
 * reserves buffers, queues uploads and kernels on one stream, and downloads the disparities at the
 * end. Buffers outlive the runs and are shared by both kinds of matching, which is why one run at
 * a time holds the card.
 */
#include "tools/densor/gpu_sgm.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "tools/densor/matching/sgm_gpu_plan.h"

namespace lumetra::dense {

// The driver's types as its interface declares them.
using CuDevice = int;
using CuPointer = unsigned long long;
// Left undefined on purpose: contexts, modules, functions and streams are handled as opaque
// pointers that are passed back to the driver.
struct CudaDriverObject;
using CuHandle = CudaDriverObject*;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kComputeCapabilityMajor = 75;  // CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MAJOR
constexpr int kComputeCapabilityMinor = 76;
constexpr int kNoBinaryForGpu = 209;         // CUDA_ERROR_NO_BINARY_FOR_GPU
// The limit itself is accepted: 1,572,864,000 bytes pass, while one byte less is refused and
// reported as 1499 MB.
constexpr size_t kSgmMinimumMemory = 1'572'864'000;  // 1500 MiB

}  // namespace

// The driver binding and the device state of a usable engine.
struct GpuSgmContext {
  // Init fills the library handle and the function pointers below before anything else, and gives
  // up if one is missing. Code that runs with a published context can therefore call them without
  // a null test.
  void* library = nullptr;
  int (*cuInit)(unsigned) = nullptr;
  int (*cuDeviceGetCount)(int*) = nullptr;
  int (*cuDeviceGet)(CuDevice*, int) = nullptr;
  int (*cuDeviceGetName)(char*, int, CuDevice) = nullptr;
  int (*cuDeviceGetAttribute)(int*, int, CuDevice) = nullptr;
  int (*cuDeviceTotalMem)(size_t*, CuDevice) = nullptr;
  int (*cuDevicePrimaryCtxRetain)(CuHandle*, CuDevice) = nullptr;
  int (*cuCtxSetCurrent)(CuHandle) = nullptr;
  int (*cuCtxSynchronize)() = nullptr;
  int (*cuModuleLoadData)(CuHandle*, const void*) = nullptr;
  int (*cuModuleGetFunction)(CuHandle*, CuHandle, const char*) = nullptr;
  int (*cuMemAlloc)(CuPointer*, size_t) = nullptr;
  int (*cuMemFree)(CuPointer) = nullptr;
  int (*cuMemGetInfo)(size_t*, size_t*) = nullptr;
  int (*cuMemcpyHtoD)(CuPointer, const void*, size_t) = nullptr;
  int (*cuMemcpyDtoH)(void*, CuPointer, size_t) = nullptr;
  int (*cuMemsetD8)(CuPointer, unsigned char, size_t) = nullptr;
  int (*cuMemsetD16)(CuPointer, unsigned short, size_t) = nullptr;
  // The arguments are the function, the grid in x, y and z, the block in x, y and z, the shared
  // bytes, the stream, the addresses of the kernel arguments and the extra options.
  int (*cuLaunchKernel)(CuHandle, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, CuHandle,
                        void**, void**) = nullptr;
  int (*cuGetErrorName)(int, const char**) = nullptr;
  int (*cuStreamCreate)(CuHandle*, unsigned) = nullptr;
  int (*cuStreamSynchronize)(CuHandle) = nullptr;
  int (*cuMemcpyHtoDAsync)(CuPointer, const void*, size_t, CuHandle) = nullptr;
  int (*cuMemcpyDtoHAsync)(void*, CuPointer, size_t, CuHandle) = nullptr;
  int (*cuMemsetD8Async)(CuPointer, unsigned char, size_t, CuHandle) = nullptr;
  int (*cuMemsetD16Async)(CuPointer, unsigned short, size_t, CuHandle) = nullptr;

  CuDevice device = 0;
  // The stream may stay null in a usable engine, in which case the driver's default stream takes
  // the work.
  CuHandle context = nullptr, module = nullptr, stream = nullptr;
  CuHandle kernels[kSgmKernelCount] = {};
  bool plainKernels = false;  // LUMETRA_SGM_OLD
  bool profile = false;       // LUMETRA_SGM_PROFILE
  std::string name;
  size_t totalBytes = 0;
  int capability = 0;
  // It is -1 until a module is loaded, then 0 for PTX text or the number of the chosen cubin, such
  // as 86.
  int architecture = -1;
  // Images, planes, bounds, volumes, path rows, disparity, claims, guide, census.
  DeviceBuffer image[2], planes[2], lower[2], upper[2], sumVolume, windowVolume, previousCost, previousMin,
      disparity, claims, guide, previousGuide, census[2];
  // Guards kernelMs, which Launch adds to and ProfileText reads.
  std::mutex timesMutex;
  double kernelMs[kSgmKernelCount] = {};
};

// Lists the cards without creating a context or touching the engine's state, so it can be asked
// before or without Init. An empty list comes with a status key and a reason; on success neither
// string is written.
std::vector<CudaDeviceInfo> ListCudaDevices(std::string* reason, std::string* status) {
  std::vector<CudaDeviceInfo> devices;
  auto fail = [&](const char* key, const char* why) {
    if (status) *status = key;
    if (reason) *reason = why;
    return std::vector<CudaDeviceInfo>();
  };
  void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!driver) return fail("nodriver", "no NVIDIA driver (libcuda.so.1)");
  auto init = reinterpret_cast<int (*)(unsigned)>(dlsym(driver, "cuInit"));
  auto count = reinterpret_cast<int (*)(int*)>(dlsym(driver, "cuDeviceGetCount"));
  auto get = reinterpret_cast<int (*)(CuDevice*, int)>(dlsym(driver, "cuDeviceGet"));
  auto name = reinterpret_cast<int (*)(char*, int, CuDevice)>(dlsym(driver, "cuDeviceGetName"));
  auto memory = reinterpret_cast<int (*)(size_t*, CuDevice)>(dlsym(driver, "cuDeviceTotalMem_v2"));
  auto attribute = reinterpret_cast<int (*)(int*, int, CuDevice)>(dlsym(driver, "cuDeviceGetAttribute"));
  // The symbols are looked up one by one, and a single missing one ends the listing before any
  // driver function is called.
  if (!init || !count || !get || !name || !memory || !attribute) {
    return fail("olddriver", "the NVIDIA driver is too old (missing CUDA functions)");
  }
  int n = 0;
  if (init(0) != 0 || count(&n) != 0 || n < 1) return fail("nogpu", "no CUDA GPU");
  for (int i = 0; i < n; ++i) {
    CuDevice device = 0;
    // A card that cannot be opened is left out, but the ordinal of the others stays the driver's
    // own index. With the second of three cards failing, the list holds ordinals 0 and 2.
    if (get(&device, i) != 0) continue;
    CudaDeviceInfo info;
    info.ordinal = i;
    char deviceName[256] = "";
    if (name(deviceName, sizeof deviceName, device) == 0) {
      info.name = deviceName;
    } else {
      // The card stays in the list even if its name or memory cannot be read; the flag tells the
      // caller that its description is incomplete.
      info.described = false;
    }
    if (memory(&info.bytes, device) != 0) info.bytes = 0, info.described = false;
    attribute(&info.major, kComputeCapabilityMajor, device);
    attribute(&info.minor, kComputeCapabilityMinor, device);
    devices.push_back(std::move(info));
  }
  // The driver may count cards of which none could be opened, and this is reported in the same way
  // as having no card.
  if (devices.empty()) return fail("nogpu", "no CUDA GPU");
  return devices;
}

// Picks the cubin with the highest architecture that has the card's major number and does not
// exceed its capability. With cubins 75 and 86, a card of 87 gets 86 and a card of 75 gets 75. A
// card of 90 finds none and falls back to the PTX row, or to null if the table has no such row.
// The result points into the table, which must outlive it.
const SgmModuleImage* ChooseSgmModuleImage(int capability, const std::vector<SgmModuleImage>& table) {
  const SgmModuleImage* best = nullptr;
  const SgmModuleImage* text = nullptr;
  for (const SgmModuleImage& row : table) {
    // Architecture 0 marks PTX, which the driver compiles for the card at load time; it is
    // remembered here and used only if no cubin fits.
    if (row.architecture == 0) {
      text = &row;
      continue;
    }
    // Integer division leaves the major number, so 86 and 87 both give 8. A cubin does not run on
    // another major version, nor on a lower minor one.
    if (row.architecture / 10 != capability / 10 || row.architecture > capability) continue;
    if (!best || row.architecture > best->architecture) best = &row;
  }
  return best ? best : text;
}

std::string SgmDeviceLabel(const std::string& name, size_t bytes, int capability, int architecture) {
  const std::string source = architecture > 0 ? "cubin sm_" + std::to_string(architecture) : std::string("PTX");
  char text[512];
  // The size is rounded to whole GiB, so 1500 MiB (about 1.46) shows as 1 GB. A long device name
  // is cut to the buffer's size.
  std::snprintf(text, sizeof text, "%s, %.0f GB, sm_%d (%s)", name.c_str(),
                static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), capability, source.c_str());
  return text;
}

GpuSgm::GpuSgm() = default;
GpuSgm::~GpuSgm() = default;

GpuSgm& GpuSgm::Instance() {
  static GpuSgm* engine = new GpuSgm();  // lives until the process ends, as the driver's state does
  return *engine;
}

// The first call does the set-up under the lock, and callers arriving meanwhile wait for its
// outcome. Later calls return the stored result, so a failure is not tried again in this process
// and changes to the environment variables have no effect.
bool GpuSgm::Init(std::string* reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tried_) {
    // Set before the attempt, so that a failed set-up counts as tried too.
    tried_ = true;
    auto ctx = std::make_unique<GpuSgmContext>();
    ctx->plainKernels = std::getenv("LUMETRA_SGM_OLD") != nullptr;
    ctx->profile = std::getenv("LUMETRA_SGM_PROFILE") != nullptr;
    auto fail = [&](const char* key, std::string why) {
      status_ = key;
      reason_ = std::move(why);
      return false;
    };
    // Works on the local context; the member is assigned only after the last step succeeds. A null
    // context_ thus means an unusable engine, with no half-built state for the others to see.
    auto setUp = [&]() -> bool {
      ctx->library = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
      if (!ctx->library) return fail("nodriver", "no NVIDIA driver (libcuda.so.1)");
      bool bound = true;
      // After the first missing symbol the remaining lookups are skipped, so one test after the
      // list covers them all. The cast takes its type from the field, so the field's declaration
      // must match the driver's signature.
      auto bind = [&](auto& fn, const char* symbol) {
        if (!bound) return;
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(ctx->library, symbol));
        bound = fn != nullptr;
      };
      bind(ctx->cuInit, "cuInit");
      bind(ctx->cuDeviceGetCount, "cuDeviceGetCount");
      bind(ctx->cuDeviceGet, "cuDeviceGet");
      bind(ctx->cuDeviceGetName, "cuDeviceGetName");
      bind(ctx->cuDeviceGetAttribute, "cuDeviceGetAttribute");
      // Several functions are exported under a _v2 name, the form with 64-bit sizes and pointers;
      // the plain names would bind the old interface with other argument widths.
      bind(ctx->cuDeviceTotalMem, "cuDeviceTotalMem_v2");
      bind(ctx->cuDevicePrimaryCtxRetain, "cuDevicePrimaryCtxRetain");
      bind(ctx->cuCtxSetCurrent, "cuCtxSetCurrent");
      bind(ctx->cuCtxSynchronize, "cuCtxSynchronize");
      bind(ctx->cuModuleLoadData, "cuModuleLoadData");
      bind(ctx->cuModuleGetFunction, "cuModuleGetFunction");
      bind(ctx->cuMemAlloc, "cuMemAlloc_v2");
      bind(ctx->cuMemFree, "cuMemFree_v2");
      bind(ctx->cuMemGetInfo, "cuMemGetInfo_v2");
      bind(ctx->cuMemcpyHtoD, "cuMemcpyHtoD_v2");
      bind(ctx->cuMemcpyDtoH, "cuMemcpyDtoH_v2");
      bind(ctx->cuMemsetD8, "cuMemsetD8_v2");
      bind(ctx->cuMemsetD16, "cuMemsetD16_v2");
      bind(ctx->cuLaunchKernel, "cuLaunchKernel");
      bind(ctx->cuGetErrorName, "cuGetErrorName");
      bind(ctx->cuStreamCreate, "cuStreamCreate");
      bind(ctx->cuStreamSynchronize, "cuStreamSynchronize");
      bind(ctx->cuMemcpyHtoDAsync, "cuMemcpyHtoDAsync_v2");
      bind(ctx->cuMemcpyDtoHAsync, "cuMemcpyDtoHAsync_v2");
      bind(ctx->cuMemsetD8Async, "cuMemsetD8Async");
      bind(ctx->cuMemsetD16Async, "cuMemsetD16Async");
      if (!bound) return fail("olddriver", "the NVIDIA driver is too old (missing CUDA functions)");
      int count = 0;
      if (ctx->cuInit(0) != 0 || ctx->cuDeviceGetCount(&count) != 0 || count <= 0) return fail("nogpu", "no CUDA GPU");
      ctx->cuDeviceGet(&ctx->device, 0);
      char name[256] = {};
      ctx->cuDeviceGetName(name, 255, ctx->device);
      ctx->name = name;
      int major = 0, minor = 0;
      ctx->cuDeviceGetAttribute(&major, kComputeCapabilityMajor, ctx->device);
      ctx->cuDeviceGetAttribute(&minor, kComputeCapabilityMinor, ctx->device);
      ctx->cuDeviceTotalMem(&ctx->totalBytes, ctx->device);
      // Major and minor are packed into one number, as in the image table: 8 and 6 give 86, and
      // the minimum of 7.5 is 75.
      ctx->capability = major * 10 + minor;
      if (ctx->capability < 75) {
        return fail("oldgpu", ctx->name + ": compute capability " + std::to_string(major) + "." +
                                  std::to_string(minor) + ", at least 7.5 (Turing) is needed");
      }
      if (ctx->totalBytes < kSgmMinimumMemory) {
        return fail("memory", ctx->name + ": " + std::to_string(ctx->totalBytes >> 20) +
                                  " MB of memory, at least 1500 MB are needed");
      }
      if (ctx->cuDevicePrimaryCtxRetain(&ctx->context, ctx->device) != 0 || ctx->cuCtxSetCurrent(ctx->context) != 0) {
        return fail("context", ctx->name + ": cannot create the CUDA context");
      }
      const SgmModuleImage* image = ChooseSgmModuleImage(ctx->capability, SgmModuleImages());
      // Having no fitting image is given the driver's own error code for that case, so both
      // failures share the message below.
      const int code = image ? ctx->cuModuleLoadData(&ctx->module, image->image) : kNoBinaryForGpu;
      if (code != 0) {
        const char* codeName = nullptr;
        ctx->cuGetErrorName(code, &codeName);
        return fail("kernels", ctx->name + ": cannot load the SGM kernels: " +
                                   (codeName ? std::string(codeName) : "CUDA error " + std::to_string(code)));
      }
      // The image is not null here, since a null one was given an error code and returned above.
      ctx->architecture = image->architecture;
      // A missing stream does not make the engine unusable: with a null handle the copies,
      // launches and waits go to the default stream.
      if (ctx->cuStreamCreate(&ctx->stream, 1) != 0) ctx->stream = nullptr;
      // The kernels of both paths are looked up, whichever the environment selects, and one
      // missing name fails the set-up. The index in kSgmKernelNames is the one Launch uses, so
      // names and kernel constants must keep the same order.
      for (int k = 0; k < kSgmKernelCount; ++k) {
        if (ctx->cuModuleGetFunction(&ctx->kernels[k], ctx->module, kSgmKernelNames[k]) != 0) {
          return fail("kernels", ctx->name + ": kernel " + kSgmKernelNames[k] + " missing");
        }
      }
      return true;
    };
    if (setUp()) {
      status_.clear();
      reason_.clear();
      context_ = std::move(ctx);
    }
  }
  if (reason) *reason = reason_;
  return context_ != nullptr;
}

// Brings the engine up if needed and gives an empty text if it is not usable.
std::string GpuSgm::DeviceLabel() {
  if (!Init()) return {};
  return SgmDeviceLabel(context_->name, context_->totalBytes, context_->capability, context_->architecture);
}

std::string GpuSgm::StatusKey() {
  // Called before taking the lock, because Init locks the same non-recursive mutex and would
  // otherwise block on it forever.
  Init();
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

std::string GpuSgm::ProfileText() {
  // Only an engine that this process brought up has kernel times: asking for
  // them does not start one (a run that never matched on the card).
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!context_ || !context_->profile) return {};
  }
  // Waits for a run in progress, so the table does not mix in half of its times. The first lock is
  // already released here, as it is in TakeCard, so the two are not held together.
  std::lock_guard<std::mutex> run(runMutex_);
  std::lock_guard<std::mutex> lock(context_->timesMutex);
  std::string text;
  char line[96];
  for (int k = 0; k < kSgmKernelCount; ++k) {
    std::snprintf(line, sizeof line, "  kernel %-14s %9.1f ms\n", kSgmKernelNames[k], context_->kernelMs[k]);
    text += line;
  }
  return text;
}

// Joins the step and the driver's name for the code, as in "cuMemAlloc: CUDA_ERROR_OUT_OF_MEMORY".
// If the driver gives no name, the number is shown.
std::string GpuSgm::ErrorText(int code, const std::string& context) {
  const char* name = nullptr;
  if (context_ && context_->cuGetErrorName) context_->cuGetErrorName(code, &name);
  return context + ": " + (name ? std::string(name) : "CUDA error " + std::to_string(code));
}

bool GpuSgm::Check(int code, const char* step, std::string* error) {
  if (code == 0) return true;
  if (error) *error = ErrorText(code, step);
  return false;
}

// Makes the buffer at least this large; it grows but does not shrink, and growing loses its
// contents. Test launches rely on this reuse: a smaller band run keeps the volumes of the full run
// before it.
bool GpuSgm::Reserve(DeviceBuffer& buffer, size_t bytes, std::string* error) {
  if (buffer.capacity >= bytes && buffer.pointer) return true;
  // The old block is given back before the new one is requested, so both need not fit on the card
  // at once. Clearing the buffer next means that a failed allocation leaves it empty rather than
  // pointing at freed memory, and a later run can reserve it again.
  if (buffer.pointer) context_->cuMemFree(buffer.pointer);
  buffer = DeviceBuffer();
  CuPointer pointer = 0;
  // The driver rejects an allocation of zero bytes, so at least one is requested.
  const int code = context_->cuMemAlloc(&pointer, std::max<size_t>(bytes, 1));
  if (code != 0) {
    if (error) *error = ErrorText(code, "cuMemAlloc");
    return false;
  }
  buffer.pointer = pointer;
  buffer.capacity = bytes;
  return true;
}

// Queues a kernel and returns without waiting for it, so an error inside the kernel appears at a
// later call, at the latest in Finish. The blocks are one-dimensional. The driver reads the
// argument values during the call, so the callers may pass addresses of locals that end with the
// strip.
bool GpuSgm::Launch(int kernel, unsigned gx, unsigned gy, unsigned gz, unsigned threads, unsigned shared,
                    void** args, std::string* error) {
  GpuSgmContext& c = *context_;
  const Clock::time_point start = Clock::now();
  const int code = c.cuLaunchKernel(c.kernels[kernel], std::max(gx, 1u), std::max(gy, 1u), std::max(gz, 1u), threads,
                                    1, 1, shared, c.stream, args, nullptr);
  if (code != 0) {
    if (error) *error = ErrorText(code, "cuLaunchKernel");
    return false;
  }
  if (c.profile) {
    // Without this wait only the queuing would be timed. Work queued earlier, such as an upload,
    // is included in the time of the first kernel after it.
    c.cuStreamSynchronize(c.stream);
    std::lock_guard<std::mutex> lock(c.timesMutex);
    c.kernelMs[kernel] += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  return true;
}

// Queues the download of the disparities and waits for the whole stream, which is where failures
// of the queued kernels are reported under the step's name. The caller's raster is written only
// after that wait succeeds, so a failed run leaves it as it was.
bool GpuSgm::Finish(const char* step, int16_t* out, size_t bytes, std::string* error) {
  GpuSgmContext& c = *context_;
  std::vector<int16_t> result(bytes / 2);
  if (!Check(c.cuMemcpyDtoHAsync(result.data(), c.disparity.pointer, bytes, c.stream), "download", error)) return false;
  if (!Check(c.cuStreamSynchronize(c.stream), step, error)) return false;
  std::copy(result.begin(), result.end(), out);
  return true;
}

namespace {
// Computed in 64 bits before narrowing, for products such as 32 * n * Wd. For example, 640 threads
// in blocks of 128 give 5 blocks, and 96 columns in blocks of 256 give 1.
unsigned CeilDiv(uint64_t a, uint64_t b) { return static_cast<unsigned>((a + b - 1) / b); }
}  // namespace

// The part common to both matchers: reserves the per-image buffers, uploads the pair, resets the
// results and filters each image. The stream keeps its order, so the kernels see the finished
// uploads without a wait in between.
bool GpuSgm::UploadAndPrefilter(const uint8_t* left, const uint8_t* right, int W, int H, int cap, std::string* error) {
  GpuSgmContext& c = *context_;
  const size_t g = size_t(W) * H;
  for (int i = 0; i < 2; ++i) {
    if (!Reserve(c.image[i], g, error) || !Reserve(c.planes[i], 2 * g, error) || !Reserve(c.lower[i], 2 * g, error) ||
        !Reserve(c.upper[i], 2 * g, error)) {
      return false;
    }
  }
  if (!Reserve(c.disparity, 2 * g, error) || !Reserve(c.claims, 4 * g, error) ||
      !Check(c.cuMemcpyHtoDAsync(c.image[0].pointer, left, g, c.stream), "upload", error) ||
      !Check(c.cuMemcpyHtoDAsync(c.image[1].pointer, right, g, c.stream), "upload", error) ||
      !Check(c.cuMemsetD16Async(c.disparity.pointer, 0xFFF0, g, c.stream), "memset", error) ||
      !Check(c.cuMemsetD8Async(c.claims.pointer, 0xFF, 4 * g, c.stream), "memset", error)) {
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    // Each entry is the address of an argument's value. For a buffer that is the address of the
    // DeviceBuffer itself, so its device pointer must stay the first member. Order and width must
    // match the kernel's parameters, which the compiler cannot check here.
    void* prefilter[] = {&c.image[i], &W, &H, &cap, &c.planes[i]};
    void* bounds[] = {&c.planes[i], &W, &H, &c.lower[i], &c.upper[i]};
    // The bounds are computed from the planes the first kernel writes, so this order must stay.
    if (!Launch<kPrefilter>(CeilDiv(W, 256), H, 1, 256, 0, prefilter, error) ||
        !Launch<kBounds>(CeilDiv(W, 256), H, 2, 256, 0, bounds, error)) {
      return false;
    }
  }
  return true;
}

// Returns the lock that the caller holds for its whole run, or a lock that owns nothing if the
// engine is not usable; callers test for that. The reported wait covers only the queue for the
// card, not the set-up, and is not written when Init fails.
std::unique_lock<std::mutex> GpuSgm::TakeCard(std::string* error, double* waitMs) {
  if (!Init(error)) return {};
  const Clock::time_point asked = Clock::now();
  std::unique_lock<std::mutex> run(runMutex_);
  if (waitMs) *waitMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
  return run;
}

// A CUDA context is current per thread, and Init made it so only on the thread that ran the
// set-up. Each run therefore repeats this before its first memory call.
bool GpuSgm::MakeCurrent(std::string* error) {
  if (context_->cuCtxSetCurrent(context_->context) != 0) {
    if (error) *error = "cannot make the CUDA context current";
    return false;
  }
  return true;
}

// Counts the two volumes already held as available, because Reserve either reuses them or gives
// them back before growing. Otherwise a repeated run would see less memory than the first and plan
// smaller strips. It needs the context to be current.
uint64_t GpuSgm::VolumeBytes() {
  GpuSgmContext& c = *context_;
  size_t freeBytes = 0, totalBytes = 0;
  c.cuMemGetInfo(&freeBytes, &totalBytes);
  return uint64_t(freeBytes) + c.sumVolume.capacity + c.windowVolume.capacity;
}

// Matches the full range of D disparities and writes W * H values to out. The size is checked
// under the lock but before any driver call of the run, so a bad one queues nothing.
bool GpuSgm::Match(const uint8_t* left, const uint8_t* right, int W, int H, const SgmParams& params, int16_t* out,
                   std::string* error, double* waitMs) {
  const std::unique_lock<std::mutex> run = TakeCard(error, waitMs);
  if (!run) return false;
  GpuSgmContext& c = *context_;
  int D = params.numDisparities;
  if (!FullSgmSizeOk(W, H, D)) {
    if (error) *error = "bad SGM size";
    return false;
  }
  if (!MakeCurrent(error)) return false;
  const SgmRunParams rp = CorrectSgmParams(params);
  int r = rp.r, P1 = rp.params.p1, P2 = rp.params.p2, uniqueness = rp.params.uniquenessRatio;
  int maxDiff = rp.params.disp12MaxDiff, cap = rp.params.preFilterCap;
  // The cost volumes leave out D columns of each row: W = 96 and D = 32 leave 64.
  int Wd = W - D;
  const size_t g = size_t(W) * H, f = size_t(D) * Wd;
  const SgmMemoryPlan plan = PlanFullSgmMemory(W, H, D, r, VolumeBytes());
  if (plan.stripRows <= 0) {
    if (error) *error = plan.error;
    return false;
  }
  const int s = plan.stripRows;
  // Two bytes for each of the f cells of a row, with 2 * r rows beyond the strip for the vertical
  // window. With s = 20, r = 2, D = 32 and Wd = 64 this is 24 * 2 * 2048 = 98,304 bytes.
  const size_t volume = size_t(s + 2 * r) * 2 * f;
  if (!Reserve(c.sumVolume, volume, error) || !Reserve(c.windowVolume, volume, error) ||
      !Reserve(c.previousCost, 2 * f, error) || !Reserve(c.previousMin, 4 * size_t(Wd), error) ||
      !UploadAndPrefilter(left, right, W, H, cap, error)) {
    return false;
  }
  const bool fast = UseFastSgmKernels(D, c.plainKernels);
  // D rounded up to a multiple of 32, so 48 becomes 64.
  const unsigned O = CeilDiv(D, 32) * 32;
  // The strips must run in this order: the vertical pass hands its last row to the next strip
  // through previousCost and previousMin.
  for (SgmStrip st : SplitFullSgmRows(H, s, params.blockSize, r)) {
    int S = st.S, C = st.C, P = st.P, n = st.n, q0 = st.q0, rows = st.Q - st.S + 1, first = D, plus = 1, minus = -1;
    void* hsum[] = {&c.planes[0], &c.lower[0], &c.upper[0], &c.planes[1], &c.lower[1], &c.upper[1], &W, &H,
                    &first,       &Wd,         &D,          &r,          &S,          &c.sumVolume};
    void* lrcheck[] = {&c.disparity, &c.claims, &W, &first, &P, &q0, &maxDiff};
    bool ok = true;
    if (fast) {
      void* vbox[] = {&c.sumVolume, &S, &Wd, &D, &r, &H, &C, &P, &n, &P2, &c.windowVolume};
      void* hpassRight[] = {&c.windowVolume, &c.sumVolume, &n, &Wd, &D, &P1, &P2, &plus};
      void* hpassLeft[] = {&c.windowVolume, &c.sumVolume, &n, &Wd, &D, &P1, &P2, &minus};
      void* vpassWta[] = {&c.windowVolume, &c.sumVolume, &n, &Wd, &D, &P1, &P2, &P, &C, &c.previousCost,
                          &c.previousMin,  &first,       &W, &uniqueness, &q0, &c.disparity, &c.claims};
      // The two volumes change roles, so the order matters: the row sums go to sumVolume, the box
      // step turns them into windowVolume, and then the path passes reuse sumVolume for their
      // totals. The last kernel does the vertical pass and picks the disparities in one launch.
      // The chain stops at the first failed launch.
      ok = Launch<kHsumSlide>(rows, 1, 1, O, 0, hsum, error) &&
           Launch<kVboxSlide>(CeilDiv(f, 256), 1, 1, 256, 0, vbox, error) &&
           Launch<kHpassW>(CeilDiv(32ull * n, 128), 1, 1, 128, 0, hpassRight, error) &&
           Launch<kHpassW>(CeilDiv(32ull * n, 128), 1, 1, 128, 0, hpassLeft, error) &&
           Launch<kVpassWta>(CeilDiv(32ull * Wd, 128), 1, 1, 128, 0, vpassWta, error);
    } else {
      void* vbox[] = {&c.sumVolume, &S, &Wd, &D, &r, &H, &C, &P, &P2, &c.windowVolume};
      void* hpassRight[] = {&c.windowVolume, &c.sumVolume, &Wd, &D, &P1, &P2, &plus};
      void* hpassLeft[] = {&c.windowVolume, &c.sumVolume, &Wd, &D, &P1, &P2, &minus};
      void* vpass[] = {&c.windowVolume, &c.sumVolume, &n, &Wd, &D, &P1, &P2, &P, &C, &c.previousCost, &c.previousMin};
      void* wta[] = {&c.sumVolume, &n, &Wd, &D, &first, &W, &uniqueness, &P, &q0, &c.disparity, &c.claims};
      // Up to 128 disparities share one block; 256 would take two blocks of 128. For D = 32 the
      // shared memory is 4 * 32 + 140 = 268 bytes.
      const unsigned grid = CeilDiv(D, 128), block = std::min(D, 128), shared = 4 * O + 140;
      // The same sequence with one difference in structure: the vertical pass and the choice of
      // the disparity are separate launches, so the choice must come after all three passes.
      ok = Launch<kHsum>(grid, Wd, rows, block, 0, hsum, error) && Launch<kVbox>(grid, Wd, n, block, 0, vbox, error) &&
           Launch<kHpass>(n, 1, 1, O, shared, hpassRight, error) &&
           Launch<kHpass>(n, 1, 1, O, shared, hpassLeft, error) &&
           Launch<kVpass>(Wd, 1, 1, O, shared, vpass, error) &&
           Launch<kWta>(CeilDiv(32ull * n * Wd, 128), 1, 1, 128, 0, wta, error);
    }
    // Runs after the strip's disparities and claims are written, as it reads both.
    if (!ok || !Launch<kLrcheck>(CeilDiv(Wd, 256), n, 1, 256, 0, lrcheck, error)) return false;
  }
  return Finish("SGM kernels", out, 2 * g, error);
}

// Matches B disparities per pixel around a guide instead of one common range. The guide has Wd = W
// - c0 values per row for H rows, without the left margin. Locking, failures and the output work
// as in Match.
bool GpuSgm::MatchBand(const uint8_t* left, const uint8_t* right, int W, int H, int c0, const int16_t* guide,
                       const SgmParams& params, int16_t* out, std::string* error, double* waitMs) {
  const std::unique_lock<std::mutex> run = TakeCard(error, waitMs);
  if (!run) return false;
  GpuSgmContext& c = *context_;
  int B = params.numDisparities, cc = c0;
  if (!BandSgmSizeOk(W, H, c0, B)) {
    if (error) *error = "bad band SGM size";
    return false;
  }
  if (!MakeCurrent(error)) return false;
  const SgmRunParams rp = CorrectSgmParams(params);
  int r = rp.r, P1 = rp.params.p1, P2 = rp.params.p2, uniqueness = rp.params.uniquenessRatio;
  int maxDiff = rp.params.disp12MaxDiff, cap = rp.params.preFilterCap, adaptive = rp.params.adaptiveP2;
  int census = rp.params.useCensus ? 1 : 0;
  int Wd = W - c0;
  const size_t g = size_t(W) * H;
  const SgmMemoryPlan plan = PlanBandSgmMemory(W, H, c0, B, VolumeBytes());
  if (plan.stripRows <= 0) {
    if (error) *error = plan.error;
    return false;
  }
  const int s = plan.stripRows;
  // No extra rows are needed here, since the cost kernel works from the image planes straight into
  // windowVolume. With s = 20, B = 32 and Wd = 56 this is 71,680 bytes, which fits the volumes
  // left by the full run above.
  const size_t volume = size_t(s) * 2 * B * Wd;
  if (!Reserve(c.sumVolume, volume, error) || !Reserve(c.windowVolume, volume, error) ||
      !Reserve(c.previousCost, 2 * size_t(B) * Wd, error) || !Reserve(c.previousMin, 4 * size_t(Wd), error) ||
      !Reserve(c.previousGuide, 4 * size_t(Wd), error) || !Reserve(c.guide, 2 * size_t(H) * Wd, error) ||
      !Check(c.cuMemcpyHtoDAsync(c.guide.pointer, guide, 2 * size_t(H) * Wd, c.stream), "upload", error) ||
      !UploadAndPrefilter(left, right, W, H, cap, error)) {
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    // The cost kernel takes both census pointers in either mode, so without census a buffer of 8
    // bytes stands in; with it, each pixel takes 8 bytes.
    if (!Reserve(c.census[i], census ? 8 * g : 8, error)) return false;
    void* args[] = {&c.image[i], &W, &H, &c.census[i]};
    if (census && !Launch<kBandCensus>(CeilDiv(W, 256), H, 1, 256, 0, args, error)) return false;
  }
  // The number of columns sharing a cost block, chosen to fill 256 threads: B = 32 gives 8 columns
  // and B = 64 gives 4. Above 256 it stays at 1.
  int M = std::max(1, 256 / B), zero = 0;
  for (SgmBandStrip st : SplitBandSgmRows(H, s)) {
    int O = st.O, R = st.R, plus = 1, minus = -1;
    void* cost[] = {&c.planes[0], &c.lower[0], &c.upper[0], &c.planes[1], &c.lower[1], &c.upper[1], &c.guide,
                    &W,           &H,          &cc,         &Wd,          &B,          &r,          &r,
                    &O,           &M,          &P2,         &c.windowVolume, &c.census[0], &c.census[1], &census};
    void* hpassRight[] = {&c.windowVolume, &c.sumVolume, &c.guide, &R, &Wd, &B, &P1, &P2, &O, &plus, &c.image[0],
                          &W, &cc, &adaptive};
    void* hpassLeft[] = {&c.windowVolume, &c.sumVolume, &c.guide, &R, &Wd, &B, &P1, &P2, &O, &minus, &c.image[0],
                         &W, &cc, &adaptive};
    void* vpassWta[] = {&c.windowVolume, &c.sumVolume, &c.guide,     &R,  &Wd, &B,          &P1,
                        &P2,             &O,           &c.previousCost, &c.previousMin, &c.previousGuide, &cc, &W,
                        &uniqueness,     &c.disparity, &c.claims,   &c.image[0], &adaptive};
    void* lrcheck[] = {&c.disparity, &c.claims, &W, &cc, &O, &zero, &maxDiff};
    // Costs first, then the two horizontal directions, then the vertical pass with the choice, and
    // the check last, each reading what the earlier ones wrote. The path kernels take four rows or
    // columns per block of 128 threads, so 20 rows need 5 blocks.
    if (!Launch<kBandCost>(CeilDiv(Wd, M), R, 1, M * B, 0, cost, error) ||
        !Launch<kBandHpass>(CeilDiv(R, 4), 1, 1, 128, 16 * B, hpassRight, error) ||
        !Launch<kBandHpass>(CeilDiv(R, 4), 1, 1, 128, 16 * B, hpassLeft, error) ||
        !Launch<kBandVpassWta>(CeilDiv(Wd, 4), 1, 1, 128, 16 * B, vpassWta, error) ||
        !Launch<kLrcheck>(CeilDiv(Wd, 256), R, 1, 256, 0, lrcheck, error)) {
      return false;
    }
  }
  return Finish("band SGM kernels", out, 2 * g, error);
}

}  // namespace lumetra::dense
